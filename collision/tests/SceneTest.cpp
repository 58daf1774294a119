// Building scenes: refusals, sections, edges and the sphere tree.
#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace CollTest;

// The exports called here must accept null and return their failure value: -1 for an index, handle
// or status, false for a yes or no, null for a pointer. The void functions only have to come back.
TEST(CollSys, NullArgumentsGiveTheFailureValues)
{
    EXPECT_FALSE(CollSysProcessCollisions(nullptr));
    DeleteCollSys(nullptr);
    EXPECT_EQ(CollSysAddScn(nullptr, nullptr), -1);
    CollSysRemoveScn(nullptr, 0);
    EXPECT_FALSE(CollScnOpen(nullptr));
    EXPECT_EQ(CollScnAddSection(nullptr, 1), -1);
    EXPECT_EQ(CollScnAddTriangle(nullptr, 0), -1);
    EXPECT_FALSE(CollScnClose(nullptr));
    EXPECT_EQ(CollScnAddObj(nullptr, nullptr, nullptr), -1);
    CollScnRemoveObj(nullptr, 0);
    EXPECT_EQ(CollScnWriteToStream(nullptr, nullptr), -1);
    EXPECT_EQ(NewCollObj(nullptr, 0.16f, 1.6f, 0.32f, 2, -1), nullptr);
    DeleteCollObj(nullptr);
    DeleteCollScn(nullptr);
    CollObjIndicatePendingMovement(nullptr);
    EXPECT_FALSE(DoesEdgeIntersectSphere(nullptr, nullptr, nullptr));
    EXPECT_FALSE(CollScnProcessIntersectionsWithSphere(nullptr, nullptr, 1, nullptr, false));
}

TEST(CollSys, EmptySystemProcessesNothing)
{
    CCollSys* sys = NewCollSys();
    ASSERT_NE(sys, nullptr);
    EXPECT_FALSE(CollSysProcessCollisions(sys));
    DeleteCollSys(sys);
}

TEST(CollScn, RefusesBadShapes)
{
    Mesh m;
    m.Quad(0, 0, 1, 1, 0);
    CVertex3d* v = m.vertices.data();
    CTriangle* t = m.triangles.data();
    // These three calls each spoil one argument: two vertices for triangles that name four, no
    // sections, and a leaf size of 0.
    EXPECT_EQ(NewCollScn(2, v, 12, 2, t, 12, 1, nullptr, 1), nullptr);
    EXPECT_EQ(NewCollScn(4, v, 12, 2, t, 12, 0, nullptr, 1), nullptr);
    EXPECT_EQ(NewCollScn(4, v, 12, 2, t, 12, 1, nullptr, 0), nullptr);
    Offset none({0, 0, 0});
    // The eighth argument is null, which NewCollScn accepts in the next test but a brush does not.
    EXPECT_EQ(NewCollBrush(4, v, 12, 2, t, 12, 1, nullptr, &none, 0.16f, 1.6f, 0.32f, 128, 4), nullptr);
}

TEST(CollScn, BuildStatesSectionsAndTriangles)
{
    Mesh m;
    m.Quad(0, 0, 1, 1, 0);
    m.Triangle(0, 1, 99); // names a vertex that does not exist
    // Three triangles are declared over four vertices, so index 2 exists but names vertex 99,
    // while index 3 is out of range.
    CCollScn* scn = NewCollScn(4, m.vertices.data(), 12, 3, m.triangles.data(), 12, 1, nullptr, 128);
    ASSERT_NE(scn, nullptr);
    EXPECT_EQ(CollScnAddSection(scn, 1), -1); // not open
    EXPECT_TRUE(CollScnOpen(scn));
    EXPECT_FALSE(CollScnOpen(scn));
    // A refused capacity does not use up the single section slot: the next call still gets index
    // 0.
    EXPECT_EQ(CollScnAddSection(scn, 0), -1);
    EXPECT_EQ(CollScnAddSection(scn, 1), 0);
    EXPECT_EQ(CollScnAddSection(scn, 1), -1); // maximum of one
    EXPECT_EQ(CollScnAddTriangle(scn, 0), 0);
    EXPECT_EQ(CollScnAddTriangle(scn, 1), 1); // beyond the capacity: index, no entry
    EXPECT_EQ(CollScnAddTriangle(scn, 2), -1);
    EXPECT_EQ(CollScnAddTriangle(scn, 3), -1);
    EXPECT_TRUE(CollScnClose(scn));
    EXPECT_FALSE(CollScnClose(scn));
    EXPECT_FALSE(CollScnOpen(scn));
    ASSERT_NE(scn->Root(), nullptr);
    // Only triangle 0 has an entry: the section's capacity is 1, so adding triangle 1 returned an
    // index without storing anything.
    EXPECT_EQ(scn->Root()->m_entries.size(), 1u);
    EXPECT_FALSE(scn->Root()->HasChildren());
    DeleteCollScn(scn);
}

