// The pure parts of the physics: the nearest admissible point and the ballistic launch.
#include "Polytope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using P3 = _Point3<float>;

// One call and its expected answer. A plane admits the side its normal points to, the plane itself
// included.
struct PlaneCase
{
    const char* name;
    std::vector<CPointNormalPlane> planes;
    P3 target;
    bool originFallback;
    int code;
    P3 result;
};

// The code tells how the point was found: -1 when the target is admissible as it is, otherwise the
// number of planes that meet in the result. For two planes and the target (-1, -1, 0), projecting
// on either plane gives (0, -1, 0) or (-1, 0, 0), which the other plane refuses, so the line x = y
// = 0 serves and the code is 2.
TEST(NearestPointInPolytope, HandWorkedCases)
{
    const P3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const PlaneCase cases[] = {
        {"no planes", {}, P3(1, 2, 3), false, -1, P3(1, 2, 3)},
        {"admissible target", {{P3(), z}}, P3(1, 2, 3), false, -1, P3(1, 2, 3)},
        {"one plane projection", {{P3(), z}}, P3(1, 2, -3), false, 1, P3(1, 2, 0)},
        {"two planes meet", {{P3(), x}, {P3(), y}}, P3(-1, -1, 0), false, 2, P3(0, 0, 0)},
        {"corner at origin", {{P3(), x}, {P3(), y}, {P3(), z}}, P3(-1, -1, -1), false, 3, P3(0, 0, 0)},
        {"corner at one", {{P3(1, 1, 1), x}, {P3(1, 1, 1), y}, {P3(1, 1, 1), z}}, P3(0, 0, 0), false, 3, P3(1, 1, 1)},
    };
    for (const PlaneCase& c : cases)
    {
        // Starts far from each expected result, so a result left unwritten shows, also where the
        // code is -1.
        P3 r(99, 99, 99);
        int refs[3] = {-1, -1, -1};
        const int code = FindNearestPointInPolytope(&r, c.target.x, c.target.y, c.target.z, c.planes, refs, 0.01f,
                                                    10.0f, c.originFallback, PointNormalAccess());
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NEAR(r.x, c.result.x, 1e-5f) << c.name;
        EXPECT_NEAR(r.y, c.result.y, 1e-5f) << c.name;
        EXPECT_NEAR(r.z, c.result.z, 1e-5f) << c.name;
    }
}

TEST(NearestPointInPolytope, CornerStageWhenNoLineIsAdmissible)
{
    // Three tilted planes whose pairwise lines all violate the third: only the corner serves.
    const float s = 1.0f / std::sqrt(2.0f);
    // s makes the third normal unit length, so the dot products below are true distances.
    const std::vector<CPointNormalPlane> planes = {
        {P3(1, 1, 1), P3(1, 0, 0)}, {P3(1, 1, 1), P3(0, 1, 0)}, {P3(1, 1, 1), P3(0, s, s)}};
    P3 r;
    int refs[3] = {};
    const int code = FindNearestPointInPolytope(&r, 0, 0, -5, planes, refs, 0.01f, 10.0f, false, PointNormalAccess());
    // Either 2 or 3 will do; what counts is that each plane admits the point, within 0.01.
    EXPECT_GE(code, 2);
    for (const auto& p : planes)
        EXPECT_GE(p.normal.Dot(r) - p.normal.Dot(p.point), -0.01f);
}

// Speeds are in metres a second and places in engine units, 32 to the metre. The velocity is
// checked even where the end is out of reach.
struct FlyCase
{
    const char* name;
    P3 gravity, start, end;
    float speed;
    bool reached;
    P3 velocity;
};

// Speed 10 under gravity 10 carries 10 x 10 / 10 = 10 m at 45 degrees, just the 320 units asked
// for. Out of reach, the launch takes the angle halfway between the target's direction and
// straight up: 45 degrees for a level target, 67.5 for one 45 degrees up, so 0.1 x cos 67.5 =
// 0.03827.
TEST(BallisticLaunch, HandWorkedCases)
{
    const P3 g(0, 0, -10);
    const FlyCase cases[] = {
        {"start is end", g, P3(5, 5, 5), P3(5, 5, 5), 3.0f, true, P3()},
        {"straight above", g, P3(), P3(0, 0, 320), 1.0f, true, P3(0, 0, 1)},
        {"level out of reach", g, P3(), P3(320, 0, 0), 1.0f, false, P3(0.70711f, 0, 0.70711f)},
        {"higher out of reach", g, P3(), P3(320, 0, 320), 0.1f, false, P3(0.03827f, 0, 0.09239f)},
        {"no gravity", P3(), P3(), P3(0, 640, 0), 2.0f, true, P3(0, 2, 0)},
        {"45 degree shot", g, P3(), P3(320, 0, 0), 10.0f, true, P3(7.0711f, 0, 7.0711f)},
    };
    for (const FlyCase& c : cases)
    {
        P3 v;
        EXPECT_EQ(FlyVelocityFromEndPosition(c.gravity, c.start, c.end, c.speed, &v), c.reached) << c.name;
        EXPECT_NEAR(v.x, c.velocity.x, 2e-3f) << c.name;
        EXPECT_NEAR(v.y, c.velocity.y, 2e-3f) << c.name;
        EXPECT_NEAR(v.z, c.velocity.z, 2e-3f) << c.name;
    }
}

TEST(BallisticLaunch, TheTrajectoryHitsTheEnd)
{
    // Integrate the flight in engine units as the motion step applies gravity (32 units a metre).
    const P3 g(0, 0, -10), start(0, 0, 0), end(400, 150, 96);
    P3 v;
    ASSERT_TRUE(FlyVelocityFromEndPosition(g, start, end, 15.0f, &v));
    // The launch uses the whole speed given, neither more nor less.
    EXPECT_NEAR(v.Length(), 15.0f, 1e-3f);
    const P3 h = P3(end.x, end.y, 0).Normalized();
    const float horizontal = v.Dot(h) * 32.0f;
    // The time comes from the horizontal distance alone, so the height reached at that time is the
    // real test of the launch angle.
    const float time = P3(end.x, end.y, 0).Length() / horizontal;
    const P3 at = start + v * (32.0f * time) + g * (0.5f * 32.0f * time * time);
    EXPECT_NEAR(at.x, end.x, 0.05f);
    EXPECT_NEAR(at.y, end.y, 0.05f);
    EXPECT_NEAR(at.z, end.z, 0.05f);
}
} // namespace
