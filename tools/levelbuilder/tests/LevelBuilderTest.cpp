// The level builder: descriptions with faults name their file, line and reason; a good one
// becomes a level whose records follow the description (rooms, portals, planes, windings,
// lightmaps, the door's animation); the tool leaves nothing behind when it fails; the demo's
// world lines are the ones the builder writes.
#include "Bitmap.h"
#include "LevelCompiler.h"
#include "LevelDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace
{
const char* const Two = R"(level Test rooms\Test.igp prefix tst
texture Stone Stone.bmp material stone paint 8 8 solid 0x808080
texture Wood Wood.bmp material wood paint 8 8 stripes 2 0x804020 0x402010
room A 0 0 0 100 100 50
walls Stone
floor Wood
light 50 50 40 1 1 1 100
room B 100 0 0 200 100 50
walls Stone
floor Wood tile 32
ceiling none
doorway Gap A B 20 0 60 40
window Look B north 120 10 180 40
door Leaf Gap Wood hinge max angle -90 time 2 ease
)";

levels::CompiledLevel Compile(const std::string& text, std::string* error = nullptr)
{
    levels::LevelDef def;
    std::string why;
    levels::CompiledLevel out;
    const std::set<std::string> materials = {"stone", "wood"};
    if (!levels::ParseLevel(text, "test.level", &def, &why) ||
        !levels::CompileLevel(def, &materials, nullptr, nullptr, "test.level", &out, &why))
    {
        if (error)
            *error = why;
        else
            ADD_FAILURE() << why;
    }
    return out;
}

using V3 = std::array<double, 3>;
V3 At(const igp::Vertex& v)
{
    return {v.x, v.y, v.z};
}
V3 Normal(const V3& a, const V3& b, const V3& c)
{
    const V3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}
double Dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
} // namespace

TEST(LevelDescription, FaultsNameTheirFileLineAndReason)
{
    const std::string head =
        "level T t.igp\ntexture S S.bmp paint 8 8 solid 0x808080\nroom A 0 0 0 10 10 10\nwalls S\n";
    struct Case
    {
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"levl T t.igp\n", 1, "unknown statement 'levl'"},
        {"level T t.bmp\n", 1, "must end in \".igp\""},
        {"level T ..\\t.igp\n", 1, "stays inside"},
        {"level T t.igp\nlevel U u.igp\n", 2, "one 'level' line"},
        {"level T t.igp\nwalls S\n", 2, "belongs to a room"},
        {"level T t.igp\ntexture S S.png\n", 2, "\".bmp\" or \".tga\""},
        {"level T t.igp\ntexture S S.bmp paint 8 6 solid 0x808080\n", 2, "powers of two"},
        {"level T t.igp\ntexture S S.bmp alpha\n", 2, "only TGA textures keep an alpha channel"},
        {"level T t.igp\ntexture S S.bmp shiny\n", 2, "unknown texture option 'shiny'"},
        {head + "floor Marble\n", 5, "no texture 'Marble' above this line"},
        {head + "room B 5 5 0 20 20 10\n", 5, "overlaps room 'A'"},
        {head + "room B 10 0 0 20 10 10\nwalls S\ndoorway D A B 2 0 12 5\n", 7, "does not fit"},
        {head + "room B 30 0 0 40 10 10\nwalls S\ndoorway D A B 2 0 4 5\n", 7, "share no wall"},
        {head + "window W A up 1 1 2 2\n", 5, "north, south, east or west"},
        {head + "light 5 5 20 1 1 1 50\n", 5, "outside room 'A'"},
        {head + "light 5 5 5 1 2 1 50\n", 5, "green runs from 0 to 1"},
        {head + "light 5 5 five 1 1 1 50\n", 5, "'five' is no number"},
        {head + "window W A north 1 1 4 4\nwindow V A north 3 3 6 6\n", 6, "overlaps 'W'"},
        {head + "window W A north 1 1 4 4\ndoor D W S\n", 6, "not in a window"},
        {head + "room B 0 10 0 10 20 10\nwalls S\ndoorway D A B 2 0 4 5\ndoor X D S hinge left\n", 8, "min or max"},
        {head + "shader s wave spin ramp 1 0 1 0\n", 5, "unknown wave kind 'spin'"},
        {head + "room Nothing 20 20 0 30 30 10\n", 5, "no surface with a texture"},
        {"level T t.igp\n", 1, "no room"},
        {head + "sound loud\n", 5, "is no number"},
        {"level T t.igp\ntexture S \"S.bmp\n", 2, "no closing"},
    };
    for (const Case& c : cases)
    {
        levels::LevelDef def;
        std::string error;
        EXPECT_FALSE(levels::ParseLevel(c.text, "rooms/t.level", &def, &error)) << c.text;
        const std::string where = "rooms/t.level:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(error.rfind(where, 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Faults found while building: the texture statement's line.
    std::string error;
    Compile(head + "texture M M.bmp material marble paint 8 8 solid 0x101010\n", &error);
    EXPECT_EQ(error, "test.level:5: material 'marble' is not in the material list");
    Compile(head + "texture F F.bmp\n", &error);
    EXPECT_EQ(error, "test.level:5: can't read the texture file 'F.bmp'");
    Compile("level T t.igp\ntexture S S.bmp paint 8 8 zigzag 0x808080\nroom A 0 0 0 10 10 10\nwalls S\n", &error);
    EXPECT_EQ(error.rfind("test.level:2: unknown pattern 'zigzag'", 0), 0u) << error;
}

