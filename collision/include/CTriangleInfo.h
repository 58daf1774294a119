// The collision record of one triangle: its three unique edges, its section and its bound.
#pragma once

#include "plat/Export.h"

#include "CollTypes.h"

#include <cstdint>

namespace CollSys
{

struct CTriangleInfo
{
    std::int32_t edges[3]; // edges of vertices 0-1, 1-2, 2-0
    std::int32_t section;  // the section the triangle was last added to
    CSphere3d bound;

    // Yields the three vertices of one triangle from a strided vertex array (a is the stride).
    class LUDEX_EXPORT CVertexIterator : public IVertex3dIterator
    {
    public:
        explicit CVertexIterator(const CTriangle* triangle) : m_triangle(triangle) {}
        CVertex3d* GetFirst(int* cursor, CVertex3d* base, int a, int b) override;
        CVertex3d* GetNext(int* cursor, CVertex3d* base, int a, int b) override;

    private:
        const CTriangle* m_triangle;
    };
};
static_assert(sizeof(CTriangleInfo) == 36);

} // namespace CollSys
