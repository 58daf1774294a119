// ISCO_SparkfallSystem_Recycler (interface id 10): a particle system fed from outside, one
// particle a call.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"

#include <plat/WinTypes.h>

class ISCO_SparkfallSystem_Recycler : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SparkfallSystem_Recycler;

    // birth: the game time the particle was born at.
    virtual bool EmitParticle(tagVector position, tagVector direction, DWORD birth) = 0;

protected:
    ~ISCO_SparkfallSystem_Recycler() = default;
};