TEST(LevelBuilder, TheLevelFollowsItsDescription)
{
    const levels::CompiledLevel out = Compile(Two);
    const igp::Level& l = out.level;
    EXPECT_EQ(out.levelFileName, "Test.igp");
    EXPECT_EQ(out.prefix, "tst");
    ASSERT_EQ(l.sections.size(), 2u);
    EXPECT_EQ(l.sections[0].name, "A");
    EXPECT_EQ(l.rootSectionCount, 2u);
    // Portals: the doorway once from each side, the window from B; the window is named.
    ASSERT_EQ(l.portals.size(), 3u);
    EXPECT_EQ(l.sections[0].portalCount, 1u);
    EXPECT_EQ(l.sections[1].portalCount, 2u);
    EXPECT_EQ(l.portals[0].destination, 1);
    EXPECT_EQ(l.portals[1].destination, 0);
    EXPECT_EQ(l.portals[2].destination, -1);
    EXPECT_EQ(l.portals[2].name, "Look");
    EXPECT_EQ(l.portals[0].name, "");
    // Every portal's first three points give a normal into its own section.
    const V3 centres[2] = {{50, 50, 25}, {150, 50, 25}};
    for (const igp::Portal& p : l.portals)
    {
        const auto& q = l.portalVertices;
        const V3 a{q[p.firstVertex][0], q[p.firstVertex][1], q[p.firstVertex][2]};
        const V3 b{q[p.firstVertex + 1][0], q[p.firstVertex + 1][1], q[p.firstVertex + 1][2]};
        const V3 c{q[p.firstVertex + 2][0], q[p.firstVertex + 2][1], q[p.firstVertex + 2][2]};
        const V3& inside = centres[p.section];
        EXPECT_GT(Dot(Normal(a, b, c), {inside[0] - a[0], inside[1] - a[1], inside[2] - a[2]}), 0);
    }
    // Room A: floor, three whole walls and the east wall around the doorway (20..60 by 0..40 in
    // a 100 by 50 wall: a grid of 3 by 2 cells less the opening, 5 cells) = 9; it names no
    // ceiling, so it has none.
    // Room B: floor, no ceiling, the west wall around the doorway (5), the north wall around
    // the window (3 by 3 cells less one, 8), east and south walls = 16.
    EXPECT_EQ(l.sections[0].polygonCount, 9u);
    EXPECT_EQ(l.sections[1].polygonCount, 16u);
    // Each room polygon faces into its room: its centre lies in front of it.
    for (std::uint32_t s = 0; s < 2; ++s)
        for (std::uint32_t k = 0; k < l.sections[s].polygonCount; ++k)
        {
            const igp::Polygon& p = l.polygons[l.sectionPolygonList[l.sections[s].firstPolygonEntry + k]];
            const V3 a = At(l.vertices[p.firstVertex]), b = At(l.vertices[p.firstVertex + 1]),
                     c = At(l.vertices[p.firstVertex + 2]);
            const V3& inside = centres[s];
            EXPECT_GT(Dot(Normal(a, b, c), {inside[0] - a[0], inside[1] - a[1], inside[2] - a[2]}), 0) << s << " " << k;
            EXPECT_GE(p.lightmap, std::int32_t(l.surfaceTextureCount));
        }
    // The planes hold the room: inside when n.p - d <= 0.
    for (std::uint32_t s = 0; s < 2; ++s)
        for (std::uint32_t k = 0; k < 6; ++k)
        {
            const igp::Plane& p = l.planes[l.sections[s].firstPlane + k];
            EXPECT_LT(p.nx * centres[s][0] + p.ny * centres[s][1] + p.nz * centres[s][2] - p.d, 0);
        }
    // Textures: the two surfaces, then one lightmap page; the materials are named.
    ASSERT_EQ(l.textures.size(), 3u);
    EXPECT_EQ(l.surfaceTextureCount, 2u);
    EXPECT_EQ(l.textures[0].material, "stone");
    EXPECT_EQ(l.textures[2].name, "Test_light00.bmp");
    EXPECT_EQ(l.textures[2].clampU, 1);
    // The door: six faces before the static geometry, turning -90 degrees about its hinge at
    // the doorway's larger end (y 60 in the wall x 100) in 2 seconds with easing.
    ASSERT_EQ(l.animations.size(), 1u);
    const igp::Animation& a = l.animations[0];
    EXPECT_EQ(a.name, "Leaf");
    EXPECT_EQ(a.polygonCount, 6u);
    EXPECT_EQ(a.firstListEntry, 0u);
    EXPECT_EQ(l.firstStaticPolygonListEntry, 6u);
    EXPECT_EQ(l.firstStaticVertex, 24u);
    EXPECT_EQ(a.baseFrame[9], 100.0f);
    EXPECT_EQ(a.baseFrame[10], 60.0f);
    EXPECT_EQ(a.boundsMin[0], 98.0f);
    EXPECT_EQ(a.boundsMax[2], 40.0f);
    ASSERT_EQ(a.keyframeCount, 2u);
    EXPECT_NEAR(l.keyframes[0].angle, -1.5707963f, 1e-6);
    EXPECT_EQ(l.keyframes[0].duration, 2.0f);
    EXPECT_EQ(l.keyframes[0].ease, 1);
    EXPECT_NEAR(l.keyframes[1].pose[1], 1.0f, 1e-6) << "the open pose is turned by -90 degrees";
    EXPECT_EQ(l.keyframes[1].angle, 0.0f);
    // One mesh per polygon, a fan over the polygon's own vertices.
    ASSERT_EQ(l.meshes.size(), l.polygons.size());
    EXPECT_EQ(l.meshes[7].firstMeshVertex, l.polygons[7].firstVertex);
    EXPECT_EQ(l.meshes[7].indexCount, 6u);
    EXPECT_EQ(l.meshVertices.size(), l.vertices.size());
    EXPECT_EQ(l.boundsMax[0], 200.0f);
}

