/*
 * Plain functions through which a program creates and drives systems, scenes, objects and brushes.
 * They turn pointers into references and ints into unsigned masks, then forward to the classes. A
 * null system, scene or object makes a call do nothing or return null, -1 or false. What a New
 * function or CollScnReadFromMemory returns belongs to the caller.
 */
#include "CollSys.h"

#include "Geometry.h"

#include <new>

using namespace CollSys;

CCollSys* NewCollSys()
{
    return new (std::nothrow) CCollSys();
}

void DeleteCollSys(CCollSys* sys)
{
    delete sys;
}

int CollSysAddScn(CCollSys* sys, CCollScn* scene)
{
    // A scene can be in one system at a time, so one that is already attached is refused. Scenes
    // added here go to the front of the list, while a brush's own scene is added at the back when
    // the brush is registered.
    if (!sys || !scene || scene->System())
        return -1;
    return sys->AddScene(scene, true);
}

void CollSysRemoveScn(CCollSys* sys, int handle)
{
    // The -1 of a failed CollSysAddScn can be passed here without effect.
    if (sys && handle >= 0)
        sys->RemoveScene(handle);
}

bool CollSysProcessCollisions(CCollSys* sys)
{
    return sys ? sys->ProcessCollisions() : false;
}

CCollScn* NewCollScn(int vertexCount, CVertex3d* vertexBase, int vertexStride, int triangleCount,
                     CTriangle* triangleBase, int triangleStride, int maxSections, IQueryCollScn* query, int leafSize)
{
    if (vertexCount < 3 || maxSections < 1 || leafSize < 1)
        return nullptr;
    auto* scene = new (std::nothrow) CCollScn(vertexCount, vertexBase, vertexStride, triangleCount, triangleBase,
                                              triangleStride, maxSections, query, leafSize);
    // A constructor has no return value, so IsValid tells whether it succeeded; a scene that
    // failed is deleted here and the caller sees only null.
    if (scene && !scene->IsValid())
    {
        delete scene;
        return nullptr;
    }
    return scene;
}

void DeleteCollScn(CCollScn* scene)
{
    delete scene;
}

bool CollScnOpen(CCollScn* scene)
{
    return scene && scene->Open();
}

int CollScnAddSection(CCollScn* scene, int triangleCount)
{
    return scene ? scene->AddSection(triangleCount) : -1;
}

int CollScnAddTriangle(CCollScn* scene, int triangleIndex)
{
    return scene ? scene->AddTriangle(triangleIndex) : -1;
}

bool CollScnClose(CCollScn* scene)
{
    return scene && scene->Close();
}

int CollScnAddObj(CCollScn* scene, CCollObj* obj, CSphere3d* sphere)
{
    // The sphere is passed on by reference, so a null pointer has to be stopped here.
    if (!scene || !obj || !sphere)
        return -1;
    return scene->AddMember(obj, *sphere);
}

void CollScnRemoveObj(CCollScn* scene, int memberHandle)
{
    if (scene && memberHandle >= 0)
        scene->RemoveMember(memberHandle, true);
}

int CollScnWriteToStream(CCollScn* scene, IBinaryFile* file)
{
    // A scene without a root is not written, since ReadFromMemory would refuse it. The reader also
    // requires the scene to have been closed with its tree built.
    if (!scene || !file || !scene->Root())
        return -1;
    scene->WriteToStream(file);
    return 0;
}

// The unnamed parameters are ignored: counts, strides and leaf size come from the stream's header.
// The arrays must therefore be laid out as the header says, whatever the caller passes here. The
// length is used, and every read is bounded by it.
CCollScn* CollScnReadFromMemory(const void* stream, int, CVertex3d* vertexBase, int, int, CTriangle* triangleBase, int,
                                int, float, float, IQueryCollScn* query, int, std::size_t length)
{
    if (!stream)
        return nullptr;
    return CCollScn::ReadFromMemory(stream, length, vertexBase, triangleBase, query);
}

bool CollScnProcessIntersectionsWithSphere(CCollScn* scene, CSphere3d* sphere, int mask, IOnCollision* receiver,
                                           bool trim)
{
    if (!scene || !sphere)
        return false;
    // The cast keeps the mask's bits, so -1 becomes 0xFFFFFFFF, the mask with every bit set that
    // Pass also uses.
    return scene->ProcessIntersectionsWithSphere(*sphere, static_cast<std::uint32_t>(mask), receiver, trim);
}

bool CollScnProcessIntersectionsWithEdge(CCollScn* scene, CVertex3d* a, CVertex3d* b, int mask, IOnCollision* receiver,
                                         bool trim)
{
    if (!scene || !a || !b)
        return false;
    return scene->ProcessIntersectionsWithEdge(*a, *b, static_cast<std::uint32_t>(mask), receiver, trim);
}

