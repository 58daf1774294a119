// The motion master in the running runtime: a world from the database with a master, its slave
// and an end activator; the replay stepped by the slave's own stops in the runtime's frames, and
// a replay in progress saved and loaded back.
#include "MotionSlave.h"

#include "ISCO_Slave2.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace rtworld;

namespace
{
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object MotionProbe walker RtsBaseObject\n"
                           "activate walker\n"
                           "object MotionProbe finish RtsBaseObject\n"
                           "object Takter replayer RtsBaseObject\n"
                           "set replayer SlaveCharacter walker\n"
                           "set replayer EndActivator finish\n"
                           "set replayer Data \"WALK; RUN; [Wave]\"\n"
                           "object MotionProbe runner RtsBaseObject\n"
                           "activate runner\n"
                           "object Takter looper RtsBaseObject\n"
                           "set looper SlaveCharacter runner\n"
                           "set looper EndActivator looper\n"
                           "set looper Data \"WALK; RUN\"\n";

class MotionMasterInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "TAKTER_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    // The motion calls the slave has had, read from the probe's own record.
    std::vector<std::string> Calls(const char* slaveName = "walker")
    {
        void* part = nullptr;
        if (!Object(slaveName).QueryInterface(ID_ISCO_Motion, &part))
            return {};
        auto* slave = static_cast<MotionSlave*>(static_cast<ISCO_Motion*>(part));
        const std::vector<std::string> calls = slave->calls;
        slave->ReleaseInterface();
        return calls;
    }

    bool HeldByReplayer(const char* slaveName = "walker", const char* masterName = "replayer")
    {
        void* part = nullptr;
        if (!Object(slaveName).QueryInterface(ID_ISCO_Slave2, &part))
            return false;
        auto* slave = static_cast<ISCO_Slave2*>(part);
        const tagSCO master = slave->GetCurrentMaster();
        slave->ReleaseInterface();
        return std::memcmp(&master, &Object(masterName).Get(), sizeof(master)) == 0;
    }

    // An attribute of the master through its own table.
    template <class T> T Attribute_(DWORD row)
    {
        T value{};
        void* part = nullptr;
        if (!Object("replayer").QueryInterface(ID_ISCO_RtsObject, &part))
            return value;
        RtsObject* object = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        Attribute info{};
        if (object->GetAttributeInfo(row, &info, nullptr, false) && info.get)
            info.get(object, &value);
        s_rts->ReleaseInterface(object);
        return value;
    }
    std::string Data()
    {
        struct Text
        {
            char text[256];
        };
        return Attribute_<Text>(1).text;
    }
    int ReplayPos() { return Attribute_<std::int32_t>(3); }

    // Frames until the end activator is active.
    int RunUntilFinished(int maxFrames)
    {
        int frames = 0;
        while (frames < maxFrames && !s_rts->IsActive(Object("finish")))
        {
            s_rts->Run(20);
            ++frames;
        }
        return frames;
    }
};
} // namespace

TEST_F(MotionMasterInTheRuntime, TheMasterReplaysItsDataOnTheSlaveFrameByFrameAndActivatesTheEnd)
{
    EXPECT_EQ(Data(), "WALK; RUN; [Wave]");
    EXPECT_FALSE(s_rts->IsActive(Object("replayer")));
    s_rts->Activate(Handle(), Object("replayer"), true, true);
    EXPECT_TRUE(HeldByReplayer());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Walk(1)"}));
    const int frames = RunUntilFinished(50);
    EXPECT_LT(frames, 50) << m_messages.All();
    // Three frames a motion: the three commands, then the stop that finds the end.
    EXPECT_GE(frames, 9);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Walk(1)", "Run(1)", "SetPhase(Wave,1)"}));
    EXPECT_FALSE(s_rts->IsActive(Object("replayer")));
    EXPECT_FALSE(HeldByReplayer());
}

TEST_F(MotionMasterInTheRuntime, AReplayInProgressIsSavedAndLoadedBackAndGoesOn)
{
    s_rts->Activate(Handle(), Object("replayer"), true, true);
    for (int i = 0; i < 4; ++i)
        s_rts->Run(20);
    ASSERT_EQ(Calls(), (std::vector<std::string>{"Walk(1)", "Run(1)"})) << m_messages.All();
    const int pos = ReplayPos();
    EXPECT_GT(pos, 0);
    SaveAndClose("Saved");
    LoadAndStart("Saved");
    EXPECT_TRUE(s_rts->IsActive(Object("replayer")));
    EXPECT_TRUE(HeldByReplayer());
    EXPECT_EQ(Data(), "WALK; RUN; [Wave]");
    EXPECT_EQ(ReplayPos(), pos);
    const int frames = RunUntilFinished(50);
    EXPECT_LT(frames, 50) << m_messages.All();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPhase(Wave,1)"}));
    EXPECT_FALSE(HeldByReplayer());
}

TEST_F(MotionMasterInTheRuntime, AMasterThatIsItsOwnEndActivatorStartsItsReplayAgainAtOnce)
{
    s_rts->Activate(Handle(), Object("looper"), true, true);
    // Three frames a motion: the end is found by the stop of RUN, in frame 6, and in that same
    // frame the activation of the end activator starts the replay again with WALK.
    for (int i = 0; i < 6; ++i)
        s_rts->Run(20);
    EXPECT_EQ(Calls("runner"), (std::vector<std::string>{"Walk(1)", "Run(1)", "Walk(1)"})) << m_messages.All();
    EXPECT_TRUE(s_rts->IsActive(Object("looper")));
    EXPECT_TRUE(HeldByReplayer("runner", "looper"));
    // The end activator is told once: the second end finishes the replay and lets the slave go.
    for (int i = 0; i < 6; ++i)
        s_rts->Run(20);
    EXPECT_EQ(Calls("runner"), (std::vector<std::string>{"Walk(1)", "Run(1)", "Walk(1)", "Run(1)"}));
    EXPECT_FALSE(s_rts->IsActive(Object("looper")));
    EXPECT_FALSE(HeldByReplayer("runner", "looper"));
    EXPECT_FALSE(m_messages.Has("Takter")) << m_messages.All();
}
