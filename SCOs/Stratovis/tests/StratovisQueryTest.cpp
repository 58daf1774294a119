// Queries and collision tests of the level against a small scene of the real collision system: a
// wall across the line of sight at y = 30, objects as collision spheres resolved through a table.
#include "LevelTestSupport.h"

#include "Fixtures.h"
#include "MemFileManager.h"

#include <RECamera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using CollTest::Sphere;

// Probe and owner live on the heap, so their addresses hold when the vector of members grows and
// moves its elements. obj stays null for an object placed without collision.
struct Member
{
    std::unique_ptr<LevelProbe> probe;
    std::unique_ptr<CollTest::FakeOwner> owner;
    CollSys::CCollObj* obj = nullptr;
};

class QueryTest : public ::testing::Test
{
protected:
    // Clears the class-wide state first, so nothing from an earlier test is carried over, and
    // hands the level its scene before AfterLoad runs.
    void SetUp() override
    {
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        Stratovis::SetCollIDResolver(&resolver);
        // The corners span x and z from -50 to 50. Both triangles share the diagonal from a to c,
        // which passes through the middle of the wall at x = 0, z = 0.
        const int a = mesh.Vertex(-50, 30, -50), b = mesh.Vertex(50, 30, -50), c = mesh.Vertex(50, 30, 50),
                  d = mesh.Vertex(-50, 30, 50);
        mesh.Triangle(a, b, c); // facing -y, towards the origin
        mesh.Triangle(a, c, d);
        scene = mesh.Build(1);
        CollSysAddScn(sys, scene);
        level.scene = scene;
        rts.Add(&level, "Hall");
        level.AfterLoad();
    }
    // The level lets go of its data while the collision system and the probes still exist. The
    // resolver is a member of the fixture, so the class-wide pointer to it has to be cleared
    // before the fixture is destroyed.
    void TearDown() override
    {
        level.UnloadLevelData();
        DeleteCollSys(sys);
        Stratovis::SetCollIDResolver(nullptr);
        Stratovis::ResetClassState();
    }
    // Registers an object with the runtime and the level, and on request with the collision scene.
    // The passive contact is switched on before AddSCO, and the single sight sample is the centre.
    // The returned reference stays valid after further calls, because the probe itself never
    // moves.
    LevelProbe& Place(const char* name, _Point3<float> at, float radius = 1, bool withCollision = true)
    {
        // The reference m is good only within this call: the next push_back may move the elements.
        members.push_back({});
        Member& m = members.back();
        m.probe = std::make_unique<LevelProbe>(name, nullptr);
        m.probe->centre = at;
        m.probe->radius = radius;
        m.probe->contact = true;
        m.probe->samples = {at};
        rts.Add(m.probe.get(), name);
        if (withCollision)
        {
            const CollSys::CSphere3d s = Sphere(at.x, at.y, at.z, radius);
            m.owner = std::make_unique<CollTest::FakeOwner>(s, s);
            m.obj = NewCollObj(m.owner.get(), 0.16f, 1.6f, 0.32f, 2, -1);
            // The scene takes a pointer to a writable sphere, so it gets a copy of the const one.
            CollSys::CSphere3d copy = s;
            EXPECT_GE(CollScnAddObj(scene, m.obj, &copy), 0);
            // Collision results name an object by id; this entry lets the level turn the id into
            // the probe's handle.
            resolver.table[m.obj->m_collisionId] = m.probe->GetHandle();
        }
        EXPECT_TRUE(level.AddSCO(m.probe->GetHandle()));
        return *m.probe;
    }

    // Declared first and so destroyed last: the level and the probes are gone before the runtime
    // they were added to.
    LevelRts rts;
    TableResolver resolver;
    CollTest::Mesh mesh;
    CollSys::CCollSys* sys = NewCollSys();
    CollSys::CCollScn* scene = nullptr;
    TestLevel level;
    std::vector<Member> members;
};

