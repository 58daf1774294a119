// The drag-along object against the object model's fakes: where each child goes, the borrowed
// bounds, the attribute table and the stored record.
#include "Zugor.h"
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
// Checks how the drag-along object places its children, lends bounds, lists attributes and stores
// its record, with fake objects in place of a running world. The fixture hangs one child under the
// drag object and keeps a separate reference object, which is not connected until a test calls
// Refer. Tests set positions and options, call Run or Activate directly and then read the child's
// position, so there is no frame loop.
const double Pi = std::acos(-1.0);

// The turn is in radians about z and leaves the translation as given: At(10, 0, 0, Pi / 2) still
// stands at (10, 0, 0).
_CCoordSystem<float> At(float x, float y, float z, double turn = 0.0)
{
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(x, y, z);
    pos.RotateZ(turn);
    return pos;
}

bool Near(const _Point3<float>& a, const _Point3<float>& b)
{
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

// Turns the object's own y axis into the world and measures its angle from +x. An unturned object
// therefore has the heading pi/2, and one turned by 0.3 has pi/2 + 0.3.
double Heading(const RtsObject& object)
{
    const _Point3<float> f = const_cast<RtsObject&>(object).GetPos()->m_Rotation * _Point3<float>(0, 1, 0);
    return std::atan2(f.y, f.x);
}

class ZugorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        drag = std::make_unique<Zugor>(NewGuid(), CLSID_Zugor, &descriptor);
        rts.Track(drag.get(), "drag");
        rts.Track(&reference, "reference");
        rts.Track(&child, "child");
        drag->InsertAfter(nullptr, child.GetHandle());
    }
    void Refer(const Handle& object)
    {
        // The setter takes a non-const untyped pointer, hence the local copy. A failing ASSERT
        // leaves only this helper, and the calling test goes on.
        _GUID guid = object.Get();
        ASSERT_TRUE(drag->SetReferenceObject(&guid));
    }
    void Offset(float x, float y, float z)
    {
        float f[3] = {x, y, z};
        ASSERT_TRUE(drag->SetOffset(f));
    }

    // Members are destroyed in reverse order: drag goes first, while the child, the descriptor and
    // the runtime it was set up with still exist.
    TestRts rts;
    FakeDescriptor descriptor;
    PlacedObject reference;
    PlainObject child;
    std::unique_ptr<Zugor> drag;
};

TEST_F(ZugorTest, WithoutAReferenceARunWaitsASecondAndMovesNothing)
{
    child.SetPos(At(5, 6, 7));
    drag->Activate(Handle(), 0);
    EXPECT_EQ(drag->Run(0), 1000u);
    EXPECT_TRUE(Near(child.GetPos()->m_Translation, {5, 6, 7}));
}

TEST_F(ZugorTest, ChildrenSitAtTheOffsetInTheReferencesFrame)
{
    struct Case
    {
        _CCoordSystem<float> reference;
        _Point3<float> offset;
        bool useTransformation;
        _Point3<float> expected;
        double heading; // of the child afterwards
    };
    // The child starts with a turn of its own, so that keeping its orientation and taking the
    // reference's give different headings.
    const double childTurn = 0.3;
    // In the last two cases the reference is turned by a quarter, so its x axis points along the
    // world's +y and the offset (5, 0, 0) leads from (10, 0, 0) to (10, 5, 0). The option changes
    // only the heading: pi/2 + 0.3 without it, pi/2 + pi/2 = pi with it.
    const Case cases[] = {
        {At(10, 20, 30), {0, 0, 0}, false, {10, 20, 30}, Pi / 2 + childTurn},
        {At(10, 20, 30), {1, 2, 3}, false, {11, 22, 33}, Pi / 2 + childTurn},
        {At(10, 0, 0, Pi / 2), {5, 0, 0}, false, {10, 5, 0}, Pi / 2 + childTurn},
        {At(10, 0, 0, Pi / 2), {5, 0, 0}, true, {10, 5, 0}, Pi},
    };
    Refer(reference.GetHandle());
    for (const Case& c : cases)
    {
        reference.SetPos(c.reference);
        // Reset for each case, so that a result left by the case before cannot pass for a new one.
        child.SetPos(At(-1, -1, -1, childTurn));
        Offset(c.offset.x, c.offset.y, c.offset.z);
        bool use = c.useTransformation;
        drag->SetUseTransformationOnTarget(&use);
        EXPECT_EQ(drag->Run(0), 0u);
        EXPECT_TRUE(Near(child.GetPos()->m_Translation, c.expected))
            << child.GetPos()->m_Translation.x << "," << child.GetPos()->m_Translation.y;
        // The remainder folds the difference into -pi to pi, so headings a full turn apart count
        // as equal.
        EXPECT_NEAR(std::remainder(Heading(child) - c.heading, 2 * Pi), 0.0, 1e-4);
    }
    // Run has to give back each interface it takes from the reference and the child; a count above
    // zero after the four runs would show one kept.
    EXPECT_EQ(reference.GetRefCount(), 0u);
    EXPECT_EQ(child.GetRefCount(), 0u);
}

