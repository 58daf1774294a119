// Portals in the running runtime: Corvane loads the plug-in from its folder and two portals
// from a world that the world builder wrote, runs them frame by frame in its run list, and saves
// and loads them back.
#include "ISCO_GfxPortal.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <RECamera.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace rtworld;

namespace
{
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Durchlass A RtsBaseObject\n"
                           "object Durchlass B RtsBaseObject\n"
                           "set A Destination B\n"
                           "set A Connection 1\n"
                           "set A MaxUses 3\n"
                           "set B Destination A\n"
                           "set B ObjectPos 100 50 10 0 -1 0 1 0 0 0 0 1\n"
                           "activate A\n";

class PortalsInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "DURCHLASS_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    template <class T> T* Part(const char* name, DWORD id)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        void* part = nullptr;
        EXPECT_TRUE(object.QueryInterface(id, &part)) << name;
        return static_cast<T*>(part);
    }
    Handle Named(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        return object;
    }
    // The value of one row of the object's attribute table, found by name.
    template <class T> T Value(const char* object, const char* attribute)
    {
        auto* rts = Part<ISCO_RtsObject>(object, ID_ISCO_RtsObject);
        T value{};
        Attribute row;
        for (DWORD i = 0; rts && rts->GetAttributeInfo(i, &row, nullptr, true) && row.get; ++i)
            if (std::strcmp(row.name, attribute) == 0)
            {
                alignas(16) unsigned char buffer[64] = {};
                EXPECT_TRUE(row.get(static_cast<RtsObject*>(rts), buffer));
                std::memcpy(&value, buffer, sizeof(T));
                break;
            }
        if (rts)
            rts->ReleaseInterface();
        return value;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            s_rts->Run(20);
    }
};
} // namespace

TEST_F(PortalsInTheRuntime, LoadedFromTheDatabaseRunEachFrameAndAreSavedAndLoadedBack)
{
    // Created from the database with their attributes and poses.
    EXPECT_TRUE(Value<_GUID>("A", "Destination") == Named("B").Get());
    EXPECT_TRUE(Value<_GUID>("B", "Destination") == Named("A").Get());
    EXPECT_TRUE(Value<bool>("A", "Connection"));
    EXPECT_FALSE(Value<bool>("B", "Connection"));
    EXPECT_EQ(Value<int>("A", "MaxUses"), 3);
    EXPECT_EQ(Value<int>("B", "MaxUses"), 1);
    auto* portal = Part<ISCO_GfxPortal>("B", ID_ISCO_GfxPortal);
    ASSERT_NE(portal, nullptr) << m_messages.All();
    EXPECT_FLOAT_EQ(portal->GetPosition().m_Translation.x, 100);
    EXPECT_FLOAT_EQ(portal->GetPosition().m_Rotation.m[0][1], -1);
    portal->ReleaseInterface();

    // In the run list frame after frame; without a level scene and a polygon, a portal makes no
    // collision object and draws nothing, and says nothing about it.
    Frames(10);
    EXPECT_TRUE(s_rts->IsInRunList(Named("A")));
    portal = Part<ISCO_GfxPortal>("A", ID_ISCO_GfxPortal);
    ASSERT_NE(portal, nullptr);
    CRECamera camera;
    portal->RenderDestination(camera);
    portal->RenderYourself(camera);
    portal->ReleaseInterface();
    EXPECT_EQ(m_messages.All().find("Durchlass"), std::string::npos) << m_messages.All();

    // Saved and loaded back.
    SaveAndClose("Saved");
    LoadAndStart("Saved");
    EXPECT_TRUE(Value<_GUID>("A", "Destination") == Named("B").Get());
    EXPECT_TRUE(Value<bool>("A", "Connection"));
    EXPECT_EQ(Value<int>("A", "MaxUses"), 3);
    EXPECT_EQ(Value<int>("B", "MaxUses"), 1);
    EXPECT_TRUE(s_rts->IsInRunList(Named("A")));
    portal = Part<ISCO_GfxPortal>("B", ID_ISCO_GfxPortal);
    ASSERT_NE(portal, nullptr);
    EXPECT_FLOAT_EQ(portal->GetPosition().m_Translation.y, 50);
    portal->ReleaseInterface();
    Frames(3);
}
