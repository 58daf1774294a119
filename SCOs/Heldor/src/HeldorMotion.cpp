// The player's frame: input records stepped in 4 ms steps through the movement model, mouse
// look, the ground and air state, the head bob with the eye, and the velocities for the physics
// base.
#include "Heldor.h"

#include <IRTS.h>
#include <ISCO_Camera.h>
#include <ISCO_Slave2.h>
#include <RtsMessage.h>
#include <plat/Clock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
using P3 = _Point3<float>;
constexpr float kPi = 3.14159265f;

// x moves by T / (t / 4) towards T from below (up) or above (down); a ramp time of 0 reaches T
// at once.
void RampUp(float& x, float target, DWORD ms)
{
    // A ramp time is in milliseconds and a step is 4 ms, so the change per step is T / (ms / 4):
    // 2.5 over 20 ms gives 0.5 a step.
    if (ms == 0)
    {
        x = target;
        return;
    }
    x += target / (static_cast<float>(ms) * 0.25f);
    // A value already above the target drops to it in this one step: going from 7.7 to a target of
    // 2.5 takes no slowing phase.
    if (x > target)
        x = target;
}
void RampDown(float& x, float target, DWORD ms)
{
    if (ms == 0)
    {
        x = target;
        return;
    }
    // The direction comes from the sign of the target, which has to be negative for the value to
    // fall.
    x += target / (static_cast<float>(ms) * 0.25f);
    if (x < target)
        x = target;
}
// Takes b off the magnitude and stops at exactly 0 instead of crossing it: 2.5 with b = 0.16 is
// 0.1 after 15 steps and 0 after the 16th.
void Brake(float& x, float b)
{
    if (x > 0.0f)
        x = x - b < 0.0f ? 0.0f : x - b;
    else if (x < 0.0f)
        x = x + b > 0.0f ? 0.0f : x + b;
}
// Towards a target from either side by steps of |T| / (t / 4).
void Towards(float& x, float target, DWORD ms)
{
    // A step of 0, from a ramp time of 0 or a target of 0, means that the target is taken at once.
    const float step = ms ? std::fabs(target) / (static_cast<float>(ms) * 0.25f) : 0.0f;
    if (step == 0.0f)
        x = target;
    else if (x < target)
        x = std::min(x + step, target);
    else
        x = std::max(x - step, target);
}
float Clamp1(float x)
{
    return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}
void TowardsZero(float& x, float step)
{
    if (x > 0.0f)
        x = std::max(0.0f, x - step);
    else if (x < 0.0f)
        x = std::min(0.0f, x + step);
}
// Drops the z part and rescales to unit length, so a tilted body does not lose walking speed. An
// axis with no horizontal part would divide by zero and yields the fallback instead.
P3 Horizontal(const P3& axis, const P3& fallback)
{
    const P3 h(axis.x, axis.y, 0.0f);
    const float length = h.Length();
    return length > 0.0f ? h / length : fallback;
}
// Signed difference of two wrapping millisecond counts.
std::int32_t Ahead(DWORD a, DWORD b)
{
    // The unsigned difference wraps and is then read as signed, so the order stays right across
    // the wrap: 4 against 0xFFFFFFFC gives 8. It holds while the two counts are less than 2^31 ms
    // apart.
    return static_cast<std::int32_t>(a - b);
}
} // namespace

// Until new records are set, the null pointer makes Run return before it steps anything. The step
// clock restarts at the present, so the time before the reset is not replayed.
void Heldor::ResetInputData()
{
    m_pInput = nullptr;
    m_dwInputCount = 0;
    // Rounded down to a multiple of 4, as Run rounds the record stamps and the present, so the
    // stepping loops end exactly on them.
    m_dwStepTime = plat::Clock::Milliseconds() & ~3u;
    // Bit 31 lies outside the 15 bits that RunIn4MS reads, so this steps like no key at all.
    m_dwActions = 0x80000000u;
}

void Heldor::ActivateNamed(const char* name)
{
    if (!g_pRTS)
        return;
    Handle object;
    g_pRTS->GetObjectByName(&object, name);
    g_pRTS->Activate(m_hSelf, object, true, true);
}

