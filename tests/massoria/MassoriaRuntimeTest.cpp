// A physical object in the running runtime: Corvane loads the plug-in from its folder and the
// object from a world that the world builder wrote, runs it frame by frame with the runtime's own
// collision system, and saves and loads it back.
#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_CollObj.h"
#include "ISCO_PhysicalObject.h"
#include "PackWriter.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <CollSys.h>
#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        all += std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : "") + "\n";
    }
    void OnClose(HANDLE) override {}
    std::string all;
};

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

class MassoriaInTheRuntime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        const std::string work = Env("LUDEX_TEST_WORK");
        for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
        {
            HMODULE module = plat::Module::Load((game + server).c_str());
            ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
            const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK) << server;
            plat::Module::Free(module);
        }
        plat::com::CoInitialize(nullptr);
        m_base = work + "/world";
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        std::ofstream(m_base + "/world.txt") << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " + Env("MASSORIA_PLUGINS") +
                                    " --out " + m_base + "/Data/TH " + m_base + "/world.txt 2>" + m_base +
                                    "/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        m_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(m_runtime, nullptr) << plat::Module::LastErrorText();
        m_rts = plat::Module::Function<IRTS* (*)()>(m_runtime, "GetIRTS")();
        g_pRTS = m_rts;
        m_types = plat::Module::Load((game + "/Typhaus.so").c_str());
        ASSERT_NE(m_types, nullptr) << plat::Module::LastErrorText();
        m_rts->SetDatatypeManager(plat::Module::Function<GetIDatatypeManagerFn>(m_types, "GetIDatatypeManager")());

        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;
        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_USESINGLEFILES, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        m_rts->SetFileManager(m_files);
        m_rts->SetMessageListener(&m_messages);
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        ASSERT_EQ(m_rts->Init(m_base.c_str(), Env("MASSORIA_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(m_rts->LoadDB(nullptr, (m_base + "/Data/TH").c_str()), S_OK) << m_messages.all;
        ASSERT_TRUE(m_rts->Start());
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
        m_floorHandle = CollSysAddScn(m_rts->GetCollSys(), m_floor);
        ASSERT_GE(m_floorHandle, 0);
    }

    void TearDown() override
    {
        if (!m_rts)
            return;
        // The objects leave the floor as they are unloaded, before the floor goes: a scene removed
        // under its members takes their collision objects with it.
        m_rts->Stop();
        m_rts->CloseDB();
        if (m_floorHandle >= 0)
            CollSysRemoveScn(m_rts->GetCollSys(), m_floorHandle);
        if (m_floor)
            DeleteCollScn(m_floor);
        m_rts->Uninit();
        m_rts->SetMessageListener(nullptr);
        m_rts->SetFileManager(nullptr);
        m_rts->SetDatatypeManager(nullptr);
        if (m_files)
        {
            m_files->Uninit();
            while (m_files->Release() != 0)
            {
            }
        }
        plat::Module::Free(m_runtime);
        plat::Module::Free(m_types);
        g_pRTS = nullptr;
        plat::Clock::SetSource(nullptr);
        plat::com::CoUninitialize();
    }

    template <class T> T* Ball(DWORD id, const char* name = "Ball")
    {
        Handle ball;
        m_rts->GetObjectByName(&ball, name);
        void* part = nullptr;
        EXPECT_TRUE(ball.QueryInterface(id, &part));
        return static_cast<T*>(part);
    }
    Handle Named(const char* name)
    {
        Handle object;
        m_rts->GetObjectByName(&object, name);
        return object;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_rts->Run(20);
    }
    // A level wakes the objects near the camera in each of its frames, which keeps them in the run
    // list past their fall-asleep checks; here the test does it for the one object.
    void FramesKeepingAwake(const char* name, int count)
    {
        const Handle object = Named(name);
        for (int i = 0; i < count; ++i)
        {
            m_rts->AddToRunList(object);
            m_rts->Run(20);
        }
    }

    plat::ManualClock m_clock{5000};
    HMODULE m_runtime = nullptr;
    HMODULE m_types = nullptr;
    IRTS* m_rts = nullptr;
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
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
    ASSERT_TRUE(coll && phys && object) << m_messages.all;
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
    m_rts->ReleaseInterface(object);

    ASSERT_EQ(m_rts->SaveDB((m_base + "/Data/Saved").c_str()), S_OK) << m_messages.all;
    m_rts->Stop();
    m_rts->CloseDB();
    ASSERT_EQ(m_rts->LoadDB(nullptr, (m_base + "/Data/Saved").c_str()), S_OK) << m_messages.all;
    ASSERT_TRUE(m_rts->Start());
    coll = Ball<ISCO_CollObj>(ID_ISCO_CollObj);
    phys = Ball<ISCO_PhysicalObject>(ID_ISCO_PhysicalObject);
    object = static_cast<RtsObject*>(Ball<ISCO_RtsObject>(ID_ISCO_RtsObject));
    ASSERT_TRUE(coll && phys && object) << m_messages.all;
    const _Point3<float> loaded = object->GetPos()->m_Translation;
    EXPECT_FLOAT_EQ(loaded.x, rest.x);
    EXPECT_FLOAT_EQ(loaded.z, rest.z);
    EXPECT_FALSE(phys->GetRolling());
    EXPECT_FLOAT_EQ(phys->GetVelocity().x, velocity.x);
    EXPECT_FLOAT_EQ(phys->GetVelocity().z, velocity.z);
    m_rts->ReleaseInterface(object);
}

TEST_F(MassoriaInTheRuntime, FallsAsleepUnlessWokenRestsOnTheFloorAndFallsOnAfterLoading)
{
    AddFloor(-300);
    auto* coll = Ball<ISCO_CollObj>(ID_ISCO_CollObj, "Drop");
    auto* phys = Ball<ISCO_PhysicalObject>(ID_ISCO_PhysicalObject, "Drop");
    auto* object = static_cast<RtsObject*>(Ball<ISCO_RtsObject>(ID_ISCO_RtsObject, "Drop"));
    ASSERT_TRUE(coll && phys && object) << m_messages.all;
    coll->InsertInScene(m_floor);

    // Nobody wakes it: a physical object leaves the run list at its first fall-asleep check, a
    // second after it woke, and hangs in the air where it was.
    Frames(49);
    EXPECT_TRUE(m_rts->IsInRunList(Named("Drop")));
    Frames(1);
    EXPECT_FALSE(m_rts->IsInRunList(Named("Drop")));
    const float asleep = object->GetPos()->m_Translation.z;
    EXPECT_LT(asleep, 0.0f);
    Frames(5);
    EXPECT_FLOAT_EQ(object->GetPos()->m_Translation.z, asleep);

    // Woken (as a level does with the objects near the camera), it falls on from there.
    FramesKeepingAwake("Drop", 3);
    EXPECT_TRUE(m_rts->IsInRunList(Named("Drop")));
    EXPECT_LT(object->GetPos()->m_Translation.z, asleep);
    const _Point3<float> saved = object->GetPos()->m_Translation;
    const float savedVz = phys->GetVelocity().z;
    ASSERT_LT(savedVz, -1.0f);
    coll->RemoveFromScene(m_floor);
    m_rts->ReleaseInterface(object);

    // Stopping stores the run list with the world; the loaded world starts with the object awake,
    // in mid-fall with its velocity.
    m_rts->Stop();
    ASSERT_EQ(m_rts->SaveDB((m_base + "/Data/Falling").c_str()), S_OK) << m_messages.all;
    m_rts->CloseDB();
    ASSERT_EQ(m_rts->LoadDB(nullptr, (m_base + "/Data/Falling").c_str()), S_OK) << m_messages.all;
    ASSERT_TRUE(m_rts->Start());
    EXPECT_TRUE(m_rts->IsInRunList(Named("Drop")));
    coll = Ball<ISCO_CollObj>(ID_ISCO_CollObj, "Drop");
    phys = Ball<ISCO_PhysicalObject>(ID_ISCO_PhysicalObject, "Drop");
    object = static_cast<RtsObject*>(Ball<ISCO_RtsObject>(ID_ISCO_RtsObject, "Drop"));
    ASSERT_TRUE(coll && phys && object) << m_messages.all;
    EXPECT_FLOAT_EQ(object->GetPos()->m_Translation.z, saved.z);
    EXPECT_FLOAT_EQ(phys->GetVelocity().z, savedVz);
    coll->InsertInScene(m_floor);

    // It lands and comes to rest with its lowest point on the floor.
    FramesKeepingAwake("Drop", 100);
    EXPECT_NEAR(object->GetPos()->m_Translation.z, -300.0f + 32.0f, 0.2f);
    EXPECT_NEAR(object->GetPos()->m_Translation.x, 500.0f, 1e-3f);
    EXPECT_NEAR(phys->GetVelocity().z, 0.0f, 1e-3f);
    EXPECT_TRUE(m_rts->IsInRunList(Named("Drop")));
    coll->RemoveFromScene(m_floor);
    m_rts->ReleaseInterface(object);
}
