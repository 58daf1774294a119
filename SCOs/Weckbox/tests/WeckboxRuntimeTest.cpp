// The activation container in the real runtime: made by its plug-in's factory, stored in a save
// and loaded back, run frame by frame while an object of the runtime tests' plug-in walks into
// the volume and out again, switching the container's children.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <algorithm>
#include <cstring>

namespace
{
class WeckboxRuntime : public WorldTest
{
protected:
    RtsObject* Instance(const Handle& object)
    {
        void* part = nullptr;
        EXPECT_TRUE(rts->QueryInterface(object, 0, &part));
        return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    }
    void SetBytes(const Handle& object, const char* attribute, const void* value)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr);
        Attribute row{};
        bool set = false;
        for (DWORD i = 0; instance->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
                set = row.set(instance, const_cast<void*>(value));
        instance->ReleaseInterface();
        ASSERT_TRUE(set) << attribute;
    }
    void MoveTo(const Handle& object, float x, float y, float z)
    {
        RtsObject* instance = Instance(object);
        ASSERT_NE(instance, nullptr);
        _CCoordSystem<float> pos = *instance->GetPos();
        pos.m_Translation = _Point3<float>(x, y, z);
        instance->SetPos(pos);
        instance->ReleaseInterface();
    }
    // The switches of the test objects, in order.
    std::vector<std::string> Switches() const
    {
        std::vector<std::string> out;
        for (const std::string& t : log.From("Test"))
            if (t.rfind("Activate ", 0) == 0 || t.rfind("Deactivate ", 0) == 0)
                out.push_back(t);
        return out;
    }
};

TEST_F(WeckboxRuntime, AStoredContainerLoadsBackAndSwitchesItsChildAsAnObjectWalksThrough)
{
    const Handle zone = Create("Weckbox", "zone", root);
    ASSERT_FALSE(zone.IsNull());
    ASSERT_FALSE(Create("TestObject", "lamp", zone).IsNull());
    const Handle walker = Create("TestObject", "walker", root);
    ASSERT_FALSE(walker.IsNull());
    MoveTo(walker, 200, 0, 0);
    const tagSCO watched = walker.ToSCO();
    SetBytes(zone, "HandleList", &watched);
    const bool yes = true, no = false;
    SetBytes(zone, "AutoDeactivate", &yes);
    SetBytes(zone, "IsSphere", &no);
    const float half = 20.0f;
    SetBytes(zone, "Width", &half);
    ASSERT_EQ(rts->SaveDB("zone"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "zone"), S_OK);

    const Handle loaded = Named("zone");
    ASSERT_FALSE(loaded.IsNull());
    EXPECT_STREQ(rts->GetClassName(loaded), "Weckbox");
    float width = 0;
    const std::vector<BYTE> stored = AttributeBytes(loaded, "Width", 4);
    std::memcpy(&width, stored.data(), 4);
    EXPECT_EQ(width, 20.0f);
    const std::vector<BYTE> list = AttributeBytes(loaded, "HandleList", 16);
    EXPECT_EQ(std::memcmp(list.data(), &watched, 16), 0);
    const Handle walking = Named("walker");
    ASSERT_FALSE(walking.IsNull());

    log.Clear();
    rts->Activate(root, loaded, true, true);
    for (int i = 0; i < 3; ++i)
        Frame(20);
    EXPECT_TRUE(Switches().empty()) << "first seen outside";
    // 50 units a frame: it crosses the 40-unit box in x without ever standing in it (25, -25).
    for (float x = 225; x >= -225; x -= 50)
    {
        MoveTo(walking, x, 0, 0);
        Frame(20);
    }
    Frame(20);
    const std::vector<std::string> expected = {"Activate lamp", "Deactivate lamp"};
    EXPECT_EQ(Switches(), expected);

    // Saved while running and loaded again, the container keeps its watched object.
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "zone"), S_OK);
    const std::vector<BYTE> again = AttributeBytes(Named("zone"), "HandleList", 16);
    EXPECT_EQ(std::memcmp(again.data(), &watched, 16), 0);
}
} // namespace
