// SCOOkularisPath: a camera path through the switched-on waypoints among its children. It builds
// natural cubic splines of the camera parameters over the path distance and of the distance over
// time, hands every waypoint the coefficients of the stretch that begins there, answers the pose
// at a distance or a time and keeps a box around the curve.
#pragma once

#include "ISCO_CSPath.h"
#include "ISCO_CSWayPoint.h"

#include <ISCO_BoundingBox.h>
#include <ISCO_SZDrawSelf.h>
#include <Position.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <vector>

class SCOOkularisPath : public RtsObject, public ISCO_SZDrawSelf, public ISCO_CSPath, public ISCO_BoundingBox
{
public:
    static constexpr int Version = 3;

    SCOOkularisPath(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    SCOOkularisPath(const SCOOkularisPath& other) = default;
    SCOOkularisPath& operator=(const SCOOkularisPath& other) = default;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void AfterLoad() override;
    bool IsPosValid() override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    void ReleaseInterface() override;

    // The attribute accessors: MinBound and MaxBound as three floats, ShowPath as a bool.
    virtual bool GetMinBound(void* value);
    virtual bool SetMinBound(void* value);
    virtual bool GetMaxBound(void* value);
    virtual bool SetMaxBound(void* value);
    virtual bool GetShowPath(void* value);
    virtual bool SetShowPath(void* value);
    // Aims every switched-on waypoint at the object it points to.
    virtual void Refresh();

    // ISCO_CSPath. Without switched-on waypoints the poses are the default COrientation (all
    // zero, field-of-view value 1).
    void RefreshCubicData() override;
    COrientation CalcOrientationAtDistanceSum(float distance) override;
    COrientation CalcPosAtTimeSum(float time) override;

    // ISCO_BoundingBox: MinBound and MaxBound and the sphere around them.
    void GetBBox(_Point3<float>* min, _Point3<float>* max) override;
    void GetBSphere(_Point3<float>* centre, float* radius) override;
    void PotentiallyVisible() override;

    // ISCO_SZDrawSelf: the curve as a chain of grey cylinders, part by part, while ShowPath.
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // The switched-on waypoints in child order, each held for the life of the list.
    class CWayPoints
    {
    public:
        explicit CWayPoints(ISCO_SCOContainer* container);
        ~CWayPoints();
        CWayPoints(const CWayPoints&) = delete;
        CWayPoints& operator=(const CWayPoints&) = delete;
        std::size_t size() const { return m_List.size(); }
        ISCO_CSWayPoint* operator[](std::size_t i) const { return m_List[i]; }

    private:
        std::vector<ISCO_CSWayPoint*> m_List;
    };

private:
    unsigned GetWayPointCount();
    float GetSumDistance();
    void FillInValues(const CWayPoints& list, double* out, int parameter);
    void FillInDistanceValues(const CWayPoints& list, double* out);
    void FillInTimeValues(const CWayPoints& list, double* out);
    void RecalcBoundingBox(const CWayPoints& list);
    // Coefficients of every part; false when the rebuild had to stop.
    bool BuildParts(const CWayPoints& list);
    static COrientation OrientationAt(const CWayPoints& list, float distance);
    static void DrawPathSegment(const _Point3<float>& from, const _Point3<float>& to);

    CPosition m_MinBound;
    CPosition m_MaxBound;
    bool m_bShowPath = true;
};

class SCOOkularisPathFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 3;

    SCOOkularisPathFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4EFF3284-62E4-11D4-A5BD-009027A28363}
constexpr _GUID CLSID_SCOOkularisPath = {0x4EFF3284, 0x62E4, 0x11D4, {0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63}};
