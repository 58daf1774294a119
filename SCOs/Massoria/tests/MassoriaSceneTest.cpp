// Physical objects in a real collision system: falling onto a floor, sliding on a slope, and two
// bodies exchanging momentum.
#include "Massoria.h"

#include <CollSys.h>
#include <FakeRts.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <ISCO_Script.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime calls these on every allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define LUDEX_COUNTS_ALLOCATIONS 1
#endif

namespace
{
using P3 = _Point3<float>;

// Heap allocations made while counting is on, seen through the address sanitizer's hooks.
bool g_counting = false;
int g_allocations = 0;
#if LUDEX_COUNTS_ALLOCATIONS
void Allocated(const volatile void*, std::size_t)
{
    if (g_counting)
        ++g_allocations;
}
void Freed(const volatile void*) {}
bool CountAllocations()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(Allocated, Freed) != 0;
    return installed;
}
#else
bool CountAllocations()
{
    return false;
}
#endif

CGUID Guid(unsigned char n)
{
    _GUID g{};
    g.Data1 = 0x100 + n;
    return CGUID(g);
}

class PhysicsScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        Massoria::SetFrameTimeSource(&frame);
        sys = NewCollSys();
    }
    void TearDown() override
    {
        objects.clear();
        // The system deletes the scenes still added to it.
        DeleteCollSys(sys);
    }
    // A quad from four corners, two triangles facing up (counter-clockwise from above).
    CollSys::CCollScn* Quad(const P3& a, const P3& b, const P3& c, const P3& d, CollSys::IQueryCollScn* query = nullptr)
    {
        auto& v = vertices.emplace_back();
        v = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}, {d.x, d.y, d.z}};
        auto& t = triangles.emplace_back();
        t = {{{0, 1, 2}}, {{0, 2, 3}}};
        CollSys::CCollScn* scn =
            NewCollScn(4, v.data(), sizeof(CollSys::CVertex3d), 2, t.data(), sizeof(CollSys::CTriangle), 1, query, 128);
        CollScnOpen(scn);
        CollScnAddSection(scn, 2);
        CollScnAddTriangle(scn, 0);
        CollScnAddTriangle(scn, 1);
        CollScnClose(scn);
        CollSysAddScn(sys, scn);
        scenes.push_back(scn);
        return scn;
    }
    Massoria& Body(unsigned char n, const P3& at, CollSys::CCollScn* scene)
    {
        objects.push_back(std::make_unique<Massoria>(Guid(n), CGUID(CLSID_Massoria), nullptr));
        Massoria& m = *objects.back();
        _CCoordSystem<float> pose;
        pose.m_Translation = at;
        m.SetPos(pose);
        m.InsertInScene(scene);
        return m;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            for (auto& o : objects)
                o->Run(0);
            CollSysProcessCollisions(sys);
        }
    }

    FakeRts rts;
    DWORD frame = 20;
    CollSys::CCollSys* sys = nullptr;
    std::vector<std::vector<CollSys::CVertex3d>> vertices;
    std::vector<std::vector<CollSys::CTriangle>> triangles;
    std::vector<CollSys::CCollScn*> scenes;
    std::vector<std::unique_ptr<Massoria>> objects;
};

TEST_F(PhysicsScene, AFallingBodyComesToRestOnTheFloor)
{
    CollSys::CCollScn* floor = Quad({-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0});
    Massoria& ball = Body(1, {0, 0, 200}, floor);
    ball.SetElasticity(0.0f);
    Frames(10);
    EXPECT_LT(ball.GetPos()->m_Translation.z, 200.0f);
    EXPECT_EQ(ball.GetNumberTouchingObjects(), 0);
    Frames(150);
    // It rests one radius above the floor, short of it by less than the release distance.
    EXPECT_GE(ball.GetPos()->m_Translation.z, 32.0f);
    EXPECT_LT(ball.GetPos()->m_Translation.z, 32.32f);
    EXPECT_LT(ball.GetVelocity().Length(), 0.05f);
    EXPECT_NEAR(ball.GetCosGroundAngle(), 1.0f, 1e-4f);
    EXPECT_GE(ball.GetNumberTouchingObjects(), 1);
    // Resting, it stays where it is.
    const P3 rest = ball.GetPos()->m_Translation;
    Frames(20);
    EXPECT_NEAR(ball.GetPos()->m_Translation.z, rest.z, 1e-3f);
    EXPECT_NEAR(ball.GetPos()->m_Translation.x, rest.x, 1e-3f);
}

