// The demo's people in the real host: the wanderer's figure, compiled from demo/people, drawn
// textured by the world's camera on the real device; the wanderer sent across the manor along
// the path its way graph finds, walking on the way and standing idle at the end, and stored in
// the middle of the walk and loaded back; the player walked through the rooms by a recorded
// input file under the fixed frame clock, the same on every run.
#include "HostFixture.h"
#include "InGameFixture.h"
#include "PlatformServices.h"

#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_ATT.h"
#include "ISCO_Camera.h"
#include "ISCO_WayGraph.h"
#include "Interfaces.h"
#include "RtsObject.h"
#include "tagWaygraphCommand.h"

#include <plat/Registry.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using ingame::Rgb;
using ingame::Shot;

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

// The wanderer's cloth (0xC02080, magenta) under the rooms' lights: red and blue well above green.
bool Cloth(const Rgb& p)
{
    return p.r > 60 && p.b > 30 && p.r > 2 * p.g && p.b > p.g + 15;
}

class PeopleInGameTest : public HostTest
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
    void TearDown() override
    {
        unsetenv("LUDEX_FRAME_MS");
        unsetenv("LUDEX_INPUT_PLAY");
        HostTest::TearDown();
    }

    // The game as it starts; the camera path that shows the rooms first is left out unless a
    // test asks for it (it holds the camera and the player for its three seconds).
    CLudex& Start(bool withTour = false)
    {
        CLudex& host = MakeHost();
        UsePlatformWindow(host);
        EXPECT_TRUE(host.StartUp()) << host.ErrorCode();
        m_pRTS = host.Runtime();
        if (m_pRTS)
        {
            m_pRTS->SetMessageListener(&m_Messages);
            if (!withTour)
                m_pRTS->Deactivate(Handle(), Find("tourStarter"), true);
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
    Handle Find(const char* name)
    {
        Handle object;
        m_pRTS->GetObjectByName(&object, name);
        return object;
    }
    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        const Handle object = Find(name);
        if (object.IsNull() || !m_pRTS->QueryInterface(object, id, &part))
            return nullptr;
        return static_cast<T*>(part);
    }
    RtsObject* Object(const char* name)
    {
        auto* part = Part<ISCO_RtsObject>(name, ID_ISCO_RtsObject);
        return part ? static_cast<RtsObject*>(part) : nullptr;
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
    // Sets an attribute through the class's table.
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
    // Reads an attribute through the class's table.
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
    std::string Phase(const char* name)
    {
        auto* att = Part<ISCO_ATT>(name, ID_ISCO_ATT);
        if (!att)
            return "?";
        const char* phase = att->GetActPhaseName();
        std::string text = phase ? phase : "";
        att->ReleaseInterface();
        return text;
    }

    IRTS* m_pRTS = nullptr;
    Messages m_Messages;
    int m_iShots = 0;
};

TEST_F(PeopleInGameTest, TheWandererIsDrawnTexturedInThePoolRoom)
{
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    ASSERT_FALSE(Find("Wanderer").IsNull()) << m_Messages.all;
    EXPECT_TRUE(m_pRTS->IsActive(Find("Wanderer")));
    // The camera's own view: the player, who would see through it from his eyes, steps out.
    m_pRTS->Deactivate(Handle(), Find("Hero"), true);
    Frames(host, 5);
    // The camera stands in the pool room 120 units north of the wanderer and looks south at him.
    Place("DemoCam", -300, -300, 30, 3.14159265358979);
    Frames(host, 3);
    const Shot frame = Screenshot(host);
    ASSERT_EQ(frame.Width(), 640);
    int cloth = 0, left = 640, right = 0, top = 480, bottom = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; x += 2)
            if (Cloth(frame.At(x, y)))
            {
                ++cloth;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // A figure 56 units tall, 120 units away with a field of view of about a radian, stands in the
    // middle of the frame and covers about a fifth of its height with its cloth.
    EXPECT_GT(cloth, 300) << m_Messages.all;
    EXPECT_LT(left, 320);
    EXPECT_GT(right, 320);
    EXPECT_GT(bottom - top, 60);
    EXPECT_EQ(Phase("Wanderer"), "Idle");
    Stop(host);
}

// The wanderer stands in the pool room at (-300, -420) looking north. His range test watches for
// the player within four metres (128 units) every half second and tells his script, which makes
// him look at the player while he is near and stop looking when he has gone; he stands idle all
// the while. Set down 100 units east of him, the player is looked at: the wanderer turns east.
// Taken back to the hall (300 units off) and then set down 160 units north of him, out of range,
// the player is no longer followed: the wanderer keeps looking east.
TEST_F(PeopleInGameTest, TheWandererTurnsToLookAtThePlayerWhoComesNearAndStandsIdle)
{
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    auto forward = [&] { return Position("Wanderer").m_Rotation.Column(1); };
    Frames(host, 25);
    EXPECT_NEAR(forward().y, 1.0f, 0.01f) << "he looks north while nobody is near\n" << m_Messages.all;
    EXPECT_EQ(Phase("Wanderer"), "Idle");

    Place("Hero", -200, -420, 12);
    Frames(host, 50);
    const _Point3<float> looking = forward();
    EXPECT_GT(looking.x, 0.98f) << looking.x << ", " << looking.y << "\n" << m_Messages.all;
    EXPECT_EQ(Phase("Wanderer"), "Idle");
    const _Point3<float> at = Position("Wanderer").m_Translation;
    EXPECT_NEAR(at.x, -300.0f, 1.0f) << "he turns where he stands";
    EXPECT_NEAR(at.y, -420.0f, 1.0f);

    Place("Hero", 0, -440, 12);
    Frames(host, 25);
    Place("Hero", -300, -260, 12);
    Frames(host, 50);
    EXPECT_GT(forward().x, 0.98f) << "he does not follow a player out of range";
    EXPECT_EQ(Phase("Wanderer"), "Idle");
    EXPECT_EQ(m_Messages.all, "");
    Stop(host);
}

// One frame of the wanderer's walk: where he is and what he plays.
struct Step
{
    float x, y;
    std::string phase;
};

class WandererWalk : public PeopleInGameTest
{
protected:
    // Sends the wanderer walking (gait 1) to the point through the level's way graph.
    bool SendTo(float x, float y)
    {
        auto* graph = Part<ISCO_WayGraph>("manWaygraphWG", ID_ISCO_WayGraph);
        if (!graph)
            return false;
        const bool given = graph->GoTo(Find("Wanderer"), 1, tagVector{x, y, 0}, Handle());
        graph->ReleaseInterface();
        return given;
    }
    bool Walking()
    {
        auto* graph = Part<ISCO_WayGraph>("manWaygraphWG", ID_ISCO_WayGraph);
        if (!graph)
            return false;
        tagWaygraphCommand order{};
        const bool walking = graph->GetCurrentWaygraphCommand(Find("Wanderer").ToSCO(), order);
        graph->ReleaseInterface();
        return walking;
    }
    std::vector<Step> Walk(CLudex& host, int frames)
    {
        std::vector<Step> steps;
        for (int i = 0; i < frames; ++i)
        {
            Frames(host, 1);
            const _Point3<float> p = Position("Wanderer").m_Translation;
            steps.push_back({p.x, p.y, Phase("Wanderer")});
        }
        return steps;
    }
};

// The hand-worked way: from the wanderer's place in the pool room (-300, -420) to (-20, -265) in
// the hall the straight line would meet the wall between the rooms at y -337, north of the arch
// (whose floor runs from y -396 to -354, 24 units clear of its sides at -420 and -330). The path
// bends round the arch's northern side: it crosses the wall at x -150 within the arch, then goes
// on to the goal.
TEST_F(WandererWalk, TheWandererWalksThroughTheArchAlongHisWayGraphsPathAndStandsIdleAtTheEnd)
{
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    Frames(host, 5);
    EXPECT_EQ(Phase("Wanderer"), "Idle");
    ASSERT_TRUE(SendTo(-20, -265)) << m_Messages.all;
    std::vector<Step> steps;
    for (int i = 0; i < 400 && (steps.empty() || Walking()); ++i)
        for (const Step& s : Walk(host, 1))
            steps.push_back(s);
    if (std::getenv("PEOPLE_DEBUG"))
        for (std::size_t i = 0; i < steps.size(); i += 10)
            std::printf("%zu: %.1f %.1f %s\n", i, steps[i].x, steps[i].y, steps[i].phase.c_str());
    ASSERT_FALSE(Walking()) << "the order is done within 16 seconds\n" << m_Messages.all;
    // Where he crossed the wall between the rooms.
    bool crossed = false;
    for (std::size_t i = 1; i < steps.size(); ++i)
        if (steps[i - 1].x < -150 && steps[i].x >= -150)
        {
            crossed = true;
            EXPECT_GT(steps[i].y, -404.0f) << "south of the arch's way";
            EXPECT_LT(steps[i].y, -346.0f) << "north of the arch's way";
        }
    EXPECT_TRUE(crossed) << m_Messages.all;
    // He walked on the way and stands idle at its end, near the goal.
    int walking = 0;
    for (const Step& s : steps)
        walking += s.phase == "Walk";
    EXPECT_GT(walking, int(steps.size()) / 2);
    Frames(host, 60);
    EXPECT_EQ(Phase("Wanderer"), "Idle");
    const _Point3<float> end = Position("Wanderer").m_Translation;
    EXPECT_LT(std::hypot(end.x + 20, end.y + 265), 40.0f) << end.x << ", " << end.y << "\n" << m_Messages.all;
    Stop(host);
}

// Stored in the middle of the walk and loaded back, the wanderer is where he was, in the phase he
// was in, and comes to a halt through the transition his motion table gives out of the walk.
TEST_F(WandererWalk, StoredInTheMiddleOfTheWalkHeResumesItAndHaltsThroughItsTransition)
{
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    Frames(host, 5);
    ASSERT_TRUE(SendTo(-20, -265)) << m_Messages.all;
    const std::vector<Step> before = Walk(host, 110);
    ASSERT_EQ(before.back().phase, "Walk") << m_Messages.all;
    const _Point3<float> stored = Position("Wanderer").m_Translation;
    const std::string save = Base("Data/walking");
    m_pRTS->Stop();
    ASSERT_EQ(m_pRTS->SaveDB(save.c_str()), S_OK) << m_Messages.all;
    m_pRTS->CloseDB();
    ASSERT_EQ(m_pRTS->LoadDB(host.Settings().game.c_str(), save.c_str()), S_OK) << m_Messages.all;
    ASSERT_TRUE(m_pRTS->Start());
    const _Point3<float> loaded = Position("Wanderer").m_Translation;
    EXPECT_NEAR(loaded.x, stored.x, 0.5f);
    EXPECT_NEAR(loaded.y, stored.y, 0.5f);
    EXPECT_EQ(Phase("Wanderer"), "Walk") << "the stored phase plays on";
    const std::vector<Step> after = Walk(host, 150);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().phase, "Walk");
    // The next transition out of the walk: Halt, then Idle.
    std::size_t halt = after.size(), idle = after.size();
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        if (after[i].phase == "Halt" && halt == after.size())
            halt = i;
        if (after[i].phase == "Idle" && halt != after.size() && idle == after.size())
            idle = i;
    }
    EXPECT_LT(halt, after.size()) << m_Messages.all;
    EXPECT_LT(idle, after.size());
    for (std::size_t i = 0; i < halt && i < after.size(); ++i)
        EXPECT_EQ(after[i].phase, "Walk") << i;
    EXPECT_EQ(after.back().phase, "Idle");
    Stop(host);
}

