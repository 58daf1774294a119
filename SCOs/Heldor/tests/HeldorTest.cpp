// The player against the object model's fakes: its table and stored form, the input records
// stepped in 4 ms steps, the movement ramps, the head bob with the eye, and the camera lock.
#include "PlayerWorld.h"
#include "RecordingDevice.h"

#include <MemoryStorage.h>
#include <Pixelwerk.h>
#include <REVertex.h>
#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265f;

bool Row(Heldor& h, const char* name, Attribute* row)
{
    for (DWORD i = 0; h.GetAttributeInfo(i, row, nullptr, true); ++i)
        if (std::strcmp(row->name, name) == 0)
            return true;
    return false;
}

class Player : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        Heldor::SetFrameTimeSource(&frame);
        Massoria::SetFrameTimeSource(&frame);
        plat::Clock::SetSource(&clock);
        rts.Add(&camera, "Camera");
        rts.Add(&player, "Player");
        rts.SetCamera(camera.GetHandle());
        Heldor::sm_bFlightBitBefore = false;
    }
    void TearDown() override
    {
        plat::Clock::SetSource(nullptr);
        Heldor::SetFrameTimeSource(nullptr);
    }
    // Locks the camera and starts the step clock at the clock's present.
    void Start()
    {
        player.LockCamera();
        player.ResetInputData();
    }
    DWORD Now() { return plat::Clock::Milliseconds(); }
    void SetClock(DWORD ms) { clock.Advance(ms - Now()); }

    PlayerRts rts;
    DWORD frame = 20;
    plat::ManualClock clock{100000};
    TestCamera camera{9};
    Heldor player{TestGuid(1), CGUID(CLSID_Heldor), nullptr};
};
} // namespace

TEST_F(Player, AttributeTableAndInterfaces)
{
    Attribute row{};
    char cls[64] = {};
    ASSERT_TRUE(player.GetAttributeInfo(51, &row, cls, false));
    EXPECT_STREQ(row.name, "MaxSpeedDueForceZ");
    EXPECT_STREQ(cls, "Heldor");
    EXPECT_FALSE(player.GetAttributeInfo(52, &row, nullptr, false));
    ASSERT_TRUE(player.GetAttributeInfo(52, &row, cls, true));
    EXPECT_STREQ(row.name, "Velocity");
    EXPECT_FALSE(player.GetAttributeInfo(5000, &row, nullptr, true));
    EXPECT_EQ(row.type, 0u);
    ASSERT_TRUE(player.GetAttributeInfo(33, &row, nullptr, false));
    EXPECT_STREQ(row.name, "EyeOffset");
    EXPECT_EQ(row.type, DT_VECTOR);
    EXPECT_FALSE(row.flag1);
    EXPECT_TRUE(row.convert);

    float bounder = 0.0f;
    ASSERT_TRUE(Row(player, "RotationYBounder", &row));
    row.get(&player, &bounder);
    EXPECT_FLOAT_EQ(bounder, 0.4f * kPi);
    EXPECT_FLOAT_EQ(player.GetMaxSpeed(), 7.7f);
    EXPECT_FLOAT_EQ(player.GetClickRange(), 96.0f);
    EXPECT_FLOAT_EQ(player.GetRollOverRange(), 320.0f);
    EXPECT_EQ(player.GetRunPriority(), static_cast<eRUNPRIORITY>(-10));
    EXPECT_NEAR(player.GetFootAngle(), kPi / 4, 1e-5f);
    EXPECT_FLOAT_EQ(player.GetGravityMass(), 80.0f);

    const DWORD before = player.GetRefCount();
    EXPECT_TRUE(player.QueryInterface(ID_ISCO_BoundingBox, nullptr));
    EXPECT_EQ(player.GetRefCount(), before);
    void* part = nullptr;
    ASSERT_TRUE(player.QueryInterface(ID_ISCO_Player, &part));
    EXPECT_EQ(part, static_cast<ISCO_Player*>(&player));
    EXPECT_EQ(player.GetRefCount(), before + 1);
    player.ReleaseInterface();
    EXPECT_TRUE(player.IsBlockingLine({1e6f, 0, 0}, {0, 1e6f, 0}));
    EXPECT_EQ(player.GetSROType(), eSR_PLAYER);

    // A null body is taken silently; a non-character is refused and cleared.
    tagSCO none{};
    ASSERT_TRUE(Row(player, "Character2", &row));
    EXPECT_TRUE(row.set(&player, &none));
    EXPECT_TRUE(rts.messages.empty());
    tagSCO cam{};
    static_cast<_GUID&>(cam) = camera.GetHandle().Get();
    EXPECT_FALSE(row.set(&player, &cam));
    EXPECT_TRUE(player.GetCharacter2().IsNull());
    ASSERT_EQ(rts.messages.size(), 1u);
    EXPECT_EQ(rts.messages[0], "1 Heldor::SetCharacter2: Handle is not from type Figurant");

    char whole[] = "";
    EXPECT_STREQ(player.GetDefaultScriptName(0, whole), "Switch to 3rd Person View");
    EXPECT_STREQ(player.GetDefaultScriptCode(0, whole), "{\"Player\"}.FirstPersonCamera = true\n");
    EXPECT_STREQ(player.GetDefaultScriptCode(1, whole), "{\"Player\"}.FirstPersonCamera = false\n");
}

