// The way graph file and the graph: loading and refusing files, locating points, the straight
// walk and arc tests, areas, path search, shortening and pulling.
#include "GraphFixtures.h"

#include "FakeRts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using grdwriter::Graph;

class GraphTest : public ::testing::Test
{
protected:
    void SetUp() override { rts.SetAsRuntime(); }
    bool Reported(const std::string& text) const
    {
        for (const std::string& m : rts.messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    FakeRts rts;
};

bool Load(CWGGraph& graph, const std::vector<std::uint8_t>& bytes, std::size_t length)
{
    return graph.LoadFromMemMapped(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(length));
}
} // namespace

TEST_F(GraphTest, AWrittenFileLoadsWithItsTrianglesAndAClearedSearchState)
{
    LoadedGraph g(Strip(1));
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.image[0], 'H');
    EXPECT_EQ(g.image[3], 'W');
    EXPECT_EQ(g.graph.GetNodeCount(), 2u);
    for (std::uint32_t n = 0; n < 2; ++n)
    {
        EXPECT_EQ(g.graph.SearchNode(n).done, 0);
        EXPECT_EQ(g.graph.SearchNode(n).predecessor, CWGGraph::NoNode);
    }
    EXPECT_TRUE(rts.messages.empty());
}

TEST_F(GraphTest, WrongMagicVersionAndChunkAreTold)
{
    Graph bad = Strip(1);
    bad.version = 2;
    LoadedGraph version(bad);
    EXPECT_FALSE(version.ok);
    EXPECT_TRUE(Reported("2 Pfadnet::LoadFromMemMapped: wrong Version"));
    bad = Strip(1);
    bad.magic = 0x12345678;
    LoadedGraph magic(bad);
    EXPECT_FALSE(magic.ok);
    EXPECT_TRUE(Reported("2 Pfadnet::LoadFromMemMapped: wrong FileFormat"));
    EXPECT_EQ(magic.graph.GetNodeCount(), 0u);
    bad = Strip(1);
    bad.chunk = 0x41424344;
    LoadedGraph other(bad);
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(other.graph.GetNodeCount(), 0u);
}

TEST_F(GraphTest, EveryTruncationIsRefusedWithAMessageAndNeverReadPastItsEnd)
{
    Graph g = Strip(2);
    g.areas.push_back({"Hall", {0, 1}});
    const std::vector<std::uint8_t> bytes = grdwriter::Write(g);
    for (std::size_t length = 0; length < bytes.size(); ++length)
    {
        // A copy of exactly that length, so that the sanitizer sees any read beyond it.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + length);
        CWGGraph graph;
        rts.messages.clear();
        EXPECT_FALSE(Load(graph, cut, length)) << length;
        EXPECT_EQ(rts.messages.size(), 1u) << length;
        EXPECT_EQ(graph.GetNodeCount(), 0u);
    }
}

TEST_F(GraphTest, IndicesOutsideTheirArraysAreRefused)
{
    struct Case
    {
        const char* what;
        void (*spoil)(Graph&);
    };
    const Case cases[] = {
        {"edge target", [](Graph& g) { g.triangles[0].edges[0].target = 9; }},
        {"edge side", [](Graph& g) { g.triangles[0].edges[0].side = 4; }},
        {"corner index", [](Graph& g) { g.triangles[1].corners[2] = 200; }},
        {"area triangle",
         [](Graph& g) {
             g.areas.push_back({"Hall", {7}});
         }},
    };
    for (const Case& c : cases)
    {
        Graph g = Strip(1);
        c.spoil(g);
        rts.messages.clear();
        LoadedGraph loaded(g);
        EXPECT_FALSE(loaded.ok) << c.what;
        EXPECT_TRUE(Reported("malformed or truncated file")) << c.what;
    }
    // A triangle count beyond the array, and an area list without its end.
    std::vector<std::uint8_t> bytes = grdwriter::Write(Strip(1));
    bytes[28] = 3;
    CWGGraph graph;
    EXPECT_FALSE(Load(graph, bytes, bytes.size()));
    bytes = grdwriter::Write(Strip(1));
    bytes[bytes.size() - 2] = 1;
    EXPECT_FALSE(Load(graph, bytes, bytes.size()));
}

