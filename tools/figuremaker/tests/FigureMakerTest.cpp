// The figure compiler: a description with OBJ meshes and BMP and TGA textures becomes an animation
// file that the animated object loads with the phases, cells, levels of detail, bounds and
// events the description gives, and a motion table becomes the matrix the motion object plays
// by; bad input is named by file, line and reason, and leaves no file behind.
#include "Figure.h"

#include "AnimObjectPlayer.h"
#include "Kinetra.h"

#include <FakeRts.h>
#include <IMFile.h>
#include <MemFileManager.h>
#include <Pixelwerk.h>
#include <RecordingDevice.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Answers size queries from the files held in memory, by opening the file and asking for its
// length. The attributes and times of the query are left unset.
class SizedFiles : public aktenhof_test::MemFileManager
{
public:
    HRESULT GetFileInfo(const char* name, DWORD*, DWORD*, DWORD* size, FILETIME*) override
    {
        // Starts as null because the result of Open is not looked at: the pointer alone tells
        // whether there is a file to measure and close. Without one the size is 0 and the call
        // still returns S_OK.
        IMFile* file = nullptr;
        Open(name, 0, 0, &file);
        *size = 0;
        if (file)
        {
            file->GetLength(size);
            Close(&file);
        }
        return S_OK;
    }
};

// Hands out the in-memory files as the runtime's file manager, so bytes a test adds under a name
// can be loaded by that name without touching the disk.
class FileRts : public FakeRts
{
public:
    SizedFiles files;
    IAktenhof* GetFileManager() override { return &files; }
};

void Put(const std::string& path, const std::string& text)
{
    // Binary mode keeps image bytes and line ends as they are on every platform. The stream is a
    // temporary, closed at the end of the statement, so the file is complete when Put returns.
    std::ofstream(path, std::ios::binary) << text;
}

// The lowest bytes of v, lowest first, as both image formats store their numbers: Le(70, 4) gives
// 46 00 00 00 in hexadecimal.
std::string Le(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// A 2 x 2 BMP of 24 bits, all of one colour (0xRRGGBB).
std::string Bmp(std::uint32_t rgb)
{
    // BMP stores a pixel as blue, green, red, so 0xC08040 becomes 40 80 C0.
    const std::string pixel = {char(rgb & 0xFF), char((rgb >> 8) & 0xFF), char((rgb >> 16) & 0xFF)};
    // BMP rows are padded to a multiple of four bytes: two pixels take 6, and two zeros make it 8.
    const std::string row = pixel + pixel + std::string(2, '\0');
    // The 54 bytes of headers are followed by two rows of 8, which gives the file size of 70 and
    // the image size of 16 written here.
    return "BM" + Le(54 + 16, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(2, 4) + Le(2, 4) + Le(1, 2) + Le(24, 2) +
           Le(0, 4) + Le(16, 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4) + row + row;
}

// A 2 x 2 TGA of 32 bits, all of one colour (0xAARRGGBB).
std::string Tga(std::uint32_t argb)
{
    // The header's sizes take two bytes each, low byte first, so setting the low byte of a zeroed
    // header is enough for values this small.
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = 2;
    header[14] = 2;
    header[16] = 32;
    header[17] = 8;
    // Little-endian order turns 0xAARRGGBB into the blue, green, red, alpha that TGA expects:
    // 0xFF2040E0 is stored as E0 40 20 FF.
    return header + Le(argb, 4) + Le(argb, 4) + Le(argb, 4) + Le(argb, 4);
}

// Two squares side by side in the xy plane, the left one of skin, the right one of cloth;
// lifted by lift along y.
std::string Strip(float lift)
{
    // The loops number the positions 1 to 3 along the bottom and 4 to 6 along the top, so the
    // squares share the edge 2-5. Strips of different lift have the same faces and differ in their
    // y values, which is what lets one be a pose of the other.
    std::string s = "# two squares\n";
    for (float y : {0.0f, 2.0f})
        for (float x : {0.0f, 1.0f, 2.0f})
            s += "v " + std::to_string(x) + " " + std::to_string(y + lift) + " 0\n";
    s += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    // The skin's square is one polygon, which the reader has to cut, while the cloth's is given as
    // two triangles; both ways of writing a face are covered.
    s += "usemtl skin\nf 1/1 2/2 5/3 4/4\n";
    s += "usemtl cloth\nf 2/1 3/2 6/3\nf 2/1 6/3 5/4\n";
    return s;
}

// A cell's number is its end time within the phase, not its length. The mesh "up" is the body
// lifted by 1, and the last cell carries two events, one of them numbered 0, so that zero is shown
// to be an event like the others.
const char* const kFigure = R"(# a walker of two squares
figure scale 2
texture skin skin.bmp
texture cloth cloth.tga
mesh body strip.obj
mesh up strip_up.obj
mesh near near.obj
mesh far far.obj
category Normal
base body
lod 5 near
lod 20 far
phase Idle
cell 200 body
cell 400 up
phase Walk move 0 3
cell 100 body
cell 250 up event 7
cell 300 body event 0 event 9
)";

// Gives each test a folder with the walker's files, an in-memory runtime and a recording device.
// Tests compile from the folder and add the result to the runtime's files before loading it.
class FigureMaker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named after the running test, so tests do not overwrite each other's files. Emptying it
        // first matters for the checks that no output was left behind.
        m_folder = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Put(File("skin.bmp"), Bmp(0xC08040));
        Put(File("cloth.tga"), Tga(0xFF2040E0));
        Put(File("strip.obj"), Strip(0));
        Put(File("strip_up.obj"), Strip(1));
        // The near level draws each square as one triangle, the far one only the skin's.
        Put(File("near.obj"),
            Strip(0).substr(0, Strip(0).find("usemtl")) + "usemtl skin\nf 1/1 2/2 5/3\nusemtl cloth\nf 2/1 3/2 6/3\n");
        // Cutting the strip before its first usemtl keeps the six positions and four texture
        // coordinates. A level of detail must have as many positions as the base mesh, even where
        // its triangles use fewer.
        Put(File("far.obj"), Strip(0).substr(0, Strip(0).find("usemtl")) + "usemtl skin\nf 1/1 2/2 5/3\n");
        Put(File("walker.txt"), kFigure);
        Put(File("walker.motion"), "row default Idle\nrow walk Walk\nfrom Idle to Walk via Idle\n");
        rts.SetAsRuntime();
        device.OpenForTest(32, 32);
        ::RE = &device;
    }
    // The global points at a member of the fixture, so it is cleared before that member is
    // destroyed.
    void TearDown() override { ::RE = nullptr; }
    std::string File(const std::string& name) const { return (m_folder / name).string(); }

    fs::path m_folder;
    FileRts rts;
    CRecordingDevice device;
};