// The player walked by a recorded input file under the fixed frame clock of 40 ms: forward (W)
// for 0.8 s from his place in the hall, then strafing left (A) for 9 s, west through the arch
// into the pool room, until the pool room's west wall stops him.
const char* const kWalk = R"(# forward into line with the arch, then left through it to the pool room's far wall
200 key down W
1000 key up W
1200 key down A
10200 key up A
)";

class PlayerWalk : public PeopleInGameTest
{
protected:
    // One run of the game with the recording: the player's place after every frame.
    std::vector<_Point3<float>> Play(int frames)
    {
        std::ofstream(Base("walk.txt")) << kWalk;
        setenv("LUDEX_FRAME_MS", "40", 1);
        setenv("LUDEX_INPUT_PLAY", Base("walk.txt").c_str(), 1);
        CLudex& host = Start();
        std::vector<_Point3<float>> track;
        if (!m_pRTS)
            return track;
        // The shipped game has the player in play from the start: the GUI, which reads the input
        // each frame, names him and hands him its records, and he holds the camera.
        EXPECT_TRUE(m_pRTS->IsActive(Find("gloGUI")));
        tagSCO player{};
        EXPECT_TRUE(Get("gloGUI", "Player", &player));
        EXPECT_EQ(std::memcmp(&player, &Find("Hero").Get(), sizeof player), 0);
        EXPECT_TRUE(m_pRTS->IsActive(Find("Hero"))) << m_Messages.all;
        const DWORD start = m_pRTS->GetTime();
        for (int i = 0; i < frames; ++i)
        {
            host.Tick();
            track.push_back(Position("Hero").m_Translation);
        }
        // Every frame is 40 ms of game time, however long it took.
        EXPECT_EQ(m_pRTS->GetTime() - start, DWORD(40 * frames));
        // The camera sees through the player's eyes: it stands where he stands, above his centre.
        _Point3<float> eye;
        if (auto* camera = Part<ISCO_Camera>("DemoCam", ID_ISCO_Camera))
        {
            eye = camera->GetLastRenderPos().m_Translation;
            camera->ReleaseInterface();
        }
        EXPECT_NEAR(eye.x, track.back().x, 1.0f);
        EXPECT_NEAR(eye.y, track.back().y, 1.0f);
        EXPECT_GT(eye.z, track.back().z);
        EXPECT_TRUE(m_pRTS->IsActive(Find("Hero"))) << m_Messages.all;
        Stop(host);
        m_host.reset();
        return track;
    }
};

