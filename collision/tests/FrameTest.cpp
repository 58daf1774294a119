// Per-frame processing: contacts in time order, the passes, the brush handover and releases.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace CollTest;
using Log = std::vector<std::string>;

namespace
{
// A 20 x 20 floor at z = 0: triangle 0 is the half with y < x, triangle 1 the half with y > x.
struct World
{
    Mesh mesh;
    CCollSys* sys = NewCollSys();
    CCollScn* scn = nullptr;
    std::vector<std::unique_ptr<FakeOwner>> owners;

    World()
    {
        mesh.Quad(-10, -10, 10, 10, 0);
        scn = mesh.Build();
        CollSysAddScn(sys, scn);
    }
    ~World() { DeleteCollSys(sys); }

    // A physical object (group 2, all mask bits) moving from start to end this frame.
    FakeOwner& Mover(const CSphere3d& from, const CSphere3d& to, CCollScn* in = nullptr, int group = 2, int mask = -1,
                     float minStep = 0.16f, float step = 1.6f, float release = 0.32f)
    {
        owners.push_back(std::make_unique<FakeOwner>(from, to));
        FakeOwner& o = *owners.back();
        o.obj = NewCollObj(&o, minStep, step, release, group, mask);
        CSphere3d s = from;
        EXPECT_GE(CollScnAddObj(in ? in : scn, o.obj, &s), 0);
        return o;
    }
};

CVertex3d Normal(const CCollScn* s, int triangle)
{
    const CTriangle& t = s->m_triangleBase[triangle];
    const CVertex3d& a = s->m_vertexBase[t.index[0]];
    const CVertex3d& b = s->m_vertexBase[t.index[1]];
    const CVertex3d& c = s->m_vertexBase[t.index[2]];
    const CVertex3d u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    CVertex3d n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / len, n.y / len, n.z / len};
}
} // namespace

TEST(Frame, SphereFallingOntoTheFloorStopsAtTheHandWorkedTime)
{
    World w;
    FakeOwner& a = w.Mover(Sphere(-5, 0, 3, 1), Sphere(-5, 0, -0.5f, 1));
    CollObjIndicatePendingMovement(a.obj);
    EXPECT_TRUE(CollSysProcessCollisions(w.sys));
    // Samples at z = 3, 1.25, -0.5; halving from 1.25 finds z = 0.921875 touching at t = 0.59375
    // and reports the step before it.
    EXPECT_EQ(a.log, (Log{"save 0.5625", "hit 0.5625", "save 1"}));
    ASSERT_EQ(a.contacts.size(), 1u);
    const Contact& c = a.contacts[0];
    EXPECT_EQ(c.scene, w.scn);
    EXPECT_FLOAT_EQ(c.time, 0.5625f);
    EXPECT_EQ(c.triangles, (std::vector<int>{1}));
    EXPECT_TRUE(c.edges.empty() && c.vertices.empty());
    const CVertex3d n = Normal(w.scn, 1);
    EXPECT_FLOAT_EQ(n.z, 1);
    // At the reported time the sphere is clear of the floor, by less than a refinement step.
    const CSphere3d at = a.At(0.5625f);
    const float gap = at.centre.z * n.z - at.radius;
    EXPECT_GE(gap, 0);
    EXPECT_LT(gap, 0.16f);
    // The touched triangle stays disabled: the sphere rests within the release distance.
    EXPECT_EQ(a.obj->m_disabledTriangles.Count(), 1);
    // Nothing moves in the next frame.
    EXPECT_FALSE(CollSysProcessCollisions(w.sys));
    EXPECT_EQ(a.log.size(), 3u);
}

TEST(Frame, ContactsAreReportedInTimeOrderAndEveryMoverIsMovedToEachPassTime)
{
    World w;
    FakeOwner& a = w.Mover(Sphere(-5, 0, 3, 1), Sphere(-5, 0, -0.5f, 1));
    FakeOwner& b = w.Mover(Sphere(5, 0, 2, 1), Sphere(5, 0, -2, 1));
    CollObjIndicatePendingMovement(a.obj);
    CollObjIndicatePendingMovement(b.obj);
    EXPECT_TRUE(CollSysProcessCollisions(w.sys));
    // b touches first (0.25) and stops; a, swept again from 0.25 (z = 2.125, one step to -0.5),
    // is refined to local 0.375, frame time 0.25 + 0.375 * 0.75.
    EXPECT_EQ(b.log, (Log{"save 0.25", "hit 0.25", "save 0.53125", "save 1"}));
    EXPECT_EQ(a.log, (Log{"save 0.25", "save 0.53125", "hit 0.53125", "save 1"}));
    ASSERT_EQ(b.contacts.size(), 1u);
    EXPECT_EQ(b.contacts[0].triangles, (std::vector<int>{0}));
}

