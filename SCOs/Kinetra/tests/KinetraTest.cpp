// The motion object over a model from the animation writer and a matrix from the matrix writer:
// phase sequencing frame by frame, commands, turning, way-graph orders, locking, the record.
#include "Kinetra.h"

#include "AnimObjectPlayer.h"

#include <FakeRts.h>
#include <IMFile.h>
#include <ISCO_WayGraph.h>
#include <MemFileManager.h>
#include <MemoryStorage.h>
#include <MtxWriter.h>
#include <Pixelwerk.h>
#include <RecordingDevice.h>
#include <TanmWriter.h>
#include <TestObjects.h>
#include <functional>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr DWORD kNone = 0xFFFFFFFF;
// A phase id carries the phase number in its upper 16 bits: Id(Walk) is 0x10000 and Id(Idle) is 0.
// Model phases are numbered in the order Model adds them, so ids written here match those the
// object reports.
constexpr DWORD Id(DWORD phase)
{
    return phase << 16;
}
// The order is shared: it indexes kNames, it is the order in which Model adds the phases and it
// gives the ids in the matrix. A new phase goes in front of PhaseCount and into kNames at the same
// place.
enum Phases : DWORD
{
    Idle,
    Walk,
    Start,
    Stop,
    Turn90L,
    Turn90R,
    Turn180B,
    Idle2,
    PhaseCount
};
// Turn90L and Turn90R are a left and right pair, while the name with the leading underscore stands
// for one phase that serves both ways; TurnPhasesAreBuiltFromTheNames checks this.
const char* const kNames[] = {"Idle", "Walk", "Start", "Stop", "Turn90L", "Turn90R", "_Turn180B", "Idle2"};
constexpr DWORD kFrame = 50;

// Adds the file size that CTransMatrix::FindFile judges by. The file is opened just to ask its
// length and closed again; a name that opens nothing reports size 0, which means not found.
class SizedFiles : public aktenhof_test::MemFileManager
{
public:
    HRESULT GetFileInfo(const char* name, DWORD*, DWORD*, DWORD* size, FILETIME*) override
    {
        IMFile* file = nullptr;
        Open(name, 0, 0, &file);
        *size = 0;
        if (file)
        {
            file->GetLength(size);
            Close(&file);
        }
        return S_OK;
    }
};

// The runtime the object talks to: the clock moves only when a test sets now, so due times can be
// compared exactly, and activations are kept in order.
class KRts : public FakeRts
{
public:
    SizedFiles files;
    DWORD now = 1000;
    std::vector<GUID> activated;
    std::vector<std::string> lines;
    std::function<void(const Handle&)> onActivate;
    IAktenhof* GetFileManager() override { return &files; }
    DWORD GetTime() override { return now; }
    void Activate(Handle, Handle target, bool, bool) override
    {
        activated.push_back(target.Get());
        if (onActivate)
            onActivate(target);
    }
    // Looks for a part of a message in all those collected so far. No test clears them, so a check
    // that something was not said covers the whole test up to that line.
    bool Said(const std::string& text) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
};

tanmwriter::Cell Quad(std::uint32_t endTime)
{
    return tanmwriter::SquareCell(endTime, "skin");
}

// Every phase has two cells of one frame each; "Walk" moves forward.
std::vector<std::uint8_t> Model()
{
    tanmwriter::Writer w(104, 1.0f);
    w.BeginContainer('1', "anim");
    w.AddBmp("skin", 2, 2, 0x00FF00);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    for (DWORD p = 0; p < PhaseCount; ++p)
    {
        w.BeginPhase(kNames[p], 0, p == Walk ? 200 : 0);
        auto second = Quad(2 * kFrame);
        second.hasTopology = false;
        w.AddCell(Quad(kFrame));
        w.AddCell(second);
        w.End();
    }
    w.End();
    w.End();
    return w.Finish();
}

// Default has Idle and Idle2; Walk goes through Start and back through Stop; turns to left and right.
std::vector<std::uint8_t> Matrix(std::int32_t version = 6)
{
    // A row is its type, its variations and one list per source row, in the order of the rows
    // themselves. Row 0 has Stop in column 1, the way from Walk to Idle, and row 1 has Start in
    // column 0. Empty lists are valid transitions with no phase in between. Types must ascend, or
    // Parse leaves rows unmatched. _Turn180B is in no row, which the test of looking behind relies
    // on.
    std::vector<mtxwriter::Row> rows(4);
    rows[0] = {0, {Id(Idle), Id(Idle2)}, {{}, {Id(Stop)}, {}, {}}};
    rows[1] = {1, {Id(Walk)}, {{Id(Start)}, {}, {}, {}}};
    rows[2] = {16, {Id(Turn90L)}, {{}, {}, {}, {}}};
    rows[3] = {17, {Id(Turn90R)}, {{}, {}, {}, {}}};
    return mtxwriter::Write(version, std::vector<std::string>(kNames, kNames + PhaseCount), rows);
}

// A master that writes down what it hears. Offering ISCO_MotionCallback is what Lock asks for; a
// PlainObject alone is refused. slave must be set before unlockOnStop is used.
class Master : public PlainObject, public ISCO_MotionCallback
{
public:
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_MotionCallback)
            return OfferInterface(static_cast<ISCO_MotionCallback*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, a, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void OnMotionStopped(Handle) override
    {
        calls.push_back("stopped");
        if (unlockOnStop)
            slave->Unlock(GetHandle().ToSCO());
    }
    bool OnMotionLooped(Handle) override
    {
        calls.push_back("looped");
        return keepLooping;
    }
    void OnMotionCollision(Handle, Handle other) override { calls.push_back(other.IsNull() ? "scene" : "object"); }
    void OnMotionError(Handle, int e) override { calls.push_back("error " + std::to_string(e)); }
    std::vector<std::string> calls;
    bool keepLooping = true;
    bool unlockOnStop = false;
    Kinetra* slave = nullptr;
};