// Builds an eye whose column 1 is the viewing direction. forward has to be horizontal and of
// length 1, because up is fixed at +z and nothing is normalised here.
_CCoordSystem<float> Eye(_Point3<float> at, _Point3<float> forward = {0, 1, 0})
{
    _CCoordSystem<float> eye;
    eye.m_Translation = at;
    const _Point3<float> up(0, 0, 1);
    eye.m_Rotation.SetColumn(0, up.Cross(forward)); // forward x up: a right-handed frame
    eye.m_Rotation.SetColumn(1, forward);
    eye.m_Rotation.SetColumn(2, up);
    return eye;
}

TEST_F(QueryTest, ConeCases)
{
    // tanH 1, tanV 0.5, width 10, range 100: apex offset k = 10; half-width (y + 10) x 1,
    // half-height (y + 10) x 0.5.
    struct Case
    {
        _Point3<float> eye, forward, object;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {-29, 20, 0}, true},   // 29 <= 30
        {{0, 0, 0}, {0, 1, 0}, {-31, 20, 0}, false},  // 31 > 30
        {{0, 0, 0}, {0, 1, 0}, {0, 20, 14}, true},    // 14 <= 15
        {{0, 0, 0}, {0, 1, 0}, {0, 20, 16}, false},   // 16 > 15
        {{0, 0, 0}, {0, 1, 0}, {0, -1, 0}, false},    // behind the eye
        {{0, 0, 0}, {0, 1, 0}, {0, 100, 0}, true},    // at the range
        {{0, 0, 0}, {0, 1, 0}, {0, 101, 0}, false},   // beyond it
        {{0, 0, 0}, {0, 1, 0}, {10, 0, 5}, true},     // at the eye: half-width 10, half-height 5
        {{100, 0, 0}, {1, 0, 0}, {120, 29, 0}, true}, // turned eye: 20 forward, 29 to the left
        {{100, 0, 0}, {1, 0, 0}, {120, -31, 0}, false},
    };
    level.scene = nullptr; // the cone alone
    for (const Case& c : cases)
    {
        LevelProbe probe("p", nullptr);
        probe.contact = true;
        // The radius stays 1, yet the cases turn exactly at the cone's edge, so the centre
        // decides: at y = 101 the sphere still touches the range of 100, but the object counts as
        // outside.
        probe.centre = c.object;
        rts.Add(&probe, "p");
        EXPECT_EQ(level.IsObjectInConeAndVisible(Eye(c.eye, c.forward), 1, 0.5f, 10, 100, false, probe.GetHandle()),
                  c.inside)
            << c.object.x << " " << c.object.y << " " << c.object.z;
        // The probe dies at the end of this pass, so the runtime must forget it first.
        rts.Remove(probe.GetHandle());
    }
    // Its centre, the origin, lies within the cone, so only the missing interface can make the
    // answer false.
    LevelProbe plain("plain", nullptr);
    rts.Add(&plain, "plain");
    EXPECT_FALSE(level.IsObjectInConeAndVisible(Eye({0, 0, 0}), 1, 0.5f, 10, 100, false, plain.GetHandle()))
        << "without a passive contact";
    // A tangent of 0 is refused, while a width of 0 would pass the condition quoted in the
    // message.
    EXPECT_FALSE(level.IsObjectInConeAndVisible(Eye({0, 0, 0}), 0, 0.5f, 10, 100, false, plain.GetHandle()));
    EXPECT_EQ(rts.messages.back(), "1 Stratovis::IsObjectInConeAndVisible: Invalid parameters: "
                                   "!(0.000000>0 && 0.500000>0 && 10.000000>=0 && 100.000000>0)");
}

