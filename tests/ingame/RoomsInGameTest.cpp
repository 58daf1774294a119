// The demo's rooms in the real host: the manor level that the level builder made from
// demo/rooms/Manor.level, drawn through its portals by the world's camera on the real device
// under the headless video driver, its door opened by its animation, and the ball that falls in
// the hall, all in the host's own frame loop.
#include "InGameFixture.h"

#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_IndoorGfx.h"
#include "ISCO_RezitaCallback.h"
#include "IndoorScene.h"
#include "Interfaces.h"
#include "LevelCompiler.h"
#include "LevelDescription.h"
#include "RtsObject.h"

#include <plat/MessageQueue.h>
#include <plat/Registry.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using ingame::DoorWood;
using ingame::GalleryPlaster;
using ingame::Rgb;
using ingame::Shot;
using ingame::Text;

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        if (level >= 1)
            all += std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : "") + "\n";
    }
    void OnClose(HANDLE) override {}
    std::string all;
};

class RoomsInGameTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        const std::string game = std::getenv("LUDEX_GAME_DIR");
        if (!fs::exists(game + "/Data/TH.od2"))
            GTEST_SKIP() << "the demo game is not built";
        ASSERT_TRUE(KeepVideoLoaded()) << SDL_GetError();
        plat::Registry::DeleteKey(plat::Hive::CurrentUser, CHostSettings::kRegistryKey);
        plat::Registry::Flush();
        for (const char* file : {"Data/TH.od2", "Data/TH.oi2", "Data/1N.df", "Data/1N000001.cf", "BaseScr.pcs"})
            fs::copy_file(game + "/" + file, Base(file), fs::copy_options::overwrite_existing);
        for (const fs::directory_entry& plugin : fs::directory_iterator(game + "/SCOs"))
        {
            const std::string target = Base("SCOs/" + plugin.path().filename().string());
            if (plugin.path().extension() == ".so" && !fs::exists(fs::symlink_status(target)))
                fs::create_symlink(plugin.path(), target);
        }
        Remove("Rezita.so");
        fs::create_symlink(game + "/Rezita.so", Base("Rezita.so"));
    }

    CLudex& Start(bool localFiles = false)
    {
        CLudex& host = MakeHost();
        host.Settings().allowlocalfiles = localFiles;
        UsePlatformWindow(host);
        EXPECT_TRUE(host.StartUp()) << host.ErrorCode();
        m_pRTS = host.Runtime();
        if (m_pRTS)
        {
            m_pRTS->SetMessageListener(&m_Messages);
            // The tests place the camera themselves: the camera path that would show the rooms
            // first does not start, and the player, who would see through the camera from his
            // eyes, steps out of play and gives it back.
            for (const char* name : {"tourStarter", "Hero"})
            {
                Handle object;
                m_pRTS->GetObjectByName(&object, name);
                m_pRTS->Deactivate(Handle(), object, true);
            }
        }
        return host;
    }
    void Stop(CLudex& host)
    {
        if (m_pRTS)
            m_pRTS->SetMessageListener(nullptr);
        host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
        EXPECT_EQ(RunUntilQuit(), 0);
        EXPECT_EQ(host.ErrorCode(), 0);
    }
    void Frames(CLudex& host, int count, int milliseconds = 40)
    {
        for (int i = 0; i < count; ++i)
        {
            m_clock.Advance(milliseconds);
            host.Tick();
        }
    }
    Shot Screenshot(CLudex& host)
    {
        host.WindowProc(host.Window(), plat::WM_KEYDOWN, 0x7B, 0);
        char name[32];
        std::snprintf(name, sizeof name, "Screenshot%04d.bmp", m_iShots++);
        return Shot(Base(name));
    }
    RtsObject* Object(const char* name)
    {
        Handle object;
        m_pRTS->GetObjectByName(&object, name);
        void* part = nullptr;
        if (object.IsNull() || !m_pRTS->QueryInterface(object, ID_ISCO_RtsObject, &part) || !part)
            return nullptr;
        return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    }
    // Sets an attribute of an object through its class's table.
    bool Set(const char* name, const char* attribute, const void* value)
    {
        RtsObject* object = Object(name);
        if (!object)
            return false;
        Attribute row{};
        bool done = false;
        for (DWORD i = 0; !done && object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strncmp(row.name, attribute, sizeof(row.name)) == 0)
                done = row.set && row.set(object, const_cast<void*>(value));
        m_pRTS->ReleaseInterface(object);
        return done;
    }
    bool Get(const char* name, const char* attribute, void* value)
    {
        RtsObject* object = Object(name);
        if (!object)
            return false;
        Attribute row{};
        bool done = false;
        for (DWORD i = 0; !done && object->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strncmp(row.name, attribute, sizeof(row.name)) == 0)
                done = row.get && row.get(object, value);
        m_pRTS->ReleaseInterface(object);
        return done;
    }
    _CCoordSystem<float> Position(const char* name)
    {
        _CCoordSystem<float> pos;
        if (RtsObject* object = Object(name))
        {
            pos = *object->GetPos();
            m_pRTS->ReleaseInterface(object);
        }
        return pos;
    }
    void Place(const char* name, float x, float y, float z, double heading = 0)
    {
        _CCoordSystem<float> pos;
        pos.m_Translation = _Point3<float>(x, y, z);
        pos.RotateZ(heading);
        if (RtsObject* object = Object(name))
        {
            object->SetPos(pos);
            m_pRTS->ReleaseInterface(object);
        }
    }

    // The level's scene through the real level object's interface.
    const CIndoorScene* Scene(const char* level)
    {
        Handle object;
        m_pRTS->GetObjectByName(&object, level);
        void* part = nullptr;
        if (object.IsNull() || !m_pRTS->QueryInterface(object, ID_ISCO_IndoorGfx, &part) || !part)
            return nullptr;
        auto* indoor = static_cast<ISCO_IndoorGfx*>(part);
        const CIndoorScene* scene = indoor->GetIndoorScene();
        indoor->ReleaseInterface();
        return scene;
    }

    // A global variable of the script objects; -1 when missing.
    int GlobalVariable(const char* object, const char* name)
    {
        Handle script;
        m_pRTS->GetObjectByName(&script, object);
        void* part = nullptr;
        if (script.IsNull() || !m_pRTS->QueryInterface(script, ID_ISCO_RezitaCallback, &part) || !part)
            return -1;
        auto* store = static_cast<ISCO_RezitaCallback*>(part);
        void* data = nullptr;
        DWORD size = 0;
        int value = -1;
        if (store->GetGlobalVar(name, &data, &size) && size == sizeof(value))
            std::memcpy(&value, data, sizeof(value));
        store->ReleaseInterface();
        return value;
    }
    // A loose file in the data folder (local files are allowed), by its path in the game.
    void Loose(CLudex& host, const std::string& path, const std::string& text)
    {
        std::string folder = host.Settings().swapFolder, name = path;
        for (std::string* s : {&folder, &name})
            for (char& c : *s)
                if (c == '\\')
                    c = '/';
        const fs::path file = (fs::path(folder).is_absolute() ? fs::path(folder) : fs::path(Base(folder))) / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    Handle Make(const char* className, const char* name)
    {
        Handle object;
        m_pRTS->CreateObject(&object, className, name, Handle());
        return object;
    }

    IRTS* m_pRTS = nullptr;
    Messages m_Messages;
    int m_iShots = 0;
};

