// ISCO_Camera (interface id 3): the camera object that renders each frame.
#pragma once

#include "CoordSystem.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"
#include "RECamera.h"

class ISCO_Camera : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Camera;

    virtual void Render() = 0;
    virtual void SetFov(float fov) = 0;
    virtual float GetFov() const = 0;
    virtual void SetClippingPlanes(float nearPlane, float farPlane) = 0;
    virtual float GetNearPlane() const = 0;
    virtual float GetFarPlane() const = 0;
    // The world direction through a pixel of the render target.
    virtual _Point3<float> GetDirectionFromScreen(int x, int y) const = 0;
    virtual CRECamera GetRECamera() const = 0;
    // Where the last frame was rendered from.
    virtual _CCoordSystem<float> GetLastRenderPos() = 0;
    virtual void LookAt(tagVector target) = 0;

protected:
    ~ISCO_Camera() = default;
};
