#include "PixelwerkCore.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using P3 = _Point3<float>;

// An interleaved array of vertices of one format, with a stream over it.
struct CVertices
{
    std::vector<std::uint8_t> bytes;
    CREVertexStream stream;

    CVertices(std::uint32_t fvf, std::uint32_t room)
    {
        bytes.assign(std::size_t(room) * REVertexSize(fvf) + 1, 0);
        stream.Set(fvf, bytes.data(), room);
    }
    CVertices& Count(std::uint32_t n)
    {
        stream.uiCount = n;
        return *this;
    }
    float* Pos(std::uint32_t i) { return stream.position.At<float>(i); }
    std::uint32_t& Diffuse(std::uint32_t i) { return *stream.diffuse.At<std::uint32_t>(i); }
    float* Uv(std::uint32_t i, std::uint32_t set = 0) { return stream.texCoords[set].At<float>(i); }
    float* Normal(std::uint32_t i) { return stream.normal.At<float>(i); }
    void Set(std::uint32_t i, std::initializer_list<float> p) { std::copy(p.begin(), p.end(), Pos(i)); }
};

void ExpectPos(const float* p, std::initializer_list<float> expected, float eps = 1e-4f)
{
    int k = 0;
    for (float e : expected)
        EXPECT_NEAR(p[k++], e, eps) << "component " << k - 1;
}

CRECamera TestCamera()
{
    CRECamera camera;
    camera.SetViewport(0, 0, 100, 100);
    camera.SetPerspective(1, 3.14159265f / 2, 1, 100);
    return camera;
}
} // namespace