// On a 30 degree slope under gravity 10 the floor takes the normal part of the weight, 8.660; the
// part along the slope, 5, is cut by the sliding friction 8.660 x tan 5 degrees = 0.758, so a
// sliding body gains 4.242 m/s each second. Below the slide angle of 5 degrees friction brakes the
// landing speed away and the adhesion then holds the body.
TEST_F(PhysicsScene, ABodySlidesDownASteepSlopeAndStaysOnAGentleOne)
{
    struct Case
    {
        float degrees;
        float gainPerSecond;
    };
    for (const Case c : {Case{30.0f, 5.0f - 8.660254f * std::tan(5.0f * 0.0174532924f)}, Case{3.0f, 0.0f}})
    {
        SCOPED_TRACE(c.degrees);
        const float a = c.degrees * 0.0174532924f;
        const float h = std::tan(a) * 1000.0f;
        CollSys::CCollScn* slope = Quad({-1000, -1000, -h}, {1000, -1000, h}, {1000, 1000, h}, {-1000, 1000, -h});
        const P3 n(-std::sin(a), 0, std::cos(a));
        // Starting just above the surface, away from the quad's diagonal.
        const P3 at = P3(300, -600, 300 * std::tan(a)) + n * 33.0f;
        Massoria& ball = Body(static_cast<unsigned char>(10 + objects.size()), at, slope);
        ball.SetElasticity(0.0f);
        ball.SetRolling(false);
        Frames(20);
        const float v20 = ball.GetVelocity().Length();
        const P3 p20 = ball.GetPos()->m_Translation;
        Frames(20);
        const P3 v = ball.GetVelocity();
        const P3 p = ball.GetPos()->m_Translation;
        EXPECT_NEAR(v.Length() - v20, c.gainPerSecond * 0.4f, 0.02f);
        // It stays on the surface, its centre one radius above the plane, and moves along it.
        EXPECT_NEAR(n.Dot(p), 32.0f, 0.3f);
        EXPECT_NEAR(n.Dot(v), 0.0f, 0.01f);
        if (c.gainPerSecond > 0)
            EXPECT_LT(v.x, 0.0f);
        else
        {
            EXPECT_LT(v.Length(), 0.02f);
            EXPECT_NEAR((p - p20).Length(), 0.0f, 1e-3f);
        }
        EXPECT_GE(ball.GetNumberTouchingObjects(), 1);
        objects.clear();
    }
}

