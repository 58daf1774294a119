// The indoor level plug-in's factory list.
#include "Kamvis.h"
#include "SCOIGfxLight.h"
#include "SCOIGfxRenderAnim.h"
#include "SCOIGfxRoom.h"
#include "SCOIGfxShader.h"

#include <PlugIn.h>

namespace
{
KamvisFactory s_KamvisFactory;
SCOIGfxLightFactory s_SCOIGfxLightFactory;
SCOIGfxRoomFactory s_SCOIGfxRoomFactory;
SCOIGfxRenderAnimFactory s_SCOIGfxRenderAnimFactory;
SCOIGfxShaderFactory s_SCOIGfxShaderFactory;
// The null entry ends the list, because PlugInFactories hands it out as a bare pointer without a
// length; a new factory goes before it. The entries point to the static objects above, so nobody
// may delete them.
RtsObjectFactory* s_Factories[] = {&s_KamvisFactory,        &s_SCOIGfxLightFactory,
                                   &s_SCOIGfxRoomFactory,   &s_SCOIGfxRenderAnimFactory,
                                   &s_SCOIGfxShaderFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
