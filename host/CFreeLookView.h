// The free-look camera of test mode: a position moved by the keyboard and a yaw and pitch.
#pragma once

#include "CoordSystem.h"

#include <functional>

struct CRECamera;

class CFreeLookView
{
public:
    static constexpr float kTurnRate = 0.0025f; // radians per millisecond
    static constexpr float kMoveRate = 0.6f;    // engine units per millisecond
    static constexpr float kPitchLimit = 1.4f;

    // Virtual key codes of the keys polled each frame.
    enum eKEY : int
    {
        KEY_PRIOR = 0x21,
        KEY_NEXT = 0x22,
        KEY_LEFT = 0x25,
        KEY_UP = 0x26,
        KEY_RIGHT = 0x27,
        KEY_DOWN = 0x28,
    };
    using KeyDown = std::function<bool(int virtualKey)>;

    void SetFromCoordSystem(const _CCoordSystem<float>& pos);
    // One frame of key polling; ms is the frame time.
    void MoveByKeys(const KeyDown& keyDown, float ms);
    void Move(float dx, float dy, float dz);
    void Apply(CRECamera& camera) const;

    float x = 0.0f, y = 0.0f, z = 0.0f;
    float yaw = 0.0f, pitch = 0.0f;
};