TEST_F(ZugorTest, LookAtTurnsAChildPartOfTheWayTowardsTheReference)
{
    Refer(reference.GetHandle());
    reference.SetPos(At(0, 0, 0));
    Offset(0, -100, 0); // the child below the reference: facing it means facing +y
    bool lookAt = true;
    drag->SetLookAt(&lookAt);
    struct Case
    {
        double start;
        // One run covers pi/32 of the angle still missing. From 0 the gap is 1.571, so the child
        // ends at 1.571 * 0.098 = 0.154; from pi it turns the other way, to 2.987.
        double after;
    };
    // Rotate scales its angle by the rotation step of pi/32.
    const Case cases[] = {
        {Pi / 2, Pi / 2},
        {0.0, Pi / 2 * Pi / 32},
        {Pi, Pi - Pi / 2 * Pi / 32},
    };
    for (const Case& c : cases)
    {
        // An unturned object already heads for pi/2, which is taken off the start. The child
        // begins on top of the reference, so the direction to face must come from its place after
        // the offset.
        child.SetPos(At(0, 0, 0, c.start - Pi / 2));
        drag->Run(0);
        EXPECT_NEAR(std::remainder(Heading(child) - c.after, 2 * Pi), 0.0, 1e-4) << c.start;
    }
}

TEST_F(ZugorTest, ActivationPlacesTheChildrenOnlyWithAReference)
{
    child.SetPos(At(1, 1, 1));
    reference.SetPos(At(40, 0, 0));
    drag->Activate(Handle(), 0);
    EXPECT_TRUE(Near(child.GetPos()->m_Translation, {1, 1, 1}));
    // No offset was set, so the child has to land exactly on the reference: the default offset is
    // zero.
    Refer(reference.GetHandle());
    drag->Activate(Handle(), 0);
    EXPECT_TRUE(Near(child.GetPos()->m_Translation, {40, 0, 0}));
}

TEST_F(ZugorTest, TheBoundsAreTheReferencesAndUntouchedWithoutOne)
{
    // The nines are marks that a call without a usable reference must leave alone.
    _Point3<float> centre(9, 9, 9);
    float radius = 9;
    drag->GetBSphere(&centre, &radius);
    EXPECT_EQ(centre, _Point3<float>(9, 9, 9));
    EXPECT_EQ(radius, 9.0f);
    // An object without bounds, and the object itself, lend nothing either.
    for (const Handle& lender : {child.GetHandle(), drag->GetHandle()})
    {
        // The drag object does offer a bounding box, so as its own reference it would ask itself
        // again and again unless that case is caught.
        Refer(lender);
        drag->GetBSphere(&centre, &radius);
        EXPECT_EQ(radius, 9.0f);
    }
    Refer(reference.GetHandle());
    reference.SetPos(At(3, 4, 5));
    drag->GetBSphere(&centre, &radius);
    EXPECT_EQ(centre, _Point3<float>(3, 4, 5));
    EXPECT_EQ(radius, 1.0f);
    drag->PotentiallyVisible();
    EXPECT_EQ(reference.GetRefCount(), 0u);
    EXPECT_FALSE(drag->GetAssetInfo(nullptr));
}

