// The sound object plug-in's module: its seven classes' factories.
#include "Klangobj.h"
#include "Klangobj3d.h"
#include "KlangobjControls.h"
#include "KlangobjPanned.h"

#include <PlugIn.h>

namespace
{
KlangobjFactory s_Klangobj;
Klangobj2dFactory s_Klangobj2d;
KlangobjStreamFactory s_KlangobjStream;
Klangobj3dFactory s_Klangobj3d;
KlangobjControlFactory s_KlangobjControl("KlangobjControl", CLSID_KlangobjControl);
KlangobjMixerFactory s_KlangobjMixer("KlangobjMixer", CLSID_KlangobjMixer);
KlangobjFXControlFactory s_KlangobjFXControl("KlangobjFXControl", CLSID_KlangobjFXControl);
// The closing nullptr ends the list, so the factory of a new class goes before it. Each entry
// points to a static object of this module, which keeps the addresses good for as long as the
// module stays loaded.
RtsObjectFactory* s_Factories[] = {&s_Klangobj,        &s_Klangobj2d,    &s_KlangobjStream,    &s_Klangobj3d,
                                   &s_KlangobjControl, &s_KlangobjMixer, &s_KlangobjFXControl, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