TEST_F(Player, RecordReadsBackByteForByteAndOldVersionsKeepTheTuning)
{
    player.m_T.MouseSensitivityY = 3.0f;
    player.m_T.BobDownFactor = 0.25f;
    player.m_T.ForceX = 500;
    player.m_bAllowTrueFlight = false;
    MemoryStorage out;
    ASSERT_NE(player.Serialize(&out), 0);

    Heldor loaded(TestGuid(2), CGUID(CLSID_Heldor), nullptr);
    MemoryStorage in(out.Bytes());
    ASSERT_NE(loaded.Serialize(&in), 0);
    // The object part leaves its trailing feedback flag unread in a version-1 record.
    EXPECT_EQ(in.Remaining(), 4u);
    EXPECT_FLOAT_EQ(loaded.m_T.BobDownFactor, 0.25f);
    EXPECT_EQ(loaded.m_T.ForceX, 500u);
    MemoryStorage again;
    ASSERT_NE(loaded.Serialize(&again), 0);
    EXPECT_EQ(again.Bytes(), out.Bytes());

    // Version 7: the four leading items, then the base part; the tuning keeps its defaults.
    std::vector<BYTE> old = out.Bytes();
    ASSERT_EQ(old[0], 8);
    old[0] = 7;
    const std::size_t head = 4 + 2 * 20 + 2; // version, two handles, two flags
    const std::size_t tuning = 50 * 4;       // 47 tuning rows (the eye offset as 3 floats) and the bob factor
    old.erase(old.begin() + head, old.begin() + head + tuning);
    Heldor seven(TestGuid(3), CGUID(CLSID_Heldor), nullptr);
    MemoryStorage oldIn(old);
    ASSERT_NE(seven.Serialize(&oldIn), 0);
    EXPECT_EQ(oldIn.Remaining(), 4u);
    EXPECT_FALSE(seven.m_bAllowTrueFlight);
    EXPECT_FLOAT_EQ(seven.m_T.MouseSensitivityY, 1.0f);
    EXPECT_FLOAT_EQ(seven.m_T.RotationYBounder, 0.4f * kPi);

    std::vector<BYTE> newer = out.Bytes();
    newer[0] = 9;
    MemoryStorage newerIn(newer);
    EXPECT_EQ(seven.Serialize(&newerIn), 0);
    HeldorFactory factory;
    MemoryStorage fout;
    ASSERT_EQ(factory.Serialize(&fout), 1);
    MemoryStorage fin(fout.Bytes());
    EXPECT_EQ(factory.Serialize(&fin), 1);
}