// Checks the compiled bytes through the loader that plays them instead of comparing them with
// stored bytes, so the compiler and the loader have to agree on the layout.
TEST_F(FigureMaker, TheCompiledFigureLoadsWithWhatItsDescriptionSays)
{
    std::vector<std::uint8_t> anp;
    figuremaker::FigureSummary summary;
    std::string error;
    ASSERT_TRUE(figuremaker::CompileFigure(File("walker.txt"), &anp, &summary, &error)) << error;
    rts.files.Add("Walker.anp", anp);
    CAnimObject3D model;
    ASSERT_EQ(model.Load("Walker.anp"), 0);
    model.BindTextures();
    EXPECT_EQ(model.m_dwVersion, 104u);
    EXPECT_FLOAT_EQ(model.m_fScale, 2.0f);
    ASSERT_EQ(model.m_Categories.size(), 1u);
    const CAnimObjectCategory& normal = *model.m_Categories[0];
    EXPECT_EQ(normal.name, "Normal");
    ASSERT_TRUE(normal.baseMesh);
    EXPECT_EQ(normal.baseMesh->vertexCount, 6u);
    // Three triangles, sorted by texture: the skin's square (two), then the cloth's (two).
    const CTopology& base = normal.baseMesh->topology;
    // Each entry is the running count of corners at the end of a triangle: two squares of two
    // triangles give four entries. The ranges below count triangles, so the skin has 0 to 2 and
    // the cloth 2 to 4, each end exclusive.
    EXPECT_EQ(base.entries, (std::vector<std::uint16_t>{3, 6, 9, 12}));
    ASSERT_EQ(base.ranges.size(), 2u);
    EXPECT_EQ(base.ranges[0].first, 0);
    EXPECT_EQ(base.ranges[0].end, 2);
    EXPECT_EQ(base.ranges[1].end, 4);
    // The OBJ's v counts from the bottom, the texture's rows from the top.
    EXPECT_EQ(base.Corner(2).vertex, 4);
    // This corner was written 5/3: position 5 is index 4, and texture coordinate 3 is (1, 1), so v
    // turns into 1 - 1 = 0.
    EXPECT_FLOAT_EQ(base.Corner(2).u, 1.0f);
    EXPECT_FLOAT_EQ(base.Corner(2).v, 0.0f);

    // Two levels of detail, near to far, with one triangle per square and the skin's only.
    ASSERT_EQ(normal.lods.size(), 2u);
    // Identities count down towards the farthest level, so the nearer of two has 2 and the farther
    // 1.
    EXPECT_EQ(normal.lods[0]->identity, 2);
    EXPECT_DOUBLE_EQ(normal.lods[0]->switchDistance, 5.0);
    EXPECT_EQ(normal.lods[1]->identity, 1);
    EXPECT_DOUBLE_EQ(normal.lods[1]->switchDistance, 20.0);
    // The far mesh has no cloth faces, so it has a single range and no empty one for the missing
    // texture.
    ASSERT_EQ(normal.lods[1]->topology.ranges.size(), 1u);

    ASSERT_EQ(normal.phases.size(), 2u);
    const CAnimObjectPhase& idle = *normal.phases[0];
    const CAnimObjectPhase& walk = *normal.phases[1];
    EXPECT_EQ(idle.name, "Idle");
    // The file holds durations where the description gives end times: 200 and 400 become 200 and
    // 200. For the walk below, 100, 250 and 300 become 100, 150 and 50.
    EXPECT_EQ(idle.durations, (std::vector<DWORD>{200, 200}));
    EXPECT_EQ(idle.length, 400u);
    EXPECT_EQ(walk.name, "Walk");
    EXPECT_EQ(walk.durations, (std::vector<DWORD>{100, 150, 50}));
    // The description moves the walk by 3 model units; the loaded phase holds this in hundredths,
    // hence 300.
    EXPECT_EQ(walk.forward, 300);
    // Every cell is a pose of the base mesh and draws its triangles.
    for (const auto* phase : {&idle, &walk})
        for (const auto& cell : phase->cells)
            EXPECT_EQ(cell->shared, &base);
    // Bounds: the squares span 2 x 2 model units, scale 2: radius 2. Lifted by 1 the box reaches
    // down to the origin, 3 high: radius 3, centre 1.5 up.
    EXPECT_NEAR(idle.cells[0]->radius, 2.0f, 1e-4);
    // The centre is in unscaled units: the squares reach from 0 to 2 along x and y, so the middle
    // is 1. The figure's scale of 2 shows in the radius.
    EXPECT_NEAR(idle.cells[0]->centre.x, 1.0f, 1e-4);
    EXPECT_NEAR(idle.cells[0]->centre.y, 1.0f, 1e-4);
    EXPECT_NEAR(idle.cells[1]->radius, 3.0f, 1e-4);
    EXPECT_NEAR(idle.cells[1]->centre.y, 1.5f, 1e-4);
    EXPECT_NEAR(idle.cells[1]->Vertex(0).y, 0.0f, 1e-4) << "positions count from the box minimum";
    EXPECT_NEAR(idle.cells[1]->Vertex(3).y, 2.0f, 1e-4);
    // The walk's forward movement of 3 units is taken out of its cells' centres in thirds.
    EXPECT_NEAR(walk.cells[0]->centre.z, 1.0f, 1e-4);
    EXPECT_NEAR(walk.cells[2]->centre.z, 3.0f, 1e-4);

    // Events: cell 1 of the walk fires 7, cell 2 fires 0 and 9.
    const DWORD walk1 = 1u << 16 | 1, walk2 = 1u << 16 | 2;
    // An event's key is the phase number shifted by 16 with the cell number below it, both counted
    // from 0. One cell may have several events, so the container holds the same key twice for the
    // walk's last cell.
    ASSERT_EQ(model.m_CellEvents.size(), 3u);
    EXPECT_EQ(model.m_CellEvents.count(walk1), 1u);
    EXPECT_EQ(model.m_CellEvents.find(walk1)->second, 7u);
    EXPECT_EQ(model.m_CellEvents.count(walk2), 2u);
    // Both textures were made, and the base mesh's surfaces are bound to them.
    EXPECT_EQ(model.m_TexturePool.Size(), 2u);
    // The description declares these names in lower case, yet they are looked up in capitals.
    EXPECT_NE(model.m_TexturePool.Find("SKIN"), kNoTexture);
    EXPECT_NE(model.m_TexturePool.Find("CLOTH"), kNoTexture);
    // An empty list shows that loading and binding gave no complaint through the runtime.
    EXPECT_EQ(rts.messages, std::vector<std::string>{});

    // The summary the motion table is read against says the same.
    ASSERT_EQ(summary.categories.size(), 1u);
    ASSERT_EQ(summary.categories[0].phases.size(), 2u);
    // Walk is phase 1 of category 0, so the category's bits add nothing to the id.
    EXPECT_EQ(summary.categories[0].phases[1].id, 1u << 16);
    EXPECT_EQ(summary.categories[0].phases[1].length, 300u);
    EXPECT_EQ(summary.textures, 2u);
}

