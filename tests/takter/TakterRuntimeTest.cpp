// The motion master in the running runtime: a world from the database with a master, its slave
// and an end activator; the replay stepped by the slave's own stops in the runtime's frames, and
// a replay in progress saved and loaded back.
#include "MotionSlave.h"

#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_Slave2.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        list.push_back(std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : ""));
    }
    void OnClose(HANDLE) override {}
    std::string All() const
    {
        std::string text;
        for (const std::string& m : list)
            text += m + "\n";
        return text;
    }
    std::vector<std::string> list;
};

const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object MotionProbe walker RtsBaseObject\n"
                           "activate walker\n"
                           "object MotionProbe finish RtsBaseObject\n"
                           "object Takter replayer RtsBaseObject\n"
                           "set replayer SlaveCharacter walker\n"
                           "set replayer EndActivator finish\n"
                           "set replayer Data \"WALK; RUN; [Wave]\"\n";

class MotionMasterInTheRuntime : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        s_work = Env("LUDEX_TEST_WORK");
        for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
        {
            HMODULE module = plat::Module::Load((game + server).c_str());
            ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
            const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK) << server;
            plat::Module::Free(module);
        }
        plat::com::CoInitialize(nullptr);
        fs::create_directories(s_work + "/template");
        const std::string description = s_work + "/template/world.txt";
        std::ofstream(description) << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("TAKTER_TEST_PLUGINS") + " --out " + s_work + "/template/world " + description +
                                    " 2>" + s_work + "/template/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(s_runtime, nullptr) << plat::Module::LastErrorText();
        s_rts = plat::Module::Function<IRTS* (*)()>(s_runtime, "GetIRTS")();
        g_pRTS = s_rts;
    }

    static void TearDownTestSuite()
    {
        plat::Module::Free(s_runtime);
        g_pRTS = nullptr;
        plat::com::CoUninitialize();
    }

    void SetUp() override
    {
        ASSERT_NE(s_rts, nullptr);
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("TAKTER_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/TH").c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(s_rts->Start());
    }

    void TearDown() override
    {
        if (!s_rts)
            return;
        s_rts->Stop();
        s_rts->CloseDB();
        s_rts->Uninit();
        s_rts->SetMessageListener(nullptr);
    }

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }

    // The motion calls the slave has had, read from the probe's own record.
    std::vector<std::string> Calls()
    {
        void* part = nullptr;
        if (!Object("walker").QueryInterface(ID_ISCO_Motion, &part))
            return {};
        auto* slave = static_cast<MotionSlave*>(static_cast<ISCO_Motion*>(part));
        const std::vector<std::string> calls = slave->calls;
        slave->ReleaseInterface();
        return calls;
    }

    bool HeldByReplayer()
    {
        void* part = nullptr;
        if (!Object("walker").QueryInterface(ID_ISCO_Slave2, &part))
            return false;
        auto* slave = static_cast<ISCO_Slave2*>(part);
        const tagSCO master = slave->GetCurrentMaster();
        slave->ReleaseInterface();
        return std::memcmp(&master, &Object("replayer").Get(), sizeof(master)) == 0;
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

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    Messages m_messages;
    std::string m_base;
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
    s_rts->Stop();
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();

    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
    EXPECT_TRUE(s_rts->IsActive(Object("replayer")));
    EXPECT_TRUE(HeldByReplayer());
    EXPECT_EQ(Data(), "WALK; RUN; [Wave]");
    EXPECT_EQ(ReplayPos(), pos);
    const int frames = RunUntilFinished(50);
    EXPECT_LT(frames, 50) << m_messages.All();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPhase(Wave,1)"}));
    EXPECT_FALSE(HeldByReplayer());
}
