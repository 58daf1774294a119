// The indoor level plug-in's factory list.
#include "Kamvis.h"
#include "SCOIGfxShader.h"

#include <PlugIn.h>

namespace
{
KamvisFactory s_KamvisFactory;
SCOIGfxShaderFactory s_SCOIGfxShaderFactory;
// The light, room and render animation classes join this list as they are built.
RtsObjectFactory* s_Factories[] = {&s_KamvisFactory, &s_SCOIGfxShaderFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