TEST_F(FigureMaker, TheMotionObjectPlaysTheFigureByItsMotionTable)
{
    std::vector<std::uint8_t> anp, mtx;
    figuremaker::FigureSummary summary;
    std::string error, table;
    ASSERT_TRUE(figuremaker::CompileFigure(File("walker.txt"), &anp, &summary, &error)) << error;
    ASSERT_TRUE(figuremaker::ReadWhole(File("walker.motion"), &table, &error));
    ASSERT_TRUE(figuremaker::CompileMotionTable(table, "walker.motion", summary, &mtx, &error)) << error;
    rts.files.Add("Walker.anp", anp);
    // Matrix and animation share the name Walker. SetFileName below is given the .anp name alone,
    // so the motion object has to find the matrix by that name, and both files must be there
    // before it loads.
    rts.files.Add("Walker.mtx", mtx);
    DWORD frame = 50;
    // The clock is a global pointer to this local variable, so it is set back to null at the end
    // of the test, before the variable goes away.
    Tessaro::m_pdwFrameTime = &frame;
    _GUID g{};
    g.Data1 = 77;
    auto k = std::make_unique<Kinetra>(CGUID(g), CGUID(CLSID_Kinetra), nullptr);
    rts.Add(k.get(), "Walker");
    ASSERT_TRUE(k->SetFileName(const_cast<char*>("Walker.anp")));
    k->AfterLoad();
    EXPECT_TRUE(k->GetMatrix().IsValid());
    EXPECT_EQ(k->GetMatrix().GetFileVersion(), 6);
    EXPECT_EQ(k->GetNumPhases(), 2u);
    EXPECT_EQ(k->GetMatrix().GetPhaseCount(), 2u);
    EXPECT_STREQ(k->GetMatrix().GetPhaseName(1), "Walk");
    // The table has rows for default and walk, and none for run, so the first two are supported
    // and run is not.
    EXPECT_TRUE(k->SupportState(ePT_DEFAULT));
    EXPECT_TRUE(k->SupportState(ePT_WALK));
    EXPECT_FALSE(k->SupportState(ePT_RUN));
    int count = 0;
    DWORD* list = nullptr;
    CTransMatrix matrix = k->GetMatrix();
    // Asks for the way from Idle (id 0) to Walk (id 1 << 16). The table leads there via Idle, so
    // the list holds one phase, with id 0.
    ASSERT_TRUE(const_cast<CTransMatrix&>(k->GetMatrix()).ChangePhase(0, 1u << 16, count, list));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(k->GetPlayer()->m_pModel->m_Categories[0]->phases.size(), 2u);
    Tessaro::m_pdwFrameTime = nullptr;
}