TEST_F(PlayerWalk, TheRecordedWalkGoesThroughTheArchToTheWallAndIsTheSameOnEveryRun)
{
    const int frames = 280; // 11.2 s of game time
    const std::vector<_Point3<float>> first = Play(frames);
    ASSERT_EQ(first.size(), std::size_t(frames)) << m_Messages.all;
    if (std::getenv("PEOPLE_DEBUG"))
        for (std::size_t i = 0; i < first.size(); i += 10)
            std::printf("%zu: %.2f %.2f %.2f\n", i, first[i].x, first[i].y, first[i].z);
    // 1. After the forward leg (1.2 s in) he stands in the hall in line with the arch: 0.8 s at
    //    2.5 m/s is 64 units north of -440.
    const _Point3<float> leg = first[30];
    EXPECT_NEAR(leg.x, 0.0f, 4.0f);
    EXPECT_NEAR(leg.y, -376.0f, 10.0f);
    // 2. He crosses the wall between the hall and the pool room (x -150) within the arch, whose
    //    opening runs from y -420 to -330: his 12-unit sphere clear of its sides.
    bool crossed = false;
    for (std::size_t i = 1; i < first.size(); ++i)
        if (first[i - 1].x > -150 && first[i].x <= -150)
        {
            crossed = true;
            EXPECT_GT(first[i].y, -408.0f);
            EXPECT_LT(first[i].y, -342.0f);
        }
    EXPECT_TRUE(crossed) << first.back().x << ", " << first.back().y << "\n" << m_Messages.all;
    // 3. The pool room's west wall (x -400) stops him, his sphere against it, and he stays there.
    const _Point3<float> end = first.back();
    EXPECT_NEAR(end.x, -388.0f, 3.0f);
    EXPECT_NEAR(end.y, leg.y, 10.0f);
    EXPECT_NEAR(first[frames - 25].x, end.x, 0.5f) << "at rest against the wall";
    // A second run with the same recording and clock goes exactly the same way.
    const std::vector<_Point3<float>> second = Play(frames);
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
    {
        ASSERT_EQ(second[i].x, first[i].x) << "frame " << i;
        ASSERT_EQ(second[i].y, first[i].y) << "frame " << i;
        ASSERT_EQ(second[i].z, first[i].z) << "frame " << i;
    }
}

