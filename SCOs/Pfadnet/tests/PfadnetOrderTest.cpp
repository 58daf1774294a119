// The way graph object with slaves: orders, planning, walking frame by frame, release, the
// stored state and the walking geometry.
#include "GraphFixtures.h"
#include "Pfadnet.h"
#include "WalkingSlave.h"
#include "WayRts.h"

#include "MemoryStorage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// Float precision is enough here, as the angles are compared with EXPECT_FLOAT_EQ.
constexpr float kPi = 3.14159265358979f;

// Compares the bytes, since one side is the plain tagSCO of a record or master and the other a
// GUID. A zero GUID{} stands for no master in these tests.
bool Same(const tagSCO& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Each test gets a fresh runtime, way graph and three objects. slave and other walk, while goal
// mostly serves as the activator and once as an earlier master. rts is declared first, so it is
// destroyed last, after the objects registered with it.
class WayGraphTest : public ::testing::Test
{
protected:
    // The runtime must be in place before anything is registered or loaded. The default floor is 6
    // by 6 cells of 64 units, so it ends at 384 and all ordinary targets must lie below that.
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.Add(&graph, "hallWaygraphWG");
        rts.Add(&slave, "walker");
        rts.Add(&other, "second");
        rts.Add(&goal, "goalScript");
        // The saved state test expects this value to come back as true from a loaded copy.
        bool on = true;
        graph.SetDebugMode(&on);
        UseGraph(Grid(6, 6));
    }

    // Replaces the floor, also in the middle of a test. The bytes are kept in a member, so they
    // live as long as the fixture. The ASSERT needs a void function and leaves only this helper
    // when it fails.
    void UseGraph(const grdwriter::Graph& g)
    {
        image = grdwriter::Write(g);
        ASSERT_TRUE(graph.Graph().LoadFromMemMapped(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::uint32_t>(image.size())));
    }

    // Frames of 20 ms in which the slaves take steps of the given length.
    int Walk(int maxFrames, float stepLength = 6.0f)
    {
        // Ends early once no entry is left, so a result below maxFrames means that all orders were
        // finished. Run comes before Step in a frame: the heading is set first and the slave then
        // moves along it.
        int frames = 0;
        while (frames < maxFrames && !graph.Entries().empty())
        {
            rts.now += 20;
            graph.Run(rts.now);
            slave.Step(stepLength);
            other.Step(stepLength);
            ++frames;
        }
        return frames;
    }

    // A copy, so that a plan can be compared after the walk has changed the entry. A slave without
    // an entry gives a zeroed record, which looks the same as a plan with no points.
    tagWayGraphEntry_mt Record(WalkingSlave& s)
    {
        Pfadnet::Entry* e = graph.GetEntry(s.GetHandle().ToSCO());
        return e ? e->record : tagWayGraphEntry_mt{};
    }

    WayRts rts;
    Pfadnet graph{CGUID::Create(), CLSID_Pfadnet, nullptr};
    WalkingSlave slave{40, 40};
    WalkingSlave other{40, 300};
    WalkingSlave goal{0, 0};
    std::vector<std::uint8_t> image;
};
} // namespace