// A figure that speaks has a second category, the face of its close-ups: its matrix names every
// phase of the figure, Normal's first, so the motion object finds as many names as phases.
TEST_F(FigureMaker, TheMatrixOfAFigureWithAFaceNamesTheFacesPhasesToo)
{
    // Adds the second category to the walker's own text, so the first two phases keep their places
    // and Talk becomes the third.
    Put(File("talker.txt"),
        std::string(kFigure) + "category CloseUp\nbase body\nphase Talk\ncell 100 body\ncell 200 up\n");
    std::vector<std::uint8_t> anp, mtx;
    figuremaker::FigureSummary summary;
    std::string error, table;
    ASSERT_TRUE(figuremaker::CompileFigure(File("talker.txt"), &anp, &summary, &error)) << error;
    ASSERT_TRUE(figuremaker::ReadWhole(File("walker.motion"), &table, &error));
    // This table does not mention Talk. The matrix must take that name from the summary, or it
    // would have two names for a figure of three phases.
    ASSERT_TRUE(figuremaker::CompileMotionTable(table, "walker.motion", summary, &mtx, &error)) << error;
    rts.files.Add("Talker.anp", anp);
    rts.files.Add("Talker.mtx", mtx);
    DWORD frame = 50;
    Tessaro::m_pdwFrameTime = &frame;
    _GUID g{};
    g.Data1 = 78;
    auto k = std::make_unique<Kinetra>(CGUID(g), CGUID(CLSID_Kinetra), nullptr);
    rts.Add(k.get(), "Talker");
    ASSERT_TRUE(k->SetFileName(const_cast<char*>("Talker.anp")));
    k->AfterLoad();
    EXPECT_EQ(k->GetNumPhases(), 3u);
    EXPECT_EQ(k->GetMatrix().GetPhaseCount(), 3u);
    EXPECT_STREQ(k->GetMatrix().GetPhaseName(0), "Idle");
    EXPECT_STREQ(k->GetMatrix().GetPhaseName(1), "Walk");
    EXPECT_STREQ(k->GetMatrix().GetPhaseName(2), "Talk");
    // Other messages are let through; the one looked for is the complaint about differing phase
    // counts.
    for (const std::string& m : rts.messages)
        EXPECT_EQ(m.find("has not the same count of Phases"), std::string::npos) << m;
    Tessaro::m_pdwFrameTime = nullptr;
}

