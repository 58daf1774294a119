// The animation player in a loaded indoor level: binding to its controlled animation, stepping
// through segments forward and backward, cycles and reversals, keyframe activations, stopping at
// its end position, easing, catch-ups, its attributes and its stored record.
#include "BewegbildTestSupport.h"

#include "MemoryStorage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace
{
class PlayAnimTest : public AnimLevelTest
{
protected:
    void SetUp() override
    {
        AnimLevelTest::SetUp();
        for (int i = 0; i < 4; ++i)
        {
            marks.push_back(std::make_unique<Child>());
            rts.Add(marks.back().get(), ("k" + std::to_string(i)).c_str());
        }
        after = std::make_unique<Child>();
        rts.Add(after.get(), "after");
        for (const char* name : {"Steps", "Quick"})
        {
            SCOIGfxPlayAnim* p = Play(name);
            ASSERT_NE(p, nullptr) << name;
            std::vector<tagSCO> entries;
            for (const auto& m : marks)
                entries.push_back(m->GetHandle().ToSCO());
            ASSERT_EQ(p->ActivateAtKeyframe().GetSize(), 4u) << name;
            ASSERT_TRUE(Row(p, "ActivateAtKeyframe", entries.data(), true));
        }
    }
    void TearDown() override
    {
        for (const auto& m : marks)
            rts.Remove(m->GetHandle());
        rts.Remove(after->GetHandle());
        AnimLevelTest::TearDown();
    }
    static bool Row(SCOIGfxPlayAnim* p, const char* name, void* value, bool set)
    {
        Attribute row{};
        for (DWORD i = 0; p->GetAttributeInfo(i, &row, nullptr, false); ++i)
            if (std::strcmp(row.name, name) == 0)
                return (set ? row.set : row.get)(p, value);
        ADD_FAILURE() << name;
        return false;
    }
    // Puts the player at a position and starts it, without an end position unless one is given.
    void Start(SCOIGfxPlayAnim* p, float position, bool forward, bool cyclic, float endPos = -1)
    {
        bool c = cyclic;
        p->SetCyclic(&c);
        ASSERT_TRUE(Row(p, "CurrentAnimPos", &position, true));
        p->Play(endPos, forward);
        rts.log.clear();
    }
    void Step(SCOIGfxPlayAnim* p, DWORD ms)
    {
        rts.frame.value = ms;
        rts.time += ms;
        p->Run(rts.time);
    }

    std::vector<std::unique_ptr<Child>> marks;
    std::unique_ptr<Child> after;
};

using Log = std::vector<std::string>;

TEST_F(PlayAnimTest, BindsToItsControlledAnimation)
{
    SCOIGfxPlayAnim* lift = Play("Lift");
    ASSERT_TRUE(lift->IsBound());
    EXPECT_EQ(lift->GetNumKeyframes(), 2u);
    EXPECT_EQ(lift->ActivateAtKeyframe().GetSize(), 3u) << "one entry per keyframe position 0..n";
    EXPECT_FLOAT_EQ(lift->EndPos(), 2.0f) << "the first binding plays to the end";
    EXPECT_EQ(CGUID(lift->GetCtrlAnim()), Ctrl("Lift")->GetHandle());
    EXPECT_EQ(lift->GetRunPriority(), RUNPRIORITY_INDOORANIMATION);
    // The player stands at the centre of the geometry's sphere: the lift's box centre (1, 2, 0)
    // carried by the pose of position 0, the pivot's inverse.
    ExpectPoint(lift->GetPos()->m_Translation, 0, 0, 0, "player at the geometry");

    // Rebinding to another animation keeps the end position and sizes the entries anew.
    lift->SetCtrlAnim(Ctrl("Steps")->GetHandle().ToSCO());
    EXPECT_EQ(lift->GetNumKeyframes(), 3u);
    EXPECT_EQ(lift->ActivateAtKeyframe().GetSize(), 4u);
    EXPECT_FLOAT_EQ(lift->EndPos(), 2.0f);
    // Something that is no controlled animation unbinds and empties the entries.
    lift->SetCtrlAnim(after->GetHandle().ToSCO());
    EXPECT_FALSE(lift->IsBound());
    EXPECT_TRUE(CGUID(lift->GetCtrlAnim()).IsNull());
    EXPECT_EQ(lift->ActivateAtKeyframe().GetSize(), 0u);
    EXPECT_EQ(lift->GetNumKeyframes(), 0u);

    // Unbound, activation and running are reported, and running stops it.
    rts.messages.clear();
    lift->Activate(Handle(), 0);
    EXPECT_TRUE(rts.Said("1 SCOIGfxPlayAnim::Activate: Tried to activate Object 'kelPlayLift' though it has no "
                         "connection to an animation."));
    rts.SetActive(lift->GetHandle(), true);
    EXPECT_EQ(lift->Run(0), 0u);
    EXPECT_TRUE(rts.Said("1 SCOIGfxPlayAnim::UpdatePosition: Object 'kelPlayLift' active though it has no connection "
                         "to an animation."));
    EXPECT_FALSE(rts.IsActive(lift->GetHandle()));
}

TEST_F(PlayAnimTest, SteppingThroughSegmentsActivatesThePassedKeyframes)
{
    // Three segments of 1 s each; entries k0..k3 belong to keyframe positions 0..3.
    struct Case
    {
        const char* what;
        float from;
        bool forward, cyclic;
        DWORD ms;
        float to;
        bool forwardAfter;
        int cycles;
        Log activated;
    };
    const Case cases[] = {
        {"two keyframes forward", 0.5f, true, false, 2000, 2.5f, true, 0, {"activate k1", "activate k2"}},
        {"through the end of a loop", 2.5f, true, true, 1000, 0.5f, true, 1, {"activate k0", "activate k3"}},
        {"turning at the end", 2.5f, true, false, 1000, 2.5f, false, 1, {"activate k3"}},
        {"one keyframe backward", 1.5f, false, false, 1000, 0.5f, false, 0, {"activate k1"}},
        {"through the start of a loop", 0.5f, false, true, 1000, 2.5f, false, -1, {"activate k3", "activate k0"}},
        {"turning at the start", 0.5f, false, false, 1000, 0.5f, true, -1, {"activate k0"}},
        {"there and back", 2.5f, true, false, 3000, 0.5f, false, 1, {"activate k3", "activate k2", "activate k1"}},
        {"within a segment", 0.25f, true, false, 500, 0.75f, true, 0, {}},
    };
    SCOIGfxPlayAnim* steps = Play("Steps");
    for (const Case& c : cases)
    {
        int zero = 0;
        steps->SetNumCycles(&zero);
        Start(steps, c.from, c.forward, c.cyclic);
        Step(steps, c.ms);
        EXPECT_NEAR(steps->CurrentAnimPos(), c.to, 1e-5f) << c.what;
        EXPECT_EQ(steps->DirectionForward(), c.forwardAfter) << c.what;
        EXPECT_EQ(steps->NumCycles(), c.cycles) << c.what;
        EXPECT_EQ(rts.log, c.activated) << c.what;
        EXPECT_TRUE(rts.IsActive(steps->GetHandle())) << c.what << ": without an end position it plays on";
    }
    // A zero-length segment is passed at once, its keyframe still activated.
    SCOIGfxPlayAnim* quick = Play("Quick");
    Start(quick, 0.5f, true, false);
    Step(quick, 1000);
    EXPECT_NEAR(quick->CurrentAnimPos(), 2.5f, 1e-5f);
    EXPECT_EQ(rts.log, (Log{"activate k1", "activate k2"}));
}

TEST_F(PlayAnimTest, StepsThatUseNoTimeEnd)
{
    // Segments of no duration, of next to none (1e-20 s and 1e-9 s), and no keyframes at all: a
    // 16 ms step ends at once where it stands, cyclic or not.
    for (const char* name : {"Zero", "Still", "Tiny", "Fine"})
    {
        SCOIGfxPlayAnim* p = Play(name);
        const auto started = std::chrono::steady_clock::now();
        Start(p, 0.0f, true, true);
        Step(p, 16);
        EXPECT_GE(p->CurrentAnimPos(), 0.0f) << name;
        EXPECT_LE(p->CurrentAnimPos(), float(p->GetNumKeyframes())) << name;
        Start(p, 0.0f, true, false);
        Step(p, 16);
        EXPECT_GE(p->CurrentAnimPos(), 0.0f) << name;
        EXPECT_LE(p->CurrentAnimPos(), float(p->GetNumKeyframes())) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << name;
    }
}

TEST_F(PlayAnimTest, PlayingStopsAtTheEndPositionAndTurnsItAround)
{
    SCOIGfxPlayAnim* steps = Play("Steps");
    tagSCO end = after->GetHandle().ToSCO();
    steps->SetActivateAtEnd(&end);
    Start(steps, 2.5f, true, false, 3.0f);
    Step(steps, 1000);
    EXPECT_FLOAT_EQ(steps->CurrentAnimPos(), 3.0f);
    EXPECT_EQ(rts.log, (Log{"activate k3", "deactivate kelPlaySteps", "activate after"}));
    EXPECT_FALSE(rts.IsActive(steps->GetHandle()));
    // Stopped by itself, a door that opened now closes: the other end, backward.
    EXPECT_FLOAT_EQ(steps->EndPos(), 0.0f);
    EXPECT_FALSE(steps->DirectionForward());
    EXPECT_FLOAT_EQ(Ctrl("Steps")->GetCurrentPosition(), 3.0f) << "the geometry reaches the end";

    // A plain activation plays it back, stopping at 0 and turning around again.
    rts.Activate(Handle(), steps->GetHandle(), true, true);
    for (int i = 0; i < 3 && rts.IsActive(steps->GetHandle()); ++i)
        Step(steps, 1200);
    EXPECT_FALSE(rts.IsActive(steps->GetHandle()));
    EXPECT_FLOAT_EQ(steps->CurrentAnimPos(), 0.0f);
    EXPECT_FLOAT_EQ(steps->EndPos(), 3.0f);
    EXPECT_TRUE(steps->DirectionForward());

    // Stopped by another object, the player keeps its end and direction.
    Start(steps, 1.0f, false, false, 0.0f);
    rts.Deactivate(after->GetHandle(), steps->GetHandle(), true);
    EXPECT_FLOAT_EQ(steps->EndPos(), 0.0f);
    EXPECT_FALSE(steps->DirectionForward());

    // Not yet reached: it plays on; an end position beyond the keyframes is never reached.
    Start(steps, 2.5f, false, false, 1.0f);
    Step(steps, 1000);
    EXPECT_TRUE(rts.IsActive(steps->GetHandle()));
    Step(steps, 1000);
    EXPECT_FALSE(rts.IsActive(steps->GetHandle()));
    EXPECT_FLOAT_EQ(steps->CurrentAnimPos(), 1.0f);
    Start(steps, 0.0f, true, true, 7.0f);
    EXPECT_FLOAT_EQ(steps->EndPos(), 7.0f);
    for (int i = 0; i < 5; ++i)
        Step(steps, 900);
    EXPECT_TRUE(rts.IsActive(steps->GetHandle()));
}

TEST_F(PlayAnimTest, PositionsAreEasedAtFlaggedKeyframes)
{
    // Keyframes 1 and 2 of the steps are eased; the lift's keyframe 1 is.
    struct Case
    {
        const char* what;
        const char* anim;
        float from;
        bool forward;
        DWORD ms;
        float handedOn;
    };
    const Case cases[] = {
        {"both ends eased, a quarter in", "Steps", 0.75f, true, 500, 1.15625f},
        {"both ends eased, halfway", "Steps", 1.0f, true, 500, 1.5f},
        {"both ends eased, backward", "Steps", 1.75f, false, 500, 1.15625f},
        {"eased arrival", "Steps", 0.25f, true, 250, 0.625f},
        {"eased departure", "Steps", 2.25f, true, 250, 2.0f + (2 * 0.25f - 0.125f)},
        {"eased arrival of the lift", "Lift", 0.0f, true, 1000, 0.625f},
    };
    for (const Case& c : cases)
    {
        SCOIGfxPlayAnim* p = Play(c.anim);
        Start(p, c.from, c.forward, false);
        Step(p, c.ms);
        EXPECT_NEAR(Ctrl(c.anim)->GetCurrentPosition(), c.handedOn, 1e-5f) << c.what;
    }
    // The eased lift stands at 5 of its 8 units of rise, its pivot's inverse applied.
    ExpectPoint(Ctrl("Lift")->GetNextUsedCoordsystem().m_Translation, -1, -2, 5, "eased pose");
    // The player follows the geometry's sphere: box centre (1, 2, 0) carried by the pose.
    ExpectPoint(Play("Lift")->GetPos()->m_Translation, 0, 0, 5, "player at the geometry");
}

TEST_F(PlayAnimTest, OneStepPerGameTime)
{
    SCOIGfxPlayAnim* steps = Play("Steps");
    Start(steps, 0.0f, true, false);
    rts.time += 100;
    rts.frame.value = 100;
    steps->UpdatePosition();
    steps->UpdatePosition();
    Ctrl("Steps")->UpdatePosition(); // through the controlled animation: the same player
    EXPECT_NEAR(steps->CurrentAnimPos(), 0.1f, 1e-5f);
    // An inactive player does not step.
    rts.SetActive(steps->GetHandle(), false);
    rts.time += 100;
    steps->UpdatePosition();
    EXPECT_NEAR(steps->CurrentAnimPos(), 0.1f, 1e-5f);
}

TEST_F(PlayAnimTest, CatchUpsMakeUpForInactiveTimeWithoutActivations)
{
    SCOIGfxPlayAnim* lift = Play("Lift"); // its record asks for synchronisation
    bool on = true;
    lift->SetSynchronized(&on);
    struct Case
    {
        const char* what;
        DWORD lastRun, now;
        float to;
    };
    for (const Case& c : {Case{"a second of two", 1000, 2000, 0.5f}, Case{"more than a segment", 0, 2500, 1.5f},
                          Case{"a last run after now", 5000, 2000, 0.0f}})
    {
        float zero = 0;
        ASSERT_TRUE(Row(lift, "CurrentAnimPos", &zero, true));
        DWORD last = c.lastRun;
        lift->SetTimeLastRun(&last);
        rts.time = c.now;
        rts.log.clear();
        rts.Activate(Handle(), lift->GetHandle(), true, true);
        EXPECT_NEAR(lift->CurrentAnimPos(), c.to, 1e-5f) << c.what;
        EXPECT_EQ(rts.log, (Log{"activate kelPlayLift"})) << c.what << ": no keyframe entries";
        EXPECT_FLOAT_EQ(Ctrl("Lift")->GetCurrentPosition(), 0.0f) << c.what << ": applied at the next step";
        rts.Deactivate(Handle(), lift->GetHandle(), true);
        EXPECT_EQ(lift->TimeLastRun(), c.now) << c.what << ": a synchronised player notes when it stopped";
    }
    // Waking up an active player with no time of its last run makes no catch-up.
    float zero = 0;
    ASSERT_TRUE(Row(lift, "CurrentAnimPos", &zero, true));
    DWORD none = 0;
    lift->SetTimeLastRun(&none);
    rts.SetActive(lift->GetHandle(), true);
    rts.time = 3000;
    EXPECT_EQ(lift->OnWakeUp(), 1000u);
    EXPECT_FLOAT_EQ(lift->CurrentAnimPos(), 0.0f);
    EXPECT_EQ(lift->TimeLastRun(), 3000u);
    // Falling asleep while active notes the time and freezes the geometry.
    rts.time = 3500;
    lift->OnFallAsleep();
    EXPECT_EQ(lift->TimeLastRun(), 3500u);
    EXPECT_EQ(Ctrl("Lift")->GetLastUsedCoordsystem().m_Translation,
              Ctrl("Lift")->GetNextUsedCoordsystem().m_Translation);
    // Without synchronisation, stopping forgets the time.
    bool off = false;
    lift->SetSynchronized(&off);
    rts.Deactivate(Handle(), lift->GetHandle(), true);
    EXPECT_EQ(lift->TimeLastRun(), 0u);
}

TEST_F(PlayAnimTest, AttributeSetters)
{
    SCOIGfxPlayAnim* steps = Play("Steps");
    // The position jumps the geometry there: no sweep, no point velocity in that frame.
    float position = 1.5f;
    ASSERT_TRUE(Row(steps, "CurrentAnimPos", &position, true));
    SCOIGfxCtrlAnim* ctrl = Ctrl("Steps");
    EXPECT_FLOAT_EQ(ctrl->GetCurrentPosition(), 1.5f);
    EXPECT_EQ(ctrl->GetLastUsedCoordsystem().m_Translation, ctrl->GetNextUsedCoordsystem().m_Translation);
    _Point3<float> linear{1, 1, 1}, angular{1, 1, 1};
    ctrl->GetVelocity({0, 0, 0}, &linear, &angular);
    ExpectPoint(linear, 0, 0, 0, "jump");
    // Out of range positions are kept within the keyframes.
    position = 9.0f;
    ASSERT_TRUE(Row(steps, "CurrentAnimPos", &position, true));
    EXPECT_FLOAT_EQ(steps->CurrentAnimPos(), 3.0f);

    // End positions: -1 stays, other negatives become 0, beyond the end the end.
    struct End
    {
        float given, kept;
    };
    for (const End& e : {End{-1, -1}, End{-0.5f, 0}, End{2.5f, 2.5f}, End{4, 3}})
    {
        float v = e.given;
        ASSERT_TRUE(Row(steps, "EndPos", &v, true));
        EXPECT_FLOAT_EQ(steps->EndPos(), e.kept) << e.given;
    }
    EXPECT_FALSE(Row(steps, "EndPos", nullptr, true));

    // The entry count is the level's business once loaded.
    int size = 7;
    rts.messages.clear();
    EXPECT_FALSE(Row(steps, "ActivateAtKeyframeSize", &size, true));
    EXPECT_TRUE(rts.Said("0 SCOIGfxPlayAnim::SetActivateAtKeyframeSize: You can't set the number of keyframes. This "
                         "is done in the Ortwerk."));
    EXPECT_EQ(steps->ActivateAtKeyframe().GetSize(), 4u);
    int read = 0;
    ASSERT_TRUE(Row(steps, "ActivateAtKeyframeSize", &read, false));
    EXPECT_EQ(read, 4);
    // Before loading it resizes, keeping entries; a negative size is refused.
    SCOIGfxPlayAnim fresh(CGUID::Create(), CGUID(CLSID_SCOIGfxPlayAnim), nullptr);
    size = 3;
    EXPECT_TRUE(Row(&fresh, "ActivateAtKeyframeSize", &size, true));
    EXPECT_EQ(fresh.ActivateAtKeyframe().GetSize(), 3u);
    size = -2;
    EXPECT_FALSE(Row(&fresh, "ActivateAtKeyframeSize", &size, true));
    EXPECT_EQ(fresh.ActivateAtKeyframe().GetSize(), 3u);

    struct Null
    {
        const char* row;
        bool set;
        const char* text;
    };
    for (const Null& n :
         {Null{"CurrentAnimPos", false, "2 SCOIGfxPlayAnim::GetCurrentAnimPos: Pointer to output"},
          Null{"CurrentAnimPos", true, "2 SCOIGfxPlayAnim::SetCurrentAnimPos: Pointer to output"},
          Null{"ActivateAtKeyframe", false, "2 SCOIGfxPlayAnim::GetActivateAtKeyframe: Pointer to output"},
          Null{"ActivateAtKeyframe", true, "2 SCOIGfxPlayAnim::SetActivateAtKeyframe: Pointer to input"},
          Null{"CtrlAnim", false, "2 SCOIGfxPlayAnim::GetCtrlAnim: Pointer to input"},
          Null{"CtrlAnim", true, "2 SCOIGfxPlayAnim::SetCtrlAnim: Pointer to input"}})
    {
        rts.messages.clear();
        EXPECT_FALSE(Row(steps, n.row, nullptr, n.set)) << n.text;
        EXPECT_TRUE(rts.Said(n.text)) << n.text;
    }

    // The table: eleven rows of its own, ActivateAtKeyframe as long as the array.
    Attribute row{};
    char className[64] = {};
    ASSERT_TRUE(steps->GetAttributeInfo(8, &row, className, false));
    EXPECT_STREQ(className, "SCOIGfxPlayAnim");
    EXPECT_STREQ(row.name, "ActivateAtKeyframe");
    EXPECT_EQ(row.count, 4u);
    EXPECT_EQ(row.type, DT_SCO);
    ASSERT_TRUE(steps->GetAttributeInfo(9, &row, nullptr, false));
    EXPECT_STREQ(row.name, "TimeLastRun");
    EXPECT_EQ(row.type, DT_DWORD);
    EXPECT_FALSE(row.copy);
    EXPECT_FALSE(steps->GetAttributeInfo(11, &row, nullptr, false));
    Attribute base{};
    EXPECT_EQ(steps->GetAttributeInfo(11, &row, nullptr, true),
              RtsObject::ClassAttributes(steps, 0, &base, nullptr, true));
}

TEST_F(PlayAnimTest, StoredRecordRoundTripsAndDamageIsRefused)
{
    SCOIGfxPlayAnim* steps = Play("Steps");
    Start(steps, 1.5f, false, true, 0.0f);
    tagSCO end = after->GetHandle().ToSCO();
    steps->SetActivateAtEnd(&end);
    DWORD last = 1234;
    steps->SetTimeLastRun(&last);
    int cycles = -3;
    steps->SetNumCycles(&cycles);
    MemoryStorage out;
    out.Open("", 0);
    ASSERT_EQ(steps->Serialize(&out), 1);
    const std::vector<BYTE>& b = out.Bytes();
    // version 4, Cyclic 1, Synchronized 1, ActivateAtEnd 20, CurrentAnimPos 4, EndPos 4,
    // DirectionForward 1, NumCycles 4, TimeLastRun 4, CtrlAnim 20, count 4 + 4 x 16.
    const std::size_t own = 4 + 1 + 1 + 20 + 4 + 4 + 1 + 4 + 4 + 20 + 4 + 64;
    ASSERT_GT(b.size(), own);
    auto at = [&b](std::size_t offset)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, b.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(at(0), 1u);
    EXPECT_EQ(b[4], 1) << "cyclic";
    EXPECT_EQ(b[5], 0) << "not synchronised";
    EXPECT_EQ(at(6), 1u) << "the handle's own version";
    EXPECT_EQ(std::memcmp(b.data() + 10, &end, 16), 0);
    float f = 0;
    std::memcpy(&f, b.data() + 26, 4);
    EXPECT_FLOAT_EQ(f, 1.5f);
    std::memcpy(&f, b.data() + 30, 4);
    EXPECT_FLOAT_EQ(f, 0.0f);
    EXPECT_EQ(b[34], 0) << "backward";
    EXPECT_EQ(std::int32_t(at(35)), -3);
    EXPECT_EQ(at(39), 1234u);
    EXPECT_EQ(std::memcmp(b.data() + 47, &Ctrl("Steps")->GetHandle().Get(), 16), 0);
    EXPECT_EQ(at(63), 4u) << "the entry count";
    EXPECT_EQ(std::memcmp(b.data() + 67 + 16, &marks[1]->GetHandle().Get(), 16), 0);
    EXPECT_EQ(at(own), 1u) << "the base record follows";

    SCOIGfxPlayAnim copy(CGUID::Create(), CGUID(CLSID_SCOIGfxPlayAnim), nullptr);
    rts.Add(&copy, "kelPlayCopy");
    MemoryStorage in(b);
    ASSERT_EQ(copy.Serialize(&in), 1);
    EXPECT_FLOAT_EQ(copy.CurrentAnimPos(), 1.5f);
    EXPECT_EQ(copy.NumCycles(), -3);
    EXPECT_EQ(copy.ActivateAtKeyframe().GetSize(), 4u);
    EXPECT_FALSE(copy.IsBound()) << "binding waits for the controlled animation";
    MemoryStorage again;
    again.Open("", 0);
    ASSERT_EQ(copy.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), b);
    // An older version is read; a later one, a damaged count and a cut record are refused.
    std::vector<BYTE> older = b, newer = b, count = b;
    older[0] = 0;
    newer[0] = 2;
    const std::uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(count.data() + 63, &huge, 4);
    const std::vector<BYTE> base(b.begin(), b.begin() + own + 10);
    MemoryStorage old(older);
    EXPECT_EQ(copy.Serialize(&old), 1);
    // A later version, a damaged count and a cut record are refused with a line at level 0, and
    // nothing is taken over.
    for (const std::vector<BYTE>& damaged : {newer, count, base, std::vector<BYTE>(b.begin(), b.begin() + 40),
                                             std::vector<BYTE>(b.begin(), b.begin() + 90)})
    {
        rts.messages.clear();
        MemoryStorage s(damaged);
        EXPECT_EQ(copy.Serialize(&s), 0) << damaged.size();
        EXPECT_TRUE(rts.Said("0 SCOIGfxPlayAnim::Serialize: 'kelPlayCopy': the stored record is damaged"))
            << damaged.size();
        EXPECT_EQ(copy.ActivateAtKeyframe().GetSize(), 4u) << "nothing is taken from a refused record";
    }
    // A storage that throws: the exception reaches the caller and the player keeps its values.
    struct ThrowingStorage : MemoryStorage
    {
        using MemoryStorage::MemoryStorage;
        HRESULT Read(void* buffer, DWORD length) override
        {
            if (++reads == 3)
                throw std::runtime_error("storage failed");
            return MemoryStorage::Read(buffer, length);
        }
        int reads = 0;
    };
    ThrowingStorage throwing(b);
    EXPECT_THROW(copy.Serialize(&throwing), std::runtime_error);
    EXPECT_EQ(copy.ActivateAtKeyframe().GetSize(), 4u);
    rts.Remove(copy.GetHandle());

    SCOIGfxPlayAnimFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "SCOIGfxPlayAnim");
    EXPECT_EQ(factory.GetClassGUID().Data1, 0xA6AEFE81u);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_EQ(factory.GetSCOGroup(0), nullptr);
    EXPECT_EQ(SCOIGfxPlayAnim::m_pdwFrameTime, &rts.frame.value);
}
} // namespace