TEST_F(GraphTest, PointLocationOnSidesCornersAndStackedFloors)
{
    // Two cells: triangle 0 is the lower-right half of cell 0, 1 its upper-left half.
    Graph g = Strip(2);
    // A second storey over cell 0, 100 units up: triangles 4 and 5.
    const std::uint16_t base = static_cast<std::uint16_t>(g.corners.size());
    for (const auto& c : {grdwriter::Corner{0, 0, 100}, grdwriter::Corner{64, 64, 100}, grdwriter::Corner{64, 0, 100}})
        g.corners.push_back(c);
    g.triangles.push_back({{base, std::uint16_t(base + 1), std::uint16_t(base + 2)}, {}});
    LoadedGraph l(g);
    ASSERT_TRUE(l.ok);
    struct Case
    {
        float x, y, z;
        bool found;
        std::uint32_t node;
    };
    const Case cases[] = {
        {40, 10, 0, true, 4},   // under the upper storey: the higher lowest corner wins
        {10, 40, 0, true, 1},   // upper-left half
        {96, 32, 0, true, 2},   // on cell 1's diagonal: lower index among equals
        {32, 32, 0, true, 4},   // on the diagonal under the upper storey
        {64, 32, 0, true, 4},   // on the side between two cells, under the upper storey
        {100, 10, 0, true, 2},  // cell 1
        {0, 0, 0, true, 4},     // a corner
        {-5, 10, 0, false, 99}, // outside: the out value is left alone
    };
    for (const Case& c : cases)
    {
        std::uint32_t node = 99;
        EXPECT_EQ(l.graph.FindContainingNode(c.x, c.y, c.z, node), c.found) << c.x << "," << c.y;
        EXPECT_EQ(node, c.node) << c.x << "," << c.y;
    }
    EXPECT_TRUE(l.graph.IsPointInNode(0, 32, 32));
    EXPECT_TRUE(l.graph.IsPointInNode(1, 32, 32));
    EXPECT_FALSE(l.graph.IsPointInNode(0, 10, 40));
}

TEST_F(GraphTest, APointOffTheGraphMovesToTheNearestSideClampedAtCorners)
{
    LoadedGraph l(Strip(2));
    struct Case
    {
        _Point3<float> p;
        _Point3<float> moved;
    };
    const Case cases[] = {
        {{50, -20, 5}, {50, 0, 0}},   // below the bottom side
        {{-30, 30, 0}, {0, 30, 0}},   // left of the left side
        {{-10, -10, 0}, {0, 0, 0}},   // beyond a corner: clamped to it
        {{140, 80, 0}, {128, 64, 0}}, // beyond the far corner
    };
    for (const Case& c : cases)
    {
        std::uint32_t node = CWGGraph::NoNode;
        _Point3<float> out;
        ASSERT_TRUE(l.graph.LocatePoint(c.p, node, out));
        EXPECT_NE(node, CWGGraph::NoNode);
        EXPECT_NEAR(out.x, c.moved.x, 1e-3);
        EXPECT_NEAR(out.y, c.moved.y, 1e-3);
        EXPECT_NEAR(out.z, c.moved.z, 1e-3);
    }
    // A point inside stays where it is.
    std::uint32_t node = 0;
    _Point3<float> out;
    ASSERT_TRUE(l.graph.LocatePoint({100, 10, 7}, node, out));
    EXPECT_EQ(node, 2u);
    EXPECT_EQ(out, _Point3<float>(100, 10, 7));

    CWGGraph empty;
    node = 5;
    EXPECT_FALSE(empty.LocatePoint({1, 2, 3}, node, out));
    EXPECT_EQ(node, CWGGraph::NoNode);
}

TEST_F(GraphTest, NamedAreasMatchByTheirStoredNamesPrefix)
{
    Graph g = Strip(2);
    g.areas.push_back({"Odd", {1}});
    g.areas.push_back({"Hall", {2, 3}});
    LoadedGraph l(g);
    ASSERT_TRUE(l.ok);
    std::uint32_t count = 0;
    for (const char* query : {"Hall", "Hallway"})
    {
        const std::uint16_t* t = l.graph.FindArea(query, count);
        ASSERT_NE(t, nullptr) << query;
        EXPECT_EQ(count, 2u);
        std::uint16_t first = 0;
        std::memcpy(&first, t, 2);
        EXPECT_EQ(first, 2);
    }
    EXPECT_EQ(l.graph.FindArea("Hal", count), nullptr);
    EXPECT_EQ(l.graph.FindArea("Kitchen", count), nullptr);
}

