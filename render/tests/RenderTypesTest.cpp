/*
 * Checks the maths behind drawing against hand-computed values: matrices and their inverses,
 * planes, camera volumes and vertex layouts. The tests build on one another's conventions but
 * share no state, since each makes its own objects. Points are column vectors, so a matrix keeps
 * its translation in elements 3, 7 and 11, and a product applies its right factor first. Cameras
 * look along +y with z up, and the planes of their volume face inward, so a positive distance
 * means the visible side.
 */
#include "RECamera.h"
#include "REVertex.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace
{
using P3 = _Point3<float>;

void ExpectMatrixNear(const CREMatrix& a, const CREMatrix& b, float eps = 1e-5f)
{
    // The expectations do not stop the loop, so one failure still reports the other elements that
    // differ.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

void ExpectPointNear(const P3& a, const P3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A rigid transform: a turn about z, then a move.
CREMatrix Rigid(float angle, const P3& t)
{
    CREMatrix m;
    const float c = std::cos(angle), s = std::sin(angle);
    m.Set(c, -s, 0, t.x, s, c, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1);
    return m;
}
} // namespace

TEST(RenderTypes, MatrixProductsAndRigidInverse)
{
    const CREMatrix a = Rigid(0.7f, P3(1, 2, 3));
    CREMatrix inverse;
    inverse.SetRigidInverse(a);
    // A default-constructed CREMatrix is the identity, and the tests below rely on that too.
    ExpectMatrixNear(a * inverse, CREMatrix());
    CREMatrix scale;
    scale.SetScale(2, 3, 4);
    CREMatrix m = a;
    m *= scale; // scale applied first
    ExpectPointNear(m.TransformPoint(P3(1, 1, 1)), a.TransformPoint(P3(2, 3, 4)));
    CREMatrix pre = scale;
    // PreMultiply puts its argument on the left, giving a * scale, the same product that *= built
    // from the other side.
    pre.PreMultiply(a);
    ExpectMatrixNear(pre, m);
    // The inverse's transpose carries a direction like the rotation does.
    ExpectPointNear(inverse.TransformByTranspose(P3(1, 0, 0)), P3(std::cos(0.7f), std::sin(0.7f), 0));

    _CCoordSystem<float> cs;
    cs.m_Translation = P3(5, 6, 7);
    const CREMatrix fromSystem(cs);
    EXPECT_EQ(fromSystem.m[3], 5);
    EXPECT_EQ(fromSystem.m[7], 6);
    EXPECT_EQ(fromSystem.m[11], 7);
    EXPECT_EQ(fromSystem.m[15], 1);
}

TEST(RenderTypes, TransformsKeepTheirInverse)
{
    CRETransform view;
    // This frame looks along +y with +z up, which is the camera's own orientation, so the view
    // must be the identity.
    view.SetViewFromFrame(P3(0, 0, 0), P3(0, 1, 0), P3(0, 0, 1));
    ExpectMatrixNear(view.matrix, CREMatrix());
    ExpectMatrixNear(view.inverse, CREMatrix());

    view.SetViewFromFrame(P3(10, 0, 0), P3(1, 0, 0), P3(0, 0, 1)); // at x 10 looking along +x
    ExpectPointNear(view.matrix.TransformPoint(P3(15, 0, 0)), P3(0, 5, 0));
    ExpectPointNear(view.matrix.TransformPoint(P3(10, -2, 0)), P3(2, 0, 0)); // camera x is to the right

    CRETransform t(Rigid(0.3f, P3(1, 0, 0)));
    CRETransform u(Rigid(-1.1f, P3(0, 4, 2)));
    // The stored inverse has to be combined in the opposite order, u's inverse on the left;
    // otherwise the product below would not be the identity.
    t *= u;
    ExpectMatrixNear(t.matrix * t.inverse, CREMatrix());
}

TEST(RenderTypes, PlanesClassifySpheres)
{
    // The arguments are a point and a normal, and the normal is scaled to length 1. The plane is
    // therefore z = 1, and a point at z 3 has distance 2.
    const CREPlane plane(P3(0, 0, 1), P3(0, 0, 5));
    EXPECT_FLOAT_EQ(plane.normal.z, 1);
    EXPECT_FLOAT_EQ(plane.GetDistance(3, 4, 3), 2);
    EXPECT_EQ(plane.ClassifySphere(P3(0, 0, 3), 2), RESIDE_FRONT) << "touching counts as in front";
    EXPECT_EQ(plane.ClassifySphere(P3(0, 0, -1), 2), RESIDE_BEHIND);
    EXPECT_EQ(plane.ClassifySphere(P3(0, 0, 2), 2), RESIDE_CROSSING);
    EXPECT_EQ(plane.ClassifySphere(P3(0, 0, 0), 2), RESIDE_CROSSING);
}

TEST(RenderTypes, FrustumRefusesEmptyVolumes)
{
    CRECamera camera;
    camera.SetFrustum(-1, 1, -1, 1, 1, 100);
    CRECamera before = camera;
    // In turn: near plane at 0, near equal to far, left equal to right, bottom equal to top.
    const float bad[][6] = {{-1, 1, -1, 1, 0, 100}, {-1, 1, -1, 1, 5, 5}, {1, 1, -1, 1, 1, 100}, {-1, 1, 1, 1, 1, 100}};
    for (const auto& b : bad)
    {
        camera.SetFrustum(b[0], b[1], b[2], b[3], b[4], b[5]);
        // A byte comparison shows that a refused call leaves matrix and inverse exactly as they
        // were, not merely close.
        EXPECT_EQ(std::memcmp(&camera.projection, &before.projection, sizeof(CRETransform)), 0);
        EXPECT_EQ(camera.fNear, 1);
        EXPECT_EQ(camera.fLeft, -1);
    }
    // A field of view of 180 degrees has no finite width, so it must be refused as well.
    camera.SetPerspective(1, 3.14159265f, 1, 10);
    EXPECT_EQ(std::memcmp(&camera.projection, &before.projection, sizeof(CRETransform)), 0);
}

TEST(RenderTypes, PerspectiveProjectsToTheClipVolume)
{
    CRECamera camera;
    // Half of 90 degrees has tangent 1, so the half width equals the depth: 4 at the near plane,
    // 100 at depth 100.
    camera.SetPerspective(1, 3.14159265f / 2, 4, 1000);
    EXPECT_FLOAT_EQ(camera.fRight, 4);
    EXPECT_FLOAT_EQ(camera.fTop, 4);
    // A point at depth 100: x = 99 inside the right plane, 101 outside.
    const CREPlane& right = camera.aWorldPlanes[REPLANE_RIGHT];
    EXPECT_GT(right.GetDistance(99, 100, 0), 0);
    EXPECT_LT(right.GetDistance(101, 100, 0), 0);
    // Clip space: z 0 at the near plane, w at the far plane, x = w at the right edge.
    auto clip = [&](const P3& p)
    {
        const float* m = camera.combined.matrix.m;
        return std::array<float, 4>{
            m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11], m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15]};
    };
    const auto nearCentre = clip(P3(0, 4, 0));
    EXPECT_NEAR(nearCentre[2], 0, 1e-4);
    const auto farCorner = clip(P3(1000, 1000, 1000));
    EXPECT_NEAR(farCorner[2], farCorner[3], 1e-2);
    EXPECT_NEAR(farCorner[0], farCorner[3], 1e-2);
    EXPECT_NEAR(farCorner[1], farCorner[3], 1e-2) << "clip y follows camera z (up)";
    CREMatrix identity = camera.projection.matrix * camera.projection.inverse;
    ExpectMatrixNear(identity, CREMatrix(), 1e-4f);

    // The nearest point of the sphere is at depth 1050, still past the far plane at 1000.
    EXPECT_EQ(camera.TestSphere(P3(0, 1100, 0), 50), RESIDE_BEHIND) << "behind the far plane";
    EXPECT_EQ(camera.TestSphere(P3(0, 500, 0), 50), RESIDE_FRONT);
}