TEST(Frame, OnlyTheEarliestSceneIsReportedWhateverTheSceneOrder)
{
    for (bool aFirst : {true, false})
    {
        World w;
        Mesh other;
        other.Quad(-10, -10, 10, 10, 0);
        CCollScn* second = other.Build();
        CollSysAddScn(w.sys, second);
        Log order;
        FakeOwner& a = w.Mover(Sphere(-5, 0, 3, 1), Sphere(-5, 0, -0.5f, 1), aFirst ? w.scn : second);
        FakeOwner& b = w.Mover(Sphere(5, 0, 2, 1), Sphere(5, 0, -2, 1), aFirst ? second : w.scn);
        a.shared = b.shared = &order;
        a.name = "a";
        b.name = "b";
        CollObjIndicatePendingMovement(a.obj);
        CollObjIndicatePendingMovement(b.obj);
        CollSysProcessCollisions(w.sys);
        EXPECT_EQ(order, (Log{"b 0.25", "a 0.53125"})) << aFirst;
    }
}

TEST(Frame, EqualTimesInTwoScenesAreBothReportedInSceneOrder)
{
    World w;
    Mesh other;
    other.Quad(-10, -10, 10, 10, 0);
    CCollScn* second = other.Build();
    CollSysAddScn(w.sys, second); // added at the front: searched first
    Log order;
    FakeOwner& a = w.Mover(Sphere(5, 0, 2, 1), Sphere(5, 0, -2, 1), w.scn);
    FakeOwner& b = w.Mover(Sphere(5, 0, 2, 1), Sphere(5, 0, -2, 1), second);
    a.shared = b.shared = &order;
    a.name = "a";
    b.name = "b";
    CollObjIndicatePendingMovement(a.obj);
    CollObjIndicatePendingMovement(b.obj);
    CollSysProcessCollisions(w.sys);
    EXPECT_EQ(order, (Log{"b 0.25", "a 0.25"}));
}

TEST(Frame, MoverWithoutGeometryBitMeetsNothingAndEndsTheFrame)
{
    World w;
    FakeOwner& a = w.Mover(Sphere(-5, 0, 3, 1), Sphere(-5, 0, -0.5f, 1), nullptr, 0, 2);
    CollObjIndicatePendingMovement(a.obj);
    CollObjIndicatePendingMovement(a.obj); // twice counts once
    EXPECT_EQ(w.scn->MovingList().Count(), 1);
    EXPECT_FALSE(CollSysProcessCollisions(w.sys));
    EXPECT_EQ(a.log, (Log{"save 1"}));
    EXPECT_TRUE(w.scn->MovingList().IsEmpty());
}

TEST(Frame, PortalFindsThePhysicalObjectButNeverTheOtherWayRound)
{
    World w;
    // Steps of 2 and a minimum of 0.25 keep every sample exact. The portal runs from x=-4 to 4;
    // samples at x=0 first overlap the object at x=1.5, halving finds x=-0.5 touching.
    FakeOwner& portal = w.Mover(Sphere(-4, 0, 5, 1), Sphere(4, 0, 5, 1), nullptr, 0, 2, 0.25f, 2.0f, 0.16f);
    FakeOwner& body = w.Mover(Sphere(1.5f, 0, 5, 1), Sphere(1.5f, 0, 5, 1), nullptr, 2, -1, 0.25f, 2.0f, 0.32f);
    portal.stopOnContact = false;
    CollObjIndicatePendingMovement(portal.obj);
    CollObjIndicatePendingMovement(body.obj);
    EXPECT_TRUE(CollSysProcessCollisions(w.sys));
    ASSERT_EQ(portal.contacts.size(), 1u);
    EXPECT_FLOAT_EQ(portal.contacts[0].time, 0.375f);
    EXPECT_EQ(portal.contacts[0].partners, (std::vector<CCollObj*>{body.obj}));
    EXPECT_TRUE(body.contacts.empty());
    // At the end the portal is 2.5 away, beyond 1 + 1 + 0.16: its partner record goes.
    EXPECT_EQ(portal.log.back(), "partner back 4");
    EXPECT_TRUE(portal.obj->m_disabledCollObjs.IsEmpty());
}

