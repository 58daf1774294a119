// The collision system's flat interface. Clients reach the library only through these C-linkage
// functions and the few object fields that the other headers of this folder expose. Failures are
// reported only through the results (null, -1, false); nothing is logged.
#pragma once

#include "CCollBrush.h"
#include "CCollObj.h"
#include "CCollScn.h"
#include "CCollSys.h"
#include "CollDesc.h"
#include "CollTypes.h"
#include "plat/Export.h"

#include <cstddef>
#include <cstdint>

// Creates an empty collision system; null when memory runs out.
LUDEX_EXPORT_C CollSys::CCollSys* NewCollSys();
// Destroys the system, every scene still added to it and every object that thereby loses its
// last scene. Null is ignored.
LUDEX_EXPORT_C void DeleteCollSys(CollSys::CCollSys* sys);
// The scene's handle in the system; -1 on null arguments or when no handle can be had.
LUDEX_EXPORT_C int CollSysAddScn(CollSys::CCollSys* sys, CollSys::CCollScn* scene);
// Removes the scene, its members, and destroys the members left without any scene.
LUDEX_EXPORT_C void CollSysRemoveScn(CollSys::CCollSys* sys, int handle);
// Runs one frame of time-ordered collision processing. False for null; otherwise whether any
// contact was reported this frame.
LUDEX_EXPORT_C bool CollSysProcessCollisions(CollSys::CCollSys* sys);

// A scene over the caller's arrays, which must outlive it; null for fewer than 3 vertices, no
// sections, a leaf size below 1, or when memory runs out.
LUDEX_EXPORT_C CollSys::CCollScn* NewCollScn(int vertexCount, CollSys::CVertex3d* vertexBase, int vertexStride,
                                             int triangleCount, CollSys::CTriangle* triangleBase, int triangleStride,
                                             int maxSections, CollSys::IQueryCollScn* query, int leafSize);
LUDEX_EXPORT_C void DeleteCollScn(CollSys::CCollScn* scene);
LUDEX_EXPORT_C bool CollScnOpen(CollSys::CCollScn* scene);
LUDEX_EXPORT_C int CollScnAddSection(CollSys::CCollScn* scene, int triangleCount);
LUDEX_EXPORT_C int CollScnAddTriangle(CollSys::CCollScn* scene, int triangleIndex);
LUDEX_EXPORT_C bool CollScnClose(CollSys::CCollScn* scene);
LUDEX_EXPORT_C int CollScnAddObj(CollSys::CCollScn* scene, CollSys::CCollObj* obj, CollSys::CSphere3d* sphere);
LUDEX_EXPORT_C void CollScnRemoveObj(CollSys::CCollScn* scene, int memberHandle);
LUDEX_EXPORT_C int CollScnWriteToStream(CollSys::CCollScn* scene, CollSys::IBinaryFile* file);
// Makes a scene from a written stream of `length` bytes and the caller's arrays. Only the stream,
// its length, the two bases and the query are used; null for a short or inconsistent stream.
LUDEX_EXPORT_C CollSys::CCollScn* CollScnReadFromMemory(const void* stream, int, CollSys::CVertex3d* vertexBase, int,
                                                        int, CollSys::CTriangle* triangleBase, int, int, float, float,
                                                        CollSys::IQueryCollScn* query, int, std::size_t length);
LUDEX_EXPORT_C bool CollScnProcessIntersectionsWithSphere(CollSys::CCollScn* scene, CollSys::CSphere3d* sphere,
                                                          int mask, CollSys::IOnCollision* receiver, bool trim);
LUDEX_EXPORT_C bool CollScnProcessIntersectionsWithEdge(CollSys::CCollScn* scene, CollSys::CVertex3d* a,
                                                        CollSys::CVertex3d* b, int mask,
                                                        CollSys::IOnCollision* receiver, bool trim);
LUDEX_EXPORT_C bool CollScnProcessIntersectionsWithMovingSphere(CollSys::CCollScn* scene, CollSys::CSphere3d* start,
                                                                CollSys::CSphere3d* end, float stepLength,
                                                                float minStep, int mask,
                                                                CollSys::IOnCollision* receiver, bool trim);

LUDEX_EXPORT_C CollSys::CCollObj* NewCollObj(CollSys::IQueryCollObj* owner, float minStep, float stepLength,
                                             float releaseDistance, int group, int mask);
// A brush's object part gets mask 0. Null for a null owner or when memory runs out.
LUDEX_EXPORT_C CollSys::CCollBrush* NewCollBrush(int vertexCount, CollSys::CVertex3d* vertexBase, int vertexStride,
                                                 int triangleCount, CollSys::CTriangle* triangleBase,
                                                 int triangleStride, int maxSections, CollSys::IQueryCollObj* owner,
                                                 CollSys::IQueryCollScn* query, float minStep, float stepLength,
                                                 float releaseDistance, int leafSize, int group);
LUDEX_EXPORT_C void DeleteCollObj(CollSys::CCollObj* obj);
LUDEX_EXPORT_C void DeleteCollBrush(CollSys::CCollBrush* brush);
LUDEX_EXPORT_C void CollObjIndicatePendingMovement(CollSys::CCollObj* obj);
LUDEX_EXPORT_C void CollObjDisableTriangle(CollSys::CCollObj* obj, CollSys::CCollScn* scene,
                                           CollSys::CTriangle* triangle, std::uintptr_t user);
LUDEX_EXPORT_C void CollObjDisableEdge(CollSys::CCollObj* obj, CollSys::CCollScn* scene, CollSys::CEdge* edge,
                                       std::uintptr_t user);
LUDEX_EXPORT_C void CollObjDisableVertex(CollSys::CCollObj* obj, CollSys::CCollScn* scene, CollSys::CVertex3d* vertex,
                                         std::uintptr_t user);
LUDEX_EXPORT_C void CollObjDisableCollObj(CollSys::CCollObj* obj, CollSys::CCollScn* scene, CollSys::CCollObj* other,
                                          std::uintptr_t user);
LUDEX_EXPORT_C void CollObjEnableTriangle(CollSys::CCollObj* obj, CollSys::CDisabledTriangle* record);
LUDEX_EXPORT_C void CollObjEnableEdge(CollSys::CCollObj* obj, CollSys::CDisabledEdge* record);
LUDEX_EXPORT_C void CollObjEnableVertex(CollSys::CCollObj* obj, CollSys::CDisabledVertex* record);
LUDEX_EXPORT_C void CollObjEnableCollObj(CollSys::CCollObj* obj, CollSys::CDisabledCollObj* record);

// The bounding sphere of the vertices the iterator yields; base, a and b go unchanged to it.
LUDEX_EXPORT_C void ComputeSphere3d(CollSys::CSphere3d* out, CollSys::IVertex3dIterator* it, CollSys::CVertex3d* base,
                                    int a, int b);
LUDEX_EXPORT_C bool DoesEdgeIntersectSphere(CollSys::CSphere3d* sphere, CollSys::CVertex3d* a, CollSys::CVertex3d* b);
