// The sky level against a fake runtime, an in-memory file manager and the recording render
// device: its attributes, meshes at hand-worked points, scrolling over time, the horizon strip cut
// into tiles, the texture sets and their refusals, the drawing sequence, the asset report and the
// stored record.
#include "Himmelo.h"

#include "FakeRts.h"
#include "LevelTestSupport.h"
#include "MemFileManager.h"
#include "MemoryStorage.h"
#include "RecordingDevice.h"

#include <Pixelwerk.h>
#include <RECamera.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
class SkyRts : public FakeRts
{
public:
    // Set to null by tests that need the missing file manager message; not owned here.
    IAktenhof* files = nullptr;
    IAktenhof* GetFileManager() override { return files; }
    bool Has(const std::string& part) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
};

// A 24-bit bottom-up BMP whose pixel (x, y) (y from the top) is colour(x, y) as 0xRRGGBB.
template <typename F> std::vector<std::uint8_t> Bmp(std::uint32_t w, std::uint32_t h, F colour)
{
    // BMP rows are padded to a multiple of four bytes: a strip 1986 pixels wide has 5958 bytes of
    // colour and a pitch of 5960.
    const std::uint32_t pitch = (w * 3 + 3) & ~3u;
    std::vector<std::uint8_t> b(54 + std::size_t(pitch) * h, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    // The pixels begin after the 14-byte file header and the 40-byte info header. The fields that
    // follow are header size, width, height, one plane and 24 bits per pixel; fields not written
    // stay zero from the vector's construction.
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
        {
            const std::uint32_t c = colour(x, y);
            // A positive height means bottom-up storage, so row 0 of the picture goes into the
            // last row of the file. In a picture 64 high, y = 0 is written at stored row 63.
            std::uint8_t* p = &b[54 + std::size_t(h - 1 - y) * pitch + x * 3];
            // BMP stores blue first, so the low byte of 0xRRGGBB comes first.
            p[0] = std::uint8_t(c);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c >> 16);
        }
    return b;
}
// For tests that need a loadable file but never look at its pixels.
std::vector<std::uint8_t> Plain(std::uint32_t w, std::uint32_t h)
{
    return Bmp(w, h, [](std::uint32_t, std::uint32_t) { return 0x808080u; });
}
// The strip's column x and row y coded into the colour, so a tile's texels name where they came from.
std::uint32_t StripColour(std::uint32_t x, std::uint32_t y)
{
    // Columns reach 1985 and do not fit one byte, so red takes the low byte and green the rest.
    // Column 497 in row 10 becomes 0xF1010A.
    return (x & 0xFF) << 16 | (x >> 8) << 8 | y;
}