// The ball comes to rest on the hall's floor west of the middle (see the rooms' test). The player
// is set down 80 units east of it, looking west at it, and walks forward (W) for two seconds from
// 4.2 s on: at 2.5 m/s he would pass through its place after one second and reach the hall's west
// wall (x -150). He meets the ball instead and pushes it west before him: while it rolls free the
// two spheres (his of radius 12, its of 10) touch, their centres 22 apart; it stops against the
// wall, its centre at -140, and he stops behind it, about 22 east of it.
const char* const kIntoTheBall = "4200 key down W\n6200 key up W\n";

TEST_F(PlayerWalk, ThePlayerWalkingIntoTheBallPushesItToTheWallAndNeverPassesThroughIt)
{
    std::ofstream(Base("ball.txt")) << kIntoTheBall;
    setenv("LUDEX_FRAME_MS", "40", 1);
    setenv("LUDEX_INPUT_PLAY", Base("ball.txt").c_str(), 1);
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    while (m_pRTS->GetTime() < 4000)
        host.Tick();
    const _Point3<float> rest = Position("Ball").m_Translation;
    ASSERT_NEAR(rest.z, 10.0f, 0.5f) << "the ball lies on the floor";
    ASSERT_GT(rest.x, -140.0f + 20.0f) << "the ball has room to be pushed";
    Place("Hero", rest.x + 80, rest.y, 12, 1.5707963267948966);
    std::vector<_Point3<float>> hero, ball;
    while (m_pRTS->GetTime() < 7000)
    {
        host.Tick();
        hero.push_back(Position("Hero").m_Translation);
        ball.push_back(Position("Ball").m_Translation);
    }
    if (std::getenv("PEOPLE_DEBUG"))
        for (std::size_t i = 0; i < hero.size(); i += 5)
            std::printf("%zu: hero %.2f %.2f %.2f ball %.2f %.2f %.2f\n", i, hero[i].x, hero[i].y, hero[i].z, ball[i].x,
                        ball[i].y, ball[i].z);
    int pushing = 0;
    for (std::size_t i = 0; i < hero.size(); ++i)
    {
        const float gap = hero[i].x - ball[i].x;
        EXPECT_GT(gap, 18.0f) << "frame " << i << ": he never passes into the ball";
        const bool rolling = i > 0 && ball[i].x < ball[i - 1].x - 0.5f && ball[i].x > -138.0f;
        if (rolling)
        {
            ++pushing;
            EXPECT_NEAR(gap, 22.0f, 1.0f) << "frame " << i;
        }
        EXPECT_NEAR(ball[i].y, rest.y, 0.5f);
        EXPECT_NEAR(hero[i].y, rest.y, 0.5f);
    }
    EXPECT_GT(pushing, 3) << "he pushed the ball\n" << m_Messages.all;
    EXPECT_NEAR(ball.back().x, -140.0f, 0.5f) << "against the wall";
    EXPECT_NEAR(hero.back().x, -140.0f + 22.0f, 2.5f) << "behind the ball";
    EXPECT_TRUE(m_pRTS->IsActive(Find("Hero")));
    Stop(host);
}

