// The intersection queries and the two geometry functions through the exports.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace CollTest;

namespace
{
// The 20 x 20 floor of triangles 0 (y < x) and 1 (y > x), and a wall at x = 8 facing -x.
struct Room
{
    Mesh mesh;
    CCollSys* sys = NewCollSys();
    CCollScn* scn = nullptr;
    FakeOwner owner{Sphere(-5, 5, 2, 1), Sphere(-5, 5, 2, 1)};
    CCollObj* member = nullptr;

    Room()
    {
        mesh.Quad(-10, -10, 10, 10, 0);
        mesh.WallX(8, -10, 0, 10, 10);
        scn = mesh.Build(1);
        // The scene has to be in the system before a member can join it; CollScnAddObj returns -1
        // otherwise.
        CollSysAddScn(sys, scn);
        // The 2 is the member's group bit: the queries below find it with masks 2 and -2, but not
        // with 4.
        member = NewCollObj(&owner, 0.16f, 1.6f, 0.32f, 2, -1);
        CSphere3d s = Sphere(-5, 5, 2, 1);
        CollScnAddObj(scn, member, &s);
    }
    // Runs before the fields are destroyed, so the owner still exists while the system deletes the
    // scene and its object.
    ~Room() { DeleteCollSys(sys); }
};

// Works on a copy, so the tests do not depend on the order in which triangles are reported.
std::vector<int> Sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}
} // namespace

TEST(Query, SegmentAgainstTheScene)
{
    Room room;
    struct Case
    {
        const char* what;
        CVertex3d a, b;
        bool hit;
        float time;
        std::vector<int> triangles;
    };
    // Times are fractions of the segment: z from 1 to -3 reaches the floor after 1/4, and x from 0
    // to 10 reaches the wall after 8/10. The segment along y = -10 lies in the floor's plane, so
    // both floor triangles give time 0 and survive the trim together.
    const Case cases[] = {
        {"down through triangle 1", {-5, 3, 2}, {-5, 3, -2}, true, 0.5f, {1}},
        {"down through the shared diagonal", {2, 2, 1}, {2, 2, -3}, true, 0.25f, {0, 1}},
        {"along the floor's edge y=-10, through the corner of 1", {-10, -10, 0}, {10, -10, 0}, true, 0, {0, 1}},
        {"into the wall", {0, 0, 4}, {10, 0, 4}, true, 0.8f, {2}},
        {"above everything", {-5, 3, 2}, {5, 3, 2}, false, 0, {}},
        {"beside the floor", {11, 11, 1}, {11, 11, -1}, false, 0, {}},
    };
    for (const Case& c : cases)
    {
        CVertex3d a = c.a, b = c.b;
        Recorder rec;
        EXPECT_EQ(CollScnProcessIntersectionsWithEdge(room.scn, &a, &b, 1, &rec, true), c.hit) << c.what;
        if (!c.hit)
        {
            EXPECT_EQ(rec.calls, 0) << c.what;
            continue;
        }
        ASSERT_EQ(rec.calls, 1) << c.what;
        EXPECT_FLOAT_EQ(rec.time, c.time) << c.what;
        ASSERT_EQ(rec.contacts.size(), 1u);
        EXPECT_EQ(Sorted(rec.contacts[0].triangles), c.triangles) << c.what;
    }
}