// Runs one order from the lock to the release: master, phase and plan are checked right after
// GoTo, the floor under the slave on each frame, and the cleared state at the end.
TEST_F(WayGraphTest, AGoToWalksTheSlaveFrameByFrameToItsPointAndReleasesIt)
{
    const tagVector point{330, 310, 0};
    ASSERT_TRUE(graph.GoTo(slave.GetHandle(), 1, point, goal.GetHandle()));
    EXPECT_TRUE(Same(slave.GetCurrentMaster(), graph.GetHandle().Get()));
    EXPECT_TRUE(rts.IsActive(graph.GetHandle()));
    EXPECT_FLOAT_EQ(slave.foot, kPi / 3);
    EXPECT_FLOAT_EQ(slave.glue, kPi / 3);
    ASSERT_EQ(slave.phases.size(), 1u);
    // Gait 1 in the call selects walking.
    EXPECT_EQ(slave.phases[0], ePT_WALK);
    // The ends of the plan are the slave's own position and the exact target, both with radius 0,
    // so only inner waypoints are rounded.
    const tagWayGraphEntry_mt planned = Record(slave);
    ASSERT_GE(planned.pointCount, 2u);
    EXPECT_EQ(planned.waypoints[0].x, 40);
    EXPECT_EQ(planned.waypoints[planned.pointCount - 1].x, 330);
    EXPECT_EQ(planned.radii[0], 0);
    EXPECT_EQ(planned.radii[planned.pointCount - 1], 0);

    const float start = std::hypot(330.0f - 40, 310.0f - 40);
    float nearest = start;
    int frames = 0;
    while (frames < 400 && !graph.Entries().empty())
    {
        // One frame at a time, because the position has to be checked between frames.
        frames += Walk(1);
        const _Point3<float> p = slave.Position();
        nearest = std::fmin(nearest, std::hypot(330 - p.x, 310 - p.y));
        // Never off the floor.
        std::uint32_t node = 0;
        EXPECT_TRUE(graph.Graph().FindContainingNode(p.x, p.y, 0, node)) << p.x << "," << p.y;
    }
    EXPECT_TRUE(graph.Entries().empty());
    EXPECT_LT(frames, 400);
    const _Point3<float> end = slave.Position();
    // 12 units are two steps of 6: the contact point is cut to whole units, and the last step may
    // carry the slave past it.
    EXPECT_LT(std::hypot(330 - end.x, 310 - end.y), 12.0f) << end.x << "," << end.y;
    // Walking at 6 units a frame, the walk takes about as long as the straight line.
    EXPECT_LT(frames, static_cast<int>(start / 6 * 1.3f));
    // On release the slave has no master again and its last phase is the default one, and with the
    // list empty the way graph itself is inactive.
    EXPECT_TRUE(Same(slave.GetCurrentMaster(), GUID{}));
    EXPECT_EQ(slave.phases.back(), ePT_DEFAULT);
    EXPECT_GE(rts.ActivationsOf(goal.GetHandle()), 1);
    EXPECT_FALSE(rts.IsActive(graph.GetHandle()));
    EXPECT_TRUE(rts.HasLine("'walker':GoalIsSolved"));
    EXPECT_TRUE(rts.HasLine("ActivateAfterSolved: 'goalScript'"));
}

TEST_F(WayGraphTest, AGoToInTheSlavesOwnTriangleHasTheTwoEndsAsWaypoints)
{
    // (40,40) lies on the diagonal of the first cell and (50,30) below it, so one triangle holds
    // both and no inner waypoint is needed.
    ASSERT_TRUE(graph.GoTo(slave.GetHandle(), 0, tagVector{50, 30, 0}, Handle()));
    const tagWayGraphEntry_mt e = Record(slave);
    ASSERT_EQ(e.pointCount, 2u);
    EXPECT_EQ(e.waypoints[0].x, 40);
    EXPECT_EQ(e.waypoints[1].x, 50);
    EXPECT_EQ(e.waypoints[1].y, 30);
    EXPECT_EQ(slave.phases[0], ePT_RUN);
    // Step 0 turns the slave straight at the destination.
    EXPECT_NEAR(slave.heading, std::atan2(-10.0f, 10.0f), 1e-4);
}

