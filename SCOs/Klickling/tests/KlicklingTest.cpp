// The clickable object against the object model's fakes: what the GUI's picking gets, following
// the reference object, the position setters, the attribute table and the stored record.
#include "Klickling.h"
#include "TestRts.h"

#include "FakeDescriptor.h"
#include "MemoryStorage.h"
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The turn is in radians around z and leaves the translation as given.
_CCoordSystem<float> At(float x, float y, float z, double turn = 0.0)
{
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(x, y, z);
    pos.RotateZ(turn);
    return pos;
}

// Compared with a tolerance on each axis, since turned frames bring rounding from sine and cosine.
bool Near(const _Point3<float>& a, const _Point3<float>& b)
{
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

// Each test gets a fresh object, an anchor to refer to and a fake runtime that records switches,
// messages, changes and events. The runtime is declared first and so destroyed last, after the
// objects tracked in it.
class KlicklingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        click = std::make_unique<Klickling>(NewGuid(), CLSID_Klickling, &descriptor);
        // The tracked name is what the recorded entries show later, as in "D click" or
        // "ObjectChanged:click".
        rts.Track(click.get(), "click");
        rts.Track(&anchor, "anchor");
        click->SetLoading(false);
    }

    // The setter measures the relative position at once, so a test that cares about it places the
    // anchor and the object before this call.
    void BelongTo(const Handle& reference)
    {
        _GUID guid = reference.Get();
        ASSERT_TRUE(click->SetBelongsTo(&guid));
    }
    _Point3<float> Relative()
    {
        float f[3] = {};
        EXPECT_TRUE(click->GetRelativePos(f));
        return _Point3<float>(f[0], f[1], f[2]);
    }
    _Point3<float> Own() { return click->GetPos()->m_Translation; }

    TestRts rts;
    FakeDescriptor descriptor;
    PlainObject anchor;
    std::unique_ptr<Klickling> click;
};

TEST_F(KlicklingTest, ThePickingGetsTheClickScriptOnlyWhileSensitive)
{
    struct Case
    {
        bool sensitive;
        bool withBatch;
        bool expectBatch;
    };
    // All four combinations: a script is named only when the object is sensitive and has one.
    const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    PlainObject batch;
    for (const Case& c : cases)
    {
        // Made anew for each case, so that no case inherits the state of the one before.
        Klickling k(NewGuid(), CLSID_Klickling, nullptr);
        _GUID guid = c.withBatch ? batch.GetHandle().Get() : _GUID{};
        bool sensitive = c.sensitive;
        ASSERT_TRUE(k.SetClickBatch(&guid));
        ASSERT_TRUE(k.SetSensitive(&sensitive));
        void* part = nullptr;
        ASSERT_TRUE(k.QueryInterface(ID_ISCO_RollOver, &part));
        auto* rollOver = static_cast<ISCO_RollOver*>(part);
        EXPECT_STREQ(rollOver->GetKeyName(), "Klickling");
        // The call reports success, yet the key name stays the class's own.
        EXPECT_TRUE(rollOver->SetKeyName("other"));
        EXPECT_STREQ(rollOver->GetKeyName(), "Klickling");
        EXPECT_EQ(rollOver->GetObjectToActivate() == batch.GetHandle(), c.expectBatch);
        if (!c.expectBatch)
        {
            EXPECT_TRUE(rollOver->GetObjectToActivate().IsNull());
        }
        // Both answers follow the sensitivity alone: in the third case the object is clickable
        // although it has no script to name.
        EXPECT_EQ(rollOver->ReactOnRollover(), c.sensitive);
        EXPECT_EQ(rollOver->IsClickable(), c.sensitive);
        rollOver->ReleaseInterface();
    }
}

