// The value types and the callback interfaces that clients of the collision system share with it.
#pragma once

#include <cstdint>

namespace CollSys
{

class CCollSys;
class CCollScn;
class CCollObj;
class CCollBrush;
struct CCollObjCollDesc;

struct CVertex3d
{
    float x, y, z;
};
static_assert(sizeof(CVertex3d) == 12);

struct CSphere3d
{
    CVertex3d centre;
    float radius;
    float radiusSq; // every test that needs the squared radius takes this one; callers fill both
};
static_assert(sizeof(CSphere3d) == 20);

struct CTriangle
{
    std::int32_t index[3];
};
static_assert(sizeof(CTriangle) == 12);

struct CEdge
{
    std::int32_t edgeIndex; // the edge's index within its scene
    std::int32_t lower;     // the lower vertex index
    std::int32_t higher;    // the higher vertex index
};
static_assert(sizeof(CEdge) == 12);

// One record per disabled element of one collision object. The user word is the owner's.
struct CDisabledTriangle
{
    std::uintptr_t user;
    CCollScn* scene;
    CTriangle* element;
};
struct CDisabledEdge
{
    std::uintptr_t user;
    CCollScn* scene;
    CEdge* element;
};
struct CDisabledVertex
{
    std::uintptr_t user;
    CCollScn* scene;
    CVertex3d* element;
};
struct CDisabledCollObj
{
    std::uintptr_t user; // null only for the links the system makes itself when an object meets a brush
    CCollScn* scene;
    CCollObj* element;
};

// Receives a collision description; it and everything in it dies when the call returns.
class IOnCollision
{
public:
    virtual void OnCollision(CCollObjCollDesc* desc) = 0;

protected:
    ~IOnCollision() = default;
};

// Implemented by the owner of a collision object.
class IQueryCollObj : public IOnCollision
{
public:
    // The object's sphere at its current safe position, in the scene's space.
    virtual void GetStartSphere(CSphere3d* out, CCollScn* scene) const = 0;
    // The object's sphere where this frame's movement ends, in the scene's space.
    virtual void GetEndSphere(CSphere3d* out, CCollScn* scene) const = 0;
    // The object may move up to time t (0..1) of this frame's movement.
    virtual void SetSaveTimeCode(float t) = 0;
    // A disabled element is active again and its record is gone.
    virtual void ReenabledCollObjPending(CCollObj* other, CCollScn* scene, std::uintptr_t user) = 0;
    virtual void ReenabledTrianglePending(CTriangle* triangle, CCollScn* scene, std::uintptr_t user) = 0;
    virtual void ReenabledEdgePending(CEdge* edge, CCollScn* scene, std::uintptr_t user) = 0;
    virtual void ReenabledVertexPending(CVertex3d* vertex, CCollScn* scene, std::uintptr_t user) = 0;

protected:
    ~IQueryCollObj() = default;
};

// Implemented by the owner of a moving scene (a brush): world space to the scene's space.
class IQueryCollScn
{
public:
    virtual void TransformWorldSpaceSphereToScnSpace(CSphere3d* sphere) = 0;
    virtual void TransformWorldSpaceEdgeToScnSpace(CVertex3d* a, CVertex3d* b) = 0;

protected:
    ~IQueryCollScn() = default;
};

// Yields vertices; what base, a and b mean is the iterator's business (a strided array takes a
// as the stride).
class IVertex3dIterator
{
public:
    virtual CVertex3d* GetFirst(int* cursor, CVertex3d* base, int a, int b) = 0;
    virtual CVertex3d* GetNext(int* cursor, CVertex3d* base, int a, int b) = 0;

protected:
    ~IVertex3dIterator() = default;
};

class IAddUniqueEdge
{
public:
    // The index of the edge between two vertex indices, added when new; -1 on failure.
    virtual std::int32_t AddUniqueEdge(std::int32_t i, std::int32_t j) = 0;

protected:
    ~IAddUniqueEdge() = default;
};

// Receives the bytes of a written scene, in order.
class IBinaryFile
{
public:
    virtual void Write(const void* data, std::uint32_t count) = 0;

protected:
    ~IBinaryFile() = default;
};

} // namespace CollSys
