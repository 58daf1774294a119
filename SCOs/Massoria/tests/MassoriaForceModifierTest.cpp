// The force modifier: the pull toward its centre for each kind of centre, the refusals, the
// references it takes and gives back, and its attribute-driven record.
#include "SCOPhysForceModifier.h"

#include <FakeDatatypeManager.h>
#include <FakeRts.h>
#include <MemoryStorage.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
using P3 = _Point3<float>;

// Ids differ only in Data1; the fixed last byte keeps them from being all zero, even for n = 0.
CGUID Guid(unsigned char n)
{
    _GUID g{};
    g.Data1 = n;
    g.Data4[7] = 0x5A;
    return CGUID(g);
}

// A bare object with a place and a reference count, which is all that a target or a centre needs
// here.
class Plain : public RtsObject
{
public:
    explicit Plain(unsigned char n) : RtsObject(Guid(n), CGUID(), nullptr) {}
};

void Place(RtsObject& o, const P3& at)
{
    _CCoordSystem<float> pose;
    pose.m_Translation = at;
    o.SetPos(pose);
}

// The modifier finds its target and its second object by handle through the runtime, so all three
// are added there. The datatype manager serves the record tests, as Serialize fails without it.
class ForceModifier : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.SetDatatypeManager(&types);
        rts.Add(&modifier, "Pull");
        rts.Add(&target, "Target");
        rts.Add(&centre, "Centre");
    }
    void SetType(int type) { modifier.SetType(&type); }
    void SetStrength(float strength) { modifier.SetStrength(&strength); }
    // A null handle takes the second object away again.
    void SetObject(const Handle& h)
    {
        _GUID g = h.Get();
        modifier.SetObject(&g);
    }

    // The runtime and the datatype manager come first, so they outlive the objects that use them.
    FakeRts rts;
    FakeDatatypeManager types;
    SCOPhysForceModifier modifier{Guid(1), CGUID(CLSID_SCOPhysForceModifier), nullptr};
    Plain target{2};
    Plain centre{3};
};

// The force is strength x (centre - target's place), with no fall-off or limit in these rows. One
// modifier serves all rows, so each row sets everything it depends on.
TEST_F(ForceModifier, PullsTowardItsCentreInProportionToTheDistance)
{
    struct Case
    {
        // 0 takes the modifier's own place as the centre, 1 that of the second object; the other
        // values tried, 5 and -1, are refused.
        int type;
        float strength;
        P3 own, second, at;
        bool withSecond;
        P3 force;
        const char* message; // null: none
    };
    // In the second row (1, 2, 3) - (3, 2, -1) = (-2, 0, 4), times -0.5 gives (1, 0, -2): a
    // negative strength pushes away from the centre. In the third the target sits on the centre
    // and the force is zero, without a message.
    const Case cases[] = {
        {0, 2.0f, {0, 0, 0}, {}, {10, 0, 0}, false, {-20, 0, 0}, nullptr},
        {0, -0.5f, {1, 2, 3}, {}, {3, 2, -1}, false, {1, 0, -2}, nullptr},
        {0, 3.0f, {4, 4, 4}, {}, {4, 4, 4}, false, {0, 0, 0}, nullptr},
        // The second object is the centre; the modifier's own place plays no part.
        {1, 1.0f, {50, 50, 50}, {0, 0, 100}, {0, 0, 10}, true, {0, 0, 90}, nullptr},
        {1, 0.25f, {0, 0, 0}, {8, -4, 0}, {0, 0, 0}, true, {2, -1, 0}, nullptr},
        {1,
         1.0f,
         {0, 0, 0},
         {},
         {1, 0, 0},
         false,
         {0, 0, 0},
         "1 SCOPhysForceModifier::GetExternalForce: Can't get RtsObject interface from second object."},
        {5,
         1.0f,
         {0, 0, 0},
         {},
         {1, 0, 0},
         false,
         {0, 0, 0},
         "1 SCOPhysForceModifier::GetExternalForce: Unknown type."},
        {-1,
         1.0f,
         {0, 0, 0},
         {},
         {1, 0, 0},
         false,
         {0, 0, 0},
         "1 SCOPhysForceModifier::GetExternalForce: Unknown type."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " strength " << c.strength);
        // Each row expects either one message or none, so those of the row before must go.
        rts.messages.clear();
        SetType(c.type);
        SetStrength(c.strength);
        // Also clears the second object left by an earlier row; otherwise the type 1 row that
        // expects a refusal would find a centre.
        SetObject(c.withSecond ? centre.GetHandle() : Handle());
        Place(modifier, c.own);
        Place(centre, c.second);
        Place(target, c.at);
        const P3 f = modifier.GetExternalForce(target.GetHandle());
        EXPECT_NEAR(f.x, c.force.x, 1e-5f);
        EXPECT_NEAR(f.y, c.force.y, 1e-5f);
        EXPECT_NEAR(f.z, c.force.z, 1e-5f);
        if (c.message)
        {
            ASSERT_EQ(rts.messages.size(), 1u);
            EXPECT_EQ(rts.messages[0], c.message);
        }
        else
            EXPECT_TRUE(rts.messages.empty());
    }
}