class WayGraph : public PlainObject, public ISCO_WayGraph
{
public:
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_WayGraph)
            return OfferInterface(static_cast<ISCO_WayGraph*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, a, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    bool LoadWayGraph(const char*) override { return true; }
    bool GoTo(Handle, int gait, tagVector p, Handle) override
    {
        calls.push_back("GoTo " + std::to_string(gait) + " " + std::to_string(int(p.x)) + "," +
                        std::to_string(int(p.y)));
        return true;
    }
    bool Follow(Handle, int gait, Handle, float d, bool, Handle) override
    {
        calls.push_back("Follow " + std::to_string(gait) + " " + std::to_string(int(d)));
        return true;
    }
    // Throws a plain int, which a handler for std::exception does not catch, and does so before
    // noting the call, so a thrown Flee leaves no entry in calls.
    bool Flee(Handle, int, Handle, float, bool, Handle) override
    {
        if (throwOnFlee)
            throw 1;
        calls.push_back("Flee");
        return true;
    }
    // Finds 7,8 for any area but Nowhere. The point is written even on failure, so the answer
    // alone decides whether the caller may use it.
    bool FindFreePosition(const char* area, float radius, tagVector& out) override
    {
        calls.push_back(std::string("Find ") + area + " " + std::to_string(radius > 0));
        out = tagVector{7, 8, 0};
        return std::strcmp(area, "Nowhere") != 0;
    }
    bool FreeSlave(Handle) override
    {
        calls.push_back("Free");
        return true;
    }
    bool GetCurrentWaygraphCommand(tagSCO, tagWaygraphCommand& out) override
    {
        out = {};
        out.command = eWGC_FOLLOW;
        calls.push_back("GetCommand");
        return true;
    }
    void SetCurrentWaygraphCommand(tagSCO, const tagWaygraphCommand& c) override
    {
        calls.push_back("SetCommand " + std::to_string(c.command));
    }
    std::vector<std::string> calls;
    bool throwOnFlee = false;
};

class GraphLevel : public RecordingLevel
{
public:
    Handle graph;
    Handle GetPfadnet() const override { return graph; }
};

class KinetraTest : public ::testing::Test
{
protected:
    // The runtime, the device and the frame time are reached through globals, so they must stand
    // before the first Kinetra is made. The matrix goes in under the animation's name with .mtx,
    // where loading the animation looks for it.
    void SetUp() override
    {
        rts.SetAsRuntime();
        device.OpenForTest(32, 32);
        ::RE = &device;
        Tessaro::m_pdwFrameTime = &frame;
        rts.files.Add("Hero.anp", Model());
        rts.files.Add("Hero.mtx", Matrix());
    }
    // The globals point into this fixture, which is gone after the test. Objects a test made are
    // its locals and are destroyed before this runs, so they still see the device.
    void TearDown() override
    {
        Tessaro::m_pdwFrameTime = nullptr;
        ::RE = nullptr;
    }
    std::unique_ptr<Kinetra> Make(const char* name = "Hero", const char* file = "Hero.anp")
    {
        _GUID g{};
        g.Data1 = ++serial;
        auto k = std::make_unique<Kinetra>(CGUID(g), CGUID(CLSID_Kinetra), nullptr);
        // Registered before the file is set, because loading already writes messages with the
        // object's name.
        rts.Add(k.get(), name);
        if (file)
        {
            EXPECT_TRUE(k->SetFileName(file));
        }
        return k;
    }
    // After loading, placed at the origin facing +y.
    static void Ready(Kinetra& k)
    {
        k.AfterLoad();
        k.SetPos(_CCoordSystem<float>());
    }
    // One frame of the animation; the name of the phase that plays after it.
    static std::string Frame(Kinetra& k)
    {
        k.GetPlayer()->Advance(kFrame);
        const char* name = k.GetActPhaseName();
        return name ? name : "?";
    }
    static std::vector<std::string> Frames(Kinetra& k, int n)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(Frame(k));
        return out;
    }
    KRts rts;
    CRecordingDevice device;
    DWORD frame = kFrame;
    DWORD serial = 100;
};

using Seq = std::vector<std::string>;

