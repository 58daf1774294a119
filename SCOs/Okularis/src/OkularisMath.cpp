/*
 * Turns a view direction and a roll angle into an orthonormal camera frame, by cross products with
 * the world's z axis, and writes it only when every axis is defined.
 */
#include "OkularisMath.h"

#include <cmath>

namespace okularis
{
bool SetViewRotation(_CMatrix3<float>& rotation, const _Point3<float>& v, float roll)
{
    const float length = v.Length();
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > kTinyLength))
        return false;
    const _Point3<float> forward = v * (1.0f / length);
    _Point3<float> side = _Point3<float>(0, 0, 1).Cross(forward);
    const float sideLength = side.Length();
    if (!(sideLength > kTinyLength))
        return false;
    side = side * (1.0f / sideLength);
    const _Point3<float> up0 = forward.Cross(side);
    const float c = static_cast<float>(std::cos(static_cast<double>(roll)));
    const float s = static_cast<float>(std::sin(static_cast<double>(roll)));
    const _Point3<float> up = up0 * c - side * s;
    const _Point3<float> right = up.Cross(forward);
    rotation.SetColumn(0, right);
    rotation.SetColumn(1, forward);
    rotation.SetColumn(2, up);
    return true;
}
} // namespace okularis