TEST(Query, SphereAgainstTrianglesAndMembers)
{
    Room room;
    struct Case
    {
        const char* what;
        CSphere3d s;
        // Bit 0 selects the triangles and higher bits select member groups: 1 is triangles only,
        // -2 everything but triangles, -1 both.
        int mask;
        bool trim;
        bool hit;
        // Kept apart from hit because the two can disagree: the trimmed members-only query returns
        // true, yet its contact is dropped and the recorder is not called.
        int calls;
        std::vector<int> triangles;
        size_t partners;
    };
    const Case cases[] = {
        {"cutting the floor", Sphere(-5, 3, 0.5f, 1), 1, true, true, 1, {1}, 0},
        {"touching the floor's plane only", Sphere(-5, 3, 1, 1), 1, true, false, 0, {}, 0},
        {"in the corner of floor and wall", Sphere(7.5f, -9, 0.5f, 1), 1, true, true, 1, {0, 2, 3}, 0},
        // Members are found with time 2.0: trimmed away against the scene's time 0...
        {"members only, trimmed", Sphere(-5, 5, 3, 1), -2, true, true, 0, {}, 0},
        // ...and reported without trim.
        {"members only", Sphere(-5, 5, 3, 1), -2, false, true, 1, {}, 1},
        {"members of another group", Sphere(-5, 5, 3, 1), 4, false, false, 0, {}, 0},
        {"both, trimmed", Sphere(-5, 5, 0.8f, 1), -1, true, true, 1, {1}, 0},
    };
    for (const Case& c : cases)
    {
        CSphere3d s = c.s;
        Recorder rec;
        EXPECT_EQ(CollScnProcessIntersectionsWithSphere(room.scn, &s, c.mask, &rec, c.trim), c.hit) << c.what;
        EXPECT_EQ(rec.calls, c.calls) << c.what;
        if (rec.calls == 0)
            continue;
        ASSERT_EQ(rec.contacts.size(), 1u) << c.what;
        EXPECT_EQ(Sorted(rec.contacts[0].triangles), c.triangles) << c.what;
        // In the last case the member overlaps as well (centres 1.2 apart, radii 2 together), but
        // its time 2.0 loses to the triangle's 0, so no partner is left.
        EXPECT_EQ(rec.contacts[0].partners.size(), c.partners) << c.what;
        if (c.partners)
        {
            EXPECT_EQ(rec.contacts[0].partners[0], room.member);
        }
    }
}

TEST(Query, MovingSphereGivesTheSweepTime)
{
    Room room;
    // Relative to the floor at z = 0 this is the path from the triangle sweep test, with the same
    // step arguments, so 0.5625 is expected again.
    CSphere3d a = Sphere(-5, 3, 3, 1), b = Sphere(-5, 3, -0.5f, 1);
    Recorder rec;
    EXPECT_TRUE(CollScnProcessIntersectionsWithMovingSphere(room.scn, &a, &b, 1.6f, 0.16f, 1, &rec, true));
    EXPECT_FLOAT_EQ(rec.time, 0.5625f);
    // Against the member at (-5, 5, 2), radius 1: closest approach of the path at s = 0.5.
    CSphere3d c = Sphere(-9, 5, 2, 1), d = Sphere(-1, 5, 2, 1);
    EXPECT_TRUE(CollScnProcessIntersectionsWithMovingSphere(room.scn, &c, &d, 1.6f, 0.16f, 2, &rec, true));
    // The centres coincide halfway along the path; the spheres already touch at x = -7, which
    // would be 0.25.
    EXPECT_FLOAT_EQ(rec.time, 0.5f);
    ASSERT_EQ(rec.contacts.size(), 1u);
    EXPECT_EQ(rec.contacts[0].partners.size(), 1u);
    // Passes 8 above the floor and 6 above the member's centre, and stops 3 short of the wall with
    // radius 1, so even mask -1 finds nothing.
    CSphere3d e = Sphere(-5, 3, 8, 1), f = Sphere(5, 3, 8, 1);
    EXPECT_FALSE(CollScnProcessIntersectionsWithMovingSphere(room.scn, &e, &f, 1.6f, 0.16f, -1, &rec, true));
}

