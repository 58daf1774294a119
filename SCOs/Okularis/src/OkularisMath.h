// Small vector helpers of the camera paths: the cross product in its usual order (a x b) and the
// camera frame built from a view direction.
#pragma once

#include <CoordSystem.h>
#include <Point3.h>

namespace okularis
{
// Below this a view or side vector has no usable direction.
constexpr float kTinyLength = 1e-6f;

// The rotation with columns right, forward, up for a view along v, level with the world's z axis
// and turned by roll (radians) about the view. False, with the rotation untouched, when v has no
// direction or points straight up or down: the caller then keeps its previous orientation.
bool SetViewRotation(_CMatrix3<float>& rotation, const _Point3<float>& v, float roll);
} // namespace okularis
