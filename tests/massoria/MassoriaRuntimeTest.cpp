// A physical object in the running runtime: Corvane loads the plug-in from its folder and the
// object from a world that the world builder wrote, runs it frame by frame with the runtime's own
// collision system, and saves and loads it back.
#include "ISCO_CollObj.h"
#include "ISCO_PhysicalObject.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <CollSys.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rtworld;

namespace
{
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Massoria Ball RtsBaseObject\n"
                           "set Ball Velocity 1 0 0\n"
                           "set Ball Elasticity 0\n"
                           "set Ball Rolling 0\n"
                           "activate Ball\n"
                           "object Massoria Drop RtsBaseObject\n"
                           "set Drop ObjectPos 500 0 0 1 0 0 0 1 0 0 0 1\n"
                           "set Drop Elasticity 0\n"
                           "activate Drop\n";

class MassoriaInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "MASSORIA_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    // A floor at the given height, in the runtime's own collision system.
    void AddFloor(float z)
    {
        m_vertices = {{-5000, -5000, z}, {5000, -5000, z}, {5000, 5000, z}, {-5000, 5000, z}};
        m_triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
        m_floor = NewCollScn(4, m_vertices.data(), sizeof(CollSys::CVertex3d), 2, m_triangles.data(),
                             sizeof(CollSys::CTriangle), 1, nullptr, 128);
        ASSERT_NE(m_floor, nullptr);
        CollScnOpen(m_floor);
        CollScnAddSection(m_floor, 2);
        CollScnAddTriangle(m_floor, 0);
        CollScnAddTriangle(m_floor, 1);
        CollScnClose(m_floor);
        m_floorHandle = CollSysAddScn(s_rts->GetCollSys(), m_floor);
        ASSERT_GE(m_floorHandle, 0);
    }

    // The objects leave the floor as they are unloaded, before the floor goes: a scene removed
    // under its members takes their collision objects with it.
    void BeforeUninit() override
    {
        if (m_floorHandle >= 0)
            CollSysRemoveScn(s_rts->GetCollSys(), m_floorHandle);
        if (m_floor)
            DeleteCollScn(m_floor);
    }

    template <class T> T* Ball(DWORD id, const char* name = "Ball")
    {
        Handle ball;
        s_rts->GetObjectByName(&ball, name);
        void* part = nullptr;
        EXPECT_TRUE(ball.QueryInterface(id, &part));
        return static_cast<T*>(part);
    }
    Handle Named(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        return object;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            s_rts->Run(20);
    }
    // A level wakes the objects near the camera in each of its frames, which keeps them in the run
    // list past their fall-asleep checks; here the test does it for the one object.
    void FramesKeepingAwake(const char* name, int count)
    {
        const Handle object = Named(name);
        for (int i = 0; i < count; ++i)
        {
            s_rts->AddToRunList(object);
            s_rts->Run(20);
        }
    }

    std::vector<CollSys::CVertex3d> m_vertices;
    std::vector<CollSys::CTriangle> m_triangles;
    CollSys::CCollScn* m_floor = nullptr;
    int m_floorHandle = -1;
};
} // namespace

TEST_F(MassoriaInTheRuntime, FallsUnderGravityAndIsSavedAndLoadedBack)
{
    auto* coll = Ball<ISCO_CollObj>(ID_ISCO_CollObj);
    auto* phys = Ball<ISCO_PhysicalObject>(ID_ISCO_PhysicalObject);
    auto* object = static_cast<RtsObject*>(Ball<ISCO_RtsObject>(ID_ISCO_RtsObject));
    ASSERT_TRUE(coll && phys && object) << m_messages.All();
    EXPECT_FLOAT_EQ(phys->GetVelocity().x, 1.0f);
    AddFloor(-1000);
    coll->InsertInScene(m_floor);

    // Ten frames of 20 ms in free fall: 6.4 units along x, and -0.064 x 10 x 10 along z.
    Frames(10);
    EXPECT_NEAR(object->GetPos()->m_Translation.x, 6.4f, 1e-3f);
    EXPECT_NEAR(object->GetPos()->m_Translation.z, -6.4f, 1e-3f);
    EXPECT_NEAR(phys->GetVelocity().z, -2.0f, 1e-4f);
    const _Point3<float> rest = object->GetPos()->m_Translation;
    const _Point3<float> velocity = phys->GetVelocity();
    coll->RemoveFromScene(m_floor);
    s_rts->ReleaseInterface(object);

    ASSERT_EQ(s_rts->SaveDB(Save("Saved").c_str()), S_OK) << m_messages.All();
    s_rts->Stop();
    s_rts->CloseDB();
    ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
    coll = Ball<ISCO_CollObj>(ID_ISCO_CollObj);
    phys = Ball<ISCO_PhysicalObject>(ID_ISCO_PhysicalObject);
    object = static_cast<RtsObject*>(Ball<ISCO_RtsObject>(ID_ISCO_RtsObject));
    ASSERT_TRUE(coll && phys && object) << m_messages.All();
    const _Point3<float> loaded = object->GetPos()->m_Translation;
    EXPECT_FLOAT_EQ(loaded.x, rest.x);
    EXPECT_FLOAT_EQ(loaded.z, rest.z);
    EXPECT_FALSE(phys->GetRolling());
    EXPECT_FLOAT_EQ(phys->GetVelocity().x, velocity.x);
    EXPECT_FLOAT_EQ(phys->GetVelocity().z, velocity.z);
    s_rts->ReleaseInterface(object);
}