TEST_F(ZugorTest, TheAttributeTableAndWhichSettersReportTheirChange)
{
    struct Row
    {
        const char* name;
        DATATYPEID type;
        bool reports;
    };
    const Row rows[] = {{"ReferenceObject", DT_SCO, true},
                        {"Offset", DT_VECTOR, true},
                        {"LookAt", DT_BOOL, false},
                        {"UseTransformationOnTarget", DT_BOOL, false}};
    // The reports are what the loop watches, so loading is ended and feedback enabled before the
    // first setter runs.
    drag->SetLoading(false);
    drag->EnableFeedback();
    char className[64] = {};
    Attribute row{};
    for (DWORD i = 0; i < std::size(rows); ++i)
    {
        ASSERT_TRUE(drag->GetAttributeInfo(i, &row, className, true));
        EXPECT_STREQ(className, "Zugor");
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_EQ(row.type, rows[i].type);
        EXPECT_TRUE(row.flag1 && row.copy && row.convert);
        // Sixteen bytes hold the largest of the four values, the reference's GUID.
        BYTE value[16] = {};
        ASSERT_TRUE(row.get(drag.get(), value));
        rts.console.changes.clear();
        ASSERT_TRUE(row.set(drag.get(), value));
        EXPECT_EQ(!rts.console.changes.empty(), rows[i].reports) << rows[i].name;
        EXPECT_FALSE(row.get(drag.get(), nullptr));
        EXPECT_FALSE(row.set(drag.get(), nullptr));
    }
    // The class has four rows of its own, 0 to 3; with the bases asked for, index 4 goes on into
    // the inherited ones.
    ASSERT_TRUE(drag->GetAttributeInfo(4, &row, className, true));
    EXPECT_STREQ(row.name, "ObjectPos");
    EXPECT_FALSE(drag->SetObjectPos(nullptr));
    // A null out pointer only asks whether the interface is there.
    EXPECT_TRUE(drag->QueryInterface(ID_ISCO_BoundingBox, nullptr));
    EXPECT_FALSE(drag->QueryInterface(ID_ISCO_SzenarixFeedback, nullptr));
}

TEST_F(ZugorTest, TheRecordIsVersionTwoAndReadsBackByteForByte)
{
    Refer(reference.GetHandle());
    Offset(1, 2, 3);
    bool on = true;
    drag->SetUseTransformationOnTarget(&on);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(drag->Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    DWORD word = 0;
    // The offsets checked here are the stored format: the version at byte 0, the reference's GUID
    // at 8, three floats from 28 and one byte for each option at 40 and 41. Moving a field breaks
    // records already written.
    std::memcpy(&word, bytes.data(), 4);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &reference.GetHandle().Get(), 16), 0);
    float offset[3];
    std::memcpy(offset, bytes.data() + 28, 12);
    EXPECT_EQ(offset[1], 2.0f);
    EXPECT_EQ(bytes[40], 0); // look at
    EXPECT_EQ(bytes[41], 1); // use transformation

    Zugor loaded(NewGuid(), CLSID_Zugor, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(loaded.Serialize(&in), 1);
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(loaded.Serialize(&again), 1);
    // Comparing a second writing with the first covers the whole record, including bytes not
    // checked one by one above.
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> version1 = bytes;
    version1[0] = 1;
    MemoryStorage wrong(version1);
    EXPECT_EQ(loaded.Serialize(&wrong), 0);
    // Keeps bytes 0 to 40 and so loses the last option; a short record must fail instead of
    // loading with a default.
    MemoryStorage cut(std::vector<BYTE>(bytes.begin(), bytes.begin() + 41));
    EXPECT_EQ(loaded.Serialize(&cut), 0);
}

TEST_F(ZugorTest, TheFactoryNamesTheClass)
{
    ZugorFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Zugor");
    EXPECT_EQ(factory.GetClassGUID(), CLSID_Zugor);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 2);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Special");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
}
} // namespace
