// What stands in the level: picking along a screen ray, objects in range or in a view cone,
// lines of sight, the collision tests through the collision system, and the material list.
#include "Stratovis.h"

#include <Massoria.h>

#include <CollSys.h>
#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_PassiveContact.h>
#include <RECamera.h>
#include <RtsMessage.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace
{
// Both are passed as the element argument of the collision calls. Lines of sight and collision
// tests use AllElements; the searches that want objects alone use ObjectsOnly together with a
// HitObject mask.
constexpr int AllElements = -1;
constexpr int ObjectsOnly = -2;

CollSys::CVertex3d Vertex(const _Point3<float>& p)
{
    return CollSys::CVertex3d{p.x, p.y, p.z};
}

CollSys::CSphere3d Sphere(const _Point3<float>& centre, float radius)
{
    // The squared radius is stored beside the radius, 9 for a radius of 3, so the two have to be
    // set together.
    return CollSys::CSphere3d{Vertex(centre), radius, radius * radius};
}

tagVector Direction(const _Point3<float>& from, const _Point3<float>& to)
{
    // Not normalised: the callback uses just the sign of its dot product with a triangle's normal,
    // so the length does not matter.
    return tagVector{to.x - from.x, to.y - from.y, to.z - from.z};
}

bool InvalidCone(float tanH, float tanV, float width, float range)
{
    // Written as the negation of what must hold, so a NaN is rejected too, since comparisons with
    // it are false. Testing for tanH <= 0 and so on would let it through.
    return !(tanH > 0 && tanV > 0 && width >= 0 && range > 0);
}

// Turns a triangle's address into its index, with the step between entries measured from triangles
// 0 and 1. With a step of 48 bytes, an address 144 bytes past the first is index 3. A step of zero
// or less gives 0.
int ElementIndex(CollSys::CCollScn* scene, const CollSys::CTriangle* triangle)
{
    const char* first = reinterpret_cast<const char*>(scene->Triangle(0));
    const std::ptrdiff_t stride = reinterpret_cast<const char*>(scene->Triangle(1)) - first;
    return stride > 0 ? static_cast<int>((reinterpret_cast<const char*>(triangle) - first) / stride) : 0;
}
} // namespace

// ---- the collision callback ------------------------------------------------------------------

Stratovis::CCollisionCallback::CCollisionCallback(unsigned kindMask, tagVector direction)
    : m_dwMask(kindMask), m_Direction(direction)
{
    m_Hits.reserve(10);
}

