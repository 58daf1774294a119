// ISCO_BoundingBox (interface id 5): an object with a bounding box and sphere in world units.
// Answering it is what makes an object a member of its level's object registry.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "Point3.h"

class ISCO_BoundingBox : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_BoundingBox;

    // The axis-aligned box in world coordinates.
    virtual void GetBBox(_Point3<float>* min, _Point3<float>* max) = 0;
    virtual void GetBSphere(_Point3<float>* centre, float* radius) = 0;
    // Once per frame before drawing, when the sphere meets the camera's view volume.
    virtual void PotentiallyVisible() = 0;

protected:
    ~ISCO_BoundingBox() = default;
};