TEST_F(MassoriaInTheRuntime, FallsAsleepUnlessWokenRestsOnTheFloorAndFallsOnAfterLoading)
{
    AddFloor(-300);
    auto* coll = Ball<ISCO_CollObj>(ID_ISCO_CollObj, "Drop");
    auto* phys = Ball<ISCO_PhysicalObject>(ID_ISCO_PhysicalObject, "Drop");
    auto* object = static_cast<RtsObject*>(Ball<ISCO_RtsObject>(ID_ISCO_RtsObject, "Drop"));
    ASSERT_TRUE(coll && phys && object) << m_messages.All();
    coll->InsertInScene(m_floor);

    // Nobody wakes it: a physical object leaves the run list at its first fall-asleep check, a
    // second after it woke, and hangs in the air where it was.
    Frames(49);
    EXPECT_TRUE(s_rts->IsInRunList(Named("Drop")));
    Frames(1);
    EXPECT_FALSE(s_rts->IsInRunList(Named("Drop")));
    const float asleep = object->GetPos()->m_Translation.z;
    EXPECT_LT(asleep, 0.0f);
    Frames(5);
    EXPECT_FLOAT_EQ(object->GetPos()->m_Translation.z, asleep);

    // Woken (as a level does with the objects near the camera), it falls on from there.
    FramesKeepingAwake("Drop", 3);
    EXPECT_TRUE(s_rts->IsInRunList(Named("Drop")));
    EXPECT_LT(object->GetPos()->m_Translation.z, asleep);
    const _Point3<float> saved = object->GetPos()->m_Translation;
    const float savedVz = phys->GetVelocity().z;
    ASSERT_LT(savedVz, -1.0f);
    coll->RemoveFromScene(m_floor);
    s_rts->ReleaseInterface(object);

    // Stopping stores the run list with the world; the loaded world starts with the object awake,
    // in mid-fall with its velocity.
    s_rts->Stop();
    ASSERT_EQ(s_rts->SaveDB(Save("Falling").c_str()), S_OK) << m_messages.All();
    s_rts->CloseDB();
    ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Falling").c_str()), S_OK) << m_messages.All();
    ASSERT_TRUE(s_rts->Start());
    EXPECT_TRUE(s_rts->IsInRunList(Named("Drop")));
    coll = Ball<ISCO_CollObj>(ID_ISCO_CollObj, "Drop");
    phys = Ball<ISCO_PhysicalObject>(ID_ISCO_PhysicalObject, "Drop");
    object = static_cast<RtsObject*>(Ball<ISCO_RtsObject>(ID_ISCO_RtsObject, "Drop"));
    ASSERT_TRUE(coll && phys && object) << m_messages.All();
    EXPECT_FLOAT_EQ(object->GetPos()->m_Translation.z, saved.z);
    EXPECT_FLOAT_EQ(phys->GetVelocity().z, savedVz);
    coll->InsertInScene(m_floor);

    // It lands and comes to rest with its lowest point on the floor.
    FramesKeepingAwake("Drop", 100);
    EXPECT_NEAR(object->GetPos()->m_Translation.z, -300.0f + 32.0f, 0.2f);
    EXPECT_NEAR(object->GetPos()->m_Translation.x, 500.0f, 1e-3f);
    EXPECT_NEAR(phys->GetVelocity().z, 0.0f, 1e-3f);
    EXPECT_TRUE(s_rts->IsInRunList(Named("Drop")));
    coll->RemoveFromScene(m_floor);
    s_rts->ReleaseInterface(object);
}
