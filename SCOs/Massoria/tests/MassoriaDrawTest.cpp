// The debug sphere of a physical object on a recording render device: when it is drawn, its
// mesh, colour and sphere mapping, the render states, and the class-wide textures it loads.
#include "Massoria.h"

#include <FakeDescriptor.h>
#include <FakeRts.h>
#include <ImageFixtures.h>
#include <MemFileManager.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <REVertex.h>
#include <RecordingDevice.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using P3 = _Point3<float>;

// The file manager is a plain pointer that a test may swap at any time; it starts null, and this
// class neither creates nor deletes what it points to.
class FilesRts : public FakeRts
{
public:
    IAktenhof* GetFileManager() override { return files; }
    IAktenhof* files = nullptr;
};

// Opens InitSphereMesh to the tests, so the mesh can be checked without a drawing.
class Probe : public Massoria
{
public:
    using Massoria::InitSphereMesh;
    Probe(const CGUID& id, ISCODescriptor* d) : Massoria(id, CGUID(CLSID_Massoria), d) {}
};

CGUID Guid(unsigned char n)
{
    _GUID g{};
    g.Data1 = 0x500 + n;
    return CGUID(g);
}

// The width is the picture's mark: the tests give each file a different one (4, 8 or 2) and read
// it back from the loaded texture to tell which file it came from.
fixtures::Bytes Bitmap(std::uint32_t width)
{
    fixtures::CBmpSpec spec;
    spec.width = width;
    spec.value = [](std::uint32_t x, std::uint32_t y) { return fixtures::Colour(x, y) & 0xFFFFFF; };
    return fixtures::WriteBmp(spec);
}

// Goes through a zeroed 256 byte buffer and copies at most 255 characters, so the name stays
// terminated even when it has to be cut.
void SetName(Massoria& m, bool environment, const char* name)
{
    char value[256] = {};
    std::strncpy(value, name, sizeof(value) - 1);
    if (environment)
        m.SetMassoriaEnvironmentTextureMap(value);
    else
        m.SetMassoriaPhysicShadowTextureMap(value);
}

// The fixture joins a runtime, an in-memory file system and a recording device around one ball. A
// test sets the ball up, calls Render and then reads what the device noted in its draws, calls and
// states.
class DebugSphere : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.files = &files;
        device.OpenForTest(64, 64);
        RE = &device;
        descriptor.active = 1;
        rts.Add(&ball, "Ball");
        ball.AfterLoad();
        // Both names are shared by the class, so they are cleared here lest a name set elsewhere
        // reach this ball.
        SetName(ball, true, "");
        SetName(ball, false, "");
    }
    void TearDown() override
    {
        // Renaming gives a loaded texture back to the device, so the names must be cleared while
        // RE still points to it.
        SetName(ball, true, "");
        SetName(ball, false, "");
        RE = nullptr;
        rts.Remove(ball.GetHandle());
    }
    FilesRts rts;
    aktenhof_test::MemFileManager files;
    CRecordingDevice device;
    FakeDescriptor descriptor;
    // Declared after the descriptor, whose address it takes, and after the device and runtime, so
    // it is destroyed before all of them.
    Probe ball{Guid(1), &descriptor};
    CRECamera camera;
};

// Each condition is switched off alone, then both are on: hidden but active, visible but inactive,
// and at last the one case that draws.
TEST_F(DebugSphere, DrawsOnlyWhileActiveAndVisible)
{
    bool visible = false;
    ball.SetPhysicalObjectVisible(&visible);
    ball.Render(camera);
    EXPECT_TRUE(device.draws.empty());
    visible = true;
    ball.SetPhysicalObjectVisible(&visible);
    descriptor.active = 0;
    ball.Render(camera);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(ball.GetShadowTexture(), 0xFFFFFFFFu);
    descriptor.active = 1;
    ball.Render(camera);
    EXPECT_EQ(device.draws.size(), 1u);
}