// Walks the attribute rows, inherited ones included, until the name matches or the table ends. The
// row's setter receives a bare address, so T must have the layout of the row's type: a float for
// DT_FLOAT, Vec for DT_VECTOR. An unknown name fails the test instead of passing unnoticed.
template <typename T> bool Set(RtsObject* o, const char* name, T value)
{
    Attribute row{};
    for (DWORD i = 0; o->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.set(o, &value);
    ADD_FAILURE() << "no attribute " << name;
    return false;
}
// Names are handed over as the address of their text, not of the string object, hence a helper
// apart from Set. The cast only meets the setter's parameter type.
bool SetName(RtsObject* o, const char* name, const std::string& value)
{
    Attribute row{};
    for (DWORD i = 0; o->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.set(o, const_cast<char*>(value.c_str()));
    ADD_FAILURE() << "no attribute " << name;
    return false;
}
// The value starts zeroed, so an unknown name returns zeros along with the recorded failure.
template <typename T> T Get(RtsObject* o, const char* name)
{
    Attribute row{};
    T value{};
    for (DWORD i = 0; o->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
        {
            row.get(o, &value);
            return value;
        }
    ADD_FAILURE() << "no attribute " << name;
    return value;
}
std::string GetName(RtsObject* o, const char* name)
{
    // An array cannot be returned by value, so a struct carries it through Get. Its 256 characters
    // hold the longest stored name, 255 characters and the terminator.
    struct Buffer
    {
        char text[256];
    };
    return Get<Buffer>(o, name).text;
}

// Three plain floats laid out as the vector attributes expect them, so that a value can be written
// as a brace list.
struct Vec
{
    float x, y, z;
};

// The distance of an offset from the nearest whole repeat.
float Wrapped(float d)
{
    // Rounding picks the nearest whole number on either side: 0.9999 and 1.0001 both give about
    // 0.0001.
    return std::fabs(d - std::round(d));
}

// Claims to have no second texture stage, which sends DrawDome down its two-pass branch;
// everything else is recorded as before.
class SingleStageDevice : public CRecordingDevice
{
public:
    bool HasMultiTexture() override { return false; }
};

// Gives each test a fresh sky, runtime, file store and device. RE is a global pointer and
// Stratovis keeps class-wide state, so both are reset around each test to stop one test from
// affecting the next.
class Sky : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        rts.files = &files;
        Device().OpenForTest(640, 480);
        RE = &Device();
        sky = std::make_unique<Himmelo>(CGUID::Create(), CLSID_Himmelo, nullptr);
        rts.Add(sky.get(), "Heaven");
    }
    void TearDown() override
    {
        // The sky is told of its deletion and destroyed while RE still points at the device,
        // because the release methods give textures back only when RE is set.
        if (sky)
            sky->OnBeforeDelete();
        sky.reset();
        RE = nullptr;
        Stratovis::ResetClassState();
    }
    // Lets a derived fixture supply another device. SetUp runs after construction is complete, so
    // this call reaches the override.
    virtual CRecordingDevice& Device() { return device; }
    void Strip(const char* name, std::uint32_t w, std::uint32_t h) { files.Add(name, Bmp(w, h, StripColour)); }

    SkyRts rts;
    aktenhof_test::MemFileManager files;
    CRecordingDevice device;
    std::unique_ptr<Himmelo> sky;
};

// Pins the table's order, types and flags as well as the default values. The universe name in row
// 20 is the one row with flag1 and copy cleared.
TEST_F(Sky, ANewSkyAnswersTheDefaultsAndTheRowsOfItsTable)
{
    const Vec c0 = Get<Vec>(sky.get(), "CloudSpeed0"), c1 = Get<Vec>(sky.get(), "CloudSpeed1");
    EXPECT_EQ(c0.x, 3);
    EXPECT_EQ(c0.y, 1);
    EXPECT_EQ(c0.z, 0);
    EXPECT_EQ(c1.x, 6);
    EXPECT_EQ(c1.y, 2);
    const struct
    {
        const char* name;
        float value;
    } floats[] = {{"CloudScale0", 3},     {"CloudScale1", 2},     {"CloudHeight", 120}, {"CloudOffset", -50},
                  {"HellScale0", 3},      {"HellScale1", 2},      {"HellHeight", 120},  {"HellOffset", 50},
                  {"HorizonHeight", 100}, {"HorizonOffset", -20}, {"HorizonAngle", 0}};
    for (const auto& f : floats)
        EXPECT_EQ(Get<float>(sky.get(), f.name), f.value) << f.name;
    for (const char* n : {"CloudTex0", "CloudTex1", "HellTex0", "HellTex1", "HorizonTex", "UniverseTex"})
        EXPECT_EQ(GetName(sky.get(), n), "") << n;
    EXPECT_FALSE(sky->IsLevelInitialized());
    EXPECT_EQ(sky->GetTileSize(), 64);
    EXPECT_EQ(sky->GetLayerTexture(Himmelo::Cloud0), -1);

    const char* names[21] = {
        "CloudTex0",   "CloudTex1",  "CloudSpeed0", "CloudSpeed1",   "CloudScale0",   "CloudScale1",  "CloudHeight",
        "CloudOffset", "HellTex0",   "HellTex1",    "HellSpeed0",    "HellSpeed1",    "HellScale0",   "HellScale1",
        "HellHeight",  "HellOffset", "HorizonTex",  "HorizonHeight", "HorizonOffset", "HorizonAngle", "UniverseTex"};
    char cls[128] = {};
    Attribute row{};
    for (DWORD i = 0; i < 21; ++i)
    {
        ASSERT_TRUE(sky->GetAttributeInfo(i, &row, cls, false));
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_STREQ(cls, "Himmelo");
        const bool tex = std::strstr(names[i], "Tex") != nullptr, speed = std::strstr(names[i], "Speed") != nullptr;
        EXPECT_EQ(row.type, tex ? DT_FILENAME : speed ? DT_VECTOR : DT_FLOAT) << names[i];
        EXPECT_EQ(row.count, 1u);
        EXPECT_EQ(row.flag1, i != 20) << names[i];
        EXPECT_EQ(row.copy, i != 20) << names[i];
        EXPECT_TRUE(row.convert);
    }
    // Row 21 lies past the sky's own table. Without inherited rows the call fails; with them, the
    // same index has to answer the first row of the base class.
    EXPECT_FALSE(sky->GetAttributeInfo(21, &row, cls, false));
    Attribute base{};
    ASSERT_TRUE(sky->GetAttributeInfo(21, &row, cls, true));
    ASSERT_TRUE(Stratovis::ClassAttributes(sky.get(), 0, &base, nullptr, true));
    EXPECT_STREQ(row.name, base.name);
    EXPECT_TRUE(sky->QueryInterface(ID_ISCO_AssetInfo, nullptr));
    EXPECT_TRUE(sky->QueryInterface(ID_ISCO_LevelGfx, nullptr));
}

// Follows one attribute of each sort through three stages: stored and reported, stored before
// initialisation without a rebuild, and rebuilt at once afterwards.
TEST_F(Sky, SettersStoreRebuildWhenInitialisedAndReportAsTheirRowsSay)
{
    sky->EnableFeedback();
    sky->SetLoading(false);
    EXPECT_TRUE(Set(sky.get(), "CloudSpeed0", Vec{1, 2, 3}));
    EXPECT_TRUE(rts.feedback.changes.empty()) << "speeds do not report";
    EXPECT_EQ(Get<Vec>(sky.get(), "CloudSpeed0").z, 3);
    EXPECT_TRUE(Set(sky.get(), "CloudScale0", 5.0f));
    ASSERT_EQ(rts.feedback.changes.size(), 1u);
    EXPECT_EQ(rts.feedback.changes[0].attribute, "CloudScale0");

    // A name of 300 characters keeps its first 255, which leaves room for the terminator. The name
    // is then emptied so that AfterLoad has no such file to look for.
    EXPECT_TRUE(SetName(sky.get(), "CloudTex0", std::string(300, 'c')));
    EXPECT_EQ(GetName(sky.get(), "CloudTex0"), std::string(255, 'c'));
    EXPECT_TRUE(SetName(sky.get(), "CloudTex0", ""));

    // Not yet initialised: only the value changes.
    EXPECT_TRUE(Set(sky.get(), "CloudHeight", 200.0f));
    // The apex is still zero because no mesh has been built. Loading then puts it at height plus
    // offset, 200 - 50 = 150, and the later height of 100 moves it to 50.
    EXPECT_EQ(sky->GetCloudDome().vertices[0].z, 0.0f);
    sky->AfterLoad();
    EXPECT_TRUE(sky->IsLevelInitialized());
    EXPECT_STREQ(sky->GetSCOPrefix(), "sky");
    EXPECT_FLOAT_EQ(sky->GetCloudDome().vertices[0].z, 150.0f);
    EXPECT_TRUE(Set(sky.get(), "CloudHeight", 100.0f));
    EXPECT_FLOAT_EQ(sky->GetCloudDome().vertices[0].z, 50.0f) << "rebuilt at once";
    // A quarter turn carries the first band vertex from the x axis to the y axis, so its y becomes
    // the band radius of 500.
    EXPECT_TRUE(Set(sky.get(), "HorizonAngle", float(M_PI / 2)));
    EXPECT_NEAR(sky->GetHorizonVertices()[0].y, 500.0f, 1e-3);
    // The bowl negates height plus offset, so its lowest point is -(120 + 10) = -130.
    EXPECT_TRUE(Set(sky.get(), "HellOffset", 10.0f));
    EXPECT_FLOAT_EQ(sky->GetHellBowl().vertices[0].z, -130.0f);
}

// Adding an object before loading succeeds although the registry stays empty; AfterLoad then
// places it there. The absent message shows that the early call was not treated as an error.
TEST_F(Sky, ObjectsRegisteredWhileTheSkyLoadsStandInItAfterwards)
{
    LevelProbe box("box", nullptr);
    rts.Add(&box, "Box");
    EXPECT_TRUE(sky->AddSCO(box.GetHandle()));
    EXPECT_TRUE(sky->GetRegistry().empty());
    sky->AfterLoad();
    EXPECT_EQ(sky->GetRegistry().size(), 1u);
    EXPECT_FALSE(rts.Has("Can't add object"));
    EXPECT_TRUE(sky->RemSCO(box.GetHandle()));
}

// Checks positions, base coordinates and triangle order together, since the indices are correct
// only for the numbering of apex first, then 32 vertices per ring from the inside outwards.
TEST_F(Sky, TheCloudDomeAndTheBowlHoldTheirVerticesAtHandWorkedPoints)
{
    sky->AfterLoad();
    const Himmelo::CDome& dome = sky->GetCloudDome();
    const Himmelo::CDome& bowl = sky->GetHellBowl();
    EXPECT_EQ(dome.vertices.size(), 257u);
    EXPECT_EQ(dome.indices.size(), 1440u);
    // h 120 over a rim of 1000: R = 4226.667, A = 0.238853; ring i at angle i A / 8.
    const struct
    {
        // An index is 1 + 32(i - 1) + j: 97 is ring 4 at j = 0, and 229 is ring 8 at j = 4, an
        // eighth of a turn, where x and y are both 707.107. The rim of ring 8 lies at the offset
        // of -50, the apex at 120 - 50 = 70.
        int index;
        float x, y, z;
    } points[] = {
        {0, 0, 0, 70},
        {1, 126.178f, 0, 68.116f},
        {5, 89.221f, 89.221f, 68.116f},
        {9, 0, 126.178f, 68.116f},
        {97, 503.587f, 0, 39.893f},
        {101, 356.090f, 356.090f, 39.893f},
        {225, 1000, 0, -50},
        {229, 707.107f, 707.107f, -50},
        {233, 0, 1000, -50},
    };
    for (const auto& p : points)
    {
        const CLVertex2& v = dome.vertices[p.index];
        EXPECT_NEAR(v.x, p.x, 2e-3) << p.index;
        EXPECT_NEAR(v.y, p.y, 2e-3) << p.index;
        EXPECT_NEAR(v.z, p.z, 2e-3) << p.index;
        EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
        const CLVertex2& b = bowl.vertices[p.index];
        EXPECT_NEAR(b.x, p.x, 2e-3) << p.index;
        // The bowl is the dome turned over: its rim 50 below the eye, the bottom at -170.
        const float bowlZ = p.index == 0 ? -170.0f : -(p.z + 120.0f - 20.0f);
        EXPECT_NEAR(b.z, bowlZ, 2e-3) << p.index;
    }
    // Base texture pairs: x and y times the scale per 1000 units.
    EXPECT_NEAR(dome.base0[225].u, 3.0f, 1e-4);
    // The rim vertex at x = 1000 gives 1000 × 2 × 0.001 = 2 repeats for the second texture.
    EXPECT_NEAR(dome.base1[225].u, 2.0f, 1e-4);
    EXPECT_NEAR(dome.base0[233].v, 3.0f, 1e-4);
    EXPECT_NEAR(bowl.base0[233].v, 3.0f, 1e-4);
    EXPECT_EQ(dome.base0[0].u, 0.0f);

    // The entries sit where a wrap or a change of section could go wrong. Index 0 closes the cap,
    // 93 ends it, 96 and 99 form the seam between vertices 32 and 1, 102 starts the ordinary
    // quads, and 1437 is the last triangle, ending on the rim.
    const struct
    {
        int at;
        WORD a, b, c;
    } triangles[] = {{0, 0, 32, 1},   {3, 0, 1, 2},     {93, 0, 31, 32}, {96, 32, 64, 33},
                     {99, 32, 33, 1}, {102, 1, 33, 34}, {105, 1, 34, 2}, {1437, 223, 256, 224}};
    for (const auto& t : triangles)
    {
        EXPECT_EQ(dome.indices[t.at], t.a) << t.at;
        EXPECT_EQ(dome.indices[t.at + 1], t.b) << t.at;
        EXPECT_EQ(dome.indices[t.at + 2], t.c) << t.at;
    }
    // The highest index has to be 256, as there are 257 vertices.
    EXPECT_LE(*std::max_element(dome.indices.begin(), dome.indices.end()), 256);
}

// The band entries cover the start, the neighbouring edge, the quarter turn and the closing edge;
// the cube entries take corners from several faces, with index 13 being face 3, corner 1.
TEST_F(Sky, TheHorizonBandAndTheUniverseCubeHoldTheirCorners)
{
    sky->AfterLoad();
    const auto& band = sky->GetHorizonVertices();
    // The inset is one texel of the default tile size of 64, since no strip is loaded in this
    // test.
    const float lo = 1.0f / 64, hi = 1 - 1.0f / 64;
    const struct
    {
        int index;
        float x, y, z, u, v;
    } corners[] = {
        {0, 500, 0, 30, lo, 0},
        {1, 500, 0, -70, lo, 1},
        {2, 490.393f, 97.545f, 30, hi, 0},
        {3, 490.393f, 97.545f, -70, hi, 1},
        {32, 0, 500, 30, lo, 0},
        {125, 490.393f, -97.545f, -70, lo, 1},
        {127, 500, 0, -70, hi, 1},
    };
    // Vertices 0 and 127 share x and y apart from rounding, so the ring closes. Index 125 is tile
    // 31, left edge, bottom, at 31 sixteenths of π.
    for (const auto& c : corners)
    {
        const CLVertex& v = band[c.index];
        EXPECT_NEAR(v.x, c.x, 2e-3) << c.index;
        EXPECT_NEAR(v.y, c.y, 2e-3) << c.index;
        EXPECT_NEAR(v.z, c.z, 1e-4) << c.index;
        EXPECT_FLOAT_EQ(v.u, c.u) << c.index;
        EXPECT_FLOAT_EQ(v.v, c.v) << c.index;
    }
    const auto& cube = sky->GetUniverseVertices();
    const struct
    {
        int index;
        float x, y, z, u, v;
    } cubeCorners[] = {{0, -1500, 1500, 1500, 0, 1}, {2, 1500, -1500, 1500, 1, 0},   {4, -1500, -1500, -1500, 0, 1},
                       {8, 1500, 1500, -1500, 0, 1}, {13, -1500, 1500, -1500, 1, 1}, {23, -1500, -1500, -1500, 0, 0}};
    for (const auto& c : cubeCorners)
    {
        const CLVertex& v = cube[c.index];
        EXPECT_EQ(v.x, c.x) << c.index;
        EXPECT_EQ(v.y, c.y) << c.index;
        EXPECT_EQ(v.z, c.z) << c.index;
        EXPECT_EQ(v.u, c.u) << c.index;
        EXPECT_EQ(v.v, c.v) << c.index;
    }
}

// The layer has a name and a loadable texture, so the dome's valid flag alone keeps it from being
// drawn. The bowl is built separately and must keep finite coordinates.
TEST_F(Sky, AZeroCloudHeightBuildsNoDomeAndDrawsNoCloudLayer)
{
    files.Add("c0.bmp", Plain(4, 4));
    SetName(sky.get(), "CloudTex0", "c0.bmp");
    Set(sky.get(), "CloudHeight", 0.0f);
    sky->AfterLoad();
    EXPECT_FALSE(sky->GetCloudDome().valid);
    EXPECT_TRUE(rts.Has("CloudHeight 0 gives no dome"));
    CRECamera camera;
    camera.SetPerspective(0.75f, 1.0f, 1, 3200);
    sky->Render(camera);
    EXPECT_TRUE(device.draws.empty());
    for (const CLVertex2& v : sky->GetHellBowl().vertices)
        EXPECT_TRUE(std::isfinite(v.z));
}

// Covers wrapping, negative speeds and a repeated time. The expected offsets follow from speed ×
// ticks × 0.00001, added to the previous offset with whole repeats removed.
TEST_F(Sky, RunScrollsTheFourLayersByTheirSpeedsWrappedToOneRepeat)
{
    Set(sky.get(), "HellSpeed0", Vec{-3, -1, 0});
    Set(sky.get(), "HellSpeed1", Vec{0.5f, 0, 9});
    const struct
    {
        // From 10000 to 50000 the factor is 0.4, so Cloud0 moves from 0.3 by 1.2 to 1.5 and wraps
        // to 0.5, while Hell0 runs to -1.5 and wraps to -0.5. The second 60000 is an interval of
        // zero and must change nothing.
        DWORD time;
        float c0u, c0v, c1u, c1v, h0u, h0v, h1u;
    } steps[] = {
        {10000, 0.3f, 0.1f, 0.6f, 0.2f, -0.3f, -0.1f, 0.05f},
        {50000, 0.5f, 0.5f, 0.0f, 0.0f, -0.5f, -0.5f, 0.25f},
        {60000, 0.8f, 0.6f, 0.6f, 0.2f, -0.8f, -0.6f, 0.3f},
        {60000, 0.8f, 0.6f, 0.6f, 0.2f, -0.8f, -0.6f, 0.3f},
    };
    for (const auto& s : steps)
    {
        EXPECT_EQ(sky->Run(s.time), 0u);
        EXPECT_NEAR(sky->GetScroll(Himmelo::Cloud0).u, s.c0u, 1e-4) << s.time;
        EXPECT_NEAR(sky->GetScroll(Himmelo::Cloud0).v, s.c0v, 1e-4) << s.time;
        // Whole repeats may land just below 1 or just above 0.
        EXPECT_NEAR(Wrapped(sky->GetScroll(Himmelo::Cloud1).u - s.c1u), 0.0f, 1e-4) << s.time;
        EXPECT_NEAR(Wrapped(sky->GetScroll(Himmelo::Cloud1).v - s.c1v), 0.0f, 1e-4) << s.time;
        EXPECT_NEAR(sky->GetScroll(Himmelo::Hell0).u, s.h0u, 1e-4) << s.time;
        EXPECT_NEAR(sky->GetScroll(Himmelo::Hell0).v, s.h0v, 1e-4) << s.time;
        EXPECT_NEAR(sky->GetScroll(Himmelo::Hell1).u, s.h1u, 1e-4) << s.time;
        // This layer has a speed of 0 in y and 9 in z. An exact zero shows that z takes no part in
        // scrolling.
        EXPECT_EQ(sky->GetScroll(Himmelo::Hell1).v, 0.0f);
    }
    // The offsets reach the drawn texture pairs.
    files.Add("c0.bmp", Plain(4, 4));
    SetName(sky.get(), "CloudTex0", "c0.bmp");
    sky->AfterLoad();
    sky->Run(70000);
    CRECamera camera;
    camera.SetPerspective(0.75f, 1.0f, 1, 3200);
    sky->Render(camera);
    // Vertex 225 is the rim at x = 1000, y = 0. Its base u is 3 and its base v is 0, so v1 equals
    // the scroll offset alone.
    const CLVertex2& v = sky->GetCloudDome().vertices[225];
    EXPECT_NEAR(v.u0, 3.0f + sky->GetScroll(Himmelo::Cloud0).u, 1e-4);
    EXPECT_NEAR(v.v1, sky->GetScroll(Himmelo::Cloud1).v, 1e-4);
}

// Loads a strip of exactly 1986 by 64 pixels and follows edge texels of each tile back to their
// strip column, which checks the start offset, the row step and the width together.
TEST_F(Sky, TheHorizonStripIsCutIntoThirtyTwoOverlappingTiles)
{
    Strip("sky\\strip.bmp", 32 * 64 - 62, 64);
    SetName(sky.get(), "HorizonTex", "sky\\strip.bmp");
    sky->AfterLoad();
    ASSERT_TRUE(sky->HasHorizon());
    EXPECT_EQ(sky->GetTileSize(), 64);
    for (int i = 0; i < 32; ++i)
    {
        CRecordingDevice::CTexture* t = device.Texture(sky->GetHorizonTexture(i));
        ASSERT_NE(t, nullptr) << i;
        char name[64];
        std::snprintf(name, sizeof name, "sky\\strip.bmp.%02d", i);
        EXPECT_EQ(t->name, name);
        EXPECT_EQ(t->width, 64u);
        EXPECT_EQ(t->height, 64u);
        EXPECT_FALSE(t->mipmaps);
        // Tiles are clamped only from top to bottom, where a repeat would blend the upper and
        // lower edges of the band.
        EXPECT_FALSE(t->clampU);
        EXPECT_TRUE(t->clampV);
        // Edge texels: first and last column, top and bottom row, from column 62 i of the strip.
        for (std::uint32_t y : {0u, 63u})
            for (std::uint32_t x : {0u, 1u, 62u, 63u})
                EXPECT_EQ(t->pixels[y * 64 + x] & 0xFFFFFF, StripColour(62 * i + x, y)) << i << " " << x << " " << y;
    }
    // Neighbours share two columns.
    CRecordingDevice::CTexture* a = device.Texture(sky->GetHorizonTexture(6));
    // Column 62 of tile 6 and column 0 of tile 7 are both strip column 62 × 6 + 62 = 434, and the
    // next column pairs up in the same way.
    CRecordingDevice::CTexture* b = device.Texture(sky->GetHorizonTexture(7));
    EXPECT_EQ(a->pixels[10 * 64 + 62], b->pixels[10 * 64 + 0]);
    EXPECT_EQ(a->pixels[10 * 64 + 63], b->pixels[10 * 64 + 1]);

    // A strip of another height changes N; the band keeps the coordinates built at load.
    Strip("tall.bmp", 32 * 32 - 62, 32);
    // For a height of 32 the matching width is 32 × 32 - 62 = 962. Setting the name after loading
    // replaces the tiles immediately.
    SetName(sky.get(), "HorizonTex", "tall.bmp");
    EXPECT_EQ(sky->GetTileSize(), 32);
    EXPECT_FLOAT_EQ(sky->GetHorizonVertices()[0].u, 1.0f / 64);
    EXPECT_EQ(device.Texture(sky->GetHorizonTexture(31))->width, 32u);
}

// Each refusal has to leave all tiles at -1 and send its own message at level 1. The accepted
// strip comes just before the missing file, so the last case also shows that earlier tiles are
// released when the new file cannot be opened.
TEST_F(Sky, BadHorizonStripsAreRefusedWithTheirMessages)
{
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* message;
    } cases[] = {
        {"wide.bmp", Bmp(2000, 64, StripColour), "File 'wide.bmp': Invalid size"},
        {"cut.bmp",
         []
         {
             auto b = Bmp(1986, 64, StripColour);
             b.resize(b.size() / 2);
             return b;
         }(),
         "File 'cut.bmp': Unknown format"},
        {"junk.bmp", std::vector<std::uint8_t>(40, 7), "File 'junk.bmp': Unknown format"},
        // The TGA test is case-sensitive: this BMP is read as a BMP and accepted.
        {"upper.TGA", Bmp(1986, 64, StripColour), nullptr},
        {"missing.bmp", {}, "File 'missing.bmp' not found"},
    };
    // Loading first means that each SetName below loads its strip at once and the message can be
    // checked directly.
    sky->AfterLoad();
    for (const auto& c : cases)
    {
        rts.messages.clear();
        // The missing file has no data and is never added to the store, so opening it fails.
        if (!c.data.empty())
            files.Add(c.name, c.data);
        SetName(sky.get(), "HorizonTex", c.name);
        if (c.message)
        {
            EXPECT_TRUE(rts.Has(std::string("Himmelo::CreateHorizonTextures(): ") + c.message)) << c.name;
            EXPECT_TRUE(rts.messages[0].rfind("1 ", 0) == 0) << rts.messages[0];
            for (int i = 0; i < 32; ++i)
                EXPECT_EQ(sky->GetHorizonTexture(i), -1) << c.name;
        }
        else
        {
            EXPECT_TRUE(rts.messages.empty()) << c.name;
            EXPECT_NE(sky->GetHorizonTexture(0), -1) << c.name;
        }
    }
    // Without a file manager the message comes at level 2, before any file is looked for.
    rts.files = nullptr;
    SetName(sky.get(), "HorizonTex", "wide.bmp");
    EXPECT_TRUE(rts.Has("2 Himmelo::CreateHorizonTextures(): FileManager not avaiable"));
}

