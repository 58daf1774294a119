/*
 * Steps through a triangle's three corners, with the caller's cursor holding the next one:
 * GetFirst gives corner 0, GetNext corners 1 and 2, then null.
 */
#include "CTriangleInfo.h"

#include <cstddef>

namespace CollSys
{

namespace
{
CVertex3d* At(CVertex3d* base, int index, int stride)
{
    // The stride is in bytes, and widening before the multiplication keeps large offsets from
    // overflowing an int.
    return reinterpret_cast<CVertex3d*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(index) * stride);
}
} // namespace

CVertex3d* CTriangleInfo::CVertexIterator::GetFirst(int* cursor, CVertex3d* base, int a, int)
{
    *cursor = 1;
    return At(base, m_triangle->index[0], a);
}

CVertex3d* CTriangleInfo::CVertexIterator::GetNext(int* cursor, CVertex3d* base, int a, int)
{
    if (*cursor > 2)
        return nullptr;
    return At(base, m_triangle->index[(*cursor)++], a);
}

} // namespace CollSys
