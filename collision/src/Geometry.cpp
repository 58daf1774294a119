/*
 * Measures and intersects spheres, segments and triangles, and builds bounding volumes from
 * vertices handed out by an iterator. The swept sphere-triangle test sits on top of the rest:
 * CSweepStepper moves a sphere along its path, IntersectSphereTriangle judges the samples, and
 * halved steps narrow down the moment of contact. The intersection tests leave normals
 * unnormalised and divide their length out or carry it into both sides of a comparison. A stepper
 * needs Start before its other calls, as these use the displacement and steps it sets.
 */
#include "Geometry.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace CollSys
{

// The new surface runs through the far side of a and through p, the point of b farthest from a's
// centre. With a at x = 0 and b at x = 4, both of radius 1, p is at 5, d is 5, r is 3 and the
// centre lands at 2, so the result spans -1 to 5.
CSphere3d MergeSpheres(const CSphere3d& a, const CSphere3d& b)
{
    // Concentric spheres end here too, because one radius is at least the other.
    if (SphereContains(a, b))
        return a;
    if (SphereContains(b, a))
        return b;
    CSphere3d out = a;
    const CVertex3d dir = b.centre - a.centre;
    const float len = std::sqrt(LengthSq(dir));
    const CVertex3d p = len > 0 ? b.centre + dir * (b.radius / len) : b.centre;
    const float dSq = DistanceSq(p, a.centre);
    if (dSq > a.radiusSq)
    {
        const float d = std::sqrt(dSq);
        const float r = (d + a.radius) / 2;
        out.centre = (a.centre * r + p * (d - r)) * (1.0f / d);
        out.radius = r;
        out.radiusSq = r * r;
    }
    return out;
}

// Two passes over the same vertices: the first finds extreme points to start from, the second
// grows the sphere for each vertex still outside. The result is not necessarily the smallest
// enclosing sphere. No vertices give a zero sphere at the origin.
void ComputeSphere(CSphere3d* out, IVertex3dIterator* it, CVertex3d* base, int a, int b)
{
    int cursor = 0;
    CVertex3d* v = it->GetFirst(&cursor, base, a, b);
    if (!v)
    {
        *out = CSphere3d{{0, 0, 0}, 0, 0};
        return;
    }
    CVertex3d lo[3] = {*v, *v, *v};
    CVertex3d hi[3] = {*v, *v, *v};
    for (; v; v = it->GetNext(&cursor, base, a, b))
    {
        if (v->x < lo[0].x)
            lo[0] = *v;
        if (v->x > hi[0].x)
            hi[0] = *v;
        if (v->y < lo[1].y)
            lo[1] = *v;
        if (v->y > hi[1].y)
            hi[1] = *v;
        if (v->z < lo[2].z)
            lo[2] = *v;
        if (v->z > hi[2].z)
            hi[2] = *v;
    }
    const float spreadX = DistanceSq(lo[0], hi[0]);
    int axis = 0;
    if (DistanceSq(lo[1], hi[1]) > spreadX)
        axis = 1;
    if (DistanceSq(lo[2], hi[2]) > spreadX)
        axis = 2;
    CVertex3d centre = (lo[axis] + hi[axis]) * 0.5f;
    float r = std::sqrt(DistanceSq(centre, hi[axis]));
    float rSq = r * r;
    for (v = it->GetFirst(&cursor, base, a, b); v; v = it->GetNext(&cursor, base, a, b))
    {
        const float dSq = DistanceSq(centre, *v);
        if (dSq > rSq)
        {
            // The far side of the old sphere stays on the surface while the near side moves out to
            // the vertex, so what was enclosed stays enclosed. Centre 0, r 1 and a vertex at 3
            // give radius 2 about centre 1.
            const float d = std::sqrt(dSq);
            const float grown = (d + r) / 2;
            centre = (centre * grown + *v * (d - grown)) * (1.0f / d);
            r = grown;
            rSq = r * r;
        }
    }
    *out = CSphere3d{centre, r, rSq};
}

void ComputeBox(CBox* box, IVertex3dIterator* it, CVertex3d* base, int a, int b)
{
    for (int k = 0; k < 3; ++k)
    {
        // Inverted limits let the first vertex set both sides; with no vertices the box stays
        // inverted, min above max.
        box->min[k] = FLT_MAX;
        box->max[k] = -FLT_MAX;
    }
    int cursor = 0;
    for (CVertex3d* v = it->GetFirst(&cursor, base, a, b); v; v = it->GetNext(&cursor, base, a, b))
    {
        const float c[3] = {v->x, v->y, v->z};
        for (int k = 0; k < 3; ++k)
        {
            if (c[k] < box->min[k])
                box->min[k] = c[k];
            if (c[k] > box->max[k])
                box->max[k] = c[k];
        }
    }
}

float SegmentPointDistanceSq(const CVertex3d& p, const CVertex3d& a, const CVertex3d& b, float* sOut)
{
    const CVertex3d d = b - a;
    const float lSq = LengthSq(d);
    float s = 0;
    float result;
    // A segment of zero length has no direction to divide by; it counts as the point a, with s =
    // 0.
    if (lSq == 0)
    {
        result = DistanceSq(p, a);
    }
    else
    {
        // The projection of p on the line, as a fraction of the way from a to b. For a = (0,0,0),
        // b = (4,0,0) and p = (1,2,0), s = 4 / 16 = 0.25 and the squared distance is 4.
        s = -Dot(a - p, d) / lSq;
        if (s >= 0 && s <= 1)
        {
            result = DistanceSq(p, a + d * s);
        }
        else
        {
            const float toB = DistanceSq(p, b);
            const float toA = DistanceSq(p, a);
            if (toB <= toA)
            {
                s = 1;
                result = toB;
            }
            else
            {
                s = 0;
                result = toA;
            }
        }
    }
    if (sOut)
        *sOut = s;
    return result;
}

namespace
{

// A triangle whose normal vanishes against its edge lengths has no plane: it is treated as its
// three edges, never as a face, so it cannot report a contact with a zero normal.
bool IsDegenerate(const CVertex3d& n, const CVertex3d& e0, const CVertex3d& e2)
{
    const float nSq = LengthSq(n);
    return !(nSq > FLT_EPSILON * FLT_EPSILON * LengthSq(e0) * LengthSq(e2));
}

} // namespace

// Uses the distance to the plane where p lies over the face, otherwise the smallest edge distance.
// Vertices need no case of their own, since the edge distances are clamped to the ends.
float TrianglePointDistanceSq(const CVertex3d& p, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c)
{
    const CVertex3d raw = Cross(a - c, b - a);
    const CVertex3d* v[3] = {&a, &b, &c};
    bool outside = IsDegenerate(raw, b - a, c - a);
    CVertex3d n{0, 0, 0};
    if (!outside)
    {
        n = raw * (1.0f / std::sqrt(LengthSq(raw)));
        for (int k = 0; k < 3 && !outside; ++k)
        {
            const CVertex3d edge = *v[(k + 1) % 3] - *v[k];
            // Cross(n, edge) points into the triangle for either winding, because n follows the
            // winding; a negative product puts p beyond this edge.
            outside = Dot(p - *v[k], Cross(n, edge)) < 0;
        }
    }
    if (!outside)
    {
        const float h = Dot(a - p, n);
        return h * h;
    }
    float best = SegmentPointDistanceSq(p, a, b);
    const float bc = SegmentPointDistanceSq(p, b, c);
    const float ca = SegmentPointDistanceSq(p, c, a);
    if (bc < best)
        best = bc;
    if (ca < best)
        best = ca;
    return best;
}

// Tries face, edge and vertex in that order. The flags are reset first, so a miss leaves them all
// false and a hit sets at most one.
bool IntersectSphereTriangle(const CSphere3d& s, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c,
                             bool edgeFlags[3], bool vertexFlags[3])
{
    for (int k = 0; k < 3; ++k)
        edgeFlags[k] = vertexFlags[k] = false;
    const CVertex3d n = Cross(b - a, c - a);
    if (IsDegenerate(n, b - a, c - a))
        return false;
    const float nSq = LengthSq(n);
    const float dn = Dot(s.centre - a, n);
    const float hSq = dn * dn / nSq;
    const float rSq = s.radiusSq;
    // Equality is a miss: a sphere that merely touches the plane reports no contact.
    if (rSq <= hSq)
        return false;
    const CVertex3d* v[3] = {&a, &b, &c};
    CVertex3d e[3];
    float sk[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k)
    {
        e[k] = *v[(k + 1) % 3] - *v[k];
        // Cross(e, n) points out of the triangle and has length |e| |n|, so sk is the outward
        // distance from the edge's line times that length. The comparison with cutSq below carries
        // the same scale squared, which avoids a root.
        sk[k] = Dot(Cross(e[k], n), s.centre - *v[k]);
        if (sk[k] > 0)
            inside = false;
    }
    if (inside)
        return true;
    const float cutSq = rSq - hSq;
    for (int k = 0; k < 3; ++k)
    {
        // The circle in which the sphere cuts the plane lies wholly outside this edge's line.
        if (sk[k] >= 0 && sk[k] * sk[k] >= cutSq * (LengthSq(e[k]) * nSq))
            return false;
    }
    for (int k = 0; k < 3; ++k)
    {
        // The centre is beyond this edge and projects between its ends. The loop above has shown
        // that the circle reaches the line, so no further distance test is needed.
        if (sk[k] >= 0 && Dot(s.centre - *v[k], e[k]) >= 0 && Dot(e[k], s.centre - *v[(k + 1) % 3]) <= 0)
        {
            edgeFlags[k] = true;
            return true;
        }
    }
    const float dA = DistanceSq(s.centre, a);
    const float dB = DistanceSq(s.centre, b);
    const float dC = DistanceSq(s.centre, c);
    int nearest = 2;
    float dNear = dC;
    // On ties a wins over b and c, and b wins over c.
    if (dB < dA && dB <= dC)
    {
        nearest = 1;
        dNear = dB;
    }
    else if (dA <= dB && dA <= dC)
    {
        nearest = 0;
        dNear = dA;
    }
    if (dNear > rSq)
        return false;
    vertexFlags[nearest] = true;
    return true;
}

bool IntersectSegmentTriangle(const CVertex3d& p, const CVertex3d& q, const CVertex3d& a, const CVertex3d& b,
                              const CVertex3d& c, float* sOut)
{
    const CVertex3d n = Cross(b - a, c - a);
    if (IsDegenerate(n, b - a, c - a))
        return false;
    const CVertex3d pq = q - p;
    const float num = Dot(p - a, n);
    const float den = -Dot(pq, n);
    bool coplanar = false;
    float s = 0;
    if (den == 0)
    {
        if (num != 0)
            return false;
        coplanar = true;
    }
    else
    {
        // With a unit normal, p 3 above the plane and q 1 below it, num is 3 and den is 4, so the
        // crossing is at s = 0.75.
        s = num / den;
        if (!(s >= 0 && s <= 1))
            return false;
    }
    const CVertex3d* v[3] = {&a, &b, &c};
    CVertex3d w[3];
    for (int k = 0; k < 3; ++k)
    {
        w[k] = Cross(n, *v[(k + 1) % 3] - *v[k]);
        // Both ends beyond one edge rule out the whole segment. The coplanar case relies on this,
        // as its line test below ignores where the segment ends.
        if (Dot(p - *v[k], w[k]) < 0 && Dot(q - *v[k], w[k]) < 0)
            return false;
    }
    auto insideAll = [&](const CVertex3d& x)
    {
        for (int k = 0; k < 3; ++k)
            if (Dot(x - *v[k], w[k]) < 0)
                return false;
        return true;
    };
    bool hit;
    if (!coplanar)
    {
        hit = insideAll(p + pq * s);
    }
    else
    {
        hit = insideAll(p) || insideAll(q);
        // m lies in the plane at right angles to the segment, so d0 and d1 of opposite sign mean
        // that the edge crosses the segment's line. A coplanar hit reports s = 0.
        const CVertex3d m = Cross(n, pq);
        for (int k = 0; k < 3 && !hit; ++k)
        {
            const float d0 = Dot(*v[k] - p, m);
            const float d1 = Dot(*v[(k + 1) % 3] - p, m);
            hit = (d0 <= 0 && d1 >= 0) || (d0 >= 0 && d1 <= 0);
        }
    }
    if (hit && sOut)
        *sOut = s;
    return hit;
}

float SweepSphereSphere(const CSphere3d& resting, const CSphere3d& s0, const CSphere3d& s1)
{
    const float r0 = s0.radius + resting.radius;
    const float r1 = s1.radius + resting.radius;
    float s = 0;
    const float dSq = SegmentPointDistanceSq(resting.centre, s0.centre, s1.centre, &s);
    // The radius sum changes linearly along the path: from 2 to 4 it is 2.5 at s = 0.25.
    const float r = r0 + s * (r1 - r0);
    return dSq <= r * r ? s : -1.0f;
}

void CSweepStepper::Start(const CSphere3d& s0, const CSphere3d& s1, float stepLength)
{
    m_t = 0;
    m_centre = s0.centre;
    m_displacement = s1.centre - s0.centre;
    m_distance = std::sqrt(LengthSq(m_displacement));
    m_maxStep = m_distance < stepLength ? m_distance : stepLength;
    if (m_distance == 0 || !(m_maxStep > 0))
    {
        m_n = 0;
        m_dt = 1;
        m_step = {0, 0, 0};
    }
    else
    {
        // At least 1, since m_maxStep is no longer than the distance. The fraction is dropped
        // below, so steps can exceed stepLength: distance 10 with stepLength 4 gives 2.5, hence 2
        // steps of 5.
        const float n = m_distance / m_maxStep;
        // A bound on the sample count keeps a wild end sphere from stalling the frame.
        m_n = n < 1e6f ? static_cast<int>(n) : (n >= 1e6f ? 1000000 : 0);
        m_dt = 1.0f / static_cast<float>(m_n);
        m_step = m_displacement * m_dt;
    }
    m_remaining = m_n;
    m_radius = s0.radius;
    m_radiusChange = s1.radius - s0.radius;
    m_radiusStep = m_dt * m_radiusChange;
    m_current = s0;
}

// Start leaves the stepper on s0, so m_n calls succeed and the last one lands on the end sphere,
// up to rounding.
bool CSweepStepper::Next()
{
    --m_remaining;
    if (m_remaining < 0)
        return false;
    Advance();
    return true;
}

void CSweepStepper::Move(float sign)
{
    m_t += sign * m_dt;
    m_centre = m_centre + m_step * sign;
    m_radius += sign * m_radiusStep;
    m_current = MakeSphere(m_centre, m_radius);
}

// Leaves the position and the count alone. The time step must shrink along with the others, or T()
// would no longer match the centre.
void CSweepStepper::Halve()
{
    m_dt *= 0.5f;
    m_step = m_step * 0.5f;
    m_radiusStep *= 0.5f;
}

// Works from the whole displacement, which undoes earlier halving, but does not move the current
// sphere or time.
void CSweepStepper::SetCount(int k)
{
    if (k < 1)
    {
        m_dt = 1;
        m_step = {0, 0, 0};
    }
    else
    {
        m_dt = 1.0f / static_cast<float>(k);
        m_step = m_displacement * m_dt;
    }
    m_remaining = m_n = k;
    m_radiusStep = m_dt * m_radiusChange;
}

// Samples until one touches, then bisects the last step. On a miss *tl is not written. The bound
// must enclose the triangle, because samples that do not overlap it skip the exact test.
bool SweepSphereTriangle(const CSphere3d& s0, const CSphere3d& s1, const CSphere3d& bound, const CVertex3d& a,
                         const CVertex3d& b, const CVertex3d& c, float stepLength, float minStep, float* tl,
                         bool edgeFlags[3], bool vertexFlags[3])
{
    CSweepStepper st;
    st.Start(s0, s1, stepLength);
    bool first = true;
    for (;;)
    {
        if (SpheresOverlap(st.Current(), bound) &&
            IntersectSphereTriangle(st.Current(), a, b, c, edgeFlags, vertexFlags))
            break;
        if (!st.Next())
            return false;
        first = false;
    }
    if (first || st.Count() == 0)
    {
        *tl = 0;
        return true;
    }
    bool keptEdges[3], keptVertices[3];
    std::memcpy(keptEdges, edgeFlags, sizeof keptEdges);
    std::memcpy(keptVertices, vertexFlags, sizeof keptVertices);
    float s = stepLength;
    // Back to the last sample without contact. Each round below starts from such a sample, with
    // the touching one a single step ahead.
    st.Back();
    bool contact = false;
    for (;;)
    {
        s *= 0.5f;
        st.Halve();
        st.Advance();
        contact = IntersectSphereTriangle(st.Current(), a, b, c, edgeFlags, vertexFlags);
        if (contact)
        {
            std::memcpy(keptEdges, edgeFlags, sizeof keptEdges);
            std::memcpy(keptVertices, vertexFlags, sizeof keptVertices);
        }
        // Without a positive minStep the search ends after about 20 halvings, as 2^-20 is just
        // under 1e-6.
        if (s < minStep || (!(minStep > 0) && s < stepLength * 1e-6f))
            break;
        if (contact)
            st.Back();
    }
    // The loop ends on the sample just tested, so one step back is a time found free of contact.
    // With steps of 0.25 and contact from 0.6, stepLength 1 and minStep 0.25, the tests at 0.625,
    // 0.5625 and 0.59375 give 0.5625.
    const float t = st.T() - st.Dt();
    *tl = t > 0 ? t : 0;
    // The last test may have missed and reset the flags, so those of the latest contact are put
    // back.
    std::memcpy(edgeFlags, keptEdges, sizeof keptEdges);
    std::memcpy(vertexFlags, keptVertices, sizeof keptVertices);
    return true;
}

} // namespace CollSys
