// The player in the running runtime: Corvane loads the player and a probe camera from a world
// that the world builder wrote; the player locks the camera, walks on a floor in the runtime's
// own collision system as the GUI's input records steer it against a manual clock, lends the
// camera its eye, and is saved and loaded back byte for byte; a damaged record is refused with the
// runtime's message.
#include "CamProbe.h"

#include "ISCO_CollObj.h"
#include "ISCO_HasEye.h"
#include "ISCO_PhysicalObject.h"
#include "ISCO_Player.h"
#include "RtsObject.h"
#include "RuntimeWorld.h"

#include <CollSys.h>
#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace rtworld;

namespace
{
// The player stands with its 12-unit sphere on a floor at z = 0, looking along +y; the camera
// waits at its own place until the player locks it.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object CamProbe cam RtsBaseObject\n"
                           "set cam ObjectPos 0 -500 50  1 0 0  0 1 0  0 0 1\n"
                           "activate cam\n"
                           "object Heldor player RtsBaseObject\n"
                           "set player ObjectPos 0 0 12  1 0 0  0 1 0  0 0 1\n"
                           "set player FOV 1.1\n";

constexpr DWORD kFrame = 20;
// One unit of the world is 1/32 m.
constexpr float kUnitsPerMetre = 32.0f;

class PlayerInTheRuntime : public RuntimeWorld
{
protected:
    // The clock moves only as the test moves it: the player steps against it.
    PlayerInTheRuntime() : RuntimeWorld(ClockMode::MovedByTest) {}
    static void SetUpTestSuite() { StartRuntime(kWorld, "HELDOR_TEST_PLUGINS", true); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (HasFatalFailure())
            return;
        Load("TH");
        AddFloor();
    }

    void TearDown() override
    {
        LeaveFloor();
        RuntimeWorld::TearDown();
    }
    // The floor goes once the objects have been unloaded.
    void BeforeUninit() override
    {
        if (m_floorHandle >= 0)
            CollSysRemoveScn(s_rts->GetCollSys(), m_floorHandle);
        if (m_floor)
            DeleteCollScn(m_floor);
    }

    void Load(const char* name) { LoadAndStart(name); }

    // Stopping stores the run list, which the save then carries.
    void SaveAndClose(const char* name)
    {
        LeaveFloor();
        RuntimeWorld::SaveAndClose(name);
    }

    // A floor at z = 0 in the runtime's own collision system.
    void AddFloor()
    {
        m_vertices = {{-5000, -5000, 0}, {5000, -5000, 0}, {5000, 5000, 0}, {-5000, 5000, 0}};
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
    void EnterFloor()
    {
        auto* coll = Part<ISCO_CollObj>("player", ID_ISCO_CollObj);
        ASSERT_NE(coll, nullptr) << m_messages.All();
        coll->InsertInScene(m_floor);
        coll->ReleaseInterface();
        m_onFloor = true;
    }
    // The player leaves the floor before it is unloaded: a scene removed under its members takes
    // their collision objects with it.
    void LeaveFloor()
    {
        if (!m_onFloor)
            return;
        if (auto* coll = Part<ISCO_CollObj>("player", ID_ISCO_CollObj))
        {
            coll->RemoveFromScene(m_floor);
            coll->ReleaseInterface();
        }
        m_onFloor = false;
    }

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        return object;
    }
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part))
            return nullptr;
        return static_cast<T*>(part);
    }
    _CCoordSystem<float> Pos()
    {
        auto* object = static_cast<RtsObject*>(Part<ISCO_RtsObject>("player", ID_ISCO_RtsObject));
        if (!object)
            return {};
        const _CCoordSystem<float> pos = *object->GetPos();
        object->ReleaseInterface();
        return pos;
    }
    // The probe camera; the reference it takes is given back at once, the runtime keeps it.
    CamProbe* Camera()
    {
        auto* camera = Part<ISCO_Camera>("cam", ID_ISCO_Camera);
        if (!camera)
            return nullptr;
        camera->ReleaseInterface();
        return static_cast<CamProbe*>(camera);
    }
    bool CameraHeldByPlayer()
    {
        CamProbe* camera = Camera();
        return camera && Handle(camera->GetCurrentMaster()) == Object("player");
    }

    // One frame as the GUI and a level make it: the GUI hands the player one record stamped at
    // the frame's start with the keys held, the level keeps the player awake, and the clock moves
    // by the frame.
    void Frame(DWORD actions)
    {
        m_input = {0, 0, actions, plat::Clock::Milliseconds()};
        if (auto* player = Part<ISCO_Player>("player", ID_ISCO_Player))
        {
            player->SetInputData(&m_input, 1);
            player->ReleaseInterface();
        }
        s_rts->AddToRunList(Object("player"));
        Tick();
    }
    // The runtime waits out a minimum frame time on the clock before it runs a frame.
    void Tick()
    {
        m_clock.Advance(kFrame);
        s_rts->Run(kFrame);
    }
    void Frames(int count, DWORD actions)
    {
        for (int i = 0; i < count; ++i)
            Frame(actions);
    }

    std::vector<CollSys::CVertex3d> m_vertices;
    std::vector<CollSys::CTriangle> m_triangles;
    CollSys::CCollScn* m_floor = nullptr;
    int m_floorHandle = -1;
    bool m_onFloor = false;
    tagCInputElement m_input{};
};

