// The indoor level plug-in's factory list.
#include "Kamvis.h"
#include "SCOIGfxRenderAnim.h"
#include "SCOIGfxShader.h"

#include <PlugIn.h>

namespace
{
KamvisFactory s_KamvisFactory;
SCOIGfxRenderAnimFactory s_SCOIGfxRenderAnimFactory;
SCOIGfxShaderFactory s_SCOIGfxShaderFactory;
// The light and room classes join this list, before the render animation, as they are built.
RtsObjectFactory* s_Factories[] = {&s_KamvisFactory, &s_SCOIGfxRenderAnimFactory, &s_SCOIGfxShaderFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
