// ISCO_MotionControl (interface id 69): the motion control the way graph drives its slaves with.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "PhaseType.h"

class ISCO_MotionControl : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_MotionControl;

    // False when the object cannot play the phase.
    virtual bool SetStdPhase(ePHASETYPE phase, float movementFactor, float transitionSpeedFactor) = 0;
    // The absolute heading in radians in the horizontal plane, from the x axis.
    virtual void Turn(float heading) = 0;

protected:
    ~ISCO_MotionControl() = default;
};