// The walk of the tests, worked by hand from the movement model with the defaults: the first
// frame's five 4 ms steps bring the forward speed to 2.5 m/s (0.5 a step); the physics keeps
// it from frame to frame, so each 20 ms frame moves the player 2.5 * 0.02 * 32 = 1.6 units and a
// second of walking 80 units. Released, the speed brakes by 0.16 m/s a step: 1.7, 0.9 and 0.1
// m/s after the next three frames, then 0, another (1.7 + 0.9 + 0.1) * 0.64 = 1.728 units.
constexpr float kWalkSecond = 2.5f * 1.0f * kUnitsPerMetre;
constexpr float kStopping = (1.7f + 0.9f + 0.1f) * 0.02f * kUnitsPerMetre;

} // namespace

TEST_F(PlayerInTheRuntime, WalksForwardOnTheFloorAndLendsTheCameraItsEye)
{
    // The camera's first frame makes it the runtime's camera.
    Tick();
    CamProbe* camera = Camera();
    ASSERT_NE(camera, nullptr) << m_messages.All();
    ASSERT_EQ(*s_rts->GetCamera(), Object("cam"));
    s_rts->Activate(Handle(), Object("player"), true, true);
    ASSERT_TRUE(CameraHeldByPlayer()) << m_messages.All();
    EnterFloor();

    const _CCoordSystem<float> start = Pos();
    Frames(50, ePA_FORWARD);
    _CCoordSystem<float> pos = Pos();
    EXPECT_NEAR(pos.m_Translation.y - start.m_Translation.y, kWalkSecond, 0.01f) << m_messages.All();
    EXPECT_NEAR(pos.m_Translation.x, start.m_Translation.x, 1e-3f);
    EXPECT_NEAR(pos.m_Translation.z, start.m_Translation.z, 1e-2f);
    auto* physics = Part<ISCO_PhysicalObject>("player", ID_ISCO_PhysicalObject);
    ASSERT_NE(physics, nullptr);
    EXPECT_NEAR(physics->GetVelocity().y, 2.5f, 1e-4f);

    // Released, it brakes to a stand within four frames.
    Frames(6, 0);
    pos = Pos();
    EXPECT_NEAR(pos.m_Translation.y - start.m_Translation.y, kWalkSecond + kStopping, 0.01f);
    EXPECT_NEAR(physics->GetVelocity().y, 0.0f, 1e-4f);
    physics->ReleaseInterface();

    // Standing, the head bob has settled: the camera, which renders before the player runs, shows
    // the player's eye 42 units above its centre, with the player's field of view.
    Frame(0);
    EXPECT_TRUE(camera->fromMaster);
    EXPECT_NEAR(camera->lastRender.m_Translation.x, pos.m_Translation.x, 1e-4f);
    EXPECT_NEAR(camera->lastRender.m_Translation.y, pos.m_Translation.y, 1e-4f);
    EXPECT_NEAR(camera->lastRender.m_Translation.z, pos.m_Translation.z + 42.0f, 1e-4f);
    EXPECT_NEAR(camera->lastRender.GetForward().y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(camera->lastFov, camera->GetFov() * 1.1f);
    EXPECT_TRUE(m_messages.list.empty()) << m_messages.All();
}

TEST_F(PlayerInTheRuntime, IsSavedAndLoadedBackByteForByteAndWalksOn)
{
    Tick();
    s_rts->Activate(Handle(), Object("player"), true, true);
    ASSERT_TRUE(CameraHeldByPlayer()) << m_messages.All();
    EnterFloor();
    const float startY = Pos().m_Translation.y;
    Frames(10, ePA_FORWARD);
    ASSERT_NEAR(Pos().m_Translation.y - startY, 10 * 1.6f, 1e-3f);
    const CGUID player = Object("player");

    SaveAndClose("Saved");
    const Bytes saved = Record("Saved", player);
    ASSERT_GE(saved.size(), 162u);
    auto u32 = [&](std::size_t at)
    {
        DWORD v = 0;
        std::memcpy(&v, saved.data() + at, 4);
        return v;
    };
    auto f32 = [&](std::size_t at)
    {
        float v = 0;
        std::memcpy(&v, saved.data() + at, 4);
        return v;
    };
    // The version, the body and master handles, the two flags, then the tuning values from the
    // pitch bound on; the field of view sits after 26 tuning values.
    EXPECT_EQ(u32(4), 8u);
    EXPECT_EQ(u32(8), 1u);
    EXPECT_EQ(u32(28), 1u);
    EXPECT_EQ(saved[48], 1);
    EXPECT_EQ(saved[49], 1);
    EXPECT_FLOAT_EQ(f32(50), 0.4f * 3.14159265f);
    EXPECT_EQ(u32(54), 20u);
    EXPECT_FLOAT_EQ(f32(158), 1.1f);

    // Loaded back, the player still holds the camera, stands where it was at the speed it had,
    // and its record is stored again byte for byte.
    Load("Saved");
    EXPECT_TRUE(CameraHeldByPlayer());
    EXPECT_TRUE(s_rts->IsActive(Object("player")));
    EXPECT_NEAR(Pos().m_Translation.y - startY, 16.0f, 1e-3f);
    SaveAndClose("Again");
    EXPECT_EQ(Record("Again", player), saved);

    // It walks on at the speed it was saved with: another 1.6 units each frame.
    Load("Again");
    EnterFloor();
    Frames(10, ePA_FORWARD);
    EXPECT_NEAR(Pos().m_Translation.y - startY, 32.0f, 1e-3f) << m_messages.All();
    CamProbe* camera = Camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->fromMaster);
    EXPECT_TRUE(m_messages.list.empty()) << m_messages.All();
}

TEST_F(PlayerInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID player = Object("player");
    SaveAndClose("Saved");
    const Bytes saved = Record("Saved", player);
    ASSERT_GE(saved.size(), 60u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes later = saved;
    later[4] = 9;
    const Bytes cut(saved.begin(), saved.begin() + 60);
    for (const Case& c : {Case{"a later version", later}, Case{"a record cut short", cut}})
    {
        SCOPED_TRACE(c.what);
        Replace("Saved", player, c.record);
        m_messages.list.clear();
        Load("Saved");
        void* part = nullptr;
        EXPECT_FALSE(Object("player").QueryInterface(ID_ISCO_Player, &part));
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'player' failed")) << m_messages.All();
        s_rts->Stop();
        s_rts->CloseDB();
    }
    // The runtime's frames run on without the player.
    Load("TH");
    Tick();
}