// Room A's light stands 40 above the middle of its floor, reaching 100: the floor texel under
// it gets ambient 0.25 + 1 x cos 0 x (1 - 39.5 / 100) (the sample point lies half a unit above
// the floor) = 0.855, so 218 of 255.
TEST(LevelBuilder, LightmapsAddTheLightsToTheAmbient)
{
    const char* text = "level T t.igp\ntexture S S.bmp paint 8 8 solid 0x808080\nroom A 0 0 0 100 100 50\nfloor S\n"
                       "light 50 50 40 1 1 1 100\n";
    const levels::CompiledLevel out = Compile(text);
    const igp::Level& l = out.level;
    ASSERT_EQ(l.polygons.size(), 1u);
    const levels::OutputFile* page = nullptr;
    for (const levels::OutputFile& f : out.files)
        if (f.name == "t_light00.bmp")
            page = &f;
    ASSERT_NE(page, nullptr);
    // The floor's tile is the first: texels 0..15 across the floor, the middle between 7 and 8.
    const std::vector<std::uint8_t>& b = page->bytes;
    const int side = levels::LightmapPageSide;
    auto texel = [&](int x, int y) { return int(b[54 + std::size_t(side - 1 - y) * side * 3 + std::size_t(x) * 3]); };
    const double s = 50.0 / 100.0 * 15; // texel position of the middle
    EXPECT_NEAR(s, 7.5, 1e-9);
    // Texel 7 lies at 7/15 of the floor: 3.33 units from the middle in x and y.
    const double d = std::sqrt(2 * std::pow(100.0 * 7 / 15 - 50, 2) + 39.5 * 39.5);
    const double expected = 0.25 + (39.5 / d) * (1 - d / 100);
    EXPECT_NEAR(texel(7, 7), expected * 255, 1.0);
    // A corner texel is farther away and darker; a room without lights is ambient only.
    EXPECT_LT(texel(0, 0), texel(7, 7));
    EXPECT_EQ(l.vertices[l.polygons[0].firstVertex].lu, 0.5f / side);
}

