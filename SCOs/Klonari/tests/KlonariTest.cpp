// The instance object against the object model's fakes: where each copy of a group member
// stands, what the copies are named, the attribute table, the stored record and the bounds.
#include "Klonari.h"

#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemoryStorage.h"
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
const double Pi = std::acos(-1.0);

_CCoordSystem<float> At(float x, float y, float z, double turn = 0.0)
{
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(x, y, z);
    pos.RotateZ(turn);
    return pos;
}

::testing::AssertionResult SamePose(const _CCoordSystem<float>& got, const _CCoordSystem<float>& want)
{
    const float* a = reinterpret_cast<const float*>(&got);
    const float* b = reinterpret_cast<const float*>(&want);
    for (int i = 0; i < 12; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-4f)
            return ::testing::AssertionFailure() << "value " << i << ": " << a[i] << " != " << b[i];
    return ::testing::AssertionSuccess();
}

struct PoseCase
{
    const char* what;
    _CCoordSystem<float> instance;  // P
    _CCoordSystem<float> container; // F
    _CCoordSystem<float> member;    // Q
    _CCoordSystem<float> expected;  // worked out by hand
};

// Each expected pose is worked out by hand: the member's offset in the container's frame,
// turned by the instance's rotation and added to the instance's place.
TEST(KlonariPlacement, CopiesAreCarriedRigidlyFromTheContainerToTheInstance)
{
    const PoseCase cases[] = {
        {"the top object lands on the instance", At(100, 50, 8, Pi / 2), At(-3, 7, 1, Pi / 4), At(-3, 7, 1, Pi / 4),
         At(100, 50, 8, Pi / 2)},
        {"pure shift: offset (2, 3, 0) kept", At(10, 20, 0), At(0, 0, 0), At(2, 3, 0), At(12, 23, 0)},
        {"container away from the origin: offset (1, 0, 4) kept", At(10, 0, 0), At(5, 5, 0), At(6, 5, 4), At(11, 0, 4)},
        // Offset (4, 0, 0) turned by a quarter turn is (0, 4, 0); the member turns with it.
        {"instance turned a quarter", At(0, 0, 0, Pi / 2), At(0, 0, 0), At(4, 0, 0), At(0, 4, 0, Pi / 2)},
        // In the container's frame (turned a quarter) the member at world (0, 3, 2) lies at
        // (3, 0, 2) and is not turned relative to it; the unturned instance keeps that offset.
        {"container turned a quarter, instance not", At(0, 0, 0), At(0, 0, 0, Pi / 2), At(0, 3, 2, Pi / 2),
         At(3, 0, 2)},
        // Offset (0, 2, 0) in the container's frame, turned a half by the instance: (0, -2, 0)
        // from (1, 1, 1); the member's own quarter turn is added to the half.
        {"instance turned a half, member turned a quarter", At(1, 1, 1, Pi), At(0, 0, 0), At(0, 2, 0, Pi / 2),
         At(1, -1, 1, 3 * Pi / 2)},
    };
    for (const PoseCase& c : cases)
        EXPECT_TRUE(SamePose(Klonari::PlaceCopy(c.instance, c.container, c.member), c.expected)) << c.what;
}

TEST(KlonariNaming, CopiesAreNamedAfterTheInstanceAtEveryDepth)
{
    EXPECT_EQ(Klonari::CopyName("Hall", "Room"), "Hall.Room");
    EXPECT_EQ(Klonari::CopyName("Hall", "Lamp"), "Hall.Lamp");
    EXPECT_EQ(Klonari::CopyName("", "Lamp"), ".Lamp");
    EXPECT_EQ(Klonari::CopyName("Hall", nullptr), "Hall.");
    // Names are joined whole, however long.
    const std::string instance(200, 'i');
    const std::string source(300, 's');
    const std::string joined = Klonari::CopyName(instance.c_str(), source.c_str());
    EXPECT_EQ(joined.size(), 501u);
    EXPECT_EQ(joined, instance + "." + source);
}

class KlonariTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.Add(&klonari, "Hall");
    }
    FakeRts rts;
    FakeDescriptor descriptor;
    Klonari klonari{NewGuid(), CLSID_Klonari, &descriptor};
};

