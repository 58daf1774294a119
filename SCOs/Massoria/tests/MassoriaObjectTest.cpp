// The physical object's accessors, attribute clamps and stored form.
#include "Massoria.h"

#include <CCollObj.h>
#include <FakeRts.h>
#include <MemoryStorage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
CGUID Guid(unsigned char n)
{
    _GUID g{};
    g.Data1 = n;
    return CGUID(g);
}

// Only the runtime is shared; each test makes its own objects, so changed masks and angles do not
// carry over.
class MassoriaObject : public ::testing::Test
{
protected:
    void SetUp() override { rts.SetAsRuntime(); }
    FakeRts rts;
    DWORD frame = 20;
};

// Reaches an attribute by its row: asks for rows from 0 up until one has the name, then calls that
// row's setter. False means that the setter refused or that no row has the name.
bool SetAttr(Massoria& m, const char* name, void* value)
{
    Attribute row{};
    for (DWORD i = 0; m.GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.set(&m, value);
    return false;
}
// The same search for reading. When no row matches, value keeps what it held, so a caller that
// ignores the result may be looking at its own input.
bool GetAttr(Massoria& m, const char* name, void* value)
{
    Attribute row{};
    for (DWORD i = 0; m.GetAttributeInfo(i, &row, nullptr, true); ++i)
        if (std::strcmp(row.name, name) == 0)
            return row.get(&m, value);
    return false;
}

// The angles are in radians: 0.1745 is 10 degrees and 0.0873 is 5. The foot and glue angles start
// at -1, which stands for off.
TEST_F(MassoriaObject, DefaultsAndAngleEncoding)
{
    Massoria m(Guid(1), CGUID(CLSID_Massoria), nullptr);
    EXPECT_NEAR(m.GetElasticity(), 0.17453294f, 1e-6f);
    EXPECT_NEAR(m.GetAdhesionAngle(), 0.17453294f, 1e-5f);
    EXPECT_NEAR(m.GetSlideAngle(), 0.08726647f, 1e-5f);
    EXPECT_FLOAT_EQ(m.GetGlueAngle(), -1.0f);
    EXPECT_FLOAT_EQ(m.GetFootAngle(), -1.0f);
    // The setter keeps other negative values as they are, and 0 is an angle of its own, not off.
    m.SetFootAngle(-0.5f);
    EXPECT_FLOAT_EQ(m.GetFootAngle(), -0.5f);
    m.SetFootAngle(0.0f);
    EXPECT_FLOAT_EQ(m.GetFootAngle(), 0.0f);
    m.SetPassiveCollisionMask(3);
    // Bit 0 is dropped from the passive mask: 3 becomes 2.
    EXPECT_EQ(m.GetPassiveCollisionMask(), 2u);
    m.SetCollision(false);
    EXPECT_FALSE(m.IsCollisionOn());
    // Switching collision off leaves the active mask alone, which is how switching it on again can
    // give the collision object its full mask back.
    EXPECT_EQ(m.GetActiveCollisionMask(), 0xFFFFu);
    m.SetCollision(true);
    EXPECT_EQ(m.GetCollObj()->m_mask, 0xFFFFu);
    EXPECT_EQ(Massoria::GetPhysicalObjectFromCollID(-1), nullptr);
    // An id far beyond those in use gives null, as a negative one does.
    EXPECT_EQ(Massoria::GetPhysicalObjectFromCollID(1 << 20), nullptr);
}

// The rows take the editor's units, so they convert and limit values that the direct setters take
// as given.
TEST_F(MassoriaObject, AttributeClampsAndConversions)
{
    Massoria m(Guid(2), CGUID(CLSID_Massoria), nullptr);
    float value = 50.0f;
    SetAttr(m, "Elasticity", &value);
    // The row is in percent: 50 is stored as 0.5.
    EXPECT_NEAR(m.GetElasticity(), 0.5f, 1e-6f);
    value = -10.0f;
    SetAttr(m, "Elasticity", &value);
    // A negative elasticity is refused with a message and the earlier 0.5 stays; it is not clamped
    // to 0.
    EXPECT_NEAR(m.GetElasticity(), 0.5f, 1e-6f);
    ASSERT_FALSE(rts.messages.empty());
    EXPECT_NE(rts.messages.back().find("Elasticity<0 not allowed"), std::string::npos);
    value = 120.0f;
    SetAttr(m, "GlueAngle", &value);
    // 120 degrees is cut to 89.
    EXPECT_NEAR(std::cos(m.GetGlueAngle()), std::cos(89.0f * 0.0174532924f), 1e-5f);
    value = -30.0f;
    SetAttr(m, "GlueAngle", &value);
    GetAttr(m, "GlueAngle", &value);
    // Any negative glue angle means off through the row, so -30 reads back as -1.
    EXPECT_FLOAT_EQ(value, -1.0f);
    value = -5.0f;
    SetAttr(m, "AdhesionAngle", &value);
    // The adhesion angle has no such off value here: -5 becomes 0.
    EXPECT_NEAR(m.GetAdhesionAngle(), 0.0f, 1e-3f);
    DWORD groups = 1;
    SetAttr(m, "CollWithUserGroups", &groups);
    groups = 2;
    SetAttr(m, "CollWithUserGroups", &groups);
    GetAttr(m, "CollWithUserGroups", &groups);
    // The row adds groups to those already set: 1, then 2, gives 3.
    EXPECT_EQ(groups, 3u);
    bool on = false;
    SetAttr(m, "CollisionWithScene", &on);
    // Switching the scene off does more than clear bit 0 of the mask: it takes the gravity mass
    // away as well.
    EXPECT_EQ(m.GetGravityMass(), 0.0f);
    EXPECT_FLOAT_EQ(m.GetFootAngle(), -1.0f);
    EXPECT_EQ(m.GetCollObj()->m_mask & 1u, 0u);

    // A new object, since the masks of the first have been changed by now.
    Massoria fresh(Guid(3), CGUID(CLSID_Massoria), nullptr);
    on = true;
    SetAttr(fresh, "CollisionWithStdObjGroup", &on);
    EXPECT_EQ(fresh.GetActiveCollisionMask(), 0xFFFFu);
    EXPECT_EQ(fresh.GetPassiveCollisionMask(), 2u);
    char code[] = "CollisionScript";
    EXPECT_EQ(std::strlen(fresh.GetDefaultScriptCode(0, code)), 1158u);
    // The second index gives an empty string, not null.
    EXPECT_STREQ(fresh.GetDefaultScriptCode(1, code), "");
}

TEST_F(MassoriaObject, RecordReadsBackByteForByte)
{
    Massoria::SetFrameTimeSource(&frame);
    Massoria a(Guid(4), CGUID(CLSID_Massoria), nullptr);
    // These differ from the defaults where the defaults are known, so a field that is not stored
    // would show after loading.
    a.SetGravity({1.0f, 2.0f, -9.0f});
    a.SetElasticity(0.36f);
    a.SetGlueAngle(-0.25f);
    a.SetCollisionMass(3.5f);
    a.SetActiveCollisionMask(0x30007);
    MemoryStorage out;
    ASSERT_EQ(out.Open("w", 0), S_OK);
    ASSERT_NE(a.Serialize(&out), 0);
    const std::vector<BYTE> bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 4u + 6 * 12 + 3);
    int version = 0;
    std::memcpy(&version, bytes.data(), 4);
    EXPECT_EQ(version, 4);

    Massoria b(Guid(4), CGUID(CLSID_Massoria), nullptr);
    MemoryStorage in(bytes);
    ASSERT_NE(b.Serialize(&in), 0);
    EXPECT_NEAR(b.GetElasticity(), 0.36f, 1e-6f);
    // A negative glue angle survives storing unchanged, though its attribute row would have made
    // it -1.
    EXPECT_FLOAT_EQ(b.GetGlueAngle(), -0.25f);
    MemoryStorage again;
    ASSERT_EQ(again.Open("w", 0), S_OK);
    ASSERT_NE(b.Serialize(&again), 0);
    // Covers what is not read back by itself above, such as the gravity, the collision mass and
    // the mask.
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> future = bytes;
    // The low byte of the version comes first, so this makes a version 5, one above the 4 that is
    // written.
    future[0] = 5;
    Massoria c(Guid(5), CGUID(CLSID_Massoria), nullptr);
    MemoryStorage refused(future);
    EXPECT_EQ(c.Serialize(&refused), 0);
}
// Changes are told only after AfterLoad and EnableFeedback, and then only for some rows; the two
// masses are stored without a word.
TEST_F(MassoriaObject, AttributeRowsTellTheEditorOfTheChangesTheySignUpFor)
{
    Massoria m(Guid(6), CGUID(CLSID_Massoria), nullptr);
    rts.Add(&m, "Crate");
    float value = 0.5f;
    // While loading nothing is told.
    ASSERT_TRUE(SetAttr(m, "Elasticity", &value));
    EXPECT_TRUE(rts.feedback.changes.empty());
    m.AfterLoad();
    m.EnableFeedback();
    struct Case
    {
        const char* row;
        bool told;
    };
    for (const Case c : {Case{"Elasticity", true}, Case{"FootAngle", true}, Case{"PhysicalObjectRadius", true},
                         Case{"CollisionMass", false}, Case{"GravityMass", false}})
    {
        SCOPED_TRACE(c.row);
        rts.feedback.changes.clear();
        ASSERT_TRUE(SetAttr(m, c.row, &value));
        float back = 0;
        ASSERT_TRUE(GetAttr(m, c.row, &back));
        // Read back in the row's own unit, so the 0.5 must survive the conversion both ways, with
        // a little room for rounding.
        EXPECT_NEAR(back, value, 1e-3f);
        if (c.told)
        {
            ASSERT_EQ(rts.feedback.changes.size(), 1u);
            EXPECT_EQ(rts.feedback.changes[0].object, "Crate");
            EXPECT_EQ(rts.feedback.changes[0].attribute, c.row);
        }
        else
            EXPECT_TRUE(rts.feedback.changes.empty());
    }
    // The object ends with this test while the runtime lives on in the fixture, so it has to be
    // taken out first.
    rts.Remove(m.GetHandle());
}
} // namespace
