// The shader passes' render states, stages, textures and draws as the device receives them, on
// devices with several texture stages and with one.
#include "KamvisTestSupport.h"

#include "ImageFixtures.h"
#include "RecordingDevice.h"
#include "Shader.h"

#include <Pixelwerk.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The recording device, with the arguments of the state calls written into one log.
class StateLog : public CRecordingDevice
{
public:
    // Answers HasMultiTexture. A test clears it before drawing to send the same scene down the
    // single-stage path.
    bool multiTexture = true;
    std::vector<std::string> log;

    // Joins the name and the arguments with spaces, so stage 0 with operation 2 reads "op 0 2".
    // The expected logs are compared as text, which makes this format part of every expectation.
    void Say(const char* op, std::initializer_list<long> args)
    {
        std::string s = op;
        for (long a : args)
            s += " " + std::to_string(a);
        log.push_back(s);
    }
    bool HasMultiTexture() override { return multiTexture; }
    // The comma operator logs first and then calls the base class, so the recording device still
    // sees the call.
    void SetShadeMode(std::uint32_t m) override { Say("shade", {long(m)}), CRecordingDevice::SetShadeMode(m); }
    void SetCullMode(std::uint32_t m) override { Say("cull", {long(m)}), CRecordingDevice::SetCullMode(m); }
    // The flags widen to 0 or 1 inside the braces. The unsigned values need the cast, because a
    // braced list refuses a narrowing conversion.
    void SetZBufferState(bool t, bool w, std::uint32_t f) override
    {
        Say("z", {t, w, long(f)}), CRecordingDevice::SetZBufferState(t, w, f);
    }
    void SetAlphaBlend(bool e, std::uint32_t s, std::uint32_t d) override
    {
        Say("blend", {e, long(s), long(d)}), CRecordingDevice::SetAlphaBlend(e, s, d);
    }
    void SetAlphaTest(bool e, std::uint32_t r, std::uint32_t f) override
    {
        Say("alphatest", {e, long(r), long(f)}), CRecordingDevice::SetAlphaTest(e, r, f);
    }
    void SetStageOperation(std::uint32_t s, std::uint32_t o) override
    {
        Say("op", {long(s), long(o)}), CRecordingDevice::SetStageOperation(s, o);
    }
    void SetStageTexCoordSet(std::uint32_t s, std::uint32_t c) override
    {
        Say("set", {long(s), long(c)}), CRecordingDevice::SetStageTexCoordSet(s, c);
    }
    // The handle is signed: -1 stands for no texture and appears in the log as "tex 1 -1".
    void SetTexture(std::uint32_t s, int h) override
    {
        Say("tex", {long(s), long(h)}), CRecordingDevice::SetTexture(s, h);
    }
    // Only type, format and vertex count are logged. Tests that need the vertices read them from
    // draws, using CLVertex for format 450 and CLVertex2 for 706.
    void DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* v, std::uint32_t n) override
    {
        Say("draw", {long(type), long(fvf), long(n)}), CRecordingDevice::DrawPrimitive(type, fvf, v, n);
    }
    void DrawIndexedPrimitive(std::uint32_t type, std::uint32_t fvf, const void* v, std::uint32_t n,
                              const std::uint16_t* i, std::uint32_t ni) override
    {
        Say("drawindexed", {long(type), long(fvf), long(n), long(ni)});
        CRecordingDevice::DrawIndexedPrimitive(type, fvf, v, n, i, ni);
    }
};

using Log = std::vector<std::string>;

