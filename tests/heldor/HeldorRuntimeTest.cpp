// The player in the running runtime: Corvane loads the player and a probe camera from a world
// that the world builder wrote; the player locks the camera, walks on a floor in the runtime's
// own collision system as the GUI's input records steer it against a manual clock, lends the
// camera its eye, and is saved and loaded back byte for byte; a damaged record is refused with the
// runtime's message.
#include "CamProbe.h"

#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IDatatypeCompiler.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_CollObj.h"
#include "ISCO_HasEye.h"
#include "ISCO_PhysicalObject.h"
#include "ISCO_Player.h"
#include "PackWriter.h"
#include "RtsGlobals.h"
#include "RtsObject.h"

#include <CollSys.h>
#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
        list.push_back(std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : ""));
    }
    void OnClose(HANDLE) override {}
    bool Has(const std::string& part) const
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    std::string All() const
    {
        std::string text;
        for (const std::string& m : list)
            text += m + "\n";
        return text;
    }
    std::vector<std::string> list;
};

// The player stands with its 12-unit sphere on a floor at z = 0, looking along +y; the camera
// waits at its own place until the player locks it.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object CamProbe cam RtsBaseObject\n"
                           "set cam ObjectPos 0 -500 50  1 0 0  0 1 0  0 0 1\n"
                           "activate cam\n"
                           "object Heldor player RtsBaseObject\n"
                           "set player ObjectPos 0 0 12  1 0 0  0 1 0  0 0 1\n"
                           "set player FOV 1.1\n";

using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kFrame = 20;
// One unit of the world is 1/32 m.
constexpr float kUnitsPerMetre = 32.0f;

class PlayerInTheRuntime : public ::testing::Test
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
        m_base = work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        std::ofstream(m_base + "/world.txt") << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("HELDOR_TEST_PLUGINS") + " --out " + m_base + "/Data/TH " + m_base +
                                    "/world.txt 2>" + m_base + "/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        m_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(m_runtime, nullptr) << plat::Module::LastErrorText();
        m_rts = plat::Module::Function<IRTS* (*)()>(m_runtime, "GetIRTS")();
        g_pRTS = m_rts;
        m_types = plat::Module::Load((game + "/Typhaus.so").c_str());
        ASSERT_NE(m_types, nullptr) << plat::Module::LastErrorText();
        m_rts->SetDatatypeManager(plat::Module::Function<GetIDatatypeManagerFn>(m_types, "GetIDatatypeManager")());

        // The clock moves only as the test moves it: the player steps against it, and the file
        // manager's start-up wait passes at once.
        plat::Clock::SetSource(&m_clock);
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
        ASSERT_EQ(m_rts->Init(m_base.c_str(), Env("HELDOR_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        Load("TH");
        AddFloor();
    }

    void TearDown() override
    {
        if (!m_rts)
            return;
        LeaveFloor();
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

    std::string Save(const char* name) { return m_base + "/Data/" + name; }

    void Load(const char* name)
    {
        ASSERT_EQ(m_rts->LoadDB(nullptr, Save(name).c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(m_rts->Start());
    }

    // Stopping stores the run list, which the save then carries.
    void SaveAndClose(const char* name)
    {
        LeaveFloor();
        m_rts->Stop();
        ASSERT_EQ(m_rts->SaveDB(Save(name).c_str()), S_OK) << m_messages.All();
        m_rts->CloseDB();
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
        m_floorHandle = CollSysAddScn(m_rts->GetCollSys(), m_floor);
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
        m_rts->GetObjectByName(&object, name);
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
        m_rts->AddToRunList(Object("player"));
        Tick();
    }
    // The runtime waits out a minimum frame time on the clock before it runs a frame.
    void Tick()
    {
        m_clock.Advance(kFrame);
        m_rts->Run(kFrame);
    }
    void Frames(int count, DWORD actions)
    {
        for (int i = 0; i < count; ++i)
            Frame(actions);
    }

    // The stored record of an object (the 32-bit count, then the stream), read from a closed save
    // through the database server itself.
    Bytes Record(const char* save, const CGUID& object)
    {
        Bytes record;
        IGnarlDatabase* database = OpenDatabase(save);
        if (!database)
            return record;
        const DBRecordKey key{0, object.Get()};
        DWORD size = 0;
        DBRecordPos position{};
        if (database->FindData(&key, &size, &position) == S_OK)
        {
            record.resize(size);
            EXPECT_EQ(database->GetData(&key, record.data(), size), S_OK);
        }
        database->Close();
        database->Release();
        return record;
    }
    void Replace(const char* save, const CGUID& object, const Bytes& record)
    {
        IGnarlDatabase* database = OpenDatabase(save);
        ASSERT_NE(database, nullptr);
        const DBRecordKey key{0, object.Get()};
        EXPECT_EQ(database->SetData(&key, record.data(), static_cast<DWORD>(record.size())), S_OK);
        EXPECT_EQ(database->Close(), S_OK);
        database->Release();
    }
    IGnarlDatabase* OpenDatabase(const char* save)
    {
        void* object = nullptr;
        EXPECT_EQ(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &object), S_OK);
        auto* database = static_cast<IGnarlDatabase*>(object);
        if (database && database->Open(Save(save).c_str(), nullptr) != S_OK)
        {
            ADD_FAILURE() << "cannot open " << save;
            database->Release();
            return nullptr;
        }
        return database;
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
    ASSERT_EQ(*m_rts->GetCamera(), Object("cam"));
    m_rts->Activate(Handle(), Object("player"), true, true);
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
    m_rts->Activate(Handle(), Object("player"), true, true);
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
    EXPECT_TRUE(m_rts->IsActive(Object("player")));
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
        m_rts->Stop();
        m_rts->CloseDB();
    }
    // The runtime's frames run on without the player.
    Load("TH");
    Tick();
}