// Gives each of the four layers a different outcome in one load: a good file, a truncated one,
// junk and a missing one. A failure in one layer must not keep the next from being tried.
TEST_F(Sky, LayerTexturesLoadAndBadOnesAreRefusedWithAMessage)
{
    files.Add("c0.bmp", Plain(8, 8));
    auto cut = Plain(8, 8);
    // 60 bytes hold both headers and only six bytes of the 192 that the pixels need.
    cut.resize(60);
    files.Add("cut.bmp", cut);
    files.Add("junk.bmp", std::vector<std::uint8_t>(100, 0x42));
    SetName(sky.get(), "CloudTex0", "c0.bmp");
    SetName(sky.get(), "CloudTex1", "cut.bmp");
    SetName(sky.get(), "HellTex0", "junk.bmp");
    SetName(sky.get(), "HellTex1", "none.bmp");
    sky->AfterLoad();
    ASSERT_NE(device.Texture(sky->GetLayerTexture(Himmelo::Cloud0)), nullptr);
    EXPECT_TRUE(device.Texture(sky->GetLayerTexture(Himmelo::Cloud0))->mipmaps);
    EXPECT_EQ(sky->GetLayerTexture(Himmelo::Cloud1), -1);
    EXPECT_EQ(sky->GetLayerTexture(Himmelo::Hell0), -1);
    EXPECT_EQ(sky->GetLayerTexture(Himmelo::Hell1), -1);
    EXPECT_TRUE(rts.Has("1 Himmelo::OpenTextureFile(): Can't create texture 'cut.bmp'"));
    EXPECT_TRUE(rts.Has("1 Himmelo::OpenTextureFile(): Can't create texture 'junk.bmp'"));
    EXPECT_TRUE(rts.Has("1 Himmelo::OpenTextureFile(): Texture 'none.bmp' not found"));
    // A named layer stays present without its texture.
    EXPECT_TRUE(sky->HasLayer(Himmelo::Cloud1));
    // The files that failed to decode must have been closed too, not just the one that loaded.
    EXPECT_EQ(files.OpenFiles(), 0);

    // The empty name gives the texture back and loads none.
    files.Add("h1.bmp", Plain(4, 4));
    SetName(sky.get(), "HellTex1", "h1.bmp");
    const int handle = sky->GetLayerTexture(Himmelo::Hell1);
    ASSERT_NE(device.Texture(handle), nullptr);
    SetName(sky.get(), "HellTex1", "");
    // The device no longer knows the handle, which proves that the texture was released and not
    // merely forgotten by the sky.
    EXPECT_EQ(device.Texture(handle), nullptr);
    EXPECT_FALSE(sky->HasLayer(Himmelo::Hell1));

    rts.files = nullptr;
    SetName(sky.get(), "CloudTex0", "c0.bmp");
    EXPECT_TRUE(rts.Has("2 Himmelo::OpenTextureFile(): FileManager not avaiable"));
}