TEST_F(KlonariTest, TheAttributeTableHasOneReferenceRowThenTheBaseRows)
{
    Attribute row{};
    char className[128] = {};
    ASSERT_TRUE(klonari.GetAttributeInfo(0, &row, className, false));
    EXPECT_STREQ(row.name, "ReferencedObject");
    EXPECT_EQ(row.type, DT_SCO);
    EXPECT_EQ(row.count, 1u);
    EXPECT_TRUE(row.flag1 && row.copy && row.convert);
    EXPECT_STREQ(className, "Klonari");
    EXPECT_FALSE(klonari.GetAttributeInfo(1, &row, className, false));
    ASSERT_TRUE(klonari.GetAttributeInfo(1, &row, className, true));
    EXPECT_STREQ(row.name, "ObjectPos");
    std::memset(&row, 0x5A, sizeof(row));
    EXPECT_FALSE(klonari.GetAttributeInfo(2, &row, className, true));
    EXPECT_EQ(row.type, 0u);
    EXPECT_EQ(row.name[0], '\0');
    ASSERT_TRUE(klonari.GetParentAttr(0, &row, className));
    EXPECT_STREQ(row.name, "ObjectPos");

    const _GUID target = NewGuid().Get();
    _GUID in = target;
    _GUID out{};
    Attribute own{};
    klonari.GetAttributeInfo(0, &own, nullptr, false);
    EXPECT_TRUE(own.set(&klonari, &in));
    EXPECT_TRUE(own.get(&klonari, &out));
    EXPECT_EQ(out, target);
    // The reference row reports nothing to the editor.
    EXPECT_TRUE(rts.feedback.changes.empty());
}

TEST_F(KlonariTest, TheRecordIsVersionOneThenTheReferenceAndReadsBackByteForByte)
{
    _GUID target = NewGuid().Get();
    klonari.SetReferencedObject(&target);
    MemoryStorage written;
    ASSERT_NE(klonari.Serialize(&written), 0);
    const std::vector<BYTE>& bytes = written.Bytes();
    ASSERT_GE(bytes.size(), 24u);
    const BYTE head[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), head, 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, &target, 16), 0);

    FakeDescriptor other;
    Klonari loaded(NewGuid(), CLSID_Klonari, &other);
    MemoryStorage reading(bytes);
    ASSERT_NE(loaded.Serialize(&reading), 0);
    MemoryStorage again;
    ASSERT_NE(loaded.Serialize(&again), 0);
    EXPECT_EQ(again.Bytes(), bytes);

    // Any other version is refused before anything else is read.
    for (BYTE version : {0, 2, 255})
    {
        std::vector<BYTE> corrupt = bytes;
        corrupt[0] = version;
        MemoryStorage bad(corrupt);
        FakeDescriptor d;
        Klonari refused(NewGuid(), CLSID_Klonari, &d);
        EXPECT_EQ(refused.Serialize(&bad), 0) << int(version);
        EXPECT_EQ(bad.Position(), 4u);
    }
}

TEST_F(KlonariTest, TheFactoryNamesTheClassItsGuidVersionAndGroup)
{
    KlonariFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Klonari");
    EXPECT_EQ(factory.GetClassGUID(), CLSID_Klonari);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Special");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    MemoryStorage written;
    ASSERT_EQ(factory.Serialize(&written), 1);
    EXPECT_EQ(written.Bytes(), (std::vector<BYTE>{1, 0, 0, 0}));
    MemoryStorage later(std::vector<BYTE>{7, 0, 0, 0});
    EXPECT_EQ(factory.Serialize(&later), 1);
}

TEST_F(KlonariTest, BoundsCollapseOntoTheInstanceWithoutAGroupAndAreEmptyWithoutBoundedMembers)
{
    klonari.SetPos(At(5, 6, 7));
    _Point3<float> min, max, centre;
    float radius = -1;
    klonari.GetBBox(&min, &max);
    klonari.GetBSphere(&centre, &radius);
    EXPECT_EQ(min, _Point3<float>(5, 6, 7));
    EXPECT_EQ(max, _Point3<float>(5, 6, 7));
    EXPECT_EQ(centre, _Point3<float>(5, 6, 7));
    EXPECT_EQ(radius, 0.0f);

    // A group that can be reached but holds nothing with bounds: the empty box.
    PlainObject room;
    rts.Add(&room, "Room");
    _GUID guid = room.GetHandle().Get();
    klonari.SetReferencedObject(&guid);
    klonari.GetBBox(&min, &max);
    klonari.GetBSphere(&centre, &radius);
    EXPECT_EQ(min.x, 3.4028235e38f);
    EXPECT_EQ(max.z, -3.4028235e38f);
    EXPECT_EQ(centre, _Point3<float>(0, 0, 0));
    EXPECT_EQ(radius, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(klonari.GetAssetInfo(nullptr));
    EXPECT_FALSE(klonari.IsTransparent());
}

TEST_F(KlonariTest, MovingTheInstanceIsReportedOnceItIsInitialised)
{
    klonari.SetPos(At(1, 2, 3));
    EXPECT_TRUE(rts.feedback.events.empty());
    klonari.AfterLoad();
    EXPECT_TRUE(klonari.IsInitialised());
    klonari.SetPos(At(4, 5, 6));
    ASSERT_FALSE(rts.feedback.events.empty());
    EXPECT_EQ(rts.feedback.events.back(), "ObjectChanged:Hall");
    klonari.OnBeforeDelete();
    EXPECT_FALSE(klonari.IsInitialised());
}
} // namespace