TEST(Frame, ReleaseHappensOnlyBeyondTheReleaseDistance)
{
    World w;
    // Radius 1, release distance 0.5: exactly 1.5 above the floor stays disabled.
    FakeOwner& at = w.Mover(Sphere(-5, 0, 1.5f, 1), Sphere(-5, 0, 1.5f, 1), nullptr, 2, -1, 0.16f, 1.6f, 0.5f);
    FakeOwner& beyond = w.Mover(Sphere(-5, 0, 1.51f, 1), Sphere(-5, 0, 1.51f, 1), nullptr, 2, -1, 0.16f, 1.6f, 0.5f);
    CollObjDisableTriangle(at.obj, w.scn, &w.mesh.triangles[1], 7);
    CollObjDisableTriangle(beyond.obj, w.scn, &w.mesh.triangles[1], 7);
    CollObjDisableTriangle(beyond.obj, w.scn, &w.mesh.triangles[1], 9); // already there: kept as it is
    EXPECT_EQ(beyond.obj->m_disabledTriangles.Count(), 1);
    EXPECT_FALSE(CollSysProcessCollisions(w.sys));
    EXPECT_TRUE(at.log.empty());
    EXPECT_EQ(beyond.log, (Log{"triangle back 7"}));
}

TEST(Frame, LeavingASceneReenablesItsRecordsOnly)
{
    World w;
    Mesh other;
    other.Quad(-10, -10, 10, 10, 0);
    CCollScn* second = other.Build();
    CollSysAddScn(w.sys, second);
    FakeOwner& a = w.Mover(Sphere(-5, 0, 1, 1), Sphere(-5, 0, 1, 1));
    CSphere3d s = Sphere(-5, 0, 1, 1);
    CollScnAddObj(second, a.obj, &s);
    CollObjDisableTriangle(a.obj, w.scn, &w.mesh.triangles[1], 1);
    CollObjDisableTriangle(a.obj, second, &other.triangles[1], 2);
    CollObjDisableVertex(a.obj, w.scn, &w.mesh.vertices[0], 3);
    CollObjDisableEdge(a.obj, w.scn, w.scn->Edge(0), 5);
    // An edge is found through any record with the same index.
    CEdge copy = *w.scn->Edge(0);
    CollObjDisableEdge(a.obj, w.scn, &copy, 6);
    EXPECT_EQ(a.obj->m_disabledEdges.Count(), 1);
    CollScnRemoveObj(w.scn, a.obj->Membership(w.scn)->memberHandle);
    EXPECT_EQ(a.log, (Log{"vertex back 3", "edge back 5", "triangle back 1"}));
    EXPECT_EQ(a.obj->m_disabledTriangles.Count(), 1);
    EXPECT_EQ(a.obj->m_collisionId, 0); // still registered through the second scene
}

TEST(Frame, EnablingWithACallersCopyPassesItsUserWord)
{
    World w;
    FakeOwner& a = w.Mover(Sphere(-5, 0, 5, 1), Sphere(-5, 0, 5, 1));
    FakeOwner& b = w.Mover(Sphere(-5, 0, 5.5f, 1), Sphere(-5, 0, 5.5f, 1));
    CollObjDisableCollObj(a.obj, w.scn, b.obj, 5);
    CDisabledCollObj mine{8, w.scn, b.obj};
    CollObjEnableCollObj(a.obj, &mine);
    EXPECT_EQ(a.log, (Log{"partner back 8"}));
    EXPECT_TRUE(a.obj->m_disabledCollObjs.IsEmpty());
    // A triangle that was never disabled still tells the owner.
    CDisabledTriangle t{3, w.scn, &w.mesh.triangles[0]};
    CollObjEnableTriangle(a.obj, &t);
    EXPECT_EQ(a.log.back(), "triangle back 3");
}

TEST(Frame, OwnersMayReenableWhileTheFrameRuns)
{
    World w;
    FakeOwner& a = w.Mover(Sphere(5, 0, 2, 1), Sphere(5, 0, -2, 1));
    CollObjDisableVertex(a.obj, w.scn, &w.mesh.vertices[3], 3);
    a.onHit = [&]
    {
        // The owner finds the record it made along the set's level-0 chain.
        const DataTypes::CSkipNode* node = a.obj->m_disabledVertices.First();
        ASSERT_FALSE(CDisabledVertexSet::IsTail(node));
        CollObjEnableVertex(a.obj, static_cast<CDisabledVertex*>(node->record));
    };
    CollObjIndicatePendingMovement(a.obj);
    EXPECT_TRUE(CollSysProcessCollisions(w.sys));
    EXPECT_EQ(a.log, (Log{"save 0.25", "hit 0.25", "vertex back 3", "save 1"}));
    EXPECT_TRUE(a.obj->m_disabledVertices.IsEmpty());
}