TEST(Query, BrushesAreSearchedInTheirOwnSpace)
{
    Room room;
    Mesh plate;
    plate.Quad(-2, -2, 2, 2, 0);
    // Places the plate, built at z = 0, at z = 4 in the scene, so the segment has to be carried
    // into the brush's space.
    Offset space({0, 0, 4});
    FakeOwner brushOwner(Sphere(0, 0, 4, 3), Sphere(0, 0, 4, 3));
    CCollBrush* brush = BuildBrush(plate, &brushOwner, &space);
    ASSERT_NE(brush, nullptr);
    CCollScn* plateScn = brush->GetCollScn();
    CSphere3d bs = Sphere(0, 0, 4, 3);
    CollScnAddObj(room.scn, brush, &bs);

    CVertex3d a{1, 0.5f, 6}, b{1, 0.5f, -2}; // through the plate at z=4, then the floor
    Recorder rec;
    EXPECT_TRUE(CollScnProcessIntersectionsWithEdge(room.scn, &a, &b, -1, &rec, false));
    // Without trim both surfaces stay although they are met at different times: z runs from 6 to
    // -2, which gives the plate 2/8 and the floor 6/8. The reported time is the smaller one.
    ASSERT_EQ(rec.contacts.size(), 2u);
    EXPECT_FLOAT_EQ(rec.time, 0.25f);
    const auto plateHit =
        std::find_if(rec.contacts.begin(), rec.contacts.end(), [&](const Contact& c) { return c.scene == plateScn; });
    ASSERT_NE(plateHit, rec.contacts.end());
    EXPECT_EQ(plateHit->triangles, (std::vector<int>{0}));
    // Without the geometry bit the brush is not searched and is no partner either.
    Recorder none;
    EXPECT_FALSE(CollScnProcessIntersectionsWithEdge(room.scn, &a, &b, 4, &none, false));
}

TEST(Query, EdgeAgainstSphere)
{
    struct Case
    {
        CSphere3d s;
        CVertex3d a, b;
        bool hit;
    };
    // Exact contact counts here, unlike sphere against triangle. Past the end, the distance to the
    // end point decides: 1.5 from x = 1 misses with radius 1, 0.5 hits.
    const Case cases[] = {
        {Sphere(0, 1, 0, 1), {-1, 0, 0}, {1, 0, 0}, true}, // grazing: exactly the radius
        {Sphere(0, 1.01f, 0, 1), {-1, 0, 0}, {1, 0, 0}, false},
        {Sphere(2.5f, 0, 0, 1), {-1, 0, 0}, {1, 0, 0}, false}, // beyond the end
        {Sphere(1.5f, 0, 0, 1), {-1, 0, 0}, {1, 0, 0}, true},
        {Sphere(0, 0, 0, 1), {0.5f, 0, 0}, {0.5f, 0, 0}, true}, // a point
    };
    for (const Case& c : cases)
    {
        CSphere3d s = c.s;
        CVertex3d a = c.a, b = c.b;
        EXPECT_EQ(DoesEdgeIntersectSphere(&s, &a, &b), c.hit) << c.s.centre.x << " " << c.s.centre.y;
    }
}

TEST(Query, ComputeSphere3dOverASceneAndATriangle)
{
    Room room;
    CSphere3d s;
    ComputeSphere3d(&s, room.scn, room.scn->m_vertexBase, room.scn->m_vertexStride, 0);
    for (const CVertex3d& v : room.mesh.vertices)
    {
        const float dx = v.x - s.centre.x, dy = v.y - s.centre.y, dz = v.z - s.centre.z;
        EXPECT_LE(dx * dx + dy * dy + dz * dz, s.radiusSq * 1.0001f);
    }
    CTriangleInfo::CVertexIterator it(&room.mesh.triangles[0]);
    ComputeSphere3d(&s, &it, room.mesh.vertices.data(), sizeof(CVertex3d), 0);
    // The bound the scene keeps for triangle 0 must equal one computed afresh from its corners.
    EXPECT_FLOAT_EQ(s.radiusSq, room.scn->TriangleInfo(0).bound.radiusSq);
    // The scene iterates only with a cursor and a last argument that is not negative.
    int cursor = 0;
    EXPECT_EQ(room.scn->GetFirst(&cursor, nullptr, 0, -1), nullptr);
}
