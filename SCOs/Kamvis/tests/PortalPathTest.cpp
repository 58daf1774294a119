// The portal frames and section path tables a level gets when it is loaded: which sections and
// portals each section reaches through chains of portals, how far, and by which of its own
// portals; and a level whose portal data cannot give a frame refused.
#include "IndoorLevelBuilder.h"
#include "KamvisTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float None = 3.402823466e38f;

class PortalPathTest : public ::testing::Test
{
protected:
    void SetUp() override { rts.SetAsRuntime(); }
    bool Load(const igp::Level& level)
    {
        rts.files.Add("paths.igp", igp::Write(level));
        rts.messages.clear();
        return scene.Create("paths.igp");
    }
    std::string Messages() const
    {
        std::string all;
        for (const std::string& m : rts.messages)
            all += m + "\n";
        return all;
    }
    const tagVisEntry& ToSection(std::uint32_t from, std::uint32_t to) const
    {
        return scene.sectionPaths[from].toSection[to];
    }
    const tagVisEntry& ToPortal(std::uint32_t from, std::uint32_t to) const
    {
        return scene.sectionPaths[from].toPortal[to];
    }

    IndoorRts rts;
    CIndoorScene scene;
};

void ExpectEntry(const tagVisEntry& e, bool reachable, float distance, std::int32_t firstPortal, const char* what)
{
    EXPECT_EQ(e.reachable, reachable) << what;
    EXPECT_NEAR(e.distance, distance, distance == None ? 0.0f : 1e-4f) << what;
    EXPECT_EQ(e.firstPortal, firstPortal) << what;
}

// Three boxes in a row along y, joined by a portal each way in the walls at y 10 and 20:
// portals 0 (0 to 1), 1 (1 to 0), 2 (1 to 2), 3 (2 to 1).
IndoorLevelBuilder Corridor()
{
    IndoorLevelBuilder b;
    b.Box(-5, 5, 0, 10);
    b.Box(-5, 5, 10, 20);
    b.Box(-5, 5, 20, 30);
    b.PortalAtY(0, 1, 10, -2, 2);
    b.PortalAtY(1, 0, 10, -2, 2);
    b.PortalAtY(1, 2, 20, -2, 2);
    b.PortalAtY(2, 1, 20, -2, 2);
    return b;
}

TEST_F(PortalPathTest, ACorridorIsSeenThroughFromEitherEnd)
{
    ASSERT_TRUE(Load(Corridor().Build())) << Messages();
    ASSERT_EQ(scene.sectionPaths.size(), 3u);
    ASSERT_EQ(scene.portalFrames.size(), 4u);
    // From the first box everything is reached by its one portal; the far wall's portal lies 10
    // beyond it.
    ExpectEntry(ToSection(0, 0), true, 0, -1, "itself");
    ExpectEntry(ToSection(0, 1), true, 0, 0, "next box");
    ExpectEntry(ToSection(0, 2), true, 0, 0, "last box");
    ExpectEntry(ToPortal(0, 0), true, 0, 0, "own portal");
    ExpectEntry(ToPortal(0, 2), true, 10, 0, "far portal of the next box");
    ExpectEntry(ToPortal(0, 3), true, 10, 0, "its other side");
    // The same from the other end, through portal 3.
    ExpectEntry(ToSection(2, 0), true, 0, 3, "first box from the last");
    ExpectEntry(ToPortal(2, 1), true, 10, 3, "first wall from the last box");
    ExpectEntry(ToPortal(2, 0), true, 10, 3, "its other side");
    // The middle box reaches both neighbours directly.
    ExpectEntry(ToSection(1, 0), true, 0, 1, "middle to first");
    ExpectEntry(ToSection(1, 2), true, 0, 2, "middle to last");
    EXPECT_FALSE(scene.sectionPaths[0].visible);
}

TEST_F(PortalPathTest, ASectionRoundTheCornerGetsThePortalDistance)
{
    // The side box joins the middle one by a portal in its side wall near the first box, out of
    // sight of the first box's portal.
    IndoorLevelBuilder b;
    b.Box(-5, 5, 0, 10);
    b.Box(-5, 5, 10, 20);
    b.Box(5, 15, 10, 20);
    b.PortalAtY(0, 1, 10, -2, 2);       // 0
    b.PortalAtY(1, 0, 10, -2, 2);       // 1
    b.PortalAtX(1, 2, 5, 10.5f, 11.5f); // 2
    b.PortalAtX(2, 1, 5, 10.5f, 11.5f); // 3
    ASSERT_TRUE(Load(b.Build())) << Messages();
    const float corner = std::sqrt(5.0f * 5.0f + 1.0f); // from (0, 10, 1.5) to (5, 11, 1.5)
    ExpectEntry(ToPortal(0, 2), false, corner, 0, "side portal out of sight");
    // Not seen, but ranked by the distance of the portal that leads there.
    ExpectEntry(ToSection(0, 2), false, corner, 0, "side box");
    ExpectEntry(ToSection(1, 2), true, 0, 2, "side box from the middle");
}

