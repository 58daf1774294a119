// A collision object whose geometry is its own scene: geometry that moves as a whole. Its owner
// supplies the brush's spheres in the scenes it is a member of and transforms into its space.
#pragma once

#include "plat/Export.h"

#include "CCollObj.h"
#include "CCollScn.h"

namespace CollSys
{

class LUDEX_EXPORT CCollBrush : public CCollObj, public CCollScn
{
public:
    CCollBrush(int vertexCount, CVertex3d* vertexBase, int vertexStride, int triangleCount, CTriangle* triangleBase,
               int triangleStride, int maxSections, IQueryCollObj* owner, IQueryCollScn* query, float minStep,
               float stepLength, float releaseDistance, int leafSize, std::uint32_t group);
    ~CCollBrush() override;
    CCollScn* GetCollScn() override { return this; }
};

} // namespace CollSys