TEST_F(QueryTest, PickingAlongTheScreenRay)
{
    CRECamera camera;
    camera.SetViewport(0, 0, 200, 100);
    camera.SetPerspective(0.5f, 1.0f, 1, 1000);
    camera.SetTransform(CRETransform());
    // Placed without collision objects: picking works on the bounding spheres. "far" goes in
    // first, to show that the results are sorted by distance and not by order of placement.
    Place("far", {0, 40, 0}, 2, false);
    Place("near", {0, 25, 0}, 2, false);
    // This sphere encloses the camera and is not counted, which leaves two hits.
    Place("around", {0, 0, 0}, 5, false);
    const _Point2<float> middle(100, 50);
    ASSERT_EQ(level.GetNumObjectsOnLine(camera, middle, 1000, false), 2);
    EXPECT_EQ(rts.GetName(level.GetObjectOnLine(0)), std::string("near"));
    // The distance runs to the front of the sphere: 25 - 2 = 23, and 40 - 2 = 38 for the other.
    EXPECT_NEAR(level.GetDistanceOfObjectOnLine(0), 23, 1e-3);
    EXPECT_NEAR(level.GetDistanceOfObjectOnLine(1), 38, 1e-3);
    // An index outside the last result gives -1 as distance and a null handle.
    EXPECT_EQ(level.GetDistanceOfObjectOnLine(5), -1.0f);
    EXPECT_TRUE(level.GetObjectOnLine(-1).IsNull());
    // The wall at 30 hides what lies behind it only when the level stops the ray.
    EXPECT_EQ(level.GetNumObjectsOnLine(camera, middle, 1000, true), 1);
    // The nearest sphere begins at 23, so a reach of 20 finds none.
    EXPECT_EQ(level.GetNumObjectsOnLine(camera, middle, 20, false), 0) << "beyond the reach";
    EXPECT_EQ(level.GetNumObjectsOnLine(camera, _Point2<float>(0, 50), 1000, false), 0) << "off to the left";
}

TEST_F(QueryTest, ObjectsInRangeAndInterfacesInRange)
{
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f})
        Place("near", {x, 0, 0});
    LevelProbe& item = Place("item", {0, 5, 0});
    item.kind = eSR_ITEM;
    // The sphere comes as near as 8.5, but its centre is 10.5 away, so the range of 10 leaves it
    // out.
    Place("edge", {0, -10.5f, 0}, 2); // reaches into the sphere, centre outside
    ISCO_PassiveContact* out[8] = {};
    // count carries the capacity in and the number found out, so it is set anew before each call.
    // With room for 2, only two of the four matches are returned.
    int count = 2;
    level.GetObjectsInRange({0, 0, 0}, 10, eSR_CHARACTER, &count, out);
    EXPECT_EQ(count, 2);
    count = 8;
    level.GetObjectsInRange({0, 0, 0}, 10, eSR_CHARACTER, &count, out);
    EXPECT_EQ(count, 4);
    count = 8;
    level.GetObjectsInRange({0, 0, 0}, 10, eSR_ITEM, &count, out);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out[0], static_cast<ISCO_PassiveContact*>(&item));
    count = 8;
    level.GetObjectsInRange({0, 0, 0}, 0, eSR_ITEM, &count, out);
    EXPECT_EQ(count, 0);

    tagSCO found[8];
    count = 8;
    level.GetInterfacesInRange(tagVector{0, 0, 0}, 2000, ID_ISCO_PrecacheData, &count, found);
    EXPECT_EQ(count, 0) << "none answers the interface";
    EXPECT_EQ(rts.messages.back(), "1 Stratovis::GetInterfacesInRange: Range (2000.000000) is reduced to distance "
                                   "to wake up (960.000000).");
    count = 8;
    // The centres at 1 to 4 count; the item at 5 does not, although its sphere reaches to 4.
    level.GetInterfacesInRange(tagVector{0, 0, 0}, 4.5f, ID_ISCO_PassiveContact, &count, found);
    EXPECT_EQ(count, 4);
}