// A refused order must be as if it was never given: false, no entry, no master on the slave and no
// activation of the goal script.
TEST_F(WayGraphTest, AnOrderThatCannotBePlannedIsRefusedAndLeavesNothingBehind)
{
    struct Case
    {
        const char* what;
        tagVector point;
        bool emptyGraph;
        bool noControl;
        const char* line;
    };
    const Case cases[] = {
        {"unreachable island", {600, 600, 0}, false, false, nullptr},
        {"start in no node", {100, 100, 0}, true, false, "...RefreshEntry failed: slave not on graph."},
        {"no motion control", {300, 300, 0}, false, true, nullptr},
    };
    for (const Case& c : cases)
    {
        // Built anew for each case, since one case removes the triangles. The extra triangle at
        // 580 to 640 has no edges and lies beyond the floor, so the point (600,600) is in a node
        // that no path reaches.
        grdwriter::Graph g = Grid(6, 6);
        const std::uint16_t base = static_cast<std::uint16_t>(g.corners.size());
        g.corners.push_back({580, 580, 0});
        g.corners.push_back({580, 640, 0});
        g.corners.push_back({640, 580, 0});
        g.triangles.push_back({{base, std::uint16_t(base + 1), std::uint16_t(base + 2)}, {}});
        // Clearing the triangles but not the corners leaves a loadable graph in which no position
        // has a node, not even the slave's.
        if (c.emptyGraph)
            g.triangles.clear();
        UseGraph(g);
        // Set in both directions, so a case does not inherit the setting of the one before.
        slave.hasControl = !c.noControl;
        rts.activations.clear();
        EXPECT_FALSE(graph.GoTo(slave.GetHandle(), 0, c.point, goal.GetHandle())) << c.what;
        EXPECT_TRUE(graph.Entries().empty()) << c.what;
        EXPECT_TRUE(Same(slave.GetCurrentMaster(), GUID{})) << c.what;
        // A null line means that the case expects no particular message.
        if (c.line)
        {
            EXPECT_TRUE(rts.HasLine(c.line)) << c.what;
        }
        Walk(5);
        EXPECT_EQ(rts.ActivationsOf(goal.GetHandle()), 0) << c.what;
    }
}

TEST_F(WayGraphTest, AFailedOrderHandsTheSlaveBackToItsMasterAndKeepsNoEntry)
{
    // Kept as the orders were first written, a failed plan would leave the entry in the list and
    // the slave locked by the way graph with no way to walk: it would stand, held, for good.
    grdwriter::Graph g = Grid(6, 6);
    const std::uint16_t base = static_cast<std::uint16_t>(g.corners.size());
    g.corners.push_back({580, 580, 0});
    g.corners.push_back({580, 640, 0});
    g.corners.push_back({640, 580, 0});
    g.triangles.push_back({{base, std::uint16_t(base + 1), std::uint16_t(base + 2)}, {}});
    UseGraph(g);
    // Stands inside the separate triangle, so a follow finds its target on the graph but no way to
    // it.
    WalkingSlave island{600, 600};
    rts.Add(&island, "island");
    // One non-zero field is enough to tell this master from the zero GUID. No object is registered
    // for it.
    tagSCO boss{};
    boss.Data1 = 0xB055;
    // Locked before the orders, so the way graph takes its place on top of an existing master and
    // has to give way to it again.
    ASSERT_TRUE(slave.Lock(boss));
    struct
    {
        const char* what;
        bool follow;
    } const cases[] = {{"go to the island", false}, {"follow onto the island", true}};
    // Both cases use the same slave, so the second also relies on the first having left exactly
    // one master behind.
    for (const auto& c : cases)
    {
        const bool given = c.follow
                               ? graph.Follow(slave.GetHandle(), 0, island.GetHandle(), 1.0f, true, goal.GetHandle())
                               : graph.GoTo(slave.GetHandle(), 0, tagVector{600, 600, 0}, goal.GetHandle());
        EXPECT_FALSE(given) << c.what;
        EXPECT_TRUE(graph.Entries().empty()) << c.what;
        EXPECT_TRUE(Same(slave.GetCurrentMaster(), boss)) << c.what << ": the slave is its master's again";
        // The current master alone would not show a lock left further down; the count of 1 does.
        EXPECT_EQ(slave.GetMasterCount(), 1) << c.what;
        tagWaygraphCommand order{};
        EXPECT_FALSE(graph.GetCurrentWaygraphCommand(slave.GetHandle().ToSCO(), order)) << c.what;
        EXPECT_FALSE(rts.IsActive(graph.GetHandle())) << c.what << ": with no entry the way graph is off";
    }
    rts.Remove(island.GetHandle());
}