TEST(TextureRules, FilesAreCheckedByTheGamesLoaderRules)
{
    levels::Picture p(16, 8, 0x102030);
    const std::vector<std::uint8_t> bmp = levels::EncodeBmp(p);
    std::vector<std::uint8_t> tga(18 + 16 * 8 * 4, 0);
    tga[2] = 2, tga[12] = 16, tga[14] = 8, tga[16] = 32, tga[17] = 0x28;
    int w = 0, h = 0;
    EXPECT_EQ(levels::CheckTextureFile("a.bmp", bmp, &w, &h), "");
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(levels::CheckTextureFile("a.tga", tga, &w, &h), "");
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    std::vector<std::uint8_t> rle = tga, right = tga, odd = bmp, packed = bmp, deep = tga;
    rle[2] = 10;
    right[17] = 0x18;
    odd[18] = 12;
    packed[30] = 1;
    deep[16] = 15;
    const Case cases[] = {
        {"a.tga", rle, "run-length"},
        {"a.tga", right, "origin on the right"},
        {"a.tga", deep, "pixel depth of 15"},
        {"a.TGA", tga, "not a BMP file"},
        {"a.bmp", odd, "not powers of two"},
        {"a.bmp", packed, "compressed"},
        {"a.bmp", std::vector<std::uint8_t>(bmp.begin(), bmp.begin() + 100), "shorter than its pixels"},
    };
    for (const Case& c : cases)
        EXPECT_NE(levels::CheckTextureFile(c.name, c.bytes, &w, &h).find(c.reason), std::string::npos) << c.reason;
}

class LevelBuilderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tool = std::getenv("LEVELBUILDER");
        ASSERT_NE(tool, nullptr);
        m_Tool = tool;
        m_Folder =
            fs::path(std::getenv("LUDEX_TEST_WORK")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder / "out");
    }
    int Run(const std::string& description, std::string* errors)
    {
        {
            std::ofstream(m_Folder / "t.level") << description;
        }
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" + m_Tool + "' --world '" +
                                    (m_Folder / "out" / "t.world").string() + "' --out '" +
                                    (m_Folder / "out").string() + "' '" + (m_Folder / "t.level").string() + "' 2> '" +
                                    (m_Folder / "errors.txt").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(m_Folder / "errors.txt");
        errors->assign(std::istreambuf_iterator<char>(in), {});
        return status;
    }
    std::size_t Files() const
    {
        return std::size_t(std::distance(fs::directory_iterator(m_Folder / "out"), fs::directory_iterator()));
    }
    std::string m_Tool;
    fs::path m_Folder;
};

