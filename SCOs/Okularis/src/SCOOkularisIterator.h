// SCOOkularisIterator: plays a camera path. Activated, it locks the current camera as its master
// and moves its own position, the camera's eye, along the path in game time: waiting at
// waypoints, easing the stretches, waking the objects placed between waypoints as it reaches
// them. At the end it deactivates itself, which hands the camera back.
#pragma once

#include "ISCO_CSWayPoint.h"

#include <ISCO_HasEye.h>
#include <ISCO_Master.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

class SCOOkularisIterator : public RtsObject, public ISCO_Master, public ISCO_HasEye
{
public:
    static constexpr int Version = 3;

    SCOOkularisIterator(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    SCOOkularisIterator(const SCOOkularisIterator& other) = default;
    SCOOkularisIterator& operator=(const SCOOkularisIterator& other) = default;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD now) override;
    void Deactivate(Handle deactivator, DWORD now) override;
    DWORD Run(DWORD now) override;
    bool IsPosValid() override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    bool IsValid() const { return m_iActualWayPointIndex != -1; }

    // The attribute accessors; each copies the field and answers true (false for a null value).
    virtual bool GetPath(void* value);
    virtual bool SetPath(void* value);
    virtual bool GetActualWayPointIndex(void* value);
    virtual bool SetActualWayPointIndex(void* value);
    virtual bool GetActualWayPointTime(void* value);
    virtual bool SetActualWayPointTime(void* value);
    virtual bool GetRelativeTo(void* value);
    virtual bool SetRelativeTo(void* value);
    virtual bool GetRelativeTo2(void* value);
    virtual bool SetRelativeTo2(void* value);
    virtual bool GetMovingDestination(void* value);
    virtual bool SetMovingDestination(void* value);
    virtual bool GetGrabCamera(void* value);
    virtual bool SetGrabCamera(void* value);

    // ISCO_Master
    bool AquireControl(Handle requester, Handle slave) override;

    // ISCO_HasEye: the own position and the field-of-view value of the last motion step (1.0
    // before the first).
    _CCoordSystem<float> GetEyeCoordSystem(DWORD eye, float& fieldOfView) override;
    int GetEyeCount() override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    // Passes every segment that has ended by now; false when the path is over.
    bool GoToNextWayPoint(DWORD now);
    // One motion step; false (and the iterator deactivated) at the end of the path.
    bool RecalcPosAtTimeSum(DWORD now);
    // The (n + 1)-th switched-on waypoint of the path, holding one reference, or null; last tells
    // whether no switched-on waypoint follows it.
    ISCO_CSWayPoint* GetWayPointNo(int n, bool& last);
    // Wakes the objects that lie between switched-on waypoints n - 1 and n.
    void ActivateObjectsBefore(DWORD n);
    DWORD PauseTimeOf(int n);

    float m_fEyeFov = 1.0f;
    bool m_bObjectsAhead = false;
    Handle m_hPath;
    int m_iActualWayPointIndex = -1;
    DWORD m_dwActualWayPointTime = 0;
    Handle m_hRelativeTo;
    Handle m_hRelativeTo2;
    Handle m_hMovingDestination;
    bool m_bGrabCamera = true;
};

class SCOOkularisIteratorFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 3;

    SCOOkularisIteratorFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {770FDB9A-6938-11D4-A5BD-009027A28363}
constexpr _GUID CLSID_SCOOkularisIterator = {
    0x770FDB9A, 0x6938, 0x11D4, {0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63}};