// Head-on along x, no gravity: D = -(1 + e1 e2) m2 / (m1 + m2) ((v1 - v2).n) n for each body.
TEST_F(PhysicsScene, TwoBodiesExchangeMomentumWithTheirElasticities)
{
    struct Case
    {
        float massA, massB, elasticity, va, vb, expectA, expectB;
    };
    const Case cases[] = {
        {1, 1, 1.0f, 2, -2, -2, 2},                                    // equal masses, fully elastic: they swap
        {1, 3, 1.0f, 2, -2, -4, 0},                                    // the light one bounces off the heavy one
        {3, 1, 1.0f, 2, -2, 0, 4},           {1, 1, 1.0f, 3, 1, 1, 3}, // catching up
        {1, 1, 0.25f, 1, -1, -0.25f, 0.25f},                           // square roots 0.5: each changes by 1.25
        {1, 1, 0.0f, 2, -2, 0, 0},                                     // plastic: both stop
    };
    unsigned char id = 20;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.massB);
        SCOPED_TRACE(c.elasticity);
        CollSys::CCollScn* floor =
            Quad({-1000, -1000, -500}, {1000, -1000, -500}, {1000, 1000, -500}, {-1000, 1000, -500});
        Massoria& a = Body(id++, {-100, 0, 0}, floor);
        Massoria& b = Body(id++, {100, 0, 0}, floor);
        for (Massoria* m : {&a, &b})
        {
            m->SetGravity({0, 0, 0});
            m->SetElasticity(c.elasticity);
            m->SetRolling(false);
        }
        a.SetCollisionMass(c.massA);
        b.SetCollisionMass(c.massB);
        a.SetVelocity({c.va, 0, 0});
        b.SetVelocity({c.vb, 0, 0});
        Frames(150);
        EXPECT_NEAR(a.GetVelocity().x, c.expectA, 1e-3f);
        EXPECT_NEAR(b.GetVelocity().x, c.expectB, 1e-3f);
        EXPECT_NEAR(a.GetVelocity().y, 0.0f, 1e-5f);
        objects.clear();
    }
}

// The 136 units between the surfaces close at 4 m/s (128 units a second): they meet after 1.0625 s,
// at 68 units each, and in the 0.9375 s left the first goes back 60 units.
TEST_F(PhysicsScene, BodiesStopAtTheirContactTime)
{
    CollSys::CCollScn* floor = Quad({-1000, -1000, -500}, {1000, -1000, -500}, {1000, 1000, -500}, {-1000, 1000, -500});
    Massoria& a = Body(3, {-100, 0, 0}, floor);
    Massoria& b = Body(4, {100, 0, 0}, floor);
    for (Massoria* m : {&a, &b})
    {
        m->SetGravity({0, 0, 0});
        m->SetElasticity(1.0f);
        m->SetRolling(false);
    }
    a.SetVelocity({2, 0, 0});
    b.SetVelocity({-2, 0, 0});
    Frames(53);
    EXPECT_NEAR(a.GetPos()->m_Translation.x, -100.0f + 2 * 32 * 1.06f, 0.01f);
    Frames(1);
    EXPECT_NEAR(b.GetPos()->m_Translation.x - a.GetPos()->m_Translation.x, 64.0f + 2 * 32 * 2 * 0.0175f, 0.5f);
    Frames(46);
    EXPECT_NEAR(a.GetPos()->m_Translation.x, -92.0f, 0.5f);
    EXPECT_NEAR(b.GetPos()->m_Translation.x, 92.0f, 0.5f);
}
} // namespace

// The foot mode on a 30 degree slope under gravity 10, driven with a wished velocity each frame as
// a walking object is. The floor's normal leans 30 degrees from up, inside a foot angle of 45.
class FootOnASlope : public PhysicsScene
{
protected:
    static constexpr float kSlope = 30.0f * 0.0174532924f;
    static constexpr float kDegree = 0.0174532924f;
    Massoria& Standing(float footDegrees, float glueDegrees)
    {
        const float h = std::tan(kSlope) * 1000.0f;
        CollSys::CCollScn* slope = Quad({-1000, -1000, -h}, {1000, -1000, h}, {1000, 1000, h}, {-1000, 1000, -h});
        const P3 at = P3(300, -600, 300 * std::tan(kSlope)) + Normal() * 32.5f;
        Massoria& body = Body(static_cast<unsigned char>(40 + objects.size()), at, slope);
        body.SetElasticity(0.0f);
        body.SetRolling(false);
        body.SetFootAngle(footDegrees < 0 ? -1.0f : footDegrees * kDegree);
        body.SetGlueAngle(glueDegrees < 0 ? -1.0f : glueDegrees * kDegree);
        return body;
    }
    static P3 Normal() { return P3(-std::sin(kSlope), 0, std::cos(kSlope)); }
    void Walk(Massoria& body, const P3& wish, int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            body.SetPhysicVelocity(wish, P3());
            CollSysProcessCollisions(sys);
        }
    }
};

