/*
 * Calls the debug drawing functions in pw on a recording device and checks the primitive types,
 * vertex counts, positions and colours that reach it. The device must be open before a draw is
 * recorded, so the fixture opens it first. Draws pile up in device.draws in call order, which is
 * why the tests clear the list between shapes and then address caps, sides and faces by index. The
 * last test uses a device that was never opened, and a null one.
 */
#include "PixelwerkCore.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using P3 = _Point3<float>;

class DebugGeometry : public testing::Test
{
protected:
    void SetUp() override { device.OpenForTest(64, 64); }
    CRecordingDevice device;
    // The three colour channels differ, so exchanged channels show up in the packed diffuse value,
    // and the values can be halved and quartered exactly.
    const float colour[4] = {1, 0.5f, 0.25f, 1};
};

// Unlit vertices: position, normal, one texture set.
struct CUnlit
{
    // Eight floats make 32 bytes, which has to match the layout 0x112 that the ellipsoid test
    // expects, because Vertex<CUnlit> reads the recorded data through this struct.
    float x, y, z, nx, ny, nz, u, v;
};
} // namespace

TEST_F(DebugGeometry, EllipsoidVertexAndTriangleCountsByDetail)
{
    struct CCase
    {
        std::uint32_t detail, vertices, triangles;
    };
    // The counts fit 4 << d sides and (2 << d) - 1 rings plus two poles: detail 1 gives 8 * 3 + 2
    // = 26 vertices and 2 * 8 * 3 = 48 triangles. Detail 9 gives the same mesh as 4, so the detail
    // is capped.
    for (const CCase& c : {CCase{0, 6, 8}, CCase{1, 26, 48}, CCase{4, 1986, 3968}, CCase{9, 1986, 3968}})
    {
        device.draws.clear();
        // Centre z 3 and z radius 6 put the poles at 9 and -3.
        pw::DrawEllipsoidMesh(&device, P3(1, 2, 3), P3(4, 5, 6), c.detail);
        ASSERT_EQ(device.draws.size(), 1u);
        const auto& d = device.draws[0];
        EXPECT_EQ(d.type, std::uint32_t(REPT_TRIANGLELIST));
        EXPECT_EQ(d.fvf, 0x112u);
        EXPECT_EQ(d.vertexCount, c.vertices) << "detail " << c.detail;
        EXPECT_EQ(d.indices.size(), 3u * c.triangles);
        for (std::uint16_t i : d.indices)
            ASSERT_LT(i, c.vertices);
        // Poles first and last, on the z axis of the radii.
        EXPECT_FLOAT_EQ(d.Vertex<CUnlit>(0).z, 9);
        EXPECT_FLOAT_EQ(d.Vertex<CUnlit>(c.vertices - 1).z, -3);
    }
}

TEST_F(DebugGeometry, CylinderCapsAndSide)
{
    // Radius 2 belongs to the first end and 1 to the second. Detail 2 gives 16 rim points, and the
    // side strip needs a pair for each plus a closing pair: 2 * (16 + 1) = 34.
    pw::DrawCylinder(&device, P3(0, 0, 0), P3(0, 0, 10), 2, 1, 2);
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[0].type, std::uint32_t(REPT_POLYGON));
    EXPECT_EQ(device.draws[0].vertexCount, 16u);
    EXPECT_EQ(device.draws[1].vertexCount, 16u);
    EXPECT_EQ(device.draws[2].type, std::uint32_t(REPT_TRIANGLESTRIP));
    EXPECT_EQ(device.draws[2].vertexCount, 34u);
    // The axis has no x: the first rim direction is (0, -h, 0), normalised.
    const CUnlit& rim = device.draws[0].Vertex<CUnlit>(0);
    EXPECT_NEAR(rim.x, 0, 1e-5);
    EXPECT_NEAR(rim.y, -2, 1e-5);
    EXPECT_FLOAT_EQ(rim.nz, -1) << "the cap at p0 faces away from p1";
    const CUnlit& top = device.draws[1].Vertex<CUnlit>(0);
    EXPECT_NEAR(top.y, -1, 1e-5);
    EXPECT_FLOAT_EQ(top.z, 10);
    const auto& side = device.draws[2];
    EXPECT_FLOAT_EQ(side.Vertex<CUnlit>(32).y, side.Vertex<CUnlit>(0).y) << "the first pair repeats at the end";

    device.draws.clear();
    // Equal end points leave no direction to normalise, so the cylinder is dropped whole, caps
    // included.
    pw::DrawCylinder(&device, P3(1, 1, 1), P3(1, 1, 1), 2, 2, 1);
    EXPECT_TRUE(device.draws.empty()) << "no axis, nothing drawn";
}