// Each test draws polygons of the sample room through one of the scene's passes and compares the
// state calls, in order, with an expected log. The device is reached through the global RE, which
// SetUp points at the fixture's own device and TearDown clears before the members are destroyed.
// The texture handles are invented numbers, so a draw can be traced to its texture without loading
// an image.
class ShaderPassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        device.OpenForTest(64, 64);
        RE = &device;
        rts.files.Add("room.igp", igp::Write(igp::SampleRoom(8)));
        ASSERT_TRUE(scene.Create("room.igp"));
        // Device handles of wall, floor and lightmap.
        scene.textures[0].handle = 10;
        scene.textures[1].handle = 11;
        scene.textures[2].handle = 12;
    }
    // The device dies with the fixture, so the global must not keep pointing at it. The scene is
    // destroyed after this and so has to clean up without a device.
    void TearDown() override { RE = nullptr; }
    // Empties both records first, so the result covers this call alone. References taken from
    // device.draws before the call are no longer valid after it. With no visible array, no polygon
    // is hidden.
    Log Draw(std::uint32_t pass, std::vector<std::uint32_t> polygons, bool useMesh = false,
             const std::uint8_t* visible = nullptr)
    {
        device.log.clear();
        device.draws.clear();
        scene.shaders[pass]->Render(polygons.data(), visible, std::uint32_t(polygons.size()), useMesh);
        return device.log;
    }

    IndoorRts rts;
    StateLog device;
    CIndoorScene scene;
};

TEST_F(ShaderPassTest, DefaultPassOnAMultiStageDevice)
{
    // Door: wall texture and lightmap; north wall: no lightmap.
    const Log expected = {"shade 1", "z 1 1 1",  "blend 0 1 0", "alphatest 0 0 7", "op 0 2",   "set 0 0",
                          "set 1 1", "op 2 0",   "op 1 3",      "tex 0 10",        "tex 1 12", "draw 6 706 4",
                          "op 1 0",  "tex 0 10", "tex 1 -1",    "draw 6 706 4"};
    // The first eight entries set up the pass, and four more follow for each polygon: 8 + 2 * 4 =
    // 16. Stage 1 is chosen per polygon, with operation 3 for a lightmap and 0 without one.
    EXPECT_EQ(Draw(0, {0, 3}), expected);
    // Hidden polygons, unknown indices and polygons without a texture draw nothing.
    const std::uint8_t hidden[] = {0, 1};
    // Eight entries are the setup alone, so neither polygon was drawn: 0 is flagged hidden and 99
    // does not exist.
    EXPECT_EQ(Draw(0, {0, 99}, false, hidden).size(), 8u);
    scene.textures[0].handle = -1;
    // Polygon 0 still has its lightmap, but on this path a missing surface texture drops the whole
    // polygon.
    EXPECT_EQ(Draw(0, {0}).size(), 8u);
}

TEST_F(ShaderPassTest, SingleStageDevicesDrawTheLightmapInASecondPass)
{
    // Has to be set before Draw, since the pass chooses its path while rendering.
    device.multiTexture = false;
    scene.textures[1].handle = -1; // the floor has no surface texture, but its lightmap still draws
    // The first pass draws polygon 2 alone, as the floor has no surface texture. The second starts
    // at "z 1 1 3", reads coordinate set 1 and draws the lightmap of both polygons, with the
    // factors 8 and 0 that blend mode 2 also sets.
    const Log expected = {"shade 1",     "z 1 1 1",         "blend 1 4 5", "alphatest 0 0 7", "op 0 2",
                          "set 0 0",     "op 1 0",          "tex 0 10",    "draw 6 706 4",    "z 1 1 3",
                          "blend 1 8 0", "alphatest 0 0 7", "op 0 2",      "set 0 1",         "op 1 0",
                          "tex 0 12",    "draw 6 706 4",    "tex 0 12",    "draw 6 706 4"};
    EXPECT_EQ(Draw(1, {2, 1}), expected);
}

TEST_F(ShaderPassTest, MeshesAreDrawnAsTriangleLists)
{
    // The mesh goes out as one indexed call of type 2: four vertices and six indices, which makes
    // two triangles. Polygons without a mesh use type 6 instead.
    const Log log = Draw(2, {0}, true);
    EXPECT_EQ(log[2], "blend 0 1 0");
    // Positions 2 and 3 hold because no cull entry comes first. The reference 127 with function 4
    // is what alpha test mode 3 sets.
    EXPECT_EQ(log[3], "alphatest 1 127 4") << "the alpha mask pass";
    EXPECT_EQ(log.back(), "drawindexed 2 706 4 6");
}