// The order is read back first, then the target is moved during the walk, so reaching it takes a
// new plan and not just the first one.
TEST_F(WayGraphTest, FollowingWalksAfterAMovingTargetAndReleasesWhenNear)
{
    WalkingSlave target{300, 300};
    rts.Add(&target, "target");
    ASSERT_TRUE(graph.Follow(slave.GetHandle(), 2, target.GetHandle(), 1.5f, true, goal.GetHandle()));
    tagWaygraphCommand order{};
    ASSERT_TRUE(graph.GetCurrentWaygraphCommand(slave.GetHandle().ToSCO(), order));
    // The command number is not the record's order value: a follow reads back as 2, while
    // OrderFollow is 1.
    EXPECT_EQ(order.command, 2u);
    EXPECT_EQ(order.gait, 2u);
    EXPECT_FLOAT_EQ(order.distance, 1.5f);
    EXPECT_TRUE(order.releaseWhenReached);
    EXPECT_EQ(slave.phases[0], ePT_SNEAK);
    // 20 frames of 6 units cover at most 120 of the roughly 368 units to the target, so the order
    // is still open when the target moves.
    Walk(20);
    // The target goes elsewhere; the slave is re-planned towards it.
    target.MoveTo(340, 60);
    const int frames = Walk(300);
    EXPECT_LT(frames, 300);
    EXPECT_TRUE(graph.Entries().empty());
    const _Point3<float> p = slave.Position();
    // One step of 6 is allowed on top of the distance, as the slave moves in whole steps. The
    // distance is measured to the new place, so reaching the old one would fail.
    EXPECT_LT(std::hypot(340 - p.x, 60 - p.y), 48.0f + 6.0f);
    EXPECT_TRUE(Same(slave.GetCurrentMaster(), GUID{}));
    EXPECT_EQ(rts.ActivationsOf(goal.GetHandle()), 1);
}

// The target is only about 22 units away. The order is still accepted and keeps its entry, with an
// empty plan, until the next Run releases the slave.
TEST_F(WayGraphTest, AFollowWithTheTargetAlreadyNearPlansNothing)
{
    WalkingSlave target{60, 50};
    rts.Add(&target, "target");
    ASSERT_TRUE(graph.Follow(slave.GetHandle(), 0, target.GetHandle(), 2.0f, true, Handle()));
    EXPECT_TRUE(rts.HasLine("...RefreshEntry slave already at target."));
    // Record also gives 0 when there is no entry. The command read back just below shows that the
    // entry exists.
    EXPECT_EQ(Record(slave).pointCount, 0u);
    tagWaygraphCommand order{};
    ASSERT_TRUE(graph.GetCurrentWaygraphCommand(slave.GetHandle().ToSCO(), order));
    EXPECT_FLOAT_EQ(order.distance, 2.0f);
    EXPECT_EQ(order.command, 2u);
    EXPECT_TRUE(order.releaseWhenReached);
    // One frame is enough, since there is nothing to walk.
    graph.Run(rts.now += 20);
    EXPECT_TRUE(graph.Entries().empty());
}

