/*
 * Keeps a flying camera as a position, a yaw and a pitch: it takes them from a coordinate system,
 * changes them from held keys and writes them into a render camera. Forward is the y axis and up
 * is z. SetFromCoordSystem, Move and Apply must agree on the sign of yaw, or the camera would move
 * in another direction than it looks.
 */
#include "CFreeLookView.h"

#include "RECamera.h"

#include <algorithm>
#include <cmath>

namespace
{
float LimitPitch(float pitch)
{
    return std::clamp(pitch, -CFreeLookView::kPitchLimit, CFreeLookView::kPitchLimit);
}

CREMatrix RotationZ(float a)
{
    CREMatrix m;
    const float c = std::cos(a), s = std::sin(a);
    m.m[0] = c, m.m[1] = -s, m.m[4] = s, m.m[5] = c;
    return m;
}

CREMatrix RotationX(float a)
{
    CREMatrix m;
    const float c = std::cos(a), s = std::sin(a);
    m.m[5] = c, m.m[6] = -s, m.m[9] = s, m.m[10] = c;
    return m;
}
} // namespace

void CFreeLookView::SetFromCoordSystem(const _CCoordSystem<float>& pos)
{
    x = pos.m_Translation.x;
    y = pos.m_Translation.y;
    z = pos.m_Translation.z;
    _Point3<float> d = pos.m_Rotation * _Point3<float>(0.0f, 1.0f, 0.0f);
    // Rounding can push d.z just beyond 1, where asin gives NaN; the inner clamp prevents that.
    pitch = LimitPitch(std::asin(std::clamp(d.z, -1.0f, 1.0f)));
    const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
    // A camera looking straight up or down has no horizontal direction: keep yaw 0 rather than
    // divide by zero.
    if (horizontal <= 0.0f)
    {
        yaw = 0.0f;
        return;
    }
    d.x /= horizontal;
    d.y /= horizontal;
    // acos gives an angle without a side, so a direction towards +x takes the minus sign: d = (1,
    // 0) gives yaw -pi/2, for which Move's forward (-sin yaw, cos yaw) is again (1, 0).
    yaw = std::acos(std::clamp(d.y, -1.0f, 1.0f));
    if (d.x > 0.0f)
        yaw = -yaw;
}

void CFreeLookView::MoveByKeys(const KeyDown& keyDown, float t)
{
    const auto down = [&](int key) { return keyDown && keyDown(key); };
    if (down(KEY_LEFT))
        yaw += kTurnRate * t;
    if (down(KEY_RIGHT))
        yaw -= kTurnRate * t;
    if (down(KEY_PRIOR))
        pitch = LimitPitch(pitch + kTurnRate * t);
    if (down(KEY_NEXT))
        pitch = LimitPitch(pitch - kTurnRate * t);
    if (down('W') || down(KEY_UP))
        Move(0.0f, kMoveRate * t, 0.0f);
    if (down('S') || down(KEY_DOWN))
        Move(0.0f, -kMoveRate * t, 0.0f);
    if (down('A'))
        Move(-kMoveRate * t, 0.0f, 0.0f);
    if (down('D'))
        Move(kMoveRate * t, 0.0f, 0.0f);
    if (down('R'))
        Move(0.0f, 0.0f, kMoveRate * t);
    if (down('F'))
        Move(0.0f, 0.0f, -kMoveRate * t);
}

// Pitch plays no part: forward stays level while looking up, and height changes through dz alone.
void CFreeLookView::Move(float dx, float dy, float dz)
{
    x += std::cos(yaw) * dx - std::sin(yaw) * dy;
    y += std::sin(yaw) * dx + std::cos(yaw) * dy;
    z += dz;
}

void CFreeLookView::Apply(CRECamera& camera) const
{
    camera.modelView.SetViewFromFrame(_Point3<float>(x, y, z), _Point3<float>(0.0f, 1.0f, 0.0f),
                                      _Point3<float>(0.0f, 0.0f, 1.0f));
    camera.Update();
    camera.modelView.matrix.PreMultiply(RotationZ(-yaw));
    // The inverse takes the opposite turn, so it stays the inverse of the matrix without a general
    // inversion.
    camera.modelView.inverse *= RotationZ(yaw);
    camera.Update();
    camera.modelView.matrix.PreMultiply(RotationX(-pitch));
    camera.modelView.inverse *= RotationX(pitch);
    camera.Update();
}