TEST_F(KinetraTest, LoadsItsMatrixWithTheAnimation)
{
    auto k = Make();
    EXPECT_TRUE(k->GetMatrix().IsValid());
    EXPECT_TRUE(rts.Said("Hero: Matrixfile loaded: Hero.mtx"));
    EXPECT_EQ(k->GetNumPhases(), DWORD(PhaseCount));
    EXPECT_FALSE(rts.Said("has not the same count"));
    EXPECT_TRUE(k->SupportState(ePT_WALK));
    EXPECT_FALSE(k->SupportState(ePT_RUN));

    // The phase counts compared both ways: a matrix naming one phase fewer is reported, one of
    // version 1 (it names none) is not.
    const std::string warning = "has not the same count of Phases as the ATT-Object! This can cause undefined "
                                "behaviour!";
    std::vector<mtxwriter::Row> rows(1);
    rows[0] = {0, {Id(Idle)}, {{}}};
    rts.files.Add("Short.anp", Model());
    rts.files.Add("Short.mtx", mtxwriter::Write(6, std::vector<std::string>(kNames, kNames + PhaseCount - 1), rows));
    auto shorter = Make("Short", "Short.anp");
    EXPECT_TRUE(shorter->GetMatrix().IsValid());
    EXPECT_TRUE(rts.Said("2 Kinetra::OnLoadedATT: Short: Matrixfile Short.mtx " + warning));
    rts.files.Add("Old.anp", Model());
    // Version 1 carries no names at all, so its count of 0 is not held against the model.
    rts.files.Add("Old.mtx", mtxwriter::Write(1, {}, rows));
    auto old = Make("Old", "Old.anp");
    EXPECT_TRUE(old->GetMatrix().IsValid());
    EXPECT_FALSE(rts.Said("Old: Matrixfile Old.mtx has not"));

    rts.files.Add("Solo.anp", Model());
    // No Solo.mtx was added. A command that goes by motion type needs the matrix and fails, while
    // a phase name can be found in the animation itself.
    auto solo = Make("Solo", "Solo.anp");
    EXPECT_FALSE(solo->GetMatrix().IsValid());
    EXPECT_TRUE(rts.Said("Solo: Could not open Matrixfile: Solo.mtx"));
    EXPECT_FALSE(solo->Walk(true));
    EXPECT_TRUE(rts.Said("Matrix for Solo not available. Check the Matrixfile!"));
    // Without a matrix a phase by name switches at once.
    EXPECT_TRUE(solo->SetPhaseByName(const_cast<char*>("Walk"), true));
    EXPECT_EQ(solo->GetCurrentPhaseId(), Id(Walk));
}

TEST_F(KinetraTest, WalkAndStopThroughTheirTransitionsFrameByFrame)
{
    auto k = Make();
    Ready(*k);
    EXPECT_EQ(k->GetWantedPhase(), Id(Idle));
    // The next phase is decided when a phase's last cell starts: one frame ahead.
    EXPECT_EQ(Frames(*k, 2), (Seq{"Idle", "Idle"}));
    // By now the next round of Idle is already chosen, so the command shows only after two more
    // Idle frames; then come the two cells of Start and the loop of Walk.
    ASSERT_TRUE(k->Walk(true));
    EXPECT_EQ(k->GetTransitionCount(), 1);
    EXPECT_TRUE(k->Walk(true)); // the same command again changes nothing
    EXPECT_EQ(k->GetTransitionCount(), 1);
    EXPECT_EQ(Frames(*k, 8), (Seq{"Idle", "Idle", "Start", "Start", "Walk", "Walk", "Walk", "Walk"}));
    EXPECT_EQ(k->GetCurrentState(), ePT_WALK);
    // The same lag on the way back: two frames of Walk, then Stop from row 0, column 1, then Idle.
    ASSERT_TRUE(k->Default(false));
    EXPECT_EQ(Frames(*k, 6), (Seq{"Walk", "Walk", "Stop", "Stop", "Idle", "Idle"}));
    EXPECT_EQ(k->GetCurrentPhaseId(), Id(Idle));
    EXPECT_EQ(k->GetCurrentState(), ePT_DEFAULT);
}

TEST_F(KinetraTest, PhaseEndsLeaveTheNextPhaseAttributeAsItWasSet)
{
    auto k = Make();
    Ready(*k);
    DWORD next = Id(Idle2);
    ASSERT_TRUE(k->SetNextPhase(&next));
    ASSERT_TRUE(k->Walk(true));
    EXPECT_EQ(Frames(*k, 8).back(), "Walk");
    ASSERT_TRUE(k->Default(false));
    EXPECT_EQ(Frames(*k, 6).back(), "Idle");
    DWORD stored = 0;
    ASSERT_TRUE(k->GetNextPhase(&stored));
    EXPECT_EQ(stored, Id(Idle2)) << "the motion decides its phases without writing the attribute";
}

TEST_F(KinetraTest, LoopingPicksVariationsByPlayMode)
{
    auto k = Make();
    Ready(*k);
    // Row 0 has two variations, so next goes from slot 0 to (0 + 1) % 2 = 1, Idle2, and from there
    // to (1 + 1) % 2 = 0, Idle again.
    k->SetPlayMode(ePM_NEXT);
    k->Default(true);
    EXPECT_EQ(Frames(*k, 8), (Seq{"Idle", "Idle", "Idle", "Idle", "Idle2", "Idle2", "Idle", "Idle"}));
    EXPECT_EQ(k->SetPlayMode(ePM_FIRST), ePM_NEXT);
}

TEST_F(KinetraTest, TurnCommandsUseTheirPhases)
{
    auto k = Make();
    Ready(*k);
    // The turn rows have empty transition lists, so the turn follows Idle directly, and without
    // looping Idle comes back after one round.
    ASSERT_TRUE(k->TurnLeft(false));
    EXPECT_EQ(Frames(*k, 6), (Seq{"Idle", "Idle", "Turn90L", "Turn90L", "Idle", "Idle"}));
    ASSERT_TRUE(k->TurnRight(false));
    EXPECT_EQ(Frames(*k, 6), (Seq{"Idle", "Idle", "Turn90R", "Turn90R", "Idle", "Idle"}));
}