// Flattens the nested description into m_Hits: triangles, edges and vertices come from each
// scene's sections, partner objects from the scene itself. What element means depends on the kind:
// a triangle, edge or vertex index, or a collision id for HitObject.
void Stratovis::CCollisionCallback::OnCollision(CollSys::CCollObjCollDesc* description)
{
    if (!description)
        return;
    const _Point3<float> direction(m_Direction.x, m_Direction.y, m_Direction.z);
    description->scenes.ForEach(
        [&](CollSys::CCollScnDesc* sceneDesc)
        {
            CollSys::CCollScn* scene = sceneDesc->scene;
            sceneDesc->sections.ForEach(
                [&](CollSys::CCollSectionDesc* section)
                {
                    if (m_dwMask & HitTriangle)
                        section->triangles.ForEach(
                            [&](CollSys::CCollTriangleDesc* t)
                            {
                                DWORD kind = HitTriangle;
                                // The triangle's own vertices in its winding, from the scene's array.
                                const CollSys::CVertex3d* v[3] = {nullptr, nullptr, nullptr};
                                // If the scene or one of the vertices is missing, no normal can be
                                // built and the kind stays HitTriangle.
                                if (scene && t->triangle)
                                    for (int k = 0; k < 3; ++k)
                                        v[k] = scene->TriangleVertex(t->triangle, k);
                                if (v[0] && v[1] && v[2])
                                {
                                    const _Point3<float> a(v[0]->x, v[0]->y, v[0]->z);
                                    const _Point3<float> ab = _Point3<float>(v[1]->x, v[1]->y, v[1]->z) - a;
                                    const _Point3<float> ac = _Point3<float>(v[2]->x, v[2]->y, v[2]->z) - a;
                                    // The normal is ab x ac; Cross gives its argument x itself.
                                    const _Point3<float> n = ac.Cross(ab);
                                    const float facing = n.Dot(direction);
                                    // A normal along the movement means that the back is met, one
                                    // against it the front: normal (0,0,1) and direction (0,0,-5)
                                    // give -5, so HitFront. A zero direction, as the searches pass
                                    // it, gives 0 and leaves HitTriangle.
                                    kind = facing > 0 ? HitBack : facing < 0 ? HitFront : HitTriangle;
                                }
                                // Kinds are compared as bits, so a triangle without a known side
                                // passes if HitTriangle shares a bit with the mask.
                                if (kind & m_dwMask)
                                    m_Hits.push_back(
                                        {kind, scene, scene ? ElementIndex(scene, t->triangle) : 0, t->time});
                            });
                    if (m_dwMask & HitEdge)
                        section->edges.ForEach(
                            [&](CollSys::CCollEdgeDesc* e) {
                                m_Hits.push_back({HitEdge, scene, e->edge ? e->edge->edgeIndex : -1, e->time});
                            });
                    if (m_dwMask & HitVertex)
                        section->vertices.ForEach(
                            [&](CollSys::CCollVertexDesc* v) {
                                m_Hits.push_back({HitVertex, scene, v->vertexIndex, v->time});
                            });
                });
            if (m_dwMask & HitObject)
                sceneDesc->partners.ForEach(
                    [&](CollSys::CCollPartnerDesc* p) {
                        // A partner without an object gets the id -1, which ResolveHandle turns
                        // down, so the hit keeps its time but leads to no object.
                        m_Hits.push_back({HitObject, scene, p->object ? p->object->m_collisionId : -1, p->time});
                    });
        });
    // Sorts the hits gathered so far after each call, so readers can take the front one as the
    // earliest. Equal times keep the order in which they were found.
    std::stable_sort(m_Hits.begin(), m_Hits.end(),
                     [](const tagCollisionHit& a, const tagCollisionHit& b) { return a.time < b.time; });
}

// ---- resolving contacts ----------------------------------------------------------------------

namespace
{
// The physical objects keep the table of collision ids: a contact's id names its object there.
class CPhysicalObjectResolver : public ICollIDResolver
{
public:
    bool GetHandleFromCollID(int collisionId, Handle* out) override
    {
        Massoria* object = Massoria::GetPhysicalObjectFromCollID(collisionId);
        if (!object)
            return false;
        *out = object->GetHandle();
        return true;
    }
};

bool ResolveHandle(ICollIDResolver* resolver, int collisionId, Handle* out)
{
    // The order of the tests matters: the id -1 is stopped before the resolver sees it, and out is
    // read only after the resolver has reported success. A null handle counts as unresolved.
    return resolver && collisionId >= 0 && resolver->GetHandleFromCollID(collisionId, out) && !out->IsNull();
}
} // namespace

ICollIDResolver* Stratovis::PhysicalObjectResolver()
{
    static CPhysicalObjectResolver resolver;
    return &resolver;
}

// Null has three causes: no usable id, no handle for it, or an object that is not registered in
// this level. The searches pass over such hits, so what they return is registered here.
Stratovis::CObjectData* Stratovis::ResolveContact(int collisionId) const
{
    Handle object;
    return ResolveHandle(sm_pCollIDResolver, collisionId, &object) ? Find(object) : nullptr;
}

// ---- picking ---------------------------------------------------------------------------------