// The order matters: the speeds are read back from the base, then stepped, then used for the eye
// and the ground state, and written back last. An early return leaves the step clock and the
// unread records as they are. Each path returns 0.
DWORD Heldor::Run(DWORD now)
{
    // Lives for one frame: a jump in any of this frame's steps sets it again, and the ground test
    // below reads it.
    m_bJumpedOff = 0;
    // A frame time of 0 has to leave here, since the mouse rates are divided by it.
    if (!m_pdwFrameTime || *m_pdwFrameTime == 0 || !g_pRTS)
        return 0;
    const DWORD frame = *m_pdwFrameTime;

    const P3 X = Horizontal(m_Pos.m_Rotation.Column(0), P3(1, 0, 0));
    const P3 Y = Horizontal(m_Pos.m_Rotation.Column(1), P3(0, 1, 0));
    // On an upright body column 2 has no horizontal part, so U is the fallback (0, 0, 1).
    const P3 U = Horizontal(m_Pos.m_Rotation.Column(2), P3(0, 0, 1));

    // Only the master of the camera steers: whoever else holds it (a dialog) keeps the player
    // still until it hands the camera back.
    const Handle* cameraHandle = g_pRTS->GetCamera();
    const Handle camera = cameraHandle ? *cameraHandle : Handle();
    void* part = nullptr;
    ISCO_Slave2* slave = nullptr;
    if (!camera.IsNull() && camera.QueryInterface(ID_ISCO_Slave2, &part) && part)
        slave = static_cast<ISCO_Slave2*>(part);
    void* cameraPart = nullptr;
    // A missing camera, one without the slave part and one without the camera part all end here.
    // The slave reference is given back only if it was obtained.
    if (!slave || !slave->QueryInterface(ID_ISCO_Camera, &cameraPart) || !cameraPart)
    {
        if (slave)
            slave->ReleaseInterface();
        RtsMessage(2, "Heldor::Run", "No Camera (with Slave interface) found");
        g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
        return 0;
    }
    // Only the presence of the camera part matters, so its reference goes back at once; the slave
    // is kept for the master query and the lock.
    static_cast<ISCO_Camera*>(cameraPart)->ReleaseInterface();
    tagSCO master = slave->GetCurrentMaster();
    // A player activated before any camera was current (a world whose start script turns the
    // camera on) takes the camera as soon as one is current and nobody holds it.
    const tagSCO nobody{};
    // After a successful lock the master is read again, so that the check below already finds the
    // player as the holder in this frame.
    if (m_bFirstPersonCamera && std::memcmp(&master, &nobody, sizeof nobody) == 0 && slave->Lock(Self()))
        master = slave->GetCurrentMaster();
    slave->ReleaseInterface();
    if (!m_pInput)
        return 0;
    if (std::memcmp(&master, &m_hSelf.Get(), 16) != 0)
        return 0;

    // The stepping starts from the velocity the base holds now, split along the body's axes, so
    // whatever the base changed since the last frame carries over into the ramps.
    const P3 v = GetVelocity();
    m_fForwardSpeed = v.Dot(Y);
    m_fStrafeSpeed = v.Dot(X);
    m_fVerticalSpeed = v.Dot(U);

    // Each record's actions hold from its stamp on; the time before it is stepped with the
    // actions in force until then. A long absence is replayed for its last second only.
    const DWORD present = plat::Clock::Milliseconds() & ~3u;
    if (Ahead(present, m_dwStepTime) > static_cast<std::int32_t>(MaxCatchUpSteps * StepTime))
        m_dwStepTime = present - MaxCatchUpSteps * StepTime;
    int dx = 0, dy = 0;
    for (DWORD i = 0; i < m_dwInputCount; ++i)
    {
        const tagCInputElement& record = m_pInput[i];
        // Two stamps in one 4 ms step leave no step for the first record's actions: +5 and +7 both
        // round to +4, so only the second's actions are stepped. The mouse motion of both still
        // counts.
        const DWORD t = record.time & ~3u;
        while (Ahead(t, m_dwStepTime) > 0)
        {
            RunIn4MS(m_dwActions);
            m_dwStepTime += StepTime;
        }
        dx += record.dx;
        dy += record.dy;
        m_dwActions = record.actions;
    }
    while (Ahead(present, m_dwStepTime) > 0)
    {
        RunIn4MS(m_dwActions);
        m_dwStepTime += StepTime;
    }
    // The records are the GUI's and are read once: a frame without new ones steps on with the
    // last actions and adds no mouse motion again.
    m_dwInputCount = 0;

    // One non-zero sensitivity is enough for the mouse to replace both rates, including those the
    // turn and look keys built up in the steps above.
    if (m_T.MouseSensitivityX != 0.0f || m_T.MouseSensitivityY != 0.0f)
    {
        const float d = static_cast<float>(frame) * 0.001f;
        // Dividing by the frame time makes the turn depend on the counts alone. With a sensitivity
        // of 1, 100 counts are 50 * pi / 360 = 0.436 rad, or 25 degrees; in a 20 ms frame that is
        // a rate of 21.8 rad/s.
        m_fYawRate = (-static_cast<float>(dx) * 0.5f * m_T.MouseSensitivityX * kPi / 360.0f) / d;
        m_fPitchRate = (static_cast<float>(dy) * 0.5f * m_T.MouseSensitivityY * kPi / 360.0f) / d;
    }
    // Pitch is integrated here and only tilts the eye, while yaw is handed to the base as an
    // angular velocity. The bound must not be negative, because std::clamp needs its low limit at
    // or below the high one.
    m_fPitch += static_cast<float>(frame) * m_fPitchRate * 0.001f;
    m_fPitch = std::clamp(m_fPitch, -m_T.RotationYBounder, m_T.RotationYBounder);

    const P3 w(0.0f, 0.0f, -m_fYawRate);
    P3 u = U * m_fVerticalSpeed + X * m_fStrafeSpeed + Y * m_fForwardSpeed;

    // Runs once a frame, after the stepping, with the new speeds but still with the air state of
    // the previous frame.
    UpdateEye();

    const float cg = GetCosGroundAngle();
    const float cs = GetCosSlideAngle();
    // A cosine falls as its angle grows, so this is true on ground steeper than the slide angle. A
    // jump counts as leaving the ground even while the base still reports level ground.
    const bool offGround = cs > cg || m_bJumpedOff;
    if (offGround)
    {
        // Contact may be lost for up to 250 ms, as on a small bump, before the player counts as in
        // the air; a jump skips the wait.
        if (now - m_dwLastGroundTime > 250u || m_bJumpedOff)
            m_bInAir = 1;
    }
    else
    {
        // The cast cuts off the fraction, so the landing sound needs a vertical speed of at least
        // 3 either way: 2.9 becomes 2 and stays silent. Clearing the step distance keeps a
        // footstep from following at once.
        if (m_bInAir && std::abs(static_cast<int>(m_fVerticalSpeed)) > 2)
        {
            ActivateNamed("glojumpendS2D");
            m_fStepDistance = 0.0f;
        }
        m_bInAir = 0;
        m_dwLastGroundTime = now;
    }
    if (m_bInAir)
    {
        const float h = (U * GetVelocity().Dot(U)).Length();
        // Ends the air state of a player who has stopped moving vertically though no ground is
        // reported. It takes a frame with exactly 0 and then one below 0.01; the 1.0 stored on the
        // ground keeps the first air frame from passing.
        if (m_fLastVerticalSpeed == 0.0f && h < 0.01f)
            m_bInAir = 0;
        m_fLastVerticalSpeed = h;
    }
    else
        m_fLastVerticalSpeed = 1.0f;
    // On a slope that is too steep the base's own velocity goes on and the stepped one is dropped.
    // A jump is exempt, or its upward speed would be lost. A value of -2, which no cosine can
    // have, keeps the stepped velocity too.
    if (offGround && cg != -2.0f && !m_bJumpedOff)
        u = GetVelocity();
    SetPhysicVelocity(u, w);

    // What the player carries goes where it goes.
    const Handle level = GetLevel();
    for (SCOPOSITION pos = GetHeadPosition(); pos;)
    {
        const Handle child = GetNext(pos);
        void* childPart = nullptr;
        if (child.IsNull() || !child.QueryInterface(ID_ISCO_RtsObject, &childPart) || !childPart)
            continue;
        // The void pointer is turned back into the interface it was queried as before the cast to
        // the object, so that the compiler can adjust the address.
        auto* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(childPart));
        object->SetPos(m_Pos);
        object->SetLevel(level);
        object->ReleaseInterface();
    }
    return 0;
}

