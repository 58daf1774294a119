#include "Durchlass.h"

#include "FakeRts.h"
#include "MemoryStorage.h"
#include "RecordingDevice.h"

#include <ISCO_CollObj.h>
#include <ISCO_IndoorGfx.h>
#include <Pixelwerk.h>
#include <Stratovis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
using P3 = _Point3<float>;

// An indoor level as the indoor plug-in makes it: a level base that also answers the indoor
// interface and records where it was asked to draw from.
class IndoorLevel : public Stratovis, public ISCO_IndoorGfx
{
public:
    IndoorLevel() : Stratovis(CGUID::Create(), CLSID_Stratovis, nullptr) {}
    CollSys::CCollScn* GetCollScn() const override { return scene; }
    void RenderBommelShadow(CRECamera&, _Point3<float>, float, unsigned int) override {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_IndoorGfx && indoor)
            return OfferInterface(static_cast<ISCO_IndoorGfx*>(this), out);
        return Stratovis::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return Stratovis::GetAttributeInfo(index, out, className, withBases);
    }
    // The level base's module keeps a runtime pointer of its own, which the fake does not set.
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool LoadLevel(const char*) override { return true; }
    const char* GetLevelPath() override { return ""; }
    void ReleaseAnimation(const CAnimationInfo*) override {}
    const CIndoorScene* GetIndoorScene() override { return nullptr; }
    void Render(CRECamera& camera, int portalIndex) override
    {
        renders.push_back(portalIndex);
        if (onRender)
            onRender(camera);
    }
    using Stratovis::Render;
    void GetBoundingBox(_Point3<float>*, _Point3<float>*) override {}

    CollSys::CCollScn* scene = nullptr;
    bool indoor = true;
    std::vector<int> renders;
    std::function<void(CRECamera&)> onRender;
};

class Resolver : public ICollIDResolver
{
public:
    bool GetHandleFromCollID(int id, Handle* out) override
    {
        const auto it = ids.find(id);
        if (it == ids.end())
            return false;
        *out = it->second;
        return true;
    }
    std::map<int, Handle> ids;
};

// A square of side 2s centred on c in the plane y = c.y, wound so that its front faces -y.
std::vector<P3> SquareFacingMinusY(const P3& c, float s)
{
    return {P3(c.x - s, c.y, c.z - s), P3(c.x + s, c.y, c.z - s), P3(c.x + s, c.y, c.z + s), P3(c.x - s, c.y, c.z + s)};
}

// A moving object as the physical objects are: a sphere owner answering the collision-object
// interface, moved by the test from its start to its end.
class Ball : public RtsObject, public ISCO_CollObj
{
public:
    Ball() : RtsObject(CGUID::Create(), CGUID::Create(), nullptr)
    {
        SetLoading(false);
        coll = NewCollObj(this, 0.16f, 1.6f, 0.16f, 2, 0);
    }
    ~Ball() override { DeleteCollObj(coll); }
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_CollObj)
            return OfferInterface(static_cast<ISCO_CollObj*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    float GetRadius() override { return 0.5f; }
    CollSys::CCollObj* GetCollObj() const override { return coll; }
    void InsertInScene(CollSys::CCollScn*) override {}
    void RemoveFromScene(CollSys::CCollScn*) override {}
    void OnCollision(CollSys::CCollObjCollDesc*) override {}
    void GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn*) const override
    {
        *out = Sphere(m_Pos.m_Translation);
    }
    void GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn*) const override { *out = Sphere(target); }
    void SetSaveTimeCode(float) override {}
    void ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}
    static CollSys::CSphere3d Sphere(const P3& c) { return {{c.x, c.y, c.z}, 0.5f, 0.25f}; }

    CollSys::CCollObj* coll = nullptr;
    P3 target{0, 0, 0};
};

class PortalWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.Add(&levelA, "LevelA");
        rts.Add(&levelB, "LevelB");
        Stratovis::SetCollIDResolver(&resolver);
    }
    void TearDown() override
    {
        Stratovis::SetCollIDResolver(nullptr);
        RE = nullptr;
    }
    std::unique_ptr<Durchlass> Portal(const char* name, IndoorLevel& level, const std::vector<P3>& polygon, int index)
    {
        auto portal = std::make_unique<Durchlass>(CGUID::Create(), CLSID_Durchlass, nullptr);
        portal->SetLoading(false);
        rts.Add(portal.get(), name);
        portal->SetLevel(level.GetHandle());
        portal->SetPortalData(&level, index, polygon.data(), static_cast<int>(polygon.size()));
        return portal;
    }
    static void Link(Durchlass& from, Durchlass& to)
    {
        _GUID guid = to.GetHandle().Get();
        from.SetDestination(&guid);
    }

    FakeRts rts;
    IndoorLevel levelA, levelB;
    Resolver resolver;
};
} // namespace