// Colours the frames are checked against: the sky is blue above its clouds' white; the hall's
// walls are the stone bricks (reddish grey, red above blue); the pool's floor is water (blue
// well above red); the door and the gallery's plaster are the in-game tests' shared colours.
bool Sky(const Rgb& p)
{
    return p.b > 120 && p.b >= p.r + 30 && p.b >= p.g;
}
bool Stone(const Rgb& p)
{
    return p.r > 60 && p.r > p.b + 15 && p.r >= p.g && p.r + p.g + p.b < 500;
}
bool Water(const Rgb& p)
{
    return p.b > 150 && p.b > p.r + 80;
}

// The demo's manor as the level object loaded it from the level builder's file, against the
// description: one section per room, a portal per doorway side and window, the textures and
// the lightmap page, a path table per section; and, this being the first level the process
// loads, every surface texture has the number of its material in the material list
// ("stone wood plaster water metal glass": stone 0, wood 1, plaster 2, water 3).
TEST_F(RoomsInGameTest, TheManorLoadsThroughTheLevelObjectAsDescribedWithItsMaterials)
{
    const fs::path source = std::getenv("LUDEX_SOURCE_DIR");
    std::ifstream file(source / "demo/rooms/Manor.level");
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    levels::LevelDef def;
    std::string error;
    ASSERT_TRUE(levels::ParseLevel(text, "Manor.level", &def, &error)) << error;

    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    const CIndoorScene* scene = Scene("Manor");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->header, nullptr) << "the level is loaded";
    EXPECT_EQ(scene->sectionCount, def.rooms.size());
    std::size_t portals = 0;
    for (const levels::OpeningDef& o : def.openings)
        portals += o.window ? 1 : 2;
    EXPECT_EQ(scene->portalCount, portals);
    EXPECT_EQ(scene->textureCount, def.textures.size() + 1) << "the surfaces and one lightmap page";
    EXPECT_EQ(scene->surfaceTextureCount, def.textures.size());
    EXPECT_EQ(scene->sectionPaths.size(), def.rooms.size());
    EXPECT_EQ(scene->portalFrames.size(), portals);
    EXPECT_EQ(scene->animationCount, def.doors.size());
    for (std::uint32_t s = 0; s < scene->sectionCount; ++s)
        EXPECT_STREQ(scene->strings + scene->sections[s].nameOffset, def.rooms[s].name.c_str());
    // The hall reaches the pool and the gallery through its doorways.
    const tagSectionPaths& hall = scene->sectionPaths[0];
    EXPECT_TRUE(hall.toSection[1].reachable);
    EXPECT_TRUE(hall.toSection[2].reachable);

    const std::map<std::string, int> numbers = {{"stone", 0}, {"wood", 1}, {"plaster", 2}, {"water", 3}};
    for (std::uint32_t t = 0; t < scene->surfaceTextureCount; ++t)
    {
        EXPECT_NE(scene->textures[t].material, -1) << def.textures[t].name;
        EXPECT_EQ(scene->textures[t].material, numbers.at(def.textures[t].material)) << def.textures[t].name;
    }
    EXPECT_EQ(scene->textures[scene->surfaceTextureCount].material, -1) << "a lightmap has no material";
    EXPECT_EQ(m_Messages.all, "");
    Stop(host);
}