TEST_F(ShaderPassTest, BlendAndAlphaTestModes)
{
    struct Case
    {
        std::uint32_t mode;
        bool blend;
        std::uint32_t src, dst;
    };
    // Modes 0 and 1 leave blending off. Mode 7 has the same factors but switches it on, so the
    // flag must be checked apart from the factors.
    for (const Case& c : {Case{0, false, 1, 0}, Case{1, false, 1, 0}, Case{2, true, 8, 0}, Case{3, true, 8, 2},
                          Case{4, true, 1, 1}, Case{5, true, 4, 5}, Case{7, true, 1, 0}})
    {
        // A new pass for each case keeps the factors of one mode from hiding a mistake in the
        // next.
        CShader pass("p", &scene);
        pass.SetBlendMode(c.mode);
        EXPECT_EQ(pass.blend, c.blend) << c.mode;
        EXPECT_EQ(pass.srcBlend, c.src) << c.mode;
        EXPECT_EQ(pass.dstBlend, c.dst) << c.mode;
    }
    struct Test
    {
        std::uint32_t mode;
        bool on;
        std::uint32_t ref, func;
    };
    // One pass serves all the cases here, so their order matters. Mode 0 comes last and only has
    // to switch the test off; 255 and 1 are already there from the modes before it.
    CShader pass("p", &scene);
    for (const Test& t : {Test{5, true, 0, 7}, Test{1, true, 0, 4}, Test{2, true, 128, 1}, Test{3, true, 127, 4},
                          Test{4, true, 255, 1}, Test{6, true, 255, 1}, Test{0, false, 255, 1}})
    {
        pass.SetAlphaTestMode(t.mode);
        EXPECT_EQ(pass.alphaTest, t.on) << t.mode;
        EXPECT_EQ(pass.alphaRef, t.ref) << t.mode;
        EXPECT_EQ(pass.alphaFunc, t.func) << t.mode;
    }
}

TEST_F(ShaderPassTest, DynamicLightmapAddsOneLayerPerLight)
{
    // Three passes for one polygon: the plain lightmap without blending, the light's layer added
    // with factors 1 and 1, then the surface texture 11 with factors 8 and 0. The layer reuses
    // lightmap 12 but sends its own vertices, hence format 450.
    const Log expected = {"shade 1",     "z 1 1 1",         "blend 0 1 1", "alphatest 0 0 7", "op 0 2",
                          "set 0 1",     "op 1 0",          "tex 0 12",    "draw 6 706 4",    "z 1 1 3",
                          "blend 1 1 1", "alphatest 0 0 7", "op 0 3",      "set 0 0",         "op 1 0",
                          "tex 0 12",    "draw 6 450 4",    "z 1 1 3",     "blend 1 8 0",     "alphatest 0 0 7",
                          "op 0 2",      "set 0 0",         "op 1 0",      "tex 0 11",        "draw 6 706 4"};
    EXPECT_EQ(Draw(3, {1}), expected);
    ASSERT_EQ(device.draws.size(), 3u);
    // Draw 0 is the plain lightmap, so the light's layer is draw 1.
    const CRecordingDevice::CDraw& layer = device.draws[1];
    // Vertex 2 of the floor has lightmap coordinates (1, 1): u = 1 * 2 + 0.5, v = 1 * 1 + 0.25.
    EXPECT_EQ(layer.Vertex<CLVertex>(2).diffuse, 0xFFFF7F00u);
    EXPECT_FLOAT_EQ(layer.Vertex<CLVertex>(2).u, 2.5f);
    EXPECT_FLOAT_EQ(layer.Vertex<CLVertex>(2).v, 1.25f);
    EXPECT_FLOAT_EQ(layer.Vertex<CLVertex>(2).x, 10.0f);
    EXPECT_EQ(layer.Vertex<CLVertex>(2).specular, 0u);

    // A light index past the last light takes light 0's colour.
    const_cast<tagIGPLightmapLayer&>(scene.layers[0]).light = 5;
    // Drawing again empties device.draws, so layer must not be used from here on.
    Draw(3, {1});
    EXPECT_EQ(device.draws[1].Vertex<CLVertex>(0).diffuse, 0xFFFF7F00u);
}