TEST_F(FigureMaker, ASolidTextureIsMadeOfItsColour)
{
    std::string text = kFigure;
    // Replaces one line of the walker's description, so the rest, including the skin read from a
    // file, stays a working figure.
    text.replace(text.find("texture cloth cloth.tga"), std::strlen("texture cloth cloth.tga"),
                 "texture cloth solid 0x2040C0");
    std::vector<std::uint8_t> anp;
    std::string error;
    ASSERT_TRUE(figuremaker::CompileFigureText(text, "solid.txt", m_folder.string(), &anp, nullptr, &error)) << error;
    // The record holds a 4 x 4 bitmap of 24 bits: its header, then 16 pixels blue, green, red.
    const std::vector<std::uint8_t> pixel = {0xC0, 0x40, 0x20};
    // Finds the first place where the colour's three bytes occur. From there 16 pixels must follow
    // without a gap: a row of four takes 12 bytes, already a multiple of four, so no padding comes
    // between rows.
    const auto at = std::search(anp.begin(), anp.end(), pixel.begin(), pixel.end());
    ASSERT_NE(at, anp.end());
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::equal(pixel.begin(), pixel.end(), at + 3 * i)) << i;
    rts.files.Add("Solid.anp", anp);
    CAnimObject3D model;
    ASSERT_EQ(model.Load("Solid.anp"), 0);
    EXPECT_NE(model.m_TexturePool.Find("CLOTH"), kNoTexture);
    EXPECT_FALSE(model.m_bTransparent) << "the last texture is a bitmap";
}