TEST_F(DebugGeometry, ColouredSolidsAreShadedByTheFixedLight)
{
    pw::DrawColoredCylinder(&device, P3(0, 0, 0), P3(10, 0, 0), 1, 1, colour, 3);
    ASSERT_EQ(device.draws.size(), 3u);
    for (const auto& d : device.draws)
        for (std::uint32_t i = 0; i < d.vertexCount; ++i)
        {
            const std::uint32_t c = d.Vertex<CLVertex>(i).diffuse;
            ASSERT_EQ(c >> 24, 0xFFu) << "alpha is not shaded";
            const std::uint32_t red = c >> 16 & 0xFF;
            // The darkest shade is 0.25, and 0.25 * 255 = 63.75 is cut to 63.
            ASSERT_GE(red, 63u);
            ASSERT_LE(red, 255u);
        }

    device.draws.clear();
    pw::DrawBox(&device, P3(0, 0, 0), P3(1, 2, 3), colour);
    // One draw for each face; index 0 is +x, 1 is -x and 4 is +z.
    ASSERT_EQ(device.draws.size(), 6u);
    EXPECT_EQ(device.draws[0].Vertex<CLVertex>(0).diffuse, REPackColor(1, 0.5f, 0.25f, 1)) << "+x at full colour";
    EXPECT_EQ(device.draws[1].Vertex<CLVertex>(0).diffuse, REPackColor(0.25f, 0.125f, 0.0625f, 1)) << "-x at 0.25";
    const CLVertex& corner = device.draws[4].Vertex<CLVertex>(2); // +z face, corner (-, -, +)
    EXPECT_FLOAT_EQ(corner.x, -1);
    EXPECT_FLOAT_EQ(corner.y, -2);
    EXPECT_FLOAT_EQ(corner.z, 3);
}

TEST_F(DebugGeometry, ArrowsSplitIntoHeadAndShaft)
{
    // The head takes the fraction 0.25 of the length 10, so it starts at 10 - 2.5 = 7.5. Head and
    // shaft are cylinders of three draws, which puts the shaft's first cap at index 3.
    pw::DrawArrow(&device, P3(0, 0, 0), P3(0, 0, 10), 1, 0.5f, 0.25f, 1);
    ASSERT_EQ(device.draws.size(), 6u);
    // The head comes first, from the split point at 7.5 to the tip.
    EXPECT_FLOAT_EQ(device.draws[0].Vertex<CUnlit>(0).z, 7.5f);
    EXPECT_FLOAT_EQ(device.draws[1].Vertex<CUnlit>(0).z, 10);
    EXPECT_FLOAT_EQ(device.draws[3].Vertex<CUnlit>(0).z, 0);

    device.draws.clear();
    pw::DrawArrow(&device, P3(0, 0, 0), P3(0, 0, 10), 1, 0.5f, 0, 1);
    ASSERT_EQ(device.draws.size(), 3u) << "no head length: only the shaft";
    EXPECT_FLOAT_EQ(device.draws[1].Vertex<CUnlit>(0).z, 10);
}

