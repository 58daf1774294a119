// The way graph in the running runtime: a world from the database with a way graph and walking
// slaves, the level's graph file read through the file manager from a compound file, a go-to
// order walked frame by frame by the runtime's own run list, and the orders saved and loaded.
#include "GrdWriter.h"

#include "IRTS.h"
#include "ISCO_Slave2.h"
#include "ISCO_WayGraph.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;

// The walker starts active at 40,40. The goal is left inactive, so finding it active later shows
// that the order was completed.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Pfadnet hallWaygraphWG RtsBaseObject\n"
                           "object WayProbe walker RtsBaseObject\n"
                           "set walker ObjectPos 40 40 0  1 0 0  0 1 0  0 0 1\n"
                           "activate walker\n"
                           "object WayProbe goal RtsBaseObject\n";

// Each test starts from a freshly loaded world and loads the graph itself, through the
// ISCO_WayGraph interface. The helpers read the walker's position and master from the runtime, so
// the tests judge the walk by the slave as well as by the way graph's own answers.
class WayGraphInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "PFADNET_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        // A fatal failure in the base SetUp does not end this function, so it is checked before
        // loading.
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    // The level's graph lies in a compound file, as the game's data does.
    void AddData(packwriter::CPackWriter& pack) override
    {
        // Six cells of 64 units make a floor of 384 by 384, which holds the goals used in the
        // tests.
        grdwriter::Graph floor = grdwriter::MakeGrid(6, 6, 64.0f);
        floor.areas.push_back({"Hall", {10, 11}});
        const std::vector<std::uint8_t> grd = grdwriter::Write(floor);
        std::vector<std::uint8_t> corrupt = grd;
        // Half of a valid file: it begins correctly and then breaks off.
        corrupt.resize(corrupt.size() / 2);
        // Packed as .grd although the tests ask for .igp; the way graph is expected to look for
        // the .grd beside the name it is given.
        pack.Add("levels\\hall.grd", std::string(grd.begin(), grd.end()));
        pack.Add("levels\\broken.grd", std::string(corrupt.begin(), corrupt.end()));
    }

    // A failed query is reported but does not stop the test, and the result is then null. On
    // success the caller holds a reference and must release it.
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        EXPECT_TRUE(Object(name).QueryInterface(id, &part)) << name;
        return static_cast<T*>(part);
    }

    _Point3<float> Position(const char* name)
    {
        auto* rts = Part<ISCO_RtsObject>(name, ID_ISCO_RtsObject);
        // The point is copied before the reference is given back; without the object the result is
        // a default point.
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
        // The slave stores its master as a raw object id, so it is compared bytewise with the
        // graph's id.
        return std::memcmp(&master, &graph.Get(), sizeof(master)) == 0;
    }
};
} // namespace

TEST_F(WayGraphInTheRuntime, TheWayGraphLoadsTheLevelsGraphAndWalksASlaveToItsGoal)
{
    auto* graph = Part<ISCO_WayGraph>("hallWaygraphWG", ID_ISCO_WayGraph);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(graph->LoadWayGraph("levels\\hall.igp")) << m_messages.All();
    tagVector free{};
    // Two triangles make a cell, so 10 and 11 belong to cell index 5, which spans x from 5 * 64 =
    // 320 to 384 and y from 0 to 64.
    ASSERT_TRUE(graph->FindFreePosition("Hall", 16, free));
    // Triangles 10 and 11 are the halves of the sixth cell of the first row.
    EXPECT_GE(free.x, 320);
    EXPECT_LE(free.x, 384);
    EXPECT_LE(free.y, 64);

    // Gait 1 and the goal object are passed on purpose: the gait is read back from the order
    // below, and the goal must be active after the arrival.
    ASSERT_TRUE(graph->GoTo(Object("walker"), 1, tagVector{330, 310, 0}, Object("goal")));
    EXPECT_TRUE(HeldByWayGraph());
    EXPECT_TRUE(s_rts->IsActive(Object("hallWaygraphWG")));
    tagWaygraphCommand order{};
    ASSERT_TRUE(graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), order));
    EXPECT_EQ(order.command, 1u);
    EXPECT_EQ(order.gait, 1u);
    EXPECT_EQ(order.destination.x, 330);

    int frames = 0;
    // The order disappears once it is done, which ends the loop. The limit of 300 frames keeps a
    // walker that gets stuck from hanging the test.
    while (frames < 300 && graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), order))
    {
        s_rts->Run(20);
        ++frames;
    }
    EXPECT_LT(frames, 300);
    const _Point3<float> end = Position("walker");
    // Arrival is accepted within 12 units of the goal, measured in the plane.
    EXPECT_LT(std::hypot(330 - end.x, 310 - end.y), 12.0f) << end.x << "," << end.y;
    // With the order finished, the walker must have been given back.
    EXPECT_FALSE(HeldByWayGraph());
    EXPECT_TRUE(s_rts->IsActive(Object("goal")));
    graph->ReleaseInterface();
}

// A truncated file must give the message and a missing one must fail as well; after both, no graph
// is loaded and an order is refused.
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
    // Five frames set the walker going, but the goal is 290 units away, so the order is still open
    // when it is saved.
    for (int i = 0; i < 5; ++i)
        s_rts->Run(20);
    tagWaygraphCommand before{};
    ASSERT_TRUE(graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), before));
    // Given back before CloseDB, which ends the world this pointer belongs to.
    graph->ReleaseInterface();
    // Stopping stores the run list, which the save then carries.
    s_rts->Stop();
    ASSERT_EQ(s_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();

    ASSERT_EQ(s_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
    // Checked before the graph is loaded again, so master, activity and run list must come from
    // the save alone.
    EXPECT_TRUE(HeldByWayGraph());
    EXPECT_TRUE(s_rts->IsActive(Object("hallWaygraphWG")));
    EXPECT_TRUE(s_rts->IsInRunList(Object("hallWaygraphWG")));
    // The loaded world has its own way graph object, so the interface is fetched anew.
    graph = Part<ISCO_WayGraph>("hallWaygraphWG", ID_ISCO_WayGraph);
    ASSERT_NE(graph, nullptr);
    tagWaygraphCommand after{};
    ASSERT_TRUE(graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), after));
    // The whole order must come back unchanged, not just its destination.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    // The graph itself is not stored: the level loads it again.
    ASSERT_TRUE(graph->LoadWayGraph("levels\\hall.igp"));
    int frames = 0;
    // The restored order must still lead the walker to its goal, within the same limit of 300
    // frames.
    while (frames < 300 && graph->GetCurrentWaygraphCommand(Object("walker").ToSCO(), after))
    {
        s_rts->Run(20);
        ++frames;
    }
    EXPECT_LT(frames, 300);
    EXPECT_LT(std::fabs(Position("walker").x - 330), 12.0f) << m_messages.All();
    graph->ReleaseInterface();
}
