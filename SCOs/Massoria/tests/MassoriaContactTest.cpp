// How a reaction is shared among the contact planes that bear it, and how a placed body is stood
// upright against gravity.
#include "ContactForces.h"
#include "Massoria.h"

#include <FakeRts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using P3 = _Point3<float>;

// Carries just the normal and the share that the tests hand to ShareReaction and read back.
struct Plane
{
    P3 m_p3Normal;
    // No expected share is negative, so a plane that was skipped shows up as -1.
    float m_fNormalForce = -1.0f;
};

P3 Unit(const P3& v)
{
    // The vector must not be zero, as its length is the divisor.
    return v / v.Length();
}

// Each reaction is minus a known combination of the normals, so the shares are those weights.
TEST(ContactForces, AReactionIsSharedAmongOneTwoThreeOrMorePlanes)
{
    struct Case
    {
        const char* what;
        std::vector<P3> normals;
        P3 reaction;
        std::vector<float> shares;
    };
    const P3 slope45 = Unit({1, 0, 1});
    // A single plane takes the full length of the reaction, 5 for (3, 0, -4), and not just the 4
    // along its normal. For floor and slope, 1 * (0, 0, 1) + 1.414 * (0.707, 0, 0.707) is (1, 0,
    // 2), the reaction reversed. With four planes the parts along the normals, 6, 6, 0 and 0, are
    // scaled to add up to 6, giving 3, 3, 0 and 0; when all parts are zero, the length 8 is split
    // into four times 2.
    const Case cases[] = {
        {"one plane bears it all", {{0, 0, 1}}, {3, 0, -4}, {5}},
        {"floor and wall at right angles", {{0, 0, 1}, {1, 0, 0}}, {-3, 0, -4}, {4, 3}},
        {"floor and a 45 degree slope", {{0, 0, 1}, slope45}, {-1, 0, -2}, {1, std::sqrt(2.0f)}},
        {"the same two planes named the other way", {slope45, {0, 0, 1}}, {-1, 0, -2}, {std::sqrt(2.0f), 1}},
        {"two parallel planes halve it", {{0, 0, 1}, {0, 0, 1}}, {0, 0, -10}, {5, 5}},
        {"two opposite planes halve it", {{0, 0, 1}, {0, 0, -1}}, {0, 0, -10}, {5, 5}},
        {"a corner of floor and two walls", {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {-1, -2, -3}, {3, 1, 2}},
        {"three inclined planes", {{0, 0, 1}, {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}}, {-1.2f, -1.8f, -5.0f}, {1, 2, 3}},
        {"three normals in one plane share equally", {{1, 0, 0}, {0, 1, 0}, Unit({1, 1, 0})}, {0, 0, -9}, {3, 3, 3}},
        {"four planes by the reaction along each",
         {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
         {0, 0, -6},
         {3, 3, 0, 0}},
        {"four planes the reaction misses share equally",
         {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
         {0, 0, -8},
         {2, 2, 2, 2}},
    };
    for (const Case& c : cases)
    {
        // Names the table row in a failure, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        std::vector<Plane> planes;
        for (const P3& n : c.normals)
            planes.push_back({n});
        ShareReaction(c.reaction, planes);
        // Stops the test on a mismatch, because the loop below indexes both lists together.
        ASSERT_EQ(planes.size(), c.shares.size());
        for (std::size_t i = 0; i < planes.size(); ++i)
            EXPECT_NEAR(planes[i].m_fNormalForce, c.shares[i], 1e-4f) << "plane " << i;
    }
    // With no planes there is nobody to share with; the call must return without adding any.
    std::vector<Plane> none;
    ShareReaction(P3(1, 2, 3), none);
    EXPECT_TRUE(none.empty());
}

CGUID Guid(unsigned char n)
{
    // Different numbers give different ids, which keeps the objects of the tests apart.
    _GUID g{};
    g.Data1 = 0x300 + n;
    return CGUID(g);
}

_CCoordSystem<float> Turned(float degreesAboutZ, float degreesAboutX, const P3& at)
{
    const float z = degreesAboutZ * 0.0174532924f;
    const float x = degreesAboutX * 0.0174532924f;
    const _CMatrix3<float> rz(std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1);
    const _CMatrix3<float> rx(1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x));
    // The turn about x is applied first and the one about z second, so the x axis stays horizontal
    // and carries the heading. With 30 degrees about z it is (0.866, 0.5, 0) whatever the tilt.
    return _CCoordSystem<float>(rz * rx, at);
}

void ExpectAxis(const _CCoordSystem<float>& pose, int column, const P3& expected)
{
    // A column of the rotation is one axis of the body in world space, so column 2 is its up
    // direction.
    const P3 axis = pose.m_Rotation.Column(column);
    EXPECT_NEAR(axis.x, expected.x, 1e-5f) << "axis " << column;
    EXPECT_NEAR(axis.y, expected.y, 1e-5f) << "axis " << column;
    EXPECT_NEAR(axis.z, expected.z, 1e-5f) << "axis " << column;
}

TEST(Placement, ABodyOrientedAtGravitationIsStoodUprightWithinSixtyDegrees)
{
    FakeRts rts;
    rts.SetAsRuntime();
    DWORD frame = 20;
    Massoria::SetFrameTimeSource(&frame);
    const float c30 = std::cos(30.0f * 0.0174532924f);
    const float s30 = 0.5f;
    struct Case
    {
        const char* what;
        bool oriented;
        P3 gravity;
        float aboutZ, aboutX;
        bool upright; // false: stored as handed, with the message when oriented
        P3 x, y, z;
    };
    // Up is the reverse of gravity: (0, -5, -8.66) has length 10 and gives the z axis (0, 0.5,
    // 0.866), 30 degrees from the body's own. The 61 degree row lies just past the limit, while
    // the 45 degree rows are within it. In the heading row the x axis is already level and is
    // kept, and y follows from it and the new z.
    const Case cases[] = {
        {"tilted 45 degrees about x", true, {0, 0, -10}, 0, 45, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"the heading is kept", true, {0, 0, -10}, 30, 45, true, {c30, s30, 0}, {-s30, c30, 0}, {0, 0, 1}},
        {"upside down is too weird", true, {0, 0, -10}, 0, 180, false, {}, {}, {}},
        {"61 degrees is too weird", true, {0, 0, -10}, 0, 61, false, {}, {}, {}},
        {"90 degrees is too weird", true, {0, 0, -10}, 0, 90, false, {}, {}, {}},
        {"without gravity there is no up", true, {0, 0, 0}, 0, 45, false, {}, {}, {}},
        {"a tilted gravity gives a tilted up",
         true,
         {0, -5, -10 * c30},
         0,
         0,
         true,
         {1, 0, 0},
         {0, c30, -s30},
         {0, s30, c30}},
        {"not oriented: stored as handed", false, {0, 0, -10}, 0, 45, false, {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The runtime is shared by all rows, so messages left from an earlier one would upset the
        // counts below.
        rts.messages.clear();
        Massoria m(Guid(1), CGUID(CLSID_Massoria), nullptr);
        rts.Add(&m, "Crate");
        // Ends the loading state. Gravity and the orientation flag must also be set before SetPos,
        // which does the adjusting when the pose is handed over.
        m.AfterLoad();
        m.SetGravity(c.gravity);
        m.SetOrientedAtGravitation(c.oriented);
        const _CCoordSystem<float> pose = Turned(c.aboutZ, c.aboutX, {1, 2, 3});
        m.SetPos(pose);
        const _CCoordSystem<float>& stored = *m.GetPos();
        // Standing the body up may change only its rotation; the place must survive.
        EXPECT_FLOAT_EQ(stored.m_Translation.x, 1.0f);
        EXPECT_FLOAT_EQ(stored.m_Translation.z, 3.0f);
        if (c.upright)
        {
            ExpectAxis(stored, 0, c.x);
            ExpectAxis(stored, 1, c.y);
            ExpectAxis(stored, 2, c.z);
            EXPECT_TRUE(rts.messages.empty());
        }
        else
        {
            // A refused or unrequested adjustment must leave all three axes as handed, not partly
            // turned.
            for (int i = 0; i < 3; ++i)
                ExpectAxis(stored, i, pose.m_Rotation.Column(i));
            // Only a requested adjustment that fails is reported; an unoriented body is stored
            // silently.
            if (c.oriented)
            {
                // Must stop here if the count is wrong, because the next check reads the first
                // message.
                ASSERT_EQ(rts.messages.size(), 1u);
                EXPECT_EQ(rts.messages[0], "1 Massoria::SetPos: Can't adjust object Crate to z-axis. "
                                           "Coordinate system is to weird.");
            }
            else
                EXPECT_TRUE(rts.messages.empty());
        }
        // A placed body starts afresh: its planned end pose is where it stands, without contacts.
        EXPECT_FLOAT_EQ(m.GetEndPos().m_Translation.y, 2.0f);
        ExpectAxis(m.GetEndPos(), 2, stored.m_Rotation.Column(2));
        EXPECT_EQ(m.GetNumberTouchingObjects(), 0);
        // The body dies at the end of this pass while the runtime lives on, so it must be taken
        // out first.
        rts.Remove(m.GetHandle());
    }
}

TEST(Placement, WhileLoadingThePoseIsStoredAsHanded)
{
    FakeRts rts;
    rts.SetAsRuntime();
    Massoria m(Guid(2), CGUID(CLSID_Massoria), nullptr);
    rts.Add(&m, "Loading");
    m.SetOrientedAtGravitation(true);
    // The same tilt is stood upright in the first row of the table above. Here neither AfterLoad
    // nor SetGravity has been called, so the pose stays as it is and one message is expected.
    const _CCoordSystem<float> pose = Turned(0, 45, {});
    m.SetPos(pose);
    ExpectAxis(*m.GetPos(), 2, pose.m_Rotation.Column(2));
    ASSERT_EQ(rts.messages.size(), 1u);
    EXPECT_NE(rts.messages[0].find("Can't adjust object Loading to z-axis."), std::string::npos);
    rts.Remove(m.GetHandle());
}
} // namespace