TEST_F(KinetraTest, EndActivatorFiresAtTheMotionEndAndCanRenewItself)
{
    auto k = Make();
    Ready(*k);
    PlainObject script;
    rts.Add(&script, "Script");
    // The first run after loading takes the due time 0 (nothing is pending yet).
    k->Run(rts.now);
    EXPECT_TRUE(rts.activated.empty());
    ASSERT_TRUE(k->SetPhaseAct(const_cast<char*>("Stop"), false, script.GetHandle().ToSCO()));
    // The script plays the next phase and names itself again while it is activated.
    int runs = 0;
    // Only the first activation renews the order; otherwise the script would name itself again at
    // each end and the count would not settle at 2.
    rts.onActivate = [&](const Handle&)
    {
        if (++runs == 1)
            k->SetPhaseAct(const_cast<char*>("Start"), false, script.GetHandle().ToSCO());
    };
    // Twelve frames are room for Stop, the renewed Start and the return to Idle. For a count of 2
    // the activator set during the call must survive that call.
    Frames(*k, 12);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(k->GetEndActivatorHandle().IsNull());
}

TEST_F(KinetraTest, CommandEdgeCases)
{
    auto k = Make();
    Ready(*k);
    // PickUp refuses mode 3 with a message, and 18 is one past the last standard type, so
    // PhaseTypeName gives ePT_INVALID for it.
    EXPECT_FALSE(k->PickUp(ePICKUPMODE(3)));
    EXPECT_TRUE(rts.Said("unknown PickUpMode or not supported"));
    EXPECT_FALSE(k->SetStdPhaseWithActivator(ePHASETYPE(18), true, tagSCO{}));
    EXPECT_TRUE(rts.Said("Hero - invalid Parameter in_eMotionType: ePT_INVALID"));
    EXPECT_FALSE(k->SetPhaseByName(const_cast<char*>("Fly"), true));
    EXPECT_TRUE(rts.Said("Hero - Phase 'Fly' not found"));
    EXPECT_FALSE(k->SetPhaseCat(const_cast<char*>("Talk"), const_cast<char*>("closeup"), false));
    EXPECT_TRUE(rts.Said("Hero - Phase 'Talk' from Category 'closeup' and 'Dialog_Neutral' not found"));
    EXPECT_FALSE(k->CombatAction(0));
    EXPECT_EQ(k->GetWantedPhase(), k->GetCurrentPhaseId());

    // Jump sets the velocity along the forward axis tilted up, whatever the matrix answers.
    Frames(*k, 2);
    k->SetGravityMass(2.0f);
    EXPECT_FALSE(k->Jump(false, 0.0f, 4.0f));
    EXPECT_FLOAT_EQ(k->Massoria::GetVelocity().y, 2.0f);

    // The way graph's factors: a speed factor outside its range is clamped and taken back at the end.
    const float scale = k->GetSpeedScaleValue();
    // Zero and 250 lie outside the range and come back as its ends, 0.01 and 100. The scale is
    // multiplied by the clamped value, so 250 gives a hundredfold speed.
    for (float factor : {0.0f, 250.0f})
    {
        k->Default(true);
        // Lets the second round return from Walk through Stop to Idle first, so that both rounds
        // start with a real transition.
        Frames(*k, 4);
        ASSERT_TRUE(k->SetStdPhaseWithFactors(ePT_WALK, 0.5f, factor));
        EXPECT_FLOAT_EQ(k->GetTransitionSpeedFactor(), factor == 0.0f ? 0.01f : 100.0f);
        EXPECT_FLOAT_EQ(k->GetSpeedScaleValue(), scale * k->GetTransitionSpeedFactor());
        EXPECT_FLOAT_EQ(k->GetMovementFactor(), 0.5f);
        // Start has to end before the factors are taken back, so this steps until Walk plays; the
        // limit of 6 keeps a failure from looping forever.
        for (int i = 0; i < 6 && k->GetCurrentPhaseId() != Id(Walk); ++i)
            Frame(*k);
        EXPECT_FLOAT_EQ(k->GetSpeedScaleValue(), scale);
        EXPECT_FLOAT_EQ(k->GetMovementFactor(), 1.0f);
    }
    EXPECT_TRUE(rts.Said("'Hero': transition speed factor invalid"));
}

TEST_F(KinetraTest, TurnPhasesAreBuiltFromTheNames)
{
    auto k = Make();
    Ready(*k);
    const auto& turns = k->GetTurnPhases();
    // Three turn phases make two entries in rising order of angle: 90 degrees with a phase for
    // each side and 180 degrees with the same phase on both. Angles are in radians.
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_NEAR(turns[0].fAngle, 3.14159265f / 2, 1e-6);
    EXPECT_EQ(turns[0].dwPhaseLeft, Id(Turn90L));
    EXPECT_EQ(turns[0].dwPhaseRight, Id(Turn90R));
    EXPECT_EQ(turns[1].dwPhaseLeft, Id(Turn180B));
    EXPECT_EQ(turns[1].dwPhaseRight, Id(Turn180B));
    // The smallest entry not below the angle is taken: 100 degrees gives 180 and 45 gives 90.
    // Nothing reaches 200, so the largest serves.
    EXPECT_EQ(k->FindTurnPhase(100 * 3.14159265f / 180)->dwPhaseLeft, Id(Turn180B));
    EXPECT_EQ(k->FindTurnPhase(200 * 3.14159265f / 180)->dwPhaseLeft, Id(Turn180B));
    EXPECT_EQ(k->FindTurnPhase(45 * 3.14159265f / 180)->dwPhaseLeft, Id(Turn90L));
}