TEST_F(KlicklingTest, ARunWithoutAReachableReferenceDeactivatesTheObject)
{
    // The first pass has no reference, the second one whose GUID belongs to no tracked object;
    // both must end the same way.
    for (bool unknownReference : {false, true})
    {
        // The fake runtime lives through both passes, so its records are emptied to count each
        // pass by itself.
        rts.switches.clear();
        rts.messages.clear();
        if (unknownReference)
            BelongTo(Handle(NewGuid()));
        EXPECT_EQ(click->Run(100), 0u);
        EXPECT_EQ(rts.switches, (std::vector<std::string>{"D click"}));
        ASSERT_EQ(rts.messages.size(), 1u);
        EXPECT_EQ(rts.messages[0], "1 Klickling::Run: 'click' deactivating myself because there is no reference "
                                   "object, so no run is needed.");
    }
}

TEST_F(KlicklingTest, SettingTheReferenceKeepsTheWorldPositionAndMeasuresTheRelativeOne)
{
    struct Case
    {
        _CCoordSystem<float> reference;
        _Point3<float> own;
        _Point3<float> relative;
    };
    const double quarter = std::acos(-1.0) / 2;
    // Unturned, the relative position is a plain difference: (100,50,10) - (100,0,0) = (0,50,10).
    const Case cases[] = {
        {At(100, 0, 0), {100, 50, 10}, {0, 50, 10}},
        {At(0, 0, 0, quarter), {0, 50, 0}, {0, 0, 0}}, // relative checked by the round trip only
    };
    for (const Case& c : cases)
    {
        // Both frames must be in place before the reference is set, because that is the moment of
        // measuring.
        anchor.SetPos(c.reference);
        click->SetPos(At(c.own.x, c.own.y, c.own.z));
        rts.console.changes.clear();
        BelongTo(anchor.GetHandle());
        EXPECT_TRUE(Near(Own(), c.own));
        // The round trip holds for any turn: the reference's frame applied to the relative
        // position gives the own position back.
        EXPECT_TRUE(Near(c.reference.Transform(Relative()), c.own));
        // A zero entry in the table means that no direct comparison is made for this case.
        if (!(c.relative == _Point3<float>()))
        {
            EXPECT_TRUE(Near(Relative(), c.relative));
        }
        // Other changes may come first; only the last one has to be "RelativePos".
        ASSERT_FALSE(rts.console.changes.empty());
        EXPECT_EQ(rts.console.changes.back().attribute, "RelativePos");
    }
    // A quarter turn: the own offset along y lies along the reference's x axis or against it.
    EXPECT_NEAR(std::fabs(Relative().x), 50.0f, 1e-3f);
    EXPECT_NEAR(Relative().y, 0.0f, 1e-3f);
}

// Without a reference to measure from the relative position stays, and the editor still hears
// of "RelativePos": for a null reference and for one that names no object.
TEST_F(KlicklingTest, SettingAReferenceThatIsNotThereStillReportsTheRelativePosition)
{
    // The start value differs from zero, so a setter that wrongly cleared it would be noticed.
    float relative[3] = {1, 2, 3};
    ASSERT_TRUE(click->SetRelativePos(relative));
    for (const Handle& reference : {Handle(), Handle(NewGuid())})
    {
        rts.console.changes.clear();
        BelongTo(reference);
        EXPECT_TRUE(Near(Relative(), {1, 2, 3}));
        ASSERT_EQ(rts.console.changes.size(), 1u);
        EXPECT_EQ(rts.console.changes[0].attribute, "RelativePos");
    }
}

TEST_F(KlicklingTest, MovingTheReferenceMovesTheObjectInTheNextRun)
{
    anchor.SetPos(At(100, 0, 0));
    click->SetPos(At(100, 50, 10));
    BelongTo(anchor.GetHandle());
    // The relative position is (0,50,10). The half turn makes it (0,-50,10), and adding
    // (200,-20,5) gives the expected (200,-70,15).
    anchor.SetPos(At(200, -20, 5, std::acos(-1.0)));
    // Moving the reference does not touch the object by itself; it follows in its own Run.
    EXPECT_TRUE(Near(Own(), {100, 50, 10}));
    rts.console.changes.clear();
    rts.console.events.clear();
    EXPECT_EQ(click->Run(20), 0u);
    EXPECT_TRUE(Near(Own(), {200, -70, 15}));
    EXPECT_TRUE(rts.switches.empty());
    // One move gives exactly one attribute change and one object event.
    ASSERT_EQ(rts.console.changes.size(), 1u);
    EXPECT_EQ(rts.console.changes[0].attribute, "ObjectPos");
    EXPECT_EQ(rts.console.events, (std::vector<std::string>{"ObjectChanged:click"}));
    // Every reference taken of the reference object was given back.
    EXPECT_EQ(anchor.GetRefCount(), 0u);
}