// The time between records is stepped with the actions in force before each of them.
TEST_F(Player, RecordsAreSteppedIn4msStepsAgainstTheClock)
{
    Start();
    const DWORD t0 = player.m_dwStepTime;
    // Walk forward from +10 ms, then strafe positive from +18 ms; now is +30 ms. The stamps count
    // from their 4 ms step (8, 16, 28): 2 idle steps, 2 forward steps, 3 strafe steps.
    tagCInputElement records[] = {{0, 0, ePA_FORWARD, t0 + 10}, {0, 0, ePA_STRAFE_POSITIVE, t0 + 18}};
    SetClock(t0 + 30);
    player.SetInputData(records, 2);
    player.Run(1000);
    EXPECT_EQ(player.m_dwStepTime, t0 + 28);
    // Forward: 2 steps of 0.5 m/s, then braked by 3 x 0.16; side: 3 steps of 1.75 / 5.
    EXPECT_NEAR(player.m_fForwardSpeed, 1.0f - 0.48f, 1e-5f);
    EXPECT_NEAR(player.m_fStrafeSpeed, 3 * 0.35f, 1e-5f);
    EXPECT_EQ(player.m_dwActions, DWORD(ePA_STRAFE_POSITIVE));

    // A record stamped before the step clock adds no steps, but its actions and motion count.
    tagCInputElement late[] = {{8, 0, ePA_FORWARD | ePA_RUN, t0}};
    player.SetInputData(late, 1);
    player.Run(1020);
    EXPECT_EQ(player.m_dwStepTime, t0 + 28);
    EXPECT_EQ(player.m_dwActions, DWORD(ePA_FORWARD | ePA_RUN));
    EXPECT_NE(player.m_fYawRate, 0.0f);
}

TEST_F(Player, MouseTurnsByItsSensitivityAndThePitchIsBounded)
{
    Start();
    const DWORD t0 = player.m_dwStepTime;
    struct Case
    {
        DWORD frame;
        int dx;
    };
    for (const Case c : {Case{20, 100}, Case{50, 100}})
    {
        frame = c.frame;
        tagCInputElement records[] = {{60, 0, 0, t0}, {40, 0, 0, t0}};
        player.SetInputData(records, 2);
        player.Run(1000);
        // 100 counts at 1.25 degrees per 4 counts: 31.25 degrees in the frame, whatever its length.
        EXPECT_NEAR(player.m_fYawRate * c.frame * 0.001f, -31.25f * kPi / 180.0f, 1e-5f) << c.frame;
    }
    // Turn bits only turn while both sensitivities are 0.
    frame = 20;
    tagCInputElement turn[] = {{0, 0, ePA_TURN_POSITIVE, t0}};
    player.SetInputData(turn, 1);
    SetClock(t0 + 40);
    player.Run(1000);
    EXPECT_EQ(player.m_fYawRate, 0.0f);
    player.m_T.MouseSensitivityX = player.m_T.MouseSensitivityY = 0.0f;
    player.SetInputData(turn, 1);
    SetClock(t0 + 80);
    player.Run(1000);
    EXPECT_FLOAT_EQ(player.m_fYawRate, kPi / 2);
    EXPECT_FLOAT_EQ(player.GetAngularVelocity().z, -kPi / 2);

    // Looking far up or down stops at 72 degrees.
    player.m_T.MouseSensitivityY = 1.0f;
    for (int dy : {100000, -100000})
    {
        tagCInputElement look[] = {{0, dy, 0, t0}};
        player.SetInputData(look, 1);
        player.Run(1000);
        EXPECT_FLOAT_EQ(player.m_fPitch, dy > 0 ? 0.4f * kPi : -0.4f * kPi);
    }
}

