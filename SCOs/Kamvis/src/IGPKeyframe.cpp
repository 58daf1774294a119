#include "IGPKeyframe.h"

#include <cmath>
#include <cstring>

namespace
{
void Multiply(const float* a, const float* b, float* out)
{
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

// The rotation by angle about axis, from two directions p and q that span the plane across the
// axis; the axis itself enters as it is stored, so an axis that is not unit length scales its own
// part (levels may store such axes). In double precision; exactly 0 gives the identity.
void Rotation(const float* axis, float angle, float* r)
{
    if (angle == 0.0f)
    {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(r, identity, sizeof identity);
        return;
    }
    const double u[3] = {axis[0], axis[1], axis[2]};
    double p[3] = {1, 0, 0};
    if (u[0] != 0.0 || u[1] != 0.0)
    {
        const double n = std::sqrt(u[1] * u[1] + u[0] * u[0]);
        p[0] = u[1] / n, p[1] = -u[0] / n, p[2] = 0;
    }
    double q[3] = {p[1] * u[2] - p[2] * u[1], p[2] * u[0] - p[0] * u[2], p[0] * u[1] - p[1] * u[0]};
    const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (qn > 0.0)
        for (double& v : q)
            v /= qn;
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = float(u[i] * u[j] + c * (p[i] * p[j] + q[i] * q[j]) + s * (p[i] * q[j] - q[i] * p[j]));
}
} // namespace

tagIGPKeyframe IGPDefaultKeyframe()
{
    tagIGPKeyframe key{};
    key.pose[0] = key.pose[4] = key.pose[8] = 1;
    key.axis[2] = 1;
    return key;
}

void IGPKeyframePose(const tagIGPKeyframe& key, float t, float out[12])
{
    float axis[3], pose[12], translation[3];
    std::memcpy(axis, key.axis, sizeof axis);
    std::memcpy(pose, key.pose, sizeof pose);
    std::memcpy(translation, key.translation, sizeof translation);
    float r[9];
    Rotation(axis, t * key.angle, r);
    Multiply(r, pose, out);
    for (int i = 0; i < 3; ++i)
        out[9 + i] = pose[9 + i] + t * translation[i];
}

void IGPAnimationTransform(const CAnimationInfo& animation, const tagIGPKeyframe& key, float t, float out[12])
{
    float pose[12], base[12];
    IGPKeyframePose(key, t, pose);
    std::memcpy(base, animation.baseFrame, sizeof base);
    const float transposed[9] = {base[0], base[3], base[6], base[1], base[4], base[7], base[2], base[5], base[8]};
    Multiply(pose, transposed, out);
    // The translation takes the base frame's origin to the pose's: P + t D - A B_T.
    for (int i = 0; i < 3; ++i)
        out[9 + i] = pose[9 + i] - (out[i * 3] * base[9] + out[i * 3 + 1] * base[10] + out[i * 3 + 2] * base[11]);
}