TEST_F(QueryTest, SightAndVisibility)
{
    LevelProbe& observer = Place("observer", {0, 0, 0}, 0.5f);
    LevelProbe& ahead = Place("ahead", {0, 20, 0});
    LevelProbe& behindWall = Place("behind wall", {0, 40, 0});
    LevelProbe& hidden = Place("no samples", {5, 20, 0});
    // Without sample points there is nothing to see of the object, so it is never visible, even
    // with a clear line to its centre.
    hidden.samples.clear();
    ISCO_PassiveContact* out[8] = {};
    int count = 8;
    level.GetObjectsInSight(Eye({0, 0, 0}), 1, 0.5f, 1, 100, eSR_CHARACTER, true, &count, out);
    // The observer stands at the apex and its one sample point is the eye itself: nothing lies
    // between, so it sees itself; the caller is the one to leave itself out.
    ASSERT_EQ(count, 2);
    const std::set<ISCO_PassiveContact*> seen(out, out + count);
    EXPECT_EQ(seen, (std::set<ISCO_PassiveContact*>{&observer, &ahead}))
        << "the wall hides one, the other has no sample";
    count = 8;
    // All four objects lie in the cone; the sight test above had dropped the one behind the wall
    // and the one without samples.
    level.GetObjectsInSight(Eye({0, 0, 0}), 1, 0.5f, 1, 100, eSR_CHARACTER, false, &count, out);
    EXPECT_EQ(count, 4) << "without the visibility test: the observer's own sphere reaches the cone too";
    EXPECT_TRUE(level.IsObjectVisible({0, 0, 0}, ahead.GetHandle()));
    EXPECT_FALSE(level.IsObjectVisible({0, 0, 0}, behindWall.GetHandle()));
    EXPECT_FALSE(level.IsObjectVisible({0, 0, 0}, hidden.GetHandle()));
    // An object between observer and target blocks only when it says so.
    LevelProbe& between = Place("between", {0, 10, 0});
    EXPECT_TRUE(level.IsObjectVisible({0, 0, 0}, ahead.GetHandle()));
    between.blocks = true;
    EXPECT_FALSE(level.IsObjectVisible({0, 0, 0}, ahead.GetHandle()));

    // Starts at 5 so that the 0 expected below must have been written by the refused call.
    count = 5;
    level.GetObjectsInSight(Eye({0, 0, 0}), -1, 0.5f, 1, 100, eSR_CHARACTER, true, &count, out);
    EXPECT_EQ(count, 0) << "refused parameters leave no claimed entries";
    level.scene = nullptr;
    EXPECT_TRUE(level.IsObjectVisible({0, 0, 0}, behindWall.GetHandle())) << "no scene: nothing in the way";
    count = 8;
    // Without a scene this search finds nothing even with the visibility test off, whereas
    // IsObjectVisible answers true.
    level.GetObjectsInSight(Eye({0, 0, 0}), 1, 0.5f, 1, 100, eSR_CHARACTER, false, &count, out);
    EXPECT_EQ(count, 0);
}

TEST_F(QueryTest, MovingSphereAndEdgeAgainstTheWall)
{
    float t = -1;
    tagSCO hit{};
    // t is the fraction of the path at first contact: the centre stops 5 short of the wall, at 25
    // of 60, about 0.417.
    ASSERT_TRUE(level.TestMovingSphereCollision({0, 0, 0}, {0, 60, 0}, 5, false, false, &t, &hit));
    EXPECT_EQ(Handle(static_cast<_GUID&>(hit)), level.GetHandle());
    EXPECT_NEAR(t, 25.0f / 60.0f, 1e-3);
    EXPECT_FALSE(level.TestMovingSphereCollision({0, 60, 0}, {0, 0, 0}, 5, false, false, &t, &hit))
        << "the back of the wall";
    // A miss also clears the handle, so the hit from the call before does not linger.
    EXPECT_TRUE(Handle(static_cast<_GUID&>(hit)).IsNull());
    // The first flag makes the back of the wall count as well.
    EXPECT_TRUE(level.TestMovingSphereCollision({0, 60, 0}, {0, 0, 0}, 5, true, false, &t, &hit));

    LevelProbe& crate = Place("crate", {0, 15, 0}, 2);
    // The second flag brings in objects. The crate is met with the centre at 15 - 2 - 5 = 8,
    // before the wall at 25, and the nearer hit is reported.
    ASSERT_TRUE(level.TestMovingSphereCollision({0, 0, 0}, {0, 60, 0}, 5, false, true, &t, &hit));
    EXPECT_EQ(Handle(static_cast<_GUID&>(hit)), crate.GetHandle());
    ASSERT_TRUE(level.TestMovingSphereCollision({0, 0, 0}, {0, 60, 0}, 5, false, false, &t, &hit));
    EXPECT_EQ(Handle(static_cast<_GUID&>(hit)), level.GetHandle());

    // At x = 20 the edge passes well clear of the crate. It has no radius, so it meets the wall at
    // 30 of 60.
    ASSERT_TRUE(level.TestEdgeCollision({20, 0, 0}, {20, 60, 0}, false, true, &t, &hit));
    EXPECT_NEAR(t, 0.5f, 1e-4);
    EXPECT_EQ(Handle(static_cast<_GUID&>(hit)), level.GetHandle());

    EXPECT_FALSE(level.TestMovingSphereCollision({0, 0, 0}, {0, 60, 0}, 0, false, false, &t, &hit));
    EXPECT_EQ(rts.messages.back(), "1 Stratovis::TestMovingSphereCollision: In LevelGfx 'Hall': Radius is zero.");
    level.scene = nullptr;
    rts.messages.clear();
    EXPECT_FALSE(level.TestMovingSphereCollision({0, 0, 0}, {0, 60, 0}, 0, false, false, &t, &hit));
    EXPECT_TRUE(rts.messages.empty()) << "the radius is checked only on a level with a scene";
}

