// Object shadows and lightmap sampling: the ray test against level polygons, lightmap coordinates
// of a point, texel reads, and the shadow drawn and the colour found below an object, checked
// against values worked out by hand.
#include "KamvisTestSupport.h"
#include "ObjectTestLevels.h"

#include "RecordingDevice.h"

#include <Pixelwerk.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using P3 = _Point3<float>;

CLVertex2 V(float x, float y, float z, float lu = 0, float lv = 0)
{
    CLVertex2 v{};
    v.x = x, v.y = y, v.z = z, v.u1 = lu, v.v1 = lv;
    return v;
}

// The floor square [-10, 10]^2 at height 0, counter-clockwise from above.
const CLVertex2 kFloor[4] = {V(-10, -10, 0, 0, 0), V(10, -10, 0, 1, 0), V(10, 10, 0, 1, 1), V(-10, 10, 0, 0, 1)};

TEST(ObjectShadowRay, HitsOnlyTheFrontOfAPolygonBelowWithinReach)
{
    const CLVertex2 wall[4] = {V(-10, 0, 0), V(10, 0, 0), V(10, 0, 5), V(-10, 0, 5)};
    const CLVertex2 flipped[4] = {kFloor[3], kFloor[2], kFloor[1], kFloor[0]};
    const P3 down(0, 0, -1);
    struct Case
    {
        const char* what;
        const CLVertex2* polygon;
        std::uint32_t count;
        P3 origin;
        float reach;
        bool hit;
        float t;
    } cases[] = {
        {"above the middle", kFloor, 4, P3(0, 0, 5), 100000, true, 5},
        {"above a corner region", kFloor, 4, P3(9.5f, -9.5f, 250), 100000, true, 250},
        {"on an edge counts as inside", kFloor, 4, P3(10, 0, 1), 100000, true, 1},
        {"outside an edge", kFloor, 4, P3(10.5f, 0, 5), 100000, false, 0},
        {"below the floor", kFloor, 4, P3(0, 0, -1), 100000, false, 0},
        {"beyond the reach", kFloor, 4, P3(0, 0, 50), 49, false, 0},
        {"the back side up", flipped, 4, P3(0, 0, 5), 100000, false, 0},
        {"a vertical wall", wall, 4, P3(0, 0, 3), 100000, false, 0},
        {"two vertices", kFloor, 2, P3(0, 0, 5), 100000, false, 0},
    };
    for (const Case& c : cases)
    {
        float t = -1;
        EXPECT_EQ(CIndoorScene::IntersectRayPolygon(c.origin, t, c.polygon, c.count, down, c.reach), c.hit) << c.what;
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(t, c.t) << c.what;
        }
    }
}

TEST(ObjectShadowLightmap, CoordinatesFollowThePlaneOfTheFirstThreeVertices)
{
    // A slanted triangle: lightmap u grows with x, v with y, whatever the height.
    const CLVertex2 triangle[3] = {V(0, 0, 0, 0.25f, 0.5f), V(4, 0, 4, 0.75f, 0.5f), V(0, 2, 0, 0.25f, 1.0f)};
    struct Case
    {
        P3 point;
        float u, v;
    } cases[] = {
        {P3(0, 0, 0), 0.25f, 0.5f},
        {P3(2, 0, 2), 0.5f, 0.5f},
        {P3(2, 1, 2), 0.5f, 0.75f},
        {P3(8, 4, 8), 1.25f, 1.5f}, // outside the triangle: extrapolated over the plane
    };
    for (const Case& c : cases)
    {
        CLVertex2 p = V(c.point.x, c.point.y, c.point.z, -9, -9);
        CIndoorScene::GetLightmapCoordinates(triangle, p);
        EXPECT_NEAR(p.u1, c.u, 1e-6f);
        EXPECT_NEAR(p.v1, c.v, 1e-6f);
    }
    // Three vertices on one line span no plane: the first vertex's coordinates.
    const CLVertex2 line[3] = {V(0, 0, 0, 0.1f, 0.2f), V(1, 0, 0, 0.9f, 0.2f), V(2, 0, 0, 0.5f, 0.5f)};
    CLVertex2 p = V(1, 1, 0);
    CIndoorScene::GetLightmapCoordinates(line, p);
    EXPECT_FLOAT_EQ(p.u1, 0.1f);
    EXPECT_FLOAT_EQ(p.v1, 0.2f);
}

class ObjectShadowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        device.OpenForTest(64, 64);
        RE = &device;
        lightmapA =
            objtest::MakeTexture(device, "lm_a.bmp", 2, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u});
        lightmapB = objtest::MakeTexture(device, "lm_b.bmp", 1, 1, {0xFFFFFFFFu});
        shadow = objtest::MakeTexture(device, "shadow.tga", 4, 4, std::vector<std::uint32_t>(16, 0xFF808080u));
    }
    void TearDown() override { RE = nullptr; }
    void Load(const igp::Level& level)
    {
        scene.Destroy();
        const std::string name = "floors" + std::to_string(++loads) + ".igp";
        rts.files.Add(name, igp::Write(level));
        ASSERT_TRUE(scene.Create(name.c_str()));
        scene.textures[1].handle = lightmapA;
        scene.textures[2].handle = lightmapB;
    }
    std::uint32_t Shadow(P3 centre, float radius, int texture = -2)
    {
        device.draws.clear();
        return scene.RenderObjectShadow(camera, centre, radius, texture == -2 ? shadow : texture);
    }

    IndoorRts rts;
    CRecordingDevice device;
    CIndoorScene scene;
    CRECamera camera;
    int lightmapA = -1, lightmapB = -1, shadow = -1;
    int loads = 0;
};