int Stratovis::GetNumObjectsOnLine(CRECamera& camera, const _Point2<float>& point, float reach, bool stopAtLevel)
{
    const _Point3<float> eye = camera.modelView.inverse.TransformPoint(_Point3<float>(0, 0, 0));
    float clip[2];
    // The screen point in normalised device coordinates, depth 0.
    clip[0] = 2 * (point.x - float(camera.uiX)) / float(camera.uiWidth) - 1;
    // Screen y grows downwards and device y upwards, hence the flip. In an 800 by 600 view at 0,0
    // the point 600,150 gives x = 2 * 600 / 800 - 1 = 0.5 and y = 2 * 450 / 600 - 1 = 0.5.
    clip[1] = 2 * (float(camera.uiHeight) - (point.y - float(camera.uiY))) / float(camera.uiHeight) - 1;
    const float* m = camera.projection.inverse.m;
    // With depth 0 the matrix's third column drops out. Its fourth row is not evaluated: dividing
    // by a positive w would just move the point along its ray from the eye, and what counts below
    // is the direction.
    const _Point3<float> inCamera(m[0] * clip[0] + m[1] * clip[1] + m[3], m[4] * clip[0] + m[5] * clip[1] + m[7],
                                  m[8] * clip[0] + m[9] * clip[1] + m[11]);
    const _Point3<float> world = camera.modelView.inverse.TransformPoint(inCamera);
    _Point3<float> dir = world - eye;
    const float length = dir.Length();
    if (length > 0)
        dir /= length;
    const _Point3<float> end = eye + dir * reach;

    float limit = reach;
    CollSys::CCollScn* scene = GetCollScn();
    if (stopAtLevel && scene)
    {
        CCollisionCallback callback(HitTriangle, Direction(eye, end));
        CollSys::CVertex3d a = Vertex(eye), b = Vertex(end);
        CollScnProcessIntersectionsWithEdge(scene, &a, &b, AllElements, &callback, true);
        // Hit times are fractions of the line: with a reach of 400, a first triangle at 0.25 sets
        // the limit to 100. Objects whose sphere is entered beyond it are then left out.
        if (!callback.Hits().empty())
            limit = callback.Hits().front().time * reach;
    }

    // Rebuilt by each call and read through GetObjectOnLine and GetDistanceOfObjectOnLine, so an
    // index holds until the next pick.
    m_PickResults.clear();
    for (const auto& [key, record] : m_Registry)
    {
        _Point3<float> c;
        float r = 0;
        if (!record->GetBoundingSphere(&c, &r))
            continue;
        const _Point3<float> mc = eye - c;
        const float b = mc.Dot(dir);
        // Ray against sphere, with dir of length 1: for a centre 10 straight ahead and a radius of
        // 2, b is -10 and disc is 100 + 4 - 100 = 4, so the ray enters at t = 10 - 2 = 8. A
        // negative disc means that the line misses the sphere.
        const float disc = b * b + r * r - mc.LengthSquared();
        if (disc < 0)
            continue;
        // The nearer of the two crossings. It is negative when the sphere lies behind the eye or
        // the eye is inside it, so neither case is picked.
        const float t = -b - std::sqrt(disc);
        if (t >= 0 && t <= limit)
            m_PickResults.emplace_back(t, record->GetHandle());
    }
    std::stable_sort(m_PickResults.begin(), m_PickResults.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return static_cast<int>(m_PickResults.size());
}

Handle Stratovis::GetObjectOnLine(int index)
{
    if (index < 0 || index >= static_cast<int>(m_PickResults.size()))
        return Handle();
    return m_PickResults[static_cast<std::size_t>(index)].second;
}

// -1 marks a bad index. Stored distances are zero or more, so the two can't be confused.
float Stratovis::GetDistanceOfObjectOnLine(int index)
{
    if (index < 0 || index >= static_cast<int>(m_PickResults.size()))
        return -1.0f;
    return m_PickResults[static_cast<std::size_t>(index)].first;
}

// ---- searches --------------------------------------------------------------------------------

void Stratovis::GetObjectsInRange(const _Point3<float>& centre, float radius, DWORD kindMask, int* count,
                                  ISCO_PassiveContact** out) const
{
    if (!count)
        return;
    // count brings the capacity of out and takes back the number written. It is zeroed at once, so
    // the early returns leave a correct count.
    const int capacity = *count;
    *count = 0;
    CollSys::CCollScn* scene = GetCollScn();
    if (!scene || radius == 0 || kindMask == 0 || !out)
        return;
    CCollisionCallback callback(HitObject, tagVector{0, 0, 0});
    CollSys::CSphere3d sphere = Sphere(centre, radius);
    CollScnProcessIntersectionsWithSphere(scene, &sphere, ObjectsOnly, &callback, false);
    int found = 0;
    for (const tagCollisionHit& hit : callback.Hits())
    {
        if (found >= capacity)
            break;
        CObjectData* record = ResolveContact(hit.element);
        if (!record)
            continue;
        _Point3<float> c;
        float r = 0;
        record->GetBoundingSphere(&c, &r);
        // The collision search works with the objects' extent; this narrows the result to those
        // whose centre lies within radius. A large object that merely reaches in is dropped.
        if ((centre - c).LengthSquared() > radius * radius)
            continue;
        ISCO_PassiveContact* contact = record->GetPassiveContact();
        // Types are tested as bits, so one mask can ask for several. The pointer is handed out as
        // the record gives it; no reference is taken here.
        if (contact && (DWORD(contact->GetSROType()) & kindMask))
            out[found++] = contact;
    }
    *count = found;
}

void Stratovis::GetObjectsInSight(const _CCoordSystem<float>& eye, float tanH, float tanV, float width, float range,
                                  DWORD kindMask, bool testVisibility, int* count, ISCO_PassiveContact** out) const
{
    if (InvalidCone(tanH, tanV, width, range) || !count || !out)
    {
        RtsMessage(1, "Stratovis::GetObjectsInSight", "Invalid parameters: !(%f>0 && %f>0 && %f>=0 && %f>0)",
                   double(tanH), double(tanV), double(width), double(range));
        // The caller passed its capacity here: a count left as it was would claim entries that
        // were never written.
        if (count)
            *count = 0;
        return;
    }
    const int capacity = *count;
    *count = 0;
    CollSys::CCollScn* scene = GetCollScn();
    if (!scene || kindMask == 0)
        return;
    // Puts the tip of the cone behind the eye, so that its half width at the eye equals width.
    // With width 2 and tanH 0.5, k is 4: at y = 0 the limit is 4 * 0.5 = 2, at y = 6 it is 10 *
    // 0.5 = 5. InvalidCone has already ruled out a zero tanH.
    const float k = width / tanH;
    CCollisionCallback callback(HitObject, tagVector{0, 0, 0});
    CollSys::CSphere3d sphere = Sphere(eye.m_Translation, range);
    // Collects candidates all around the eye, behind it too; the loop below sorts them out with
    // ConeTest.
    CollScnProcessIntersectionsWithSphere(scene, &sphere, ObjectsOnly, &callback, false);
    int found = 0;
    for (const tagCollisionHit& hit : callback.Hits())
    {
        if (found >= capacity)
            break;
        CObjectData* record = ResolveContact(hit.element);
        if (!record)
            continue;
        ISCO_BoundingBox* box = record->GetBoundingBox();
        ISCO_PassiveContact* contact = record->GetPassiveContact();
        if (!box || !contact || !(DWORD(contact->GetSROType()) & kindMask))
            continue;
        if (ConeTest(eye, tanH, tanV, k, range, testVisibility, box, contact))
            out[found++] = contact;
    }
    *count = found;
}

// Tests just the centre of the bounding sphere. Its radius is not used, so an object with its
// centre outside fails even if a part reaches in. The line of sight needs collision calls of its
// own, so it comes last and on request.
bool Stratovis::ConeTest(const _CCoordSystem<float>& eye, float tanH, float tanV, float k, float range,
                         bool testVisibility, ISCO_BoundingBox* box, ISCO_PassiveContact* contact) const
{
    _Point3<float> c;
    float r = 0;
    box->GetBSphere(&c, &r);
    // In the eye's own coordinates y points ahead, while x and z run across the view, each with
    // its own limit.
    const _Point3<float> p = eye.InverseTransform(c);
    if (!(p.y >= 0 && p.y <= range && std::fabs(p.x) <= (p.y + k) * tanH && std::fabs(p.z) <= (p.y + k) * tanV))
        return false;
    return !testVisibility || IsVisibleFrom(eye.m_Translation, contact);
}

bool Stratovis::IsObjectInConeAndVisible(const _CCoordSystem<float>& eye, float tanH, float tanV, float width,
                                         float range, bool testVisibility, tagSCO object) const
{
    if (InvalidCone(tanH, tanV, width, range))
    {
        RtsMessage(1, "Stratovis::IsObjectInConeAndVisible", "Invalid parameters: !(%f>0 && %f>0 && %f>=0 && %f>0)",
                   double(tanH), double(tanV), double(width), double(range));
        return false;
    }
    const Handle h(static_cast<const _GUID&>(object));
    void* boxPart = nullptr;
    void* contactPart = nullptr;
    // The return values are not needed: the pointers start as null, and a null one stands for a
    // missing interface.
    h.QueryInterface(ID_ISCO_BoundingBox, &boxPart);
    h.QueryInterface(ID_ISCO_PassiveContact, &contactPart);
    auto* box = static_cast<ISCO_BoundingBox*>(boxPart);
    auto* contact = static_cast<ISCO_PassiveContact*>(contactPart);
    // Has to be worked out before the releases below, since ConeTest uses both interfaces. Each
    // one obtained is released on its own, also when the other is missing.
    const bool result = box && contact && ConeTest(eye, tanH, tanV, width / tanH, range, testVisibility, box, contact);
    if (box)
        box->ReleaseInterface();
    if (contact)
        contact->ReleaseInterface();
    return result;
}

bool Stratovis::IsObjectVisible(const _Point3<float>& from, tagSCO object) const
{
    const Handle h(static_cast<const _GUID&>(object));
    void* part = nullptr;
    // An object without a passive contact has no sample points to look at and counts as not
    // visible.
    if (!h.QueryInterface(ID_ISCO_PassiveContact, &part) || !part)
        return false;
    auto* contact = static_cast<ISCO_PassiveContact*>(part);
    const bool result = IsVisibleFrom(from, contact);
    contact->ReleaseInterface();
    return result;
}

// One free line to one sample point is enough. An object without sample points is not visible,
// even without a collision scene, because the scene is tested inside the loop.
bool Stratovis::IsVisibleFrom(const _Point3<float>& from, ISCO_PassiveContact* contact) const
{
    CollSys::CCollScn* scene = GetCollScn();
    const unsigned int samples = contact->GetNumSightSamplePoints();
    for (unsigned int i = 0; i < samples; ++i)
    {
        const _Point3<float> s = contact->GetSightSamplePoint(i);
        // Without a collision scene nothing stands in the way.
        if (!scene)
            return true;
        CCollisionCallback callback(0xFFFFFFFFu, Direction(from, s));
        CollSys::CVertex3d a = Vertex(from), b = Vertex(s);
        CollScnProcessIntersectionsWithEdge(scene, &a, &b, AllElements, &callback, false);
        const auto& hits = callback.Hits();
        bool blocked = false;
        // The first and the last hit in time order are left out, so one or two hits do not block.
        // With four hits, those at index 1 and 2 are tested.
        for (std::size_t k = 1; k + 1 < hits.size() && !blocked; ++k)
        {
            const tagCollisionHit& hit = hits[k];
            // Level geometry blocks at once. An object blocks if it has no passive contact or if
            // its contact says so for this line; an id without a record here does not block.
            if (hit.kind != HitObject)
            {
                blocked = true;
                continue;
            }
            if (CObjectData* record = ResolveContact(hit.element))
            {
                ISCO_PassiveContact* other = record->GetPassiveContact();
                blocked = !other || other->IsBlockingLine(from, s);
            }
        }
        if (!blocked)
            return true;
    }
    return false;
}

void Stratovis::GetInterfacesInRange(const tagVector& centre, float range, Interfaces interfaceId, int* count,
                                     tagSCO* out) const
{
    if (!count)
        return;
    const int capacity = *count;
    *count = 0;
    CollSys::CCollScn* scene = GetCollScn();
    if (!scene || range == 0 || !out)
        return;
    // With the default setting of 960, a range of 1200 becomes 960. The search sphere and the
    // centre test below both use the reduced value.
    if (range > m_fDistanceToWakeUp)
    {
        RtsMessage(1, "Stratovis::GetInterfacesInRange", "Range (%f) is reduced to distance to wake up (%f).",
                   double(range), double(m_fDistanceToWakeUp));
        range = m_fDistanceToWakeUp;
    }
    const _Point3<float> middle(centre.x, centre.y, centre.z);
    CCollisionCallback callback(HitObject, tagVector{0, 0, 0});
    CollSys::CSphere3d sphere = Sphere(middle, range);
    CollScnProcessIntersectionsWithSphere(scene, &sphere, ObjectsOnly, &callback, false);
    int found = 0;
    for (const tagCollisionHit& hit : callback.Hits())
    {
        if (found >= capacity)
            break;
        CObjectData* record = ResolveContact(hit.element);
        if (!record)
            continue;
        _Point3<float> c;
        float r = 0;
        record->GetBoundingSphere(&c, &r);
        // The interface is asked for with a null out pointer, as a yes-or-no question, so there is
        // no pointer to release here.
        if ((middle - c).LengthSquared() <= range * range && record->GetHandle().QueryInterface(interfaceId, nullptr))
            out[found++] = record->GetHandle().ToSCO();
    }
    *count = found;
}

// ---- collision tests -------------------------------------------------------------------------

bool Stratovis::DecideFirstContact(const CCollisionCallback& callback, float* time, tagSCO* object) const
{
    // Hits come in time order, so the first usable one is the answer. Geometry is reported as the
    // level itself. An object hit that can't be resolved is skipped and a later hit may decide; if
    // none does, the result is time 0 and a null object.
    for (const tagCollisionHit& hit : callback.Hits())
    {
        if (hit.kind != HitObject)
        {
            *object = m_hSelf.ToSCO();
            *time = hit.time;
            return true;
        }
        Handle partner;
        if (ResolveHandle(sm_pCollIDResolver, hit.element, &partner))
        {
            *object = partner.ToSCO();
            *time = hit.time;
            return true;
        }
    }
    *time = 0;
    *object = Handle().ToSCO();
    return false;
}

// time and object get neutral values first, so the early returns leave them defined. On success
// they name the earliest contact and its time on the way from start to end.
bool Stratovis::TestMovingSphereCollision(const _Point3<float>& start, const _Point3<float>& end, float radius,
                                          bool backFaces, bool withObjects, float* time, tagSCO* object) const
{
    *object = Handle().ToSCO();
    *time = 0;
    CollSys::CCollScn* scene = GetCollScn();
    if (!scene)
        return false;
    if (radius == 0)
    {
        RtsMessage(1, "Stratovis::TestMovingSphereCollision", "In LevelGfx '%s': Radius is zero.", LevelName());
        return false;
    }
    // Front faces are tested in any case; back faces and objects are added by their flags. The
    // direction given to the callback is what tells front from back.
    const unsigned mask = HitFront | (backFaces ? HitBack : 0) | (withObjects ? HitObject : 0);
    CCollisionCallback callback(mask, Direction(start, end));
    CollSys::CSphere3d a = Sphere(start, radius), b = Sphere(end, radius);
    // Two of the arguments grow with the sphere: a radius of 8 gives 1 and 0.08.
    CollScnProcessIntersectionsWithMovingSphere(scene, &a, &b, 0.125f * radius, 0.01f * radius, AllElements, &callback,
                                                false);
    return DecideFirstContact(callback, time, object);
}

// Keeps the same contract as the moving sphere, with no radius to check. If start equals end the
// direction is zero, and triangles can't be told apart as front or back.
bool Stratovis::TestEdgeCollision(const _Point3<float>& start, const _Point3<float>& end, bool backFaces,
                                  bool withObjects, float* time, tagSCO* object) const
{
    *object = Handle().ToSCO();
    *time = 0;
    CollSys::CCollScn* scene = GetCollScn();
    if (!scene)
        return false;
    const unsigned mask = HitFront | (backFaces ? HitBack : 0) | (withObjects ? HitObject : 0);
    CCollisionCallback callback(mask, Direction(start, end));
    CollSys::CVertex3d a = Vertex(start), b = Vertex(end);
    CollScnProcessIntersectionsWithEdge(scene, &a, &b, AllElements, &callback, false);
    return DecideFirstContact(callback, time, object);
}

bool Stratovis::TestSphereCollision(const _Point3<float>& centre, float radius, bool withObjects,
                                    unsigned int* objectCount, tagSCO* objects, unsigned int* elementCount,
                                    unsigned int* elements) const
{
    // Both counters carry a capacity in and a number out. They are read without a null test,
    // unlike in the searches, so the caller has to pass both.
    const unsigned int objectCapacity = *objectCount, elementCapacity = *elementCount;
    *objectCount = 0;
    *elementCount = 0;
    CollSys::CCollScn* scene = GetCollScn();
    if (!scene)
        return false;
    if (radius == 0)
    {
        RtsMessage(1, "Stratovis::TestSphereCollision", "In LevelGfx '%s': Radius is zero.", LevelName());
        return false;
    }
    // No direction is given to the callback, so triangles are not split into front and back here.
    const unsigned mask = withObjects ? 0xFFFFFFFFu : ~HitObject;
    CCollisionCallback callback(mask, tagVector{0, 0, 0});
    CollSys::CSphere3d sphere = Sphere(centre, radius);
    CollScnProcessIntersectionsWithSphere(scene, &sphere, AllElements, &callback, false);
    for (const tagCollisionHit& hit : callback.Hits())
    {
        // Objects and geometry go to separate arrays. The indices of triangles, edges and vertices
        // share one array in time order, without their kind.
        if (hit.kind == HitObject)
        {
            Handle partner;
            // A full array drops further objects, but the loop goes on because the other array may
            // still have room.
            if (*objectCount < objectCapacity && ResolveHandle(sm_pCollIDResolver, hit.element, &partner))
                objects[(*objectCount)++] = partner.ToSCO();
        }
        else if (*elementCount < elementCapacity)
            elements[(*elementCount)++] = static_cast<unsigned int>(hit.element);
    }
    // Tells whether something was written: with both capacities at 0 the result is false.
    return *objectCount > 0 || *elementCount > 0;
}

// ---- material list ---------------------------------------------------------------------------

void CMaterialList::AddWords(const char* text, std::size_t length)
{
    // Words are split at white space and numbered by the size of the table before they go in:
    // "wood stone iron" in an empty list gives 0, 1 and 2. A word already there keeps its number
    // and uses up none, so loading the same list again changes nothing. A zero byte ends the text.
    std::size_t i = 0;
    while (i < length)
    {
        // std::isspace accepts values of unsigned char; a plain char above 127 may be negative,
        // hence the cast.
        while (i < length && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::size_t start = i;
        while (i < length && text[i] && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        // White space at the end leaves an empty stretch, which must not become a name.
        if (i > start)
            m_Names.emplace(std::string(text + start, i - start), static_cast<int>(m_Names.size()));
        if (i < length && !text[i])
            break;
    }
}

// Adds to the names already there and does not clear them. False means that there is no file
// manager or the file can't be opened; an empty file still gives true.
bool CMaterialList::Load(const char* path)
{
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!files)
        return false;
    IMFile* file = nullptr;
    files->Open(path, 0, 0, &file);
    if (!file)
    {
        // The packed data name their folders with backslashes: "global/materiallist.txt" is
        // "global\materiallist.txt" there.
        std::string packed = path;
        std::replace(packed.begin(), packed.end(), '/', '\\');
        // A path without slashes is unchanged by the replacement and has just failed, so it is not
        // opened again.
        if (packed != path)
            files->Open(packed.c_str(), 0, 0, &file);
    }
    if (!file)
        return false;
    DWORD length = 0;
    file->GetLength(&length);
    std::string buffer(length, '\0');
    DWORD read = 0;
    // What gets parsed follows from read, not length, so a short read brings in no filler bytes.
    // Of the 4 bytes of "a\nb\n", 3 are passed on.
    if (length)
        file->Read(buffer.data(), length, &read);
    // The file's last byte is not part of the text: lists end with a line end.
    if (read > 0)
        AddWords(buffer.data(), read - 1);
    files->Close(&file);
    return true;
}

int CMaterialList::Find(const char* name) const
{
    // -1 stands for a null or unknown name. Numbers start at 0, so a result of 0 is a valid
    // material.
    if (!name)
        return -1;
    const auto it = m_Names.find(name);
    return it == m_Names.end() ? -1 : it->second;
}