TEST_F(LevelBuilderTool, WritesEverythingOrNothing)
{
    std::string errors;
    EXPECT_EQ(Run(Two, &errors), 0) << errors;
    EXPECT_TRUE(fs::exists(m_Folder / "out" / "Test.igp"));
    EXPECT_TRUE(fs::exists(m_Folder / "out" / "Stone.bmp"));
    EXPECT_TRUE(fs::exists(m_Folder / "out" / "Test_light00.bmp"));
    EXPECT_TRUE(fs::exists(m_Folder / "out" / "t.world"));
    EXPECT_EQ(Files(), 5u);

    fs::remove_all(m_Folder / "out");
    fs::create_directories(m_Folder / "out");
    // The last texture's file is missing: the fault comes after everything else was built.
    EXPECT_NE(Run(std::string(Two) + "texture Late Late.bmp\n", &errors), 0);
    EXPECT_NE(errors.find("t.level:15: can't read the texture file 'Late.bmp'"), std::string::npos) << errors;
    EXPECT_EQ(Files(), 0u) << "nothing half-written";
    EXPECT_NE(Run("level T t.igp\nroom A 0 0 0 1 1 1\nfloor Nothing\n", &errors), 0);
    EXPECT_NE(errors.find("t.level:3: no texture 'Nothing' above this line"), std::string::npos) << errors;
    EXPECT_EQ(Files(), 0u);
}