// The crossing test, worked by hand on the unit square in the plane y = 0 with its front at -y.
TEST(PortalCrossing, BehindAndInsideTheOutlineCountsAsPassed)
{
    const std::vector<P3> square = SquareFacingMinusY(P3(0, 0, 0), 1);
    const P3 n = Durchlass::PolygonNormal(square);
    EXPECT_NEAR(n.x, 0, 1e-6f);
    EXPECT_NEAR(n.y, -1, 1e-6f);
    EXPECT_NEAR(n.z, 0, 1e-6f);

    struct Case
    {
        const char* what;
        P3 p;
        bool passed;
    } cases[] = {
        {"still in front, over the middle", P3(0, -0.5f, 0), false},
        {"through the middle", P3(0, 0.5f, 0), true},
        {"exactly on the plane counts as behind", P3(0.2f, 0, -0.3f), true},
        {"behind, near a corner inside", P3(0.99f, 2, 0.99f), true},
        {"behind but beside the outline (x)", P3(1.5f, 0.5f, 0), false},
        {"behind but beside the outline (-z)", P3(0, 0.5f, -1.01f), false},
        {"moving parallel beside the polygon, in its plane", P3(3, 0, 0), false},
        {"moving parallel in front of it", P3(0.5f, -0.01f, 0.5f), false},
        {"backwards: came out in front again", P3(0, -2, 0), false},
        {"on an edge of the outline", P3(1, 0.5f, 0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Durchlass::HasPassed(square, n, c.p), c.passed) << c.what;

    // A tilted triangle: the same rules against its own plane.
    const std::vector<P3> triangle = {P3(0, 0, 0), P3(0, 0, 4), P3(4, 4, 0)};
    const P3 m = Durchlass::PolygonNormal(triangle);
    const P3 inside = (triangle[0] + triangle[1] + triangle[2]) * (1.0f / 3.0f);
    EXPECT_TRUE(Durchlass::HasPassed(triangle, m, inside - m * 0.5f));
    EXPECT_FALSE(Durchlass::HasPassed(triangle, m, inside + m * 0.5f));
    EXPECT_FALSE(Durchlass::HasPassed(triangle, m, P3(-3, 0, 0) - m * 0.5f));
    // Without an outline nothing has passed.
    EXPECT_FALSE(Durchlass::HasPassed({}, m, inside - m));
}

TEST_F(PortalWorld, ThePolygonGivesThePoseAndARepeatedCallReplacesIt)
{
    const auto polygon = SquareFacingMinusY(P3(10, 20, 30), 2);
    auto portal = Portal("A", levelA, polygon, 3);
    const _CCoordSystem<float> pos = portal->GetPosition();
    EXPECT_NEAR(pos.m_Translation.x, 10, 1e-5f);
    EXPECT_NEAR(pos.m_Translation.y, 20, 1e-5f);
    EXPECT_NEAR(pos.m_Translation.z, 30, 1e-5f);
    // Local +y is the normal; the auxiliary axis is world z, so local x = n x z and local z = x x n.
    const P3 y = pos.GetForward(), x = pos.GetRight(), z = pos.GetUp();
    EXPECT_NEAR(y.y, -1, 1e-6f);
    EXPECT_NEAR(x.x, -1, 1e-6f);
    EXPECT_NEAR(z.z, 1, 1e-6f);
    EXPECT_EQ(portal->GetPortalIndex(), 3);

    // The level hands the portal its polygon again when it reloads: one polygon, one reference.
    const DWORD refs = levelA.GetRefCount();
    portal->SetPortalData(&levelA, 4, polygon.data(), 4);
    EXPECT_EQ(portal->GetPolygon().size(), 4u);
    EXPECT_EQ(levelA.GetRefCount(), refs);
    EXPECT_EQ(portal->GetPortalIndex(), 4);

    // Fewer than three points: the index is taken, the polygon and pose stay; no collision object
    // for a portal without one.
    auto bare = Portal("Bare", levelA, {P3(0, 0, 0), P3(1, 0, 0)}, 1);
    EXPECT_TRUE(bare->GetPolygon().empty());
    bare->Run(0);
    EXPECT_EQ(bare->GetCollObj(), nullptr);

    // A level without the indoor part: refused with a message.
    levelB.indoor = false;
    auto lost = Portal("Lost", levelB, polygon, 0);
    EXPECT_TRUE(lost->GetPolygon().empty());
    ASSERT_FALSE(rts.messages.empty());
    EXPECT_EQ(rts.messages.back(),
              "2 Durchlass::SetPortalData: Can't initialize IndoorGfx interface for portal 'Lost'");
    portal->OnBeforeDelete();
    bare->OnBeforeDelete();
}

TEST_F(PortalWorld, AnObjectThatCrossesIsCarriedIntoTheDestinationLevel)
{
    // A in level A at the origin, facing -y; B in level B far away, turned a quarter about z.
    auto a = Portal("A", levelA, SquareFacingMinusY(P3(0, 0, 0), 2), 0);
    std::vector<P3> turned;
    for (const P3& p : SquareFacingMinusY(P3(0, 0, 0), 2))
        turned.push_back(P3(-p.y + 100, p.x + 50, p.z + 10));
    auto b = Portal("B", levelB, turned, 1);
    Link(*a, *b);
    Link(*b, *a);

    RtsObject ball(CGUID::Create(), CGUID::Create(), nullptr);
    ball.SetLoading(false);
    rts.Add(&ball, "Ball");
    ball.SetLevel(levelA.GetHandle());
    CollSys::CCollObj* ballColl = NewCollObj(a.get(), 0.16f, 1.6f, 0.16f, 0, 1);
    ASSERT_NE(ballColl, nullptr);
    ballColl->m_collisionId = 42;
    resolver.ids[42] = ball.GetHandle();

    // Touching makes it watched once.
    ASSERT_TRUE(a->AddMonitoredSCO(ball.GetHandle()));
    EXPECT_EQ(a->WatchedCount(), 1);

    // Still in front: the re-enable leaves it where it is, and it is no longer watched.
    _CCoordSystem<float> start;
    start.m_Translation = P3(0.5f, -1, 0.25f);
    ball.SetPos(start);
    a->ReenabledCollObjPending(ballColl, nullptr, 0);
    EXPECT_EQ(a->WatchedCount(), 0);
    EXPECT_EQ(ball.GetLevel(), levelA.GetHandle());

    // Behind and inside: moved to B's level, carried by D F P^-1.
    _CCoordSystem<float> through;
    through.m_Translation = P3(0.5f, 1, 0.25f);
    through.m_Rotation = _CMatrix3<float>::RotationZ(0.3);
    ball.SetPos(through);
    a->AddMonitoredSCO(ball.GetHandle());
    EXPECT_TRUE(a->HasSCOChangedLevel(ball.GetHandle()));
    a->ReenabledCollObjPending(ballColl, nullptr, 0);
    EXPECT_EQ(a->WatchedCount(), 0);
    EXPECT_EQ(ball.GetLevel(), levelB.GetHandle());

    const _CCoordSystem<float> pa = a->GetPosition(), pb = b->GetPosition();
    const P3 local = pa.InverseTransform(through.m_Translation);
    const P3 expected = pb.Transform(P3(-local.x, -local.y, local.z));
    const P3 got = ball.GetPos()->m_Translation;
    EXPECT_NEAR(got.x, expected.x, 1e-4f);
    EXPECT_NEAR(got.y, expected.y, 1e-4f);
    EXPECT_NEAR(got.z, expected.z, 1e-4f);
    // It went in at the back of A, so it comes out in front of B.
    EXPECT_GT((got - pb.m_Translation).Dot(b->GetNormal()), 0.0f);
    const _CMatrix3<float> turn(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    const _CMatrix3<float> rotation = pb.m_Rotation * turn * pa.m_Rotation.Transposed() * through.m_Rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ball.GetPos()->m_Rotation.m[r][c], rotation.m[r][c], 1e-5f) << r << c;

    // The transform and its inverse undo each other.
    const CRETransform t = a->ComputeTransformToDestination();
    const CREMatrix id = t.matrix * t.inverse;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);

    // Without a destination: nobody moves, the identity.
    _GUID none = {};
    a->SetDestination(&none);
    ball.SetPos(through);
    ball.SetLevel(levelA.GetHandle());
    a->AddMonitoredSCO(ball.GetHandle());
    a->ReenabledCollObjPending(ballColl, nullptr, 0);
    EXPECT_EQ(ball.GetLevel(), levelA.GetHandle());
    EXPECT_FLOAT_EQ(ball.GetPos()->m_Translation.y, 1);
    EXPECT_FLOAT_EQ(a->ComputeTransformToDestination().matrix.m[3], 0);
    EXPECT_EQ(a->WatchedCount(), 0);
    DeleteCollObj(ballColl);
    a->OnBeforeDelete();
    b->OnBeforeDelete();
}

TEST_F(PortalWorld, TheWatchedListComesFromThePoolsAndEmptiesOnFlush)
{
    auto a = Portal("A", levelA, SquareFacingMinusY(P3(0, 0, 0), 1), 0);
    std::vector<Handle> objects(300);
    for (Handle& h : objects)
    {
        h = CGUID::Create();
        ASSERT_TRUE(a->AddMonitoredSCO(h));
    }
    EXPECT_EQ(a->WatchedCount(), 300);
    EXPECT_NE(a->FindMonitoredSCO(objects[123]), nullptr);
    a->RemoveMonitoredSCO(objects[123]);
    EXPECT_EQ(a->FindMonitoredSCO(objects[123]), nullptr);
    // An object that no longer answers never counts as crossed.
    EXPECT_FALSE(a->HasSCOChangedLevel(objects[0]));
    a->FlushMonitoredSCOs();
    EXPECT_EQ(a->WatchedCount(), 0);
    EXPECT_GE(Durchlass::sm_HandleMemPool.BlockSize(), int(sizeof(Durchlass::CMonitoredSCO)));
    a->OnBeforeDelete();
}

TEST_F(PortalWorld, RunRegistersTheCollisionObjectInTheLevelSceneAndLeavesItOnDelete)
{
    std::vector<CollSys::CVertex3d> v = {{-50, -50, -5}, {50, -50, -5}, {50, 50, -5}, {-50, 50, -5}};
    std::vector<CollSys::CTriangle> t = {{{0, 1, 2}}, {{0, 2, 3}}};
    CollSys::CCollScn* scene = NewCollScn(4, v.data(), sizeof(v[0]), 2, t.data(), sizeof(t[0]), 1, nullptr, 8);
    ASSERT_NE(scene, nullptr);
    CollScnOpen(scene);
    CollScnAddSection(scene, 2);
    CollScnAddTriangle(scene, 0);
    CollScnAddTriangle(scene, 1);
    CollScnClose(scene);

    CollSys::CCollSys* sys = NewCollSys();
    const int sceneHandle = CollSysAddScn(sys, scene);
    ASSERT_GE(sceneHandle, 0);

    auto a = Portal("A", levelA, SquareFacingMinusY(P3(0, 0, 0), 3), 0);
    a->Run(0);
    EXPECT_EQ(a->GetCollObj(), nullptr) << "no scene yet: tried again next frame";
    levelA.scene = scene;
    a->Run(0);
    ASSERT_NE(a->GetCollObj(), nullptr);
    EXPECT_TRUE(a->GetCollObj()->IsMemberOf(scene));
    EXPECT_NEAR(a->GetBoundingSphere().radius, 3 * std::sqrt(2.0f), 1e-3f);
    CollSys::CSphere3d s;
    a->GetStartSphere(&s, scene);
    EXPECT_FLOAT_EQ(s.radius, a->GetBoundingSphere().radius);
    a->OnBeforeDelete();
    EXPECT_EQ(a->GetCollObj(), nullptr);
    a.reset();
    levelA.scene = nullptr;
    CollSysRemoveScn(sys, sceneHandle);
    DeleteCollScn(scene);
    DeleteCollSys(sys);
}

TEST_F(PortalWorld, InTheCollisionSystemATouchingObjectIsWatchedAndCarriedOnceThrough)
{
    std::vector<CollSys::CVertex3d> v = {{-50, -50, -50}, {50, -50, -50}, {50, 50, -50}, {-50, 50, -50}};
    std::vector<CollSys::CTriangle> t = {{{0, 1, 2}}, {{0, 2, 3}}};
    CollSys::CCollScn* scene = NewCollScn(4, v.data(), sizeof(v[0]), 2, t.data(), sizeof(t[0]), 1, nullptr, 8);
    ASSERT_NE(scene, nullptr);
    CollScnOpen(scene);
    CollScnAddSection(scene, 2);
    CollScnAddTriangle(scene, 0);
    CollScnAddTriangle(scene, 1);
    CollScnClose(scene);
    CollSys::CCollSys* sys = NewCollSys();
    const int sceneHandle = CollSysAddScn(sys, scene);
    levelA.scene = scene;

    auto a = Portal("A", levelA, SquareFacingMinusY(P3(0, 0, 0), 2), 0);
    auto b = Portal("B", levelB, SquareFacingMinusY(P3(300, 0, 0), 2), 1);
    Link(*a, *b);
    a->Run(0);
    ASSERT_NE(a->GetCollObj(), nullptr);

    Ball ball;
    rts.Add(&ball, "Ball");
    ball.SetLevel(levelA.GetHandle());
    _CCoordSystem<float> pos;
    pos.m_Translation = P3(0.5f, -1, 0);
    ball.SetPos(pos);
    ball.target = P3(0.5f, 1, 0);
    CollSys::CSphere3d start = Ball::Sphere(pos.m_Translation);
    const int member = CollScnAddObj(scene, ball.coll, &start);
    ASSERT_GE(member, 0);
    resolver.ids[ball.coll->m_collisionId] = ball.GetHandle();

    // The frame in which it passes the polygon: the portal sees it and stops colliding with it.
    CollObjIndicatePendingMovement(ball.coll);
    CollSysProcessCollisions(sys);
    EXPECT_EQ(a->WatchedCount(), 1);
    EXPECT_TRUE(a->GetCollObj()->IsCollObjDisabled(scene, ball.coll));
    pos.m_Translation = ball.target;
    ball.SetPos(pos);

    // The portal's next frame finds it behind the polygon: re-enabled, carried into B's level.
    a->Run(0);
    EXPECT_EQ(a->WatchedCount(), 0);
    EXPECT_FALSE(a->GetCollObj()->IsCollObjDisabled(scene, ball.coll));
    EXPECT_EQ(ball.GetLevel(), levelB.GetHandle());
    EXPECT_NEAR(ball.GetPos()->m_Translation.x, 300 - 0.5f, 1e-4f);
    EXPECT_NEAR(ball.GetPos()->m_Translation.y, -1, 1e-4f);

    CollScnRemoveObj(scene, member);
    a->OnBeforeDelete();
    b->OnBeforeDelete();
    levelA.scene = nullptr;
    CollSysRemoveScn(sys, sceneHandle);
    DeleteCollScn(scene);
    DeleteCollSys(sys);
}

TEST_F(PortalWorld, TheDestinationIsDrawnThroughThePortalAndSealedInDepth)
{
    CRecordingDevice device;
    device.OpenForTest(100, 100);
    RE = &device;
    CRECamera camera;
    camera.SetViewport(0, 0, 100, 100);
    camera.SetPerspective(1, 3.14159265f / 2, 1, 100);

    auto a = Portal("A", levelA, SquareFacingMinusY(P3(0, 10, 0), 5), 2);
    auto b = Portal("B", levelB, SquareFacingMinusY(P3(200, 0, 0), 5), 7);
    Link(*a, *b);

    // B draws its own level from its own section, once, and the area is sealed.
    a->RenderDestination(camera);
    ASSERT_EQ(levelB.renders, std::vector<int>{7});
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& seal = device.draws[0];
    EXPECT_EQ(seal.type, 6u);
    EXPECT_EQ(seal.fvf, 0x1C2u);
    EXPECT_EQ(seal.vertexCount, 4u);
    EXPECT_FLOAT_EQ(seal.Vertex<CLVertex>(2).x, 5);
    EXPECT_EQ(seal.Vertex<CLVertex>(0).diffuse, 0xFFFF0000u);
    EXPECT_TRUE(device.states.zTest && device.states.zWrite);
    EXPECT_EQ(device.states.zFunc, 1u);
    EXPECT_TRUE(device.states.blend);
    EXPECT_EQ(device.states.blendSrc, 0u);
    EXPECT_EQ(device.states.blendDst, 1u);
    EXPECT_EQ(device.states.cull, 0u);
    EXPECT_EQ(device.clears, 1u);

    // A portal seen through itself: with MaxUses 1 only the first level draws; both seal.
    levelB.renders.clear();
    device.draws.clear();
    int nested = 0;
    levelB.onRender = [&](CRECamera&)
    {
        // The chain of portals comes back to A.
        if (nested++ < 3)
            a->RenderDestination(camera);
    };
    a->RenderDestination(camera);
    EXPECT_EQ(levelB.renders.size(), 1u);
    EXPECT_EQ(device.draws.size(), 2u);

    // MaxUses 0: never drawn, only sealed.
    levelB.renders.clear();
    device.draws.clear();
    levelB.onRender = nullptr;
    int zero = 0;
    a->SetMaxUses(&zero);
    a->RenderDestination(camera);
    EXPECT_TRUE(levelB.renders.empty());
    EXPECT_EQ(device.draws.size(), 1u);

    // A mirror: its own level, from its own section.
    int one = 1;
    a->SetMaxUses(&one);
    Link(*a, *a);
    a->RenderDestination(camera);
    EXPECT_EQ(levelA.renders, std::vector<int>{2});

    // Not visible (behind the eye): nothing drawn, no seal.
    device.draws.clear();
    levelA.renders.clear();
    auto behind = Portal("Behind", levelA, SquareFacingMinusY(P3(0, -10, 0), 5), 5);
    Link(*behind, *b);
    behind->RenderDestination(camera);
    EXPECT_TRUE(levelB.renders.empty());
    EXPECT_TRUE(device.draws.empty());

    // No destination: nothing at all.
    _GUID none = {};
    a->SetDestination(&none);
    a->RenderDestination(camera);
    EXPECT_TRUE(device.draws.empty());
    a->OnBeforeDelete();
    b->OnBeforeDelete();
    behind->OnBeforeDelete();
}

TEST_F(PortalWorld, TheRecordIsStoredByteForByteAndACorruptOneIsRefused)
{
    auto a = Portal("A", levelA, SquareFacingMinusY(P3(0, 0, 0), 1), 0);
    auto b = Portal("B", levelB, SquareFacingMinusY(P3(5, 0, 0), 1), 0);
    Link(*a, *b);
    bool connection = true;
    int uses = 3;
    a->SetConnection(&connection);
    a->SetMaxUses(&uses);

    MemoryStorage out;
    ASSERT_EQ(a->Serialize(&out), 1);
    const std::vector<BYTE>& bytes = out.Bytes();
    // Version 1, the destination handle (1 then its 16 bytes), the flag, the count.
    ASSERT_GE(bytes.size(), 4u + 20u + 1u + 4u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    const _GUID dest = b->GetHandle().Get();
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &dest, 16), 0);
    EXPECT_EQ(bytes[24], 1);
    EXPECT_EQ(bytes[25], 3);
    EXPECT_EQ(bytes[26] | bytes[27] | bytes[28], 0);

    Durchlass copy(CGUID::Create(), CLSID_Durchlass, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    EXPECT_EQ(copy.GetDestinationHandle(), b->GetHandle());
    EXPECT_TRUE(copy.GetConnectionFlag());
    EXPECT_EQ(copy.GetMaxUsesValue(), 3);
    MemoryStorage again;
    ASSERT_EQ(copy.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes);

    // Another version, or a record cut short: refused.
    std::vector<BYTE> wrong = bytes;
    wrong[0] = 2;
    MemoryStorage badVersion(wrong);
    EXPECT_EQ(copy.Serialize(&badVersion), 0);
    MemoryStorage cut(std::vector<BYTE>(bytes.begin(), bytes.begin() + 26));
    EXPECT_EQ(copy.Serialize(&cut), 0);

    // The attribute table: three own rows, then the base's.
    Attribute row;
    char name[64] = {};
    ASSERT_TRUE(a->GetAttributeInfo(0, &row, name, true));
    EXPECT_STREQ(row.name, "Destination");
    EXPECT_EQ(row.type, DT_SCO);
    ASSERT_TRUE(a->GetAttributeInfo(2, &row, name, true));
    EXPECT_STREQ(row.name, "MaxUses");
    EXPECT_STREQ(name, "Durchlass");
    a->OnBeforeDelete();
    b->OnBeforeDelete();
}

TEST(DurchlassFactoryTest, NamesTheClass)
{
    DurchlassFactory factory;
    const _GUID guid = factory.GetClassGUID();
    EXPECT_EQ(guid.Data1, 0x05F358E1u);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_EQ(factory.GetSCOGroup(0), nullptr);
    MemoryStorage out;
    EXPECT_EQ(factory.Serialize(&out), 1);
    EXPECT_EQ(out.Bytes().size(), 4u);
}
