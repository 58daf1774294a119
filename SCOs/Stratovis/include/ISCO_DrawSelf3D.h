// ISCO_DrawSelf3D (interface id 4): an object that draws itself. Drawing objects answer ids 4 and
// 5 with the same sub-object, so the level can take either and use the bounding-box slots.
#pragma once

#include "ISCO_BoundingBox.h"
#include "Interfaces.h"

struct CRECamera;

class ISCO_DrawSelf3D : public ISCO_BoundingBox
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_DrawSelf3D;

    // The opaque part. The level hands each object its own copy of the camera.
    virtual void Render(const CRECamera& camera) = 0;
    // Called after every opaque object of the frame, farthest object first.
    virtual void RenderTransparent(const CRECamera& camera) = 0;
    // Asked right after Render: true puts the object into this frame's transparent pass.
    virtual bool IsTransparent() = 0;

protected:
    ~ISCO_DrawSelf3D() = default;
};