TEST(CollScn, SharedEdgesAreOneEdgeWhateverTheirDirection)
{
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.Vertex(float(i), float(i * i % 5), float(i % 3));
    m.Triangle(3, 7, 1);
    m.Triangle(7, 3, 5);
    m.Triangle(1, 7, 3);
    CCollScn* scn = m.Build();
    ASSERT_NE(scn, nullptr);
    const CTriangleInfo& a = scn->TriangleInfo(0);
    const CTriangleInfo& b = scn->TriangleInfo(1);
    const CTriangleInfo& c = scn->TriangleInfo(2);
    // Edge k runs from corner k to the next, wrapping round, so triangle (1,7,3) has (7,3) as edge
    // 1, which matches edge 0 of (3,7,1).
    EXPECT_EQ(a.edges[0], b.edges[0]); // (3,7) and (7,3)
    EXPECT_EQ(a.edges[0], c.edges[1]);
    EXPECT_EQ(a.edges[1], c.edges[0]); // (7,1) and (1,7)
    EXPECT_NE(a.edges[0], a.edges[1]);
    const CEdge* e = scn->Edge(a.edges[0]);
    ASSERT_NE(e, nullptr);
    // The ends are kept in ascending order, so (3,7) and (7,3) describe the same edge.
    EXPECT_EQ(e->lower, 3);
    EXPECT_EQ(e->higher, 7);
    DeleteCollScn(scn);
}

TEST(CollScn, TreeSplitsAtTheMidpointAndKeepsStraddlersInTheParent)
{
    Mesh m;
    m.Quad(0, 0, 1, 1, 0);       // lower half in x
    m.Quad(3, 0, 4, 1, 0);       // upper half in x
    m.Quad(1.5f, 0, 2, 1, 0);    // ends exactly on the cut at x=2: lower
    m.Quad(1.5f, 0, 2.5f, 1, 0); // crosses the cut
    // Leaf size 1 forces a split. The quads span x from 0 to 4, so the cut falls at x = 2.
    CCollScn* scn = m.Build(1);
    ASSERT_NE(scn, nullptr);
    const CBinVolumeNode* root = scn->Root();
    ASSERT_TRUE(root->HasChildren());
    EXPECT_EQ(root->m_entries.size(), 2u);
    // Each quad adds two triangles in order, so the last one, which crosses the cut, owns numbers
    // 6 and 7.
    for (const CCollSectionEntry* e : root->m_entries)
        EXPECT_GE(e->triangle, 6);
    EXPECT_FLOAT_EQ(root->m_child[0]->m_box.max[0], 2);
    // A sphere straddling the two children stays at the root; one inside child 1 goes there.
    EXPECT_EQ(scn->FindNode(Sphere(2, 0.5f, 0, 0.3f)), root);
    EXPECT_NE(scn->FindNode(Sphere(3.5f, 0.5f, 0, 0.1f)), root);
    DeleteCollScn(scn);
}

TEST(CollScn, CoincidentTrianglesDoNotSplitForever)
{
    Mesh m;
    m.Quad(0, 0, 10, 10, 0);
    // The triangles below use this one vertex for all their corners, so no cut can separate the
    // 300 of them, though they far exceed the leaf size 4. The floor gives the root an extent that
    // can still be cut.
    const int p = m.Vertex(5, 5, 5);
    for (int i = 0; i < 300; ++i)
        m.Triangle(p, p, p);
    CCollScn* scn = m.Build(4);
    ASSERT_NE(scn, nullptr);
    EXPECT_NE(scn->Root(), nullptr);
    // Nothing to meet there: a zero-area triangle is never a face.
    CSphere3d s = Sphere(5, 5, 5, 1);
    // The sphere is centred on the very point, and the floor is 5 away. The recorder may be null
    // when only the return value is wanted.
    EXPECT_FALSE(CollScnProcessIntersectionsWithSphere(scn, &s, 1, nullptr, false));
    DeleteCollScn(scn);
}

TEST(CollScn, MembersNeedATreeAndASystemAndJoinOnce)
{
    Mesh m;
    m.Quad(-10, -10, 10, 10, 0);
    CCollSys* sys = NewCollSys();
    FakeOwner owner(Sphere(0, 0, 5, 1), Sphere(0, 0, 5, 1));
    CCollObj* obj = NewCollObj(&owner, 0.16f, 1.6f, 0.32f, 2, -1);
    CSphere3d s = Sphere(0, 0, 5, 1);

    CCollScn* open = NewCollScn(4, m.vertices.data(), 12, 2, m.triangles.data(), 12, 1, nullptr, 128);
    CollScnOpen(open);
    EXPECT_EQ(CollScnAddObj(open, obj, &s), -1); // no tree yet
    DeleteCollScn(open);

    // This scene is closed and has its tree, but a member also needs the scene to belong to a
    // system.
    CCollScn* scn = m.Build();
    EXPECT_EQ(CollScnAddObj(scn, obj, &s), -1); // in no system
    ASSERT_EQ(CollSysAddScn(sys, scn), 0);
    EXPECT_EQ(CollSysAddScn(sys, scn), -1);
    EXPECT_EQ(scn->GetHandle(), 0);
    const int h = CollScnAddObj(scn, obj, &s);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(CollScnAddObj(scn, obj, &s), -1);
    // The object carries its handle while it is a member and goes back to -1 on removal.
    EXPECT_EQ(obj->m_collisionId, 0);
    EXPECT_EQ(scn->LookupHandle(h), obj);
    CollScnRemoveObj(scn, h);
    EXPECT_EQ(obj->m_collisionId, -1);
    EXPECT_EQ(scn->LookupHandle(h), nullptr);
    // Already removed from the scene, so it has to be deleted on its own.
    DeleteCollObj(obj);
    DeleteCollSys(sys); // deletes the scene still added
}