// The phase is kept per entry: stopping one slave must not leave the other without its own change
// to the default phase.
TEST_F(WayGraphTest, TwoSlavesWalkAndStopEachWithItsOwnPhase)
{
    ASSERT_TRUE(graph.GoTo(slave.GetHandle(), 0, tagVector{300, 40, 0}, Handle()));
    ASSERT_TRUE(graph.GoTo(other.GetHandle(), 0, tagVector{300, 300, 0}, Handle()));
    ASSERT_EQ(other.phases.size(), 1u);
    EXPECT_EQ(other.phases[0], ePT_RUN);
    // A second order for the same slave reuses its entry.
    ASSERT_TRUE(graph.GoTo(slave.GetHandle(), 0, tagVector{300, 60, 0}, Handle()));
    EXPECT_EQ(graph.Entries().size(), 2u);
    ASSERT_TRUE(graph.FreeSlave(slave.GetHandle()));
    EXPECT_EQ(slave.phase, ePT_DEFAULT);
    // The entry went with the first call, so a second release has nothing to free and says so.
    EXPECT_FALSE(graph.FreeSlave(slave.GetHandle()));
    // Taking control of the other slave releases it just as FreeSlave does, with its phase back at
    // the default.
    EXPECT_TRUE(graph.AquireControl(Handle(), other.GetHandle()));
    EXPECT_EQ(other.phase, ePT_DEFAULT);
    EXPECT_TRUE(graph.Entries().empty());
    // One deactivation for two releases: the way graph stays active while an entry is left and
    // goes off with the last.
    EXPECT_EQ(rts.deactivations, 1);
}

// goal plays the earlier master here. Its id is stored in the record when the way graph takes
// over, and it is the current master again after the release.
TEST_F(WayGraphTest, ACurrentMasterKeepsItsPlaceBelowTheWayGraph)
{
    const tagSCO camera = goal.GetHandle().ToSCO();
    ASSERT_TRUE(slave.Lock(camera));
    ASSERT_TRUE(graph.GoTo(slave.GetHandle(), 0, tagVector{200, 40, 0}, Handle()));
    EXPECT_TRUE(Same(Record(slave).previousMaster, goal.GetHandle().Get()));
    EXPECT_TRUE(rts.HasLine("...current controller 'goalScript'"));
    graph.FreeSlave(slave.GetHandle());
    EXPECT_TRUE(Same(slave.GetCurrentMaster(), goal.GetHandle().Get()));
}

// Unknown commands and callbacks for slaves without an entry must do no more than report. The
// second half repeats the callbacks for a slave that has one and expects silence.
TEST_F(WayGraphTest, CommandsAndCallbacksOfSlavesItDoesNotHoldAreTold)
{
    tagWaygraphCommand order{};
    order.command = 7;
    graph.SetCurrentWaygraphCommand(slave.GetHandle().ToSCO(), order);
    EXPECT_EQ(rts.messages.back(), "2 Pfadnet::SetCurrentWaygraphCommand: Unknown command: 7");
    // Command 3 is sent without a target and leaves no entry, so reading the order back fails as
    // well.
    order.command = 3;
    graph.SetCurrentWaygraphCommand(slave.GetHandle().ToSCO(), order);
    EXPECT_TRUE(graph.Entries().empty());
    EXPECT_FALSE(graph.GetCurrentWaygraphCommand(slave.GetHandle().ToSCO(), order));

    graph.OnMotionStopped(slave.GetHandle());
    EXPECT_EQ(rts.messages.back(), "2 Pfadnet::OnMotionStopped: 'walker' is no controled Slave");
    EXPECT_FALSE(graph.OnMotionLooped(slave.GetHandle()));
    graph.OnMotionError(slave.GetHandle(), 3);
    EXPECT_EQ(rts.messages.back(), "2 Pfadnet::OnMotionError: 'walker' is no controled Slave");

    // Reset, so that nothing from the earlier commands goes into this order.
    order = {};
    order.command = 1;
    order.destination = tagVector{200, 200, 0};
    graph.SetCurrentWaygraphCommand(slave.GetHandle().ToSCO(), order);
    ASSERT_EQ(graph.Entries().size(), 1u);
    // Taken after the order was given, so only messages from the two callbacks would change the
    // count.
    const std::size_t before = rts.messages.size();
    EXPECT_TRUE(graph.OnMotionLooped(slave.GetHandle()));
    graph.OnMotionCollision(slave.GetHandle(), Handle());
    EXPECT_EQ(rts.messages.size(), before);
}