TEST_F(Player, MovementRampsStepByStep)
{
    // bits, steps, forward, side, yaw, pitch after them (from rest, on the ground, walking).
    struct Case
    {
        DWORD bits;
        int steps;
        float F, S, R, P;
    };
    const Case cases[] = {
        {ePA_FORWARD, 1, 0.5f, 0, 0, 0},
        {ePA_FORWARD, 5, 2.5f, 0, 0, 0},
        {ePA_FORWARD | ePA_RUN, 1, 7.7f / 10, 0, 0, 0},
        {ePA_FORWARD | ePA_RUN, 10, 7.7f, 0, 0, 0},
        {ePA_BACKWARD, 5, -1.9f, 0, 0, 0},
        {ePA_BACKWARD | ePA_RUN, 5, -3.0f, 0, 0, 0},
        {ePA_FORWARD | ePA_BACKWARD, 5, 0, 0, 0, 0},
        {ePA_STRAFE_NEGATIVE, 2, 0, -0.7f, 0, 0},
        {ePA_STRAFE_POSITIVE | ePA_RUN, 10, 0, 2.5f, 0, 0},
        {ePA_TURN_POSITIVE, 5, 0, 0, kPi / 2, 0},
        {ePA_TURN_NEGATIVE | ePA_RUN, 2, 0, 0, -kPi / 5, 0},
        {ePA_LOOK_UP | ePA_LOOK_DOWN, 1, 0, 0, 0, kPi / 15},
        {ePA_LOOK_DOWN, 5, 0, 0, 0, -kPi / 3},
    };
    for (const Case& c : cases)
    {
        Heldor h(TestGuid(5), CGUID(CLSID_Heldor), nullptr);
        for (int i = 0; i < c.steps; ++i)
            h.RunIn4MS(c.bits);
        EXPECT_NEAR(h.m_fForwardSpeed, c.F, 1e-5f) << c.bits << " x" << c.steps;
        EXPECT_NEAR(h.m_fStrafeSpeed, c.S, 1e-5f) << c.bits << " x" << c.steps;
        EXPECT_NEAR(h.m_fYawRate, c.R, 1e-5f) << c.bits << " x" << c.steps;
        EXPECT_NEAR(h.m_fPitchRate, c.P, 1e-5f) << c.bits << " x" << c.steps;
    }

    // Released: 2.5 m/s brakes by 0.16 a step, to 0 in 16 steps; in the air by 0.032 with a
    // 100 ms walk ramp.
    Heldor h(TestGuid(6), CGUID(CLSID_Heldor), nullptr);
    h.m_fForwardSpeed = 2.5f;
    h.RunIn4MS(0);
    EXPECT_NEAR(h.m_fForwardSpeed, 2.34f, 1e-5f);
    for (int i = 0; i < 14; ++i)
        h.RunIn4MS(0);
    EXPECT_GT(h.m_fForwardSpeed, 0.0f);
    h.RunIn4MS(0);
    EXPECT_EQ(h.m_fForwardSpeed, 0.0f);
    h.m_bInAir = 1;
    h.RunIn4MS(ePA_FORWARD);
    EXPECT_NEAR(h.m_fForwardSpeed, 0.1f, 1e-5f);
    h.RunIn4MS(0);
    EXPECT_NEAR(h.m_fForwardSpeed, 0.1f - 0.032f, 1e-5f);

    // A forward force without keys: 7.7 / 125 twice a step, never above 7.7.
    Heldor f(TestGuid(7), CGUID(CLSID_Heldor), nullptr);
    f.m_T.ForceX = 500;
    f.RunIn4MS(0);
    EXPECT_NEAR(f.m_fForwardSpeed, 2 * 7.7f / 125, 1e-5f);
    for (int i = 0; i < 200; ++i)
        f.RunIn4MS(0);
    EXPECT_FLOAT_EQ(f.m_fForwardSpeed, 7.7f);

    // A ramp time of 0 reaches the target at once instead of dividing by zero.
    Heldor z(TestGuid(8), CGUID(CLSID_Heldor), nullptr);
    z.m_T.AccelerateNSlowdownStepsWalk = 0;
    z.m_T.LeanForwardSteps = 0;
    z.RunIn4MS(ePA_FORWARD | ePA_LEAN_POSITIVE);
    EXPECT_FLOAT_EQ(z.m_fForwardSpeed, 2.5f);
    EXPECT_FLOAT_EQ(z.m_fLean, 1.0f);
}