// Before play begins the camera path shows the rooms: a tenth of a second in, its iterator takes
// the camera from the player and carries it from the hall's south end (0, -480, 90), looking
// north, to the arch (-40, -375), where it looks west, in 1.5 s, and on through the arch (whose
// opening runs from y -420 to -330 in the wall at x -150) to (-260, -375) in the pool room in
// another 1.5 s. Then it hands the camera back to the player, who stood still until then though
// the forward key was held from the start, and now walks north, seen from his eyes.
TEST_F(PlayerWalk, TheCameraPathShowsTheRoomsBeforeThePlayerTakesOver)
{
    std::ofstream(Base("tour.txt")) << "0 key down W\n4000 key up W\n";
    setenv("LUDEX_FRAME_MS", "40", 1);
    setenv("LUDEX_INPUT_PLAY", Base("tour.txt").c_str(), 1);
    CLudex& host = Start(true);
    ASSERT_NE(m_pRTS, nullptr);
    auto eye = [&]
    {
        _CCoordSystem<float> pos;
        if (auto* camera = Part<ISCO_Camera>("DemoCam", ID_ISCO_Camera))
        {
            pos = camera->GetLastRenderPos();
            camera->ReleaseInterface();
        }
        return pos;
    };
    struct Seen
    {
        DWORD time;
        _Point3<float> eye, forward, hero;
        bool touring;
    };
    std::vector<Seen> seen;
    while (m_pRTS->GetTime() < 4000)
    {
        host.Tick();
        const _CCoordSystem<float> e = eye();
        seen.push_back({m_pRTS->GetTime(), e.m_Translation, e.m_Rotation.Column(1), Position("Hero").m_Translation,
                        m_pRTS->IsActive(Find("tour"))});
    }
    if (std::getenv("PEOPLE_DEBUG"))
        for (const Seen& s : seen)
            std::printf("%u eye %.1f %.1f %.1f forward %.2f %.2f hero %.1f %.1f %d\n", s.time, s.eye.x, s.eye.y,
                        s.eye.z, s.forward.x, s.forward.y, s.hero.x, s.hero.y, int(s.touring));
    std::size_t first = seen.size(), last = seen.size();
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i].touring)
        {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, seen.size()) << "the camera path played\n" << m_Messages.all;
    EXPECT_LE(seen[first].time, 240u) << "it starts a tenth of a second in";
    // It takes its three seconds.
    EXPECT_NEAR(double(seen[last].time - seen[first].time), 3000.0, 120.0);
    // From the hall's south end looking north ...
    EXPECT_NEAR(seen[first + 1].eye.x, 0.0f, 2.0f);
    EXPECT_NEAR(seen[first + 1].eye.y, -480.0f, 4.0f);
    EXPECT_NEAR(seen[first + 1].eye.z, 90.0f, 0.5f);
    EXPECT_GT(seen[first + 1].forward.y, 0.98f);
    // ... by the arch, looking west ...
    bool atArch = false, throughArch = false;
    for (std::size_t i = first; i <= last; ++i)
    {
        const Seen& s = seen[i];
        atArch = atArch || (std::hypot(s.eye.x + 40, s.eye.y + 375) < 6.0f && s.forward.x < -0.98f);
        if (i > first && seen[i - 1].eye.x > -150 && s.eye.x <= -150)
        {
            throughArch = true;
            EXPECT_GT(s.eye.y, -420.0f);
            EXPECT_LT(s.eye.y, -330.0f);
        }
        // The player stands still while the camera is away.
        EXPECT_EQ(s.hero.y, seen[first].hero.y) << s.time;
    }
    EXPECT_TRUE(atArch);
    EXPECT_TRUE(throughArch);
    // ... into the pool room.
    EXPECT_LT(seen[last].eye.x, -220.0f);
    EXPECT_NEAR(seen[last].eye.y, -375.0f, 10.0f);
    // Then the player has the camera back: it sees from his eyes, above him, and he walks north.
    const Seen& end = seen.back();
    EXPECT_NEAR(end.eye.x, end.hero.x, 1.0f);
    EXPECT_NEAR(end.eye.y, end.hero.y, 4.0f);
    EXPECT_GT(end.eye.z, end.hero.z);
    EXPECT_GT(end.hero.y, seen[last].hero.y + 20.0f);
    EXPECT_EQ(m_Messages.all, "");
    Stop(host);
}

