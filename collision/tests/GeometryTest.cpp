/*
 * Pins the collision geometry routines to results that can be worked out by hand. Tables of cases
 * feed spheres and segments to the triangle tests around one right triangle, and separate checks
 * cover distances, sphere relations, bounding spheres and sweeps. The expected values also fix the
 * boundary rules: a sphere that just reaches a triangle's plane is no contact, while two spheres
 * that just touch do overlap. The tests share only constants, so their order does not matter.
 */
#include "Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace CollSys;

namespace
{
CSphere3d S(float x, float y, float z, float r)
{
    return {{x, y, z}, r, r * r};
}

// The triangle A(0,0,0), B(4,0,0), C(0,4,0), facing +z.
const CVertex3d A{0, 0, 0}, B{4, 0, 0}, C{0, 4, 0};

// Feeds a plain array to ComputeSphere. It ignores the vertex base, stride and last argument
// because it holds its own vertices, which is why the tests can pass nullptr, 0, 0.
class ArrayIterator : public IVertex3dIterator
{
public:
    explicit ArrayIterator(std::vector<CVertex3d> v) : m_v(std::move(v)) {}
    CVertex3d* GetFirst(int* cursor, CVertex3d*, int, int) override
    {
        *cursor = 0;
        return m_v.empty() ? nullptr : &m_v[0];
    }
    CVertex3d* GetNext(int* cursor, CVertex3d*, int, int) override
    {
        // Advances before testing: with three vertices the cursor goes 0, 1, 2, and the call that
        // makes it 3 returns null.
        return ++*cursor < static_cast<int>(m_v.size()) ? &m_v[*cursor] : nullptr;
    }

private:
    std::vector<CVertex3d> m_v;
};
} // namespace

TEST(Geometry, SphereAgainstTriangle)
{
    struct Case
    {
        const char* what;
        CSphere3d s;
        bool hit;
        // Edge k starts at vertex k: 0 is A-B, 1 is B-C, 2 is C-A. Contact over the face flags
        // neither an edge nor a vertex.
        int edge;   // flagged edge, -1 none
        int vertex; // flagged vertex, -1 none
    };
    // The point (-0.5, 4.5) lies past the end of both edges that meet at C, so only the vertex is
    // flagged; its distance is about 0.71, under the radius 1. At (-0.8, 4.8) the distance is 1.13
    // and the contact is gone.
    const Case cases[] = {
        {"touching the plane is no contact", S(1, 1, 1, 1), false, -1, -1},
        {"centre over the face", S(1, 1, 0.5f, 1), true, -1, -1},
        {"centre in the plane inside", S(1, 1, 0, 0.1f), true, -1, -1},
        {"beside edge A-B", S(2, -0.5f, 0, 1), true, 0, -1},
        {"beside edge B-C", S(2.5f, 2.5f, 0, 1), true, 1, -1},
        {"beside edge C-A", S(-0.5f, 2, 0.2f, 1), true, 2, -1},
        {"beyond vertex C in reach", S(-0.5f, 4.5f, 0, 1), true, -1, 2},
        {"beyond vertex C out of reach", S(-0.8f, 4.8f, 0, 1), false, -1, -1},
        {"beside edge A-B out of reach", S(2, -1.5f, 0, 1), false, -1, -1},
        {"far above", S(1, 1, 5, 1), false, -1, -1},
    };
    for (const Case& c : cases)
    {
        // Not initialised, yet read below even for a miss, so the routine must write all six flags
        // whatever it returns.
        bool e[3], v[3];
        EXPECT_EQ(IntersectSphereTriangle(c.s, A, B, C, e, v), c.hit) << c.what;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(e[k], c.edge == k) << c.what << " edge " << k;
            EXPECT_EQ(v[k], c.vertex == k) << c.what << " vertex " << k;
        }
    }
}

