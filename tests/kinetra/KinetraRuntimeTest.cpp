// The motion object in the running runtime: "Hero" from a database that the world builder wrote,
// its animation and transition matrix read by the file manager from a compound file, walk and stop
// commands played frame by frame in the runtime's run list under a manual clock, the record saved
// and loaded back byte for byte, and a damaged record refused with the runtime's message.
#include "IRTS.h"
#include "ISCO_ATT.h"
#include "ISCO_Motion.h"
#include "MtxWriter.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"
#include "TanmWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;
using Seq = std::vector<std::string>;

constexpr DWORD kFrame = 50;

// "Odd" has a matrix that names one phase fewer than its animation holds.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Kinetra Hero RtsBaseObject\n"
                           "set Hero FileName anim\\Hero.anp\n"
                           "set Hero GravityMass 0\n"
                           "activate Hero\n"
                           "object Kinetra Odd RtsBaseObject\n"
                           "set Odd FileName anim\\Odd.anp\n"
                           "set Odd GravityMass 0\n"
                           "activate Odd\n";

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
const char* const kNames[] = {"Idle", "Walk", "Start", "Stop", "Turn90L", "Turn90R", "_Turn180B", "Idle2"};
constexpr std::uint32_t Id(DWORD phase)
{
    return phase << 16;
}

tanmwriter::Cell Quad(std::uint32_t endTime)
{
    return tanmwriter::SquareCell(endTime, "skin");
}

// Eight phases of two cells, one frame each.
Bytes HeroFile()
{
    tanmwriter::Writer w(104, 1.0f);
    w.BeginContainer('1', "hero");
    w.AddBmp("skin", 2, 2, 0x00FF00);
    w.BeginContainer('1', "Normal");
    w.AddCell(Quad(1));
    for (DWORD p = 0; p < PhaseCount; ++p)
    {
        w.BeginPhase(kNames[p], 0, 0);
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

// Default has Idle and Idle2; Walk is entered through Start and left through Stop.
Bytes HeroMatrix(DWORD names = PhaseCount)
{
    std::vector<mtxwriter::Row> rows(2);
    rows[0] = {0, {Id(Idle), Id(Idle2)}, {{}, {Id(Stop)}}};
    rows[1] = {1, {Id(Walk)}, {{Id(Start)}, {}}};
    return mtxwriter::Write(6, std::vector<std::string>(kNames, kNames + names), rows);
}

class KinetraInTheRuntime : public RuntimeWorld
{
protected:
    KinetraInTheRuntime() : RuntimeWorld(ClockMode::MovedByTest) {}
    static void SetUpTestSuite() { StartRuntime(kWorld, "KINETRA_TEST_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    // The animations and matrices lie in a compound file, as the game's data does.
    void AddData(packwriter::CPackWriter& pack) override
    {
        const Bytes anim = HeroFile();
        const Bytes matrix = HeroMatrix();
        const Bytes odd = HeroMatrix(PhaseCount - 1);
        pack.Add("anim\\Hero.anp", std::string(anim.begin(), anim.end()));
        pack.Add("anim\\Hero.mtx", std::string(matrix.begin(), matrix.end()));
        pack.Add("anim\\Odd.anp", std::string(anim.begin(), anim.end()));
        pack.Add("anim\\Odd.mtx", std::string(odd.begin(), odd.end()));
    }

    static Handle Object(const char* name = "Hero") { return RuntimeWorld::Object(name); }
    // The object's interfaces; the references go back at once, the runtime keeps the object.
    template <class T> static T* Part(DWORD id, const char* name = "Hero")
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        auto* typed = static_cast<T*>(part);
        typed->ReleaseInterface();
        return typed;
    }
    static ISCO_ATT* Att() { return Part<ISCO_ATT>(ID_ISCO_ATT); }
    static ISCO_Motion* Motion() { return Part<ISCO_Motion>(ID_ISCO_Motion); }

    // One frame as a level makes it: the object is kept awake past its fall-asleep checks, the
    // clock moves by the frame, and the run list runs; the phase that plays after it.
    std::string Frame()
    {
        s_rts->AddToRunList(Object());
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
        ISCO_ATT* att = Att();
        const char* name = att ? att->GetActPhaseName() : nullptr;
        return name ? name : "?";
    }
    Seq Frames(int count)
    {
        Seq out;
        for (int i = 0; i < count; ++i)
            out.push_back(Frame());
        return out;
    }
};
} // namespace

TEST_F(KinetraInTheRuntime, WalksAndStopsThroughTheMatrixFrameByFrame)
{
    EXPECT_TRUE(m_messages.Has("0 Kinetra::OnLoadedATT: Hero: Matrixfile loaded: anim\\Hero.mtx")) << m_messages.All();
    ISCO_Motion* motion = Motion();
    ASSERT_NE(motion, nullptr) << m_messages.All();
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    EXPECT_TRUE(motion->SupportState(ePT_WALK));
    EXPECT_FALSE(motion->SupportState(ePT_RUN));
    EXPECT_EQ(Frames(2), (Seq{"Idle", "Idle"}));

    // The next phase is decided as a phase's last cell starts: one frame ahead.
    ASSERT_TRUE(motion->Walk(true));
    EXPECT_EQ(Frames(8), (Seq{"Idle", "Idle", "Start", "Start", "Walk", "Walk", "Walk", "Walk"}));
    EXPECT_EQ(motion->GetCurrentState(), ePT_WALK);
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Walk));
    ASSERT_TRUE(motion->Default(false));
    EXPECT_EQ(Frames(6), (Seq{"Walk", "Walk", "Stop", "Stop", "Idle", "Idle"}));
    EXPECT_EQ(motion->GetCurrentState(), ePT_DEFAULT);
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Idle));
}