TEST_F(ObjectShadowTest, TexelsAreReadUnderTheLightmapCoordinates)
{
    struct Case
    {
        float u, v;
        std::uint32_t texel;
    } cases[] = {
        {0.0f, 0.0f, 0xFF102030u},  {0.6f, 0.0f, 0xFF405060u},
        {0.2f, 0.7f, 0xFF708090u},  {1.0f, 1.0f, 0xFFA0B0C0u}, // the far edge reads the border texel
        {-0.5f, 3.0f, 0xFF708090u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CIndoorScene::ReadTexel(lightmapA, V(0, 0, 0, c.u, c.v)), c.texel) << c.u << " " << c.v;
    EXPECT_EQ(CIndoorScene::ReadTexel(-1, V(0, 0, 0, 0.5f, 0.5f)), 0u) << "no texture, no texel";
}

TEST_F(ObjectShadowTest, TheObjectTakesTheAverageOfTheFourTexelsBelowIt)
{
    Load(objtest::Floors({{0, 10, 4, 0, 1}}));
    // Radius 5: samples at (+-1, +-1), lightmap coordinates 0.45 and 0.55: one sample per texel.
    // Red (0x10 + 0x40 + 0x70 + 0xA0) / 4 = 0x58, green 0x68, blue 0x78; alpha 0.
    EXPECT_EQ(Shadow(P3(0, 0, 5), 5), 0x00586878u);

    EXPECT_TRUE(device.states.blend);
    EXPECT_EQ(device.states.blendSrc, 0u);
    EXPECT_EQ(device.states.blendDst, 3u);
    EXPECT_TRUE(device.states.zTest);
    EXPECT_FALSE(device.states.zWrite);
    EXPECT_EQ(device.states.zFunc, 3u);
    EXPECT_EQ(device.states.stageSet[0], 0u);
    EXPECT_EQ(device.states.stageOp[0], 3u);
    EXPECT_EQ(device.states.stageOp[1], 0u);
    EXPECT_EQ(device.states.stageTexture[0], shadow);
    EXPECT_EQ(device.states.cull, 0u);
    EXPECT_FLOAT_EQ(device.states.frustum[6], 0.1f) << "the projection's near offset";

    // The caster square [-5, 5]^2 lies wholly over the floor: it is drawn onto it at height 0,
    // faded by its distance of 5 below the caster (grey 255 - trunc(5 * 255 / 200) = 249).
    ASSERT_EQ(device.draws.size(), 1u);
    const CRecordingDevice::CDraw& d = device.draws[0];
    EXPECT_EQ(d.type, 6u);
    EXPECT_EQ(d.fvf, 0x1C2u);
    ASSERT_GE(d.vertexCount, 4u);
    for (std::uint32_t i = 0; i < d.vertexCount; ++i)
    {
        const CLVertex& v = d.Vertex<CLVertex>(i);
        EXPECT_FLOAT_EQ(v.z, 0.0f);
        EXPECT_NEAR(std::fabs(v.x), 5.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(v.y), 5.0f, 1e-4f);
        EXPECT_EQ(v.diffuse, 0xFFF9F9F9u);
        EXPECT_NEAR(v.u, v.x > 0 ? 1.0f : 0.0f, 1e-4f);
    }

    // Without a shadow texture nothing is drawn, but the colour is still found.
    EXPECT_EQ(Shadow(P3(0, 0, 5), 5, -1), 0x00586878u);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(ObjectShadowTest, AnObjectAboveNothingGetsTheMissColour)
{
    Load(objtest::Floors({{0, 10, 4, 0, 1}}));
    EXPECT_EQ(Shadow(P3(50, 0, 5), 2), 0x0000FF00u) << "beside the floor";
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(Shadow(P3(0, 0, -3), 2), 0x0000FF00u) << "under the floor";
    EXPECT_TRUE(device.draws.empty());
    // Two of four samples over the floor's edge: half green, half lightmap.
    // Samples at x = 9.6 and 10.4 (radius 2): texels (1, 0) and (1, 1) found, two misses.
    // Red (0x40 + 0xA0) / 4 = 0x38, green (0x50 + 0xB0 + 2 * 0xFF) / 4 = 0xBF, blue (0x60 + 0xC0) / 4 = 0x48.
    EXPECT_EQ(Shadow(P3(10, 0, 1), 2, -1), 0x0038BF48u);
}

TEST_F(ObjectShadowTest, PolygonsFartherThan10000BelowAreIgnored)
{
    Load(objtest::Floors({{0, 10, 4, 0, 1}}, {}, {}, 20000));
    EXPECT_EQ(Shadow(P3(0, 0, 9999), 2), 0x00586878u);
    EXPECT_TRUE(device.draws.empty()) << "beyond the shadow's reach of 200";
    EXPECT_EQ(Shadow(P3(0, 0, 10001), 2), 0x0000FF00u);
}

TEST_F(ObjectShadowTest, TheNearestPolygonBelowEachSampleWins)
{
    // A white-lit floor at height 2 over the first lightmap's floor at 0, smaller: it covers the
    // samples at negative x only.
    Load(objtest::Floors({{0, 10, 4, 0, 1}, {2, 1.5f, 4, 0, 2, -1, -1.5f, 0}}));
    // Samples at (+-1, +-1): the two at x = -1 find the white floor first (at any order of the
    // polygons), the two at x = +1 the texels (1, 0) and (1, 1).
    // Red (2 * 0xFF + 0x40 + 0xA0) / 4 = 0xB7, green (2 * 0xFF + 0x50 + 0xB0) / 4 = 0xBF,
    // blue (2 * 0xFF + 0x60 + 0xC0) / 4 = 0xC7.
    EXPECT_EQ(Shadow(P3(0, 0, 5), 5), 0x00B7BFC7u);
    EXPECT_EQ(device.draws.size(), 2u) << "both floors receive the shadow";
}

TEST_F(ObjectShadowTest, OnlyPolygonsOfAtMostTenVerticesTakePart)
{
    for (std::uint32_t corners : {3u, 10u, 11u, 12u})
    {
        SCOPED_TRACE(corners);
        Load(objtest::Floors({{0, 15, corners, 0, 2}}));
        const bool takesPart = corners <= 10;
        EXPECT_EQ(Shadow(P3(0, 0, 5), 2), takesPart ? 0x00FFFFFFu : 0x0000FF00u);
        EXPECT_EQ(device.draws.size(), takesPart ? 1u : 0u);
    }
}

TEST_F(ObjectShadowTest, OnlyGroupsWithinTheShadowReachAreVisited)
{
    // The group's sphere (radius 20 about x = 300) ends 280 from the object: 280 - 20 > 200.
    Load(objtest::Floors({{0, 10, 4, 0, 2}}, {}, {}, 20, {300, 0, 0}));
    EXPECT_EQ(Shadow(P3(0, 0, 5), 5), 0x0000FF00u) << "the floor below is in a group too far away";
    Load(objtest::Floors({{0, 10, 4, 0, 2}}, {}, {}, 20, {219, 0, 0}));
    EXPECT_EQ(Shadow(P3(0, 0, 5), 5), 0x00FFFFFFu) << "|c - g| = 219 < 20 + 200";
}

// A polygon without a lightmap to read (index 0, or a lightmap whose texture did not load) is
// passed by: the samples go on to the white-lit floor below it, or keep the miss colour.
TEST_F(ObjectShadowTest, APolygonWithoutALightmapIsPassedBy)
{
    struct Case
    {
        const char* what;
        std::vector<objtest::Floor> floors;
        bool unloadFirst; // the first lightmap's texture did not load
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"an unlit floor alone", {{0, 10, 4, 0, 0}}, false, 0x0000FF00u},
        {"an unlit floor over a lit one", {{2, 10, 4, 0, 0}, {0, 10, 4, 0, 2}}, false, 0x00FFFFFFu},
        {"a floor whose lightmap did not load over a lit one", {{2, 10, 4, 0, 1}, {0, 10, 4, 0, 2}}, true, 0x00FFFFFFu},
    };
    for (const Case& c : cases)
    {
        Load(objtest::Floors(c.floors));
        if (c.unloadFirst)
            scene.textures[1].handle = -1;
        EXPECT_EQ(Shadow(P3(0, 0, 5), 5), c.colour) << c.what;
    }
}
} // namespace