TEST(Clipping, PlaneClipKeepsTheFrontAndInterpolates)
{
    const CREPlane plane(P3(0, 0, 0), P3(0, 0, 1));
    CVertices in(0x142, 3), out(0x142, 4);
    in.Count(3);
    in.Set(0, {0, 0, 1});
    in.Set(1, {2, 0, 1});
    in.Set(2, {0, 2, -1});
    in.Diffuse(0) = 0xFF00FF00;
    in.Diffuse(1) = 0xFF00FF00;
    in.Diffuse(2) = 0xFF0000FF;
    in.Uv(0)[0] = 1;
    in.Uv(2)[0] = 0;
    ASSERT_EQ(pw::ClipPolygonByPlane(plane, in.stream, out.stream), RECLIP_CUT);
    ASSERT_EQ(out.stream.uiCount, 4u);
    ExpectPos(out.Pos(0), {0, 1, 0});
    ExpectPos(out.Pos(1), {0, 0, 1});
    ExpectPos(out.Pos(2), {2, 0, 1});
    ExpectPos(out.Pos(3), {1, 1, 0});
    EXPECT_EQ(out.Diffuse(0), 0xFF007F7Fu) << "per channel, truncated";
    EXPECT_FLOAT_EQ(out.Uv(0)[0], 0.5f);

    // Wholly in front: unchanged; wholly behind: nothing.
    CVertices front(0x142, 3);
    front.Count(3).Set(0, {0, 0, 1});
    front.Set(1, {1, 0, 2});
    front.Set(2, {0, 1, 0});
    EXPECT_EQ(pw::ClipPolygonByPlane(plane, front.stream, out.stream), RECLIP_INSIDE);
    EXPECT_EQ(out.stream.uiCount, 3u);
    ExpectPos(out.Pos(1), {1, 0, 2});
    const CREPlane flipped(P3(0, 0, 3), P3(0, 0, 1));
    EXPECT_EQ(pw::ClipPolygonByPlane(flipped, front.stream, out.stream), RECLIP_OUTSIDE);
    EXPECT_EQ(out.stream.uiCount, 0u);

    // A vertex on the plane counts as in front: one on it and two behind leave it three times.
    CVertices touching(0x142, 3);
    touching.Count(3).Set(0, {0, 0, 0});
    touching.Set(1, {1, 0, -1});
    touching.Set(2, {0, 1, -1});
    EXPECT_EQ(pw::ClipPolygonByPlane(plane, touching.stream, out.stream), RECLIP_CUT);
    ASSERT_EQ(out.stream.uiCount, 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        ExpectPos(out.Pos(i), {0, 0, 0});
}

TEST(Clipping, FrustumClipOfClipSpacePolygons)
{
    CVertices out(0x001, 16);
    // All three outside the left plane: nothing, without cutting.
    CVertices left(0x001, 3);
    left.Count(3).Set(0, {-3, 0, 0.5f, 1});
    left.Set(1, {-2, 1, 0.5f, 1});
    left.Set(2, {-5, -1, 0.5f, 1});
    EXPECT_EQ(pw::ClipPolygonByFrustum(left.stream, out.stream), RECLIP_OUTSIDE);
    EXPECT_EQ(out.stream.uiCount, 0u);

    // Crossing only the near plane.
    CVertices nearCross(0x001, 3);
    nearCross.Count(3).Set(0, {0, 0, -1, 2});
    nearCross.Set(1, {1, 0, 1, 2});
    nearCross.Set(2, {-1, 0, 1, 2});
    EXPECT_EQ(pw::ClipPolygonByFrustum(nearCross.stream, out.stream), RECLIP_CUT);
    ASSERT_EQ(out.stream.uiCount, 4u);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_GE(out.Pos(i)[2], 0);
    ExpectPos(out.Pos(0), {-0.5f, 0, 0, 2});

    // A triangle larger than the view on four sides leaves exactly the view's square.
    CVertices big(0x001, 3);
    big.Count(3).Set(0, {-4, -3, 0.5f, 1});
    big.Set(1, {4, -3, 0.5f, 1});
    big.Set(2, {0, 5, 0.5f, 1});
    EXPECT_EQ(pw::ClipPolygonByFrustum(big.stream, out.stream), RECLIP_CUT);
    ASSERT_EQ(out.stream.uiCount, 4u);
    int corners = 0;
    for (std::uint32_t i = 0; i < 4; ++i)
        corners += std::fabs(std::fabs(out.Pos(i)[0]) - 1) < 1e-5f && std::fabs(std::fabs(out.Pos(i)[1]) - 1) < 1e-5f;
    EXPECT_EQ(corners, 4);

    // Inside: copied unchanged, result 1.
    CVertices inside(0x001, 3);
    inside.Count(3).Set(0, {0, 0, 0.5f, 1});
    inside.Set(1, {0.5f, 0, 0.5f, 1});
    inside.Set(2, {0, 0.5f, 0.5f, 1});
    EXPECT_EQ(pw::ClipPolygonByFrustum(inside.stream, out.stream), RECLIP_INSIDE);
    EXPECT_EQ(out.stream.uiCount, 3u);
    CVertices plane(0x001, 4);
    EXPECT_EQ(pw::ClipPolygonByFrustumPlane(1, big.stream, plane.stream), RECLIP_INSIDE);
    EXPECT_EQ(pw::ClipPolygonByFrustumPlane(6, big.stream, plane.stream), RECLIP_OUTSIDE);
}

TEST(Clipping, WideVertexFormatsAndLongPolygonsFitTheScratch)
{
    // Clip position, normal, both colours and eight texture sets: 100 bytes a vertex.
    const std::uint32_t fvf = 0x8D1;
    const std::uint32_t n = 600;
    CVertices polygon(fvf, n), out(fvf, n + 6);
    polygon.Count(n);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float a = 2 * 3.14159265f * float(i) / float(n);
        polygon.Set(i, {1.2f * std::cos(a), 1.2f * std::sin(a), 0.5f, 1});
        polygon.Uv(i, 7)[0] = float(i);
    }
    EXPECT_EQ(pw::ClipPolygonByFrustum(polygon.stream, out.stream), RECLIP_CUT);
    EXPECT_GT(out.stream.uiCount, 4u);
    EXPECT_LE(out.stream.uiCount, n + 6);
}