TEST(Frame, DestroyingAPartnerReleasesTheRecordsThatNameIt)
{
    World w;
    FakeOwner& a = w.Mover(Sphere(-5, 0, 5, 1), Sphere(-5, 0, 5, 1));
    FakeOwner& b = w.Mover(Sphere(-5, 0, 5.5f, 1), Sphere(-5, 0, 5.5f, 1));
    CollObjDisableCollObj(a.obj, w.scn, b.obj, 4);
    DeleteCollObj(b.obj);
    EXPECT_EQ(a.log, (Log{"partner back 4"}));
    EXPECT_FALSE(CollSysProcessCollisions(w.sys)); // the release checks read no dead partner
}

TEST(Frame, BrushTakesTheMoverIntoItsSceneAndItsTrianglesAreMetThere)
{
    World w;
    // The brush is a 4 x 4 plate whose space is the world moved up by 3.
    Mesh plate;
    plate.Quad(-2, -2, 2, 2, 0);
    Offset space({0, 0, 3});
    FakeOwner brushOwner(Sphere(0, 0, 3, 3), Sphere(0, 0, 3, 3));
    CCollBrush* brush = BuildBrush(plate, &brushOwner, &space);
    ASSERT_NE(brush, nullptr);
    CCollScn* plateScn = brush->GetCollScn();
    CSphere3d bs = Sphere(0, 0, 3, 3);
    ASSERT_GE(CollScnAddObj(w.scn, brush, &bs), 0);
    EXPECT_GE(plateScn->GetHandle(), 0); // joined the system with its brush

    FakeOwner& a = w.Mover(Sphere(0.5f, 0.5f, 10, 1), Sphere(0.5f, 0.5f, 2, 1));
    a.SpaceOf(plateScn, {0, 0, 3});
    CollObjIndicatePendingMovement(a.obj);
    EXPECT_TRUE(CollSysProcessCollisions(w.sys));
    // No report for meeting the brush itself; the plate (z = 3 in the world) is met in its own
    // scene, where the sphere first reaches it (local 0.75, from z = 10 down to 2).
    ASSERT_EQ(a.contacts.size(), 1u);
    EXPECT_EQ(a.contacts[0].scene, plateScn);
    EXPECT_TRUE(a.contacts[0].partners.empty());
    EXPECT_NEAR(a.contacts[0].time, 0.75f, 0.02f);
    EXPECT_TRUE(a.obj->IsMemberOf(plateScn));
    const CDisabledCollObj* link = a.obj->FindDisabledCollObj(w.scn, brush);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->user, 0u);

    // Moving well clear ends the link: the mover leaves the brush's scene without a notice.
    a.NewFrame(Sphere(0.5f, 0.5f, 30, 1));
    CollObjIndicatePendingMovement(a.obj);
    CollSysProcessCollisions(w.sys);
    EXPECT_FALSE(a.obj->IsMemberOf(plateScn));
    EXPECT_EQ(a.obj->FindDisabledCollObj(w.scn, brush), nullptr);
    for (const std::string& line : a.log)
        EXPECT_NE(line.rfind("partner back", 0), 0u) << line;
    // Deleting the brush through its scene takes the whole brush.
    DeleteCollScn(plateScn);
    EXPECT_EQ(w.scn->Root()->m_members.Count() + 0, 1);
}

TEST(Frame, RemovingASceneDestroysTheObjectsItOrphans)
{
    World w;
    FakeOwner& kept = w.Mover(Sphere(-5, 0, 5, 1), Sphere(-5, 0, 5, 1));
    w.Mover(Sphere(5, 0, 5, 1), Sphere(5, 0, 5, 1)); // orphaned: the system destroys it
    CollScnRemoveObj(w.scn, kept.obj->Membership(w.scn)->memberHandle);
    CollSysRemoveScn(w.sys, w.scn->GetHandle());
    EXPECT_EQ(w.scn->GetHandle(), -1);
    DeleteCollScn(w.scn);
    DeleteCollObj(kept.obj);
}