TEST_F(FootOnASlope, UnGluedFeetSlideDownGluedFeetHoldAndFollowTheGround)
{
    // Not glued: friction limits only the steering demand, so a body standing with a zero wish
    // slides down, braked by the sliding friction 8.660 x tan 5 degrees, as a free body would.
    {
        Massoria& body = Standing(45, -1);
        Walk(body, P3(), 20);
        EXPECT_FALSE(body.IsAirborne());
        const float v20 = body.GetVelocity().Length();
        Walk(body, P3(), 20);
        EXPECT_NEAR(body.GetVelocity().Length() - v20, (5.0f - 8.660254f * std::tan(5.0f * kDegree)) * 0.4f, 0.03f);
        EXPECT_LT(body.GetVelocity().x, 0.0f);
        objects.clear();
    }
    // Glued: it does not slide with a zero wish...
    {
        Massoria& body = Standing(45, 45);
        Walk(body, P3(), 20);
        const P3 held = body.GetPos()->m_Translation;
        Walk(body, P3(), 20);
        EXPECT_FALSE(body.IsAirborne());
        EXPECT_LT(body.GetVelocity().Length(), 1e-3f);
        EXPECT_NEAR((body.GetPos()->m_Translation - held).Length(), 0.0f, 1e-2f);
        // ...and a horizontal wish of 2 m/s becomes 2 m/s along the slope, uphill or down.
        for (const float sign : {1.0f, -1.0f})
        {
            SCOPED_TRACE(sign);
            const P3 from = body.GetPos()->m_Translation;
            Walk(body, P3(2.0f * sign, 0, 0), 10);
            const P3 v = body.GetVelocity();
            EXPECT_NEAR(v.Length(), 2.0f, 0.01f);
            EXPECT_NEAR(Normal().Dot(v), 0.0f, 0.01f);
            EXPECT_NEAR(v.x, sign * 2.0f * std::cos(kSlope), 0.01f);
            EXPECT_NEAR(Normal().Dot(body.GetPos()->m_Translation - from), 0.0f, 0.3f);
        }
        objects.clear();
    }
}

