/*
 * Checks how attribute rows are listed across a class chain and how their getters and setters
 * reach an object. SCOLamp and SCOFlicker build a chain that ends in the RtsObject row, while
 * SCODimmer supplies rows over accessors, a CVar and a Handle. The tests fetch a row by index or
 * from a static table, then call its get and set with an untyped buffer. Where change reports
 * matter, a FakeRts installed as the runtime records them.
 */
#include "FakeRts.h"
#include "TestObjects.h"

#include "Attribute.h"

#include <gtest/gtest.h>

#include <cstring>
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
    // Static, with the object passed as o, so that a derived class can hand this function on as
    // the next step of its own walk.
    static bool ClassAttributes(RtsObject* o, DWORD index, Attribute* out, char* className, bool withBases)
    {
        const Attribute rows[] = {
            {DT_INT, 1, "Power", true, true, true, GetRow<&SCOLamp::m_iPower>, NotifyRow<&SCOLamp::m_iPower, "Power">},
            {DT_DWORD, 1, "Color", false, false, true, GetRow<&SCOLamp::m_dwColor>,
             NotifyRow<&SCOLamp::m_dwColor, "Color">},
        };
        // The 2 must match the number of rows above. Indices 0 and 1 give Power and Color; with
        // bases included, index 2 gives ObjectPos from RtsObject.
        return WalkAttributes(rows, 2, "SCOLamp", o, index, out, className, withBases, &RtsObject::ClassAttributes);
    }
    bool GetParentAttr(DWORD index, Attribute* out, char* className) override
    {
        // Starts at the base class, so index 0 is the first inherited row and not Power.
        return RtsObject::ClassAttributes(this, index, out, className, true);
    }
};

class SCOFlicker : public SCOLamp
{
public:
    float m_fRate = 0.5f;

    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        const Attribute rows[] = {
            {DT_FLOAT, 1, "Rate", true, true, true, GetRow<&SCOFlicker::m_fRate>,
             NotifyRow<&SCOFlicker::m_fRate, "Rate">},
        };
        // SCOLamp's function goes on to RtsObject by itself, so naming the direct base is enough
        // for one index to run through the chain: 0 Rate, 1 Power, 2 Color, 3 ObjectPos.
        return WalkAttributes(rows, 1, "SCOFlicker", this, index, out, className, withBases, &SCOLamp::ClassAttributes);
    }
};

// Rows over member accessors and a CVar field: a setter that tells no one, one that does, and a
// getter that answers what the member answers.
class SCODimmer : public PlainObject
{
public:
    CVar<DWORD> m_dwLevel = 40;
    Handle m_hTarget;
    int m_iSteps = 0;
    // Counts entries into GetSteps and SetSteps, so a test can tell a refusal by the member from a
    // call that did not reach it.
    int m_iCalls = 0;

    bool GetSteps(void* v)
    {
        ++m_iCalls;
        return CopyAttributeOut(v, &m_iSteps, sizeof(int));
    }
    bool SetSteps(void* v)
    {
        ++m_iCalls;
        // Null is refused before the read. Any other value is stored first and judged afterwards,
        // so 0 is written and still answers false.
        return v && (m_iSteps = *static_cast<int*>(v)) > 0;
    }
};

// Steps and QuietSteps share the same accessors and differ only in NotifyRow against SetRow, which
// pins a report on the kind of row. The test picks rows by position, so the order matters.
const Attribute s_DimmerRows[] = {
    {DT_DWORD, 1, "Level", true, true, true, GetRow<&SCODimmer::m_dwLevel>, SetRow<&SCODimmer::m_dwLevel>},
    {DT_INT, 1, "Steps", true, true, true, GetRow<&SCODimmer::GetSteps>, NotifyRow<&SCODimmer::SetSteps, "Steps">},
    {DT_INT, 1, "QuietSteps", true, true, true, GetRow<&SCODimmer::GetSteps>, SetRow<&SCODimmer::SetSteps>},
    {DT_SCO, 1, "Target", true, true, true, GetRow<&SCODimmer::m_hTarget>, SetRow<&SCODimmer::m_hTarget>},
};

// Holds strings rather than pointers because the owner buffer is overwritten by the next call of
// the walk.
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
    // The first refused index ends the walk, so the rows of a class and its bases must follow each
    // other without gaps.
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
    // One past the end, the outputs are reset instead of keeping the previous row, so a caller
    // that ignores the result does not see stale data.
    EXPECT_FALSE(o.GetAttributeInfo(1, &a, owner, true));
    EXPECT_EQ(a.type, DT_NONE);
    EXPECT_EQ(a.get, nullptr);
    EXPECT_STREQ(a.name, "");
    EXPECT_STREQ(owner, "");
    EXPECT_FALSE(o.GetAttributeInfo(1, &a, owner, false));
    // Nothing lies above RtsObject, so even index 0 of the inherited rows is refused.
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
    // Without bases the walk stops after the two own rows, so the index that just gave ObjectPos
    // is now refused.
    EXPECT_FALSE(lamp.GetAttributeInfo(2, &a, owner, false));
    EXPECT_FALSE(lamp.GetAttributeInfo(3, &a, owner, true));
    EXPECT_EQ(a.type, DT_NONE);
    ASSERT_TRUE(lamp.GetParentAttr(0, &a, owner));
    EXPECT_STREQ(a.name, "ObjectPos");
    // The owner buffer is optional: with null the row is still delivered.
    EXPECT_TRUE(f.GetAttributeInfo(0, &a, nullptr, true));
}