// Advances the speeds, rates, lean and bob amplitudes by one 4 ms step; Run later turns the result
// into a velocity. Opposite keys held together cancel, except look up and down (bits 8 and 9),
// where bit 8 wins.
void Heldor::RunIn4MS(DWORD actions)
{
    bool b[15];
    for (int i = 0; i < 15; ++i)
        b[i] = (actions >> i) & 1u;
    const bool run = b[0];
    m_nGait = run ? 2 : 1;
    for (auto [x, y] : {std::pair{1, 2}, std::pair{3, 4}, std::pair{5, 6}, std::pair{10, 11}, std::pair{12, 13}})
        if (b[x] && b[y])
            b[x] = b[y] = false;
    // A reference, not a copy: the jump heights set to 0 below are read through t as 0.
    const CTuning& t = m_T;

    // Lean.
    if (b[10])
        m_fLean = t.LeanForwardSteps
                      ? std::max(m_fLean - 1.0f / (static_cast<float>(t.LeanForwardSteps) * 0.25f), -1.0f)
                      : -1.0f;
    else if (b[11])
        m_fLean = t.LeanForwardSteps ? std::min(m_fLean + 1.0f / (static_cast<float>(t.LeanForwardSteps) * 0.25f), 1.0f)
                                     : 1.0f;
    else if (t.LeanBackwardSteps)
        Brake(m_fLean, (1.0f / static_cast<float>(t.LeanBackwardSteps)) * 4.0f);
    else
        m_fLean = 0.0f;

    // Flight.
    float& V = m_fVerticalSpeed;
    if (m_bAllowTrueFlight)
    {
        // Acts on the rising edge only, so holding the key toggles once. The remembered bit is
        // static, hence shared by all players, and is updated only while true flight is allowed.
        if (b[14] && !sm_bFlightBitBefore)
        {
            if (!m_bFlying)
            {
                // The base's values must be saved before they are overwritten, since landing
                // restores them from here.
                m_fSavedFootAngle = GetFootAngle();
                m_fSavedGravityMass = GetGravityMass();
                SetFootAngle(-1.0f);
                SetGravityMass(0.0f);
            }
            else
            {
                SetFootAngle(m_fSavedFootAngle);
                SetGravityMass(m_fSavedGravityMass);
            }
            m_bFlying = !m_bFlying;
        }
        const float k = run ? 2.0f : 1.0f;
        const DWORD Ts = t.AccelerateNSlowdownStepsSneak;
        const bool force = t.ForceZ != 0;
        if (m_bFlying)
        {
            if (b[12])
                RampUp(V, force ? t.MaxSpeedDueForceZ + k : k, Ts);
            else if (b[13])
            {
                if (force)
                    RampUp(V, t.MaxSpeedDueForceZ - k, Ts);
                else
                    RampDown(V, -k, Ts);
            }
            else
                Brake(V, 0.8f);
        }
        else if (force)
            RampUp(V, t.MaxSpeedDueForceZ, Ts);
        sm_bFlightBitBefore = b[14];
    }

    // Jump.
    if (!b[7])
        m_bJumpReleased = 1;
    else
    {
        // A negative height would put a negative number under the square root below and turn the
        // vertical speed into NaN.
        for (float* h : {&m_T.JumpHeightSneak, &m_T.JumpHeightWalk, &m_T.JumpHeightRun})
            if (*h < 0.0f)
                *h = 0.0f;
        if (m_bJumpReleased)
        {
            m_bJumpReleased = 0;
            m_Pos.m_Translation.z += 1.0f;
            if (!m_bInAir)
            {
                m_bJumpedOff = 1;
                ActivateNamed("glojumpoffS2D");
                // Without gravity the formula would give no speed at all, so 10 stands in for it.
                // The take-off speed is sqrt(2 g h): with g = 10 and h = 0.5 it is sqrt(10), about
                // 3.16, added to the current vertical speed.
                float g = GetGravity().Length();
                if (g == 0.0f)
                    g = 10.0f;
                V += std::sqrt(2.0f * g * (run ? t.JumpHeightRun : t.JumpHeightWalk));
                if (t.ForceZ != 0)
                    V += t.MaxSpeedDueForceZ;
            }
        }
    }

    // Control on the ground, less of it in the air.
    DWORD Tw = t.AccelerateNSlowdownStepsWalk, Tr = t.AccelerateNSlowdownStepsRun;
    float bf = t.ForwardSpeedSlowdownFactor, bs = t.SideSpeedSlowdownFactor;
    if (m_bInAir)
    {
        // Less control means longer ramps and weaker braking: a factor of 0.2 turns a 20 ms ramp
        // into 100 ms and a brake of 0.16 a step into 0.032. At 0 the ramps grow a thousandfold
        // instead of dividing by zero, and braking stops.
        const float c = t.AirControlFactor;
        if (c > 0.0f)
        {
            Tw = static_cast<DWORD>(static_cast<float>(Tw) / c + 0.5f);
            Tr = static_cast<DWORD>(static_cast<float>(Tr) / c + 0.5f);
        }
        else
        {
            Tw *= 1000;
            Tr *= 1000;
        }
        bf *= c;
        bs *= c;
    }
    auto caps = [&](float ud, float lr, DWORD ramp)
    {
        // A larger amplitude is cut to the new limit at once, so the last call in a step decides:
        // with forward and sideways held, the forward factor of 2 ends at 1. Releasing the keys
        // leaves the amplitudes alone; UpdateEye fades the oscillators instead.
        RampUp(m_fBobAmplitudeUpDown, ud * t.MaxHeadBobbingAmplitudeUpDown, ramp);
        RampUp(m_fBobAmplitudeLR, lr * t.MaxHeadBobbingAmplitudeLR, ramp);
    };

    // Forward and backward.
    float& F = m_fForwardSpeed;
    // ForceX doubles as the ramp time in milliseconds, so both values have to be non-zero for the
    // force to act.
    const bool forceX = t.MaxSpeedDueForceX != 0.0f && t.ForceX != 0;
    if (b[1])
    {
        const float top = run ? t.MaxForwardSpeedRun : t.MaxForwardSpeedWalk;
        const DWORD ramp = run ? Tr : Tw;
        if (forceX)
            RampUp(F, top + t.MaxSpeedDueForceX, t.ForceX);
        else
            RampUp(F, top, ramp);
        caps(2.0f, 2.0f, ramp);
        // Comes after the flight keys and overrides them: flying forward climbs or sinks with the
        // view, by at most 1.
        if (m_bFlying && m_bAllowTrueFlight)
            V = std::sin(m_fPitch);
    }
    else if (b[2])
    {
        const float back = run ? t.MaxBackwardSpeedRun : t.MaxBackwardSpeedWalk;
        const DWORD ramp = run ? Tr / 2 : Tw;
        if (forceX)
        {
            // Walking back against a forward force may still leave a forward target: 7.7 - 1.9 =
            // 5.8. RampDown needs a negative target, so that case goes through Towards.
            const float target = t.MaxSpeedDueForceX - back;
            if (target < 0.0f)
                RampDown(F, target, t.ForceX);
            else
                Towards(F, target, t.ForceX);
        }
        else
            RampDown(F, -back, ramp);
        caps(run ? 1.5f : 1.0f, 1.0f, ramp);
    }
    else if (forceX && F < t.MaxSpeedDueForceX)
        RampUp(F, t.MaxSpeedDueForceX, t.ForceX);
    else
        Brake(F, bf * 4.0f);

    // Sideways.
    float& S = m_fStrafeSpeed;
    const bool forceY = t.MaxSpeedDueForceY != 0.0f && t.ForceY != 0;
    const DWORD sideRamp = run ? Tr / 2 : Tw;
    const float M = run ? t.MaxStrafeSpeedRun : t.MaxStrafeSpeedWalk;
    if (b[3])
    {
        if (forceY)
            RampDown(S, -M - t.MaxSpeedDueForceY, t.ForceY);
        else
            RampDown(S, -M, sideRamp);
        caps(1.0f, 1.0f, sideRamp);
    }
    else if (b[4])
    {
        if (forceY)
            RampUp(S, M + t.MaxSpeedDueForceY, t.ForceY);
        else
            RampUp(S, M, sideRamp);
        caps(1.0f, 1.0f, sideRamp);
    }
    else if (forceY && S < t.MaxSpeedDueForceY)
        RampUp(S, t.MaxSpeedDueForceY, t.ForceY);
    else
        Brake(S, bs * 4.0f);

    // Turning and looking keep their ground ramps in the air.
    const DWORD turnRamp = run ? t.AccelerateNSlowdownStepsRun / 2 : t.AccelerateNSlowdownStepsWalk;
    if (b[5])
    {
        RampUp(m_fYawRate, t.MaxRotationSpeedX, turnRamp);
        caps(1.0f, 1.0f, turnRamp);
    }
    else if (b[6])
    {
        RampDown(m_fYawRate, -t.MaxRotationSpeedX, turnRamp);
        caps(1.0f, 1.0f, turnRamp);
    }
    else
        Brake(m_fYawRate, t.RotationSpeedSlowdownFactor * 4.0f);
    if (b[8])
        RampUp(m_fPitchRate, t.MaxRotationSpeedY, t.AccelerateNSlowdownStepsWalk);
    else if (b[9])
        RampDown(m_fPitchRate, -t.MaxRotationSpeedY, t.AccelerateNSlowdownStepsWalk);
    else
        Brake(m_fPitchRate, t.RotationSpeedSlowdownFactor * 4.0f);

    // Forces push on their own while no movement key is held.
    if (!b[1] && !b[2] && !b[3] && !b[4])
    {
        // Below the limit the branches above have already ramped once in this step, so a force
        // alone gains two increments a step.
        if (forceX)
            RampUp(F, t.MaxSpeedDueForceX, t.ForceX);
        if (forceY)
            RampUp(S, t.MaxSpeedDueForceY, t.ForceY);
        if (t.MaxSpeedDueForceZ != 0.0f && t.ForceZ != 0)
            RampUp(V, t.MaxSpeedDueForceZ, t.ForceZ);
    }
}

