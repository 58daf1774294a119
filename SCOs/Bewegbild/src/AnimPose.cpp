/*
 * Converts between poses, an axis with an angle, and the twelve-float form that the IGP keyframe
 * functions use: nine rotation values row by row, then the translation. AxisAngle feeds Motion,
 * which packs the step between two poses into a keyframe record, and PoseAt evaluates such a
 * record, or one from the level, at a fraction.
 */
#include "AnimPose.h"

#include <IGPKeyframe.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
_CCoordSystem<float> FromFloats(const float f[12])
{
    return _CCoordSystem<float>(_CMatrix3<float>(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]),
                                _Point3<float>(f[9], f[10], f[11]));
}
} // namespace

namespace AnimPose
{
void AxisAngle(const _CMatrix3<float>& r, _Point3<float>* axis, float* angle)
{
    // The off-diagonal differences give the axis scaled by twice the sine of the angle, the trace
    // gives the angle itself. A quarter turn about z has v = (0, 0, 2) and trace 1, so twice
    // acos(0.707) is pi/2.
    const _Point3<float> v(r.m[2][1] - r.m[1][2], r.m[0][2] - r.m[2][0], r.m[1][0] - r.m[0][1]);
    const float lengthSq = v.LengthSquared();
    // A symmetric matrix leaves no direction to normalise.
    if (lengthSq == 0.0f)
    {
        *axis = {0, 0, 1};
        *angle = 0.0f;
        return;
    }
    *axis = v / std::sqrt(lengthSq);
    // Rounding may push the trace just outside what a rotation allows: keep acos defined.
    const double root = std::sqrt(std::max(0.0, double(r.m[0][0]) + r.m[1][1] + r.m[2][2] + 1.0));
    *angle = float(2.0 * std::acos(std::clamp(0.5 * root, -1.0, 1.0)));
}

tagIGPKeyframe Motion(const _CCoordSystem<float>& a, const _CCoordSystem<float>& b)
{
    tagIGPKeyframe motion = IGPDefaultKeyframe();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            motion.pose[i * 3 + j] = a.m_Rotation.m[i][j];
    motion.pose[9] = a.m_Translation.x, motion.pose[10] = a.m_Translation.y, motion.pose[11] = a.m_Translation.z;
    _Point3<float> axis;
    AxisAngle(b.m_Rotation * a.m_Rotation.Transposed(), &axis, &motion.angle);
    motion.axis[0] = axis.x, motion.axis[1] = axis.y, motion.axis[2] = axis.z;
    const _Point3<float> delta = b.m_Translation - a.m_Translation;
    motion.translation[0] = delta.x, motion.translation[1] = delta.y, motion.translation[2] = delta.z;
    return motion;
}

_CCoordSystem<float> PoseAt(const tagIGPKeyframe& motion, const CAnimationInfo& animation, float f)
{
    float out[12];
    IGPAnimationTransform(animation, motion, f, out);
    return FromFloats(out);
}

_CCoordSystem<float> PoseAt(const tagIGPKeyframe& motion, float f)
{
    float out[12];
    IGPKeyframePose(motion, f, out);
    return FromFloats(out);
}
} // namespace AnimPose
