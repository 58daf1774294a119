// The pose arithmetic of animated indoor geometry beyond the level's keyframe maths: the axis and
// angle of a rotation, the motion between two poses and the pose at a share of it. Poses map the
// geometry's own (scene) space into the world: R * p + t.
#pragma once

#include <IGPFormat.h>

#include <CoordSystem.h>

namespace AnimPose
{
// The unit axis and angle (0 to pi) of a rotation. No rotation and an exact half turn both give
// the axis (0, 0, 1) and angle 0.
void AxisAngle(const _CMatrix3<float>& r, _Point3<float>* axis, float* angle);
// The motion record that turns and moves pose a into pose b: start a, the axis and angle of
// b.R * a.R^T and the translation b.t - a.t.
tagIGPKeyframe Motion(const _CCoordSystem<float>& a, const _CCoordSystem<float>& b);
// The pose at fraction f of a motion record, followed by the inverse of the animation's pivot
// (the frame its vertices are stored in).
_CCoordSystem<float> PoseAt(const tagIGPKeyframe& motion, const CAnimationInfo& animation, float f);
// The pose at fraction f of a motion record without a pivot.
_CCoordSystem<float> PoseAt(const tagIGPKeyframe& motion, float f);
} // namespace AnimPose