TEST_F(DebugSphere, ASphereOfTheRadiusInTheObjectColourMappedByItsDirectionInView)
{
    _CCoordSystem<float> pose;
    pose.m_Translation = P3(100, 0, 0);
    ball.SetPos(pose);
    ball.SetObjectColor(0x80FF0000u);
    // Drops the calls made during the set-up, so the order checked below is that of this one
    // drawing.
    device.calls.clear();
    ball.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    EXPECT_EQ(draw.op, "DrawIndexedPrimitive");
    EXPECT_EQ(draw.type, 2u);
    EXPECT_EQ(draw.fvf, 0x1C2u);
    ASSERT_EQ(draw.vertexCount, 240u);
    ASSERT_EQ(draw.indices.size(), 240u);
    float highestU = 0;
    for (std::uint32_t i = 0; i < 240; ++i)
    {
        // Index i names vertex i, so the mesh shares no vertices: there are as many vertices as
        // indices.
        EXPECT_EQ(draw.indices[i], i);
        const CLVertex& v = draw.Vertex<CLVertex>(i);
        const P3 p(v.x, v.y, v.z);
        // No radius has been set here; 32 is the default.
        ASSERT_NEAR(p.Length(), 32.0f, 1e-3f) << i;
        EXPECT_EQ(v.diffuse, 0x80FF0000u);
        EXPECT_EQ(v.specular, 0u);
        // Without a camera turn the view direction is the object's own.
        EXPECT_NEAR(v.u, (p.x / 32.0f + 1.0f) * 0.5f, 1e-5f);
        // v runs against z while u runs with x: a vertex at z = 32 gets v = 0, one at z = 0 gets
        // 0.5 and one at z = -32 gets 1.
        EXPECT_NEAR(v.v, 0.5f - p.z / 32.0f * 0.5f, 1e-5f);
        highestU = std::fmax(highestU, v.u);
    }
    // Some vertex must have x above (2 x 0.97 - 1) x 32 = 30.08, which shows that the mapping
    // nearly reaches the texture's edge.
    EXPECT_GT(highestU, 0.97f);
    // SetStageOperation stands twice because two stages are set, 0 and 1, whose operations are
    // checked at the end.
    const std::vector<std::string> states = {
        "SetShadeMode",      "SetCullMode",         "SetZBufferState", "SetTexture",        "SetStageOperation",
        "SetStageOperation", "SetStageTexCoordSet", "SetAlphaBlend",   "SetWorldTransform", "DrawIndexedPrimitive"};
    // Only calls named in the list are kept. Others may come between them, but a listed call that
    // is repeated, left out or moved makes the comparison fail.
    std::vector<std::string> seen;
    for (const std::string& call : device.calls)
        if (std::find(states.begin(), states.end(), call) != states.end())
            seen.push_back(call);
    // The recording device takes the camera's model-view as its world transform: the object's place.
    EXPECT_EQ(seen, states);
    const P3 origin = draw.world.matrix.TransformPoint(P3(0, 0, 0));
    EXPECT_NEAR(origin.x, 100.0f, 1e-4f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-4f);
    EXPECT_EQ(device.states.cull, 0u);
    EXPECT_EQ(device.states.zFunc, 1u);
    EXPECT_TRUE(device.states.zTest && device.states.zWrite);
    // The colour's alpha of 0x80 does not turn blending on.
    EXPECT_FALSE(device.states.blend);
    EXPECT_EQ(device.states.stageOp[0], 3u);
    EXPECT_EQ(device.states.stageOp[1], 0u);
}