TEST_F(LevelBuilderTool, AnswersHelp)
{
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 '" + m_Tool + "' --help > '" + (m_Folder / "help.txt").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(m_Folder / "help.txt");
    const std::string help((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(help.find("usage: levelbuilder"), std::string::npos);
}

// demo/world/rooms.txt holds the world lines the builder writes for the demo's manor.
TEST(DemoRooms, TheWorldHoldsTheLinesTheBuilderWrites)
{
    const fs::path source = std::getenv("LUDEX_SOURCE_DIR");
    std::ifstream level(source / "demo/rooms/Manor.level"), world(source / "demo/world/rooms.txt"),
        list(source / "demo/data/global/materiallist.txt");
    const std::string text((std::istreambuf_iterator<char>(level)), {});
    const std::string lines((std::istreambuf_iterator<char>(world)), {});
    std::set<std::string> materials;
    for (std::string word; list >> word;)
        materials.insert(word);
    levels::LevelDef def;
    std::string error;
    ASSERT_TRUE(levels::ParseLevel(text, "Manor.level", &def, &error)) << error;
    levels::CompiledLevel out;
    ASSERT_TRUE(levels::CompileLevel(def, &materials, nullptr, nullptr, "Manor.level", &out, &error)) << error;
    EXPECT_NE(lines.find(out.worldLines), std::string::npos)
        << "demo/world/rooms.txt must hold, unchanged, what the level builder writes:\n"
        << out.worldLines;
}

namespace
{
bool ReadFrom(const std::string& path, std::vector<std::uint8_t>* bytes, void* context)
{
    const auto& files = *static_cast<const std::map<std::string, std::string>*>(context);
    const auto it = files.find(path);
    if (it == files.end())
        return false;
    bytes->assign(it->second.begin(), it->second.end());
    return true;
}

bool CompileWith(const std::string& text, const std::map<std::string, std::string>& files, levels::CompiledLevel* out,
                 std::string* error)
{
    levels::LevelDef def;
    return levels::ParseLevel(text, "mesh.level", &def, error) &&
           levels::CompileLevel(def, nullptr, ReadFrom, const_cast<std::map<std::string, std::string>*>(&files),
                                "mesh.level", out, error);
}
} // namespace

// A room's geometry may come from a Wavefront OBJ file: each face becomes a polygon of the room,
// as wound in the file, scaled and moved; the faces get the room's light like every surface.
TEST(LevelBuilder, RoomGeometryFromAnObjFile)
{
    // A ramp: a sloping quad and its two side triangles (a pentagon would be as good).
    const std::string obj = "# a ramp\no ramp\nv 0 0 0\nv 2 0 0\nv 2 1 1\nv 0 1 1\nv 0 1 0\nv 2 1 0\n"
                            "vt 0 0\nvn 0 -0.7 0.7\nusemtl wood\n"
                            "f 1/1 2/1 3/1 4/1\nf 1//1 4//1 5//1\nf -4 -1 -3\n";
    const std::string text =
        "level M m.igp\ntexture S S.bmp paint 8 8 solid 0x808080\nroom A 0 0 0 100 100 50\nfloor S\n"
        "light 50 50 40 1 1 1 200\nmesh ramp.obj S tile 16 at 10 20 0 scale 10\n";
    levels::CompiledLevel out;
    std::string error;
    ASSERT_TRUE(CompileWith(text, {{"ramp.obj", obj}}, &out, &error)) << error;
    const igp::Level& l = out.level;
    ASSERT_EQ(l.sections[0].polygonCount, 4u) << "the floor and the three faces";
    const igp::Polygon& slope = l.polygons[1];
    EXPECT_EQ(slope.vertexCount, 4u);
    EXPECT_EQ(l.polygons[2].vertexCount, 3u);
    const igp::Vertex& c = l.vertices[slope.firstVertex + 2];
    EXPECT_EQ(c.x, 30.0f);
    EXPECT_EQ(c.y, 30.0f);
    EXPECT_EQ(c.z, 10.0f);
    // Wound as in the file: the slope faces up and to -y.
    const V3 n = Normal(At(l.vertices[slope.firstVertex]), At(l.vertices[slope.firstVertex + 1]),
                        At(l.vertices[slope.firstVertex + 2]));
    EXPECT_GT(n[2], 0);
    EXPECT_LT(n[1], 0);
    // Its lightmap tile spans the face: corners at the tile's texel centres.
    EXPECT_EQ(l.vertices[slope.firstVertex].lu, l.vertices[slope.firstVertex + 3].lu);
    EXPECT_NEAR(l.vertices[slope.firstVertex + 1].lu - l.vertices[slope.firstVertex].lu, 15.0f / 256, 1e-6);
    EXPECT_EQ(l.meshes[3].indexCount, 3u);
    EXPECT_GE(slope.lightmap, 1);

    struct Case
    {
        std::string obj;
        std::string where; // file:line
        const char* reason;
    };
    const Case cases[] = {
        {"v 0 0 0\nv 2 0 0\nv 1 1 0\nv 2 2 0\nv 0 2 0\nf 1 2 3 4 5\n", "ramp.obj:6", "not convex"},
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "ramp.obj:3", "which the lines above do not give"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\nf 1 2 3 4\n", "ramp.obj:5", "one plane"},
        {"v 0 0 0\nv 1 0 x\n", "ramp.obj:2", "'x' is no coordinate"},
        {"v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", "ramp.obj:4", "no area"},
        {"v 0 0 0\nv 12 0 0\nv 12 1 0\nf 1 2 3\n", "mesh.level:6", "reaches out of room 'A' (line 4 of the file)"},
        {"# nothing\n", "mesh.level:6", "has no face"},
    };
    for (const Case& k : cases)
    {
        EXPECT_FALSE(CompileWith(text, {{"ramp.obj", k.obj}}, &out, &error)) << k.reason;
        EXPECT_EQ(error.rfind(k.where + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(k.reason), std::string::npos) << error;
    }
    EXPECT_FALSE(CompileWith(text, {}, &out, &error));
    EXPECT_EQ(error, "mesh.level:6: can't read the mesh file 'ramp.obj'");
    levels::LevelDef def;
    EXPECT_FALSE(levels::ParseLevel("level M m.igp\nroom A 0 0 0 1 1 1\nmesh ../x.obj S\n", "t.level", &def, &error));
    EXPECT_NE(error.find("t.level:3: a mesh is an OBJ file"), std::string::npos) << error;
}