TEST_F(Player, LeanJumpAndFlight)
{
    // A full lean builds in 320 ms (80 steps) and comes back in 200 ms (50 steps).
    for (int i = 0; i < 40; ++i)
        player.RunIn4MS(ePA_LEAN_NEGATIVE);
    EXPECT_NEAR(player.m_fLean, -0.5f, 1e-5f);
    for (int i = 0; i < 40; ++i)
        player.RunIn4MS(ePA_LEAN_NEGATIVE);
    EXPECT_NEAR(player.m_fLean, -1.0f, 1e-5f);
    for (int i = 0; i < 49; ++i)
        player.RunIn4MS(0);
    EXPECT_LT(player.m_fLean, 0.0f);
    player.RunIn4MS(0);
    EXPECT_NEAR(player.m_fLean, 0.0f, 1e-5f);

    // One jump per press: sqrt(2 g h) = sqrt(10) walking; held, it does not jump again; in the
    // air a press only lifts by one unit.
    rts.Add(&camera, "glojumpoffS2D");
    const float z0 = player.GetPos()->m_Translation.z;
    player.RunIn4MS(ePA_JUMP);
    EXPECT_NEAR(player.m_fVerticalSpeed, std::sqrt(10.0f), 1e-5f);
    EXPECT_EQ(player.m_bJumpedOff, 1);
    EXPECT_EQ(rts.Activations("glojumpoffS2D"), 1);
    player.RunIn4MS(ePA_JUMP);
    EXPECT_NEAR(player.m_fVerticalSpeed, std::sqrt(10.0f), 1e-5f);
    player.m_bInAir = 1;
    player.RunIn4MS(0);
    player.RunIn4MS(ePA_JUMP);
    EXPECT_NEAR(player.m_fVerticalSpeed, std::sqrt(10.0f), 1e-5f);
    EXPECT_FLOAT_EQ(player.GetPos()->m_Translation.z, z0 + 2.0f);
    // The jump height setters take a negative height as it is, the sneak one too; the jump step
    // puts it to 0.
    for (const char* name : {"JumpHeightSneak", "JumpHeightWalk", "JumpHeightRun"})
    {
        Heldor j(TestGuid(7), CGUID(CLSID_Heldor), nullptr);
        Attribute row{};
        ASSERT_TRUE(Row(j, name, &row)) << name;
        float height = -2.5f, back = 0.0f;
        ASSERT_TRUE(row.set(&j, &height)) << name;
        row.get(&j, &back);
        EXPECT_EQ(back, -2.5f) << name;
    }
    Heldor sneak(TestGuid(8), CGUID(CLSID_Heldor), nullptr);
    sneak.m_T.JumpHeightSneak = -1.0f;
    sneak.RunIn4MS(ePA_JUMP);
    EXPECT_EQ(sneak.m_T.JumpHeightSneak, 0.0f);
    // A negative run height is put to 0: a run jump adds nothing.
    Heldor h(TestGuid(5), CGUID(CLSID_Heldor), nullptr);
    h.m_T.JumpHeightRun = -1.0f;
    h.RunIn4MS(ePA_JUMP | ePA_RUN);
    EXPECT_EQ(h.m_T.JumpHeightRun, 0.0f);
    EXPECT_EQ(h.m_fVerticalSpeed, 0.0f);

    // The flight bit toggles on its rising edge; off again restores the base's values.
    Heldor f(TestGuid(6), CGUID(CLSID_Heldor), nullptr);
    const float foot = f.GetFootAngle();
    f.RunIn4MS(ePA_FLIGHT_TOGGLE);
    f.RunIn4MS(ePA_FLIGHT_TOGGLE);
    EXPECT_EQ(f.m_bFlying, 1);
    EXPECT_EQ(f.GetGravityMass(), 0.0f);
    EXPECT_FLOAT_EQ(f.GetFootAngle(), -1.0f);
    f.m_fVerticalSpeed = 2.0f;
    for (float expected : {1.2f, 0.4f, 0.0f})
    {
        f.RunIn4MS(0);
        EXPECT_NEAR(f.m_fVerticalSpeed, expected, 1e-5f);
    }
    f.RunIn4MS(ePA_FLIGHT_TOGGLE);
    EXPECT_EQ(f.m_bFlying, 0);
    EXPECT_FLOAT_EQ(f.GetGravityMass(), 80.0f);
    EXPECT_FLOAT_EQ(f.GetFootAngle(), foot);
}