TEST_F(KinetraTest, LookingTurnsByPhaseAboveTenDegreesAndByTimeBelow)
{
    auto k = Make();
    Ready(*k);
    Frames(*k, 2);
    PlainObject target;
    rts.Add(&target, "Target");
    // The object faces +y (heading 90 degrees); the target lies at heading 6 degrees: a right turn.
    _CCoordSystem<float> pos;
    // atan2(1000, 10000) is about 5.7 degrees, so the turn is some 84 degrees to the right, well
    // over the ten-degree limit, and Turn90R is the phase that covers it.
    pos.m_Translation = _Point3<float>(10000, 1000, 0);
    target.SetPos(pos);
    ASSERT_TRUE(k->LookAt(target.GetHandle().ToSCO()));
    EXPECT_TRUE(k->IsLookAtBound());
    EXPECT_EQ(k->GetWantedPhase(), Id(Turn90R)); // through the matrix: from the next phase end on
    for (int i = 0; i < 4 && k->GetCurrentPhaseId() != Id(Turn90R); ++i)
        Frame(*k);
    ASSERT_EQ(k->GetCurrentPhaseId(), Id(Turn90R));
    // TurnTo begins the turn once its phase plays; the turn lasts as long as the phase, two cells
    // or 100 ms.
    ASSERT_TRUE(k->TurnTo());
    EXPECT_TRUE(k->IsTurnPhaseRunning());
    EXPECT_EQ(k->GetDueTime(), rts.now + 2 * kFrame);
    // The heading is taken from the model's origin, a unit off the object's position.
    EXPECT_NEAR(k->GetWantedHeading(), std::atan2(1000.0, 10000.0), 1e-3);
    EXPECT_NEAR(k->GetTurnTimeSeconds(), 0.1f, 1e-6) << k->GetPhaseLength(Id(Turn90R));

    // Five degrees to the left at 360 degrees a second: a timed turn of 13 ms.
    auto near = Make("Near");
    Ready(*near);
    // 95 degrees is 5 to the left of +y. At 360 degrees a second that takes 5 / 360 s = 13.9 ms,
    // cut to 13, and the phase stays Idle because no turn phase is used.
    const double a = (90.0 + 5.0) * 3.14159265358979 / 180.0;
    pos.m_Translation = _Point3<float>(float(10000 * std::cos(a)), float(10000 * std::sin(a)), 0);
    target.SetPos(pos);
    PlainObject done;
    rts.Add(&done, "Done");
    rts.feedback.OpenConsole("Near", 80, 40);
    ASSERT_TRUE(near->LookAtWithActivator(target.GetHandle().ToSCO(), done.GetHandle().ToSCO()));
    EXPECT_EQ(near->GetDueTime(), rts.now + 13);
    EXPECT_NEAR(near->GetTurnTimeSeconds(), 0.013f, 1e-6);
    EXPECT_NEAR(near->GetWantedHeading(), a, 1e-3);
    EXPECT_EQ(near->GetWantedPhase(), Id(Idle));
    // Across the seam behind the object the turn is the short way round.
    pos.m_Translation = _Point3<float>(-10000, -100, 0);
    target.SetPos(pos);
    auto behind = Make("Behind");
    Ready(*behind);
    ASSERT_TRUE(behind->LookAt(target.GetHandle().ToSCO()));
    // 90.6 degrees to the left, not 269 to the right: the next larger turn phase, not in the matrix, plays at once.
    EXPECT_EQ(behind->GetCurrentPhaseId(), Id(Turn180B));
}

TEST_F(KinetraTest, RunFiresTheDueTimeAndDropsTheTarget)
{
    auto k = Make();
    Ready(*k);
    PlainObject target, done;
    rts.Add(&target, "Target");
    rts.Add(&done, "Done");
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(-1, 100, 0);
    target.SetPos(pos);
    ASSERT_TRUE(k->LookAtWithActivator(target.GetHandle().ToSCO(), done.GetHandle().ToSCO()));
    const DWORD due = k->GetDueTime();
    // The clock is set to exactly the due time: reaching it is enough to fire. Afterwards the due
    // time is NoDueTime, so a later Run has nothing to fire.
    rts.now = due;
    k->Run(rts.now);
    ASSERT_EQ(rts.activated.size(), 1u);
    EXPECT_EQ(Handle(rts.activated[0]), done.GetHandle());
    EXPECT_FALSE(k->IsLookAtBound());
    EXPECT_TRUE(k->GetLookAtTargetHandle().IsNull());
    EXPECT_EQ(k->GetDueTime(), Kinetra::NoDueTime);
}

TEST_F(KinetraTest, AMasterBelowTheCurrentOneThatUnlocksLeavesItHearingTheMotion)
{
    auto k = Make();
    Ready(*k);
    Master first, second;
    first.slave = second.slave = k.get();
    rts.Add(&first, "First");
    rts.Add(&second, "Second");
    ASSERT_TRUE(k->Lock(first.GetHandle().ToSCO()));
    ASSERT_TRUE(k->Lock(second.GetHandle().ToSCO()));
    // First lies below Second in the stack. Taking it out must leave Second's callback bound,
    // which the loop of Walk then proves, and the master no longer in the stack hears nothing.
    EXPECT_TRUE(k->Unlock(first.GetHandle().ToSCO()));
    EXPECT_EQ(k->GetMasterCount(), 1);
    EXPECT_TRUE(k->HasMotionCallback());
    k->Walk(true);
    Frames(*k, 6);
    EXPECT_NE(std::find(second.calls.begin(), second.calls.end(), "looped"), second.calls.end());
    EXPECT_TRUE(first.calls.empty());
    // When the current master lets go, nobody is left who gave the object up.
    EXPECT_TRUE(k->Unlock(second.GetHandle().ToSCO()));
    EXPECT_EQ(k->GetMasterCount(), 0);
    EXPECT_FALSE(k->HasMotionCallback());
}

