#include "FakeRts.h"
#include "TestObjects.h"

#include "Attribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A class with two rows of its own, and one derived from it with one more: the way every SCO
// class of a plug-in declares its table.
class SCOLamp : public PlainObject
{
public:
    int m_iPower = 3;
    DWORD m_dwColor = 0xFF00FF;

    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return ClassAttributes(this, index, out, className, withBases);
    }
    static bool ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
    {
        const Attribute rows[] = {
            {DT_INT, 1, "Power", true, true, true, GetPowerX, SetPowerX},
            {DT_DWORD, 1, "Color", false, false, true, GetColorX, SetColorX},
        };
        return WalkAttributes(rows, 2, "SCOLamp", o, index, out, className, withBases, &RtsObject::ClassAttributes);
    }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override
    {
        return RtsObject::ClassAttributes(this, index, out, className, true);
    }

    static bool GetPowerX(RtsObject* o, void* v) { return CopyAttributeOut(v, &Self(o)->m_iPower, sizeof(int)); }
    static bool SetPowerX(RtsObject* o, void* v)
    {
        return AttributeSet(o, "Power", CopyAttributeIn(&Self(o)->m_iPower, v, sizeof(int)));
    }
    static bool GetColorX(RtsObject* o, void* v) { return CopyAttributeOut(v, &Self(o)->m_dwColor, sizeof(DWORD)); }
    static bool SetColorX(RtsObject* o, void* v)
    {
        return AttributeSet(o, "Color", CopyAttributeIn(&Self(o)->m_dwColor, v, sizeof(DWORD)));
    }

private:
    static SCOLamp* Self(RtsObject* o) { return static_cast<SCOLamp*>(o); }
};

class SCOFlicker : public SCOLamp
{
public:
    float m_fRate = 0.5f;

    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        const Attribute rows[] = {
            {DT_FLOAT, 1, "Rate", true, true, true, GetRateX, SetRateX},
        };
        return WalkAttributes(rows, 1, "SCOFlicker", this, index, out, className, withBases, &SCOLamp::ClassAttributes);
    }
    static bool GetRateX(RtsObject* o, void* v)
    {
        return CopyAttributeOut(v, &static_cast<SCOFlicker*>(o)->m_fRate, sizeof(float));
    }
    static bool SetRateX(RtsObject* o, void* v)
    {
        return AttributeSet(o, "Rate", CopyAttributeIn(&static_cast<SCOFlicker*>(o)->m_fRate, v, sizeof(float)));
    }
};

struct Row
{
    std::string owner;
    std::string name;
    DWORD type;
};

std::vector<Row> Walk(RtsObject& o)
{
    std::vector<Row> rows;
    Attribute a;
    char owner[128];
    for (DWORD i = 0; o.GetAttributeInfo(i, &a, owner, true); ++i)
        rows.push_back({owner, a.name, a.type});
    return rows;
}

TEST(Attributes, PlainObjectHasOnlyObjectPos)
{
    PlainObject o;
    Attribute a;
    char owner[128] = "x";
    for (bool withBases : {false, true})
    {
        ASSERT_TRUE(o.GetAttributeInfo(0, &a, owner, withBases));
        EXPECT_STREQ(a.name, "ObjectPos");
        EXPECT_EQ(a.type, DT_COORDSYSTEM);
        EXPECT_EQ(a.count, 1u);
        EXPECT_TRUE(a.flag1 && a.copy && a.convert);
        EXPECT_STREQ(owner, "RtsObject");
    }
    EXPECT_FALSE(o.GetAttributeInfo(1, &a, owner, true));
    EXPECT_EQ(a.type, DT_NONE);
    EXPECT_EQ(a.get, nullptr);
    EXPECT_STREQ(a.name, "");
    EXPECT_STREQ(owner, "");
    EXPECT_FALSE(o.GetAttributeInfo(1, &a, owner, false));
    EXPECT_FALSE(o.GetParentAttr(0, &a, owner));
    EXPECT_STREQ(owner, "");

    // Only the name and its NUL are written into the caller's buffer.
    char exact[sizeof("RtsObject")];
    ASSERT_TRUE(o.GetAttributeInfo(0, &a, exact, true));
    EXPECT_STREQ(exact, "RtsObject");
}

TEST(Attributes, WalkGivesOwnRowsFirstThenTheBases)
{
    SCOFlicker f;
    const std::vector<Row> rows = Walk(f);
    ASSERT_EQ(rows.size(), 4u);
    const Row expected[] = {{"SCOFlicker", "Rate", DT_FLOAT},
                            {"SCOLamp", "Power", DT_INT},
                            {"SCOLamp", "Color", DT_DWORD},
                            {"RtsObject", "ObjectPos", DT_COORDSYSTEM}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rows[i].owner, expected[i].owner);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].type, expected[i].type);
    }

    SCOLamp lamp;
    Attribute a;
    char owner[128];
    ASSERT_TRUE(lamp.GetAttributeInfo(2, &a, owner, true));
    EXPECT_STREQ(a.name, "ObjectPos");
    EXPECT_STREQ(owner, "RtsObject");
    EXPECT_FALSE(lamp.GetAttributeInfo(2, &a, owner, false));
    EXPECT_FALSE(lamp.GetAttributeInfo(3, &a, owner, true));
    EXPECT_EQ(a.type, DT_NONE);
    ASSERT_TRUE(lamp.GetParentAttr(0, &a, owner));
    EXPECT_STREQ(a.name, "ObjectPos");
    EXPECT_TRUE(f.GetAttributeInfo(0, &a, nullptr, true));
}

TEST(Attributes, SettersReportChangesOnlyWithFeedbackOnAndNotLoading)
{
    FakeRts rts;
    rts.SetAsRuntime();
    SCOLamp lamp;
    rts.Add(&lamp, "gloLamp");
    Attribute pos, power;
    ASSERT_TRUE(lamp.GetAttributeInfo(2, &pos, nullptr, true));
    ASSERT_TRUE(lamp.GetAttributeInfo(0, &power, nullptr, true));
    float value[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    int seven = 7;

    struct Case
    {
        const char* name;
        bool feedback;
        bool loading;
        std::size_t reports;
    };
    for (const Case& c : {Case{"off", false, false, 0}, Case{"loading", true, true, 0}, Case{"on", true, false, 2}})
    {
        SCOPED_TRACE(c.name);
        rts.feedback.changes.clear();
        c.feedback ? lamp.EnableFeedback() : lamp.DisableFeedback();
        lamp.SetLoading(c.loading);
        EXPECT_TRUE(pos.set(&lamp, value));
        EXPECT_TRUE(power.set(&lamp, &seven));
        ASSERT_EQ(rts.feedback.changes.size(), c.reports);
        if (c.reports)
        {
            EXPECT_EQ(rts.feedback.changes[0].object, "gloLamp");
            EXPECT_EQ(rts.feedback.changes[0].attribute, "ObjectPos");
            EXPECT_EQ(rts.feedback.changes[1].attribute, "Power");
        }
    }
    EXPECT_TRUE(lamp.GetPos()->m_Translation == _Point3<float>(1, 2, 3));
    int got = 0;
    EXPECT_TRUE(power.get(&lamp, &got));
    EXPECT_EQ(got, 7);

    // A NULL buffer is refused; the refusal is still reported like any set.
    rts.feedback.changes.clear();
    EXPECT_FALSE(power.get(&lamp, nullptr));
    EXPECT_FALSE(power.set(&lamp, nullptr));
    EXPECT_FALSE(pos.set(&lamp, nullptr));
    EXPECT_EQ(rts.feedback.changes.size(), 2u);
}
} // namespace
