/*
 * Finds the launch velocity that carries a body from start to end under constant gravity at a
 * given speed. The path is split into a horizontal part and a part along gravity, which turns the
 * demand on the speed into a quadratic. True comes with the solved velocity, false with one of the
 * full speed at a fallback angle.
 */
#include "Polytope.h"

#include <cmath>

bool FlyVelocityFromEndPosition(const _Point3<float>& gravity, const _Point3<float>& start, const _Point3<float>& end,
                                float speed, _Point3<float>* velocity)
{
    using P3 = _Point3<float>;
    const P3 d = end - start;
    const double length = d.Length();
    const double s = 32.0 * speed;
    if (length == 0.0)
    {
        *velocity = P3();
        return true;
    }
    const double gLength = gravity.Length();
    if (gLength == 0.0)
    {
        *velocity = d * static_cast<float>(s / length / 32.0);
        return true;
    }
    // Gravity acts on units as 32 times its value in metres, as the motion step applies it.
    const double g = 32.0 * gLength;
    const P3 e = gravity / static_cast<float>(gLength);
    const double y = e.Dot(d);
    const P3 horizontal = d - e * static_cast<float>(y);
    if (horizontal.LengthSquared() == 0.0f)
    {
        *velocity = d * static_cast<float>(s / length / 32.0);
        return true;
    }
    const P3 h = horizontal / horizontal.Length();
    const double x = h.Dot(d);
    const double l2 = length * length;
    const double s2 = s * s;
    // With c as the squared share of the speed that goes into horizontal motion, inserting t = x /
    // vh gives c*c - 2*a*c + q = 0. The larger root is tried first: it is the flatter and quicker
    // of two possible arcs.
    const double a = (x * x / (2.0 * l2)) * (1.0 + y * g / s2);
    const double q = x * x * x * x * g * g / (4.0 * s2 * s2 * l2);
    const double disc = a * a - q;
    if (disc >= 0.0)
    {
        const double root = std::sqrt(disc);
        double c = a + root;
        if (!(c > 0.0 && c <= 1.0))
            c = a - root;
        if (c > 0.0 && c <= 1.0)
        {
            const double vh = s * std::sqrt(c);
            const double vv = y * vh / x - 0.5 * x * g / vh;
            *velocity = (h * static_cast<float>(vh) + e * static_cast<float>(vv)) / 32.0f;
            return true;
        }
    }
    // A level target gives atan2 of 0, so the fallback launches at 45 degrees.
    const double k = y <= 0.0 ? 0.5 : 1.5;
    const double angle = k * std::atan2(-y, x) + M_PI / 4.0;
    *velocity = (h * static_cast<float>(std::cos(angle)) - e * static_cast<float>(std::sin(angle))) *
                static_cast<float>(s / 32.0);
    return false;
}