TEST_F(PortalPathTest, EdgeCasesOfTheTables)
{
    {
        IndoorLevelBuilder b;
        b.Box(0, 10, 0, 10);
        ASSERT_TRUE(Load(b.Build())) << Messages();
        ASSERT_EQ(scene.sectionPaths.size(), 1u);
        ExpectEntry(ToSection(0, 0), true, 0, -1, "one section");
        EXPECT_TRUE(scene.portalFrames.empty());
        scene.Destroy();
        EXPECT_TRUE(scene.sectionPaths.empty());
    }
    {
        // A portal that leads nowhere is reached in its own section and not traced.
        IndoorLevelBuilder b;
        b.Box(-5, 5, 0, 10);
        b.Box(-5, 5, 10, 20);
        b.PortalAtY(0, -1, 10, -2, 2);
        ASSERT_TRUE(Load(b.Build())) << Messages();
        ExpectEntry(ToPortal(0, 0), true, 0, 0, "portal to nowhere");
        ExpectEntry(ToSection(0, 1), false, None, -1, "the box behind it");
        scene.Destroy();
    }
    {
        // A portal out of the level is never passed through.
        IndoorLevelBuilder b;
        b.Box(-5, 5, 0, 10);
        b.Box(-5, 5, 10, 20);
        b.PortalAtY(0, 1, 10, -2, 2, "Exit");
        b.PortalAtY(1, 0, 10, -2, 2, "Back");
        ASSERT_TRUE(Load(b.Build())) << Messages();
        ExpectEntry(ToPortal(0, 0), true, 0, 0, "named portal");
        ExpectEntry(ToSection(0, 1), false, None, -1, "behind a named portal");
        ExpectEntry(ToSection(1, 0), false, None, -1, "behind the other named portal");
        scene.Destroy();
    }
    {
        // Two sections joined by a portal each way reach each other at distance 0.
        IndoorLevelBuilder b;
        b.Box(-5, 5, 0, 10);
        b.Box(-5, 5, 10, 20);
        b.PortalAtY(0, 1, 10, -2, 2);
        b.PortalAtY(1, 0, 10, -2, 2);
        ASSERT_TRUE(Load(b.Build())) << Messages();
        ExpectEntry(ToSection(0, 1), true, 0, 0, "first to second");
        ExpectEntry(ToSection(1, 0), true, 0, 1, "second to first");
    }
}

TEST_F(PortalPathTest, PortalFramesHaveTheNormalAsYAxis)
{
    ASSERT_TRUE(Load(Corridor().Build())) << Messages();
    // Wall portal (-2..2, 10, 0..3): normal -y, up z, x axis -x.
    const _CCoordSystem<float>& wall = scene.portalFrames[0];
    const float expected[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(wall.m_Rotation.m[i / 3][i % 3], expected[i], 1e-6f) << i;
    EXPECT_NEAR(wall.m_Translation.y, 10, 1e-6f);
    EXPECT_NEAR(wall.m_Translation.z, 1.5f, 1e-6f);
    // A floor portal, normal (0, 0, 1), takes (0, 1, 0) as up.
    const tagPortalVertex floor[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const _CCoordSystem<float> f = CIndoorScene::PortalFrame(floor, 4);
    const float floorExpected[9] = {-1, 0, 0, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(f.m_Rotation.m[i / 3][i % 3], floorExpected[i], 1e-6f) << i;
    EXPECT_NEAR(f.m_Translation.x, 0.5f, 1e-6f);
}

TEST_F(PortalPathTest, APortalOfTwoPointsIsRefused)
{
    igp::Level l = Corridor().Build();
    l.portals[2].vertexCount = 2;
    EXPECT_FALSE(Load(l));
    EXPECT_FALSE(scene.IsLoaded());
    EXPECT_TRUE(scene.sectionPaths.empty());
    EXPECT_TRUE(rts.Said("a portal has fewer than three points")) << (rts.messages.empty() ? "" : rts.messages[0]);
    EXPECT_TRUE(rts.Said("No valid levelfile (paths.igp)"));
}
} // namespace
