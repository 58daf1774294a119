// The way graph in the running runtime: a world from the database with a way graph and walking
// slaves, the level's graph file read through the file manager from a compound file, a go-to
// order walked frame by frame by the runtime's own run list, and the orders saved and loaded.
#include "GrdWriter.h"

#include "IAktenhof.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_Slave2.h"
#include "ISCO_WayGraph.h"
#include "PackWriter.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    bool Has(const std::string& part) const
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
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
                           "object Pfadnet hallWaygraphWG RtsBaseObject\n"
                           "object WayProbe walker RtsBaseObject\n"
                           "set walker ObjectPos 40 40 0  1 0 0  0 1 0  0 0 1\n"
                           "activate walker\n"
                           "object WayProbe goal RtsBaseObject\n";

class WayGraphInTheRuntime : public ::testing::Test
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
                                    Env("PFADNET_TEST_PLUGINS") + " --out " + s_work + "/template/world " +
                                    description + " 2>" + s_work + "/template/builder.txt";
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
        // Frames follow one another at once rather than at the pace of the wall clock.
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);

        // The level's graph lies in a compound file, as the game's data does.
        grdwriter::Graph floor = grdwriter::MakeGrid(6, 6, 64.0f);
        floor.areas.push_back({"Hall", {10, 11}});
        const std::vector<std::uint8_t> grd = grdwriter::Write(floor);
        std::vector<std::uint8_t> corrupt = grd;
        corrupt.resize(corrupt.size() / 2);
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        pack.Add("levels\\hall.grd", std::string(grd.begin(), grd.end()));
        pack.Add("levels\\broken.grd", std::string(corrupt.begin(), corrupt.end()));
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("PFADNET_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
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
        s_rts->SetFileManager(nullptr);
        if (m_files)
        {
            m_files->Uninit();
            while (m_files->Release() != 0)
            {
            }
        }
    }

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
    }

    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        EXPECT_TRUE(Object(name).QueryInterface(id, &part)) << name;
        return static_cast<T*>(part);
    }

    _Point3<float> Position(const char* name)
    {
        auto* rts = Part<ISCO_RtsObject>(name, ID_ISCO_RtsObject);
        const _Point3<float> p = rts ? rts->GetPos()->m_Translation : _Point3<float>();
        if (rts)
            rts->ReleaseInterface();
        return p;
    }

    bool HeldByWayGraph()
    {
        auto* slave = Part<ISCO_Slave2>("walker", ID_ISCO_Slave2);
        const tagSCO master = slave->GetCurrentMaster();
        slave->ReleaseInterface();
        const Handle graph = Object("hallWaygraphWG");
        return std::memcmp(&master, &graph.Get(), sizeof(master)) == 0;
    }

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
};
} // namespace

TEST_F(WayGraphInTheRuntime, TheWayGraphLoadsTheLevelsGraphAndWalksASlaveToItsGoal)
{
    auto* graph = Part<ISCO_WayGraph>("hallWaygraphWG", ID_ISCO_WayGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(graph->LoadWayGraph("levels\\hall.igp")) << m_messages.All();
    tagVector free{};
    ASSERT_TRUE(graph->FindFreePosition("Hall", 16, free));
    // Triangles 10 and 11 are the halves of the sixth cell of the first row.
    EXPECT_GE(free.x, 320);
    EXPECT_LE(free.x, 384);
    EXPECT_LE(free.y, 64);

    ASSERT_TRUE(graph->GoTo(Object("walker"), 1, tagVector{330, 310, 0}, Object("goal")));
    EXPECT_TRUE(HeldByWayGraph());
    EXPECT_TRUE(s_rts->IsActive(Object("hallWaygraphWG")));
    tagWaygraphCommand order{};
    ASSERT_TRUE(graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), order));
    EXPECT_EQ(order.command, 1u);
    EXPECT_EQ(order.gait, 1u);
    EXPECT_EQ(order.destination.x, 330);

    int frames = 0;
    while (frames < 300 && graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), order))
    {
        s_rts->Run(20);
        ++frames;
    }
    EXPECT_LT(frames, 300);
    const _Point3<float> end = Position("walker");
    EXPECT_LT(std::hypot(330 - end.x, 310 - end.y), 12.0f) << end.x << "," << end.y;
    EXPECT_FALSE(HeldByWayGraph());
    EXPECT_TRUE(s_rts->IsActive(Object("goal")));
    graph->ReleaseInterface();
}

TEST_F(WayGraphInTheRuntime, ABrokenOrMissingGraphFileIsRefusedWithAMessage)
{
    auto* graph = Part<ISCO_WayGraph>("hallWaygraphWG", ID_ISCO_WayGraph);
    ASSERT_NE(graph, nullptr);
    EXPECT_FALSE(graph->LoadWayGraph("levels\\broken.igp"));
    EXPECT_TRUE(m_messages.Has("2 Pfadnet::LoadFromMemMapped: malformed or truncated file")) << m_messages.All();
    EXPECT_FALSE(graph->LoadWayGraph("levels\\nosuch.igp"));
    EXPECT_FALSE(graph->GoTo(Object("walker"), 0, tagVector{100, 100, 0}, Handle()));
    graph->ReleaseInterface();
}

TEST_F(WayGraphInTheRuntime, AnOrderInProgressIsSavedAndLoadedBackAndWalksOn)
{
    auto* graph = Part<ISCO_WayGraph>("hallWaygraphWG", ID_ISCO_WayGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(graph->LoadWayGraph("levels\\hall.igp"));
    ASSERT_TRUE(graph->GoTo(Object("walker"), 0, tagVector{330, 40, 0}, Handle()));
    for (int i = 0; i < 5; ++i)
        s_rts->Run(20);
    tagWaygraphCommand before{};
    ASSERT_TRUE(graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), before));
    graph->ReleaseInterface();
    // Stopping stores the run list, which the save then carries.
    s_rts->Stop();
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();

    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
    EXPECT_TRUE(HeldByWayGraph());
    EXPECT_TRUE(s_rts->IsActive(Object("hallWaygraphWG")));
    EXPECT_TRUE(s_rts->IsInRunList(Object("hallWaygraphWG")));
    graph = Part<ISCO_WayGraph>("hallWaygraphWG", ID_ISCO_WayGraph);
    ASSERT_NE(graph, nullptr);
    tagWaygraphCommand after{};
    ASSERT_TRUE(graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), after));
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    // The graph itself is not stored: the level loads it again.
    ASSERT_TRUE(graph->LoadWayGraph("levels\\hall.igp"));
    int frames = 0;
    while (frames < 300 && graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), after))
    {
        s_rts->Run(20);
        ++frames;
    }
    EXPECT_LT(frames, 300);
    EXPECT_LT(std::fabs(Position("walker").x - 330), 12.0f) << m_messages.All();
    graph->ReleaseInterface();
}
