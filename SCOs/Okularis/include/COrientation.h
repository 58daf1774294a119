// COrientation: one camera pose of a camera path. The same nine floats also hold one spline
// coefficient of each parameter.
#pragma once

#include "Point3.h"

struct COrientation
{
    _Point3<float> position;
    // The waypoint's forward axis times its range.
    _Point3<float> pointing;
    float roll; // radians
    float fov;
    float distance; // along the path
};
static_assert(sizeof(COrientation) == 36, "COrientation is nine packed floats");