TEST(RenderTypes, WorldPlanesFollowTheModelView)
{
    CRECamera camera;
    camera.SetPerspective(1, 3.14159265f / 2, 1, 100);
    CRETransform view;
    // Depth is now 50 - z: the origin lies at depth 50, while z 60 gives -10, behind the camera.
    view.SetViewFromFrame(P3(0, 0, 50), P3(0, 0, -1), P3(0, 1, 0)); // looking down from z 50
    camera.SetTransform(view);
    EXPECT_EQ(camera.TestSphere(P3(0, 0, 0), 1), RESIDE_FRONT);
    EXPECT_EQ(camera.TestSphere(P3(0, 0, 60), 1), RESIDE_BEHIND);
    EXPECT_EQ(camera.TestSphere(P3(200, 0, 0), 1), RESIDE_BEHIND);
    // An object moved 200 to the right draws its origin there.
    CRECamera object = camera;
    CREMatrix move;
    move.m[3] = 200;
    // The planes move into the object's space: its origin stands at world x 200, outside the view,
    // and its point x -200 lands on the world origin, inside.
    object.ApplyTransform(CRETransform(move));
    EXPECT_EQ(object.TestSphere(P3(0, 0, 0), 1), RESIDE_BEHIND);
    EXPECT_EQ(object.TestSphere(P3(-200, 0, 0), 1), RESIDE_FRONT);
}