TEST_F(DebugSphere, TheMeshTakesTheColourApartAndKeepsATinyRadiusAtTheTableSize)
{
    // InitSphereMesh gets bare pointers and no sizes, so both arrays must hold the full 240
    // entries.
    CLVertex vertices[240];
    std::uint16_t indices[240];
    ball.SetObjectColor(0x80FF0000u);
    ball.InitSphereMesh(vertices, indices);
    // The parts of 0x80FF0000 in the order red, green, blue, alpha: 0xFF gives 1, and the alpha
    // 0x80 gives 128 / 255.
    const float rgba[4] = {1.0f, 0.0f, 0.0f, 128.0f / 255.0f};
    EXPECT_EQ(vertices[0].diffuse, REPackColor(rgba));
    EXPECT_NEAR(P3(vertices[7].x, vertices[7].y, vertices[7].z).Length(), 32.0f, 1e-3f);
    // A radius of 0.001 is not applied as it stands: the vertices then lie 9.6 from the centre.
    float radius = 0.001f;
    ball.SetPhysicalObjectRadius(&radius);
    ball.InitSphereMesh(vertices, indices);
    for (const CLVertex& v : vertices)
        ASSERT_NEAR(P3(v.x, v.y, v.z).Length(), 9.6f, 1e-3f);
}

// Follows the textures through their whole life: loaded at the first drawing, kept at the second,
// looked for again while the file is missing, and released by a rename.
TEST_F(DebugSphere, ClassTexturesAreLoadedWhenDrawnReportedWhileMissingAndReleasedWhenRenamed)
{
    files.Add("Data\\env.bmp", Bitmap(4));
    files.Add("Data\\env2.bmp", Bitmap(8));
    SetName(ball, true, "Data\\env.bmp");
    // This file is left out on purpose until later in the test.
    SetName(ball, false, "Data\\shadow.bmp");
    ball.Render(camera);
    ball.Render(camera);
    ASSERT_EQ(device.draws.size(), 2u);
    const int env = device.draws[0].textures[0];
    ASSERT_GE(env, 0);
    EXPECT_EQ(device.draws[1].textures[0], env);
    ASSERT_NE(device.Texture(env), nullptr);
    EXPECT_EQ(device.Texture(env)->width, 4u);
    // Two drawings have used the texture, yet it holds one reference: the second drawing took the
    // handle already there.
    EXPECT_EQ(device.Texture(env)->refs, 1u) << "loaded once";
    EXPECT_EQ(files.OpenFiles(), 0);
    // The missing shadow texture is asked for and reported at every drawing.
    const std::string missing = "1 Massoria::Massoria: 'Ball': Can't find shadow texture 'Data\\shadow.bmp'.";
    EXPECT_EQ(std::count(rts.messages.begin(), rts.messages.end(), missing), 2);
    EXPECT_EQ(ball.GetShadowTexture(), 0xFFFFFFFFu);

    // Adding the file is enough, without setting the name again, because a missing texture is
    // looked for at each drawing.
    files.Add("Data\\shadow.bmp", Bitmap(2));
    ball.Render(camera);
    const unsigned int shadow = ball.GetShadowTexture();
    ASSERT_NE(shadow, 0xFFFFFFFFu);
    EXPECT_EQ(device.Texture(static_cast<int>(shadow))->width, 2u);
    descriptor.active = 0;
    // The texture is still loaded, but an inactive object answers with the value for none.
    EXPECT_EQ(ball.GetShadowTexture(), 0xFFFFFFFFu);
    descriptor.active = 1;

    // A new name gives the loaded texture back; the next drawing loads the new file.
    SetName(ball, true, "Data\\env2.bmp");
    // The release comes with the rename itself, not with the next drawing.
    EXPECT_EQ(device.Texture(env), nullptr);
    device.draws.clear();
    ball.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    const int env2 = device.draws[0].textures[0];
    ASSERT_GE(env2, 0);
    EXPECT_EQ(device.Texture(env2)->width, 8u);
    EXPECT_EQ(files.OpenFiles(), 0);
}

// Unlike a missing file, a missing file manager brings no message. The sphere is still drawn, with
// a negative handle standing for no texture.
TEST_F(DebugSphere, WithoutAFileManagerNothingIsLoadedOrReported)
{
    rts.files = nullptr;
    SetName(ball, true, "Data\\env.bmp");
    ball.Render(camera);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_LT(device.draws[0].textures[0], 0);
    EXPECT_TRUE(rts.messages.empty());
}
} // namespace