TEST(Clipping, PrimitivesComeBackAsTriangleLists)
{
    CVertices strip(0x001, 5), out(0x001, 64);
    strip.Count(5);
    for (std::uint32_t i = 0; i < 5; ++i)
        strip.Set(i, {0.1f * float(i), 0.1f * float(i % 2), 0.5f, 1});
    int type = REPT_TRIANGLESTRIP;
    EXPECT_EQ(pw::ClipPrimitives(type, strip.stream, out.stream), RECLIP_CUT);
    EXPECT_EQ(type, int(REPT_TRIANGLELIST));
    ASSERT_EQ(out.stream.uiCount, 9u);
    const std::uint32_t order[9] = {0, 1, 2, 1, 3, 2, 2, 3, 4}; // odd triangles taken in reverse
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(out.Pos(i)[0], 0.1f * float(order[i])) << i;

    // A list: the first triangle outside, the second inside, a spare vertex ignored.
    CVertices list(0x001, 7);
    list.Count(7);
    for (std::uint32_t i = 0; i < 3; ++i)
        list.Set(i, {5, float(i), 0.5f, 1});
    for (std::uint32_t i = 3; i < 7; ++i)
        list.Set(i, {0.1f * float(i - 3), 0.1f * float(i % 2), 0.5f, 1});
    type = REPT_TRIANGLELIST;
    EXPECT_EQ(pw::ClipPrimitives(type, list.stream, out.stream), RECLIP_CUT);
    EXPECT_EQ(out.stream.uiCount, 3u);

    // One triangle cut by two planes comes back as a fan of triangles.
    CVertices corner(0x001, 3);
    corner.Count(3).Set(0, {0.5f, 0.5f, 0.5f, 1});
    corner.Set(1, {1.3f, 0.5f, 0.5f, 1});
    corner.Set(2, {0.5f, 1.3f, 0.5f, 1});
    EXPECT_EQ(pw::ClipPrimitives(type, corner.stream, out.stream), RECLIP_CUT);
    EXPECT_EQ(out.stream.uiCount, 9u) << "a pentagon is three triangles";

    out.stream.uiCount = 42;
    type = REPT_LINELIST;
    EXPECT_EQ(pw::ClipPrimitives(type, strip.stream, out.stream), RECLIP_OUTSIDE);
    EXPECT_EQ(out.stream.uiCount, 42u) << "other primitives leave the output alone";
}

