// A plane given by one of its points and its unit normal; the side the normal points into is in
// front (positive distance).
#pragma once

#include "Point3.h"

#include <cmath>

// Results of classifying a sphere against a plane.
enum eRESIDE : int
{
    RESIDE_FRONT = 1,
    RESIDE_BEHIND = 2,
    RESIDE_CROSSING = 3,
};

struct CREPlane
{
    _Point3<float> point{0, 0, 0};
    _Point3<float> normal{0, 0, 1};

    CREPlane() = default;
    CREPlane(const _Point3<float>& p, const _Point3<float>& n) : point(p)
    {
        const float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        normal = _Point3<float>(n.x * k, n.y * k, n.z * k);
    }

    float GetDistance(float x, float y, float z) const
    {
        return (x - point.x) * normal.x + (y - point.y) * normal.y + (z - point.z) * normal.z;
    }
    float GetDistance(const _Point3<float>& p) const { return GetDistance(p.x, p.y, p.z); }

    // A sphere that just touches the plane counts as wholly on its side.
    int ClassifySphere(const _Point3<float>& centre, float radius) const
    {
        const float d = GetDistance(centre);
        if (d < 0)
            return radius <= -d ? RESIDE_BEHIND : RESIDE_CROSSING;
        return radius <= d ? RESIDE_FRONT : RESIDE_CROSSING;
    }
};
static_assert(sizeof(CREPlane) == 24, "a plane is six floats");