void Collect(const tagASSETINFO& info);
// Held outside the tests because the callback receives nothing but the record, with no place for a
// context. Each use clears it first.
std::vector<std::pair<DWORD, std::string>> g_Assets;
void Collect(const tagASSETINFO& info)
{
    g_Assets.emplace_back(info.dwKind, info.szName);
}

// Compares the textures loaded with the list reported, since both must come from the same derived
// names.
TEST_F(Sky, TheUniverseIsSixNumberedFilesAndTheAssetReportListsThem)
{
    for (int k = 0; k < 6; ++k)
        files.Add("space\\star0" + std::to_string(k) + ".bmp", Plain(4, 4));
    files.Add("c0.bmp", Plain(4, 4));
    // The letters XY show that the two characters before the dot are replaced whatever they are;
    // no file of this name exists in the store.
    SetName(sky.get(), "UniverseTex", "space\\starXY.bmp");
    SetName(sky.get(), "CloudTex0", "c0.bmp");
    sky->AfterLoad();
    for (int k = 0; k < 6; ++k)
    {
        CRecordingDevice::CTexture* t = device.Texture(sky->GetUniverseTexture(k));
        ASSERT_NE(t, nullptr) << k;
        EXPECT_EQ(t->name, "space\\star0" + std::to_string(k) + ".bmp");
        EXPECT_TRUE(t->clampU && t->clampV);
        EXPECT_FALSE(t->mipmaps);
    }
    g_Assets.clear();
    EXPECT_TRUE(sky->GetAssetInfo(Collect));
    // Kind 1 opens the group, kind 2 closes it and kind 6 is a file. Unnamed layers leave no
    // entry, and the universe appears as its six files instead of the name that was set.
    const std::vector<std::pair<DWORD, std::string>> expected = {{1, "sky"},
                                                                 {6, "c0.bmp"},
                                                                 {6, "space\\star00.bmp"},
                                                                 {6, "space\\star01.bmp"},
                                                                 {6, "space\\star02.bmp"},
                                                                 {6, "space\\star03.bmp"},
                                                                 {6, "space\\star04.bmp"},
                                                                 {6, "space\\star05.bmp"},
                                                                 {2, "sky"}};
    EXPECT_EQ(g_Assets, expected);

    // Too few characters before the '.': reported, no universe, nothing listed.
    for (const char* bad : {"ab.bmp", "noext", "x\\y.bmp", "dir.v\\name"})
    {
        // The four names fail in different ways: too short, no dot, one character after a folder,
        // and a dot that belongs to the folder. Three entries remain in the report: the group's
        // begin and end, and the cloud texture.
        rts.messages.clear();
        SetName(sky.get(), "UniverseTex", bad);
        EXPECT_TRUE(rts.Has(std::string("Can't construct texture filename sequence from '") + bad + "'")) << bad;
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(sky->GetUniverseTexture(k), -1);
        g_Assets.clear();
        sky->GetAssetInfo(Collect);
        EXPECT_EQ(g_Assets.size(), 3u) << bad;
    }
}

