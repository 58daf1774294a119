// SCOOkularisWaypoint: one waypoint of a camera path. Its position is where the camera is and
// which way it looks; after each rebuild of its path it holds the cubic coefficients of the
// stretch that begins here and evaluates them for the path and the iterator.
#pragma once

#include "ISCO_CSWayPoint.h"

#include <ISCO_BoundingBox.h>
#include <ISCO_SZDrawSelf.h>
#include <ISCO_SzenarixFeedback.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

class SCOOkularisWaypoint : public RtsObject,
                            public ISCO_BoundingBox,
                            public ISCO_SZDrawSelf,
                            public ISCO_CSWayPoint,
                            public ISCO_SzenarixFeedback
{
public:
    static constexpr int Version = 1;

    SCOOkularisWaypoint(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    SCOOkularisWaypoint(const SCOOkularisWaypoint& other) = default;
    SCOOkularisWaypoint& operator=(const SCOOkularisWaypoint& other) = default;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD value) override;
    void Deactivate(Handle deactivator, DWORD value) override;
    bool IsPosValid() override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    // The attribute accessors; each copies the field and answers true (false for a null value).
    virtual bool GetPointsTo(void* value);
    virtual bool SetPointsTo(void* value);
    virtual bool GetRange(void* value);
    virtual bool SetRange(void* value);
    virtual bool GetRoll(void* value);
    virtual bool SetRoll(void* value);
    virtual bool GetFOVFac(void* value);
    virtual bool SetFOVFac(void* value);
    virtual bool GetTime2Next(void* value);
    virtual bool SetTime2Next(void* value);
    virtual bool GetEaseIn(void* value);
    virtual bool SetEaseIn(void* value);
    virtual bool GetEaseOut(void* value);
    virtual bool SetEaseOut(void* value);
    virtual bool GetIsOn(void* value);
    virtual bool SetIsOn(void* value);
    virtual bool GetPauseTime(void* value);
    virtual bool SetPauseTime(void* value);

    // The point looked at: position + forward x Range.
    _Point3<float> GetDestPoint() const;

    // ISCO_CSWayPoint
    DWORD GetTime2Next() override { return m_dwTime2Next; }
    float GetDistanceSum() override { return m_D.distance; }
    float GetDistance2Next() override { return m_fDistance2Next; }
    void SetDistance2Next(float distance) override { m_fDistance2Next = distance; }
    DWORD GetPauseTime() override { return m_dwPauseTime; }
    bool IsOn() override { return m_bIsOn; }
    void GetEaseInOut(bool& easeIn, bool& easeOut) override;
    void CalcOrientationAtDistance(float u, COrientation& out) override;
    float CalcDistanceAtTime(float u) override;
    void SetData(COrientation a, COrientation b, COrientation c, COrientation d) override;
    float GetPara(int index) override;
    void Refresh() override;

    // ISCO_BoundingBox: a box of 4 units around the position.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    // ISCO_SZDrawSelf: a view cone and the forward and up arrows while switched on.
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    // ISCO_SzenarixFeedback: a change in the editor rebuilds the path the waypoint belongs to.
    void OnOpen() override;
    void OnClose() override;
    void OnConsoleChar(char c, int x, int y) override;
    void OnConsoleLButton(int x, int y) override;
    void OnAttributChanged(char* attribute) override;
    void OnPositionChanged() override;
    const char* GetDefaultScriptName(int index, char* attribute) override;
    const char* GetDefaultScriptCode(int index, char* attribute) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

private:
    // Aims the waypoint at a point: Range becomes the distance, the rotation looks at it level
    // with the world. A point at the position or straight above or below it keeps the rotation.
    void _SetDestPoint(const _Point3<float>& point);
    void RebuildPath(const char* source);

    Handle m_hPointsTo;
    float m_fRange = 1.0f;
    float m_fRoll = 0.0f; // degrees
    float m_fFOVFac = 1.0f;
    DWORD m_dwTime2Next = 1000;
    bool m_bEaseIn = false;
    bool m_bEaseOut = false;
    bool m_bIsOn = true;
    DWORD m_dwPauseTime = 0;
    // Derived by the path's rebuild; zero until then.
    float m_fDistance2Next = 0.0f;
    COrientation m_A{}, m_B{}, m_C{}, m_D{};
    char m_szScript[4] = {};
};

class SCOOkularisWaypointFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    SCOOkularisWaypointFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4EFF3285-62E4-11D4-A5BD-009027A28363}
constexpr _GUID CLSID_SCOOkularisWaypoint = {
    0x4EFF3285, 0x62E4, 0x11D4, {0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63}};