// The hall's stair in its south-east corner: three steps of 4 units, 20 units deep, up eastwards
// from x 90 to the landing (x 130..150, 12 high). The player, set down at (60, -480) looking
// east, walks forward (W) for two seconds: he steps up onto the landing, his sphere of radius 12
// resting on it (centre 24 high), and the east wall (x 150) stops him there.
TEST_F(PlayerWalk, ThePlayerStepsUpTheStairOntoItsLanding)
{
    std::ofstream(Base("stair.txt")) << "400 key down W\n2400 key up W\n";
    setenv("LUDEX_FRAME_MS", "40", 1);
    setenv("LUDEX_INPUT_PLAY", Base("stair.txt").c_str(), 1);
    CLudex& host = Start();
    ASSERT_NE(m_pRTS, nullptr);
    Place("Hero", 60, -480, 12, -1.5707963267948966);
    std::vector<_Point3<float>> track;
    while (m_pRTS->GetTime() < 3200)
    {
        host.Tick();
        track.push_back(Position("Hero").m_Translation);
    }
    if (std::getenv("PEOPLE_DEBUG"))
        for (std::size_t i = 0; i < track.size(); i += 4)
            std::printf("%zu: %.2f %.2f %.2f\n", i, track[i].x, track[i].y, track[i].z);
    const _Point3<float> end = track.back();
    EXPECT_NEAR(end.z, 24.0f, 1.0f) << end.x << ", " << end.y << "\n" << m_Messages.all;
    EXPECT_GT(end.x, 130.0f);
    EXPECT_NEAR(end.x, 150.0f - 12.0f, 2.0f);
    EXPECT_NEAR(end.y, -480.0f, 3.0f);
    float lowest = 1e9f;
    for (const _Point3<float>& p : track)
        lowest = std::min(lowest, p.z);
    EXPECT_GT(lowest, 11.0f) << "he never sank into the floor";
    Stop(host);
}

} // namespace
