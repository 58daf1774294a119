// TANM files from the writer loaded into the model; damaged files refused; playback, level of
// detail and drawing.
#include "AnimObjectPlayer.h"
#include "Tessaro.h"

#include <FakeRts.h>
#include <MemFileManager.h>
#include <MemoryStorage.h>
#include <Pixelwerk.h>
#include <RecordingDevice.h>
#include <TanmWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace
{
using tanmwriter::Writer;

class FileRts : public FakeRts
{
public:
    aktenhof_test::MemFileManager files;
    IAktenhof* GetFileManager() override { return &files; }
};

// A quad of two triangles over four vertices, one texture.
tanmwriter::Cell QuadCell(std::uint32_t endTime, float lift)
{
    // `endTime` counts from the start of the phase, not from the cell before, and `lift` raises
    // all four vertices along y, so cells with different lifts hold different shapes.
    tanmwriter::Cell c;
    c.type = '2';
    c.endTime = endTime;
    c.positions = {0, lift, 0, 2, lift, 0, 2, lift + 2, 0, 0, lift + 2, 0};
    // `min` and `step` set the box the positions are packed into: 1023 steps of 4/1023 make sides
    // of 4, so y runs from 0 to 4. A quad lifted by 1 reaches y = 3 and still fits.
    c.min[0] = -1;
    c.min[1] = 0;
    c.min[2] = -1;
    c.step[0] = c.step[1] = c.step[2] = 4.0f / 1023.0f;
    c.normals = {37, 37, 37, 37};
    // The first number of a corner is its vertex, so the triangles are 0-1-2 and 0-2-3. `entries`
    // holds the running end of each triangle in the corner list (3, then 6), and `surfaceStarts`
    // says that the one surface begins at entry 0.
    c.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    c.topology.entries = {3, 6};
    c.topology.surfaceStarts = {0};
    c.textureLists = {{{1, 0, 0, "skin_body"}}};
    return c;
}

// Builds the file most tests share. The tests below rely on its exact layout: one cell event in
// the header, one top-level container and, after it, one texture animation record. A change here
// moves the byte offsets used by the truncation and record length cases.
std::vector<std::uint8_t> SampleFile(std::uint32_t version = 104)
{
    Writer w(version, 2.0f);
    // The event with value 5 sits on category 0, phase 0, cell 1, which is the second cell of
    // Walk. The playback test expects to receive this 5.
    w.AddCellEvent(Writer::CellId(0, 0, 1), 5);
    w.BeginContainer('1', "anim");
    w.AddBmp("skin_body", 2, 2, 0xFF0000);
    w.BeginContainer('1', "Normal");
    w.AddCell(QuadCell(1, 0)); // the base mesh
    tanmwriter::Lod near;
    near.entryCount = 2;
    near.topology.entries = {3, 6};
    near.topology.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {0, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    near.topology.surfaceStarts = {0};
    near.switchDistance = 1.0;
    near.textureListName = "skin_body";
    w.AddLod(near);
    // The far level copies the near one and changes just its entry count and distance: it draws
    // one of the two triangles, although its topology still describes both.
    tanmwriter::Lod far = near;
    far.entryCount = 1;
    far.switchDistance = 4.0;
    w.AddLod(far);
    // Walk moves 300 hundredths, thus 3 units, forward. Its cells end at 100, 250 and 300 ms, so
    // they last 100, 150 and 50 ms, and the last end is the length of the phase.
    w.BeginPhase("Walk", 0, 300);
    w.AddCell(QuadCell(100, 0));
    w.AddCell(QuadCell(250, 1));
    w.AddCell(QuadCell(300, 0));
    w.End();
    w.BeginPhase("Idle", 0, 0, 1);
    // This cell brings no topology of its own and must borrow that of the category's base mesh,
    // which is why the base mesh was added to "Normal" first. The 1 passed to `BeginPhase` comes
    // back as the cell's `mirrored`.
    auto shared = QuadCell(40, 0);
    shared.hasTopology = false;
    w.AddCell(shared);
    w.End();
    w.End();
    // Closes the outermost container, so the texture animation that follows is a top-level record.
    // The file can therefore be cut just before it and still load.
    w.End();
    w.AddTexAnim("water", 3, {{"wave1", 1}, {"wave2", 2}});
    return w.Finish();
}

class TessaroModel : public ::testing::Test
{
protected:
    // The runtime and the device are globals to the code under test, so both must point at this
    // fixture's members before a model loads. Models local to a test body are destroyed before
    // `TearDown` clears `RE`, so they can still release their textures on the device.
    void SetUp() override
    {
        rts.SetAsRuntime();
        device.OpenForTest(64, 64);
        ::RE = &device;
    }
    void TearDown() override { ::RE = nullptr; }
    FileRts rts;
    CRecordingDevice device;
};

TEST_F(TessaroModel, WriterFileLoadsIntoTheModel)
{
    rts.files.Add("Data\\Anim\\Dog.anp", SampleFile());
    CAnimObject3D model;
    ASSERT_EQ(model.Load("Data\\Anim\\Dog.anp"), 0);
    EXPECT_EQ(model.m_BaseName, "Dog.anp");
    EXPECT_FLOAT_EQ(model.m_fScale, 2.0f);
    ASSERT_EQ(model.m_Categories.size(), 1u);
    const CAnimObjectCategory& normal = *model.m_Categories[0];
    EXPECT_EQ(normal.name, "Normal");
    ASSERT_TRUE(normal.baseMesh);
    ASSERT_EQ(normal.phases.size(), 2u);
    const CAnimObjectPhase& walk = *normal.phases[0];
    EXPECT_EQ(walk.name, "Walk");
    EXPECT_EQ(walk.length, 300u);
    // Stored end times become durations by subtraction: 100 - 0, 250 - 100 and 300 - 250.
    EXPECT_EQ(walk.durations, (std::vector<DWORD>{100, 150, 50}));
    EXPECT_EQ(walk.forward, 300);
    ASSERT_EQ(walk.cells.size(), 3u);
    const CObject3D& c0 = *walk.cells[0];
    EXPECT_EQ(c0.vertexCount, 4u);
    EXPECT_FLOAT_EQ(c0.Vertex(2).y, 2.0f);
    EXPECT_EQ(c0.topology.entries.size(), 2u);
    ASSERT_EQ(c0.topology.groups.size(), 1u);
    EXPECT_EQ(c0.topology.ranges[0].texture->textureClass, 1);
    // Radius: half the largest box side (1023 steps of 4/1023) times the model scale.
    EXPECT_NEAR(c0.radius, 4.0f, 1e-4f);
    // The phase's forward motion is taken out of the cell centres: cell i by i/n of 3 units.
    EXPECT_NEAR(walk.cells[2]->centre.z - c0.centre.z, 2.0f, 1e-4f);
    const CAnimObjectPhase& idle = *normal.phases[1];
    // The comparison is of addresses: the cell points into the base mesh instead of holding a
    // copy, so the base mesh must live as long as the cell.
    EXPECT_EQ(idle.cells[0]->shared, &normal.baseMesh->topology);
    EXPECT_EQ(idle.cells[0]->mirrored, 1);
    ASSERT_EQ(normal.lods.size(), 2u);
    EXPECT_EQ(normal.lods[0]->identity, 2);
    EXPECT_DOUBLE_EQ(normal.lods[1]->switchDistance, 4.0);
    EXPECT_EQ(model.m_CellEvents.count(Writer::CellId(0, 0, 1)), 1u);
    ASSERT_EQ(model.m_TexAnimPhases.size(), 1u);
    EXPECT_EQ(model.m_TexAnimPhases[0].frames[1].value, 2);
    EXPECT_EQ(model.m_TexturePool.Size(), 1u);
    // The file says "skin_body" and the search uses capitals, so the pool must find names without
    // regard to case.
    EXPECT_NE(model.m_TexturePool.Find("SKIN_BODY"), kNoTexture);
    EXPECT_EQ(rts.files.OpenFiles(), 1); // kept mapped
    model.Free();
    EXPECT_EQ(rts.files.OpenFiles(), 0);
}

// Tries one shortened file per length, with a fresh model each time, so no cut can profit from
// what an earlier load left behind.
TEST_F(TessaroModel, EveryTruncationIsRefused)
{
    const std::vector<std::uint8_t> whole = SampleFile();
    // A file may end at a top-level record boundary without its END marker: behind the header
    // (24 bytes with one cell event) and before the 39-byte texture animation record. Every other
    // cut falls inside a record and must be refused without reading past the end.
    const std::set<std::size_t> boundaries = {24, whole.size() - 4 - 39};
    std::set<std::size_t> accepted;
    // The loop ends at five bytes short of the whole. A cut of exactly four bytes would take off
    // just the END marker and leave a file that ends at a record boundary, which is not among the
    // expected `boundaries`.
    for (std::size_t cut = 0; cut + 4 < whole.size(); ++cut)
    {
        std::vector<std::uint8_t> part(whole.begin(), whole.begin() + cut);
        const std::string name = "cut" + std::to_string(cut) + ".anp";
        rts.files.Add(name, part);
        CAnimObject3D model;
        if (model.Load(name.c_str()) == 0)
            accepted.insert(cut);
    }
    // Comparing the sets tests both directions: the two boundary cuts must load, the first of them
    // as a file with a header and no records, and no other cut may.
    EXPECT_EQ(accepted, boundaries);
    EXPECT_EQ(rts.files.OpenFiles(), 0);
}

// Each case is a file whose structure is sound except for one value, so a refusal can be put down
// to that value. `what` names the case when an expectation fails.
TEST_F(TessaroModel, LyingCountsAndNamesAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    std::vector<Case> cases;
    {
        Writer w(104);
        w.BeginContainer('1', "a");
        w.BeginContainer('1', "Normal");
        w.BeginPhase("P", 0, 0);
        auto c = QuadCell(10, 0);
        // Index 37 is accepted elsewhere in these tests; 216 is out of range and must be refused
        // when the file is loaded, before anything looks up a normal with it.
        c.normals = {37, 216, 0, 0};
        w.AddCell(c);
        cases.push_back({"normal index", w.Finish()});
    }
    {
        Writer w(104);
        w.BeginContainer('1', "a");
        w.BeginContainer('1', "Normal");
        w.BeginPhase("P", 0, 0);
        auto c = QuadCell(10, 0);
        // The quad has four vertices, so a corner may name 0 to 3; 9 would read beyond the
        // positions.
        c.topology.corners[4].vertex = 9;
        w.AddCell(c);
        cases.push_back({"corner vertex", w.Finish()});
    }
    {
        Writer w(104);
        w.BeginContainer('1', "a");
        w.BeginContainer('1', "Normal");
        w.BeginPhase("P", 0, 0);
        auto c = QuadCell(10, 0);
        // The second triangle would run from corner 3 up to corner 9, but the list holds six
        // corners.
        c.topology.entries = {3, 9};
        w.AddCell(c);
        cases.push_back({"entry past corners", w.Finish()});
    }
    {
        Writer w(104);
        w.BeginContainer('1', std::string(260, 'x'));
        cases.push_back({"long name", w.Finish()});
    }
    {
        Writer w(104);
        w.BeginContainer('1', "a");
        w.BeginContainer('1', "Normal");
        w.BeginPhase("P", 0, 0);
        // End times must rise strictly. Two cells ending at 50 ms would give the second one a
        // duration of 50 - 50 = 0.
        w.AddCell(QuadCell(50, 0));
        w.AddCell(QuadCell(50, 0));
        cases.push_back({"end times", w.Finish()});
    }
    {
        auto file = SampleFile();
        // A length far beyond the end of the file. The header with its one cell event takes 24
        // bytes and a record opens with one type byte, so the container's length starts at byte
        // 25.
        const std::uint32_t huge = 0x7FFFFFFF;
        std::memcpy(file.data() + 12 + 8 + 4 + 1, &huge, 4); // the animation container's length
        cases.push_back({"record length", file});
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const std::string name = "bad" + std::to_string(i) + ".anp";
        rts.files.Add(name, cases[i].file);
        CAnimObject3D model;
        // The count is taken before each load, so a message left by an earlier case can't pass for
        // this one's: every refusal must report something itself.
        const std::size_t before = rts.messages.size();
        EXPECT_EQ(model.Load(name.c_str()), 1) << cases[i].what;
        EXPECT_GT(rts.messages.size(), before) << cases[i].what;
    }
    CAnimObject3D model;
    // None of these three files was added to the file manager. The messages are about the
    // extension, so the name is judged before any opening is tried, and ".ANP" shows that the
    // comparison heeds case.
    EXPECT_EQ(model.Load("x.anm"), 1);
    EXPECT_NE(rts.messages.back().find("Kachelwerk"), std::string::npos);
    EXPECT_EQ(model.Load("x.ANP"), 1);
    EXPECT_NE(rts.messages.back().find("Extension is wrong!"), std::string::npos);
    EXPECT_EQ(model.Load("noext"), 1);
    EXPECT_NE(rts.messages.back().find("No Extension found!"), std::string::npos);
}

TEST_F(TessaroModel, OldVersionsAndPaddingReadAlike)
{
    for (std::uint32_t version : {100u, 102u, 103u})
    {
        Writer w(version);
        w.BeginContainer('1', "a");
        w.BeginContainer('1', "Normal");
        w.BeginPhase("P", 0, 0);
        auto c = QuadCell(10, 0);
        // The number of padding bytes after names differs between the runs. The reader must step
        // over them, or every field behind the name would be read from the wrong place.
        c.namePadding = version == 102 ? 3 : 1;
        w.AddCell(c);
        const std::string name = "v" + std::to_string(version) + ".anp";
        rts.files.Add(name, w.Finish());
        CAnimObject3D model;
        ASSERT_EQ(model.Load(name.c_str()), 0) << version;
        EXPECT_FLOAT_EQ(model.m_fScale, 1.0f);
        EXPECT_EQ(model.m_Categories[0]->phases[0]->cells[0]->endTime, 10u);
        // Cells up to version 102 carry an extra vector that the later format lacks. Its z of 7 is
        // not set in this test but comes from the writer's side, and it shows that the field was
        // read at the right offset.
        if (version <= 102)
        {
            EXPECT_FLOAT_EQ(model.m_Categories[0]->phases[0]->cells[0]->extra.z, 7.0f);
        }
    }
}

TEST_F(TessaroModel, EmbeddedTexturesAreDecodedByTheirRecordsTagWhateverTheirNames)
{
    // Names that end in neither, or in the other kind's ending: the tag says what the image is.
    struct
    {
        const char* name;
        bool tga;
    } const cases[] = {{"cloth", true},     {"cloth.TGA", true}, {"skin", false},
                       {"skin.tga", false}, {"hair.tga", true},  {"face.bmp", false}};
    Writer w(104);
    w.BeginContainer('1', "a");
    for (const auto& c : cases)
    {
        if (c.tga)
            w.AddTga(c.name, 2, 2, 0xFF00FF00);
        else
            w.AddBmp(c.name, 2, 2, 0x0000FF);
    }
    w.BeginContainer('1', "Normal");
    w.BeginPhase("P", 0, 0);
    w.AddCell(QuadCell(10, 0));
    rts.files.Add("tags.anp", w.Finish());
    CAnimObject3D model;
    ASSERT_EQ(model.Load("tags.anp"), 0);
    for (const auto& c : cases)
        EXPECT_NE(model.m_TexturePool.Find(c.name), kNoTexture) << c.name;
    // The cell names "skin_body", which this file doesn't hold, yet loading stays silent: cell
    // textures are looked up later, by `BindTextures`. `front()` is evaluated just when the check
    // fails, so it is not called on an empty list.
    EXPECT_TRUE(rts.messages.empty()) << rts.messages.front();
    // The last texture record was a BMP: the model is not transparent.
    EXPECT_FALSE(model.m_bTransparent);
}

TEST_F(TessaroModel, ATextureNamedTwiceHoldsOneDeviceReferenceThatGoesWithTheModel)
{
    // The same name twice: the device hands the second the first one's handle with a reference
    // more. One pool entry, one reference on the device, whatever the reloads.
    Writer w(104);
    w.BeginContainer('1', "a");
    w.AddBmp("skin", 2, 2, 0x0000FF);
    w.AddBmp("skin", 2, 2, 0x00FF00);
    w.BeginContainer('1', "Normal");
    w.BeginPhase("P", 0, 0);
    w.AddCell(QuadCell(10, 0));
    rts.files.Add("twice.anp", w.Finish());
    // Adds up the references of all textures on the device, so a leaked one is found even under a
    // handle the pool no longer knows.
    auto live = [&]
    {
        std::uint32_t refs = 0;
        for (const auto& t : device.textures)
            refs += t.refs;
        return refs;
    };
    for (int load = 0; load < 3; ++load)
    {
        {
            // The inner block destroys the model before `live()` is asked. Three rounds would show
            // a reference that piles up from one load to the next.
            CAnimObject3D model;
            ASSERT_EQ(model.Load("twice.anp"), 0);
            EXPECT_EQ(model.m_TexturePool.Size(), 1u);
            const DWORD handle = model.m_TexturePool.Find("skin");
            ASSERT_NE(handle, kNoTexture);
            ASSERT_NE(device.Texture(int(handle)), nullptr);
            EXPECT_EQ(device.Texture(int(handle))->refs, 1u) << "load " << load;
        }
        EXPECT_EQ(live(), 0u) << "the model released what it held, load " << load;
    }
}

TEST_F(TessaroModel, AMissingCellTextureStopsTheBindingOfItsCategory)
{
    // The cell's list names a texture the file does not hold between two that it holds: the
    // binding stops there, so the one after it stays unbound, and the failure is told once.
    Writer w(104);
    w.BeginContainer('1', "a");
    w.AddBmp("skin", 2, 2, 0x0000FF);
    w.AddBmp("hide", 2, 2, 0x00FF00);
    w.BeginContainer('1', "Normal");
    w.BeginPhase("P", 0, 0);
    auto cell = QuadCell(10, 0);
    cell.textureLists = {{{1, 0, 0, "skin"}, {1, 0, 0, "lost"}, {1, 0, 0, "hide"}}};
    w.AddCell(cell);
    rts.files.Add("lost.anp", w.Finish());
    CAnimObject3D model;
    ASSERT_EQ(model.Load("lost.anp"), 0);
    model.BindTextures();
    const CTexList* list = model.m_Categories.at(0)->phases.at(0)->cells.at(0)->Topology().textureList;
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    // Both checks are needed: if the pool lacked "skin", an unbound entry would equal the failed
    // search, since both are `kNoTexture`.
    EXPECT_EQ((*list)[0].handle, model.m_TexturePool.Find("skin"));
    EXPECT_NE((*list)[0].handle, kNoTexture);
    EXPECT_EQ((*list)[1].handle, kNoTexture);
    // "hide" is in the pool, so its entry stays unbound because the binding stopped at "lost", not
    // because the texture is missing.
    EXPECT_NE(model.m_TexturePool.Find("hide"), kNoTexture);
    EXPECT_EQ((*list)[2].handle, kNoTexture);
    EXPECT_EQ(std::count(rts.messages.begin(), rts.messages.end(),
                         "1 Tessaro::InitTextures: Konnte Textur nicht initialisieren!"),
              1);
}

TEST_F(TessaroModel, AnEmbeddedTgaIsTakenExactlyWhenTheDecoderReadsIt)
{
    // Each a whole TGA file: header, optional colour map, pixels of 2 x 1.
    auto tga = [](std::uint8_t mapType, std::uint8_t type, std::uint8_t depth, std::uint16_t mapLength,
                  std::uint8_t entryBits, std::size_t pixelBytes)
    {
        // The header is 18 bytes with two-byte values stored low byte first. "mapped" comes to 18
        // + 2 entries x 24 bits / 8 + 2 pixels = 26 bytes.
        std::vector<std::uint8_t> file(18, 0);
        file[1] = mapType;
        file[2] = type;
        file[5] = std::uint8_t(mapLength);
        file[6] = std::uint8_t(mapLength >> 8);
        file[7] = entryBits;
        file[12] = 2;
        file[14] = 1;
        file[16] = depth;
        file.resize(file.size() + std::size_t(mapLength) * entryBits / 8 + pixelBytes, 0x40);
        // The filler 0x40 would be index 64, outside a colour map of two entries, so mapped pixels
        // are set to 1, the last valid index.
        if (mapType)
            std::fill(file.end() - std::ptrdiff_t(pixelBytes), file.end(), 1); // indices into the map
        return file;
    };
    struct
    {
        const char* name;
        std::vector<std::uint8_t> file;
        bool taken;
    } const cases[] = {
        {"truecolour", tga(0, 2, 32, 0, 0, 8), true},
        {"grey", tga(0, 3, 8, 0, 0, 2), true},
        {"mapped", tga(1, 1, 8, 2, 24, 2), true}, // a colour map the decoder reads
        {"eightbit", tga(0, 2, 8, 0, 0, 2), true},
        {"greywide", tga(0, 3, 16, 0, 0, 4), false}, // grey of 16 bits: the decoder refuses it
        {"rle", tga(0, 10, 32, 0, 0, 8), false},
        {"short", tga(0, 2, 32, 0, 0, 5), false}, // pixels cut short
        {"header", std::vector<std::uint8_t>(10, 2), false},
    };
    Writer w(104);
    w.BeginContainer('1', "a");
    for (const auto& c : cases)
    {
        // The record is put together by hand because `AddTga` makes its own picture. It holds the
        // name with its terminator, the picture's size as four bytes, low byte first, and then the
        // picture.
        std::vector<std::uint8_t> body(c.name, c.name + std::strlen(c.name) + 1);
        const auto size = std::uint32_t(c.file.size());
        for (int i = 0; i < 4; ++i)
            body.push_back(std::uint8_t(size >> (8 * i)));
        body.insert(body.end(), c.file.begin(), c.file.end());
        w.AddRaw('2', "TGA", body);
    }
    w.BeginContainer('1', "Normal");
    w.BeginPhase("P", 0, 0);
    w.AddCell(QuadCell(10, 0));
    rts.files.Add("tgas.anp", w.Finish());
    CAnimObject3D model;
    // A picture that can't be decoded costs the model that texture and one message; the load
    // itself still succeeds.
    ASSERT_EQ(model.Load("tgas.anp"), 0);
    std::size_t refused = 0;
    for (const auto& c : cases)
    {
        EXPECT_EQ(model.m_TexturePool.Find(c.name) != kNoTexture, c.taken) << c.name;
        refused += !c.taken;
        const std::string message =
            std::string("1 Tessaro::CreateTexture: Konnte Textur ") + c.name + " von tgas.anp nicht erzeugen!";
        EXPECT_EQ(std::count(rts.messages.begin(), rts.messages.end(), message), c.taken ? 0 : 1) << c.name;
    }
    // Counts rows of the table, not results: it guards against the refused cases being dropped
    // from it unnoticed.
    EXPECT_EQ(refused, 4u);
}

// Scripted owner for a player. `next` is its answer when a phase ends; left at `kNoPhase`, it
// expresses no wish and the player turns to `nextAttr`, here phase 0. `calls` counts how often the
// player announced that the next phase is due.
struct Owner : IAnimPlayerOwner
{
    DWORD next = kNoPhase, act = 0, nextAttr = 0;
    int calls = 0;
    DWORD OnNextPhase() override { return next; }
    void CallOnNextPhase() override { ++calls; }
    float GetMovementFactor() override { return 1.0f; }
    DWORD GetNextPhaseAttr() override { return nextAttr; }
    void ResetActCell() override {}
    void SetActPhaseAttr(DWORD id) override { act = id; }
};

TEST_F(TessaroModel, PhasePlaybackTable)
{
    rts.files.Add("Dog.anp", SampleFile());
    Owner owner;
    CAnimObjectPlayer player(&owner);
    ASSERT_TRUE(player.Acquire("Dog.anp"));
    ASSERT_TRUE(player.SetPhase(0, 0));
    player.TakeCells();
    struct Step
    {
        DWORD dt, cell, nextCell;
        float t;
    };
    // Walk: cells of 100, 150 and 50 ms; the first advance steps into the phase at once.
    const Step steps[] = {{20, 0, 1, 0.2f}, {80, 0, 1, 1.0f}, {75, 1, 2, 0.5f},
                          {75, 1, 2, 1.0f}, {50, 2, 0, 1.0f}, {10, 0, 1, 0.1f}};
    // `t` is the share of the current cell that has passed: 20 of 100 ms gives 0.2, and 75 of 150
    // gives 0.5. A cell used up exactly stays current with t = 1 and the next advance leaves it.
    // In the last cell the next cell is already 0, the start of the repeated walk.
    for (const Step& s : steps)
    {
        player.Advance(s.dt);
        EXPECT_EQ(player.m_dwCell, s.cell) << s.dt;
        EXPECT_EQ(player.m_dwNextCell, s.nextCell) << s.dt;
        EXPECT_NEAR(player.m_fT, s.t, 1e-5f) << s.dt;
    }
    EXPECT_GE(owner.calls, 1);
    std::vector<DWORD> events;
    // The player is back in cell 0 by now, so the event of cell 1 must have been kept since that
    // cell was passed. It comes out once.
    player.FireCellEvents([&](DWORD e) { events.push_back(e); });
    EXPECT_EQ(events, (std::vector<DWORD>{5}));
}

TEST_F(TessaroModel, AStoredPlayerResumesItsPhaseCellAndTimeLeftAndDecidesTheNextPhaseAtItsEnd)
{
    // Walk: cells of 100, 150 and 50 ms. After each run of advances the player's place is stored
    // as PhaseStart gives it (relative to the moment of the store) and resumed by a new player:
    // both play on alike, cell by cell, and the next phase is decided when the last cell starts.
    rts.files.Add("Dog.anp", SampleFile());
    struct Case
    {
        // Up to 175 ms the value is the walk's own start, such as -20 after 20 ms. From 250 ms on
        // the last cell plays and the next phase is already decided, so its start is given: 300 -
        // 260 = 40 ms ahead. Negative values wrap around as unsigned numbers, and the subtraction
        // from 5000 wraps the same way.
        DWORD played; // ms into the walk before the store
        DWORD stored; // PhaseStart - now, as a signed value
    } const cases[] = {{20, DWORD(-20)}, {100, DWORD(-100)}, {175, DWORD(-175)}, {260, 40}, {300, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.played);
        Owner first;
        first.next = 0; // the walk again at its end
        CAnimObjectPlayer player(&first);
        ASSERT_TRUE(player.Acquire("Dog.anp"));
        ASSERT_TRUE(player.SetPhase(0, 0));
        player.TakeCells();
        player.Advance(c.played);
        EXPECT_EQ(player.PhaseStart(5000) - 5000, c.stored);

        Owner second;
        second.next = 0;
        CAnimObjectPlayer resumed(&second);
        ASSERT_TRUE(resumed.Acquire("Dog.anp"));
        ASSERT_TRUE(resumed.Resume(0, c.stored, 0, player.m_dwCell));
        // The steps add up to 320 ms, more than the 300 ms of the walk, so from every stored place
        // the run passes into a last cell and forces the decision about the next phase.
        for (DWORD dt : {10u, 40u, 90u, 120u, 60u})
        {
            player.Advance(dt);
            resumed.Advance(dt);
            EXPECT_EQ(resumed.m_dwPhase, player.m_dwPhase) << dt;
            EXPECT_EQ(resumed.m_dwCell, player.m_dwCell) << dt;
            EXPECT_EQ(resumed.m_dwNextCell, player.m_dwNextCell) << dt;
            EXPECT_EQ(resumed.m_dwTimeLeft, player.m_dwTimeLeft) << dt;
            EXPECT_NEAR(resumed.m_fT, player.m_fT, 1e-5f) << dt;
        }
        EXPECT_GE(second.calls, 1) << "the resumed player asked its owner for the next phase";
    }
    // A start a whole phase length back, or an unknown phase, is not resumed.
    Owner owner;
    CAnimObjectPlayer player(&owner);
    ASSERT_TRUE(player.Acquire("Dog.anp"));
    // The limit is exclusive: 300 ms back is the full length of the walk, and nothing of it would
    // be left to play. Category 0 has phases 0 and 1, so phase 9 doesn't exist.
    EXPECT_FALSE(player.Resume(0, DWORD(-300), 0, 0));
    EXPECT_FALSE(player.Resume(MakePhaseId(0, 9), 0, 0, 0));
    EXPECT_FALSE(player.Resume(kNoPhase, 0, 0, 0));
}

TEST_F(TessaroModel, RegistrySharesModelsByName)
{
    rts.files.Add("a\\Dog.anp", SampleFile());
    rts.files.Add("b\\dog.anp", SampleFile());
    // The registry outlives the test, so every `Acquire` needs its `Release` here, or a model
    // would stay behind when the fixture's runtime and device are gone.
    CAnimRegistry& registry = AnimRegistry();
    const DWORD first = registry.Acquire("a\\Dog.anp");
    ASSERT_NE(first, 0xFFFFFFFFu);
    // Models are shared by file name without folder or case. The second path gets the model
    // already loaded, its own file is not opened, and the changed path is reported.
    const DWORD second = registry.Acquire("b\\dog.anp");
    EXPECT_EQ(first, second);
    EXPECT_NE(rts.messages.back().find("Pfad hat sich"), std::string::npos);
    // Two holders, so the first release keeps the model and the second frees it and closes its
    // file. One release too many is answered with a message.
    registry.Release(first);
    EXPECT_NE(registry.Model(first), nullptr);
    registry.Release(first);
    EXPECT_EQ(registry.Model(first), nullptr);
    EXPECT_EQ(rts.files.OpenFiles(), 0);
    registry.Release(first);
    EXPECT_NE(rts.messages.back().find("VisiblityCount == 0"), std::string::npos);
}

TEST_F(TessaroModel, ObjectPlaysPhasesAndStoresItsRecordByteForByte)
{
    rts.files.Add("Dog.anp", SampleFile());
    _GUID g{};
    g.Data1 = 77;
    Tessaro object{CGUID(g), CGUID(CLSID_Tessaro), nullptr};
    ASSERT_TRUE(object.SetFileName("Dog.anp"));
    ASSERT_NE(object.GetPlayer(), nullptr);
    EXPECT_EQ(object.GetNumPhases(), 2u);
    // A phase id carries the phase index in its upper 16 bits and the category in the lower ones:
    // Idle is phase 1 of category 0, thus 1 << 16.
    EXPECT_EQ(object.GetPhaseID("Normal", "Idle"), 1u << 16);
    EXPECT_EQ(object.GetPhaseID("Normal", "Run"), kNoPhase);
    EXPECT_EQ(object.GetPhaseLength("Normal", "Walk"), 300u);
    // The two forms of the query give the same distance with opposite signs, so a caller can't
    // swap one for the other.
    EXPECT_FLOAT_EQ(object.GetPhaseMovement("Normal", "Walk"), -object.GetPhaseMovement(DWORD(0)));
    DWORD length = 0;
    EXPECT_FALSE(object.SetPhase(kNoPhase, 0, length));
    EXPECT_TRUE(object.SetPhase(0, 0, length));
    EXPECT_EQ(length, 300u);
    DWORD id = 0;
    EXPECT_STREQ(object.EnumeratePhasenames(1, id), "Idle");
    EXPECT_EQ(id, 1u << 16);
    EXPECT_EQ(object.SetCategoryAndPhase("Normal", "Idle"), 1u << 16);

    // An empty storage is written to and a filled one is read from, by the same `Serialize`.
    // Comparing the bytes of a second write with the first finds fields that were read out of step
    // or changed on the way.
    MemoryStorage out;
    ASSERT_EQ(object.Serialize(&out), 1);
    Tessaro loaded{CGUID(g), CGUID(CLSID_Tessaro), nullptr};
    MemoryStorage in(out.Bytes());
    ASSERT_EQ(loaded.Serialize(&in), 1);
    MemoryStorage again;
    ASSERT_EQ(loaded.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), out.Bytes());
    EXPECT_STREQ(loaded.GetFileName(), "Dog.anp");
    std::vector<BYTE> newer = out.Bytes();
    // The record begins with its version, low byte first. A version newer than the object knows
    // must be refused with 0 and not read as if it were the current layout.
    newer[0] = 5;
    MemoryStorage refused(newer);
    EXPECT_EQ(loaded.Serialize(&refused), 0);
}
} // namespace