// The stream starts with a 4 byte version and a 4 byte entry count, then come the 612 byte
// records, 4 bytes of current phase and 1 byte of debug mode. The offsets below are counted from
// that.
TEST_F(WayGraphTest, TheSavedStateComesBackByteForByteAndABadOneIsRefused)
{
    ASSERT_TRUE(graph.GoTo(slave.GetHandle(), 1, tagVector{300, 40, 0}, goal.GetHandle()));
    ASSERT_TRUE(graph.GoTo(other.GetHandle(), 2, tagVector{300, 300, 0}, Handle()));
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_NE(graph.Serialize(&out), 0);
    const std::vector<BYTE>& bytes = out.Bytes();
    // 1237 bytes at least for two entries; whatever follows these fields is not fixed by the test.
    ASSERT_GE(bytes.size(), 4u + 4 + 2 * 612 + 4 + 1);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[4], 2);
    const tagWayGraphEntry_mt first = Record(slave);
    // The record begins at byte 8, directly after version and count, and is stored exactly as it
    // lies in memory.
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &first, 612), 0);

    Pfadnet loaded(CGUID::Create(), CLSID_Pfadnet, nullptr);
    MemoryStorage in(bytes);
    ASSERT_NE(loaded.Serialize(&in), 0);
    ASSERT_EQ(loaded.Entries().size(), 2u);
    EXPECT_EQ(std::memcmp(&loaded.Entries().front().record, &first, 612), 0);
    EXPECT_EQ(loaded.GetCurStdPhase(), graph.GetCurStdPhase());
    EXPECT_TRUE(loaded.GetDebugModeValue());
    // Writing the loaded object again covers what the single checks leave out: a field lost on
    // loading would change these bytes.
    MemoryStorage again;
    again.Open(nullptr, 0);
    loaded.Serialize(&again);
    EXPECT_EQ(again.Bytes(), bytes);

    // Version 1: entries only, the rest as constructed.
    std::vector<BYTE> v1(bytes.begin(), bytes.begin() + 8 + 2 * 612);
    v1[0] = 1;
    const std::vector<BYTE> tail(bytes.begin() + 8 + 2 * 612 + 5, bytes.end());
    v1.insert(v1.end(), tail.begin(), tail.end());
    Pfadnet old(CGUID::Create(), CLSID_Pfadnet, nullptr);
    MemoryStorage oldIn(v1);
    ASSERT_NE(old.Serialize(&oldIn), 0);
    EXPECT_EQ(old.Entries().size(), 2u);
    // Fields that a version 1 stream does not carry keep their constructed values, even though the
    // saved object had other ones.
    EXPECT_EQ(old.GetCurStdPhase(), Pfadnet::NoPhase);
    EXPECT_FALSE(old.GetDebugModeValue());

    // A newer version, a point count past the arrays, a step past the points, a short stream.
    std::vector<BYTE> newer = bytes;
    newer[0] = 4;
    std::vector<BYTE> points = bytes;
    // The point count lies at offset 60 of the record, and 33 is one more than MaxPoints.
    points[8 + 60] = 33;
    std::vector<BYTE> step = bytes;
    // Offset 64 is the step. 200 would mean waypoint 100, far beyond the 32 in the record.
    step[8 + 64] = 200;
    std::vector<BYTE> huge = bytes;
    // The top byte of the entry count: with 0x7F it claims over two thousand million entries that
    // the stream cannot hold.
    huge[7] = 0x7F;
    // Ends 88 bytes into the second record, so the first is complete and the second is not.
    const std::vector<BYTE> shortStream(bytes.begin(), bytes.begin() + 8 + 700);
    for (const auto& bad : {newer, points, step, huge, shortStream})
    {
        Pfadnet refused(CGUID::Create(), CLSID_Pfadnet, nullptr);
        MemoryStorage badIn(bad);
        EXPECT_EQ(refused.Serialize(&badIn), 0);
        // The bound allows for entries read before the refusal, but no more than the stream really
        // held.
        EXPECT_TRUE(refused.Entries().size() <= 2u);
    }
}

