// The indoor animation plug-in's factory list.
#include "SCOIGfxCtrlAnim.h"
#include "SCOIGfxPlayAnim.h"

#include <PlugIn.h>

namespace
{
SCOIGfxCtrlAnimFactory s_CtrlAnimFactory;
SCOIGfxPlayAnimFactory s_PlayAnimFactory;
RtsObjectFactory* s_Factories[] = {&s_CtrlAnimFactory, &s_PlayAnimFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
