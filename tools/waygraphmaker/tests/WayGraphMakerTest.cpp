// Floors cut into way graph triangles: rooms joined through a doorway share their sides, a ramp
// joins two heights, a floor beside another at another height does not, a jump is an edge that
// crosses no side, areas hold their floors' triangles; the way graph loads the file and finds
// its paths over it. Bad lines are named by file, line and reason.
#include "FloorDescription.h"

#include "CWGGraph.h"

#include <FakeRts.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// Two rooms of 128 x 128 joined by a doorway 32 wide and 32 deep; a ramp up out of the east
// room onto a landing, and a ledge beside the landing, 32 higher, that a jump leaves.
const char* const kFloor = R"(# two rooms and a door
grid 64
floor west 0 0 128 128 0
floor door 128 48 160 80 0
floor east 160 0 288 128 0
ramp stair 288 0 352 64 0 48 x
floor landing 352 0 416 64 48
floor ledge 352 64 416 128 80
area West west
area East east door
jump 384 96 384 32
)";

class WayGraphMaker : public ::testing::Test
{
protected:
    void SetUp() override { rts.SetAsRuntime(); }
    bool Load(const std::string& text)
    {
        std::string error;
        if (!waygraphmaker::BuildWayGraph(text, "floor.txt", &built, &error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        image = grdwriter::Write(built);
        return graph.LoadFromMemMapped(reinterpret_cast<const char*>(image.data()), std::uint32_t(image.size()));
    }
    std::uint32_t At(float x, float y, float z = 200)
    {
        std::uint32_t node = CWGGraph::NoNode;
        EXPECT_TRUE(graph.FindContainingNode(x, y, z, node)) << x << "," << y;
        return node;
    }
    bool Path(std::uint32_t from, std::uint32_t to, std::uint32_t* count = nullptr)
    {
        std::uint32_t path[CWGGraph::MaxPath];
        std::uint32_t n = 0;
        float cost = 0;
        const bool found = graph.FindPath(from, to, path, CWGGraph::MaxPath, n, cost);
        if (count)
            *count = n;
        return found;
    }
    FakeRts rts;
    grdwriter::Graph built;
    std::vector<std::uint8_t> image;
    CWGGraph graph;
};

TEST_F(WayGraphMaker, RoomsJoinedByADoorwayAndARampAreOneWalkableGraph)
{
    ASSERT_TRUE(Load(kFloor));
    // The grid lines: x at 0 64 128 160 224 288 352 416, y at 0 48 64 80 128 (the door's sides
    // cut the rooms too); two triangles a cell.
    const auto cells = [](int columns, int rows) { return 2u * unsigned(columns * rows); };
    const unsigned expected = cells(2, 4) + cells(1, 2) + cells(2, 4) + cells(1, 2) + cells(1, 2) + cells(1, 2);
    EXPECT_EQ(graph.GetNodeCount(), expected);
    // Every point of a floor lies in a triangle of it.
    const std::uint32_t west = At(20, 20), door = At(140, 64), east = At(270, 100), stair = At(320, 32),
                        landing = At(400, 10), ledge = At(400, 120);
    // The ramp climbs from 0 to 48 along x: its corners at x 320 are half way up.
    const _Point3<float> mid = graph.Corner(stair, 0);
    EXPECT_FLOAT_EQ(mid.z, (mid.x - 288.0f) / 64.0f * 48.0f);
    // Through the doorway, along the ramp onto the landing: the walk straight across the door is
    // open, the rooms are linked.
    EXPECT_TRUE(Path(west, east));
    EXPECT_TRUE(Path(west, landing));
    EXPECT_TRUE(graph.Test2DLineWayGraph(100, 56, At(100, 56), 200, 56, At(200, 56)));
    // A straight line from the west room into the east room past the door's side meets a wall.
    EXPECT_FALSE(graph.Test2DLineWayGraph(100, 20, west, 200, 20, At(200, 20)));
    // The ledge is 32 above the landing with no ramp: nothing leads up to it, but its jump leads
    // down onto the landing.
    EXPECT_FALSE(Path(landing, ledge));
    EXPECT_TRUE(Path(ledge, landing));
    std::uint32_t jumps = 0;
    for (const auto& t : built.triangles)
        for (const auto& e : t.edges)
            jumps += e.side == 0;
    EXPECT_EQ(jumps, 1u);
    // Areas: the rooms' triangles, the east one with its door.
    std::uint32_t count = 0;
    ASSERT_NE(graph.FindArea("West", count), nullptr);
    EXPECT_EQ(count, cells(2, 4));
    const std::uint16_t* eastArea = graph.FindArea("East", count);
    ASSERT_NE(eastArea, nullptr);
    EXPECT_EQ(count, cells(2, 4) + cells(1, 2));
    EXPECT_NE(std::find(eastArea, eastArea + count, std::uint16_t(door)), eastArea + count);
    EXPECT_TRUE(rts.messages.empty());
}

TEST_F(WayGraphMaker, ABadLineIsNamedByFileLineAndReason)
{
    struct
    {
        const char* text;
        const char* error;
    } const cases[] = {
        {"grid 2\n", "floor.txt:1: \"grid\" takes the longest side of a floor cell in units, at least 4"},
        {"floor a 0 0 64 64 0\ngrid 32\n", "floor.txt:2: \"grid\" comes before the floors"},
        {"floor a 0 0 64 64\n",
         "floor.txt:1: \"floor\" takes a name, two corners and a height: floor hall 0 0 320 256 0"},
        {"ramp s 0 0 64 64 0 10 z\n",
         "floor.txt:1: \"ramp\" takes a name, two corners, the heights at the first and the second, and the axis it "
         "rises along: ramp stair 0 0 64 128 0 48 y"},
        {"floor a 0 0 64 0 0\n", "floor.txt:1: the floor \"a\" has no area: its corners are less than 1 unit apart"},
        {"floor a 0 0 64 64 0\nfloor a 64 0 128 64 0\n", "floor.txt:2: the floor \"a\" is declared twice"},
        {"floor a 0 0 64 64 0\n\nfloor b 32 32 96 96 0\n", "floor.txt:3: the floor \"b\" overlaps \"a\" (line 1)"},
        {"floor a 0 0 64 64 0\narea A a b\n", "floor.txt:2: no floor before this line is named \"b\""},
        {"floor a 0 0 64 64 0\narea A\n",
         "floor.txt:2: \"area\" takes a name and the floors it covers: area hall hall door"},
        {"floor a 0 0 64 64 0\narea A a\narea A a\n", "floor.txt:3: the area \"A\" is declared twice"},
        {"floor a 0 0 64 64 0\njump 10 10\n", "floor.txt:2: \"jump\" takes the point it leaves from and the point it "
                                              "lands on, and may take \"cost <units>\": "
                                              "jump 100 40 100 120"},
        {"floor a 0 0 64 64 0\njump 100 10 10 10\n", "floor.txt:2: the jump leaves from a point on no floor"},
        {"floor a 0 0 64 64 0\njump 10 10 10 100\n", "floor.txt:2: the jump lands on a point on no floor"},
        {"floor a 0 0 64 64 0\njump 10 10 11 10\n", "floor.txt:2: the jump leaves from and lands on the same triangle"},
        {"wall 0 0 1 1\n", "floor.txt:1: \"wall\" is no statement of a floor: grid, floor, ramp, area or jump"},
        {"# empty\n", "floor.txt:1: a floor description needs a floor"},
        {"grid 4\nfloor big 0 0 4000 4000 0\n",
         "floor.txt:2: the floor needs more than 65534 triangles: make the grid larger"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        grdwriter::Graph g;
        std::string error;
        EXPECT_FALSE(waygraphmaker::BuildWayGraph(c.text, "floor.txt", &g, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(WayGraphMaker, AnIndoorLevelsFloorKeepsClearOfWallsAndBlocksAndCrossesItsDoorways)
{
    const char* const level = R"(level Test rooms\Test.igp
texture Stone Stone.bmp paint 64 64 solid 0x808080
room A 0 0 0 128 128 160
floor Stone
walls Stone
room B 128 0 0 256 128 160
block 200 20 0 240 60 40 Stone
room Loft 0 128 100 128 256 200
floor none
doorway D A B 40 0 88 120
)";
    std::string floor, error;
    ASSERT_TRUE(waygraphmaker::FloorOfLevel(level, "lvl.txt", 16, &floor, &error)) << error;
    // A's floor 16 clear of its walls; B's around its block (grown by 16 and cut at B's walls):
    // the part west of it and the part north of it; the doorway's floor 16 into each room.
    EXPECT_EQ(floor, "# The floor of lvl.txt, 16 units clear of walls and blocks.\n"
                     "floor A 16 16 112 112 0\narea A A\n"
                     "floor B 144 16 184 112 0\nfloor B_2 184 76 240 112 0\narea B B B_2\n"
                     "floor D 112 56 144 72 0\n");
    ASSERT_TRUE(Load(floor));
    const std::uint32_t a = At(50, 50), b = At(220, 100);
    EXPECT_TRUE(Path(a, b));
    std::uint32_t node = 0;
    EXPECT_FALSE(graph.FindContainingNode(220, 40, 10, node)) << "the block's ground is no floor";
    EXPECT_FALSE(graph.FindContainingNode(8, 50, 10, node)) << "too near the wall";

    struct
    {
        const char* text;
        const char* error;
    } const cases[] = {
        {"block 0 0 0 1 1 1 S\n", "lvl.txt:1: a block stands in a room: a \"room\" line comes first"},
        {"room A 0 0 0 20 100 100\n", "lvl.txt:1: the room A is too small to walk in, 16 units clear of its walls"},
        {"room A 0 0 0 100 100 100\nroom B 100 0 0 200 100 100\ndoorway D A B 10 0 40 90\n",
         "lvl.txt:3: the doorway D is too narrow to walk through, 16 units clear of its sides"},
        {"room A 0 0 0 100 100 100\ndoorway D A C 10 0 90 90\n",
         "lvl.txt:2: the doorway D joins a room the level does not have"},
        {"room A 0 0 0 100 100 100\nroom B 200 0 0 300 100 100\ndoorway D A B 10 0 90 90\n",
         "lvl.txt:3: the rooms of the doorway D share no wall"},
        {"room A 0 0 0\n", "lvl.txt:1: a room is \"room <Name> <x0> <y0> <z0> <x1> <y1> <z1>\""},
        {"texture S S.bmp\n", "lvl.txt:1: the level has no room"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(waygraphmaker::FloorOfLevel(c.text, "lvl.txt", 16, &floor, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(WayGraphMaker, TheToolWritesTheWholeFileOrNone)
{
    const std::string tool = std::getenv("WAYGRAPHMAKER");
    std::ofstream("floor.txt") << kFloor;
    std::ofstream("bad.txt") << "floor a 0 0 64 64 0\nfloor b 0 0 64 64 0\n";
    std::filesystem::remove("good.grd");
    std::filesystem::remove("bad.grd");
    EXPECT_EQ(std::system((tool + " --help > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system((tool + " floor.txt good.grd").c_str()), 0);
    ASSERT_TRUE(Load(kFloor));
    EXPECT_EQ(std::filesystem::file_size("good.grd"), image.size());
    EXPECT_NE(std::system((tool + " bad.txt bad.grd 2> err.txt").c_str()), 0);
    std::ifstream err("err.txt");
    const std::string reason((std::istreambuf_iterator<char>(err)), {});
    EXPECT_EQ(reason, "waygraphmaker: bad.txt:2: the floor \"b\" overlaps \"a\" (line 1)\n");
    EXPECT_FALSE(std::filesystem::exists("bad.grd"));
    EXPECT_FALSE(std::filesystem::exists("bad.grd.part"));
}
} // namespace