TEST(Attributes, SettersReportChangesOnlyWithFeedbackOnAndNotLoading)
{
    // Declared before the lamp, so the lamp is destroyed first, while this runtime is still
    // installed.
    FakeRts rts;
    rts.SetAsRuntime();
    SCOLamp lamp;
    rts.Add(&lamp, "gloLamp");
    Attribute pos, power;
    ASSERT_TRUE(lamp.GetAttributeInfo(2, &pos, nullptr, true));
    ASSERT_TRUE(lamp.GetAttributeInfo(0, &power, nullptr, true));
    // The first three floats become the translation, as the GetPos check below shows; the other
    // nine form an identity rotation.
    float value[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    int seven = 7;

    struct Case
    {
        const char* name;
        bool feedback;
        bool loading;
        std::size_t reports;
    };
    // Loading silences reports even with feedback on. In the last case two sets give two reports,
    // in the order of the calls.
    for (const Case& c : {Case{"off", false, false, 0}, Case{"loading", true, true, 0}, Case{"on", true, false, 2}})
    {
        SCOPED_TRACE(c.name);
        // The recorder outlives a pass of the loop, so it is emptied to let each count belong to
        // one case.
        rts.feedback.changes.clear();
        c.feedback ? lamp.EnableFeedback() : lamp.DisableFeedback();
        lamp.SetLoading(c.loading);
        // The sets succeed in all three cases: feedback and loading decide the report, not whether
        // the value is accepted.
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
    // Feedback is still on from the last case, so the two refused sets make up the two changes;
    // the refused get adds none.
    EXPECT_FALSE(power.get(&lamp, nullptr));
    EXPECT_FALSE(power.set(&lamp, nullptr));
    EXPECT_FALSE(pos.set(&lamp, nullptr));
    EXPECT_EQ(rts.feedback.changes.size(), 2u);
}

TEST(Attributes, RowsMadeFromMembersForwardAndTellTheFeedbackOnlyWhereNamed)
{
    FakeRts rts;
    rts.SetAsRuntime();
    SCODimmer dimmer;
    rts.Add(&dimmer, "gloDimmer");
    // Both conditions for a report are met here, so a missing one can only come from the kind of
    // row.
    dimmer.SetLoading(false);
    dimmer.EnableFeedback();
    const Attribute& level = s_DimmerRows[0];
    const Attribute& steps = s_DimmerRows[1];
    const Attribute& quiet = s_DimmerRows[2];

    // A CVar field: its four value bytes, not the CVar object.
    DWORD got = 0;
    EXPECT_TRUE(level.get(&dimmer, &got));
    EXPECT_EQ(got, 40u);
    const DWORD ninety = 90;
    // The setter takes a non-const void pointer, so constness has to be cast away even for a value
    // it only reads.
    EXPECT_TRUE(level.set(&dimmer, const_cast<DWORD*>(&ninety)));
    EXPECT_EQ(static_cast<DWORD>(dimmer.m_dwLevel), 90u);
    EXPECT_FALSE(level.get(&dimmer, nullptr));
    EXPECT_FALSE(level.set(&dimmer, nullptr));

    // A Handle field: its 16 GUID bytes.
    const Attribute& target = s_DimmerRows[3];
    const _GUID guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    EXPECT_TRUE(target.set(&dimmer, const_cast<_GUID*>(&guid)));
    EXPECT_EQ(std::memcmp(&dimmer.m_hTarget.Get(), &guid, 16), 0);
    unsigned char bytes[17] = {};
    // A sentinel behind the 16 GUID bytes: if the getter wrote one byte too many, 0xAA would be
    // lost.
    bytes[16] = 0xAA;
    EXPECT_TRUE(target.get(&dimmer, bytes));
    EXPECT_EQ(std::memcmp(bytes, &guid, 16), 0);
    EXPECT_EQ(bytes[16], 0xAA) << "exactly 16 bytes are written";
    EXPECT_FALSE(target.get(&dimmer, nullptr));
    EXPECT_FALSE(target.set(&dimmer, nullptr));
    EXPECT_EQ(std::memcmp(&dimmer.m_hTarget.Get(), &guid, 16), 0) << "a refused set keeps the reference";

    // The member's answer passes through; the notifying setter reports even a refused value.
    int value = 0;
    EXPECT_FALSE(steps.set(&dimmer, &value)) << "SetSteps refuses 0";
    value = 5;
    EXPECT_TRUE(quiet.set(&dimmer, &value));
    int read = 0;
    EXPECT_TRUE(steps.get(&dimmer, &read));
    EXPECT_EQ(read, 5);
    // The three calls are the refused set of 0, the quiet set of 5 and the read. The level and
    // target rows go straight to their fields and add none.
    EXPECT_EQ(dimmer.m_iCalls, 3);
    ASSERT_EQ(rts.feedback.changes.size(), 1u) << "only the row made with NotifyRow reports";
    EXPECT_EQ(rts.feedback.changes[0].object, "gloDimmer");
    EXPECT_EQ(rts.feedback.changes[0].attribute, "Steps");

    // No object: false, and neither the member nor the feedback is reached.
    for (const Attribute* row : {&level, &steps, &quiet, &target})
    {
        // The buffer is not null here, so the missing object alone causes the refusal.
        EXPECT_FALSE(row->get(nullptr, &value));
        EXPECT_FALSE(row->set(nullptr, &value));
    }
    EXPECT_EQ(dimmer.m_iCalls, 3);
    EXPECT_EQ(rts.feedback.changes.size(), 1u);
}
} // namespace