TEST_F(KinetraInTheRuntime, AMatrixOfAnotherPhaseCountIsReported)
{
    const std::string warning = "has not the same count of Phases as the ATT-Object! This can cause undefined "
                                "behaviour!";
    EXPECT_TRUE(m_messages.Has("2 Kinetra::OnLoadedATT: Odd: Matrixfile anim\\Odd.mtx " + warning)) << m_messages.All();
    EXPECT_FALSE(m_messages.Has("Hero: Matrixfile anim\\Hero.mtx has not")) << m_messages.All();
    // The object still loads and plays what its matrix knows.
    ISCO_Motion* odd = Part<ISCO_Motion>(ID_ISCO_Motion, "Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(odd->SupportState(ePT_WALK));
}

TEST_F(KinetraInTheRuntime, TheRecordIsSavedAndLoadedBackByteForByte)
{
    ISCO_Motion* motion = Motion();
    ASSERT_NE(motion, nullptr) << m_messages.All();
    const CGUID hero = Object();
    ASSERT_TRUE(motion->Walk(true));
    EXPECT_EQ(Frames(5), (Seq{"Idle", "Idle", "Start", "Start", "Walk"}));
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", hero);
    ASSERT_GT(stored.size(), 12u);
    EXPECT_EQ(stored[4], 3u) << "version 3 first";

    LoadAndStart("Saved");
    motion = Motion();
    ASSERT_NE(motion, nullptr) << m_messages.All();
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Walk)) << "the phase comes back with the record";
    EXPECT_EQ(motion->GetCurrentState(), ePT_WALK);
    EXPECT_TRUE(s_rts->IsInRunList(Object()));
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", hero), stored);

    // Loaded back, it runs on in the run list and comes to its default phase.
    LoadAndStart("Again");
    motion = Motion();
    ASSERT_NE(motion, nullptr);
    EXPECT_STREQ(Att()->GetActPhaseName(), "Walk");
    // Loading orders the default motion, as a fresh start does.
    const Seq played = Frames(8);
    EXPECT_EQ(played.back(), "Idle");
    EXPECT_NE(std::find(played.begin(), played.end(), "Stop"), played.end());
    EXPECT_EQ(motion->GetCurrentState(), ePT_DEFAULT);
    EXPECT_EQ(motion->GetCurrentPhase(), Id(Idle));
}

// A loaded object plays the phase it was saved in to its end and then the transition that the
// motion orders, frame for frame as the object did before the save: the walk that loading stops
// runs through "Stop", and an order given after the load plays its whole transition list.
TEST_F(KinetraInTheRuntime, AfterALoadTheFirstTransitionPlays)
{
    struct Case
    {
        const char* what;
        bool (*order)(ISCO_Motion*);
        Seq expected;
    };
    const Case cases[] = {
        {"the stop that loading orders", nullptr, {"Walk", "Walk", "Stop", "Stop", "Idle", "Idle"}},
        {"walking on", [](ISCO_Motion* m) { return m->Walk(true); }, {"Walk", "Walk", "Walk", "Walk", "Walk", "Walk"}},
        {"standing still at once",
         [](ISCO_Motion* m) { return m->Default(false); },
         {"Walk", "Walk", "Stop", "Stop", "Idle", "Idle"}},
    };
    ISCO_Motion* motion = Motion();
    ASSERT_NE(motion, nullptr) << m_messages.All();
    ASSERT_TRUE(motion->Walk(true));
    ASSERT_EQ(Frames(6), (Seq{"Idle", "Idle", "Start", "Start", "Walk", "Walk"}));
    SaveAndClose("Walking");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoadAndStart("Walking");
        motion = Motion();
        ASSERT_NE(motion, nullptr) << m_messages.All();
        EXPECT_EQ(motion->GetCurrentPhase(), Id(Walk));
        if (c.order)
        {
            EXPECT_TRUE(c.order(motion));
        }
        EXPECT_EQ(Frames(6), c.expected);
        s_rts->Stop();
        s_rts->CloseDB();
    }

    // Stopped after the load, the object walks off through its whole transition list again.
    LoadAndStart("Walking");
    motion = Motion();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(Frames(6).back(), "Idle");
    ASSERT_TRUE(motion->Walk(true));
    EXPECT_EQ(Frames(6), (Seq{"Idle", "Idle", "Start", "Start", "Walk", "Walk"}));
}

TEST_F(KinetraInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID hero = Object();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", hero);
    ASSERT_GT(stored.size(), 16u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = stored;
    newer[4] = 4;
    Bytes stack = stored;
    stack[8] = 9; // a master stack of a form nobody wrote
    Bytes cut(stored.begin(), stored.begin() + 14);
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    const Case cases[] = {{"a later version", newer}, {"an unknown master stack", stack}, {"cut short", cut}};
    for (const Case& c : cases)
    {
        Replace("Saved", hero, c.record);
        m_messages.list.clear();
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'Hero' failed")) << c.what << "\n"
                                                                                       << m_messages.All();
        void* part = nullptr;
        EXPECT_FALSE(Object().QueryInterface(ID_ISCO_Motion, &part)) << c.what;
        // The other object of the world is not harmed.
        EXPECT_NE(Part<ISCO_Motion>(ID_ISCO_Motion, "Odd"), nullptr) << c.what;
        s_rts->Stop();
        s_rts->CloseDB();
    }
}
