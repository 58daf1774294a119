// ISCO_PhysForceModifier (interface id 27): an object that applies an outside force to other
// objects, asked for one object at a time.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"

class ISCO_PhysForceModifier : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_PhysForceModifier;

    // The force on the target this frame.
    virtual _Point3<float> GetExternalForce(Handle target) = 0;

protected:
    ~ISCO_PhysForceModifier() = default;
};