TEST_F(FigureMaker, ABadDescriptionIsNamedByFileLineAndReason)
{
    struct
    {
        const char* text;
        const char* error;
    } const cases[] = {
        {"category Normal\nbase body\nfigure scale 2\n",
         "fig.txt:3: \"figure\" is the first statement of a description"},
        {"figure scale -1\n", "fig.txt:1: \"figure\" takes \"scale <number above 0>\""},
        {"texture skin\n", "fig.txt:1: \"texture\" takes a name and a BMP or TGA file: texture skin skin.tga"},
        {"texture skin solid red\n", "fig.txt:1: a solid texture takes its colour as 0xRRGGBB"},
        {"texture skin strip.obj\n",
         "fig.txt:1: strip.obj: is no BMP file, nor a TGA file of uncompressed true colour (16, 24 or 32 "
         "bits) or grey (8 bits) without colour map"},
        {"texture skin skin.bmp\ntexture SKIN cloth.tga\n", "fig.txt:2: the texture \"SKIN\" is declared twice"},
        {"mesh body broken.obj\n", "fig.txt:1: broken.obj:2: \"2\" names no position read before it"},
        {"base body\n", "fig.txt:1: \"base\" belongs to a category: \"category Normal\" comes first"},
        {"mesh body strip.obj\ncategory Normal\nphase Idle\n", "fig.txt:3: the base mesh comes before the phases"},
        {"category Normal\nbase body\nphase Idle\nphase Idle\n",
         "fig.txt:4: the phase \"Idle\" is declared twice in \"Normal\""},
        {"category Normal\nbase body\nphase Idle run\n", "fig.txt:3: a phase takes \"move <sideways> <forward>\" "
                                                         "(model units), \"mirrored\" and \"keepoffset\", not \"run\""},
        {"cell 100 body\n", "fig.txt:1: \"cell\" belongs to a phase: \"phase <name>\" comes first"},
        {"category Normal\nbase body\nphase Idle\ncell 200 body\ncell 200 body\n",
         "fig.txt:5: a cell ends after the cell before it (200 ms)"},
        {"category Normal\nbase body\nphase Idle\ncell 0 body\n",
         "fig.txt:4: \"cell\" takes its end time in milliseconds (above 0) and a mesh"},
        {"category Normal\nbase body\nphase Idle\ncell 10 body evnt 3\n",
         "fig.txt:4: a cell takes \"event <number>\" after its mesh, not \"evnt\""},
        {"category Normal\nbase body\nlod 5 body\nlod 5 body\n",
         "fig.txt:4: the levels of detail go from near to far: each distance above the one before"},
        {"walk fast\n",
         "fig.txt:1: \"walk\" is no statement: figure, texture, mesh, category, base, lod, phase or cell"},
        {"texture \"skin skin.bmp\n", "fig.txt:1: a quoted value is not closed"},
        {"# nothing\n", "fig.txt:1: a figure needs a category (\"category Normal\") with a base mesh and a phase"},
        {"category Normal\nbase body\nphase Idle\n", "fig.txt:3: the phase \"Idle\" has no cell"},
        {"category Normal\nbase body\nphase Idle\ncell 10 nobody\n", "fig.txt:2: no mesh is named \"body\""},
        {"texture skin skin.bmp\nmesh body strip.obj\ncategory Normal\nbase body\nphase Idle\ncell 10 body\n",
         "fig.txt:4: mesh \"body\": its faces use the texture \"cloth\", which no \"texture\" line declares"},
        {"texture skin skin.bmp\ntexture cloth cloth.tga\nmesh body strip.obj\nmesh far far.obj\ncategory Normal\n"
         "base body\nphase Idle\ncell 10 far\n",
         "fig.txt:8: mesh \"far\" is no pose of the base mesh \"body\": a cell has the base mesh's positions (moved) "
         "and faces"},
        {"texture skin skin.bmp\ntexture cloth cloth.tga\nmesh body strip.obj\nmesh few few.obj\ncategory Normal\n"
         "base body\nlod 3 few\nphase Idle\ncell 10 body\n",
         "fig.txt:7: mesh \"few\" has 3 positions, the base mesh 6: a level of detail draws the base mesh's positions "
         "with fewer triangles"},
    };
    // The face's first corner is valid and its second is not, which is why the error names "2".
    // That error has the mesh file's own line, behind the line of the description that named the
    // mesh.
    Put(File("broken.obj"), "v 0 0 0\nf 1 2 3\n");
    // A valid mesh in itself, with a declared texture, so that its count of positions is what gets
    // it refused.
    Put(File("few.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl skin\nf 1 2 3\n");
    for (const auto& c : cases)
    {
        // Every case fails at the same assertions, so the trace adds the text of the case to a
        // failure message.
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> anp;
        std::string error;
        // The summary is optional here: a caller that needs just the bytes passes null.
        EXPECT_FALSE(figuremaker::CompileFigureText(c.text, "fig.txt", m_folder.string(), &anp, nullptr, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(FigureMaker, ABadMotionTableIsNamedByFileLineAndReason)
{
    std::vector<std::uint8_t> anp;
    figuremaker::FigureSummary summary;
    std::string error;
    // Compiled once for the cases that follow, as CompileMotionTable takes the summary as const
    // and cannot change it.
    ASSERT_TRUE(figuremaker::CompileFigure(File("walker.txt"), &anp, &summary, &error)) << error;
    // The phase Idle exists in the figure but has no row in some of these tables. That is a
    // different error from a phase the figure does not know, such as Run.
    struct
    {
        const char* text;
        const char* error;
    } const cases[] = {
        {"row default\n", "m.txt:1: \"row\" takes a kind of motion and the phases that play it: row walk walk"},
        {"row stroll Walk\n", "m.txt:1: \"stroll\" is no kind of motion (default, walk, walkback, run, sneak, "
                              "sneakback, stepforward, stepbackward, stepleft, stepright, jumpup, jumpforward, "
                              "crawl, pickuplow, pickupmiddle, pickuphigh, turnleft, turnright, combat, other)"},
        {"row walk Walk\nrow walk Idle\n", "m.txt:2: the kind of motion \"walk\" has a row already (line 1)"},
        {"row walk Run\n", "m.txt:1: the figure has no phase \"Run\""},
        {"row walk Walk\nrow run Walk\n",
         "m.txt:2: the phase \"Walk\" is in a row already (line 1): a phase plays one kind of motion"},
        {"row walk Walk\nfrom Idle into Walk via Idle\n",
         "m.txt:2: a transition reads \"from <phase> to <phase> via <phase>...\""},
        {"row walk Walk\nfrom Idle to Walk via Idle\n",
         "m.txt:2: a transition leads between phases that stand in rows"},
        {"row default Idle\nrow walk Walk\nfrom Idle to Walk via Idle\nfrom Idle to Walk via Walk\n",
         "m.txt:4: the rows of these phases have a transition already"},
        {"# empty\n", "m.txt:1: a motion table needs a row"},
        {"walk Walk\n", "m.txt:1: \"walk\" is no statement of a motion table: row or from"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> mtx;
        EXPECT_FALSE(figuremaker::CompileMotionTable(c.text, "m.txt", summary, &mtx, &error));
        // The error string is shared by the cases, but no two expect the same text, so a message
        // left over from the case before would not pass.
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(FigureMaker, TheToolWritesWholeFilesOrNone)
{
    // The path of the built program comes from the environment variable FIGUREMAKER, which has to
    // be set before this test runs.
    const std::string tool = std::getenv("FIGUREMAKER");
    EXPECT_EQ(std::system((tool + " --help > help.txt").c_str()), 0);
    std::ifstream help("help.txt");
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(help)), {});
    EXPECT_NE(text.find("usage: figuremaker <figure.txt> <out.anp>"), std::string::npos);

    const std::string anp = File("Walker.anp"), mtx = File("Walker.mtx");
    EXPECT_EQ(std::system((tool + " " + File("walker.txt") + " " + anp).c_str()), 0);
    EXPECT_GT(fs::file_size(anp), 200u);
    // With two phases and two rows the file comes to 16 + 136 + 488 = 640 bytes.
    EXPECT_EQ(std::system((tool + " --motion " + File("walker.motion") + " " + File("walker.txt") + " " + mtx).c_str()),
              0);
    // rows of 84 + 80 x 2 bytes behind 16 bytes and two names of 68
    EXPECT_EQ(fs::file_size(mtx), 16u + 2 * 68 + 2 * (84 + 80 * 2));

    Put(File("bad.txt"), "figure\ncategory Normal\nbase nobody\nphase Idle\ncell 10 nobody\n");
    const std::string bad = File("Bad.anp");
    EXPECT_NE(std::system((tool + " " + File("bad.txt") + " " + bad + " 2> err.txt").c_str()), 0);
    std::ifstream err("err.txt");
    const std::string reason((std::istreambuf_iterator<char>(err)), {});
    // Searched for, not compared as a whole, because the program puts its own name and the path of
    // the description in front.
    EXPECT_NE(reason.find("bad.txt:3: no mesh is named \"nobody\""), std::string::npos) << reason;
    EXPECT_FALSE(fs::exists(bad));
    // The .part file is the one written beside the output, which must not remain either.
    EXPECT_FALSE(fs::exists(bad + ".part"));
    // The figure itself is good, so the missing folder is what makes the run fail: an output that
    // cannot be written must show in the exit code.
    EXPECT_NE(
        std::system(
            (tool + " " + File("walker.txt") + " " + m_folder.string() + "/no/such/folder/x.anp 2> /dev/null").c_str()),
        0);
}
} // namespace
