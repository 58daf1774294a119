// The particle library's module: the factories of its classes, in registration order.
#include "ParticleEmitters.h"
#include "ParticleModifiers.h"

#include <PlugIn.h>

namespace
{
// Each line ties a class name and GUID to the version its stored factory record must carry and to
// the static Make that builds the object. Raising a version therefore makes records stored with
// the former number stop matching.
CSparkfallFactory s_Spray("SCOParticleEmitterSpray", SparkfallClassGuid(0x4EFF328C), 1, &SCOParticleEmitterSpray::Make);
CSparkfallFactory s_Recycler("SCOParticleEmitterRecycler", SparkfallClassGuid(0x4EFF328B), 1,
                             &SCOParticleEmitterRecycler::Make);
CSparkfallFactory s_Wind("SCOParticleModifier_Wind", SparkfallClassGuid(0x4EFF328D), 1,
                         &SCOParticleModifier_Wind::Make);
CSparkfallFactory s_Phase("SCOParticleModifier_Phase", SparkfallClassGuid(0x4EFF328E), 2,
                          &SCOParticleModifier_Phase::Make);
CSparkfallFactory s_Size("SCOParticleModifier_Size", SparkfallClassGuid(0x4EFF328F), 2,
                         &SCOParticleModifier_Size::Make);
CSparkfallFactory s_DeathShape("SCOParticleModifier_DeathShape", SparkfallClassGuid(0x4EFF3290), 1,
                               &SCOParticleModifier_DeathShape::Make);
CSparkfallFactory s_Drag("SCOParticleModifier_Drag", SparkfallClassGuid(0x4EFF3292), 1,
                         &SCOParticleModifier_Drag::Make);
CSparkfallFactory s_Orbit("SCOParticleModifier_Orbit", SparkfallClassGuid(0x4EFF3293), 1,
                          &SCOParticleModifier_Orbit::Make);
CSparkfallFactory s_Fade("SCOParticleModifier_Fade", SparkfallClassGuid(0x4EFF3296), 3,
                         &SCOParticleModifier_Fade::Make);
// Takes no arguments, unlike its neighbours: the class is abstract, so there is no Make to pass.
CParticleSystem_ArrayFactory s_Container;
CSparkfallFactory s_Color("SCOParticleModifier_Color", SparkfallClassGuid(0x4EFF3291), 1,
                          &SCOParticleModifier_Color::Make);
// The closing nullptr is the only end mark, since no count goes out with the array; a new factory
// belongs before it. The entries are addresses of the statics above, so they hold even before
// those constructors have run.
RtsObjectFactory* s_Factories[] = {&s_Spray, &s_Recycler, &s_Wind, &s_Phase,     &s_Size,  &s_DeathShape,
                                   &s_Drag,  &s_Orbit,    &s_Fade, &s_Container, &s_Color, nullptr};
} // namespace

// Hands out the static array itself, so the caller must not free it.
RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
