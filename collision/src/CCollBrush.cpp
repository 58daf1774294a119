#include "CCollBrush.h"

namespace CollSys
{

CCollBrush::CCollBrush(int vertexCount, CVertex3d* vertexBase, int vertexStride, int triangleCount,
                       CTriangle* triangleBase, int triangleStride, int maxSections, IQueryCollObj* owner,
                       IQueryCollScn* query, float minStep, float stepLength, float releaseDistance, int leafSize,
                       std::uint32_t group)
    : CCollObj(owner, minStep, stepLength, releaseDistance, group, 0),
      CCollScn(vertexCount, vertexBase, vertexStride, triangleCount, triangleBase, triangleStride, maxSections, query,
               leafSize)
{
}

CCollBrush::~CCollBrush()
{
    // The object part leaves its scenes while the scene part, which partners may name, still
    // exists.
    LeaveAllScenes();
}

} // namespace CollSys
