/*
 * Keeps one object's ties to the scenes it belongs to and the scene elements it is to ignore.
 * Memberships sit in an array indexed by scene handle, which a scene fills in and clears when the
 * object joins or leaves. Ignored triangles, edges, vertices and objects are records in four sets,
 * allocated from the pools of the scene they name. Searches ask these sets before reporting a
 * contact, and CheckReleases later drops the records whose element has moved out of reach. Leaving
 * a scene can drop that scene's records too, so both paths end in the same Enable methods, which
 * inform the owner.
 */
#include "CCollObj.h"

#include "CCollScn.h"
#include "CCollSys.h"
#include "Geometry.h"

#include <cstdint>
#include <new>
#include <vector>

namespace CollSys
{

namespace
{
// The scene is part of the key, so one element disabled in two scenes gives two independent
// records.
template <class R> typename CDisabledKeyTraits<R>::Key KeyFor(const CCollScn* scene, const void* element)
{
    return {reinterpret_cast<std::uintptr_t>(scene), reinterpret_cast<std::uintptr_t>(element)};
}

// Takes a record from the scene's pool and files it; nothing when the element is already there.
template <class Set, class R, class E>
void Disable(Set& set, MemoryManagement::TCMemPool<R>& pool, DataTypes::CSkipNodePool& nodes, CCollScn* scene,
             E* element, std::uintptr_t user, const typename Set::Key& key)
{
    // An element already filed keeps its first record, user value included; a second call with
    // another user value changes nothing.
    if (set.Find(key))
        return;
    // When the pool has no record to give, the element simply stays enabled; the caller is not
    // told.
    R* record = MemoryManagement::PoolNew(&pool, R{user, scene, element});
    // A record the set could not take belongs to nobody, so it goes back to the pool here.
    if (record && !set.Insert(record, &nodes))
        MemoryManagement::PoolFree(record);
}

// Copies of the records that satisfy pred, in set order; re-enabling may change the set.
template <class Set, class Pred> auto Select(const Set& set, Pred pred)
{
    std::vector<typename Set::Record> out;
    set.ForEach(
        [&](typename Set::Record* r)
        {
            if (pred(*r))
                out.push_back(*r);
        });
    return out;
}
} // namespace

// A mask of zero, which brushes pass, keeps the object from searching when it moves; others can
// still meet it through its group.
CCollObj::CCollObj(IQueryCollObj* owner, float minStep, float stepLength, float releaseDistance, std::uint32_t group,
                   std::uint32_t mask)
    : m_owner(owner), m_mask(mask), m_group(group), m_stepLength(stepLength), m_minStep(minStep),
      m_releaseDistance(releaseDistance)
{
}

CCollObj::~CCollObj()
{
    // This re-enables the remaining records and may call the owner for them, so the owner must
    // still exist when the object is destroyed. For a brush the slots are already empty by now and
    // the loop finds nothing.
    LeaveAllScenes();
    delete[] m_memberships;
}

void CCollObj::LeaveAllScenes()
{
    // Leaving one scene can make the object leave a brush's scene as well, through EnableCollObj,
    // so each slot is tested only when its turn comes.
    for (int h = 0; h < m_membershipEnd; ++h)
    {
        CCollMembership& m = m_memberships[h];
        if (m.InUse() && m.scene)
            m.scene->RemoveMember(m.memberHandle, true);
    }
}

// Makes the slot for a scene handle exist. A negative handle gives false, as does a failed
// allocation, which leaves the old array in place.
bool CCollObj::ReserveMembership(int sceneHandle)
{
    if (sceneHandle < m_membershipCapacity)
        return sceneHandle >= 0;
    // Starts at the next multiple of 128 above the present capacity and doubles until the handle
    // fits. From capacity 0, handle 300 goes 128, 256, 512; from capacity 128, handle 128 gives
    // 256.
    int capacity = (m_membershipCapacity / 128 + 1) * 128;
    while (capacity <= sceneHandle)
        capacity *= 2;
    auto* grown = new (std::nothrow) CCollMembership[capacity];
    if (!grown)
        return false;
    for (int h = 0; h < m_membershipCapacity; ++h)
        grown[h] = m_memberships[h];
    // Pointers and references to memberships taken before this point dangle afterwards, so callers
    // that may cause growth must copy the membership or fetch it again.
    delete[] m_memberships;
    m_memberships = grown;
    m_membershipCapacity = capacity;
    return true;
}

int CCollObj::MembershipCount() const
{
    int n = 0;
    for (int h = 0; h < m_membershipEnd; ++h)
        n += m_memberships[h].InUse() ? 1 : 0;
    return n;
}

// Puts the object on the moving list of each scene it is in and on the system's pending list, at
// most once a frame: with stamp 7 a call in frame 7 returns, one in frame 8 goes through. An
// object without a system does nothing.
void CCollObj::IndicatePendingMovement()
{
    if (!m_system || static_cast<std::int64_t>(m_frameStamp) >= static_cast<std::int64_t>(m_system->FrameNumber()))
        return;
    // Scenes joined later in the same frame are not reached by another call, which is why
    // SweepPartner itself puts the object on the moving list of a brush's scene.
    m_frameStamp = static_cast<std::int32_t>(m_system->FrameNumber());
    for (int h = 0; h < m_membershipEnd; ++h)
    {
        CCollMembership& m = m_memberships[h];
        if (m.InUse() && m.scene)
            m.scene->MovingList().PushBack(this, &m.scene->Pools().movingNodes);
    }
    m_system->AddPending(this);
}

void CCollObj::DisableTriangle(CCollScn* scene, CTriangle* element, std::uintptr_t user)
{
    Disable(m_disabledTriangles, scene->Pools().disabledTriangles, scene->Pools().triangleNodes, scene, element, user,
            KeyFor<CDisabledTriangle>(scene, element));
}

// Edges are keyed by index instead of address, so that a search can ask with the index stored in
// the triangle's record. The element must not be null.
void CCollObj::DisableEdge(CCollScn* scene, CEdge* element, std::uintptr_t user)
{
    Disable(m_disabledEdges, scene->Pools().disabledEdges, scene->Pools().edgeNodes, scene, element, user,
            CDisabledEdgeKeyTraits::Key{reinterpret_cast<std::uintptr_t>(scene), element->edgeIndex});
}

void CCollObj::DisableVertex(CCollScn* scene, CVertex3d* element, std::uintptr_t user)
{
    Disable(m_disabledVertices, scene->Pools().disabledVertices, scene->Pools().vertexNodes, scene, element, user,
            KeyFor<CDisabledVertex>(scene, element));
}

// A user value of zero marks a link made by SweepPartner on meeting a brush; EnableCollObj treats
// such a record differently.
void CCollObj::DisableCollObj(CCollScn* scene, CCollObj* element, std::uintptr_t user)
{
    Disable(m_disabledCollObjs, scene->Pools().disabledCollObjs, scene->Pools().collObjNodes, scene, element, user,
            KeyFor<CDisabledCollObj>(scene, element));
}

void CCollObj::EnableTriangle(const CDisabledTriangle& record)
{
    // Copied first, because the argument may be the very record that Remove takes out, and the
    // owner call still needs its fields. The owner is called after the removal, so it may disable
    // the element again at once.
    const CDisabledTriangle r = record;
    m_disabledTriangles.Remove(KeyFor<CDisabledTriangle>(r.scene, r.element), true);
    m_owner->ReenabledTrianglePending(r.element, r.scene, r.user);
}

void CCollObj::EnableEdge(const CDisabledEdge& record)
{
    const CDisabledEdge r = record;
    if (r.element)
        m_disabledEdges.Remove({reinterpret_cast<std::uintptr_t>(r.scene), r.element->edgeIndex}, true);
    m_owner->ReenabledEdgePending(r.element, r.scene, r.user);
}

void CCollObj::EnableVertex(const CDisabledVertex& record)
{
    const CDisabledVertex r = record;
    m_disabledVertices.Remove(KeyFor<CDisabledVertex>(r.scene, r.element), true);
    m_owner->ReenabledVertexPending(r.element, r.scene, r.user);
}

void CCollObj::EnableCollObj(const CDisabledCollObj& record)
{
    const CDisabledCollObj r = record;
    // Removed before either branch, so the nested RemoveMember below no longer finds this record
    // in the set.
    m_disabledCollObjs.Remove(KeyFor<CDisabledCollObj>(r.scene, r.element), true);
    if (r.user)
    {
        m_owner->ReenabledCollObjPending(r.element, r.scene, r.user);
        return;
    }
    // A link the system made when this object met a brush: leave the brush's scene.
    CCollScn* own = r.element ? r.element->GetCollScn() : nullptr;
    // Leaving with drop set also releases the triangles, edges and vertices disabled inside the
    // brush's scene. The owner hears of those, but not of the link itself.
    if (CCollMembership* m = Membership(own))
        own->RemoveMember(m->memberHandle, true);
}

bool CCollObj::IsTriangleDisabled(CCollScn* scene, const CTriangle* t) const
{
    return m_disabledTriangles.Find(KeyFor<CDisabledTriangle>(scene, t)) != nullptr;
}

bool CCollObj::IsEdgeDisabled(CCollScn* scene, int edgeIndex) const
{
    return m_disabledEdges.Find({reinterpret_cast<std::uintptr_t>(scene), edgeIndex}) != nullptr;
}

bool CCollObj::IsVertexDisabled(CCollScn* scene, const CVertex3d* v) const
{
    return m_disabledVertices.Find(KeyFor<CDisabledVertex>(scene, v)) != nullptr;
}

bool CCollObj::IsCollObjDisabled(CCollScn* scene, const CCollObj* other) const
{
    return FindDisabledCollObj(scene, other) != nullptr;
}

// The result points at the stored record and is good only until that record is removed;
// RemoveMember therefore copies it before enabling.
const CDisabledCollObj* CCollObj::FindDisabledCollObj(CCollScn* scene, const CCollObj* other) const
{
    return m_disabledCollObjs.Find(KeyFor<CDisabledCollObj>(scene, other));
}

// Re-enables everything recorded for one scene. RemoveMember calls it after clearing the
// membership slot, so the object no longer counts as a member while the owner is being told.
void CCollObj::DropScene(CCollScn* scene)
{
    auto names = [scene](const auto& r) { return r.scene == scene; };
    for (const CDisabledVertex& r : Select(m_disabledVertices, names))
        EnableVertex(r);
    for (const CDisabledCollObj& r : Select(m_disabledCollObjs, names))
        EnableCollObj(r);
    for (const CDisabledEdge& r : Select(m_disabledEdges, names))
        EnableEdge(r);
    for (const CDisabledTriangle& r : Select(m_disabledTriangles, names))
        EnableTriangle(r);
}

// Releases the records whose element is out of reach of the object's current sphere. Objects go
// first: releasing a brush link drops that scene's other records, and each later set is selected
// only after that has happened.
void CCollObj::CheckReleases()
{
    if (m_disabledCollObjs.IsEmpty() && m_disabledTriangles.IsEmpty() && m_disabledEdges.IsEmpty() &&
        m_disabledVertices.IsEmpty())
        return;
    const float d = m_releaseDistance;
    // Beyond reach by more than the release distance; a record without a sphere to test is
    // released too, since nothing can touch it any more.
    auto clear = [&](CCollScn* scene, auto distanceSq, float otherRadius)
    {
        CCollMembership* m = Membership(scene);
        if (!m)
            return true;
        // With radii 1 and 2 and a release distance of 0.5, reach is 3.5 and its square 12.25. A
        // squared distance of 13 releases the record; exactly 12.25 keeps it.
        const float reach = m->current.radius + otherRadius + d;
        return distanceSq(m->current.centre) - reach * reach > 0;
    };
    for (const CDisabledCollObj& r :
         Select(m_disabledCollObjs,
                [&](const CDisabledCollObj& r)
                {
                    // A partner that is no longer a member of the scene has no sphere there, so
                    // its record is released.
                    CCollMembership* other = r.element ? r.element->Membership(r.scene) : nullptr;
                    if (!other)
                        return true;
                    return clear(
                        r.scene, [&](const CVertex3d& c) { return DistanceSq(c, other->current.centre); },
                        other->current.radius);
                }))
        EnableCollObj(r);
    for (const CDisabledTriangle& r :
         Select(m_disabledTriangles,
                [&](const CDisabledTriangle& r)
                {
                    const CTriangle* t = r.element;
                    // The corners are read from the scene at each check, so the distance follows
                    // the vertex positions of the moment.
                    const CVertex3d* v[3] = {r.scene->TriangleVertex(t, 0), r.scene->TriangleVertex(t, 1),
                                             r.scene->TriangleVertex(t, 2)};
                    if (!v[0] || !v[1] || !v[2])
                        return true;
                    return clear(
                        r.scene, [&](const CVertex3d& c) { return TrianglePointDistanceSq(c, *v[0], *v[1], *v[2]); },
                        0.0f);
                }))
        EnableTriangle(r);
    for (const CDisabledVertex& r : Select(m_disabledVertices,
                                           [&](const CDisabledVertex& r)
                                           {
                                               return clear(
                                                   r.scene,
                                                   [&](const CVertex3d& c) { return DistanceSq(c, *r.element); }, 0.0f);
                                           }))
        EnableVertex(r);
    for (const CDisabledEdge& r :
         Select(m_disabledEdges,
                [&](const CDisabledEdge& r)
                {
                    CEdge* e = r.scene->Edge(r.element->edgeIndex);
                    if (!e)
                        return true;
                    // The index range is tested before Vertex is called, so an edge naming a
                    // vertex outside the array is released without reading it.
                    const CVertex3d* lo =
                        e->lower >= 0 && e->lower < r.scene->m_vertexCount ? r.scene->Vertex(e->lower) : nullptr;
                    const CVertex3d* hi =
                        e->higher >= 0 && e->higher < r.scene->m_vertexCount ? r.scene->Vertex(e->higher) : nullptr;
                    if (!lo || !hi)
                        return true;
                    return clear(
                        r.scene, [&](const CVertex3d& c) { return SegmentPointDistanceSq(c, *lo, *hi); }, 0.0f);
                }))
        EnableEdge(r);
}

// Sweeps the object over the part of the frame from t0 to its end. On a miss it returns false and
// leaves time untouched. A hit is found in the sweep's own time and rescaled to frame time: with
// t0 0.25, a hit at 0.5 becomes 0.5 * 0.75 + 0.25 = 0.625.
bool CCollObj::SweepTriangle(const CCollMembership& m, const CSphere3d& bound, const CVertex3d& a, const CVertex3d& b,
                             const CVertex3d& c, float t0, float* time, bool edgeFlags[3], bool vertexFlags[3]) const
{
    float tl = 0;
    if (!SweepSphereTriangle(m.start, m.end, bound, a, b, c, m_stepLength, m_minStep, &tl, edgeFlags, vertexFlags))
        return false;
    *time = tl * (1 - t0) + t0;
    return true;
}

} // namespace CollSys