TEST_F(QueryTest, RestingSphereFillsItsArraysUpToTheirCapacities)
{
    LevelProbe& crate = Place("crate", {0, 28, 0}, 2);
    tagSCO objects[4];
    unsigned int elements[4];
    unsigned int objectCount = 0, elementCount = 0;
    // The sphere touches both crate and wall, but with both capacities at 0 nothing can be stored
    // and the result is false.
    EXPECT_FALSE(level.TestSphereCollision({0, 29, 0}, 3, true, &objectCount, objects, &elementCount, elements));
    objectCount = 4;
    elementCount = 4;
    ASSERT_TRUE(level.TestSphereCollision({0, 29, 0}, 3, true, &objectCount, objects, &elementCount, elements));
    ASSERT_EQ(objectCount, 1u);
    EXPECT_EQ(Handle(static_cast<_GUID&>(objects[0])), crate.GetHandle());
    // The nearest point of the wall lies on the diagonal shared by its two triangles, so the test
    // asks for at least one and not for an exact number.
    EXPECT_GE(elementCount, 1u);
    for (unsigned int i = 0; i < elementCount; ++i)
        EXPECT_LT(elements[i], 2u) << "triangle numbers of the wall";
    objectCount = 4;
    elementCount = 4;
    // With objects left out, the wall alone makes the result true and the object count is written
    // back as 0.
    ASSERT_TRUE(level.TestSphereCollision({0, 29, 0}, 3, false, &objectCount, objects, &elementCount, elements));
    EXPECT_EQ(objectCount, 0u);
}

TEST(MaterialList, NamesAreNumberedInTheOrderTheyFirstAppear)
{
    LevelRts rts;
    rts.SetAsRuntime();
    aktenhof_test::MemFileManager files;
    const std::string text = "stone wood\tstone\nmetal\n";
    files.Add("global/materiallist.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    rts.files = &files;
    // Reset after the file manager is in place and before the level loads, so the names can only
    // come from the text above.
    Stratovis::ResetClassState();
    TestLevel level;
    rts.Add(&level, "L");
    level.AfterLoad();
    EXPECT_EQ(level.GetMaterialIndex("stone"), 0);
    EXPECT_EQ(level.GetMaterialIndex("wood"), 1);
    // The second "stone" takes no number, so "metal" gets 2 and not 3. Space, tab and line end all
    // separate names.
    EXPECT_EQ(level.GetMaterialIndex("metal"), 2);
    EXPECT_EQ(level.GetMaterialIndex("glass"), -1);
    const std::string longWord(300, 'w');
    CMaterialList list;
    // The word fills the whole length passed in, so its end is found without a separator after it.
    list.AddWords(longWord.c_str(), longWord.size());
    EXPECT_EQ(list.Find(longWord.c_str()), 0) << "long names are kept whole, never overrun";
    Stratovis::ResetClassState();
}
} // namespace