// The drawing sequence: the calls of the device from the first state to the last draw.
std::vector<std::string> DrawCalls(const CRecordingDevice& d)
{
    std::vector<std::string> out;
    // Keeps the draws and the states that show where one piece of the sky ends and the next
    // begins. Calls such as SetTexture are dropped, so the expected list stays short and does not
    // depend on them.
    for (const std::string& c : d.calls)
        if (c.rfind("Draw", 0) == 0 || c == "SetAlphaBlend" || c == "SetFog" || c == "SetStageOperation")
            out.push_back(c);
    return out;
}

// Fills the universe, both domes and the horizon, so one frame passes through all of the sky's
// drawing branches for a device with two stages. Only the bowl lacks a second texture.
TEST_F(Sky, TheLayersAreDrawnInTheirOrderWithTwoTextureStages)
{
    files.Add("c0.bmp", Plain(4, 4));
    files.Add("c1.bmp", Plain(4, 4));
    files.Add("h0.bmp", Plain(4, 4));
    for (int k = 0; k < 6; ++k)
        files.Add("u0" + std::to_string(k) + ".bmp", Plain(4, 4));
    Strip("strip.bmp", 1986, 64);
    SetName(sky.get(), "CloudTex0", "c0.bmp");
    SetName(sky.get(), "CloudTex1", "c1.bmp");
    SetName(sky.get(), "HellTex0", "h0.bmp");
    SetName(sky.get(), "HorizonTex", "strip.bmp");
    SetName(sky.get(), "UniverseTex", "u00.bmp");
    sky->AfterLoad();
    // Loading has already made device calls, so the records are cleared to leave only those of one
    // frame.
    device.calls.clear();
    device.draws.clear();
    CRECamera camera;
    camera.SetViewport(0, 0, 640, 480);
    camera.SetPerspective(0.75f, 1.0f, 2, 3200);
    sky->Render(camera);

    // Six cube faces, one draw for each dome and 32 band tiles. With two stages the second cloud
    // texture needs no draw of its own.
    ASSERT_EQ(device.draws.size(), 6u + 1 + 1 + 32);
    for (int f = 0; f < 6; ++f)
    {
        EXPECT_EQ(device.draws[f].op, "DrawPrimitive");
        EXPECT_EQ(device.draws[f].type, 6u);
        EXPECT_EQ(device.draws[f].fvf, 0x1C2u);
        EXPECT_EQ(device.draws[f].vertexCount, 4u);
        EXPECT_EQ(device.draws[f].textures[0], sky->GetUniverseTexture(f));
    }
    const CRecordingDevice::CDraw& cloud = device.draws[6];
    EXPECT_EQ(cloud.op, "DrawIndexedPrimitive");
    EXPECT_EQ(cloud.fvf, 0x2C2u);
    EXPECT_EQ(cloud.vertexCount, 257u);
    EXPECT_EQ(cloud.indices.size(), 1440u);
    EXPECT_EQ(cloud.textures[0], sky->GetLayerTexture(Himmelo::Cloud0));
    EXPECT_EQ(cloud.textures[1], sky->GetLayerTexture(Himmelo::Cloud1));
    EXPECT_EQ(device.draws[7].textures[0], sky->GetLayerTexture(Himmelo::Hell0));
    // The bowl's lowest point, -(120 + 50), tells this draw apart from the dome, whose apex is at
    // 70.
    EXPECT_FLOAT_EQ(device.draws[7].Vertex<CLVertex2>(0).z, -170.0f);
    for (int i = 0; i < 32; ++i)
    {
        const CRecordingDevice::CDraw& d = device.draws[8 + i];
        EXPECT_EQ(d.fvf, 0x1C2u);
        EXPECT_EQ(d.vertexCount, 4u);
        EXPECT_EQ(d.indices, (std::vector<std::uint16_t>{0, 1, 3, 0, 3, 2}));
        EXPECT_EQ(d.textures[0], sky->GetHorizonTexture(i));
    }
    // The view keeps the camera's rotation only; the projection is the window over near, 1 to 3000.
    EXPECT_EQ(device.draws[0].world.matrix.m[3], 0.0f);
    // Near is 2, so the window is halved to stand at distance 1.
    EXPECT_FLOAT_EQ(device.states.frustum[0], camera.fLeft / 2);
    EXPECT_FLOAT_EQ(device.states.frustum[4], 1.0f);
    EXPECT_FLOAT_EQ(device.states.frustum[5], 3000.0f);
    EXPECT_FLOAT_EQ(camera.fFar, 3000.0f) << "the camera record leaves with the sky's far distance";

    std::vector<std::string> expected = {"SetAlphaBlend", "SetStageOperation", "SetStageOperation"};
    for (int f = 0; f < 6; ++f)
        expected.push_back("DrawPrimitive");
    // Both domes show the same calls although the bowl has no second texture: stage 1 is set in
    // either case, to modulate or to off. Fog is switched on before the domes' states and off
    // after the draw.
    for (int dome = 0; dome < 2; ++dome)
        for (const char* c :
             {"SetFog", "SetAlphaBlend", "SetStageOperation", "SetStageOperation", "DrawIndexedPrimitive", "SetFog"})
            expected.push_back(c);
    for (const char* c : {"SetAlphaBlend", "SetStageOperation", "SetStageOperation"})
        expected.push_back(c);
    for (int i = 0; i < 32; ++i)
        expected.push_back("DrawIndexedPrimitive");
    // The last call switches blending off again after the horizon.
    expected.push_back("SetAlphaBlend");
    // The level's own pass sets its fog last.
    std::vector<std::string> got = DrawCalls(device);
    ASSERT_GE(got.size(), expected.size());
    // The base class adds its own calls behind the sky's. Checking the size first keeps the resize
    // from padding a list that is too short.
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(device.states.stageOp[1], 0u);
}