TEST_F(Player, HeadBobEyeAndStepSounds)
{
    // Standing still: no bob, the eye at its offset; a full lean puts it 9.6 aside, 4.8 lower.
    player.UpdateEye();
    EXPECT_EQ(player.m_fBobUD, 0.0f);
    EXPECT_EQ(player.GetEye().m_Translation, _Point3<float>(0, 0, 42));
    player.m_fLean = 1.0f;
    player.UpdateEye();
    EXPECT_NEAR(player.GetEye().m_Translation.x, 9.6f, 1e-4f);
    EXPECT_NEAR(player.GetEye().m_Translation.z, 37.2f, 1e-4f);
    player.m_fLean = 0.5f;
    player.UpdateEye();
    EXPECT_NEAR(player.GetEye().m_Translation.x, std::pow(0.5f, 0.8f) * 9.6f, 1e-4f);

    // Walking at 2.5 m/s: 4.25 a frame, the step sound on the eighth frame; strafing 4.375.
    rts.Add(&camera, "gloRandomStepsSC");
    Heldor walker(TestGuid(5), CGUID(CLSID_Heldor), nullptr);
    walker.m_fForwardSpeed = 2.5f;
    for (int i = 0; i < 7; ++i)
        walker.UpdateEye();
    EXPECT_FLOAT_EQ(walker.m_fStepDistance, 7 * 4.25f);
    EXPECT_EQ(rts.Activations("gloRandomStepsSC"), 0);
    walker.UpdateEye();
    EXPECT_EQ(rts.Activations("gloRandomStepsSC"), 1);
    EXPECT_EQ(walker.m_fStepDistance, 0.0f);
    walker.m_fForwardSpeed = 0.0f;
    walker.m_fStrafeSpeed = 1.75f;
    walker.UpdateEye();
    EXPECT_FLOAT_EQ(walker.m_fStepDistance, 4.375f);

    // The first frame's vertical push by hand: rate 0.06 * 2.5 * 2 = 0.3, then w = 8 pi / 350.
    Heldor bob(TestGuid(6), CGUID(CLSID_Heldor), nullptr);
    bob.m_fForwardSpeed = 2.5f;
    bob.m_fBobAmplitudeUpDown = 0.8f;
    bob.UpdateEye();
    const float w = 8 * kPi / 350;
    const float rate0 = 0.15f + (1 - 0.15f * 0.15f) * 0.06f * 2.5f;
    EXPECT_NEAR(bob.m_fBobUD, w * rate0, 1e-6f);
    EXPECT_NEAR(bob.m_fBobUDRate, rate0 - w * w * rate0, 1e-6f);
    EXPECT_NEAR(bob.m_fBobLRRate, 0.15f - (4 * kPi / 350) * (4 * kPi / 350) * 0.15f, 1e-6f);
    // An upward offset is kept, a downward one scaled by 0.4.
    EXPECT_NEAR(bob.GetEye().m_Translation.z, 42 + 0.8f * bob.m_fBobUD, 1e-5f);
    bob.m_fBobUD = -0.5f;
    bob.m_fBobUDRate = 0.0f;
    bob.m_fForwardSpeed = 0.0f;
    bob.m_T.HeadbobStepTime = 0;
    bob.UpdateEye();
    EXPECT_NEAR(bob.m_fBobUD, 0.0f, 1e-6f); // slowed by 16 / 30 at a stop
    EXPECT_NEAR(bob.GetEye().m_Translation.z, 42.0f, 1e-5f);

    // The eye in the world: the body's pose times the eye, the field of view 1.2 for any eye.
    _CCoordSystem<float> pos;
    pos.m_Translation = {100, 0, 0};
    pos.RotateZ(kPi / 2);
    player.SetPos(pos);
    player.m_fLean = 0.0f;
    player.m_fPitch = 0.3f;
    player.UpdateEye();
    float fov = 0.0f;
    const _CCoordSystem<float> eye = player.GetEyeCoordSystem(7, fov);
    EXPECT_FLOAT_EQ(fov, 1.2f);
    EXPECT_NEAR(eye.m_Translation.z, 42.0f, 1e-4f);
    EXPECT_NEAR(eye.GetForward().z, std::sin(0.3f), 1e-5f);
}