TEST_F(FootOnASlope, GroundSteeperThanTheFootAngleIsNoGround)
{
    Massoria& body = Standing(20, 20);
    Walk(body, P3(), 20);
    EXPECT_TRUE(body.IsAirborne());
    // With no ground under the feet the glue does not hold and the body flies with its wish: each
    // frame starts from the wish again, and gravity along the slope adds 5 x 0.02 m/s to it.
    const P3 v = body.GetVelocity();
    EXPECT_NEAR(v.x, -0.1f * std::cos(kSlope), 1e-3f);
    EXPECT_NEAR(v.z, -0.1f * std::sin(kSlope), 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
}

// A piece of animated geometry holding its collision scene at a pose of its own.
class TestGeometry : public ISCO_IGfxCtrlAnim
{
public:
    bool QueryInterface(DWORD, void** out) override
    {
        if (out)
            *out = nullptr;
        return false;
    }
    bool GetAttributeInfo(DWORD, Attribute*, char*, bool) override { return false; }
    void ReleaseInterface() override {}
    void TransformWorldSpaceSphereToScnSpace(CollSys::CSphere3d* s) override
    {
        const P3 c = last.InverseTransform(P3(s->centre.x, s->centre.y, s->centre.z));
        s->centre = {c.x, c.y, c.z};
    }
    void TransformWorldSpaceEdgeToScnSpace(CollSys::CVertex3d* a, CollSys::CVertex3d* b) override
    {
        for (CollSys::CVertex3d* v : {a, b})
        {
            const P3 p = last.InverseTransform(P3(v->x, v->y, v->z));
            *v = {p.x, p.y, p.z};
        }
    }
    void QueueForAfterLoad(Handle) override {}
    void OnCollision(CollSys::CCollObjCollDesc*) override {}
    void GetStartSphere(CollSys::CSphere3d*, CollSys::CCollScn*) const override {}
    void GetEndSphere(CollSys::CSphere3d*, CollSys::CCollScn*) const override {}
    void SetSaveTimeCode(float) override {}
    void ReenabledCollObjPending(CollSys::CCollObj*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledTrianglePending(CollSys::CTriangle*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledEdgePending(CollSys::CEdge*, CollSys::CCollScn*, std::uintptr_t) override {}
    void ReenabledVertexPending(CollSys::CVertex3d*, CollSys::CCollScn*, std::uintptr_t) override {}
    const char* GetAnimationName() const override { return "Lift"; }
    unsigned int GetNumKeyframes() const override { return 1; }
    void SetCurrentPosition(float) override {}
    float GetCurrentPosition() const override { return 0; }
    const _CCoordSystem<float>& GetNextUsedCoordsystem() const override { return next; }
    const _CCoordSystem<float>& GetLastUsedCoordsystem() const override { return last; }
    const _CCoordSystem<float>& GetLastCollCoordsystem() const override { return coll; }
    void GetVelocity(const P3& point, P3* linear, P3* angular) const override
    {
        asked.push_back(point);
        *linear = velocity;
        *angular = P3();
    }
    void GetInternalPointers(const Handle&, const CAnimationInfo** record, const CIndoorScene** scene) override
    {
        *record = nullptr;
        *scene = nullptr;
    }
    void SetAnimationIndex(int) override {}
    void UpdatePosition() override { ++updates; }

    _CCoordSystem<float> next, last, coll;
    P3 velocity;
    int updates = 0;
    mutable std::vector<P3> asked;
};

// The geometry stands its scene up on end: what is a wall in the scene's own space is a floor at
// z = -100 in the world, under x = 500.
class MovingScene : public PhysicsScene
{
protected:
    void SetUp() override
    {
        PhysicsScene::SetUp();
        const _CMatrix3<float> onEnd(1, 0, 0, 0, 0, -1, 0, 1, 0);
        geometry.next = geometry.last = geometry.coll = _CCoordSystem<float>(onEnd, P3(500, 0, -100));
    }
    CollSys::CCollScn* Floor()
    {
        auto local = [&](float x, float y) { return geometry.last.InverseTransform(P3(500 + x, y, -100)); };
        return Quad(local(-1000, -1000), local(1000, -1000), local(1000, 1000), local(-1000, 1000), &geometry);
    }
    TestGeometry geometry;
};

TEST_F(MovingScene, SpheresAreGivenInTheScenesSpaceAtTheGeometrysPoses)
{
    CollSys::CCollScn* floor = Floor();
    Massoria& ball = Body(60, {510, 20, 0}, floor);
    geometry.coll.m_Translation = P3(500, 0, -90);
    geometry.next.m_Translation = P3(500, 0, -110);
    CollSys::CSphere3d start{}, end{};
    static_cast<ISCO_CollObj&>(ball).GetStartSphere(&start, floor);
    static_cast<ISCO_CollObj&>(ball).GetEndSphere(&end, floor);
    // (10, 20, 90) and (10, 20, 110) from the scene's origin, stood on end: y and z trade places.
    EXPECT_NEAR(start.centre.x, 10.0f, 1e-4f);
    EXPECT_NEAR(start.centre.y, 90.0f, 1e-4f);
    EXPECT_NEAR(start.centre.z, -20.0f, 1e-4f);
    EXPECT_NEAR(end.centre.y, 110.0f, 1e-4f);
    EXPECT_NEAR(end.centre.z, -20.0f, 1e-4f);
    // A static scene takes world points.
    CollSys::CCollScn* still = Quad({-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0});
    static_cast<ISCO_CollObj&>(ball).GetStartSphere(&start, still);
    EXPECT_FLOAT_EQ(start.centre.x, 510.0f);
    EXPECT_FLOAT_EQ(start.centre.z, 0.0f);
}

TEST_F(MovingScene, ABodyRestsOnGeometryThatItsPoseLaysFlat)
{
    Massoria& ball = Body(61, {500, 300, 100}, Floor());
    ball.SetElasticity(0.0f);
    ball.SetRolling(false);
    Frames(120);
    EXPECT_NEAR(ball.GetPos()->m_Translation.z, -100.0f + 32.0f, 0.35f);
    EXPECT_NEAR(ball.GetPos()->m_Translation.x, 500.0f, 1e-2f);
    EXPECT_NEAR(ball.GetPos()->m_Translation.y, 300.0f, 1e-2f);
    EXPECT_LT(ball.GetVelocity().Length(), 0.05f);
    ASSERT_GE(ball.GetNumberTouchingObjects(), 1);
    // The ground is read through the geometry's pose: up in the world, the contact point in the
    // scene's space where the geometry is asked for its velocity.
    EXPECT_NEAR(ball.GetCosGroundAngle(), 1.0f, 1e-4f);
    EXPECT_GT(geometry.updates, 0);
    ASSERT_FALSE(geometry.asked.empty());
    const P3 q = geometry.asked.back();
    EXPECT_NEAR(q.x, 0.0f, 0.5f);
    EXPECT_NEAR(q.z, -300.0f, 0.5f);
}

// The motion step allocates nothing per call (once the class-wide lists have grown): a resting
// free body with friction, and a character standing on its foot, which looks at the triangles
// of its contact.
TEST_F(FootOnASlope, TheMotionStepAllocatesNothing)
{
    if (!CountAllocations())
        GTEST_SKIP() << "allocations are counted through the address sanitizer";
    Massoria& body = Standing(45, 20);
    bool character = true;
    body.SetIsCharacter(&character);
    CollSys::CCollScn* floor = Quad({-1000, -1000, -500}, {1000, -1000, -500}, {1000, 1000, -500}, {-1000, 1000, -500});
    Massoria& ball = Body(77, {0, 0, -460}, floor);
    ball.SetElasticity(0.0f);
    ball.SetVelocity({0.2f, 0, 0});
    for (int i = 0; i < 60; ++i)
    {
        body.SetPhysicVelocity(P3(0.5f, 0, 0), P3());
        ball.Run(0);
        CollSysProcessCollisions(sys);
    }
    ASSERT_GE(body.GetNumberTouchingObjects(), 1);
    ASSERT_GE(ball.GetNumberTouchingObjects(), 1);
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 20; ++i)
    {
        body.SetPhysicVelocity(P3(0.5f, 0, 0), P3());
        ball.Run(0);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations, 0);
}

namespace
{
// A script object whose two collision functions record what they are called with; the after
// function may set the body's velocity, and either may fail as a run of the script can.
class HookScript : public RtsObject, public ISCO_Script
{
public:
    struct Call
    {
        std::string function;
        std::vector<DATATYPEID> types;
        CGUID other;
        DWORD time = 0;
        Handle caller;
    };
    std::vector<Call> calls;
    Call pending;
    Massoria* body = nullptr;
    P3 afterVelocity;
    bool setVelocity = false, failBefore = false;

    HookScript() : RtsObject(CGUID::Create(), CGUID(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        return id == ID_ISCO_Script ? OfferInterface(static_cast<ISCO_Script*>(this), out)
                                    : RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* o, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, o, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    bool RunScript(Handle) override { return true; }
    void* FindRezitation(const char* name) override
    {
        static int before, after;
        return std::string(name) == "OnBeforeCollision"  ? &before
               : std::string(name) == "OnAfterCollision" ? &after
                                                         : nullptr;
    }
    bool RunRezitation(const char* name, void*, Handle caller) override
    {
        pending.function = name;
        pending.caller = caller;
        calls.push_back(pending);
        pending = Call{};
        if (failBefore && calls.back().function == "OnBeforeCollision")
            return false;
        if (setVelocity && calls.back().function == "OnAfterCollision" && body)
            body->SetVelocity(afterVelocity);
        return true;
    }
    bool StackReset() override
    {
        pending = Call{};
        return true;
    }
    bool StackPushParameter(DATATYPEID type, int, void* data, bool) override
    {
        pending.types.push_back(type);
        if (type == DT_SCO)
            pending.other = CGUID(*static_cast<const _GUID*>(data));
        else
            std::memcpy(&pending.time, data, 4);
        return true;
    }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID&, int&, void*&) override { return false; }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }
};
} // namespace

// The collision hooks of a falling body's script: before the collision with the floor (scenery:
// no other object) and after it, each with the game time of the impact in milliseconds (the
// runtime's time plus the frame's share up to the contact, rounded); an after hook that sets a
// velocity is followed; a failing hook is reported, and the body forgets the script.
TEST_F(PhysicsScene, CollisionHooksGetTheirArgumentsMayChangeTheVelocityAndAreDroppedWhenTheyFail)
{
    CollSys::CCollScn* floor = Quad({-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0});
    Massoria& ball = Body(5, {0, 0, 40}, floor);
    ball.SetElasticity(0.0f);
    ball.SetRolling(false);
    HookScript script;
    script.body = &ball;
    script.afterVelocity = P3(2, 0, 0);
    script.setVelocity = true;
    rts.Add(&script, "hooks");
    rts.Add(&ball, "ball");
    _GUID id = script.GetHandle().Get();
    ASSERT_TRUE(ball.SetCollisionScript(&id));
    ball.Activate(Handle(), 0);
    Frames(30);
    ASSERT_GE(script.calls.size(), 2u);
    const HookScript::Call& before = script.calls[0];
    EXPECT_EQ(before.function, "OnBeforeCollision");
    ASSERT_EQ(before.types.size(), 2u);
    EXPECT_EQ(before.types[0], DT_SCO);
    EXPECT_EQ(before.types[1], DT_DWORD);
    EXPECT_TRUE(Handle(before.other).IsNull()) << "the floor is no object";
    // The test's runtime stands at game time 0: the impact lies within its frame of 20 ms.
    EXPECT_LE(before.time, 20u);
    EXPECT_EQ(before.caller, ball.GetHandle());
    const HookScript::Call& after = script.calls[1];
    EXPECT_EQ(after.function, "OnAfterCollision");
    ASSERT_EQ(after.types.size(), 1u);
    EXPECT_EQ(after.types[0], DT_DWORD);
    EXPECT_EQ(after.time, before.time);
    // The body follows the velocity the hook set: east, on the floor.
    EXPECT_GT(ball.GetPos()->m_Translation.x, 10.0f);
    EXPECT_NEAR(ball.GetPos()->m_Translation.z, 32.0f, 0.4f);

    // A failing before hook: reported, the script is dropped, the body still lands.
    script.calls.clear();
    script.failBefore = true;
    _CCoordSystem<float> high;
    high.m_Translation = P3(0, 0, 40);
    ball.SetPos(high);
    rts.messages.clear();
    Frames(30);
    ASSERT_EQ(script.calls.size(), 1u) << "no hook after a failure";
    EXPECT_NE(std::find(rts.messages.begin(), rts.messages.end(),
                        "2 Massoria::RefineCollDesc: ball: Can't call collision callback function from object hooks. "
                        "Removing handle."),
              rts.messages.end())
        << (rts.messages.empty() ? "" : rts.messages[0]);
    _GUID now{};
    ball.GetCollisionScript(&now);
    EXPECT_TRUE(Handle(now).IsNull());
    EXPECT_NEAR(ball.GetPos()->m_Translation.z, 32.0f, 0.4f);
    script.calls.clear();
    ball.SetPos(high);
    Frames(30);
    EXPECT_TRUE(script.calls.empty()) << "forgotten";
    objects.clear();
}
