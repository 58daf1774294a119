// Pfadnet: a level's way graph. It owns the navigation graph read from the level's .grd file,
// takes control of slave objects as their master, keeps one order entry per slave, and in its
// Run steers each slave one frame further along the arcs and tangents of its planned walk.
#pragma once

#include "CWGGraph.h"
#include "tagWayGraphEntry_mt.h"

#include <ISCO_Master.h>
#include <ISCO_MotionCallback.h>
#include <ISCO_SZDrawSelf.h>
#include <ISCO_WayGraph.h>
#include <PhaseType.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <list>
#include <string>

class IMFile;
class ISCO_MotionControl;

// Each slave has at most one entry, because a new order reuses the slave's old one. The object is
// activated with an order and deactivated when the last entry goes.
class Pfadnet : public RtsObject,
                public ISCO_Master,
                public ISCO_WayGraph,
                public ISCO_MotionCallback,
                public ISCO_SZDrawSelf
{
public:
    // Both the version written and the highest one read. A new stored field needs a higher number
    // and a matching version test in Serialize.
    static constexpr int Version = 3;
    // Marks that no standard phase has been set, both for an entry and for the object as a whole.
    static constexpr DWORD NoPhase = 0xFFFFFFFF;

    // One order with the standard phase last set on its own slave, so that several slaves
    // walk and stop independently. Only the record is stored.
    struct Entry
    {
        // Written and read as raw bytes, so a change to its layout changes the stored format.
        tagWayGraphEntry_mt record;
        DWORD phase;
    };

    Pfadnet(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    Pfadnet(const Pfadnet& other);
    Pfadnet& operator=(const Pfadnet& other);
    ~Pfadnet() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    void Activate(Handle activator, DWORD value) override;
    void Deactivate(Handle deactivator, DWORD value) override;
    DWORD Run(DWORD now) override;
    void AfterLoad() override;
    bool IsPosValid() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;

    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // Both accessors take a pointer to a single byte, as the attribute row declares.
    virtual bool GetDebugMode(void* value);
    virtual bool SetDebugMode(void* value);

    // ISCO_Master
    bool AquireControl(Handle requester, Handle slave) override;

    // ISCO_WayGraph
    bool LoadWayGraph(const char* name) override;
    // True means the walk was planned; after false from planning, the slave has been released
    // again. The activator is the object used once the goal is reached, and a null handle means
    // none.
    bool GoTo(Handle slave, int gait, tagVector point, Handle activator) override;
    // The distance is in units of 32 world units. With releaseWhenReached the order ends at the
    // goal, otherwise the slave keeps following.
    bool Follow(Handle slave, int gait, Handle target, float distance, bool releaseWhenReached,
                Handle activator) override;
    bool Flee(Handle slave, int gait, Handle target, float distance, bool releaseWhenReached,
              Handle activator) override;
    // The position is written on success alone.
    bool FindFreePosition(const char* areaName, float radius, tagVector& out) override;
    bool FreeSlave(Handle slave) override;
    // Gives false and leaves out untouched when the slave has no order here.
    bool GetCurrentWaygraphCommand(tagSCO slave, tagWaygraphCommand& out) override;
    // Returns nothing, so a refused order is not reported to the caller.
    void SetCurrentWaygraphCommand(tagSCO slave, const tagWaygraphCommand& order) override;

    // ISCO_MotionCallback
    void OnMotionStopped(Handle slave) override;
    // True as long as the slave has an entry here.
    bool OnMotionLooped(Handle slave) override;
    void OnMotionCollision(Handle slave, Handle other) override;
    void OnMotionError(Handle slave, int error) override;

    // ISCO_SZDrawSelf
    void Draw3D(ISZ_DrawSelfParameter* parameter) override;
    void Draw2D(ISZ_DrawSelfParameter* parameter) override;

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // The path of the graph file of a level file: its extension replaced by ".grd".
    static std::string GraphPath(const char* name);

    // Walking geometry, in the plane.
    static _Point3<float> CalcMidPoint(const _Point3<float>& previous, const _Point3<float>& point,
                                       const _Point3<float>& next, float radius);
    // A false result means there is no tangent to use, and the caller needs a fallback, as Draw3D
    // has.
    static bool CalcTangentCircleCircle(const _Point3<float>& c1, float r1, const _Point3<float>& c2, float r2,
                                        _Point3<float>& t1, _Point3<float>& t2);
    static bool CalcTangentCirclePoint(const _Point3<float>& centre, float radius, const _Point3<float>& point,
                                       _Point3<float>& t);
    void CalcMidPoint(const tagWayGraphEntry_mt& entry, std::uint32_t k, _Point3<float>& centre, float& radius) const;
    void CalcMidPoints(const tagWayGraphEntry_mt& entry, std::uint32_t k, _Point3<float>& c1, _Point3<float>& c2,
                       float& r1, float& r2) const;
    // RefreshEntry calls this once per waypoint, after all points have reached their final place.
    void CalcCircleRadius(const tagVector* waypoints, float* radii, std::uint32_t index, std::uint32_t count) const;

    CWGGraph& Graph() { return m_Graph; }
    const std::list<Entry>& Entries() const { return m_Entries; }
    // The pointer holds until this very entry is removed; adding or removing others does not move
    // it.
    Entry* GetEntry(const tagSCO& slave);
    bool GetDebugModeValue() const { return m_bDebugMode; }
    DWORD GetCurStdPhase() const { return m_dwCurStdPhase; }

private:
    // Hands back the former master and the slave's entry. On false no entry has been added.
    bool TakeSlave(Handle slave, tagSCO& previousMaster, Entry*& entry);
    // The new entry names no slave yet, so the caller must fill in the record before anything
    // looks it up.
    Entry* InsertEntry();
    // True can also mean that the slave is already where the order wants it and nothing was
    // planned.
    bool RefreshEntry(Entry& entry);
    // True asks the caller to plan again with RefreshEntry; false means the present walk was
    // adjusted and goes on.
    bool SetDestPos(Entry& entry, const _Point3<float>& p);
    // More than a test: it can clear the planned points and can plan anew.
    bool GoalSolved(Entry& entry);
    // May erase the entry, so the reference must not be used afterwards without a new lookup.
    void RecalcWayIfDestMoved(Entry& entry);
    bool RemoveEntry_AndFree(const tagSCO& slave);

    void TurnSlaveTo(ISCO_MotionControl* control, float dx, float dy) const;
    float GetDistanceToPoint(Handle object, float px, float py, float dx, float dy) const;
    void StartWalking(Entry& entry, ISCO_MotionControl* control, DWORD mode);
    void Stop(Entry& entry, ISCO_MotionControl* control);
    void PlanNextMovement(Entry& entry);
    void DoNextMovement(Entry& entry);

    void DebugMsg(ISCO_MotionControl* control, const char* format, ...) const;
    void DebugMsg(Handle slave, const char* format, ...) const;
    void CloseFile();

    // A list because Run and the order methods hold references to entries while others are added
    // or erased.
    std::list<Entry> m_Entries;
    bool m_bDebugMode;
    CWGGraph m_Graph;
    // Must stay open as long as m_Graph holds data, since the graph points into its image.
    IMFile* m_pFile;
    DWORD m_dwCurStdPhase;
};

class PfadnetFactory : public RtsObjectFactory
{
public:
    // Counts the factory's own stored data, separately from Pfadnet::Version.
    static constexpr int Version = 3;

    PfadnetFactory();
    // The version only; a stored version above 3 is refused.
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {4EFF3281-62E4-11D4-A5BD-009027A28363}
constexpr _GUID CLSID_Pfadnet = {0x4EFF3281, 0x62E4, 0x11D4, {0xA5, 0xBD, 0x00, 0x90, 0x27, 0xA2, 0x83, 0x63}};