TEST_F(DebugGeometry, FlagFrameAndFrustum)
{
    pw::DrawFlag(&device, P3(1, 2, 3), 4, colour, colour);
    ASSERT_EQ(device.draws.size(), 4u);
    const auto& pennant = device.draws[3];
    // The same triangle is listed in both windings, so back-face culling can't hide the pennant
    // from either side.
    EXPECT_EQ(pennant.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 1}));
    EXPECT_FLOAT_EQ(pennant.Vertex<CLVertex>(1).x, 3);
    EXPECT_FLOAT_EQ(pennant.Vertex<CLVertex>(1).z, 6);

    device.draws.clear();
    pw::DrawCoordinateFrame(&device, CRETransform(), 2, colour, colour, colour);
    EXPECT_EQ(device.draws.size(), 18u) << "three arrows of head and shaft";

    CREMatrix m;
    // Element 3 holds the x translation and element 11 the z translation, so the 5 set here and
    // the placement's 7 can be told apart after the two transforms are combined.
    m.m[3] = 5;
    const CRETransform before(m);
    device.SetWorldTransform(before);
    device.draws.clear();
    _CCoordSystem<float> placement;
    placement.m_Translation = P3(0, 0, 7);
    pw::DrawViewFrustum(&device, placement, 1, 10, 0.5f, 0.25f, colour);
    ASSERT_EQ(device.draws.size(), 6u);
    EXPECT_FLOAT_EQ(device.draws[0].world.matrix.m[11], 7) << "drawn in the placement's space";
    EXPECT_FLOAT_EQ(device.draws[0].world.matrix.m[3], 5);
    EXPECT_EQ(device.draws[0].Vertex<CLVertex>(0).diffuse >> 24, 51u) << "sides at a fifth of the alpha";
    EXPECT_EQ(device.draws[4].Vertex<CLVertex>(0).diffuse >> 24, 255u);
    // The angle 0.5 is measured from the axis to the side, so a far corner at distance 10 lies 10
    // * tan(0.5), about 5.46, off the axis.
    EXPECT_NEAR(device.draws[0].Vertex<CLVertex>(4).x, -10 * std::tan(0.5f), 1e-4);
    CRETransform after;
    device.GetWorldTransform(&after);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "the world transform is restored";
}

TEST_F(DebugGeometry, EnvironmentMappingUsesTheWorldTransform)
{
    pw::DrawEnvMappedBox(&device, P3(0, 0, 0), P3(1, 1, 1), colour, 0);
    ASSERT_EQ(device.draws.size(), 6u);
    // The +z face's normal is (0, 0, 1): u 0.5, v 0.
    EXPECT_FLOAT_EQ(device.draws[4].Vertex<CLVertex>(0).u, 0.5f);
    EXPECT_FLOAT_EQ(device.draws[4].Vertex<CLVertex>(0).v, 0.0f);
    device.draws.clear();
    // The first vertex is the pole with normal (0, 0, 1), so it must get the same v as the +z face
    // of the box.
    pw::DrawEnvMappedEllipsoid(&device, P3(0, 0, 0), P3(1, 1, 1), colour, 0);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_FLOAT_EQ(device.draws[0].Vertex<CLVertex>(0).v, 0.0f) << "the top pole";
}

TEST(DebugGeometryClosed, DrawsNothingWithoutAnOpenDevice)
{
    CRecordingDevice closed;
    const float colour[4] = {1, 1, 1, 1};
    pw::DrawBox(&closed, P3(0, 0, 0), P3(1, 1, 1), colour);
    pw::DrawEllipsoid(&closed, P3(0, 0, 0), P3(1, 1, 1), colour, 2);
    // A null device leaves no record to inspect; the check is that the call returns.
    pw::DrawBox(nullptr, P3(0, 0, 0), P3(1, 1, 1), colour);
    EXPECT_TRUE(closed.draws.empty());
}
