// The camera path tests' plug-in: "CamProbe", a camera that masters lock and that, each frame,
// renders from its current master's eye (or its own position without one) by keeping the pose
// and field of view it would draw with; and "WakeProbe", a plain object to be woken.
#pragma once

#include "CSlave.h"

#include <ISCO_Camera.h>
#include <RtsObject.h>

class CamProbe : public RtsObject, public ISCO_Camera, public CSlave
{
public:
    CamProbe(const CGUID& object, const CGUID& classGUID, ISCODescriptor* descriptor);

    // Stored: the master stack, then the object part.
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD now) override;
    void Deactivate(Handle deactivator, DWORD now) override;
    DWORD Run(DWORD now) override;
    eRUNPRIORITY GetRunPriority() override { return RUNPRIORITY_CAMERA; }

    bool QueryInterface(DWORD id, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    Handle GetSlaveHandle() override { return m_hSelf; }

    void Render() override;
    void SetFov(float fov) override { fov_ = fov; }
    float GetFov() const override { return fov_; }
    void SetClippingPlanes(float nearPlane, float farPlane) override
    {
        near_ = nearPlane;
        far_ = farPlane;
    }
    float GetNearPlane() const override { return near_; }
    float GetFarPlane() const override { return far_; }
    _Point3<float> GetDirectionFromScreen(int, int) const override { return lastRender.GetForward(); }
    CRECamera GetRECamera() const override { return CRECamera(); }
    _CCoordSystem<float> GetLastRenderPos() override { return lastRender; }
    void LookAt(tagVector) override {}

    // What the last frame was drawn with: the eye's field of view scales the camera's own.
    _CCoordSystem<float> lastRender;
    float lastFov = 0;
    int frames = 0;
    bool fromMaster = false;

private:
    float fov_ = 0.7853982f;
    float near_ = 4.0f;
    float far_ = 3200.0f;
};
