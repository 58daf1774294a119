// The sky level in the real runtime: made by the plug-in's factory under the world's root, its
// textures read through the runtime's file manager, scrolled by the runtime's run list frame by
// frame (seen in the texture pairs it hands the recording device), saved with the world and
// loaded back with its values.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "ISCO_LevelGfx.h"
#include "MemFileManager.h"
#include "RecordingDevice.h"
#include "RtsObject.h"

#include <Pixelwerk.h>
#include <RECamera.h>
#include <REVertex.h>

#include <cstring>

namespace
{
// Asks for interface 0 and hands back the concrete object behind it. The query's reference passes
// to the caller, who ends with ReleaseInterface.
RtsObject* Instance(IRTS* rts, const Handle& object)
{
    void* part = nullptr;
    EXPECT_TRUE(rts->QueryInterface(object, 0, &part));
    // A void pointer must first become the interface type it was stored as. Only then can the
    // downcast adjust the address to the derived object.
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}

// Walks the attribute rows by index until the runtime has no more, and passes the value to the
// setter of the first row with that name. The result is the setter's own; an unknown name fails
// the test and gives false.
bool SetRow(RtsObject* object, const char* name, void* value)
{
    Attribute row{};
    for (DWORD i = 0; object->GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.set(object, value);
    ADD_FAILURE() << name;
    return false;
}

std::vector<std::uint8_t> GreyBmp()
{
    // 54 header bytes and 16 pixels of three bytes make 102. A row takes 4 * 3 = 12 bytes, already
    // a multiple of four, so the bitmap needs no row padding.
    std::vector<std::uint8_t> b(54 + 4 * 4 * 3, 0x80);
    // Only the header is cleared; the pixels keep 0x80 in each channel. Header fields not set
    // below therefore stay zero.
    std::memset(b.data(), 0, 54);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    b[26] = 1;
    b[28] = 24;
    return b;
}

class SkyWorld : public WorldTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it provides the runtime that receives the file manager
        // below.
        WorldTest::SetUp();
        files.Add("sky\\clouds.bmp", GreyBmp());
        rts->SetFileManager(&files);
        device.OpenForTest(160, 120);
        RE = &device;
    }
    void TearDown() override
    {
        // RE is still set while the base tears down, so whatever runs there can reach the device.
        // It is cleared afterwards because the device is a member and dies with the fixture.
        WorldTest::TearDown();
        RE = nullptr;
    }
    // Draws the sky once and gives the first texture pair of the cloud dome's apex and rim.
    std::pair<float, float> CloudPair(const Handle& sky)
    {
        void* part = nullptr;
        EXPECT_TRUE(rts->QueryInterface(sky, ID_ISCO_LevelGfx, &part));
        auto* level = static_cast<ISCO_LevelGfx*>(part);
        // Draws of earlier frames are dropped, so the search below sees this render alone.
        device.draws.clear();
        CRECamera camera;
        camera.SetViewport(0, 0, 160, 120);
        camera.SetPerspective(0.75f, 1.0f, 1, 3200);
        level->Render(camera);
        level->ReleaseInterface();
        // The dome is recognised by its vertex format. Vertex 0 gives the first value and vertex
        // 225 the second, both from the u coordinate, the direction in which the test scrolls.
        for (const CRecordingDevice::CDraw& d : device.draws)
            if (d.fvf == CLVertex2::FVF)
                return {d.Vertex<CLVertex2>(0).u0, d.Vertex<CLVertex2>(225).u0};
        ADD_FAILURE() << "no cloud dome drawn";
        return {0, 0};
    }

    aktenhof_test::MemFileManager files;
    CRecordingDevice device;
};

TEST_F(SkyWorld, ASkyLevelScrollsFrameByFrameAndIsStoredAndLoadedBack)
{
    const Handle sky = Create("Himmelo", "Heaven", root);
    ASSERT_FALSE(sky.IsNull());
    EXPECT_STREQ(rts->GetClassName(sky), "Himmelo");
    EXPECT_TRUE(rts->QueryInterface(sky, ID_ISCO_AssetInfo, nullptr));

    RtsObject* object = Instance(rts.get(), sky);
    char clouds[] = "sky\\clouds.bmp";
    float speed[3] = {10, 0, 0};
    float angle = 0.5f, offset = 33.0f;
    EXPECT_TRUE(SetRow(object, "CloudTex0", clouds));
    EXPECT_TRUE(SetRow(object, "CloudSpeed0", speed));
    EXPECT_TRUE(SetRow(object, "HorizonAngle", &angle));
    EXPECT_TRUE(SetRow(object, "HellOffset", &offset));
    object->ReleaseInterface();

    void* part = nullptr;
    ASSERT_TRUE(rts->QueryInterface(sky, ID_ISCO_LevelGfx, &part));
    auto* level = static_cast<ISCO_LevelGfx*>(part);
    EXPECT_TRUE(level->IsLevelInitialized());
    EXPECT_STREQ(level->GetSCOPrefix(), "sky");
    level->ReleaseInterface();
    // No frame has run yet, so the texture was created while the level was set up, not on first
    // drawing.
    ASSERT_FALSE(device.textures.empty()) << "the cloud texture came through the file manager";
    EXPECT_EQ(device.textures.back().name, "sky\\clouds.bmp");

    rts->Activate(root, sky, true, true);
    // One frame runs before the first reading. The test compares differences, so the scroll
    // position reached here does not matter.
    Frame(100);
    const auto before = CloudPair(sky);
    for (int i = 0; i < 10; ++i)
        Frame(100);
    const auto after = CloudPair(sky);
    // Ten frames of 100 ms at 10 widths per 100 s: one tenth of a repeat.
    EXPECT_NEAR(after.first - before.first, 0.1f, 1e-3);
    EXPECT_NEAR(after.second - before.second, 0.1f, 1e-3);
    EXPECT_NEAR(after.second - after.first, 3.0f, 1e-3) << "the rim keeps its three repeats";

    ASSERT_EQ(rts->SaveDB("heaven"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "heaven"), S_OK);
    // The object is looked up again by name, and the checks below use this handle instead of the
    // one from before loading.
    const Handle loaded = Named("Heaven");
    ASSERT_FALSE(loaded.IsNull());
    EXPECT_STREQ(rts->GetClassName(loaded), "Himmelo");
    const std::vector<BYTE> name = AttributeBytes(loaded, "CloudTex0", 256);
    EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "sky\\clouds.bmp");
    float got[3] = {};
    // Twelve bytes are the three floats of the speed. The four-byte copies below reuse the array
    // and overwrite got[0] alone.
    std::memcpy(got, AttributeBytes(loaded, "CloudSpeed0", 12).data(), 12);
    // Exact comparison works because 10, 0.5 and 33 have exact float forms and storing should not
    // change them.
    EXPECT_EQ(got[0], 10.0f);
    std::memcpy(got, AttributeBytes(loaded, "HorizonAngle", 4).data(), 4);
    EXPECT_EQ(got[0], 0.5f);
    std::memcpy(got, AttributeBytes(loaded, "HellOffset", 4).data(), 4);
    EXPECT_EQ(got[0], 33.0f);
    ASSERT_TRUE(rts->QueryInterface(loaded, ID_ISCO_LevelGfx, &part));
    level = static_cast<ISCO_LevelGfx*>(part);
    EXPECT_TRUE(level->IsLevelInitialized());
    EXPECT_STREQ(level->GetSCOPrefix(), "sky");
    level->ReleaseInterface();
    // The returned pair is not needed: CloudPair itself fails the test when the loaded level draws
    // no dome.
    CloudPair(loaded);
}
} // namespace