// A level file that the game cannot use: the level says so with the Part's messages, stays
// empty, and the game goes on drawing the manor.
TEST_F(RoomsInGameTest, ADamagedLevelFileIsReportedAndTheGameGoesOn)
{
    CLudex& host = Start(true);
    ASSERT_NE(m_pRTS, nullptr);
    const std::string game = std::getenv("LUDEX_GAME_DIR");
    std::ifstream in(fs::path(std::getenv("LUDEX_TEST_WORK")).parent_path().parent_path() /
                         "demo/generated/rooms/Manor.igp",
                     std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 240u);
    std::string folder = host.Settings().swapFolder;
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    // Loose files are found in the swap folder (the data folder), by their path in the game.
    const fs::path loose =
        fs::path(folder).is_absolute() ? fs::path(folder) / "rooms" : fs::path(Base(folder)) / "rooms";
    fs::create_directories(loose);
    struct Case
    {
        const char* file;
        std::vector<char> bytes;
        const char* message;
    };
    std::vector<char> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
    std::vector<char> old = bytes;
    old[4] = 2;
    std::vector<char> foreign = bytes;
    foreign[0] = 'X';
    const Case cases[] = {
        {"Cut.igp", cut, "2 CIndoorScene::Create: No valid levelfile (rooms\\Cut.igp). Probably not exported.\n"},
        {"Old.igp", old,
         "2 CIndoorScene::Create: IGP-version too old (current 8, file 2). Try to export the level again.\n"},
        {"Foreign.igp", foreign,
         "2 CIndoorScene::Create: No valid levelfile (rooms\\Foreign.igp). Probably not exported.\n"},
        {"Missing.igp", {}, "2 CIndoorScene::Create(): File 'rooms\\Missing.igp' not found\n"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        if (!c.bytes.empty())
            std::ofstream(loose / c.file, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
        const std::string object = "Broken" + std::to_string(n++);
        Handle level;
        m_pRTS->CreateObject(&level, "Kamvis", object.c_str(), Handle());
        ASSERT_FALSE(level.IsNull());
        m_Messages.all.clear();
        const std::string path = std::string("rooms\\") + c.file;
        char name[256] = {};
        std::snprintf(name, sizeof name, "%s", path.c_str());
        ASSERT_TRUE(Set(object.c_str(), "FileName", name));
        // The level's own line ends in a line end of its text.
        EXPECT_EQ(m_Messages.all,
                  std::string(c.message) + "1 Kamvis::LoadLevelData: " + object + ".LoadLevel(" + path + ") failed\n\n")
            << c.file;
        const CIndoorScene* scene = Scene(object.c_str());
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->header, nullptr) << "the level stays empty";
    }
    // The game goes on: the camera still shows the hall's window and walls.
    m_Messages.all.clear();
    Frames(host, 5);
    const Shot frame = Screenshot(host);
    ASSERT_EQ(frame.Width(), 640);
    EXPECT_TRUE(Sky(frame.Mean(320, 200))) << Text(frame.Mean(320, 200));
    EXPECT_TRUE(Stone(frame.Mean(320, 462))) << Text(frame.Mean(320, 462));
    EXPECT_EQ(m_Messages.all, "");
    Stop(host);
}

// The camera's two places in the hall: at its start, looking north at the window, and in the
// middle of the hall, turned west to the pool's arch or east to the gallery's door.
constexpr double West = 1.5707963267948966, East = -1.5707963267948966;

TEST_F(RoomsInGameTest, TheCameraSeesTheSkyThroughTheWindowAndTheNextRoomsThroughTheirDoorways)
{
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    Frames(host, 10);
    const Shot north = Screenshot(host);
    ASSERT_EQ(north.Width(), 640) << m_Messages.all;
    // The window (x -120..120, z 20..140 in the wall 230 ahead) fills the middle of the frame:
    // sky in its upper half, the billboard outside it right of the centre; the stone wall below
    // it and above it.
    EXPECT_TRUE(Sky(north.Mean(320, 200))) << Text(north.Mean(320, 200));
    EXPECT_TRUE(Sky(north.Mean(100, 160))) << Text(north.Mean(100, 160));
    EXPECT_TRUE(Stone(north.Mean(320, 462))) << Text(north.Mean(320, 462));
    EXPECT_TRUE(Stone(north.Mean(320, 100))) << Text(north.Mean(320, 100));
    const Rgb sign = north.Mean(445, 360);
    EXPECT_TRUE(sign.r > 200 && sign.b < 80) << Text(sign);

    // West: the open arch into the pool shows the pool's far wall (x -400) and its water.
    Place("DemoCam", 0, -375, 70, West);
    Frames(host, 3);
    const Shot west = Screenshot(host);
    const Rgb farWall = west.Mean(320, 200), water = west.Mean(320, 420), hallWall = west.Mean(60, 200);
    EXPECT_TRUE(farWall.r > 80 && std::abs(farWall.r - farWall.b) < 20) << "the pool's wall " << Text(farWall);
    EXPECT_TRUE(Water(water)) << Text(water);
    EXPECT_TRUE(Stone(hallWall)) << Text(hallWall);

    // East: the gallery's doorway is closed by its door.
    Place("DemoCam", 0, -375, 70, East);
    Frames(host, 3);
    const Shot east = Screenshot(host);
    EXPECT_TRUE(DoorWood(east.Mean(320, 300))) << Text(east.Mean(320, 300));
    EXPECT_TRUE(Stone(east.Mean(60, 300))) << Text(east.Mean(60, 300));
    EXPECT_EQ(m_Messages.all, "");
    Stop(host);
}
TEST_F(RoomsInGameTest, TheDoorOpensByItsAnimationAndShowsTheGalleryBehindIt)
{
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    Place("DemoCam", 0, -375, 70, East);
    Frames(host, 5);
    const Shot closed = Screenshot(host);
    ASSERT_EQ(closed.Width(), 640) << m_Messages.all;
    EXPECT_TRUE(DoorWood(closed.Mean(320, 300))) << Text(closed.Mean(320, 300));
    float position = -1;
    ASSERT_TRUE(Get("manCtrlGalleryDoor", "CurrentPosition", &position));
    EXPECT_EQ(position, 0.0f);

    // The door's player runs it to its end, keyframe 1: open.
    const float end = 1.0f;
    const bool forward = true;
    ASSERT_TRUE(Set("manPlayGalleryDoor", "EndPos", &end));
    ASSERT_TRUE(Set("manPlayGalleryDoor", "DirectionForward", &forward));
    Handle play;
    m_pRTS->GetObjectByName(&play, "manPlayGalleryDoor");
    m_pRTS->Activate(Handle(), play, true, true);
    Frames(host, 10);
    ASSERT_TRUE(Get("manCtrlGalleryDoor", "CurrentPosition", &position));
    EXPECT_GT(position, 0.0f) << "the door moves";
    EXPECT_LT(position, 1.0f) << "and takes its time (1.5 s)";
    Frames(host, 40);
    ASSERT_TRUE(Get("manCtrlGalleryDoor", "CurrentPosition", &position));
    EXPECT_FLOAT_EQ(position, 1.0f);
    const Shot open = Screenshot(host);
    // The doorway now shows the gallery's far wall of plaster (x 400), lit by the gallery's
    // light; the hall's stone wall stays around it.
    EXPECT_TRUE(GalleryPlaster(open.Mean(320, 300))) << Text(open.Mean(320, 300));
    EXPECT_TRUE(Stone(open.Mean(60, 300))) << Text(open.Mean(60, 300));
    EXPECT_EQ(m_Messages.all, "");
    Stop(host);
}

// The ball (radius 10) starts at (-40, -300, 90) moving west at 1.5 m/s (48 units a second): it
// falls 80 units onto the hall's floor (z 0), so it comes to rest with its centre 10 above the
// floor, rolls west, slows by friction and stops short of the west wall (x -150). Pushed west
// again at 4 m/s it reaches the wall and stops against it, its centre a radius from the wall.
TEST_F(RoomsInGameTest, TheBallFallsOntoTheFloorRollsComesToRestAndStopsAtTheWall)
{
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    float lowest = 1e9f;
    for (int i = 0; i < 100; ++i)
    {
        Frames(host, 1);
        lowest = std::min(lowest, Position("Ball").m_Translation.z);
    }
    const _Point3<float> rest = Position("Ball").m_Translation;
    EXPECT_NEAR(rest.z, 10.0f, 0.5f) << "resting on the floor";
    EXPECT_GT(lowest, 9.5f) << "it never sank into the floor";
    EXPECT_LT(rest.x, -40.0f - 30.0f) << "it rolled west";
    EXPECT_GT(rest.x, -140.0f) << "it stopped before the wall";
    EXPECT_NEAR(rest.y, -300.0f, 0.01f);
    Frames(host, 25);
    const _Point3<float> later = Position("Ball").m_Translation;
    EXPECT_NEAR(later.x, rest.x, 0.05f) << "at rest";
    EXPECT_NEAR(later.z, rest.z, 0.05f);

    const float push[3] = {-4.0f, 0.0f, 0.0f};
    ASSERT_TRUE(Set("Ball", "Velocity", push));
    float westmost = 0;
    for (int i = 0; i < 75; ++i)
    {
        Frames(host, 1);
        westmost = std::min(westmost, Position("Ball").m_Translation.x);
    }
    const _Point3<float> atWall = Position("Ball").m_Translation;
    EXPECT_GT(westmost, -140.5f) << "the wall stops it";
    EXPECT_NEAR(atWall.x, -140.0f, 0.5f) << "against the wall";
    EXPECT_NEAR(atWall.z, 10.0f, 0.5f) << "still on the floor";
    EXPECT_EQ(m_Messages.all, "");
    Stop(host);
}
// The ball's collision script, a script object of the game: its hook before the collision gets
// the other object (none: the floor is scenery) and the game time of the impact, the hook after
// it the time, and may change the ball's velocity. (A hook that fails is shown with a script of
// the tests' own in the physical object's tests: a script of the game reports its faults itself
// and still answers that it ran.)
TEST_F(RoomsInGameTest, TheBallsCollisionHooksRunWithTheirArgumentsAndChangeItsVelocity)
{
    CLudex& host = Start(true);
    ASSERT_NE(m_pRTS, nullptr);
    Frames(host, 40); // the ball lands and rolls
    Loose(host, "Scripts\\BallHooks.scr",
          "function int OnBeforeCollision(SCO other,DWORD time) begin\n"
          "declare int n\n"
          "GetGlobalVar(\"before\",n,0)\n"
          "n = n + 1\n"
          "SetGlobalVar(\"before\",n)\n"
          "SetGlobalVar(\"beforeTime\",time)\n"
          "return 1\n"
          "end\n"
          "function int OnAfterCollision(DWORD time) begin\n"
          "declare int n\n"
          "GetGlobalVar(\"after\",n,0)\n"
          "n = n + 1\n"
          "SetGlobalVar(\"after\",n)\n"
          "SetGlobalVar(\"afterTime\",time)\n"
          "{\"Ball\"}.Velocity = GetRight({\"DemoCam\"}.ObjectPos)\n"
          "return 1\n"
          "end\n");
    for (const char* name : {"BallHooks"})
    {
        ASSERT_FALSE(Make("Verbano", name).IsNull()) << name;
        char file[256] = {};
        std::snprintf(file, sizeof file, "Scripts\\%s.scr", name);
        ASSERT_TRUE(Set(name, "ScriptFile", file)) << name;
    }
    Handle hooks;
    m_pRTS->GetObjectByName(&hooks, "BallHooks");
    ASSERT_TRUE(Set("Ball", "CollisionScript", &hooks.Get()));
    // Dropped again from 90 above the floor, moving west.
    const float west[3] = {-1.5f, 0, 0};
    m_Messages.all.clear();
    Place("Ball", 0, -300, 90);
    ASSERT_TRUE(Set("Ball", "Velocity", west));
    const DWORD dropped = m_pRTS->GetTime();
    float landed = 1e9f;
    for (int i = 0; i < 40; ++i)
    {
        Frames(host, 1);
        if (landed > 1e8f && GlobalVariable("BallHooks", "after") >= 1)
            landed = Position("Ball").m_Translation.x;
    }
    const DWORD later = m_pRTS->GetTime();
    EXPECT_GE(GlobalVariable("BallHooks", "before"), 1) << m_Messages.all;
    EXPECT_GE(GlobalVariable("BallHooks", "after"), 1) << m_Messages.all;
    const int beforeTime = GlobalVariable("BallHooks", "beforeTime"),
              afterTime = GlobalVariable("BallHooks", "afterTime");
    // Falling 80 units (2.5 m) takes about 0.7 s: the impact lies within the frames run.
    EXPECT_GT(beforeTime, int(dropped) + 500) << dropped;
    EXPECT_LE(beforeTime, int(later));
    EXPECT_GE(afterTime, beforeTime);
    // The after hook gives it the camera's right axis as its velocity, 1 m/s east (the camera
    // stands unturned): it rolls east, not west.
    float v[3] = {};
    ASSERT_TRUE(Get("Ball", "Velocity", v));
    const _Point3<float> p = Position("Ball").m_Translation;
    EXPECT_LT(landed, -10.0f) << "it came down moving west";
    EXPECT_GT(p.x, landed + 5.0f) << "and moved east after it";
    EXPECT_GE(v[0], 0.0f);
    EXPECT_NEAR(p.z, 10.0f, 0.5f);
    EXPECT_EQ(m_Messages.all, "");

    Stop(host);
}
} // namespace
