// Narrowing a camera to a portal polygon, clipping it to the view and merging two views, against
// cases worked out by hand for a camera at the origin looking along y with the window
// [-1, 1] x [-0.75, 0.75] at distance 1 on a 640 by 480 viewport: a point (x, y, z) lands on
// the screen at x = 320 + 320 x / y, y = 240 - 320 z / y.
#include "PortalView.h"

#include <PixelwerkCore.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using P3 = _Point3<float>;

CRECamera ViewCamera()
{
    CRECamera c;
    c.SetViewport(0, 0, 640, 480);
    c.SetFrustum(-1, 1, -0.75f, 0.75f, 1, 100);
    return c;
}

// A rectangle in the plane of constant depth y.
std::vector<P3> Facing(float x0, float x1, float z0, float z1, float y)
{
    return {P3(x0, y, z0), P3(x1, y, z0), P3(x1, y, z1), P3(x0, y, z1)};
}

struct NarrowCase
{
    const char* what;
    std::vector<P3> polygon;
    bool moveNear;
    bool visible;
    bool narrowed; // false: out is the given camera unchanged
    std::uint32_t x, y, width, height;
    float left, right, bottom, top, nearPlane;
};

// A case whose answer leaves out the camera it was given.
NarrowCase Unnarrowed(const char* what, std::vector<P3> polygon, bool visible)
{
    return NarrowCase{what, std::move(polygon), false, visible, false, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

class NarrowCameraTest : public ::testing::TestWithParam<NarrowCase>
{
};

TEST_P(NarrowCameraTest, GivesTheScreenRectangleOfThePortal)
{
    const NarrowCase& c = GetParam();
    const CRECamera camera = ViewCamera();
    CRECamera out;
    ASSERT_EQ(NarrowCameraToPolygon(camera, &out, c.polygon.data(), std::uint32_t(c.polygon.size()), c.moveNear),
              c.visible);
    if (!c.narrowed)
    {
        EXPECT_EQ(std::make_tuple(out.uiX, out.uiY, out.uiWidth, out.uiHeight), std::make_tuple(0u, 0u, 640u, 480u));
        EXPECT_FLOAT_EQ(out.fLeft, -1);
        EXPECT_FLOAT_EQ(out.fTop, 0.75f);
        EXPECT_FLOAT_EQ(out.fNear, 1);
        return;
    }
    EXPECT_EQ(std::make_tuple(out.uiX, out.uiY, out.uiWidth, out.uiHeight),
              std::make_tuple(c.x, c.y, c.width, c.height));
    EXPECT_NEAR(out.fLeft, c.left, 1e-5f);
    EXPECT_NEAR(out.fRight, c.right, 1e-5f);
    EXPECT_NEAR(out.fBottom, c.bottom, 1e-5f);
    EXPECT_NEAR(out.fTop, c.top, 1e-5f);
    EXPECT_NEAR(out.fNear, c.nearPlane, 1e-4f);
    EXPECT_FLOAT_EQ(out.fFar, 100);
    // The model-view stays the camera's; the frustum follows the new window.
    EXPECT_EQ(out.modelView.matrix.m[3], camera.modelView.matrix.m[3]);
    EXPECT_NEAR(out.aCameraPlanes[REPLANE_LEFT].normal.Normalized().x, P3(c.nearPlane, -c.left, 0).Normalized().x,
                1e-5f);
    // The render utilities' portal view narrows the same way.
    CREVertexStream stream;
    stream.Set(REFVF_XYZ, const_cast<P3*>(c.polygon.data()), std::uint32_t(c.polygon.size()));
    CRECamera reference;
    ASSERT_TRUE(pw::SetupPortalView(camera, stream, reference, c.moveNear ? 1 : 0, CRETransform()));
    EXPECT_EQ(std::make_tuple(reference.uiX, reference.uiY, reference.uiWidth, reference.uiHeight),
              std::make_tuple(out.uiX, out.uiY, out.uiWidth, out.uiHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NarrowCameraTest,
    ::testing::Values(
        // x -2..3 at depth 10: screen 256..416; z -1..2: screen 176..272 (top at z 2).
        NarrowCase{"inside", Facing(-2, 3, -1, 2, 10), false, true, true, 256, 176, 160, 96, -0.2f, 0.3f, -0.1f, 0.2f,
                   1},
        // Fractions widen to whole pixels: x -2.05 is 254.4 (floor 254), 3.01 is 416.32 (ceil 417).
        NarrowCase{"inside, fractional", Facing(-2.05f, 3.01f, -1, 2, 10), false, true, true, 254, 176, 163, 96,
                   254.0f / 320 - 1, 417.0f / 320 - 1, -0.1f, 0.2f, 1},
        // Spills past the right edge: cut there.
        NarrowCase{"cut at the right edge", Facing(5, 20, -1, 1, 10), false, true, true, 480, 208, 160, 64, 0.5f, 1,
                   -0.1f, 0.1f, 1},
        // With moveNear the near plane moves to depth 10 and the window scales by 10.
        NarrowCase{"inside, near moved", Facing(-2, 3, -1, 2, 10), true, true, true, 256, 176, 160, 96, -2, 3, -1, 2,
                   10},
        Unnarrowed("behind the eye", Facing(-1, 1, -1, 1, -10), false),
        Unnarrowed("beyond the far plane", Facing(-1, 1, -1, 1, 200), false),
        Unnarrowed("outside the left plane", Facing(-60, -50, -1, 1, 10), false),
        // A floor strip from depth 0.5 to 5 reaches in front of the near plane: seen, not narrowed.
        Unnarrowed("crosses the near plane",
                   {P3(-0.5f, 0.5f, -0.5f), P3(0.5f, 0.5f, -0.5f), P3(0.5f, 5, -0.5f), P3(-0.5f, 5, -0.5f)}, true),
        // In the plane x = 0 through the eye the portal is a line at screen x 320: no pixel.
        Unnarrowed("edge-on", {P3(0, 5, -1), P3(0, 10, -1), P3(0, 10, 1), P3(0, 5, 1)}, false)),
    [](const ::testing::TestParamInfo<NarrowCase>& info)
    {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(NarrowCamera, TooFewPointsLeaveTheOutputUntouched)
{
    const CRECamera camera = ViewCamera();
    CRECamera out;
    out.SetViewport(7, 7, 7, 7);
    const std::vector<P3> two = {P3(0, 10, 0), P3(1, 10, 0)};
    EXPECT_FALSE(NarrowCameraToPolygon(camera, &out, two.data(), 2, false));
    EXPECT_FALSE(NarrowCameraToPolygon(camera, &out, nullptr, 4, false));
    EXPECT_EQ(out.uiX, 7u);
    EXPECT_EQ(out.uiWidth, 7u);
}

TEST(NarrowCamera, FollowsTheModelView)
{
    // The same portal seen from 5 units further back lands nearer the centre.
    CRECamera camera = ViewCamera();
    CRETransform back;
    back.SetViewFromFrame(P3(0, -5, 0), P3(0, 1, 0), P3(0, 0, 1));
    camera.SetTransform(back);
    CRECamera out;
    const std::vector<P3> portal = Facing(-3, 3, -3, 3, 10);
    ASSERT_TRUE(NarrowCameraToPolygon(camera, &out, portal.data(), 4, false));
    // Depth 15: x = 320 -+ 64, z = 240 -+ 64.
    EXPECT_EQ(std::make_tuple(out.uiX, out.uiY, out.uiWidth, out.uiHeight), std::make_tuple(256u, 176u, 128u, 128u));
}

TEST(ClipToFrustum, ResultCodes)
{
    // Clip-space points (x, y, z, w).
    struct Case
    {
        std::vector<std::array<float, 4>> points;
        int result;
        std::uint32_t count;
    } cases[] = {
        {{{-0.5f, -0.5f, 0.5f, 1}, {0.5f, -0.5f, 0.5f, 1}, {0, 0.5f, 0.5f, 1}}, RECLIP_INSIDE, 3},
        {{{0.5f, -0.5f, 0.5f, 1}, {2, -0.5f, 0.5f, 1}, {2, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}}, RECLIP_CUT, 4},
        {{{2, -0.5f, 0.5f, 1}, {3, -0.5f, 0.5f, 1}, {3, 0.5f, 0.5f, 1}}, RECLIP_OUTSIDE, 0},
        // In front of the near plane (z < 0) nothing is clipped away, it is only told.
        {{{-0.5f, -0.5f, -0.5f, 1}, {0.5f, -0.5f, 0.5f, 1}, {2, 0.5f, 0.5f, 1}}, KAMVIS_CLIP_NEAR_CROSSED, 4},
    };
    for (const Case& c : cases)
    {
        std::vector<float> in, out((c.points.size() * 8 + 6) * 4);
        for (const auto& p : c.points)
            in.insert(in.end(), p.begin(), p.end());
        CREVertexStream sin, sout;
        sin.Set(REFVF_XYZRHW_CLIP, in.data(), std::uint32_t(c.points.size()));
        sout.Set(REFVF_XYZRHW_CLIP, out.data(), std::uint32_t(out.size() / 4));
        EXPECT_EQ(ClipPolygonToFrustum(sin, sout), c.result);
        EXPECT_EQ(sout.uiCount, c.count);
    }
}

TEST(ExtendPortalView, GrowsToTheUnionOfTheViewports)
{
    const CRECamera camera = ViewCamera();
    CRECamera left, right, both;
    const std::vector<P3> a = Facing(-2, 0, -1, 1, 10), b = Facing(0, 2, -1, 1, 10), ab = Facing(-2, 2, -1, 1, 10);
    ASSERT_TRUE(NarrowCameraToPolygon(camera, &left, a.data(), 4, false));
    ASSERT_TRUE(NarrowCameraToPolygon(camera, &right, b.data(), 4, false));
    ASSERT_TRUE(NarrowCameraToPolygon(camera, &both, ab.data(), 4, false));

    CRECamera view = left;
    EXPECT_FALSE(ExtendPortalView(view, view)) << "with itself";
    CRECamera full = camera;
    EXPECT_FALSE(ExtendPortalView(full, left)) << "with a view inside it";
    EXPECT_EQ(full.uiWidth, 640u);

    ASSERT_TRUE(ExtendPortalView(view, right));
    EXPECT_EQ(std::make_tuple(view.uiX, view.uiY, view.uiWidth, view.uiHeight), std::make_tuple(256u, 208u, 128u, 64u));
    EXPECT_NEAR(view.fLeft, both.fLeft, 1e-6f);
    EXPECT_NEAR(view.fRight, both.fRight, 1e-6f);
    EXPECT_NEAR(view.fBottom, both.fBottom, 1e-6f);
    EXPECT_NEAR(view.fTop, both.fTop, 1e-6f);
    EXPECT_FLOAT_EQ(view.fNear, 1);
    EXPECT_FLOAT_EQ(view.fFar, 100);
}
} // namespace
