// The point nearest to a target inside an intersection of half-spaces n.x - d >= -eps: the
// target itself, else a projection onto one plane, a point on the line of two planes, or a
// corner of three, tried in that order. Reads the planes in place and allocates nothing.
//
// Answers -1 (the target is admissible), 1, 2 or 3 (the number of planes the point lies on;
// 3 also for the origin fallback), 0 (none found) or -2 (fewer than two planes and no single
// projection was admissible).
#pragma once

#include <Point3.h>

#include <cmath>
#include <vector>

template <class Plane, class Access>
int FindNearestPointInPolytope(_Point3<float>* r, float x, float y, float z, const std::vector<Plane>& planes,
                               int refs[3], float eps, float k, bool originFallback, Access access)
{
    using P3 = _Point3<float>;
    const P3 t(x, y, z);
    const int count = static_cast<int>(planes.size());
    auto admissible = [&](const P3& p)
    {
        for (const Plane& plane : planes)
            if (access.Normal(plane).Dot(p) - access.Offset(plane) < -eps)
                return false;
        return true;
    };
    const float thr = (eps / k) * (eps / k);

    bool violated = false;
    for (int i = 0; i < count; ++i)
    {
        const P3 n = access.Normal(planes[i]);
        const float a = n.Dot(t) - access.Offset(planes[i]);
        if (a >= -eps)
            continue;
        violated = true;
        const P3 c = t - n * a;
        if (admissible(c))
        {
            *r = c;
            refs[0] = i;
            return 1;
        }
    }
    if (!violated)
    {
        *r = t;
        return -1;
    }
    if (count < 2)
        return -2;

    bool stored = false;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
        {
            const P3 ni = access.Normal(planes[i]);
            const P3 nj = access.Normal(planes[j]);
            const float cosine = ni.Dot(nj);
            const float det = 1.0f - cosine * cosine;
            if (det <= thr)
                continue;
            const float ai = ni.Dot(t) - access.Offset(planes[i]);
            const float aj = nj.Dot(t) - access.Offset(planes[j]);
            const P3 c = t + (ni * (aj * cosine - ai) + nj * (ai * cosine - aj)) / det;
            if (!admissible(c))
                continue;
            if (det > 0.01f)
            {
                *r = c;
                refs[0] = i;
                refs[1] = j;
                return 2;
            }
            if (!stored || (c - t).LengthSquared() < t.LengthSquared())
            {
                *r = c;
                refs[0] = i;
                refs[1] = j;
                stored = true;
            }
        }
    if (stored)
        return 2;

    if (originFallback)
    {
        *r = P3();
        return admissible(*r) ? 3 : 0;
    }

    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            for (int m = j + 1; m < count; ++m)
            {
                const P3 ni = access.Normal(planes[i]);
                const P3 nj = access.Normal(planes[j]);
                const P3 nk = access.Normal(planes[m]);
                const float det = nj.Cross(ni).Dot(nk);
                if (std::fabs(det) <= thr)
                    continue;
                const P3 corner = (nj.Cross(nk) * access.Offset(planes[i]) + nk.Cross(ni) * access.Offset(planes[j]) +
                                   ni.Cross(nj) * access.Offset(planes[m])) /
                                  ni.Dot(nj.Cross(nk));
                if (!admissible(corner))
                    continue;
                *r = corner;
                refs[0] = i;
                refs[1] = j;
                refs[2] = m;
                return 3;
            }
    return 0;
}

// A sliding constraint: velocities p with p.n >= u.n.
struct CPointNormalPlane
{
    _Point3<float> point;
    _Point3<float> normal;
};

struct PointNormalAccess
{
    const _Point3<float>& Normal(const CPointNormalPlane& p) const { return p.normal; }
    float Offset(const CPointNormalPlane& p) const { return p.normal.Dot(p.point); }
};

// The launch velocity (metres per second) that carries a body from start to end (engine units)
// at the given speed under gravity; false with a fallback velocity when it cannot reach.
bool FlyVelocityFromEndPosition(const _Point3<float>& gravity, const _Point3<float>& start, const _Point3<float>& end,
                                float speed, _Point3<float>* velocity);