TEST_F(GraphTest, RandomPointsLieInTheirTriangleAndCentresAreAThirdOfTheCornerSum)
{
    LoadedGraph l(Strip(1));
    WGSeed(7);
    for (int i = 0; i < 200; ++i)
    {
        const _Point3<float> p = l.graph.GetRandomPointInNode(1);
        EXPECT_TRUE(l.graph.IsPointInNode(1, p.x, p.y)) << p.x << "," << p.y;
    }
    const _Point3<float> c = l.graph.GetNodeCentre(0);
    EXPECT_FLOAT_EQ(c.x, 128.0f * 0.333333f);
    EXPECT_FLOAT_EQ(c.y, 64.0f * 0.333333f);
}

TEST_F(GraphTest, StraightWalksCrossOnlyJoinedSidesAndAlwaysEnd)
{
    LoadedGraph l(Strip(3));
    struct Case
    {
        float sx, sy;
        std::uint32_t start;
        float gx, gy;
        std::uint32_t goal;
        bool passes;
    };
    const Case cases[] = {
        {10, 40, 1, 12, 41, 1, true},    // to its own triangle at once
        {10, 40, 1, 180, 40, 5, true},   // along the strip
        {10, 40, 1, 180, 10, 4, true},   // a slanted line
        {10, 40, 1, 10, 100, 1, true},   // the goal is not checked to hold the point
        {0, 0, 0, 192, 64, 4, true},     // along the diagonals, through corners
        {32, 0, 0, 160, 0, 4, true},     // along the outer side, through the corners
        {10, 40, 1, 10, -100, 2, false}, // out through a side that no edge joins
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.graph.Test2DLineWayGraph(c.sx, c.sy, c.start, c.gx, c.gy, c.goal), c.passes)
            << c.sx << "," << c.sy << " -> " << c.gx << "," << c.gy;
}

TEST_F(GraphTest, TheArcTestSamplesTheArcAndRefusesAnArcOffTheGraph)
{
    LoadedGraph l(Grid(4, 4));
    // A quarter circle of radius 40 about (128, 128), inside the floor.
    EXPECT_TRUE(
        l.graph.Test2DArcWayGraph(128, 128, 0, 40, 168, 128, Node(l, 168, 128), 128.5f, 168, Node(l, 128.5f, 168)));
    // Radius 200 about (128, 128): the arc leaves the floor.
    EXPECT_FALSE(l.graph.Test2DArcWayGraph(128, 128, 0, 200, 250, 150, Node(l, 250, 150), 150, 250, Node(l, 150, 250)));
    rts.messages.clear();
    EXPECT_FALSE(l.graph.Test2DArcWayGraph(128, 128, 0, 40, 128, 168, 0, 168, 128, 0));
    EXPECT_TRUE(Reported("2 CWGGraph::Test2DArcWayGraph: Internal error: v1.x==0 || v2.x==0"));
}

