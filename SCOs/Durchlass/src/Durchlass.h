// Durchlass: a portal polygon of an indoor level. The level behind its destination portal is
// drawn through it and sealed in depth; objects that touch it are watched, and one that has
// passed from its front to its back is carried into the destination's level by the transform
// from this portal to the destination.
#pragma once

#include <CollSys.h>
#include <ISCO_GfxPortal.h>
#include <PooledList.h>
#include <RETransform.h>
#include <REVertex.h>
#include <RtsObject.h>
#include <RtsObjectFactory.h>

#include <cstdint>
#include <vector>

class ISCO_IGfxCtrlAnim;
class ISCO_IndoorGfx;

class Durchlass : public RtsObject, public ISCO_GfxPortal, public CollSys::IQueryCollObj
{
public:
    static constexpr int Version = 1;

    // A watched object; the spare word keeps the record's shape and carries nothing.
    struct CMonitoredSCO
    {
        Handle handle;
        std::uint32_t spare = 0;
    };
    using WatchedList = DataTypes::CPooledList<CMonitoredSCO>;

    Durchlass(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor);
    // The collision object and the watched list belong to one portal only.
    Durchlass(const Durchlass&) = delete;
    Durchlass& operator=(const Durchlass&) = delete;
    ~Durchlass() override;

    // RtsObject
    int Serialize(IClassStorage* storage) override;
    DWORD Run(DWORD now) override;
    void OnBeforeDelete() override;
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override;
    bool QueryInterface(DWORD interfaceId, void** out) override;
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override;
    void ReleaseInterface() override;

    // The attribute accessors: raw values, the destination as its 16 GUID bytes; false for a
    // null buffer.
    virtual bool GetDestination(void* value);
    virtual bool SetDestination(void* value);
    virtual bool GetConnection(void* value);
    virtual bool SetConnection(void* value);
    virtual bool GetMaxUses(void* value);
    virtual bool SetMaxUses(void* value);

    // ISCO_GfxPortal
    _CCoordSystem<float> GetPosition() const override { return m_Pos; }
    void RenderDestination(CRECamera& camera) override;
    void RenderYourself(CRECamera& camera) override;
    void SetPortalData(ISCO_LevelGfx* level, int portalIndex, const _Point3<float>* points, int count) override;

    // CollSys::IQueryCollObj
    void OnCollision(CollSys::CCollObjCollDesc* desc) override;
    void GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const override;
    void GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const override;
    void SetSaveTimeCode(float) override {}
    void ReenabledCollObjPending(CollSys::CCollObj* other, CollSys::CCollScn* scene, std::uintptr_t user) override;
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}

    void SetCtrlAnim(ISCO_IGfxCtrlAnim* animation) { m_pAnimation = animation; }
    CRETransform ComputeTransformToDestination();

    bool AddMonitoredSCO(const Handle& object);
    CMonitoredSCO* FindMonitoredSCO(const Handle& object);
    void RemoveMonitoredSCO(const Handle& object);
    void FlushMonitoredSCOs();
    bool HasSCOChangedLevel(const Handle& object);
    bool HasSCOChangedLevel(CMonitoredSCO* object);
    void CreateCollisionObject();
    void RemoveSCOFromDestinationLevel(const Handle& object);

    // The crossing test on a polygon with unit normal n: p lies on or behind the plane and its
    // projection onto the plane lies inside the outline (counter-clockwise seen from the front).
    static bool HasPassed(const std::vector<_Point3<float>>& polygon, const _Point3<float>& n, const _Point3<float>& p);
    // The unit normal of a polygon, towards the side from which it is wound counter-clockwise.
    static _Point3<float> PolygonNormal(const std::vector<_Point3<float>>& polygon);

    const std::vector<_Point3<float>>& GetPolygon() const { return m_Polygon; }
    const _Point3<float>& GetNormal() const { return m_Normal; }
    int GetPortalIndex() const { return m_iPortalIndex; }
    CollSys::CCollObj* GetCollObj() const { return m_pCollObj; }
    const CollSys::CSphere3d& GetBoundingSphere() const { return m_Sphere; }
    int WatchedCount() const { return m_Watched.Count(); }
    const Handle& GetDestinationHandle() const { return m_hDestination; }
    bool GetConnectionFlag() const { return m_bConnection; }
    int GetMaxUsesValue() const { return m_iMaxUses; }

    static bool ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases);

    // The class-wide pools of the watched list; their block sizes follow the records' sizes.
    static MemoryManagement::TCMemPool<WatchedList::Node> sm_HandleNodeMemPool;
    static MemoryManagement::TCMemPool<CMonitoredSCO> sm_HandleMemPool;

private:
    const char* PortalName();
    // Takes the collision object out of its scene and deletes it.
    void DropCollisionObject();
    WatchedList::Node* FindNode(const Handle& object);
    void ReleaseIndoor();

    Handle m_hDestination;
    // Chosen for portals made at run time: the destination is drawn with the rotation-only view.
    bool m_bConnection = false;
    std::int32_t m_iMaxUses = 1;
    std::vector<_Point3<float>> m_Polygon;
    ISCO_IndoorGfx* m_pIndoor = nullptr;
    int m_iRenderDepth = 0;
    int m_iPortalIndex = -1;
    _Point3<float> m_Normal{0, 1, 0};
    ISCO_IGfxCtrlAnim* m_pAnimation = nullptr;
    CollSys::CSphere3d m_Sphere{};
    CollSys::CCollObj* m_pCollObj = nullptr;
    CollSys::CCollScn* m_pCollScn = nullptr;
    int m_iMember = -1;
    std::vector<CollSys::CVertex3d> m_CollVertices;
    WatchedList m_Watched;
    // The seal's vertices, grown to the polygon.
    std::vector<CLVertex> m_SealVertices;
};

class DurchlassFactory : public RtsObjectFactory
{
public:
    static constexpr int Version = 1;

    DurchlassFactory();
    int Serialize(IClassStorage* storage) override;
    RtsObject* New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor) override;
    _GUID GetClassGUID() override;
    CSCOVersion GetSCOVersion() override;
    const char* GetSCOGroup(DWORD i) override;
};

// {05F358E1-4602-11D4-A1E9-008048DB379B}
constexpr _GUID CLSID_Durchlass = {0x05F358E1, 0x4602, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