TEST_F(KlicklingTest, ThePositionSettersKeepOwnAndRelativePositionsTogether)
{
    anchor.SetPos(At(10, 20, 30));
    BelongTo(anchor.GetHandle());
    float relative[3] = {1, 2, 3};
    // The object is placed at once, without a Run: (10,20,30) + (1,2,3) = (11,22,33).
    ASSERT_TRUE(click->SetRelativePos(relative));
    EXPECT_TRUE(Near(Own(), {11, 22, 33}));
    // Twelve floats: the translation first, then nine for an unturned rotation. The relative
    // position follows the other way round: (50,60,70) - (10,20,30) = (40,40,40).
    float objectPos[12] = {50, 60, 70, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(click->SetObjectPos(objectPos));
    EXPECT_TRUE(Near(Relative(), {40, 40, 40}));
    EXPECT_FALSE(click->SetObjectPos(nullptr));

    // AfterLoad places the object from its reference.
    click->SetPos(At(0, 0, 0));
    // SetPos moved the object without measuring again, so the relative position is still
    // (40,40,40) and leads back to (50,60,70).
    click->AfterLoad();
    EXPECT_TRUE(Near(Own(), {50, 60, 70}));

    // Without a reference the setters only store.
    Klickling alone(NewGuid(), CLSID_Klickling, nullptr);
    // The setter still succeeds here, but with no frame to place the object from, its own position
    // stays at the origin.
    ASSERT_TRUE(alone.SetRelativePos(relative));
    EXPECT_TRUE(Near(alone.GetPos()->m_Translation, {0, 0, 0}));
}

TEST_F(KlicklingTest, TheAttributeTableAndWhichSettersReportTheirChange)
{
    struct Row
    {
        const char* name;
        DATATYPEID type;
        bool reports;
    };
    // The order is part of the check, since rows are asked for by index. Code that pairs the rows
    // of two objects by index, as Klonari's CopyAttributes does, relies on a stable order within a
    // class.
    const Row rows[] = {{"ClickBatch", DT_SCO, false},
                        {"Radius", DT_FLOAT, true},
                        {"BelongsTo", DT_SCO, true},
                        {"RelativePos", DT_VECTOR, true},
                        {"Sensitive", DT_BOOL, false}};
    click->EnableFeedback();
    char className[64] = {};
    Attribute row{};
    for (DWORD i = 0; i < std::size(rows); ++i)
    {
        ASSERT_TRUE(click->GetAttributeInfo(i, &row, className, true));
        EXPECT_STREQ(className, "Klickling");
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_EQ(row.type, rows[i].type);
        EXPECT_EQ(row.count, 1u);
        EXPECT_TRUE(row.flag1 && row.copy && row.convert);
        // Sixteen bytes hold the largest row, an object reference; a vector takes twelve and a
        // float four.
        BYTE value[16] = {};
        ASSERT_TRUE(row.get(click.get(), value));
        rts.console.changes.clear();
        // The value just read is written back unchanged, so a reporting setter must report even
        // when nothing differs.
        ASSERT_TRUE(row.set(click.get(), value));
        // A setter may report other attributes as well, so the list is searched for the row's own
        // name instead of being counted.
        bool reported = false;
        for (const auto& change : rts.console.changes)
            reported = reported || change.attribute == rows[i].name;
        EXPECT_EQ(reported, rows[i].reports) << rows[i].name;
        EXPECT_FALSE(row.get(click.get(), nullptr)) << rows[i].name;
        EXPECT_FALSE(row.set(click.get(), nullptr)) << rows[i].name;
    }
    // The class has five rows, 0 to 4. Index 5 is the first base row when bases are included and
    // past the end when they are not.
    ASSERT_TRUE(click->GetAttributeInfo(5, &row, className, true));
    EXPECT_STREQ(row.name, "ObjectPos");
    EXPECT_FALSE(click->GetAttributeInfo(5, &row, className, false));

    // The loop wrote every row back with its own value, so the defaults can still be read here.
    float radius = 0;
    click->GetRadius(&radius);
    EXPECT_EQ(radius, 32.0f);
    bool sensitive = false;
    click->GetSensitive(&sensitive);
    EXPECT_TRUE(sensitive);
}

// With the centre (1,2,3) and radius 4 the box runs from (1-4, 2-4, 3-4) to (1+4, 2+4, 3+4).
TEST_F(KlicklingTest, TheBoxIsTheRadiusAroundTheOwnTranslation)
{
    click->SetPos(At(1, 2, 3));
    float radius = 4;
    rts.console.events.clear();
    click->SetRadius(&radius);
    EXPECT_EQ(rts.console.events, (std::vector<std::string>{"ObjectChanged:click"}));
    _Point3<float> min, max, centre;
    float r = 0;
    click->GetBBox(&min, &max);
    click->GetBSphere(&centre, &r);
    EXPECT_EQ(min, _Point3<float>(-3, -2, -1));
    EXPECT_EQ(max, _Point3<float>(5, 6, 7));
    EXPECT_EQ(centre, _Point3<float>(1, 2, 3));
    EXPECT_EQ(r, 4.0f);
    // A null out pointer only asks whether the interface is offered.
    EXPECT_TRUE(click->QueryInterface(ID_ISCO_BoundingBox, nullptr));
    EXPECT_TRUE(click->QueryInterface(ID_ISCO_SzenarixFeedback, nullptr));
    // Once the descriptor is marked deleted, an interface offered before is refused. The pointer
    // starts as non-null to show that a refusal also clears it.
    descriptor.deleted = true;
    void* part = &descriptor;
    EXPECT_FALSE(click->QueryInterface(ID_ISCO_RollOver, &part));
    EXPECT_EQ(part, nullptr);
}

TEST_F(KlicklingTest, TheEditorGetsTheClickScriptsNameAndTemplate)
{
    // Writable arrays, because the methods take a plain char pointer and a string literal does not
    // convert to one.
    char clickBatch[] = "ClickBatch", radius[] = "Radius";
    // Only index 0 of "ClickBatch" has a script; other indexes and attributes get an empty string,
    // not null.
    EXPECT_STREQ(click->GetDefaultScriptName(0, clickBatch), "clickSC0");
    EXPECT_STREQ(click->GetDefaultScriptName(1, clickBatch), "");
    const std::string code = click->GetDefaultScriptCode(0, clickBatch);
    // A match searched for at position 0 only, which makes this a test of how the template begins.
    EXPECT_EQ(code.rfind("rem Called by Klickling if it is clicked.\n", 0), 0u);
    EXPECT_NE(code.find("function void OnMouseMove(int inDX,int inDY)\nbegin\n  Dump(\"Mouse was moved:\")\n"),
              std::string::npos);
    const std::string tail = "function void OnMouseUp()\nbegin\n  Dump(\"Mousebutton is up!\")\nend\n";
    // Were the template shorter than the tail, the subtraction would wrap around and substr would
    // throw, which also fails the test.
    EXPECT_EQ(code.substr(code.size() - tail.size()), tail);
    EXPECT_STREQ(click->GetDefaultScriptCode(0, radius), "");
    EXPECT_STREQ(click->GetDefaultScriptCode(1, clickBatch), "");
}

// Stored records depend on this layout. The offsets are: version 0, click batch 4 with its GUID at
// 8, radius 24, reference 28 with its GUID at 32, relative position 48 with its floats at 52,
// sensitive 64, base part from 65.
TEST_F(KlicklingTest, TheRecordKeepsItsLayoutAndAnotherVersionIsRefused)
{
    PlainObject batch;
    _GUID batchId = batch.GetHandle().Get();
    click->SetClickBatch(&batchId);
    bool sensitive = false;
    click->SetSensitive(&sensitive);
    float radius = 2.5f;
    click->SetRadius(&radius);
    BelongTo(anchor.GetHandle());
    float relative[3] = {1, 2, 3};
    click->SetRelativePos(relative);

    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(click->Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    // Version, click batch (1 + 16 bytes), radius, reference (1 + 16), relative position
    // (version + 12), sensitive, then the base part.
    ASSERT_GT(bytes.size(), 4u + 20 + 4 + 20 + 16 + 1);
    // Copied out with memcpy, so that reading a word from the byte buffer needs no aligned
    // address.
    auto word = [&](std::size_t at)
    {
        DWORD w = 0;
        std::memcpy(&w, bytes.data() + at, 4);
        return w;
    };
    EXPECT_EQ(word(0), 1u);
    EXPECT_EQ(word(4), 1u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &batchId, 16), 0);
    float stored = 0;
    std::memcpy(&stored, bytes.data() + 24, 4);
    EXPECT_EQ(stored, 2.5f);
    EXPECT_EQ(word(28), 1u);
    EXPECT_EQ(std::memcmp(bytes.data() + 32, &anchor.GetHandle().Get(), 16), 0);
    EXPECT_EQ(word(48), 1u);
    float point[3];
    std::memcpy(point, bytes.data() + 52, 12);
    EXPECT_EQ(point[0], 1.0f);
    EXPECT_EQ(point[2], 3.0f);
    EXPECT_EQ(bytes[64], 0);

    // Loading into a second object and storing that one must give the same bytes, which covers the
    // base part too, although its fields are not checked one by one.
    Klickling loaded(NewGuid(), CLSID_Klickling, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(loaded.Serialize(&in), 1);
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(loaded.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes);
    EXPECT_FALSE(loaded.IsClickable());

    std::vector<BYTE> version2 = bytes;
    // The version's lowest byte comes first, so this turns version 1 into 2 and leaves the rest of
    // the record valid.
    version2[0] = 2;
    MemoryStorage wrong(version2);
    EXPECT_EQ(loaded.Serialize(&wrong), 0);
    // The cuts fall inside the version (2), the click batch's GUID (20), the radius (26) and the
    // relative position's floats (60), and right before the sensitive byte (64).
    for (std::size_t cut : {std::size_t(2), std::size_t(20), std::size_t(26), std::size_t(60), std::size_t(64)})
    {
        MemoryStorage shortRecord(std::vector<BYTE>(bytes.begin(), bytes.begin() + cut));
        // Neither 0 nor 1, so the result can only become 0 through a refusal or the storage's
        // exception, which count alike.
        int result = -1;
        try
        {
            result = loaded.Serialize(&shortRecord);
        }
        catch (const TestStorageFault&)
        {
            result = 0;
        }
        EXPECT_EQ(result, 0) << cut;
    }
}

TEST_F(KlicklingTest, ACopyTakesEveryAttribute)
{
    Klickling copy(NewGuid(), CLSID_Klickling, nullptr);
    // OnCopyObject is given only a handle, so the copy is tracked in the fake runtime before the
    // call.
    rts.Track(&copy, "copy");
    float radius = 7;
    click->SetRadius(&radius);
    bool sensitive = false;
    click->SetSensitive(&sensitive);
    BelongTo(anchor.GetHandle());
    Handle target = copy.GetHandle();
    ASSERT_TRUE(click->OnCopyObject(target));
    // The variable already holds 7 from above; the check rests on GetRadius overwriting it with
    // the copy's value.
    copy.GetRadius(&radius);
    EXPECT_EQ(radius, 7.0f);
    EXPECT_FALSE(copy.IsClickable());
    _GUID reference{};
    copy.GetBelongsTo(&reference);
    EXPECT_EQ(Handle(reference), anchor.GetHandle());
}

TEST_F(KlicklingTest, TheFactoryNamesTheClass)
{
    KlicklingFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Klickling");
    EXPECT_EQ(factory.GetClassGUID(), CLSID_Klickling);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Logical");
    // The null after the last group tells a caller walking the indexes where to stop.
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
}
} // namespace