// The cut is made at the last dot of the whole path, even one in a folder name: "a.b\\level"
// becomes "a.grd". Without a dot the extension is simply added.
TEST_F(WayGraphTest, TheGraphFileTakesTheLevelsNameWithItsLastExtensionReplaced)
{
    EXPECT_EQ(Pfadnet::GraphPath("levels\\hall.igp"), "levels\\hall.grd");
    EXPECT_EQ(Pfadnet::GraphPath("a.b\\level"), "a.grd");
    EXPECT_EQ(Pfadnet::GraphPath("level"), "level.grd");
    EXPECT_FALSE(graph.LoadWayGraph("levels\\hall.igp"));
    EXPECT_EQ(rts.messages.back(), "1 Pfadnet::LoadWayGraph: Access to CompoundFile failed");
}

// The area holds the single triangle 5, so each position found can be checked against it. Twenty
// tries, because one hit could be luck. An area name that the file does not have gives false.
TEST_F(WayGraphTest, AFreePositionLiesInTheNamedArea)
{
    grdwriter::Graph g = Grid(2, 2);
    g.areas.push_back({"Kitchen", {5}});
    UseGraph(g);
    tagVector p{};
    EXPECT_FALSE(graph.FindFreePosition("Hall", 10, p));
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(graph.FindFreePosition("Kitchen", 10, p));
        EXPECT_TRUE(graph.Graph().IsPointInNode(5, p.x, p.y));
    }
    // With no entry Run returns 0.
    EXPECT_EQ(graph.Run(rts.now), 0u);
}

// Needs no fixture: the functions are static and use neither the runtime nor a graph.
TEST(WalkingGeometry, TangentsAndCirclesTable)
{
    _Point3<float> t1, t2;
    // Two circles of radius 0: the tangent runs between the centres, cut to whole units.
    ASSERT_TRUE(Pfadnet::CalcTangentCircleCircle({10.7f, 5.2f, 0}, 0, {100.9f, 5.2f, 0}, 0, t1, t2));
    EXPECT_EQ(t1, _Point3<float>(10, 5, 0));
    EXPECT_EQ(t2, _Point3<float>(100, 5, 0));
    // Equal radii: the tangent is parallel to the centre line, offset by the radius.
    ASSERT_TRUE(Pfadnet::CalcTangentCircleCircle({0, 0, 0}, 10, {100, 0, 0}, 10, t1, t2));
    EXPECT_EQ(t1, _Point3<float>(0, 10, 0));
    EXPECT_EQ(t2, _Point3<float>(100, 10, 0));
    // Equal centres give no direction for a tangent, whatever the radii.
    EXPECT_FALSE(Pfadnet::CalcTangentCircleCircle({5, 5, 0}, 1, {5, 5, 0}, 2, t1, t2));
    // Radii so different that no tangent exists give a finite answer, never NaN.
    ASSERT_TRUE(Pfadnet::CalcTangentCircleCircle({0, 0, 0}, 50, {10, 0, 0}, -50, t1, t2));
    EXPECT_TRUE(std::isfinite(t1.x) && std::isfinite(t2.y));

    // From (100, 0) to a circle of radius 60 about the origin: the touching points are
    // (36, +-48); the sign of the radius picks the side.
    _Point3<float> t;
    ASSERT_TRUE(Pfadnet::CalcTangentCirclePoint({0, 0, 0}, 60, {100, 0, 0}, t));
    EXPECT_EQ(t, _Point3<float>(36, 48, 0));
    ASSERT_TRUE(Pfadnet::CalcTangentCirclePoint({0, 0, 0}, -60, {100, 0, 0}, t));
    // The point at 30 lies inside the circle of 60, from where no tangent exists.
    EXPECT_FALSE(Pfadnet::CalcTangentCirclePoint({0, 0, 0}, 60, {30, 0, 0}, t));

    // The centre lies on the inner side of the bend; opposite neighbours have no bend.
    const _Point3<float> c = Pfadnet::CalcMidPoint({0, 0, 0}, {100, 0, 0}, {100, 100, 0}, 20);
    EXPECT_NEAR(c.x, 100 - 20 / std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(c.y, 20 / std::sqrt(2.0f), 1e-3);
    EXPECT_EQ(Pfadnet::CalcMidPoint({0, 0, 0}, {50, 0, 0}, {100, 0, 0}, 20), _Point3<float>(50, 0, 0));
}

// The second path is the first one mirrored, so both have legs of 260 units and differ only in the
// direction of the turn.
TEST_F(WayGraphTest, LeftAndRightBendsGetRadiiOfOppositeSign)
{
    const tagVector left[] = {{40, 40, 0}, {300, 40, 0}, {300, 300, 0}};
    const tagVector right[] = {{40, 300, 0}, {300, 300, 0}, {300, 40, 0}};
    float lr[3] = {}, rr[3] = {};
    // Ascending order is needed, as each radius is worked out from the one before it.
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        graph.CalcCircleRadius(left, lr, i, 3);
        graph.CalcCircleRadius(right, rr, i, 3);
    }
    EXPECT_EQ(lr[0], 0);
    EXPECT_EQ(lr[2], 0);
    EXPECT_NE(lr[1], 0);
    // The product of the two is negative only when their signs differ, whichever of them is the
    // positive one.
    EXPECT_GT(lr[1] * rr[1] * -1, 0);
    // A multiple of r0 / 16 with r0 = 130 at most (half the shorter leg).
    const float m = std::fabs(lr[1]) / (130.0f / 16);
    EXPECT_NEAR(m, std::round(m), 1e-3);
    EXPECT_EQ(static_cast<int>(std::round(m)) % 2, 1);
}