TEST_F(ForceModifier, UnknownTargetGivesNoForceAndEveryReferenceIsGivenBack)
{
    SetType(1);
    SetStrength(1.0f);
    SetObject(centre.GetHandle());
    // Never added to the runtime, so its handle leads to no object.
    Plain stranger(9);
    const P3 f = modifier.GetExternalForce(stranger.GetHandle());
    EXPECT_FLOAT_EQ(f.LengthSquared(), 0.0f);
    ASSERT_EQ(rts.messages.size(), 1u);
    // The full stop matters: the refusal for a missing second object goes on with "from second
    // object", so this text can only mean the target.
    EXPECT_NE(rts.messages[0].find("Can't get RtsObject interface."), std::string::npos);

    // Counted after the failed call, so these two compare the successful calls alone.
    const DWORD targetRefs = target.GetRefCount();
    const DWORD centreRefs = centre.GetRefCount();
    // Repeated, so that a reference kept by each call would add up to three.
    for (int i = 0; i < 3; ++i)
        modifier.GetExternalForce(target.GetHandle());
    EXPECT_EQ(target.GetRefCount(), targetRefs);
    EXPECT_EQ(centre.GetRefCount(), centreRefs);
    // Covers the failed call too: whatever it queried before giving up must have been released.
    EXPECT_EQ(rts.queries, rts.releases);
}

TEST_F(ForceModifier, OffersItsInterfaceAndNamesItsEditorFile)
{
    void* part = nullptr;
    ASSERT_TRUE(modifier.QueryInterface(ID_ISCO_PhysForceModifier, &part));
    // The pointer handed out must be that of the interface part, which need not be the address
    // where the whole object starts.
    EXPECT_EQ(part, static_cast<ISCO_PhysForceModifier*>(&modifier));
    // Gives back the reference taken by the successful query.
    modifier.ReleaseRefCount();
    // With a null pointer the query only tells whether the interface is offered.
    EXPECT_TRUE(modifier.QueryInterface(ID_ISCO_PhysForceModifier, nullptr));
    char name[64] = {};
    EXPECT_TRUE(modifier.GetExtAttributeInfo(name));
    EXPECT_STREQ(name, "PhysForceModifier.ini");
    // A null buffer is refused, not written to.
    EXPECT_FALSE(modifier.GetExtAttributeInfo(nullptr));
    SCOPhysForceModifierFactory factory;
    EXPECT_EQ(factory.GetSCOGroup(0), nullptr);
    EXPECT_EQ(std::memcmp(&CLSID_SCOPhysForceModifier, &static_cast<const _GUID&>(factory.GetClassGUID()), 16), 0);
}