TEST_F(GraphTest, PathSearchTable)
{
    // The strip's triangles form one chain: 1, 0, 3, 2, 5, 4, ...
    LoadedGraph strip(Strip(3));
    std::uint32_t path[32];
    std::uint32_t count = 0;
    float cost = -1;
    ASSERT_TRUE(strip.graph.FindPath(3, 3, path, 32, count, cost));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(path[0], 3u);
    EXPECT_EQ(path[1], 3u);
    EXPECT_EQ(cost, 0);

    ASSERT_TRUE(strip.graph.FindPath(1, 4, path, 32, count, cost));
    const std::uint32_t chain[] = {1, 0, 3, 2, 5, 4};
    ASSERT_EQ(count, 6u);
    for (std::uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(path[i], chain[i]);
    EXPECT_GT(cost, 0);

    // A triangle with no edge into it is unreachable.
    Graph island = Strip(1);
    island.corners.push_back({500, 500, 0});
    island.corners.push_back({500, 564, 0});
    island.corners.push_back({564, 564, 0});
    island.triangles.push_back({{4, 5, 6}, {}});
    LoadedGraph apart(island);
    EXPECT_FALSE(apart.graph.FindPath(0, 2, path, 32, count, cost));

    // 40 triangles in a chain, cut at 32 from the start.
    LoadedGraph chain40(Strip(20));
    ASSERT_TRUE(chain40.graph.FindPath(1, 38, path, 32, count, cost));
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(path[0], 1u);
    EXPECT_EQ(path[31], 30u);
}

TEST_F(GraphTest, OfTwoRoutesOfEqualCostTheLaterRelaxationWins)
{
    // A diamond: 0 reaches 3 through 1 or through 2 at equal cost. Edges carry no sides.
    Graph g;
    for (int i = 0; i < 12; ++i)
        g.corners.push_back({float(i * 10), 0, 0});
    for (std::uint16_t i = 0; i < 4; ++i)
        g.triangles.push_back({{std::uint16_t(3 * i), std::uint16_t(3 * i + 1), std::uint16_t(3 * i + 2)}, {}});
    g.triangles[0].edges = {{1, 1, 0}, {1, 2, 0}};
    g.triangles[1].edges = {{1, 3, 0}};
    g.triangles[2].edges = {{1, 3, 0}};
    LoadedGraph l(g);
    std::uint32_t path[32];
    std::uint32_t count = 0;
    float cost = 0;
    ASSERT_TRUE(l.graph.FindPath(0, 3, path, 32, count, cost));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(path[1], 2u);
    EXPECT_EQ(cost, 2);
}

TEST_F(GraphTest, ShorteningDropsEveryTriangleItsNeighboursSeePast)
{
    LoadedGraph l(Strip(3));
    std::uint32_t path[32] = {1, 0, 3, 2, 5};
    std::uint32_t count = 5;
    const _Point3<float> s = l.graph.GetNodeCentre(1);
    const _Point3<float> g = l.graph.GetNodeCentre(5);
    l.graph.ShortenPath(path, count, s.x, s.y, g.x, g.y);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(path[0], 1u);
    EXPECT_EQ(path[1], 5u);

    // Round a corner of an L-shaped floor the corner triangle stays.
    Graph lshape = Grid(2, 2);
    lshape.triangles.erase(lshape.triangles.begin() + 6, lshape.triangles.end()); // drop cell (1, 1)
    for (auto& t : lshape.triangles)
        t.edges.clear();
    grdwriter::ConnectNeighbours(lshape);
    LoadedGraph ell(lshape);
    ASSERT_TRUE(ell.ok);
    const std::uint32_t from = Node(ell, 110, 20), to = Node(ell, 20, 110);
    std::uint32_t found = 0;
    float cost = 0;
    ASSERT_TRUE(ell.graph.FindPath(from, to, path, 32, found, cost));
    ell.graph.ShortenPath(path, found, 110, 20, 20, 110);
    EXPECT_GE(found, 3u);
    EXPECT_EQ(path[0], from);
    EXPECT_EQ(path[found - 1], to);
    for (std::uint32_t i = 0; i + 1 < found; ++i)
        EXPECT_NE(path[i], path[i + 1]);

    std::uint32_t two[2] = {3, 2};
    std::uint32_t n = 2;
    l.graph.ShortenPath(two, n, 0, 0, 0, 0);
    EXPECT_EQ(n, 2u);
}

TEST_F(GraphTest, PullingMovesAnInnerPointTowardsItsNeighboursAndKeepsItWhenNothingPasses)
{
    LoadedGraph l(Strip(3));
    const _Point3<float> prev(10, 40, 0), point(96, 60, 0), next(180, 40, 0);
    const _Point3<float> pulled = l.graph.PullPoint(prev, Node(l, 10, 40), point, next, Node(l, 180, 40));
    // Every blend stays on the floor and sees both ends: both bisections end at 7/8.
    const _Point3<float> q1 = next * 0.875f + point * 0.125f;
    const _Point3<float> expected = prev * 0.875f + q1 * 0.125f;
    EXPECT_NEAR(pulled.x, expected.x, 1e-3);
    EXPECT_NEAR(pulled.y, expected.y, 1e-3);

    // With the neighbours off the floor nothing passes, and the point stays.
    const _Point3<float> far1(-500, 40, 0), far2(-400, 40, 0);
    const _Point3<float> kept = l.graph.PullPoint(far1, 5, point, far2, 5);
    EXPECT_EQ(kept, point);
}