// The corridor is 1600 units long and the target lies in its last cell. The Cut bit is set while
// the plan stops short of it and is gone once a later plan reaches the target.
TEST_F(WayGraphTest, AWalkLongerThanThePathLimitIsPlannedAgainFromWhereTheFirstPlanEnds)
{
    // A corridor of 50 triangles: the first plan is cut at 32.
    UseGraph(Strip(25));
    ASSERT_TRUE(graph.GoTo(slave.GetHandle(), 0, tagVector{1590, 40, 0}, goal.GetHandle()));
    EXPECT_NE(Record(slave).mode & tagWayGraphEntry_mt::Cut, 0u);
    bool activatedWhileCut = false;
    bool replanned = false;
    int frames = 0;
    // 600 frames of 6 units are more than twice the distance, so only a walk that hangs at the end
    // of the first plan runs into the limit.
    while (frames < 600 && !graph.Entries().empty())
    {
        frames += Walk(1);
        // Looked up again on each frame, since the entry is gone after the release.
        const Pfadnet::Entry* e = graph.GetEntry(slave.GetHandle().ToSCO());
        if (e && !(e->record.mode & tagWayGraphEntry_mt::Cut))
            replanned = true;
        // Reaching the end of a cut plan is no arrival, so the goal script must not have been
        // activated while the bit is set.
        if (e && (e->record.mode & tagWayGraphEntry_mt::Cut) && rts.ActivationsOf(goal.GetHandle()) > 0)
            activatedWhileCut = true;
    }
    EXPECT_TRUE(replanned);
    EXPECT_FALSE(activatedWhileCut);
    EXPECT_TRUE(graph.Entries().empty());
    EXPECT_LT(std::fabs(slave.Position().x - 1590), 12.0f);
    EXPECT_GE(rts.ActivationsOf(goal.GetHandle()), 1);
}