TEST_F(Player, TheCameraIsLockedThroughItsSlaveAndTakesThePlayersEye)
{
    Start();
    const tagSCO master = camera.GetCurrentMaster();
    EXPECT_EQ(std::memcmp(&master, &player.GetHandle().Get(), 16), 0);
    // A second lock pushes nothing: one unlock gives the camera up.
    player.LockCamera();
    EXPECT_EQ(camera.GetMasterCount(), 1);

    // What the camera asks its master for.
    void* part = nullptr;
    const Handle top(camera.GetCurrentMaster());
    ASSERT_TRUE(top.QueryInterface(ID_ISCO_HasEye, &part));
    auto* eye = static_cast<ISCO_HasEye*>(part);
    tagCInputElement lean[] = {{0, 0, ePA_LEAN_POSITIVE, player.m_dwStepTime}};
    SetClock(player.m_dwStepTime + 320);
    player.SetInputData(lean, 1);
    player.Run(1000);
    float fov = 0.0f;
    EXPECT_NEAR(eye->GetEyeCoordSystem(1, fov).m_Translation.x, 9.6f, 1e-3f);
    eye->ReleaseInterface();

    // Held by another master, the player does not step.
    tagSCO dialog{};
    dialog.Data1 = 77;
    ASSERT_TRUE(camera.Lock(dialog));
    const DWORD stepTime = player.m_dwStepTime;
    SetClock(stepTime + 100);
    player.SetInputData(lean, 1);
    player.Run(1100);
    EXPECT_EQ(player.m_dwStepTime, stepTime);
    camera.Unlock(dialog);
    player.UnlockCamera();
    EXPECT_EQ(camera.GetMasterCount(), 0);

    // A camera without the slave part: a message, and the player deactivates itself.
    RtsObject plain(TestGuid(20), CGUID(), nullptr);
    rts.Add(&plain, "Plain");
    rts.SetCamera(plain.GetHandle());
    player.Run(1200);
    ASSERT_FALSE(rts.messages.empty());
    EXPECT_EQ(rts.messages.back(), "2 Heldor::Run: No Camera (with Slave interface) found");
    ASSERT_FALSE(rts.calls.empty());
    EXPECT_FALSE(rts.calls.back().activate);
    EXPECT_EQ(rts.calls.back().target, player.GetHandle());
}

