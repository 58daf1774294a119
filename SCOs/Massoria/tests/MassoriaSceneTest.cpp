// Physical objects in a real collision system: falling onto a floor, sliding on a slope, and two
// bodies exchanging momentum.
#include "Massoria.h"

#include <CollSys.h>
#include <FakeRts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using P3 = _Point3<float>;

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
    CollSys::CCollScn* Quad(const P3& a, const P3& b, const P3& c, const P3& d)
    {
        auto& v = vertices.emplace_back();
        v = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}, {d.x, d.y, d.z}};
        auto& t = triangles.emplace_back();
        t = {{{0, 1, 2}}, {{0, 2, 3}}};
        CollSys::CCollScn* scn = NewCollScn(4, v.data(), sizeof(CollSys::CVertex3d), 2, t.data(),
                                            sizeof(CollSys::CTriangle), 1, nullptr, 128);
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

TEST_F(PhysicsScene, DISABLED_AFallingBodyComesToRestOnTheFloor)
{
    CollSys::CCollScn* floor = Quad({-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0});
    Massoria& ball = Body(1, {0, 0, 200}, floor);
    ball.SetElasticity(0.0f);
    Frames(10);
    EXPECT_LT(ball.GetPos()->m_Translation.z, 200.0f);
    Frames(150);
    EXPECT_NEAR(ball.GetPos()->m_Translation.z, 32.0f, 1.0f);
    EXPECT_LT(ball.GetVelocity().Length(), 0.05f);
    EXPECT_NEAR(ball.GetCosGroundAngle(), 1.0f, 1e-4f);
    EXPECT_GE(ball.GetNumberTouchingObjects(), 1);
}

TEST_F(PhysicsScene, DISABLED_ABodySlidesDownASteepSlope)
{
    // 30 degrees against an adhesion angle of 10: the body starts to slide downhill (-x).
    const float h = std::tan(30.0f * 0.0174532924f) * 1000.0f;
    CollSys::CCollScn* slope = Quad({-1000, -1000, -h}, {1000, -1000, h}, {1000, 1000, h}, {-1000, 1000, -h});
    Massoria& ball = Body(2, {0, 0, 40}, slope);
    ball.SetElasticity(0.0f);
    ball.SetRolling(false);
    Frames(60);
    const P3 p = ball.GetPos()->m_Translation;
    EXPECT_LT(p.x, -20.0f);
    // It stays on the surface: its centre one radius above the plane.
    const P3 n = P3(-std::sin(0.5235988f), 0, std::cos(0.5235988f));
    EXPECT_NEAR(n.Dot(p), 32.0f, 2.0f);
    EXPECT_LT(ball.GetVelocity().x, 0.0f);
}

TEST_F(PhysicsScene, DISABLED_TwoBodiesExchangeMomentumWithTheirElasticities)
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
    Frames(100);
    // Fully elastic, equal masses: the velocities swap.
    EXPECT_NEAR(a.GetVelocity().x, -2.0f, 0.05f);
    EXPECT_NEAR(b.GetVelocity().x, 2.0f, 0.05f);
    EXPECT_LT(a.GetPos()->m_Translation.x, -100.0f);
}
} // namespace
