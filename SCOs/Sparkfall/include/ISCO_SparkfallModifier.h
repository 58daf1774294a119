// ISCO_SparkfallModifier (interface id 11): an object that acts on the particles of the particle
// system that holds it as a child. The systems find their modifiers among their children by it.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"
#include "SparkfallParticles.h"

#include <plat/WinTypes.h>

class ISCO_SparkfallModifier : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SparkfallModifier;

    // Changes the first count processed records for the time now. blendMode is the holding
    // system's blend mode (0..3).
    virtual void RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles, DWORD count,
                             DWORD blendMode) = 0;
    // Asked before each birth: false keeps the particle from being born at that position.
    virtual bool EmitParticleAllowed(_Point3<float> position) = 0;

protected:
    ~ISCO_SparkfallModifier() = default;
};
