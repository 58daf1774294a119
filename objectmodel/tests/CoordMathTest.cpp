/*
 * Pins the conventions of the vector, matrix and coordinate-system templates with worked values:
 * the order of the cross product, rotation signs, angle round trips and the order in which
 * transforms combine. Rotations and angles run as tables of named cases. Computed points go
 * through Near where float trigonometry leaves small errors.
 */
#include "CoordSystem.h"
#include "Matrix3.h"
#include "Point3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using P = _Point3<float>;
using M = _CMatrix3<float>;
using C = _CCoordSystem<float>;

constexpr double kPi = 3.14159265358979323846;

// Points agree within float rounding of a few rotations.
::testing::AssertionResult Near(const P& a, const P& b, float tol = 1e-5f)
{
    // Each axis is judged separately, and a NaN fails because its comparison is false.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

TEST(CoordMath, PointEqualityAndCross)
{
    // Equality of points has a small tolerance: 1e-7 on an axis still passes, 2e-6 does not.
    EXPECT_TRUE(P(0, 0, 0) == P(1e-7f, -1e-7f, 0));
    EXPECT_FALSE(P(0, 0, 0) == P(2e-6f, 0, 0));
    EXPECT_FALSE(P(NAN, 0, 0) == P(NAN, 0, 0));
    // Cross gives other x this.
    EXPECT_TRUE(P(1, 0, 0).Cross(P(0, 1, 0)) == P(0, 0, -1));
    EXPECT_TRUE(2 * P(1, 2, 3) == P(2, 4, 6));
    EXPECT_TRUE(0.5 * P(2, 4, 6) == P(1, 2, 3));
    EXPECT_FLOAT_EQ(P(3, 4, 0).Length(), 5.0f);
    // A zero vector has no direction, so normalizing it returns zero rather than the NaN of a
    // division by zero.
    EXPECT_TRUE(P(0, 0, 0).Normalized() == P(0, 0, 0));
}

TEST(CoordMath, RotationsMapTheAxes)
{
    struct Case
    {
        const char* name;
        M rotation;
        P in;
        P out;
    };
    // RotationX and RotationZ follow the right-hand rule, while RotationY sends +x to +z.
    // RotationFromVector turns the other way round from RotationZ: pi/2 about z sends +x to -y,
    // and its product with RotationZ of the same angle cancels out.
    const Case cases[] = {
        {"X 90", M::RotationX(kPi / 2), P(0, 1, 0), P(0, 0, 1)},
        {"Y 90", M::RotationY(kPi / 2), P(1, 0, 0), P(0, 0, 1)},
        {"Z 90", M::RotationZ(kPi / 2), P(1, 0, 0), P(0, 1, 0)},
        {"vector 0", M::RotationFromVector(P(0, 0, 0)), P(1, 2, 3), P(1, 2, 3)},
        {"vector z pi/2", M::RotationFromVector(P(0, 0, float(kPi / 2))), P(1, 0, 0), P(0, -1, 0)},
        {"vector x pi/2", M::RotationFromVector(P(float(kPi / 2), 0, 0)), P(0, 1, 0), P(0, 0, -1)},
        {"vector z = RotationZ(-t)", M::RotationFromVector(P(0, 0, 0.3f)) * M::RotationZ(0.3), P(1, 2, 3), P(1, 2, 3)},
        {"free function, rows", RotationFromVector(P(0, 0, 0.4f)) * M(P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)),
         P(std::cos(0.4f), std::sin(0.4f), 0), P(1, 0, 0)},
        {"transpose inverts", M::RotationY(0.7).Transposed() * M::RotationY(0.7), P(1, 2, 3), P(1, 2, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Near(c.rotation * c.in, c.out));
    }
}

TEST(CoordMath, AnglesRoundTrip)
{
    struct Case
    {
        const char* what;
        double angle;
    };
    // 3.0 and -3.0 lie just inside the range from -pi to pi, so the angle comes back without a
    // jump of 2 pi.
    const Case cases[] = {{"0", 0.0}, {"small", 0.25}, {"negative", -1.0}, {"near pi", 3.0}, {"near -pi", -3.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        C pos;
        EXPECT_DOUBLE_EQ(pos.GetHeading(), 0.0);
        pos.SetHeading(c.angle);
        EXPECT_NEAR(pos.GetHeading(), c.angle, 1e-5);
        // Pitch and yaw are tried only short of pi/2, about 1.571, so the cases 3.0 and -3.0 test
        // heading alone.
        if (std::fabs(c.angle) < 1.5)
        {
            C tilted;
            tilted.SetHeading(0.4);
            // Applied on top of a heading of 0.4, which must survive the change of pitch.
            tilted.SetPitch(c.angle);
            EXPECT_NEAR(tilted.GetPitch(), c.angle, 1e-5);
            EXPECT_NEAR(tilted.GetHeading(), 0.4, 1e-5);
            C rolled;
            rolled.SetYaw(c.angle);
            EXPECT_NEAR(rolled.GetYaw(), c.angle, 1e-5);
        }
    }
}

TEST(CoordMath, TransformsRelativeAndLookAt)
{
    C a;
    // Two axes plus an offset make the result depend on the order of operations, so a swapped
    // order cannot pass unnoticed.
    a.m_Rotation = M::RotationZ(0.6) * M::RotationX(0.3);
    a.m_Translation = P(10, -4, 2);
    const P p(1, 2, 3);
    EXPECT_TRUE(Near(a.InverseTransform(a.Transform(p)), p));
    EXPECT_TRUE(Near(C().Transform(p), p));

    C b;
    b.m_Rotation = M::RotationY(-0.9);
    b.m_Translation = P(-3, 5, 7);
    C rel;
    rel.MakeRelative(a, b);
    // rel applied after a gives b.
    EXPECT_TRUE(Near(rel.Transform(a.Transform(p)), b.Transform(p)));
    EXPECT_TRUE(Near((a * a.Inverse()).Transform(p), p));

    C look;
    // The arguments are position, up and a forward direction, not a target point. Forward +x with
    // up +z puts right at -y.
    look.SetLookAt(P(1, 1, 1), P(0, 0, 1), P(1, 0, 0));
    EXPECT_TRUE(Near(look.GetForward(), P(1, 0, 0)));
    EXPECT_TRUE(Near(look.GetUp(), P(0, 0, 1)));
    EXPECT_TRUE(Near(look.GetRight(), P(0, -1, 0)));
    EXPECT_TRUE(Near(look.m_Translation, P(1, 1, 1)));
    EXPECT_NEAR(look.GetHeading(), kPi / 2, 1e-6);

    C moved;
    moved.RotateZ(kPi / 2);
    // The step is taken in the turned frame: after 90 degrees about z, local +y points along world
    // -x.
    moved.MoveLocal(P(0, 1, 0));
    EXPECT_TRUE(Near(moved.m_Translation, P(-1, 0, 0)));

    // The fourth column is the translation. With a fourth component of 1 in v, the first row gives
    // 1 + 5 = 6.
    const float rows[3][4] = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}};
    EXPECT_TRUE(Near(C(rows).m_Translation, P(5, 6, 7)));
    const float v[4] = {1, 1, 1, 1};
    EXPECT_TRUE(Near(MultiplyRows3x4(rows, v), P(6, 7, 8)));
}
} // namespace
