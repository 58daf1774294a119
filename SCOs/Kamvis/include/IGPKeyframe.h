// The pose maths of the level file's animations, shared by the level and the animation objects
// that read the keyframes in place. Frames are twelve floats: the 3x3 rotation by rows, then the
// translation (the layout of _CCoordSystem<float>).
#pragma once

#include "IGPFormat.h"

#include <plat/Export.h>

// The keyframe an animation without keyframes uses: identity pose, axis (0, 0, 1), angle 0, no
// translation, duration 0, no ease.
LUDEX_EXPORT tagIGPKeyframe IGPDefaultKeyframe();
// The pose at fraction t (0 to 1) of the segment that starts at the keyframe: R(t) x M and
// P + t x D, with R(t) the right-handed rotation by t x angle about the axis.
LUDEX_EXPORT void IGPKeyframePose(const tagIGPKeyframe& key, float t, float out[12]);
// What moves the animation's stored vertices (kept in its base frame B) to that pose:
// q -> (R(t) x M x transpose(B_R)) x (q - B_T) + P + t x D.
LUDEX_EXPORT void IGPAnimationTransform(const CAnimationInfo& animation, const tagIGPKeyframe& key, float t,
                                        float out[12]);
