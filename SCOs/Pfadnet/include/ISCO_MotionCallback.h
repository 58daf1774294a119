// ISCO_MotionCallback (interface id 31): what a motion object tells its current master. A slave
// takes only masters that answer it.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_MotionCallback : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_MotionCallback;

    virtual void OnMotionStopped(Handle slave) = 0;
    // True keeps the motion looping.
    virtual bool OnMotionLooped(Handle slave) = 0;
    // other is null for the level geometry.
    virtual void OnMotionCollision(Handle slave, Handle other) = 0;
    virtual void OnMotionError(Handle slave, int error) = 0;

protected:
    ~ISCO_MotionCallback() = default;
};