TEST_F(KinetraTest, MastersLockAndHearTheMotion)
{
    auto k = Make();
    Ready(*k);
    Master master;
    master.slave = k.get();
    rts.Add(&master, "Boss");
    PlainObject mute;
    rts.Add(&mute, "Mute");
    EXPECT_FALSE(k->Lock(mute.GetHandle().ToSCO()));
    EXPECT_TRUE(rts.Said("Hero - The SCO Mute does not support the MotionCallback-Interface!"));
    EXPECT_EQ(k->GetMasterCount(), 0);
    EXPECT_FALSE(k->Lock(tagSCO{}));
    ASSERT_TRUE(k->Lock(master.GetHandle().ToSCO()));
    EXPECT_TRUE(k->HasMotionCallback());
    EXPECT_FALSE(k->Unlock(mute.GetHandle().ToSCO()));
    EXPECT_TRUE(rts.Said("Hero - Wrong Master Mute tried to unlock me"));

    // A master holds the object: it may not look about while walking.
    k->Walk(true);
    Frames(*k, 4);
    PlainObject target;
    rts.Add(&target, "Target");
    EXPECT_FALSE(k->LookAt(target.GetHandle().ToSCO()));
    Frames(*k, 2);
    EXPECT_NE(std::find(master.calls.begin(), master.calls.end(), "looped"), master.calls.end());
    k->CollisionWithObject(target.GetHandle());
    k->CollisionWithScene();
    EXPECT_EQ(std::vector<std::string>(master.calls.end() - 2, master.calls.end()), (Seq{"object", "scene"}));

    // A master that unlocks inside its callback hears nothing after it.
    master.unlockOnStop = true;
    k->StopLoop();
    // Cleared after StopLoop, so the list compared below holds just what the frames bring: one
    // stopped and nothing after the unlock.
    master.calls.clear();
    Frames(*k, 4);
    EXPECT_FALSE(k->HasMotionCallback());
    EXPECT_EQ(k->GetMasterCount(), 0);
    EXPECT_EQ(master.calls, (Seq{"stopped"}));
}

TEST_F(KinetraTest, WayGraphCommandsGoToTheLevelsGraph)
{
    auto k = Make();
    EXPECT_FALSE(k->GoToPoint(1, tagVector{1, 2, 3}, tagSCO{}));
    EXPECT_TRUE(rts.Said("Hero: GetWayGraph failed"));

    GraphLevel level;
    WayGraph graph;
    level.graph = graph.GetHandle();
    rts.Add(&level, "Level");
    rts.Add(&graph, "Graph");
    k->SetLevel(level.GetHandle());
    EXPECT_TRUE(k->GoToPoint(1, tagVector{1, 2, 3}, tagSCO{}));
    EXPECT_TRUE(k->GoToLocation(2, const_cast<char*>("Market"), tagSCO{}));
    EXPECT_FALSE(k->GoToLocation(2, const_cast<char*>("Nowhere"), tagSCO{}));
    // 31 characters and the terminator make the longest name that is accepted. One more is refused
    // before the graph is asked, so no Find for it appears in the list below.
    const std::string name31(31, 'a');
    EXPECT_TRUE(k->GoToLocation(0, const_cast<char*>(name31.c_str()), tagSCO{}));
    EXPECT_FALSE(k->GoToLocation(0, const_cast<char*>((name31 + "b").c_str()), tagSCO{}));
    EXPECT_TRUE(rts.Said("String for Destination to long"));
    EXPECT_TRUE(k->Follow(1, graph.GetHandle().ToSCO(), 3.0f, true, tagSCO{}));
    // The int thrown by the graph must not get out of Flee; it becomes a message and a false
    // answer, and the reference is still given back, as the last check shows.
    graph.throwOnFlee = true;
    EXPECT_FALSE(k->Flee(1, graph.GetHandle().ToSCO(), 3.0f, true, tagSCO{}));
    EXPECT_TRUE(rts.Said("Hero - unknown exception in Flee from Pfadnet"));
    EXPECT_TRUE(k->FreeFromWGMaster());
    tagWaygraphCommand order{};
    EXPECT_TRUE(k->GetCurrentWaygraphCommand(order));
    EXPECT_EQ(order.command, DWORD(eWGC_FOLLOW));
    EXPECT_TRUE(k->SetCurrentWaygraphCommand(order));
    // A location takes two calls, Find and then GoTo with the point found; Nowhere stops after
    // Find. The refused long name and the thrown Flee have no entry.
    EXPECT_EQ(graph.calls, (Seq{"GoTo 1 1,2", "Find Market 1", "GoTo 2 7,8", "Find Nowhere 1", "Find " + name31 + " 1",
                                "GoTo 0 7,8", "Follow 1 3", "Free", "GetCommand", "SetCommand 2"}));
    // Every reference taken for a command was given back.
    EXPECT_EQ(rts.queries, rts.releases);
}

