// A collision object: one moving or resting thing whose shape, for collision, is a sphere that
// its owner supplies on demand. It belongs to any number of scenes and keeps four sets of
// elements it must not collide with for now; the owner fills them after a contact and the
// system empties them again once the object has moved clear.
#pragma once

#include "plat/Export.h"

#include "CollTypes.h"
#include "SkipList.h"

#include <cstdint>

namespace CollSys
{

class CExtBinVolNode;
struct CCollObjCollDesc;

struct CCollMembership
{
    CSphere3d current;
    CSphere3d sweep;
    CSphere3d start;
    CSphere3d end;
    std::int32_t memberHandle = -1; // -1 while the entry is free
    CCollScn* scene = nullptr;
    CExtBinVolNode* home = nullptr;

    bool InUse() const { return memberHandle >= 0; }
};

// Disabled records are keyed by (scene, element), compared as addresses; edges by their index.
template <class R> struct CDisabledKeyTraits
{
    using Record = R;
    struct Key
    {
        std::uintptr_t scene, element;
    };
    static Key KeyOf(const R& r)
    {
        return {reinterpret_cast<std::uintptr_t>(r.scene), reinterpret_cast<std::uintptr_t>(r.element)};
    }
    static int Compare(const Key& a, const Key& b)
    {
        if (a.scene != b.scene)
            return a.scene < b.scene ? -1 : 1;
        return a.element < b.element ? -1 : (a.element > b.element ? 1 : 0);
    }
};

struct CDisabledEdgeKeyTraits
{
    using Record = CDisabledEdge;
    struct Key
    {
        std::uintptr_t scene;
        std::int32_t edge;
    };
    static Key KeyOf(const CDisabledEdge& r)
    {
        return {reinterpret_cast<std::uintptr_t>(r.scene), r.element->edgeIndex};
    }
    static int Compare(const Key& a, const Key& b)
    {
        if (a.scene != b.scene)
            return a.scene < b.scene ? -1 : 1;
        return a.edge < b.edge ? -1 : (a.edge > b.edge ? 1 : 0);
    }
};

using CDisabledTriangleSet = DataTypes::CSkipList<CDisabledKeyTraits<CDisabledTriangle>>;
using CDisabledEdgeSet = DataTypes::CSkipList<CDisabledEdgeKeyTraits>;
using CDisabledVertexSet = DataTypes::CSkipList<CDisabledKeyTraits<CDisabledVertex>>;
using CDisabledCollObjSet = DataTypes::CSkipList<CDisabledKeyTraits<CDisabledCollObj>>;

class LUDEX_EXPORT CCollObj
{
public:
    CCollObj(IQueryCollObj* owner, float minStep, float stepLength, float releaseDistance, std::uint32_t group,
             std::uint32_t mask);
    CCollObj(const CCollObj&) = delete;
    CCollObj& operator=(const CCollObj&) = delete;
    virtual ~CCollObj();
    virtual CCollScn* GetCollScn() { return nullptr; }
    virtual std::uint32_t GetMask() const { return m_mask; }
    virtual std::uint32_t GetGroup() const { return m_group; }

    // The membership for a scene; null when there is none in use. (Defined with CCollScn.)
    inline CCollMembership* Membership(const CCollScn* scene);
    CCollMembership* MembershipSlot(int sceneHandle)
    {
        return sceneHandle >= 0 && sceneHandle < m_membershipCapacity ? &m_memberships[sceneHandle] : nullptr;
    }
    // Makes sure the membership array reaches the handle; false when memory runs out.
    bool ReserveMembership(int sceneHandle);
    // A slot is about to be used: the scans over the memberships reach it from now on.
    void NoteMembershipUsed(int sceneHandle)
    {
        if (sceneHandle >= m_membershipEnd)
            m_membershipEnd = sceneHandle + 1;
    }
    bool IsMemberOf(const CCollScn* scene) { return Membership(scene) != nullptr; }
    int MembershipCount() const;

    void IndicatePendingMovement();

    void DisableTriangle(CCollScn* scene, CTriangle* element, std::uintptr_t user);
    void DisableEdge(CCollScn* scene, CEdge* element, std::uintptr_t user);
    void DisableVertex(CCollScn* scene, CVertex3d* element, std::uintptr_t user);
    void DisableCollObj(CCollScn* scene, CCollObj* element, std::uintptr_t user);
    void EnableTriangle(const CDisabledTriangle& record);
    void EnableEdge(const CDisabledEdge& record);
    void EnableVertex(const CDisabledVertex& record);
    void EnableCollObj(const CDisabledCollObj& record);

    bool IsTriangleDisabled(CCollScn* scene, const CTriangle* t) const;
    bool IsEdgeDisabled(CCollScn* scene, int edgeIndex) const;
    bool IsVertexDisabled(CCollScn* scene, const CVertex3d* v) const;
    bool IsCollObjDisabled(CCollScn* scene, const CCollObj* other) const;
    const CDisabledCollObj* FindDisabledCollObj(CCollScn* scene, const CCollObj* other) const;

    // Re-enables every record that names the scene, with the owner's notices.
    void DropScene(CCollScn* scene);
    // Re-enables the records of elements the object has moved clear of.
    void CheckReleases();

    // Sweeps against one triangle from frame time t0; a hit gives the frame time and the flags.
    bool SweepTriangle(const CCollMembership& m, const CSphere3d& bound, const CVertex3d& a, const CVertex3d& b,
                       const CVertex3d& c, float t0, float* time, bool edgeFlags[3], bool vertexFlags[3]) const;
    // Sweeps against another member of the scene and records the contacts into desc.
    void SweepPartner(CCollObjCollDesc* desc, float t, CCollScn* scene, CCollObj* other);

    CCollSys* m_system = nullptr;
    std::int32_t m_collisionId = -1; // read by clients
    IQueryCollObj* m_owner;          // read by clients
    std::int32_t m_frameStamp = -1;
    std::uint32_t m_mask;
    std::uint32_t m_group;
    float m_stepLength;
    float m_minStep;
    float m_releaseDistance;
    CCollMembership* m_memberships = nullptr;
    std::int32_t m_membershipCapacity = 0;
    // One past the highest slot ever used; the slots beyond it are all free.
    std::int32_t m_membershipEnd = 0;
    // Walked by owners along their level-0 chains.
    CDisabledTriangleSet m_disabledTriangles{true};
    CDisabledEdgeSet m_disabledEdges{true};
    CDisabledVertexSet m_disabledVertices{true};
    CDisabledCollObjSet m_disabledCollObjs{true};

protected:
    // Leaves every scene; a brush calls it before its scene part goes.
    void LeaveAllScenes();
};

} // namespace CollSys

// The membership look-up above is defined with the scene class.
#include "CCollScn.h"
