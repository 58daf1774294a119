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

// Rodrigues' form of the rotation by angle about a unit axis.
void Rotation(const float* axis, float angle, float* r)
{
    const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    const float m[9] = {c + x * x * k,     x * y * k - z * s, x * z * k + y * s, y * x * k + z * s, c + y * y * k,
                        y * z * k - x * s, z * x * k - y * s, z * y * k + x * s, c + z * z * k};
    std::memcpy(r, m, sizeof m);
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
