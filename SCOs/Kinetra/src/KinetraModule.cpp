// The motion object plug-in, and the slot table through which scripts steer a motion object
// ({object,ISCO_Motion}->Op(...)), in the order of the interface's declaration in the base script.
#include "Kinetra.h"

#include <ISCO_Motion.h>
#include <PlugIn.h>
#include <ScriptInterfaceTable.h>

#include <iterator>

namespace
{
// A static_cast from void* adjusts no address, so p must already point at the object's ISCO_Motion
// part and not at the start of some larger object.
ISCO_Motion* Motion(void* part)
{
    return static_cast<ISCO_Motion*>(part);
}

// Bools travel as bytes and come back as 32-bit values; names as String64 values (64 letters).
struct Name64
{
    char text[64];
};

// The method is a template argument because a lambda that captures nothing, which + turns into a
// plain function pointer, has no other place to carry it.
template <bool (ISCO_Motion::*Op)(bool)> void* Looping()
{
    // Any nonzero byte counts as true, and the answer is widened to 0 or 1.
    return reinterpret_cast<void*>(+[](void* p, unsigned char loop) { return int((Motion(p)->*Op)(loop != 0)); });
}

// Position decides which method a script call reaches: Default sits in slot 0, Jump in 12 and
// LookAt in 17. An entry added or moved in the middle shifts the ones after it.
void* const s_ScriptEntries[] = {
    Looping<&ISCO_Motion::Default>(),
    Looping<&ISCO_Motion::Walk>(),
    Looping<&ISCO_Motion::WalkBack>(),
    Looping<&ISCO_Motion::Run>(),
    Looping<&ISCO_Motion::Sneak>(),
    Looping<&ISCO_Motion::SneakBack>(),
    Looping<&ISCO_Motion::JumpUp>(),
    Looping<&ISCO_Motion::StrafeLeft>(),
    Looping<&ISCO_Motion::StrafeRight>(),
    Looping<&ISCO_Motion::Crawl>(),
    Looping<&ISCO_Motion::TurnLeft>(),
    Looping<&ISCO_Motion::TurnRight>(),
    reinterpret_cast<void*>(+[](void* p, unsigned char loop, float angle, float speed)
                            { return int(Motion(p)->Jump(loop != 0, angle, speed)); }),
    reinterpret_cast<void*>(+[](void* p, int mode) { return int(Motion(p)->PickUp(ePICKUPMODE(mode))); }),
    reinterpret_cast<void*>(+[](void* p, Name64 name, unsigned char loop)
                            {
                                // The name arrives by value, so ending it at letter 63 changes
                                // only this copy.
                                name.text[sizeof(name.text) - 1] = '\0';
                                return int(Motion(p)->SetPhase(name.text, loop != 0));
                            }),
    reinterpret_cast<void*>(+[](void* p, float heading, DWORD ms) { return int(Motion(p)->Turn(heading, ms)); }),
    reinterpret_cast<void*>(+[](void* p, unsigned char pause)
                            {
                                // The slot answers 1 whatever happens, as no result is taken from
                                // SetPause.
                                Motion(p)->SetPause(pause != 0);
                                return 1;
                            }),
    reinterpret_cast<void*>(+[](void* p, tagSCO target) { return int(Motion(p)->LookAt(target)); }),
};

class KinetraPlugInFactory : public KinetraFactory
{
public:
    void OnAfterInit() override
    {
        KinetraFactory::OnAfterInit();
        OfferScriptInterface(&s_ScriptEntries, ID_ISCO_Motion, s_ScriptEntries, int(std::size(s_ScriptEntries)));
    }
};

KinetraPlugInFactory s_KinetraFactory;
// The null entry marks the end of the list.
RtsObjectFactory* s_Factories[] = {&s_KinetraFactory, nullptr};
} // namespace

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