void Heldor::UpdateEye()
{
    const CTuning& t = m_T;
    // In the air the bob gets no drive and fades as at a stop. Only forward speed drives it;
    // strafing does not.
    const float A = std::fabs(m_bInAir ? 0.0f : m_fForwardSpeed);
    // A bob time of 0 stops the bob; a fade time of 0 ends it at once.
    const float stepTime = static_cast<float>(t.HeadbobStepTime);
    // The oscillator values stay within -1 to 1, so a fade of 2 clears them in a single frame.
    const float fade = t.HeadbobSlowdownTime ? 16.0f / static_cast<float>(t.HeadbobSlowdownTime) : 2.0f;

    // The vertical oscillator: pushed towards the unit circle while the player moves.
    {
        // r2 is the squared distance from the centre of the circle. The factor 1 - r2 adds speed
        // inside the circle and takes it away outside, so the swing settles at an amplitude of 1.
        // A rate of 0 counts as positive, which lets the bob start from rest.
        const float r2 = m_fBobUD * m_fBobUD + m_fBobUDRate * m_fBobUDRate;
        const float s = m_fBobUDRate >= 0.0f ? 1.0f : -1.0f;
        m_fBobUDRate += 0.06f * A * (1.0f - m_fBobUDRate * m_fBobUDRate) * s * (1.0f - r2);
        const float push = (1.0f - m_fBobUDRate * m_fBobUDRate) * 0.06f * (1.0f - r2);
        const float s2 = m_fBobUDRate >= 0.0f ? 1.0f : -1.0f;
        m_fBobUDRate += s2 * push * A;
        // The angle per frame: with a step time of 350 it is about 0.072, so a full swing takes
        // 350 / 4 = 87.5 frames, however long a frame lasts.
        const float w = t.HeadbobStepTime ? 8.0f * kPi / stepTime : 0.0f;
        m_fBobUD += w * m_fBobUDRate;
        // Uses the position just updated in the line above; with the old one each turn would widen
        // the swing by itself.
        m_fBobUDRate -= w * m_fBobUD;
        m_fBobUD = Clamp1(m_fBobUD);
        m_fBobUDRate = Clamp1(m_fBobUDRate);
        if (A < 0.7f)
            TowardsZero(m_fBobUD, fade);
    }
    float zb = m_fBobAmplitudeUpDown * m_fBobUD;

    if (!m_bInAir)
    {
        const float F = m_fForwardSpeed;
        // The larger of the forward and sideways shares counts, not their sum. Walking back at 1.9
        // adds 3.8 a frame, since the speed is then not above 1 and is simply doubled.
        const float a = F > 1.0f ? std::fabs(F) * 0.5f + 3.0f : 2.0f * std::fabs(F);
        const float b = 2.5f * std::fabs(m_fStrafeSpeed);
        m_fStepDistance += b >= a ? b : a;
    }
    if (m_fStepDistance > 32.0f)
    {
        ActivateNamed("gloRandomStepsSC");
        m_fStepDistance = 0.0f;
    }
    if (zb < 0.0f)
        zb *= t.BobDownFactor;

    // The sideways oscillator at half the frequency: the head traces a figure of eight.
    {
        const float r2 = m_fBobLR * m_fBobLR + m_fBobLRRate * m_fBobLRRate;
        const float s = m_fBobLRRate >= 0.0f ? 1.0f : -1.0f;
        m_fBobLRRate += 0.06f * A * (1.0f - m_fBobLRRate * m_fBobLRRate) * (1.0f - r2) * s;
        const float w = t.HeadbobStepTime ? 4.0f * kPi / stepTime : 0.0f;
        m_fBobLR += w * m_fBobLRRate;
        m_fBobLRRate -= w * m_fBobLR;
        m_fBobLR = Clamp1(m_fBobLR);
        m_fBobLRRate = Clamp1(m_fBobLRRate);
        if (A < 0.7f)
            TowardsZero(m_fBobLR, fade);
    }
    float xb = m_fBobAmplitudeLR * m_fBobLR;

    // The power is taken of the magnitude and the sign put back afterwards, because a negative
    // base with a fractional exponent gives NaN.
    float l = std::pow(std::fabs(m_fLean), 0.8f);
    if (m_fLean < 0.0f)
        l = -l;
    xb += l * t.LeanDistanceX * 32.0f;
    // The squared lean lowers the eye equally to both sides. If a full lean is 9.6 aside and 4.8
    // down, half a lean gives l = 0.574, so 5.5 aside and 1.6 down.
    zb -= t.LeanDistanceY * l * l * 32.0f;

    const float c = std::cos(m_fPitch), s = std::sin(m_fPitch);
    // A turn about the body's x axis; a positive pitch raises the view. The lean shifts the eye
    // but adds no roll.
    m_csEye.m_Rotation = _CMatrix3<float>(1, 0, 0, 0, c, -s, 0, s, c);
    m_csEye.m_Translation = P3(t.EyeOffset.x + xb, t.EyeOffset.y, t.EyeOffset.z + zb);
}

// The same eye is returned for any number passed. The offset dates from the last UpdateEye, while
// the body's pose is the current one.
_CCoordSystem<float> Heldor::GetEyeCoordSystem(DWORD, float& fieldOfView)
{
    fieldOfView = m_T.FOV;
    return m_Pos * m_csEye;
}