TEST_F(ShaderPassTest, TexAnimPassAppliesColourMatrixAndLayers)
{
    auto* pass = static_cast<CTexAnimShader*>(scene.shaders[4].get());
    EXPECT_TRUE(pass->transparent);
    EXPECT_FALSE(pass->flagN);
    pass->color = 0x80FF0000u;
    // Element 2 is the shift in the u row. Vertex 1 of this polygon has u = 1, so it must arrive
    // as 1.5.
    pass->texMatrix[2] = 0.5f; // scroll u by a half
    pass->SetBackfaceCulling(false);
    const Log one = Draw(4, {3});
    // Switched-off culling puts "cull 0" ahead of everything else; the later log, with culling on,
    // has no such entry. Stage 0 uses operation 3 where the default pass uses 2, which lets the
    // vertex colour take part.
    const Log expectedOne = {"cull 0",   "shade 1",  "z 1 1 1",     "blend 1 4 5", "alphatest 0 0 7",
                             "op 0 3",   "set 0 0",  "set 1 1",     "op 2 0",      "op 1 0",
                             "tex 0 10", "tex 1 -1", "draw 6 706 4"};
    EXPECT_EQ(one, expectedOne);
    const CLVertex2& v = device.draws[0].Vertex<CLVertex2>(1);
    EXPECT_EQ(v.diffuse, 0x80FF0000u);
    EXPECT_FLOAT_EQ(v.u0, 1.5f);
    EXPECT_EQ(v.specular, 0u);

    // With a second layer: three passes, the second with the layer's own texture and factors.
    pass->SetBackfaceCulling(true);
    // Mode 4 gives the factors 1 and 1 seen in the second pass. No other line here switches the
    // layer on, apart from giving it a texture and a colour.
    pass->SetSecondaryBlendMode(4);
    pass->secondaryTexture = 20;
    pass->secondaryColor = 0x40FFFFFFu;
    pass->texture = 30; // replaces every polygon's texture
    const Log three = Draw(4, {0});
    // With a second layer the lightmap no longer shares the first pass, even on this multi-stage
    // device. It moves to a third pass with coordinate set 1, after texture 30 and the layer's
    // texture 20.
    const Log expectedThree = {"shade 1",     "z 1 1 1",         "blend 1 4 5", "alphatest 0 0 7", "op 0 3",
                               "set 0 0",     "op 1 0",          "tex 0 30",    "draw 6 706 4",    "z 1 1 3",
                               "blend 1 1 1", "alphatest 0 0 7", "op 0 3",      "set 0 0",         "op 1 0",
                               "tex 0 20",    "draw 6 706 4",    "z 1 1 3",     "blend 1 8 0",     "alphatest 0 0 7",
                               "op 0 2",      "set 0 1",         "op 1 0",      "tex 0 12",        "draw 6 706 4"};
    EXPECT_EQ(three, expectedThree);
    EXPECT_EQ(device.draws[1].Vertex<CLVertex2>(0).diffuse, 0x40FFFFFFu);

    // The letters count only after a double underscore, and a capital T counts as well. The single
    // underscore in "lava_t" below therefore sets nothing. Being transparent does not by itself
    // switch blending on.
    CTexAnimShader named("lava__xnT", &scene);
    EXPECT_TRUE(named.IsTransparent());
    EXPECT_TRUE(named.HasFlagN());
    EXPECT_FALSE(named.blend);
    CTexAnimShader plain("lava_t", &scene);
    EXPECT_FALSE(plain.IsTransparent());
}