// Checks the record twice: field by field at fixed offsets, then by loading it into a second
// modifier whose own record must be the same.
TEST_F(ForceModifier, RecordHoldsTypeStrengthAndObjectAndReadsBackByteForByte)
{
    SetType(1);
    SetStrength(-2.5f);
    SetObject(centre.GetHandle());
    MemoryStorage out;
    ASSERT_EQ(out.Open("w", 0), S_OK);
    ASSERT_NE(modifier.Serialize(&out), 0);
    const std::vector<BYTE> bytes = out.Bytes();
    // Version at 0, type at 4, strength at 8 and the object's id at 12 make 28 bytes; more may
    // follow.
    ASSERT_GE(bytes.size(), 4u + 4 + 4 + 16);
    DWORD version = 0;
    int type = 0;
    float strength = 0;
    std::memcpy(&version, bytes.data(), 4);
    std::memcpy(&type, bytes.data() + 4, 4);
    std::memcpy(&strength, bytes.data() + 8, 4);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(type, 1);
    EXPECT_FLOAT_EQ(strength, -2.5f);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, &centre.GetHandle().Get(), 16), 0);

    // Takes the same id as the first modifier, so the id cannot be a cause of differing bytes.
    SCOPhysForceModifier copy(Guid(1), CGUID(CLSID_SCOPhysForceModifier), nullptr);
    MemoryStorage in(bytes);
    ASSERT_NE(copy.Serialize(&in), 0);
    MemoryStorage again;
    ASSERT_EQ(again.Open("w", 0), S_OK);
    ASSERT_NE(copy.Serialize(&again), 0);
    // Comparing whole records also covers the bytes after the 28 looked at above.
    EXPECT_EQ(again.Bytes(), bytes);
    rts.Add(&copy, "Copy");
    Place(copy, {});
    Place(centre, {0, 0, 4});
    Place(target, {0, 0, 0});
    // The loaded values at work: -2.5 x (4 - 0) = -10 along z, which needs the type, the strength
    // and the centre to have come back.
    EXPECT_FLOAT_EQ(copy.GetExternalForce(target.GetHandle()).z, -10.0f);
    rts.Remove(copy.GetHandle());
}

// Each damaged record goes to a modifier of its own, so one failed load cannot affect the next.
// The last two cases are about writing, which fails as well when a datatype cannot be looked up.
TEST_F(ForceModifier, RecordIsRefusedForAnotherVersionAnUnknownDatatypeOrAShortStream)
{
    MemoryStorage out;
    ASSERT_EQ(out.Open("w", 0), S_OK);
    ASSERT_NE(modifier.Serialize(&out), 0);
    const std::vector<BYTE> bytes = out.Bytes();

    std::vector<BYTE> future = bytes;
    // The version's low byte comes first in the record, so this turns version 1 into 2.
    future[0] = 2;
    SCOPhysForceModifier a(Guid(4), CGUID(CLSID_SCOPhysForceModifier), nullptr);
    MemoryStorage refused(future);
    EXPECT_EQ(a.Serialize(&refused), 0);

    // Ten bytes end inside the strength, which takes bytes 8 to 11: the version and type can be
    // read, the rest cannot.
    const std::vector<BYTE> cut(bytes.begin(), bytes.begin() + 10);
    SCOPhysForceModifier b(Guid(5), CGUID(CLSID_SCOPhysForceModifier), nullptr);
    MemoryStorage shortStream(cut);
    EXPECT_EQ(b.Serialize(&shortStream), 0);

    // The modifier wrote its record without trouble above; with the object datatype gone the same
    // call must fail.
    types.sizes.erase(DT_SCO);
    MemoryStorage unknown;
    ASSERT_EQ(unknown.Open("w", 0), S_OK);
    EXPECT_EQ(modifier.Serialize(&unknown), 0);
    rts.SetDatatypeManager(nullptr);
    MemoryStorage none;
    ASSERT_EQ(none.Open("w", 0), S_OK);
    EXPECT_EQ(modifier.Serialize(&none), 0);
}
} // namespace
