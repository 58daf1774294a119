// The test-mode camera: its view from a camera's position, the keys and the pitch limit.
#include "CFreeLookView.h"

#include "RECamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
_CCoordSystem<float> Frame(const _Point3<float>& yAxis)
{
    // Columns: x axis, y axis, z axis; only the y column matters for the view.
    _CCoordSystem<float> cs;
    // The nine values are given row by row, so the y axis lands in the second place of each row.
    // The x column stays zero, so this is no true rotation and serves only code that reads the y
    // axis.
    cs.m_Rotation = _CMatrix3<float>(0, yAxis.x, 0, 0, yAxis.y, 0, 0, yAxis.z, 1);
    cs.m_Translation = _Point3<float>(1, 2, 3);
    return cs;
}

TEST(FreeLookViewTest, TheViewFollowsTheCamerasYAxis)
{
    // Yaw is 0 along +y and grows towards -x, so a y axis of (1, 0, 0) gives -pi/2. The vertical
    // axis would have a pitch of pi/2, about 1.57, which the limit cuts to 1.4.
    struct
    {
        _Point3<float> yAxis;
        float yaw, pitch;
    } const cases[] = {
        {{0, 1, 0}, 0.0f, 0.0f},
        {{1, 0, 0}, float(-M_PI / 2), 0.0f},
        {{-1, 0, 0}, float(M_PI / 2), 0.0f},
        {{0, 0, 1}, 0.0f, 1.4f}, // straight up: limited, and no horizontal direction to divide by
    };
    for (const auto& c : cases)
    {
        CFreeLookView view;
        view.SetFromCoordSystem(Frame(c.yAxis));
        EXPECT_NEAR(view.yaw, c.yaw, 1e-5);
        EXPECT_NEAR(view.pitch, c.pitch, 1e-5);
        EXPECT_FLOAT_EQ(view.x, 1.0f);
        EXPECT_FLOAT_EQ(view.z, 3.0f);
        EXPECT_FALSE(std::isnan(view.yaw));
    }
}

TEST(FreeLookViewTest, KeysTurnAndMoveByTheFrameTime)
{
    // The expected values are for a frame time of 100: turning runs at 0.0025 radians and moving
    // at 0.6 units per unit of time. At yaw 0, forward is +y and right is +x.
    struct
    {
        int key;
        float x, y, z, yaw, pitch;
    } const cases[] = {
        {CFreeLookView::KEY_LEFT, 0, 0, 0, 0.25f, 0},
        {CFreeLookView::KEY_RIGHT, 0, 0, 0, -0.25f, 0},
        {CFreeLookView::KEY_PRIOR, 0, 0, 0, 0, 0.25f},
        {CFreeLookView::KEY_NEXT, 0, 0, 0, 0, -0.25f},
        {'W', 0, 60, 0, 0, 0},
        {CFreeLookView::KEY_UP, 0, 60, 0, 0, 0},
        {'S', 0, -60, 0, 0, 0},
        {CFreeLookView::KEY_DOWN, 0, -60, 0, 0, 0},
        {'A', -60, 0, 0, 0, 0},
        {'D', 60, 0, 0, 0, 0},
        {'R', 0, 0, 60, 0, 0},
        {'F', 0, 0, -60, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        CFreeLookView view;
        // Just one key counts as held, and all five values are compared afterwards, so a key that
        // also moves something else fails the test.
        view.MoveByKeys([&](int key) { return key == c.key; }, 100.0f);
        EXPECT_NEAR(view.x, c.x, 1e-4);
        EXPECT_NEAR(view.y, c.y, 1e-4);
        EXPECT_NEAR(view.z, c.z, 1e-4);
        EXPECT_NEAR(view.yaw, c.yaw, 1e-6);
        EXPECT_NEAR(view.pitch, c.pitch, 1e-6);
    }
}

TEST(FreeLookViewTest, MovingForwardFollowsTheYawAndThePitchStopsAtItsLimit)
{
    CFreeLookView view;
    view.yaw = float(M_PI / 2);
    view.MoveByKeys([](int key) { return key == 'W'; }, 10.0f);
    // Ten units of time at 0.6 make 6 units, and a yaw of pi/2 turns forward from +y to -x.
    EXPECT_NEAR(view.x, -6.0f, 1e-4);
    EXPECT_NEAR(view.y, 0.0f, 1e-4);
    // Twenty steps of 0.25 would add up to 5 radians, far beyond the limit of 1.4.
    for (int i = 0; i < 20; ++i)
        view.MoveByKeys([](int key) { return key == CFreeLookView::KEY_PRIOR; }, 100.0f);
    EXPECT_FLOAT_EQ(view.pitch, 1.4f);
    // The way from 1.4 down to -1.4 is 2.8 radians, or 12 steps of 0.25; the remaining steps push
    // against the lower limit.
    for (int i = 0; i < 40; ++i)
        view.MoveByKeys([](int key) { return key == CFreeLookView::KEY_NEXT; }, 100.0f);
    EXPECT_FLOAT_EQ(view.pitch, -1.4f);
}

TEST(FreeLookViewTest, TheAppliedViewPutsThePositionAtTheEyeAndLooksAlongTheYaw)
{
    CFreeLookView view;
    view.x = 10, view.y = 20, view.z = 30;
    view.yaw = float(M_PI / 2); // looking along -x
    CRECamera camera;
    view.Apply(camera);
    // The eye maps to the origin of view space; a point ahead of it lies on the view's y axis.
    const _Point3<float> eye = camera.modelView.matrix.TransformPoint(_Point3<float>(10, 20, 30));
    EXPECT_NEAR(eye.x, 0, 1e-3);
    EXPECT_NEAR(eye.y, 0, 1e-3);
    EXPECT_NEAR(eye.z, 0, 1e-3);
    // The point lies 10 units from the eye along -x, the direction of view, so its distance must
    // appear as y = 10 with nothing sideways.
    const _Point3<float> ahead = camera.modelView.matrix.TransformPoint(_Point3<float>(0, 20, 30));
    EXPECT_NEAR(ahead.x, 0, 1e-3);
    EXPECT_NEAR(ahead.y, 10, 1e-3);
    // Apply has to fill the inverse together with the matrix: taking the view-space point back
    // must give the world x of 0 it started from.
    const _Point3<float> back = camera.modelView.inverse.TransformPoint(ahead);
    EXPECT_NEAR(back.x, 0, 1e-3);
}
} // namespace