TEST_F(KinetraTest, InterfacesAreItsParts)
{
    auto k = Make();
    void* part = nullptr;
    // The part comes back as void*, so the cast must name the interface asked for. Each part
    // handed out is released before the next one is asked for.
    ASSERT_TRUE(k->QueryInterface(ID_ISCO_Motion, &part));
    auto* motion = static_cast<ISCO_Motion*>(part);
    EXPECT_TRUE(motion->Walk(true));
    EXPECT_EQ(motion->GetCurrentPhase(), k->GetCurrentPhaseId());
    motion->ReleaseInterface();
    ASSERT_TRUE(k->QueryInterface(ID_ISCO_UserMotion, &part));
    auto* user = static_cast<ISCO_UserMotion*>(part);
    EXPECT_STREQ(user->GetCurrentPhase(), k->GetActPhaseName());
    EXPECT_TRUE(user->SupportStdPhase(ePT_WALK));
    user->ReleaseInterface();
    ASSERT_TRUE(k->QueryInterface(ID_ISCO_MotionControl, &part));
    static_cast<ISCO_MotionControl*>(part)->Turn(1.0f);
    EXPECT_FLOAT_EQ(k->GetWantedHeading(), 1.0f);
    EXPECT_FLOAT_EQ(k->GetTurnTimeSeconds(), 0.001f);
    static_cast<ISCO_MotionControl*>(part)->ReleaseInterface();
    ASSERT_TRUE(k->QueryInterface(ID_ISCO_Slave2, &part));
    EXPECT_EQ(static_cast<ISCO_Slave2*>(part)->GetSlaveHandle(), k->GetHandle());
    static_cast<ISCO_Slave2*>(part)->ReleaseInterface();
    // With no place for the pointer the call only tells whether the interface is there; nothing is
    // handed out and nothing needs releasing.
    EXPECT_TRUE(k->QueryInterface(ID_ISCO_ATT, nullptr));
}

TEST_F(KinetraTest, AttributeTableAndStartPhase)
{
    auto k = Make();
    Ready(*k);
    const char* names[] = {"StartPhase",  "DebugOn",      "eDebugMode", "LookAtTarget",
                           "LookAtSpeed", "EndActivator", "LoopMotion", "ePlayMode"};
    const DWORD types[] = {21, 8, 52, 32, 3, 32, 8, 33};
    for (DWORD i = 0; i < 8; ++i)
    {
        Attribute row{};
        char cls[64] = {};
        ASSERT_TRUE(k->GetAttributeInfo(i, &row, cls, false));
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_EQ(DWORD(row.type), types[i]);
        EXPECT_STREQ(cls, "Kinetra");
    }
    Attribute row{};
    char cls[64] = {};
    // The last argument decides whether the base class is searched too: 8 is one past the own
    // rows, and with true it becomes the first row of Tessaro.
    EXPECT_FALSE(k->GetAttributeInfo(8, &row, cls, false));
    ASSERT_TRUE(k->GetAttributeInfo(8, &row, cls, true));
    EXPECT_STREQ(row.name, "FileName");
    EXPECT_STREQ(cls, "Tessaro");

    char text[40] = "Walk";
    ASSERT_TRUE(k->GetAttributeInfo(0, &row, cls, false));
    EXPECT_TRUE(row.set(k.get(), text));
    EXPECT_EQ(k->GetCurrentPhaseId(), Id(Walk));
    // Filled to the last byte with no terminator, so the setter has to stop by itself at 31
    // characters, and the getter gives those back.
    char longText[32];
    std::memset(longText, 'x', sizeof(longText));
    EXPECT_TRUE(row.set(k.get(), longText));
    // The text in the Windows code page: "\xE4" is one byte.
    EXPECT_TRUE(rts.Said("Hero: String l\xE4nger als 31 Zeichen"));
    char back[32];
    EXPECT_TRUE(row.get(k.get(), back));
    EXPECT_EQ(std::string(back), std::string(31, 'x'));
    char empty[32] = {};
    EXPECT_TRUE(row.set(k.get(), empty));
    EXPECT_EQ(k->GetWantedPhase(), Id(Idle)); // clearing it plays the default
}