TEST_F(ShaderPassTest, TexturesLoadThroughTheFileManagerAndAreShared)
{
    fixtures::CBmpSpec bmp;
    bmp.width = 4;
    bmp.height = 2;
    bmp.value = [](std::uint32_t, std::uint32_t) { return 0x00FF0000u; };
    rts.files.Add("wall.bmp", fixtures::WriteBmp(bmp));
    // Removes the invented handle from SetUp, so the handle checked below must come from the load.
    scene.textures[0].handle = -1;
    // Set before loading, because the clamp setting is handed over when the device texture is
    // made.
    scene.textures[0].clampU = true;
    ASSERT_TRUE(scene.LoadTexture(0)) << (rts.messages.empty() ? "" : rts.messages.back());
    const int handle = scene.textures[0].handle;
    ASSERT_NE(handle, -1);
    CRecordingDevice::CTexture* texture = device.Texture(handle);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 4u);
    EXPECT_TRUE(texture->mipmaps);
    EXPECT_TRUE(texture->clampU);
    EXPECT_FALSE(texture->clampV);
    EXPECT_EQ(scene.textures[0].file, nullptr) << "the file is closed once the texture is made";
    EXPECT_EQ(rts.files.OpenFiles(), 1) << "only the level file stays open";

    // A live name is shared: one more reference, no file opened.
    CTextureInfoExt again;
    // The file is emptied while its texture is live. Reading it again would fail, so success below
    // proves that the existing texture was reused.
    rts.files.Add("wall.bmp", {});
    ASSERT_TRUE(scene.CreateTexture("wall.bmp", again));
    EXPECT_EQ(again.handle, handle);
    EXPECT_EQ(texture->refs, 2u);
    // The two releases undo the two references. The device texture goes with the second one, after
    // which the texture pointer must not be used.
    scene.ReleaseTextureInfo(again);
    scene.ReleaseTexture(0);
    EXPECT_EQ(device.Texture(handle), nullptr);
    EXPECT_EQ(scene.textures[0].handle, handle) << "the handle member keeps its value";

    CTextureInfoExt missing;
    EXPECT_FALSE(scene.CreateTexture("nothere.bmp", missing));
    EXPECT_TRUE(rts.Said("1 CIndoorScene::CreateTexture(): Texture 'nothere.bmp' not found"));
    rts.files.Add("broken.bmp", {'B', 'M', 0, 0});
    EXPECT_FALSE(scene.CreateTexture("broken.bmp", missing));
    EXPECT_TRUE(rts.Said("Can't create texture 'broken.bmp'"));
    // The author is told why, by the decoders' rules.
    EXPECT_TRUE(
        rts.Said("1 CIndoorScene::CreateTexture(): Texture 'broken.bmp': the file is shorter than a BMP header."));
    // An 18-byte TGA header and room for 2 * 2 pixels of 4 bytes. Byte 2 holds image type 10,
    // run-length encoded true colour; 12 and 14 are the low bytes of width and height, and 16 the
    // bits per pixel. The size is sufficient, so only the type can cause the refusal.
    std::vector<std::uint8_t> rle(18 + 16, 0);
    rle[2] = 10, rle[12] = 2, rle[14] = 2, rle[16] = 32;
    rts.files.Add("packed.tga", rle);
    EXPECT_FALSE(scene.CreateTexture("packed.tga", missing));
    EXPECT_TRUE(
        rts.Said("1 CIndoorScene::CreateTexture(): Texture 'packed.tga': run-length encoded TGA files are not read."));
    rts.files.Add("photo.png", {0x89, 'P', 'N', 'G'});
    EXPECT_FALSE(scene.CreateTexture("photo.png", missing));
    EXPECT_TRUE(rts.Said("Texture 'photo.png': it is not a BMP file"));
    // The same object went through all four failed calls, so none of them may leave a handle or an
    // open file in it.
    EXPECT_EQ(missing.handle, -1);
    EXPECT_EQ(missing.file, nullptr);
    EXPECT_FALSE(scene.LoadTexture(7));

    // Prepared files are opened with the caller's priority and closed on request.
    scene.PrepareTexture(1, 42);
    EXPECT_EQ(rts.files.LastPriority(), 42);
    scene.PrepareTexture(9, 1);
    scene.CloseTextureFile(1);
    // Only the level file is left, so the request for index 9 must not have left a file open
    // either.
    EXPECT_EQ(rts.files.OpenFiles(), 1);
}
} // namespace
