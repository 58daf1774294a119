// The collision description: the tree of records that a contact report or a query result
// carries. Every list holds record pointers and owns its records; all records come from the
// block pools of the scene that built them and die with the description. Times are absolute
// within the frame (0 start, 1 end); 2.0 means no contact yet.
#pragma once

#include "CollTypes.h"
#include "PooledList.h"

#include <cstdint>

namespace CollSys
{

class CCollSection;

constexpr float kNoContactTime = 2.0f;

template <class T> class COwningList : public DataTypes::CPooledList<T>
{
public:
    COwningList() : DataTypes::CPooledList<T>(true, &MemoryManagement::PoolDelete<T>) {}
};

// The triangle indices through which an edge or vertex was touched, in the order found.
struct CIndexList
{
    std::int32_t* indices = nullptr;
    std::int32_t count = 0;

    CIndexList() = default;
    CIndexList(const CIndexList&) = delete;
    CIndexList& operator=(const CIndexList&) = delete;
    ~CIndexList();
    // Grows by one; throws std::bad_alloc when memory runs out.
    void Append(std::int32_t index);
    bool Contains(std::int32_t index) const;
};

struct CCollTriangleDesc
{
    float time;
    CTriangle* triangle;
    CVertex3d* vertices[3];
};

struct CCollEdgeDesc
{
    float time;
    CIndexList triangles;
    CEdge* edge;
};

struct CCollVertexDesc
{
    float time;
    CIndexList triangles;
    CVertex3d* vertex;
    std::int32_t vertexIndex;
};

struct CCollPartnerDesc
{
    float time;
    CCollObj* object;
};

struct CCollSectionDesc
{
    float time;
    CCollSection* section;
    COwningList<CCollTriangleDesc> triangles;
    COwningList<CCollEdgeDesc> edges;
    COwningList<CCollVertexDesc> vertices;
};

struct CCollScnDesc
{
    float time;
    CCollScn* scene;
    COwningList<CCollSectionDesc> sections;
    COwningList<CCollPartnerDesc> partners;
};

struct CCollObjCollDesc
{
    float time = kNoContactTime;
    CCollObj* object = nullptr; // the moving object; null in query results
    COwningList<CCollScnDesc> scenes;
};

} // namespace CollSys
