// ISCO_HasEye (interface id 48): an object that can serve as the camera's eye.
#pragma once

#include "CoordSystem.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

#include <plat/WinTypes.h>

class ISCO_HasEye : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_HasEye;

    // The world frame of the eye, looking along its local +y, with its full vertical field of
    // view in radians. Objects with one eye ignore the number.
    virtual _CCoordSystem<float> GetEyeCoordSystem(DWORD eye, float& fieldOfView) = 0;
    virtual int GetEyeCount() = 0;

protected:
    ~ISCO_HasEye() = default;
};