TEST(SoftwarePipeline, LightingAndSphereMapping)
{
    CVertices v(0x112 | REFVF_DIFFUSE, 1);
    v.Count(1).Set(0, {0, 0, 0});
    v.Normal(0)[2] = 1;
    CRELight light;
    light.position = P3(0, 0, 10);
    CREMaterial material;
    pw::LightVertices(light, material, v.stream, v.stream);
    EXPECT_EQ(v.Diffuse(0), 0x00E1E1E1u);
    light.position = P3(0, 0, -10);
    pw::LightVertices(light, material, v.stream, v.stream);
    EXPECT_EQ(v.Diffuse(0), 0x00000000u) << "light from behind clamps to 0";
    light.position = P3(10, 0, 0);
    material.emissive[0] = 0.5f;
    pw::LightVertices(light, material, v.stream, v.stream);
    EXPECT_EQ(v.Diffuse(0), 0x00700000u);

    pw::GenerateSphereMapCoords(CRETransform(), v.stream, v.stream, 0);
    EXPECT_FLOAT_EQ(v.Uv(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(v.Uv(0)[1], 0.0f);
    v.Uv(0)[0] = 9;
    pw::GenerateSphereMapCoords(CRETransform(), v.stream, v.stream, 8);
    EXPECT_EQ(v.Uv(0)[0], 9) << "a set above 7 does nothing";
}

TEST(SoftwarePipeline, TransformClipAndProject)
{
    const CRECamera camera = TestCamera();
    CVertices in(0x1C2, 3), out(0x1C4, 21);
    in.Count(3).Set(0, {0, 10, 0});
    in.Set(1, {5, 10, 5});
    in.Set(2, {-5, 10, 0});
    for (std::uint32_t i = 0; i < 3; ++i)
        in.Diffuse(i) = 0xFF102030;
    int type = REPT_TRIANGLELIST;
    ASSERT_TRUE(
        pw::ProcessVertices(RESTAGE_TRANSFORM | RESTAGE_CLIP | RESTAGE_PROJECT, type, camera, in.stream, out.stream));
    ASSERT_EQ(out.stream.uiCount, 3u);
    ExpectPos(out.Pos(0), {50, 50, 900.0f / 990.0f, 0.1f});
    ExpectPos(out.Pos(1), {75, 25, 900.0f / 990.0f, 0.1f});
    ExpectPos(out.Pos(2), {25, 50});
    EXPECT_EQ(out.Diffuse(1), 0xFF102030u);

    // Half of it left of the view: the rest comes back as a list inside the viewport.
    in.Set(2, {-50, 10, 0});
    ASSERT_TRUE(
        pw::ProcessVertices(RESTAGE_TRANSFORM | RESTAGE_CLIP | RESTAGE_PROJECT, type, camera, in.stream, out.stream));
    ASSERT_GE(out.stream.uiCount, 3u);
    for (std::uint32_t i = 0; i < out.stream.uiCount; ++i)
        EXPECT_GE(out.Pos(i)[0], -1e-3f);

    // Wholly behind the camera: nothing.
    for (std::uint32_t i = 0; i < 3; ++i)
        in.Pos(i)[1] = -10;
    EXPECT_FALSE(
        pw::ProcessVertices(RESTAGE_TRANSFORM | RESTAGE_CLIP | RESTAGE_PROJECT, type, camera, in.stream, out.stream));

    // A stage without its input fails.
    CVertices noScreen(0x1C2, 3);
    EXPECT_FALSE(pw::ProcessVertices(RESTAGE_PROJECT, type, camera, in.stream, noScreen.stream));
    EXPECT_FALSE(pw::ProcessVertices(RESTAGE_LIGHT, type, camera, in.stream, out.stream)) << "no normals";
}

TEST(SoftwarePipeline, LightingStageCarriesTheLightIntoObjectSpace)
{
    CRECamera camera = TestCamera();
    CREMatrix move;
    move.m[7] = 10; // the object sits 10 ahead of the eye
    camera.ApplyTransform(CRETransform(move));
    CVertices in(0x012, 1), out(0x044, 1);
    in.Count(1).Set(0, {0, 0, 0});
    in.Normal(0)[1] = -1; // facing the eye
    int type = REPT_POINTLIST;
    ASSERT_TRUE(
        pw::ProcessVertices(RESTAGE_LIGHT | RESTAGE_TRANSFORM | RESTAGE_PROJECT, type, camera, in.stream, out.stream));
    EXPECT_EQ(out.Diffuse(0), 0x00E1E1E1u) << "the eye light shines straight at it";
    ExpectPos(out.Pos(0), {50, 50});
}

namespace
{
struct CPortalFixture
{
    CRECamera source = TestCamera();
    CVertices quad{0x002, 4};

    CPortalFixture() { quad.Count(4); }
    // A quad at depth y spanning x0..x1 and z0..z1.
    void Quad(float x0, float x1, float z0, float z1, float y)
    {
        quad.Set(0, {x0, y, z1});
        quad.Set(1, {x1, y, z1});
        quad.Set(2, {x1, y, z0});
        quad.Set(3, {x0, y, z0});
    }
};
} // namespace

TEST(PortalView, NarrowsTheViewToThePortal)
{
    CPortalFixture f;
    CRECamera out;
    // The right half of the view at depth 10 (the view is 20 wide there).
    f.Quad(0, 10, -10, 10, 10);
    ASSERT_TRUE(pw::SetupPortalView(f.source, f.quad.stream, out, REPORTAL_APPEND, CRETransform()));
    EXPECT_EQ(out.uiX, 50u);
    EXPECT_EQ(out.uiWidth, 50u);
    EXPECT_EQ(out.uiY, 0u);
    EXPECT_EQ(out.uiHeight, 100u);
    EXPECT_NEAR(out.fLeft, 0, 1e-5);
    EXPECT_NEAR(out.fRight, 1, 1e-5);
    EXPECT_FLOAT_EQ(out.fNear, 1);

    // Mode 1: the near plane moves to the portal and the window scales with it.
    f.Quad(-20, 20, -20, 20, 10);
    ASSERT_TRUE(pw::SetupPortalView(f.source, f.quad.stream, out, REPORTAL_APPEND_NEAR, CRETransform()));
    EXPECT_EQ(out.uiWidth, 100u);
    EXPECT_NEAR(out.fNear, 10, 1e-3);
    EXPECT_NEAR(out.fRight, 10, 1e-3);

    // Not visible: false, out is the source.
    f.Quad(-60, -40, -5, 5, 10);
    out.uiX = 99;
    EXPECT_FALSE(pw::SetupPortalView(f.source, f.quad.stream, out, REPORTAL_APPEND, CRETransform()));
    EXPECT_EQ(out.uiX, 0u);
    // Too few corners or no object-space positions: out untouched.
    out.uiX = 99;
    f.quad.Count(2);
    EXPECT_FALSE(pw::SetupPortalView(f.source, f.quad.stream, out, REPORTAL_APPEND, CRETransform()));
    EXPECT_EQ(out.uiX, 99u);
}

TEST(PortalView, NearPlaneCrossingKeepsTheWindowButAppliesTheTransform)
{
    CPortalFixture f;
    f.quad.Set(0, {-1, 0.5f, 1});
    f.quad.Set(1, {1, 0.5f, 1});
    f.quad.Set(2, {1, 5, -1});
    f.quad.Set(3, {-1, 5, -1});
    CREMatrix move;
    move.m[3] = 7;
    CRECamera out;
    ASSERT_TRUE(pw::SetupPortalView(f.source, f.quad.stream, out, REPORTAL_APPEND_NEAR, CRETransform(move)));
    EXPECT_EQ(out.uiWidth, 100u);
    EXPECT_FLOAT_EQ(out.fNear, 1);
    EXPECT_FLOAT_EQ(out.fRight, f.source.fRight);
    EXPECT_FLOAT_EQ(out.modelView.matrix.m[3], 7);
}

TEST(PortalView, MirrorTwiceGivesTheSourceBack)
{
    CPortalFixture f;
    f.Quad(-5, 5, -5, 5, 10);
    CRECamera once, twice;
    ASSERT_TRUE(pw::SetupPortalView(f.source, f.quad.stream, once, REPORTAL_MIRROR, CRETransform()));
    EXPECT_FALSE(once.bCullClockwise);
    // The eye's mirror image lies 20 behind the mirror.
    EXPECT_NEAR(once.modelView.inverse.TransformPoint(P3(0, 0, 0)).y, 20, 1e-4);
    ASSERT_TRUE(pw::SetupPortalView(once, f.quad.stream, twice, REPORTAL_MIRROR, CRETransform()));
    EXPECT_TRUE(twice.bCullClockwise);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(twice.modelView.matrix.m[i], f.source.modelView.matrix.m[i], 1e-4);
}

namespace
{
struct CShadowFixture
{
    CVertices receiver{0x002, 4};
    CVertices caster{0x042, 3};
    CVertices out{0x042, 16};

    CShadowFixture()
    {
        receiver.Count(4);
        receiver.Set(0, {-10, -10, 0});
        receiver.Set(1, {10, -10, 0});
        receiver.Set(2, {10, 10, 0});
        receiver.Set(3, {-10, 10, 0});
        caster.Count(3);
        caster.Set(0, {0, 0, 2});
        caster.Set(1, {4, 0, 2});
        caster.Set(2, {0, 4, 0});
    }
};
} // namespace

TEST(Shadows, DirectionalShadowLiesOnTheReceiverAndFades)
{
    CShadowFixture f;
    const P3 down(0, 0, -1);
    ASSERT_TRUE(pw::CastShadowDirectional(down, f.caster.stream, f.receiver.stream, f.out.stream, 10));
    ASSERT_EQ(f.out.stream.uiCount, 3u);
    ExpectPos(f.out.Pos(0), {0, 0, 0});
    ExpectPos(f.out.Pos(1), {4, 0, 0});
    EXPECT_EQ(f.out.Diffuse(0), 0xFFCCCCCCu) << "t = 2 of range 10: 255 - 51";
    EXPECT_EQ(f.out.Diffuse(2), 0xFFFFFFFFu) << "on the receiver: t = 0";

    // Clipped to the receiver's prism.
    f.caster.Set(1, {20, 0, 2});
    ASSERT_TRUE(pw::CastShadowDirectional(down, f.caster.stream, f.receiver.stream, f.out.stream, 10));
    for (std::uint32_t i = 0; i < f.out.stream.uiCount; ++i)
        EXPECT_LE(f.out.Pos(i)[0], 10 + 1e-4f);

    EXPECT_FALSE(pw::CastShadowDirectional(P3(1, 0, 0), f.caster.stream, f.receiver.stream, f.out.stream, 10))
        << "parallel to the receiver";
    CShadowFixture behind;
    for (std::uint32_t i = 0; i < 3; ++i)
        behind.caster.Pos(i)[2] = -1;
    EXPECT_FALSE(pw::CastShadowDirectional(down, behind.caster.stream, behind.receiver.stream, behind.out.stream, 10));
    CShadowFixture far;
    for (std::uint32_t i = 0; i < 3; ++i)
        far.caster.Pos(i)[2] = 50;
    EXPECT_FALSE(pw::CastShadowDirectional(down, far.caster.stream, far.receiver.stream, far.out.stream, 10));
}

TEST(Shadows, PointShadowGrowsFromTheLightAndClampsItsGrey)
{
    CShadowFixture f;
    f.caster.Set(2, {0, 4, 2});
    ASSERT_TRUE(pw::CastShadowPoint(P3(0, 0, 4), f.caster.stream, f.receiver.stream, f.out.stream, 1));
    ASSERT_EQ(f.out.stream.uiCount, 3u);
    ExpectPos(f.out.Pos(1), {8, 0, 0}); // twice as far from the light
    EXPECT_EQ(f.out.Diffuse(1), 0xFF000000u) << "t beyond range clamps to black";
    EXPECT_FALSE(pw::CastShadowPoint(P3(0, 0, 0.05f), f.caster.stream, f.receiver.stream, f.out.stream, 10));
}

TEST(Clipping, WorldPlanesOfANarrowedPortalViewCutTriangles)
{
    // The view through the right half of the screen keeps only what lies right of the centre line.
    CPortalFixture f;
    f.Quad(0, 10, -10, 10, 10);
    CRECamera portal;
    ASSERT_TRUE(pw::SetupPortalView(f.source, f.quad.stream, portal, REPORTAL_APPEND, CRETransform()));
    CVertices triangle(0x002, 3), a(0x002, 4), b(0x002, 5);
    triangle.Count(3).Set(0, {-4, 20, 0});
    triangle.Set(1, {4, 20, 0});
    triangle.Set(2, {4, 20, 4});
    EXPECT_EQ(pw::ClipPolygonByPlane(portal.aWorldPlanes[REPLANE_RIGHT], triangle.stream, a.stream), RECLIP_INSIDE);
    ASSERT_EQ(pw::ClipPolygonByPlane(portal.aWorldPlanes[REPLANE_LEFT], a.stream, b.stream), RECLIP_CUT);
    ASSERT_EQ(b.stream.uiCount, 4u);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_GE(b.Pos(i)[0], -1e-4f);
    ExpectPos(b.Pos(0), {0, 20, 2});
    ExpectPos(b.Pos(1), {0, 20, 0});
    ExpectPos(b.Pos(3), {4, 20, 4});
}

TEST(SoftwarePipeline, NormalsTurnWithTheTransform)
{
    CREMatrix turn; // a quarter turn about z: x becomes y
    turn.Set(0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1);
    CVertices v(0x112, 1);
    v.Count(1).Normal(0)[0] = 1;
    pw::TransformNormals(CRETransform(turn), v.stream, v.stream);
    ExpectPos(v.Normal(0), {0, 1, 0});
    pw::GenerateSphereMapCoords(CRETransform(turn), v.stream, v.stream, 0);
    EXPECT_NEAR(v.Uv(0)[0], 0.0f, 1e-6) << "(0, 1, 0) turned once more is (-1, 0, 0)";

    CVertices p(0x002, 1), q(0x001, 1);
    p.Count(1).Set(0, {1, 2, 3});
    pw::TransformVertices(turn, p.stream, q.stream);
    ExpectPos(q.Pos(0), {3, 7, 10, 1});
    pw::TransformVertices(turn, q.stream, p.stream);
    ExpectPos(p.Pos(0), {-2, 9, 17});
}

TEST(PortalView, RotationModeDropsTheSourceTranslation)
{
    CPortalFixture f;
    CRETransform placed;
    placed.SetViewFromFrame(P3(100, 0, 0), P3(0, 1, 0), P3(0, 0, 1));
    f.source.SetTransform(placed);
    f.Quad(95, 105, -5, 5, 10);
    CREMatrix move;
    move.m[7] = 3;
    CRECamera out;
    ASSERT_TRUE(pw::SetupPortalView(f.source, f.quad.stream, out, REPORTAL_ROTATE, CRETransform(move)));
    const P3 origin = out.modelView.matrix.TransformPoint(P3(0, 0, 0));
    const float at[3] = {origin.x, origin.y, origin.z};
    ExpectPos(at, {0, 3, 0});
    EXPECT_LT(out.uiWidth, 100u);
}
