/*
 * Links a polygon in an indoor level to a destination object, drawing the view beyond it and
 * carrying across the objects that pass through. SetPortalData stores the polygon and derives
 * normal and position; a later Run builds the collision object from it. OnCollision puts a
 * touching object on the watched list and disables its collision with the portal. Run tests
 * watched objects with HasPassed and enables the collision again for those that are through, and
 * ReenabledCollObjPending moves the object and ends the watch. RenderDestination uses the same
 * polygon and half turn, but not the watched list.
 */
#include "Durchlass.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISCO_CollObj.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <ISCO_IndoorGfx.h>
#include <ISCO_LevelGfx.h>
#include <Pixelwerk.h>
#include <RenderEngine.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>
#include <Stratovis.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

// Both pools are static, so the watched lists of all portals draw on the same two pools. An entry
// taken off a list has to be given back with PoolDelete.
MemoryManagement::TCMemPool<Durchlass::WatchedList::Node> Durchlass::sm_HandleNodeMemPool;
MemoryManagement::TCMemPool<Durchlass::CMonitoredSCO> Durchlass::sm_HandleMemPool;

namespace
{
// OnCollision passes this value when it disables a pair, and Run puts the same value in the record
// that enables the pair again, so the two must stay equal.
constexpr std::uintptr_t kPortalUser = static_cast<std::uintptr_t>(-1);
// Slightly above 1/sqrt(3), about 0.57735. The three components of a unit vector cannot all reach
// this size, so SetPortalData always finds an axis well away from the normal.
constexpr float kAxisLimit = 0.5774f;

float Dot(const _Point3<float>& a, const _Point3<float>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A vector of zero length comes back unchanged, which avoids a division by zero; callers then hold
// a vector that is not of unit length.
_Point3<float> Unit(const _Point3<float>& v)
{
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? _Point3<float>(v.x / l, v.y / l, v.z / l) : v;
}

// The 180-degree turn about the portal's local vertical axis.
CREMatrix HalfTurn()
{
    // Negating x and y turns what is behind one portal into what is in front of the other, since
    // the normal is the local y axis: local (1, -0.2, 0) becomes (-1, 0.2, 0).
    CREMatrix f;
    f.SetScale(-1.0f, -1.0f, 1.0f);
    return f;
}

// A non-null result is an interface the caller must give back with ReleaseInterface. T has to be
// the type that belongs to id, because the cast from void* cannot check or adjust the pointer.
template <class T> T* Query(const Handle& object, DWORD id)
{
    void* part = nullptr;
    if (object.IsNull() || !object.QueryInterface(id, &part) || !part)
        return nullptr;
    return static_cast<T*>(part);
}

CollSys::CCollScn* SceneOf(ISCO_LevelGfx* level)
{
    // Every level graphics object is a level base object, which owns the scene.
    return level ? static_cast<Stratovis*>(level)->GetCollScn() : nullptr;
}

// Succeeds only for an object with a collision id of 0 or more that resolves to a non-null handle.
// Callers skip everything else, so such objects are never watched.
bool OwnerHandle(CollSys::CCollObj* object, Handle* out)
{
    ICollIDResolver* resolver = Stratovis::GetCollIDResolver();
    return object && resolver && object->m_collisionId >= 0 &&
           resolver->GetHandleFromCollID(object->m_collisionId, out) && !out->IsNull();
}

// The vertices of a plain array of points, stride bytes apart.
class CVertexArrayIterator : public CollSys::IVertex3dIterator
{
public:
    explicit CVertexArrayIterator(int count) : m_iCount(count) {}
    CollSys::CVertex3d* GetFirst(int* cursor, CollSys::CVertex3d* base, int, int) override
    {
        *cursor = 0;
        return m_iCount > 0 ? base : nullptr;
    }
    CollSys::CVertex3d* GetNext(int* cursor, CollSys::CVertex3d* base, int stride, int) override
    {
        // The cursor is the index of the vertex being returned. With 4 vertices it runs from 0 to
        // 3, and the step to 4 ends the walk with null.
        ++*cursor;
        if (*cursor >= m_iCount)
            return nullptr;
        // The stride is in bytes, hence the detour through unsigned char: index 2 with a stride of
        // 12 lies 24 bytes after base.
        return reinterpret_cast<CollSys::CVertex3d*>(reinterpret_cast<unsigned char*>(base) +
                                                     static_cast<std::size_t>(stride) * *cursor);
    }

private:
    int m_iCount;
};

const char* const s_Groups[] = {nullptr};
} // namespace

Durchlass::Durchlass(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

Durchlass::~Durchlass()
{
    // The collision object was created with a pointer to this portal, so it goes before the rest.
    // After OnBeforeDelete the pointer is already null and the call does nothing.
    DropCollisionObject();
    FlushMonitoredSCOs();
}

const char* Durchlass::PortalName()
{
    const char* name = GetName();
    return name ? name : "";
}

// ---- polygon -----------------------------------------------------------------------------------

_Point3<float> Durchlass::PolygonNormal(const std::vector<_Point3<float>>& polygon)
{
    // Takes the cross product of the line from the first point to the centre and the line from the
    // centre to the second point. The polygon must not be empty and needs two points at least. For
    // the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) the centre is (0.5,0.5,0) and the result
    // (0,0,-1), so the order of the points decides which side is the front.
    _Point3<float> c(0, 0, 0);
    for (const auto& p : polygon)
        c += p;
    const float k = 1.0f / static_cast<float>(polygon.size());
    c = _Point3<float>(c.x * k, c.y * k, c.z * k);
    return Unit((c - polygon[0]).Cross(polygon[1] - c));
}

void Durchlass::ReleaseIndoor()
{
    if (m_pIndoor)
        m_pIndoor->ReleaseInterface();
    m_pIndoor = nullptr;
}

void Durchlass::SetPortalData(ISCO_LevelGfx* level, int portalIndex, const _Point3<float>* points, int count)
{
    if (!level)
        return;
    // A level that loads its data again hands the same portal its polygon again.
    ReleaseIndoor();
    void* part = nullptr;
    if (!level->QueryInterface(ID_ISCO_IndoorGfx, &part) || !part)
    {
        RtsMessage(2, "Durchlass::SetPortalData", "Can't initialize IndoorGfx interface for portal '%s'", PortalName());
        return;
    }
    // This interface is kept for RenderYourself and given back by ReleaseIndoor, either on the
    // next call here or in OnBeforeDelete.
    m_pIndoor = static_cast<ISCO_IndoorGfx*>(part);
    m_iPortalIndex = portalIndex;
    // With fewer than 3 points the new level and index are kept, but polygon, normal, position and
    // collision object stay as they were.
    if (!points || count < 3)
        return;

    m_Polygon.assign(points, points + count);
    m_iRenderDepth = 0;
    // The old collision object was built from the previous outline. Once it is dropped, the next
    // Run sees the null pointer and builds one from the new points.
    DropCollisionObject();

    _Point3<float> c(0, 0, 0);
    for (const auto& p : m_Polygon)
        c += p;
    const float k = 1.0f / static_cast<float>(count);
    c = _Point3<float>(c.x * k, c.y * k, c.z * k);
    m_Normal = PolygonNormal(m_Polygon);
    const _Point3<float>& n = m_Normal;
    // Picks a helper axis that is not parallel to the normal, trying z first. For a normal of
    // (0,1,0) that is (0,0,1), which gives u = (-1,0,0) and w = (0,0,1), so an upright portal
    // keeps its local z axis pointing up.
    const _Point3<float> a = std::fabs(n.z) < kAxisLimit   ? _Point3<float>(0, 0, 1)
                             : std::fabs(n.y) < kAxisLimit ? _Point3<float>(0, 1, 0)
                                                           : _Point3<float>(1, 0, 0);
    const _Point3<float> u = Unit(a.Cross(n));
    const _Point3<float> w = n.Cross(u);
    _CCoordSystem<float> pos;
    pos.m_Translation = c;
    pos.m_Rotation.SetColumn(0, u);
    // The normal becomes the local y axis. HalfTurn relies on this when it swaps front and back by
    // negating y.
    pos.m_Rotation.SetColumn(1, n);
    pos.m_Rotation.SetColumn(2, w);
    SetPos(pos);
}

// ---- collision ---------------------------------------------------------------------------------

void Durchlass::DropCollisionObject()
{
    // Can be called repeatedly, since all three members are reset at the end. The object leaves
    // the scene before it is deleted, so that the scene is not left with a member that no longer
    // exists.
    if (!m_pCollObj)
        return;
    if (m_pCollScn && m_iMember >= 0)
        CollScnRemoveObj(m_pCollScn, m_iMember);
    DeleteCollObj(m_pCollObj);
    m_pCollObj = nullptr;
    m_pCollScn = nullptr;
    m_iMember = -1;
}

void Durchlass::CreateCollisionObject()
{
    // No outline, no sphere: the object waits for a polygon.
    if (m_Polygon.size() < 3)
        return;
    // The vertices are copied from the polygon into the collision system's own type, and the
    // bounding sphere is computed from them before the object enters the scene.
    m_CollVertices.resize(m_Polygon.size());
    for (std::size_t i = 0; i < m_Polygon.size(); ++i)
        m_CollVertices[i] = {m_Polygon[i].x, m_Polygon[i].y, m_Polygon[i].z};
    m_pCollObj = NewCollObj(this, 0.16f, 1.6f, 0.16f, 0, 2);
    if (!m_pCollObj)
        return;
    CVertexArrayIterator it(static_cast<int>(m_CollVertices.size()));
    ComputeSphere3d(&m_Sphere, &it, m_CollVertices.data(), sizeof(CollSys::CVertex3d), 0);
    ISCO_LevelGfx* level = Query<ISCO_LevelGfx>(GetLevel(), ID_ISCO_LevelGfx);
    CollSys::CCollScn* scene = SceneOf(level);
    if (level)
        level->ReleaseInterface();
    const int member = scene ? CollScnAddObj(scene, m_pCollObj, &m_Sphere) : -1;
    // Without a level, a scene or a free place in it the object is deleted again. m_pCollObj is
    // then null, so Run makes a new attempt each time it is called.
    if (member < 0)
    {
        DeleteCollObj(m_pCollObj);
        m_pCollObj = nullptr;
        return;
    }
    m_pCollScn = scene;
    m_iMember = member;
}

// With an animation the sphere comes from there. Otherwise start and end sphere are both the one
// computed from the polygon, which describes a portal that does not move during the step.
void Durchlass::GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const
{
    if (m_pAnimation)
        static_cast<const CollSys::IQueryCollObj*>(m_pAnimation)->GetStartSphere(out, scene);
    else
        *out = m_Sphere;
}

void Durchlass::GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn* scene) const
{
    if (m_pAnimation)
        static_cast<const CollSys::IQueryCollObj*>(m_pAnimation)->GetEndSphere(out, scene);
    else
        *out = m_Sphere;
}

void Durchlass::OnCollision(CollSys::CCollObjCollDesc* desc)
{
    if (!desc)
        return;
    desc->scenes.ForEach(
        [&](CollSys::CCollScnDesc* scene)
        {
            scene->partners.ForEach(
                [&](CollSys::CCollPartnerDesc* partner)
                {
                    Handle object;
                    // Objects already on the list are passed over, which keeps one entry for each
                    // handle even if contact is reported repeatedly.
                    if (!OwnerHandle(partner->object, &object) || FindMonitoredSCO(object))
                        return;
                    // The collision is disabled only after the object is on the list. In the other
                    // order a failed allocation would leave a pair disabled that Run never looks
                    // at again.
                    if (AddMonitoredSCO(object))
                        CollObjDisableCollObj(m_pCollObj, scene->scene, partner->object, kPortalUser);
                });
        });
}

DWORD Durchlass::Run(DWORD)
{
    // The object is made here and not in SetPortalData, so a portal whose level or scene could not
    // be had earlier gets it on a later call.
    if (!m_pCollObj)
        CreateCollisionObject();
    if (m_pCollObj)
        CollObjIndicatePendingMovement(m_pCollObj);

    for (WatchedList::Node* node = m_Watched.Head()->next; node && node->next;)
    {
        // The successor is read first, because enabling the collision can lead to
        // ReenabledCollObjPending, which takes this node off the list and frees its entry.
        WatchedList::Node* next = node->next;
        if (m_pCollObj && HasSCOChangedLevel(node->element))
        {
            ISCO_CollObj* coll = Query<ISCO_CollObj>(node->element->handle, ID_ISCO_CollObj);
            CollSys::CCollObj* other = coll ? coll->GetCollObj() : nullptr;
            if (coll)
                coll->ReleaseInterface();
            ISCO_LevelGfx* level = Query<ISCO_LevelGfx>(GetLevel(), ID_ISCO_LevelGfx);
            CollSys::CCollScn* scene = SceneOf(level);
            if (level)
                level->ReleaseInterface();
            if (other && scene)
            {
                // The record names user value, scene and partner of the pair that OnCollision
                // disabled. The scene is looked up again from the portal's present level.
                CollSys::CDisabledCollObj record{kPortalUser, scene, other};
                CollObjEnableCollObj(m_pCollObj, &record);
            }
        }
        node = next;
    }
    return 0;
}

void Durchlass::ReenabledCollObjPending(CollSys::CCollObj* other, CollSys::CCollScn*, std::uintptr_t)
{
    Handle object;
    // Only objects on this portal's own list are handled; a partner without a handle or an entry
    // is left alone.
    if (!OwnerHandle(other, &object) || !FindMonitoredSCO(object))
        return;
    // The position is tested again at this point, so an object that is no longer behind the
    // polygon stays in its level and merely stops being watched.
    if (HasSCOChangedLevel(object))
    {
        auto* destination = Query<ISCO_RtsObject>(m_hDestination, ID_ISCO_RtsObject);
        auto* moving = destination ? Query<ISCO_RtsObject>(object, ID_ISCO_RtsObject) : nullptr;
        if (destination && moving)
        {
            // The level is changed before the position, as the new coordinates are meant for the
            // destination's level.
            moving->SetLevel(destination->GetLevel());
            // The product applies from right to left: first the object's own placement, then the
            // way from this portal to the destination. Rotation and position therefore both
            // follow.
            const CREMatrix m = ComputeTransformToDestination().matrix * CREMatrix(*moving->GetPos());
            _CCoordSystem<float> pos;
            // The matrix is stored row by row with four values each, so the rotation is the upper
            // left 3 by 3 block and the translation stands at 3, 7 and 11.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    pos.m_Rotation.m[r][c] = m.m[r * 4 + c];
            pos.m_Translation = _Point3<float>(m.m[3], m.m[7], m.m[11]);
            moving->SetPos(pos);
        }
        if (moving)
            moving->ReleaseInterface();
        if (destination)
            destination->ReleaseInterface();
    }
    // The watch ends whether or not the object was moved. A later contact can then add it again
    // through OnCollision.
    RemoveMonitoredSCO(object);
}

// ---- crossing ----------------------------------------------------------------------------------

bool Durchlass::HasPassed(const std::vector<_Point3<float>>& polygon, const _Point3<float>& n, const _Point3<float>& p)
{
    if (polygon.size() < 3)
        return false;
    const _Point3<float>& q0 = polygon[0];
    if (Dot(p - q0, n) > 0.0f)
        return false;
    // Distance back to the plane along the normal. With q0 at the origin, n = (0,0,-1) and p =
    // (0.5,0.5,0.2), d is 0.2 and the projected point (0.5,0.5,0).
    const float d = Dot(q0, n) - Dot(p, n);
    const _Point3<float> onPlane(p.x + n.x * d, p.y + n.y * d, p.z + n.z * d);
    for (std::size_t k = 0; k < polygon.size(); ++k)
    {
        const _Point3<float>& prev = polygon[k == 0 ? polygon.size() - 1 : k - 1];
        // This vector lies in the plane and points out of the polygon across the edge from prev to
        // point k. In the unit square the edge from (0,0,0) to (1,0,0) gives (0,-1,0), so a point
        // at y = -0.1 yields 0.1 and is outside. A point exactly on the edge yields 0 and counts
        // as inside.
        const _Point3<float> c = (prev - polygon[k]).Cross(n);
        if (Dot(c, onPlane - prev) > 0.0f)
            return false;
    }
    return true;
}

bool Durchlass::HasSCOChangedLevel(CMonitoredSCO* watched)
{
    if (!watched)
        return false;
    auto* object = Query<ISCO_RtsObject>(watched->handle, ID_ISCO_RtsObject);
    if (!object)
        return false;
    // Only the object's origin is tested, not its extent, so an object counts as through when that
    // one point is.
    _Point3<float> p = object->GetPos()->m_Translation;
    object->ReleaseInterface();
    if (m_pAnimation)
    {
        // The polygon stays in unanimated coordinates, so the point is brought into that space
        // instead. The call converts an edge, which is why the same point is passed as both ends
        // and only the first is read back.
        CollSys::CVertex3d a{p.x, p.y, p.z}, b = a;
        static_cast<CollSys::IQueryCollScn*>(m_pAnimation)->TransformWorldSpaceEdgeToScnSpace(&a, &b);
        p = _Point3<float>(a.x, a.y, a.z);
    }
    return HasPassed(m_Polygon, m_Normal, p);
}

bool Durchlass::HasSCOChangedLevel(const Handle& object)
{
    // An object that is not on the list gives null here, which the other overload answers with
    // false.
    return HasSCOChangedLevel(FindMonitoredSCO(object));
}

// ---- watched list ------------------------------------------------------------------------------

Durchlass::WatchedList::Node* Durchlass::FindNode(const Handle& object)
{
    // The list ends in a node without a successor that carries no entry, so the loop stops at it
    // before reading its element.
    for (WatchedList::Node* node = m_Watched.Head()->next; node && node->next; node = node->next)
        if (node->element->handle == object)
            return node;
    return nullptr;
}

// Does not look for duplicates; the caller checks with FindMonitoredSCO first. False means that
// nothing was added.
bool Durchlass::AddMonitoredSCO(const Handle& object)
{
    CMonitoredSCO* entry = MemoryManagement::PoolNew(&sm_HandleMemPool);
    if (!entry)
        return false;
    entry->handle = object;
    if (!m_Watched.PushBack(entry, &sm_HandleNodeMemPool))
    {
        // The entry is not on any list yet, so it has to be given back here or it would be lost to
        // the pool.
        MemoryManagement::PoolDelete(entry);
        return false;
    }
    return true;
}

Durchlass::CMonitoredSCO* Durchlass::FindMonitoredSCO(const Handle& object)
{
    WatchedList::Node* node = FindNode(object);
    return node ? node->element : nullptr;
}

void Durchlass::RemoveMonitoredSCO(const Handle& object)
{
    if (WatchedList::Node* node = FindNode(object))
    {
        // The entry is read out before the node goes, because the node must not be used after
        // Remove.
        CMonitoredSCO* entry = node->element;
        WatchedList::Remove(node);
        MemoryManagement::PoolDelete(entry);
    }
}

void Durchlass::FlushMonitoredSCOs()
{
    while (WatchedList::Node* node = m_Watched.GetFirstNode())
    {
        CMonitoredSCO* entry = node->element;
        WatchedList::Remove(node);
        MemoryManagement::PoolDelete(entry);
    }
}

void Durchlass::RemoveSCOFromDestinationLevel(const Handle& object)
{
    auto* destination = Query<ISCO_RtsObject>(m_hDestination, ID_ISCO_RtsObject);
    if (!destination)
        return;
    const Handle level = destination->GetLevel();
    destination->ReleaseInterface();
    // If both ends are in the same level there is nothing to take out: removing the object there
    // would remove it from the portal's own level too.
    if (level == GetLevel())
        return;
    if (auto* gfx = Query<ISCO_LevelGfx>(level, ID_ISCO_LevelGfx))
    {
        gfx->RemSCO(object);
        gfx->ReleaseInterface();
    }
}

// ---- transforms and drawing --------------------------------------------------------------------

CRETransform Durchlass::ComputeTransformToDestination()
{
    auto* destination = Query<ISCO_RtsObject>(m_hDestination, ID_ISCO_RtsObject);
    // Without a destination the result is a default transform.
    if (!destination)
        return CRETransform();
    const CREMatrix d(*destination->GetPos());
    destination->ReleaseInterface();
    const CRETransform p(m_Pos);
    CRETransform t;
    // Goes from world to this portal's local space, makes the half turn and places the result at
    // the destination. With this portal at the origin and the destination at (10,0,0), both
    // unrotated, (1,-0.2,0) becomes (9,0.2,0): just behind here, just in front there.
    t.matrix = d * HalfTurn() * p.inverse;
    CREMatrix dInverse;
    dInverse.SetRigidInverse(d);
    // The half turn is its own inverse, so the inverse is the same three factors in reverse order,
    // with the placements inverted.
    t.inverse = p.matrix * HalfTurn() * dInverse;
    return t;
}

void Durchlass::RenderYourself(CRECamera& camera)
{
    // m_pIndoor is null until SetPortalData succeeds and again after ReleaseIndoor; in that case
    // nothing is drawn.
    if (m_pIndoor)
        m_pIndoor->Render(camera, m_iPortalIndex);
}

void Durchlass::RenderDestination(CRECamera& camera)
{
    const CRETransform p(m_Pos);
    auto* destination = Query<ISCO_GfxPortal>(m_hDestination, ID_ISCO_GfxPortal);
    if (!destination)
        return;
    if (!RE || !REU || m_Polygon.size() < 3)
    {
        destination->ReleaseInterface();
        return;
    }

    CRETransform q;
    std::uint32_t mode;
    // A portal whose destination is itself acts as a mirror, and its own placement is passed in
    // place of a way between two portals.
    if (m_hDestination == m_hSelf)
    {
        q = p;
        mode = REPORTAL_MIRROR;
    }
    else
    {
        const CREMatrix d(destination->GetPosition());
        CREMatrix dInverse;
        dInverse.SetRigidInverse(d);
        // Runs the opposite way to ComputeTransformToDestination: matrix leads from the
        // destination to this portal, and inverse leads from here to there.
        q.matrix = p.matrix * HalfTurn() * dInverse;
        q.inverse = d * HalfTurn() * p.inverse;
        mode = m_bConnection ? REPORTAL_APPEND_NEAR : REPORTAL_ROTATE;
    }

    CREVertexStream polygon;
    polygon.Set(REFVF_XYZ, m_Polygon.data(), static_cast<std::uint32_t>(m_Polygon.size()));
    CRECamera view;
    if (REU->SetupPortalView(camera, 6, polygon, view, mode, q))
    {
        // Counts how deeply this portal is nested in its own view, as the destination's level may
        // show this portal again. With m_iMaxUses at 1 the first pass draws at depth 1 and a
        // nested one at depth 2 is skipped. At 0 the far side is never drawn, but the polygon is
        // still sealed.
        ++m_iRenderDepth;
        if (m_iRenderDepth <= m_iMaxUses)
            destination->RenderYourself(view);
        --m_iRenderDepth;

        // Seal the area in depth, so that what lies behind the polygon in this level stays hidden.
        RE->SetViewport(view);
        RE->Clear(2, nullptr, 1.0f);
        // The nested drawing used other viewports and cameras. The polygon's points belong to the
        // outer view, so viewport, projection and transform are set back to camera before the seal
        // is drawn.
        RE->SetViewport(camera);
        RE->SetCameraProjection(camera, 0.0f);
        RE->SetCameraTransform(camera);
        RE->SetZBufferState(true, true, 1);
        RE->SetAlphaBlend(true, 0, 1);
        RE->SetStageOperation(0, 0);
        RE->SetStageOperation(1, 0);
        RE->SetCullMode(0);
        m_SealVertices.resize(m_Polygon.size());
        for (std::size_t i = 0; i < m_Polygon.size(); ++i)
        {
            CLVertex& v = m_SealVertices[i];
            v.x = m_Polygon[i].x;
            v.y = m_Polygon[i].y;
            v.z = m_Polygon[i].z;
            v.diffuse = 0xFFFF0000u;
            v.specular = 0;
            v.u = v.v = 0.0f;
        }
        RE->DrawPrimitive(6, CLVertex::FVF, m_SealVertices.data(), static_cast<std::uint32_t>(m_SealVertices.size()));
    }
    // Held until now because RenderYourself is called on it; the early exit above releases it as
    // well.
    destination->ReleaseInterface();
}

// ---- lifecycle ---------------------------------------------------------------------------------

void Durchlass::OnBeforeDelete()
{
    // Gives the level's interface back while the object is still whole; the destructor does not do
    // it.
    ReleaseIndoor();
    // The collision system must not call back a portal that is going.
    DropCollisionObject();
    RtsObject::OnBeforeDelete();
}

// The order and sizes define the stored format: version, destination, one byte for the connection,
// four for the maximum uses, then the data of RtsObject. The polygon is not among the portal's own
// fields, as SetPortalData supplies it.
int Durchlass::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    // Only data of exactly this version is loaded, so a change to the fields has to go with a new
    // version number.
    if (loading && version.GetVersion() != Version)
        return 0;
    if (!m_hDestination.Serialize(storage) || !Transfer(storage, loading, &m_bConnection, 1) ||
        !Transfer(storage, loading, &m_iMaxUses, 4))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes --------------------------------------------------------------------------------

bool Durchlass::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The table connects each name with its getter and setter. WalkAttributes also gets the
    // RtsObject function, through which the inherited attributes are reached.
    static const Attribute rows[] = {
        {DT_SCO, 1, "Destination", true, true, true, GetRow<&Durchlass::GetDestination>,
         SetRow<&Durchlass::SetDestination>},
        {DT_BOOL, 1, "Connection", true, true, true, GetRow<&Durchlass::GetConnection>,
         SetRow<&Durchlass::SetConnection>},
        {DT_INT, 1, "MaxUses", true, true, true, GetRow<&Durchlass::GetMaxUses>, SetRow<&Durchlass::SetMaxUses>},
    };
    return WalkAttributes(rows, std::size(rows), "Durchlass", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Durchlass::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Durchlass::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at RtsObject, so the three attributes of this class are left out.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Durchlass::GetDestination(void* v)
{
    return CopyAttributeOut(v, &m_hDestination.Get(), sizeof(_GUID));
}
bool Durchlass::SetDestination(void* v)
{
    if (!v)
        return false;
    _GUID guid;
    // Copied byte by byte, so v need not be aligned for a _GUID. The destination is looked up by
    // handle at each use, which lets it be set before that object exists.
    std::memcpy(&guid, v, sizeof(guid));
    m_hDestination = Handle(guid);
    return true;
}
bool Durchlass::GetConnection(void* v)
{
    return CopyAttributeOut(v, &m_bConnection, 1);
}
bool Durchlass::SetConnection(void* v)
{
    return CopyAttributeIn(&m_bConnection, v, 1);
}
bool Durchlass::GetMaxUses(void* v)
{
    return CopyAttributeOut(v, &m_iMaxUses, 4);
}
bool Durchlass::SetMaxUses(void* v)
{
    // The value is taken over without a range check; zero or less makes RenderDestination draw the
    // seal only.
    return CopyAttributeIn(&m_iMaxUses, v, 4);
}

// ---- interfaces --------------------------------------------------------------------------------

bool Durchlass::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast selects the ISCO_GfxPortal part of the object, whose address may differ from that
    // of the object. Query casts the void* straight back to that type and depends on it.
    if (interfaceId == ID_ISCO_GfxPortal)
        return OfferInterface(static_cast<ISCO_GfxPortal*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void Durchlass::ReleaseInterface()
{
    // Calls through an ISCO_GfxPortal pointer arrive here too and are passed on, so both ways of
    // holding the object release it alike.
    RtsObject::ReleaseInterface();
}

// ---- factory -----------------------------------------------------------------------------------

DurchlassFactory::DurchlassFactory() : RtsObjectFactory("Durchlass") {}

int DurchlassFactory::Serialize(IClassStorage* storage)
{
    // The factory stores nothing but its version.
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* DurchlassFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Returns null instead of throwing when memory runs out, so the caller has to check the
    // result.
    return new (std::nothrow) Durchlass(objectGUID, classGUID, descriptor);
}

_GUID DurchlassFactory::GetClassGUID()
{
    return CLSID_Durchlass;
}

CSCOVersion DurchlassFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* DurchlassFactory::GetSCOGroup(DWORD i)
{
    // The list holds only its closing null, so the class names no group of its own.
    return RtsObjectFactory::GroupAt(s_Groups, i);
}