// Repeats the fixture with a device that has one texture stage; the base class's own device stays
// unused.
class SingleStageSky : public Sky
{
protected:
    CRecordingDevice& Device() override { return single; }
    SingleStageDevice single;
};

// Two draws for the cloud dome and none for the bowl, because a bowl with only its second texture
// fails the check on the first layer.
TEST_F(SingleStageSky, WithOneStageTheSecondCloudTextureMultipliesInASecondPass)
{
    files.Add("c0.bmp", Plain(4, 4));
    files.Add("c1.bmp", Plain(4, 4));
    files.Add("h1.bmp", Plain(4, 4));
    SetName(sky.get(), "CloudTex0", "c0.bmp");
    SetName(sky.get(), "CloudTex1", "c1.bmp");
    SetName(sky.get(), "HellTex1", "h1.bmp"); // without a first bowl texture: never drawn
    sky->AfterLoad();
    single.draws.clear();
    CRECamera camera;
    camera.SetPerspective(0.75f, 1.0f, 1, 3200);
    sky->Render(camera);
    ASSERT_EQ(single.draws.size(), 2u);
    EXPECT_EQ(single.draws[0].textures[0], sky->GetLayerTexture(Himmelo::Cloud0));
    EXPECT_EQ(single.draws[1].textures[0], sky->GetLayerTexture(Himmelo::Cloud1));
    // Stage 0 still reads the second coordinate pair after the last pass. This holds no danger for
    // the next frame, as each piece of the sky selects its pair before drawing.
    EXPECT_EQ(single.states.stageSet[0], 1u);
    EXPECT_EQ(single.states.blendSrc, 1u) << "blending is switched back off after the sky";
}