TEST(Geometry, ZeroAreaTrianglesNeverTouch)
{
    const CVertex3d P{0, 0, 0}, Q{1, 1, 1}, R{3, 3, 3};
    bool e[3], v[3];
    EXPECT_FALSE(IntersectSphereTriangle(S(1, 1, 1, 2), P, Q, R, e, v));
    EXPECT_FALSE(IntersectSphereTriangle(S(0, 0, 0, 1), P, P, P, e, v));
    float s = -1;
    EXPECT_FALSE(IntersectSegmentTriangle({0, 0, 0}, {3, 3, 3}, P, Q, R, &s));
    // Its distance is that of its edges, so a disabled one can be released.
    EXPECT_FLOAT_EQ(TrianglePointDistanceSq({0, 0, 2}, P, Q, R), 4.0f - 4.0f / 3.0f);
}

TEST(Geometry, SegmentAgainstTriangle)
{
    struct Case
    {
        const char* what;
        CVertex3d p, q;
        bool hit;
        float s;
    };
    // A segment lying in the plane reports s = 0 when it meets the triangle: the one across C-A
    // reaches the edge halfway along, yet expects 0, not 0.5.
    const Case cases[] = {
        {"down through the face", {1, 1, 2}, {1, 1, -2}, true, 0.5f},
        {"ending on the face", {1, 1, 2}, {1, 1, 0}, true, 1.0f},
        {"stopping short", {1, 1, 2}, {1, 1, 1}, false, 0},
        {"through the plane outside", {5, 5, 1}, {5, 5, -1}, false, 0},
        {"through vertex B", {4, 0, 1}, {4, 0, -1}, true, 0.5f},
        {"parallel above", {0, 0, 1}, {4, 0, 1}, false, 0},
        {"in the plane across edge C-A", {-1, 1, 0}, {1, 1, 0}, true, 0},
        {"in the plane along edge A-B", {0, 0, 0}, {4, 0, 0}, true, 0},
        {"in the plane outside", {-1, -1, 0}, {-1, 5, 0}, false, 0},
    };
    for (const Case& c : cases)
    {
        float s = -1;
        EXPECT_EQ(IntersectSegmentTriangle(c.p, c.q, A, B, C, &s), c.hit) << c.what;
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(s, c.s) << c.what;
        }
    }
}

TEST(Geometry, DistancesAndSphereRelations)
{
    float s = -1;
    EXPECT_FLOAT_EQ(SegmentPointDistanceSq({1, 1, 0}, {0, 0, 0}, {2, 0, 0}, &s), 1);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(SegmentPointDistanceSq({3, 1, 0}, {0, 0, 0}, {2, 0, 0}, &s), 2);
    EXPECT_FLOAT_EQ(s, 1);
    // Both ends coincide, so there is no direction to project on: s is 0 and the result is 2*2 +
    // 1*1 = 5.
    EXPECT_FLOAT_EQ(SegmentPointDistanceSq({3, 1, 0}, {1, 0, 0}, {1, 0, 0}, &s), 5);
    EXPECT_FLOAT_EQ(s, 0);
    EXPECT_FLOAT_EQ(TrianglePointDistanceSq({1, 1, 3}, A, B, C), 9);
    EXPECT_FLOAT_EQ(TrianglePointDistanceSq({-3, 0, 4}, A, B, C), 25);

    EXPECT_TRUE(SpheresOverlap(S(0, 0, 0, 1), S(2, 0, 0, 1))); // touching counts
    EXPECT_FALSE(SpheresOverlap(S(0, 0, 0, 1), S(2.01f, 0, 0, 1)));
    EXPECT_TRUE(SphereContains(S(0, 0, 0, 2), S(1, 0, 0, 1)));
    EXPECT_FALSE(SphereContains(S(0, 0, 0, 2), S(1.1f, 0, 0, 1)));

    const CSphere3d m = MergeSpheres(S(0, 0, 0, 1), S(4, 0, 0, 1));
    EXPECT_FLOAT_EQ(m.centre.x, 2);
    EXPECT_FLOAT_EQ(m.radius, 3);
    EXPECT_FLOAT_EQ(m.radiusSq, 9);
    EXPECT_FLOAT_EQ(MergeSpheres(S(0, 0, 0, 5), S(1, 0, 0, 1)).radius, 5);
}