TEST(RenderTypes, ViewportAndScreenToClip)
{
    CRECamera camera;
    // Scale is half the size and offset is the centre: 200 / 2 = 100 and 10 + 100 = 110. The y
    // scale is negative because screen y grows downwards while clip y grows upwards.
    camera.SetViewport(10, 20, 200, 100);
    EXPECT_FLOAT_EQ(camera.fScaleX, 100);
    EXPECT_FLOAT_EQ(camera.fOffsetX, 110);
    EXPECT_FLOAT_EQ(camera.fScaleY, -50);
    EXPECT_FLOAT_EQ(camera.fOffsetY, 70);
    float out[4];
    // The pixel maps to x (10 - 110) / 100 = -1 and y (20 - 70) / -50 = 1; the last argument, 2,
    // then divides x, y, z and a w of 1.
    camera.ScreenToClip(tagREPoint{10, 20}, 0.5f, 2, out);
    EXPECT_FLOAT_EQ(out[0], -0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f) << "the top edge is clip y +1";
    EXPECT_FLOAT_EQ(out[2], 0.25f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
}

TEST(RenderTypes, ParallelViewShowsWhatItsPlanesBound)
{
    CRECamera camera;
    camera.SetViewport(0, 0, 200, 100);
    // Width 40 in a viewport of 200 by 100 gives height 20, hence fTop 10; the viewport is set
    // first for that reason.
    camera.SetParallel(40, 80);
    EXPECT_FLOAT_EQ(camera.fTop, 10);
    const float* m = camera.combined.matrix.m;
    // The window's right edge maps to clip x = w = 1.
    EXPECT_FLOAT_EQ(m[0] * 20, 1);
    // Clip y comes from world z, and clip z from world y, reaching 1 at depth 80.
    EXPECT_FLOAT_EQ(m[6] * 10, 1);
    EXPECT_FLOAT_EQ(m[9] * 80, 1);
    EXPECT_EQ(camera.TestSphere(P3(19, 40, 0), 0.5f), RESIDE_FRONT);
    EXPECT_EQ(camera.TestSphere(P3(21, 40, 0), 0.5f), RESIDE_BEHIND);
    CRECamera unchanged = camera;
    // A width of zero is refused and keeps the earlier volume.
    camera.SetParallel(0, 80);
    EXPECT_EQ(camera.fRight, unchanged.fRight);
}

TEST(VertexFormats, SizesStreamsAndRecords)
{
    // 12 bytes of position, 12 of normal and 8 for one texture coordinate pair.
    EXPECT_EQ(REVertexSize(0x112), 32u);
    EXPECT_EQ(REVertexSize(0x1C2), 28u);
    EXPECT_EQ(REVertexSize(0x004), 16u);
    EXPECT_EQ(REVertexSize(0x2C4), 40u);
    EXPECT_EQ(REVertexSize(0x006), 12u) << "the object-space bit takes precedence";
    // The 8 in the third hex digit counts texture coordinate sets, at 8 bytes each, which gives
    // the 64.
    EXPECT_EQ(REVertexSize(0x8D5), 16u + 12 + 4 + 4 + 64);

    CLVertex v[3];
    CREVertexStream s;
    s.Set(0x1C2, v, 3);
    EXPECT_EQ(s.diffuse.pData, reinterpret_cast<std::uint8_t*>(v) + 12);
    EXPECT_EQ(s.texCoords[0].pData, reinterpret_cast<std::uint8_t*>(v) + 20);
    EXPECT_EQ(s.position.uiStride, 28u);
    // A component the format lacks has a null pointer and stride 0, so stepping by the stride
    // leaves it null.
    EXPECT_EQ(s.normal.pData, nullptr);
    EXPECT_EQ(s.normal.uiStride, 0u);
    s.Next();
    EXPECT_EQ(s.position.pData, reinterpret_cast<std::uint8_t*>(&v[1]));

    const float white[4] = {1, 0.5f, 0.25f, 1};
    const CLVertex lit(P3(1, 2, 3), white, 0.5f, 0.75f);
    // Packed as alpha, red, green, blue, with fractions cut off: 0.5 * 255 = 127.5 becomes 0x7F
    // and 0.25 * 255 = 63.75 becomes 0x3F.
    EXPECT_EQ(lit.diffuse, 0xFFFF7F3Fu);
    EXPECT_EQ(lit.specular, 0u);
    // Both formats carry the two colours (0x0C0). The texture count is the smaller of 1 and 2,
    // which a plain AND would turn into 0, and the differing position bits drop out.
    EXPECT_EQ(RECommonFormat(0x1D2, 0x2C4), 0x1C0u);
}