// With no names set, the meshes exist but no layer is present. The camera's far distance stays at
// 3200 because only DrawDome changes it.
TEST_F(Sky, ASkyWithoutTexturesDrawsNothingOfItsOwn)
{
    sky->AfterLoad();
    CRECamera camera;
    camera.SetPerspective(0.75f, 1.0f, 1, 3200);
    sky->Render(camera);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_FLOAT_EQ(camera.fFar, 3200.0f);
}

// Returns the sky's stored form as bytes, so that two skies can be compared as a whole.
std::vector<BYTE> Record(Himmelo& s)
{
    MemoryStorage out;
    EXPECT_EQ(s.Serialize(&out), 1);
    return out.Bytes();
}

// Takes one record through a faithful copy and then through damage of several sorts: another
// version, an absurd length, truncation and an overlong name. A refused record must leave the
// target's values as they were.
TEST_F(Sky, TheRecordReadsBackByteForByteAndADamagedOneIsRefused)
{
    SetName(sky.get(), "CloudTex0", "clouds\\a.bmp");
    SetName(sky.get(), "HorizonTex", "h.tga");
    Set(sky.get(), "CloudSpeed1", Vec{7, 8, 9});
    Set(sky.get(), "HellOffset", 12.5f);
    Set(sky.get(), "HorizonAngle", 0.25f);
    SetName(sky.get(), "UniverseTex", "u00.bmp");
    const std::vector<BYTE> bytes = Record(*sky);
    // Version, then CloudTex0 as its length with the NUL and its bytes.
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + 4, 4);
    // The name has 12 characters and its terminator is counted, giving 13. The length follows the
    // four bytes of the version, and the text starts at byte 8.
    EXPECT_EQ(word, 13u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "clouds\\a.bmp", 13), 0);

    Himmelo copy(CGUID::Create(), CLSID_Himmelo, nullptr);
    rts.Add(&copy, "Copy");
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    EXPECT_EQ(GetName(&copy, "HorizonTex"), "h.tga");
    EXPECT_EQ(Get<Vec>(&copy, "CloudSpeed1").z, 9);
    EXPECT_EQ(Get<float>(&copy, "HellOffset"), 12.5f);
    EXPECT_FALSE(copy.IsLevelInitialized()) << "loading reloads nothing";
    // Storing the copy again and comparing all bytes also covers fields that are not checked by
    // name above.
    EXPECT_EQ(Record(copy), bytes);

    // Another version: refused at once, nothing changed.
    std::vector<BYTE> v2 = bytes;
    v2[0] = 2;
    Himmelo other(CGUID::Create(), CLSID_Himmelo, nullptr);
    rts.Add(&other, "Other");
    MemoryStorage inV2(v2);
    EXPECT_EQ(other.Serialize(&inV2), 0);
    // A refused record is reported as a note (level 0).
    EXPECT_TRUE(rts.Has("0 Himmelo::Serialize: 'Other': stored record of version 2 refused"));
    EXPECT_EQ(GetName(&other, "CloudTex0"), "");
    EXPECT_EQ(Get<float>(&other, "HellOffset"), 50.0f);

    // A name length out of all reason, and a record cut short at every length.
    std::vector<BYTE> huge = bytes;
    // The largest positive 32-bit length must be refused on its value, before anything of that
    // size is read.
    const std::uint32_t big = 0x7FFFFFFF;
    std::memcpy(huge.data() + 4, &big, 4);
    MemoryStorage inHuge(huge);
    EXPECT_EQ(other.Serialize(&inHuge), 0);
    EXPECT_TRUE(rts.Has("0 Himmelo::Serialize: 'Other': stored name of 2147483647 bytes refused"));
    // The sky's own part is the first 150 bytes; the level base guards the rest.
    for (std::size_t n = 0; n < 150; ++n)
    {
        Himmelo cut(CGUID::Create(), CLSID_Himmelo, nullptr);
        // The 150 bytes are 4 for the version, 17 + 10 + 12 for the three names set, 5 for each of
        // the three empty ones, 48 for four speeds and 44 for eleven floats. Stopping at each
        // length places the cut inside every one of these fields.
        MemoryStorage inCut(std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
        EXPECT_EQ(cut.Serialize(&inCut), 0) << n;
    }

    // A stored name longer than a field is cut to 255 characters on load.
    std::vector<BYTE> longName = {1, 0, 0, 0};
    // 300 characters and the terminator. The reader has to consume all 301 bytes although it keeps
    // 255, or the fields behind the name would be read from the wrong place.
    const std::uint32_t len = 301;
    longName.insert(longName.end(), reinterpret_cast<const BYTE*>(&len), reinterpret_cast<const BYTE*>(&len) + 4);
    longName.insert(longName.end(), 300, 'n');
    longName.push_back(0);
    // Skips the original version, the length of the first name and its 13 bytes, then appends the
    // rest of the good record unchanged.
    longName.insert(longName.end(), bytes.begin() + 4 + 4 + 13, bytes.end());
    Himmelo longSky(CGUID::Create(), CLSID_Himmelo, nullptr);
    MemoryStorage inLong(longName);
    EXPECT_EQ(longSky.Serialize(&inLong), 1);
    EXPECT_EQ(GetName(&longSky, "CloudTex0"), std::string(255, 'n'));
}

// The factory's own stored version is 1, but reading a 7 succeeds as well. New is then checked for
// the actual type of the object, which the caller owns.
TEST(HimmeloFactoryTest, MakesSkiesAndAcceptsAnyStoredVersion)
{
    HimmeloFactory factory;
    EXPECT_STREQ(factory.m_pszClassName, "Himmelo");
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Level");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    const _GUID g = factory.GetClassGUID();
    EXPECT_EQ(g.Data1, 0xDA76C7C7u);
    EXPECT_EQ(g.Data4[7], 0x3C);
    MemoryStorage in(std::vector<BYTE>{7, 0, 0, 0});
    EXPECT_EQ(factory.Serialize(&in), 1);
    std::unique_ptr<RtsObject> made(factory.New(CGUID::Create(), CLSID_Himmelo, nullptr));
    EXPECT_NE(dynamic_cast<Himmelo*>(made.get()), nullptr);
}
} // namespace