TEST(Geometry, BoundingSphereHoldsEveryVertex)
{
    std::vector<CVertex3d> cube;
    for (int i = 0; i < 8; ++i)
        cube.push_back({float(i & 1), float(i >> 1 & 1), float(i >> 2 & 1)});
    const std::vector<std::vector<CVertex3d>> sets = {
        cube,
        {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, // coincident
        {{0, 0, 0}, {10, 0, 0}, {5, 9, 0}, {5, -9, 0}, {5, 0, 9}},
    };
    for (const auto& set : sets)
    {
        ArrayIterator it(set);
        CSphere3d s;
        // Coincident vertices can give a radius of 0, where a relative margin alone allows no
        // rounding; hence the added 1e-6 below.
        ComputeSphere(&s, &it, nullptr, 0, 0);
        for (const CVertex3d& v : set)
            EXPECT_LE(DistanceSq(s.centre, v), s.radiusSq * 1.0001f + 1e-6f);
    }
    ArrayIterator none({});
    CSphere3d s;
    ComputeSphere(&s, &none, nullptr, 0, 0);
    EXPECT_EQ(s.radius, 0);
}

TEST(Geometry, SweepFindsTheFirstContactAndRefinesIt)
{
    bool e[3], v[3];
    float tl = -1;
    // Centred on the centroid; the farthest corner is about 2.98 away, so radius 3 holds the
    // triangle.
    const CSphere3d bound = S(4.0f / 3, 4.0f / 3, 0, 3);
    // Not moving, already touching: contact at once.
    EXPECT_TRUE(SweepSphereTriangle(S(1, 1, 0.5f, 1), S(1, 1, 0.5f, 1), bound, A, B, C, 1.6f, 0.16f, &tl, e, v));
    EXPECT_EQ(tl, 0);
    // Down from z=3 to z=-0.5: samples at z=3, 1.25, -0.5; halving from 1.25 tests z=0.375
    // (touch), 0.8125 (touch), 1.03125 (clear), 0.921875 (touch) and reports the step before.
    EXPECT_TRUE(SweepSphereTriangle(S(1, 1, 3, 1), S(1, 1, -0.5f, 1), bound, A, B, C, 1.6f, 0.16f, &tl, e, v));
    EXPECT_FLOAT_EQ(tl, 0.5625f);
    // Samples at z=4.5, 2.5, 0.5 (first touch, t=0.5), ...: refined between the second and third
    // sample, never later than the third; the true first touch is at t=0.4375.
    EXPECT_TRUE(SweepSphereTriangle(S(1, 1, 4.5f, 1), S(1, 1, -3.5f, 1), bound, A, B, C, 2.0f, 0.25f, &tl, e, v));
    // At z = 1 the sphere only reaches the plane, which counts as clear, so halving can return
    // exactly (4.5 - 1) / 8.
    EXPECT_FLOAT_EQ(tl, 0.4375f);
    EXPECT_FALSE(SweepSphereTriangle(S(10, 10, 3, 1), S(10, 10, -1, 1), bound, A, B, C, 1.6f, 0.16f, &tl, e, v));

    // This is the closest approach, not the first touch: from x = -4 to 4 the centre passes x = 2
    // after 6/8, though the spheres already meet at x = 0.
    EXPECT_FLOAT_EQ(SweepSphereSphere(S(2, 0, 0, 1), S(-4, 0, 0, 1), S(4, 0, 0, 1)), 0.75f);
    EXPECT_EQ(SweepSphereSphere(S(2, 5, 0, 1), S(-4, 0, 0, 1), S(4, 0, 0, 1)), -1);
}