TEST_F(Player, ViewSwitchToTheBodyAndBackAndThrowing)
{
    PlayerBody body(30);
    float bodyRadius = 16.0f;
    body.SetPhysicalObjectRadius(&bodyRadius);
    rts.Add(&body, "Body");
    player.SetLoading(false);
    tagSCO b{};
    static_cast<_GUID&>(b) = body.GetHandle().Get();
    ASSERT_TRUE(player.SetCharacter2(&b));
    Start();
    _CCoordSystem<float> pos;
    pos.m_Translation = {0, 0, 100};
    player.SetPos(pos);
    player.SetVelocity({1, 2, 0});
    player.SetAngularVelocity({0, 0, 0.5f});
    const _Point3<float> v = player.GetVelocity();

    player.SetFirstPersonCamera(false);
    EXPECT_FALSE(player.GetFirstPersonCamera());
    EXPECT_EQ(camera.GetMasterCount(), 0);
    EXPECT_EQ(player.GetVelocity(), _Point3<float>());
    EXPECT_FLOAT_EQ(body.GetPos()->m_Translation.z, 104.0f);
    EXPECT_TRUE(rts.calls.back().activate);
    EXPECT_EQ(rts.calls.back().target, body.GetHandle());

    player.SetFirstPersonCamera(true);
    EXPECT_EQ(camera.GetMasterCount(), 1);
    EXPECT_EQ(player.GetVelocity(), v);
    EXPECT_FLOAT_EQ(player.GetAngularVelocity().z, 0.5f);
    EXPECT_FLOAT_EQ(player.GetPos()->m_Translation.z, 100.0f);
    EXPECT_TRUE(player.LookAt(tagSCO{}));

    // Thrown from the eye, which lies outside 1.1 x 12 + 4 from the centre; mass 0 counts as 1.
    Massoria item(TestGuid(40), CGUID(), nullptr);
    float r = 4.0f, m = 0.0f;
    item.SetPhysicalObjectRadius(&r);
    item.SetCollisionMass(m);
    rts.Add(&item, "Item");
    player.UpdateEye();
    ASSERT_TRUE(player.ThrowItem(item.GetHandle(), 5.0f));
    EXPECT_NEAR(item.GetPos()->m_Translation.z, 142.0f, 1e-3f);
    EXPECT_NEAR(item.GetVelocity().Length(), 5.0f, 1e-3f);
    EXPECT_FALSE(player.ThrowItem(camera.GetHandle(), 5.0f));
}

// The editor marker goes through the render library's one device pointer: legs, body and head as
// cylinders and a ball, the collision sphere in transparent red around the position. No device,
// no drawing.
TEST_F(Player, EditorMarkerDrawsOnTheRenderLibrarysDevice)
{
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(50.0f, -20.0f, 8.0f);
    player.SetPos(pos);
    CRecordingDevice device;
    device.OpenForTest(64, 64);
    RE = &device;
    player.Draw3D(nullptr);
    RE = nullptr;

    // Five cylinders of two caps and a side each, then the head and the sphere.
    ASSERT_EQ(device.draws.size(), 17u);
    for (std::size_t i = 0; i < device.draws.size(); ++i)
    {
        const CRecordingDevice::CDraw& draw = device.draws[i];
        EXPECT_EQ(draw.op, i < 15 ? "DrawPrimitive" : "DrawIndexedPrimitive") << i;
        EXPECT_EQ(draw.fvf, CLVertex::FVF) << i;
        // The solids are shaded by a fixed light: alpha and hue are those of the marker's colours.
        const std::uint32_t c = draw.Vertex<CLVertex>(0).diffuse;
        const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        if (i < 16)
            EXPECT_TRUE(c >> 24 == 0xFF && r > 0 && r == g && g == b) << i << std::hex << " " << c;
        else
            EXPECT_TRUE(c >> 24 == 0x33 && r > 0 && g == 0 && b == 0) << std::hex << c;
    }
    // The sphere lies around the player's position.
    const CRecordingDevice::CDraw& sphere = device.draws.back();
    _Point3<float> low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    for (std::uint32_t i = 0; i < sphere.vertexCount; ++i)
    {
        const CLVertex& v = sphere.Vertex<CLVertex>(i);
        low = _Point3<float>(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
        high = _Point3<float>(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
    }
    EXPECT_NEAR((low.x + high.x) * 0.5f, 50.0f, 0.01f);
    EXPECT_NEAR((low.y + high.y) * 0.5f, -20.0f, 0.01f);
    EXPECT_NEAR((low.z + high.z) * 0.5f, 8.0f, 0.01f);
    EXPECT_GT(high.x - low.x, player.GetRadius());
    EXPECT_LE(high.x - low.x, 2.0f * player.GetRadius() + 0.01f);

    device.draws.clear();
    player.Draw3D(nullptr);
    EXPECT_TRUE(device.draws.empty());
}