TEST_F(KinetraTest, RecordStoresByteForByteAndRefusesBadOnes)
{
    auto k = Make();
    Ready(*k);
    char start[32] = "Idle";
    k->SetStartPhase(start);
    bool on = true;
    k->SetDebugOn(&on);
    float speed = 90.0f;
    k->SetLookAtSpeed(&speed);
    ePLAYMODE mode = ePM_RANDOM;
    k->SetePlayMode(&mode);
    _GUID act{};
    act.Data1 = 4242;
    k->SetEndActivator(&act);
    Master master;
    rts.Add(&master, "Boss");
    ASSERT_TRUE(k->Lock(master.GetHandle().ToSCO()));

    MemoryStorage out;
    ASSERT_EQ(k->Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    // The version, then the master stack: int version 1, one master.
    ASSERT_GE(bytes.size(), 12u);
    // The low byte of the version. Bytes 4 to 7 are the version of the master stack and 8 to 11
    // its count, which is why the changes below hit bytes 0 and 4.
    EXPECT_EQ(bytes[0], 3);
    // Made without a file: what it holds afterwards comes from the record. Writing it again must
    // give the same bytes although the object has another name.
    auto loaded = Make("Loaded", nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(loaded->Serialize(&in), 1);
    EXPECT_EQ(loaded->GetMasterCount(), 1);
    EXPECT_EQ(loaded->GetEndActivatorHandle(), Handle(act));
    EXPECT_EQ(loaded->GetCurrentPhaseId(), k->GetCurrentPhaseId());
    MemoryStorage again;
    ASSERT_EQ(loaded->Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes);
    // After loading, the callback is bound again and the stored end activator fires at the first run.
    loaded->AfterLoad();
    EXPECT_TRUE(loaded->HasMotionCallback());

    std::vector<BYTE> newer = bytes;
    newer[0] = 4;
    auto refused = Make("Refused", nullptr);
    MemoryStorage bad(newer);
    EXPECT_EQ(refused->Serialize(&bad), 0);
    EXPECT_TRUE(refused->GetEndActivatorHandle().IsNull());
    // The cuts fall inside the version, inside the stack's count and halfway through the record. A
    // refusal may be an answer of 0 or an exception, and both count.
    for (std::size_t cut : {std::size_t(2), std::size_t(10), bytes.size() / 2})
    {
        auto shortObject = Make("Short", nullptr);
        MemoryStorage truncated(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        int result = 1;
        try
        {
            result = shortObject->Serialize(&truncated);
        }
        catch (...)
        {
            result = 0;
        }
        EXPECT_EQ(result, 0) << cut;
    }
    std::vector<BYTE> wrongStack = bytes;
    wrongStack[4] = 9; // an unknown master-stack version
    auto wrong = Make("Wrong", nullptr);
    MemoryStorage stack(wrongStack);
    EXPECT_EQ(wrong->Serialize(&stack), 0);
}

TEST_F(KinetraTest, VersionOneRecordReadsItsPlaces)
{
    // Build a version-1 record by hand in front of a stored animated-object record.
    auto source = Make("Source", nullptr);
    MemoryStorage base;
    ASSERT_EQ(source->Tessaro::Serialize(&base), 1);
    std::vector<BYTE> r;
    // Writes the low byte first, the order in which the record keeps its numbers: 5 becomes 05 00
    // 00 00.
    auto u32 = [&](DWORD v)
    {
        for (int i = 0; i < 4; ++i)
            r.push_back(BYTE(v >> (8 * i)));
    };
    u32(1);         // version
    u32(1), u32(0); // empty master stack
    u32(5);         // "Walk" with its terminator
    for (char c : std::string("Walk"))
        r.push_back(BYTE(c));
    r.push_back(0);
    r.push_back(1); // DebugOn
    u32(7);         // eDebugMode
    // A handle is stored as the number 1 and the 16 bytes of its id. In the end activator below
    // the first of them is 9, which reads back as Data1 = 9, low byte first.
    u32(1);         // LookAtTarget: the null handle
    for (int i = 0; i < 16; ++i)
        r.push_back(0);
    float speed = 45.0f;
    DWORD bits;
    std::memcpy(&bits, &speed, 4);
    u32(bits); // LookAtSpeed
    u32(1);    // EndActivator
    for (int i = 0; i < 16; ++i)
        r.push_back(BYTE(i == 0 ? 9 : 0));
    u32(Id(Walk));   // current phase
    // A striking value, so that a reader that kept it or lost its place would show it in the
    // fields that follow.
    u32(0xDEADBEEF); // dropped
    r.push_back(1);  // LoopMotion
    u32(2);          // ePlayMode
    u32(0xDEADBEEF); // dropped
    r.insert(r.end(), base.Bytes().begin(), base.Bytes().end());
    auto k = Make("Old", nullptr);
    MemoryStorage in(r);
    ASSERT_EQ(k->Serialize(&in), 1);
    float got = 0;
    k->GetLookAtSpeed(&got);
    EXPECT_FLOAT_EQ(got, 45.0f);
    EXPECT_EQ(k->GetCurrentPhaseId(), Id(Walk));
    EXPECT_TRUE(k->GetLoopMotion());
    _GUID g{};
    k->GetEndActivator(&g);
    EXPECT_EQ(g.Data1, 9u);
    ePLAYMODE mode{};
    k->GetePlayMode(&mode);
    EXPECT_EQ(mode, ePM_NEXT);
}

TEST_F(KinetraTest, ConsoleAndTemplates)
{
    auto k = Make();
    Ready(*k);
    // Index 0 is the template, 1 to 18 are motion types 0 to 17 and the phase names follow from
    // 19: index 4 is type 3, ePT_RUN. Types with a row in the matrix are marked as existing.
    EXPECT_STREQ(k->GetDefaultScriptName(0, const_cast<char*>("Script")), "MotionScript: SetPhase-Template");
    EXPECT_NE(std::strstr(k->GetDefaultScriptCode(0, const_cast<char*>("Script")), "rem Spiele erste Phase ab"),
              nullptr);
    EXPECT_STREQ(k->GetDefaultScriptName(1, const_cast<char*>("Script")), "MotionType: ePT_DEFAULT *exists*");
    EXPECT_STREQ(k->GetDefaultScriptName(4, const_cast<char*>("Script")), "MotionType: ePT_RUN");
    EXPECT_STREQ(k->GetDefaultScriptCode(2, const_cast<char*>("Script")), "ePT_WALK");
    EXPECT_STREQ(k->GetDefaultScriptName(19, const_cast<char*>("Script")), "PhaseName: Idle");
    EXPECT_STREQ(k->GetDefaultScriptName(0, const_cast<char*>("Batch")), "ATT: ATTScript OnNextPhase");

    DWORD flags = 3;
    rts.SetFlags(flags);
    Kinetra::s_iConsoleClicks = 0;
    k->OnConsoleLButton(0, 0);
    EXPECT_EQ(Kinetra::s_iConsoleClicks, 1);
    // The phases are listed from console row 3 on, so row 4 plays Walk. A click there chooses a
    // phase and leaves the count alone.
    k->OnConsoleLButton(10, 3 + int(Walk));
    EXPECT_EQ(k->GetWantedPhase(), Id(Walk));
    EXPECT_EQ(Kinetra::s_iConsoleClicks, 1);
    k->OnConsoleLButton(0, 0);
    EXPECT_EQ(Kinetra::s_iConsoleClicks, 2);
    // The count runs from 0 to 3 and wraps: 2, 3, then 0.
    k->OnConsoleLButton(0, 0);
    k->OnConsoleLButton(0, 0);
    EXPECT_EQ(Kinetra::s_iConsoleClicks, 0);
    k->OnConsoleChar('x', 0, 0);
}
} // namespace
