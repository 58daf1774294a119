// ISCO_HasEye (interface id 48): an object that can serve as the camera's eye.
#pragma once

#include "CoordSystem.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_HasEye : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_HasEye;

    // The world frame of eye index; its field of view goes to fieldOfView.
    virtual _CCoordSystem<float> GetEyeCoordSystem(int index, float& fieldOfView) = 0;
    virtual int GetEyeCount() = 0;

protected:
    ~ISCO_HasEye() = default;
};