bool CollScnProcessIntersectionsWithMovingSphere(CCollScn* scene, CSphere3d* start, CSphere3d* end, float stepLength,
                                                 float minStep, int mask, IOnCollision* receiver, bool trim)
{
    if (!scene || !start || !end)
        return false;
    return scene->ProcessIntersectionsWithMovingSphere(*start, *end, stepLength, minStep,
                                                       static_cast<std::uint32_t>(mask), receiver, trim);
}

CCollObj* NewCollObj(IQueryCollObj* owner, float minStep, float stepLength, float releaseDistance, int group, int mask)
{
    // Contacts reach the program only through the owner's OnCollision, so an object without one is
    // not created.
    if (!owner)
        return nullptr;
    return new (std::nothrow) CCollObj(owner, minStep, stepLength, releaseDistance, static_cast<std::uint32_t>(group),
                                       static_cast<std::uint32_t>(mask));
}

CCollBrush* NewCollBrush(int vertexCount, CVertex3d* vertexBase, int vertexStride, int triangleCount,
                         CTriangle* triangleBase, int triangleStride, int maxSections, IQueryCollObj* owner,
                         IQueryCollScn* query, float minStep, float stepLength, float releaseDistance, int leafSize,
                         int group)
{
    // Without an owner nobody could take the brush's contacts, and a frame would never end.
    if (!owner || vertexCount < 3 || maxSections < 1 || leafSize < 1)
        return nullptr;
    auto* brush = new (std::nothrow)
        CCollBrush(vertexCount, vertexBase, vertexStride, triangleCount, triangleBase, triangleStride, maxSections,
                   owner, query, minStep, stepLength, releaseDistance, leafSize, static_cast<std::uint32_t>(group));
    if (brush && !brush->IsValid())
    {
        delete brush;
        return nullptr;
    }
    return brush;
}

// CollSysRemoveScn deletes objects that it leaves in no scene, and such a pointer must not be
// passed here afterwards.
void DeleteCollObj(CCollObj* obj)
{
    delete obj;
}

void DeleteCollBrush(CCollBrush* brush)
{
    delete brush;
}

void CollObjIndicatePendingMovement(CCollObj* obj)
{
    if (obj)
        obj->IndicatePendingMovement();
}

// The user value is handed on unchanged; its type is wide enough to carry a pointer.
void CollObjDisableTriangle(CCollObj* obj, CCollScn* scene, CTriangle* triangle, std::uintptr_t user)
{
    if (obj && scene && triangle)
        obj->DisableTriangle(scene, triangle, user);
}

void CollObjDisableEdge(CCollObj* obj, CCollScn* scene, CEdge* edge, std::uintptr_t user)
{
    if (obj && scene && edge)
        obj->DisableEdge(scene, edge, user);
}

void CollObjDisableVertex(CCollObj* obj, CCollScn* scene, CVertex3d* vertex, std::uintptr_t user)
{
    if (obj && scene && vertex)
        obj->DisableVertex(scene, vertex, user);
}

void CollObjDisableCollObj(CCollObj* obj, CCollScn* scene, CCollObj* other, std::uintptr_t user)
{
    if (obj && scene && other)
        obj->DisableCollObj(scene, other, user);
}

void CollObjEnableTriangle(CCollObj* obj, CDisabledTriangle* record)
{
    if (obj && record)
        obj->EnableTriangle(*record);
}

void CollObjEnableEdge(CCollObj* obj, CDisabledEdge* record)
{
    if (obj && record)
        obj->EnableEdge(*record);
}

void CollObjEnableVertex(CCollObj* obj, CDisabledVertex* record)
{
    if (obj && record)
        obj->EnableVertex(*record);
}

void CollObjEnableCollObj(CCollObj* obj, CDisabledCollObj* record)
{
    if (obj && record)
        obj->EnableCollObj(*record);
}

// The last three arguments go along with the iterator. CTriangleInfo's own iterator takes a as the
// vertex stride in bytes and ignores b.
void ComputeSphere3d(CSphere3d* out, IVertex3dIterator* it, CVertex3d* base, int a, int b)
{
    if (out && it)
        ComputeSphere(out, it, base, a, b);
}

bool DoesEdgeIntersectSphere(CSphere3d* sphere, CVertex3d* a, CVertex3d* b)
{
    if (!sphere || !a || !b)
        return false;
    // Compares squares, which avoids a root, and counts touching as a hit: a segment at distance 3
    // meets a sphere with radiusSq 9. The radius itself is not read, so radiusSq must be kept in
    // step with it.
    return SegmentPointDistanceSq(sphere->centre, *a, *b) <= sphere->radiusSq;
}
