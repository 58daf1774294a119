// The whole demo game in the real host, played from start to end from the recorded input file
// demo/playthrough.txt with the fixed frame clock, headless: the real managers and plug-ins on
// the offscreen video driver, llvmpipe and OpenAL Soft's wave output. At named checkpoints of
// game time the test looks at chosen pixels of the frame, at the wave output's samples where a
// sound must be heard and at the game's state through the runtime, and it collects every warning
// and failure of the runtime's message channel. It prints one line per checkpoint with what it
// saw; a failing checkpoint is named and its frame is kept beside the test's output.
//
// The same playthrough is also played with a suspension halfway: the host stores the game in its
// temporary save, unloads the managers and loads everything back from that save; the checkpoints
// after it must see what the straight run saw.
#include "InGameFixture.h"

#include "GUIWidgets.h"
#include "ISCO_Camera.h"
#include "ISCO_Dialog.h"
#include "ISCO_GUI.h"
#include "ISCO_Inventory.h"

#include <plat/Path.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;
using namespace ingame;

namespace
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One line of the recording: its stamp and the event as it stands after the stamp.
struct Line
{
    DWORD stamp;
    std::string event;
};

// The event lines of a recording (comments and blank lines left out).
std::vector<Line> ReadRecording(const std::string& path)
{
    std::vector<Line> lines;
    std::ifstream file(path);
    for (std::string text; std::getline(file, text);)
    {
        text = text.substr(0, text.find('#'));
        std::istringstream in(text);
        long stamp = 0;
        if (!(in >> stamp))
            continue;
        std::string event;
        std::getline(in >> std::ws, event);
        lines.push_back({DWORD(stamp), event});
    }
    return lines;
}

// Colours the frames are checked against: the sky is blue above its clouds' white; the hall's
// walls are stone bricks (reddish grey, red above blue); the signs are a strong red.
bool Sky(const Rgb& p)
{
    return p.b > 120 && p.b >= p.r + 30 && p.b >= p.g;
}
bool Stone(const Rgb& p)
{
    return p.r > 60 && p.r > p.b + 15 && p.r >= p.g && p.r + p.g + p.b < 500;
}
bool Red(const Rgb& p)
{
    return p.r > 150 && p.r > p.g + 60 && p.r > p.b + 60;
}
// The light of the rows the console's band lies over: the channels of every 8th pixel of rows 30
// to 60, added up.
long BandLight(const Shot& shot)
{
    long sum = 0;
    for (int y = 30; y < 60; y += 4)
        for (int x = 0; x < 640; x += 8)
        {
            const Rgb p = shot.At(x, y);
            sum += p.r + p.g + p.b;
        }
    return sum;
}
// The band's light just before the console opens, seen from the same place.
long g_BandLightBefore = 0;
// The key's brass: strong red and green, little blue; the chest's oak: a dark brown.
bool Gold(const Rgb& p)
{
    return p.r > 150 && p.g > 100 && p.b < p.g - 60;
}
bool Wood(const Rgb& p)
{
    return p.r > 50 && p.r > p.g + 15 && p.g > p.b && p.r + p.g + p.b < 350;
}
// The pool's floor is water: blue well above red.
bool Water(const Rgb& p)
{
    return p.b > 110 && p.b > p.r + 60;
}

// The manor's rooms side by side from west to east, all from y -500 to -250.
struct Room
{
    const char* name;
    float west, east;
};
constexpr Room kRooms[] = {{"pool room", -400, -150}, {"hall", -150, 150}, {"gallery", 150, 400}};

bool Inside(const _Point3<float>& p, const std::string& room)
{
    for (const Room& r : kRooms)
        if (room == r.name)
            return p.x > r.west && p.x < r.east && p.y > -500 && p.y < -250;
    return false;
}
std::string RoomOf(const _Point3<float>& p)
{
    for (const Room& r : kRooms)
        if (Inside(p, r.name))
            return r.name;
    return "no room";
}
bool Near(const _Point3<float>& p, const _Point3<float>& q, float within)
{
    return std::hypot(p.x - q.x, p.y - q.y, p.z - q.z) <= within;
}
// The way an object looks (its y axis), to the nearest of the four directions within 5 degrees.
std::string Facing(const _CCoordSystem<float>& pos)
{
    const _Point3<float> forward = pos.m_Rotation.Column(1);
    for (const auto& [name, x, y] : {std::tuple{"north", 0.0f, 1.0f}, std::tuple{"east", 1.0f, 0.0f},
                                     std::tuple{"south", 0.0f, -1.0f}, std::tuple{"west", -1.0f, 0.0f}})
        if (forward.x * x + forward.y * y > 0.9962f)
            return name;
    return "between";
}

// Every frame is this much game time, however long it takes to draw.
constexpr int kFrameMs = 40;

std::string Fixed(double value, int digits)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}
std::string Where(const _Point3<float>& p)
{
    return Fixed(p.x, 1) + " " + Fixed(p.y, 1) + " " + Fixed(p.z, 1);
}

// What one checkpoint saw. The facts must be the same in every run of the playthrough; the
// notes (colours, loudness) are printed but may vary with the driver and the machine's speed.
struct Result
{
    explicit Result(std::string checkpoint, DWORD time = 0) : name(std::move(checkpoint)), at(time) {}

    std::string name;
    DWORD at = 0;
    std::vector<std::string> facts, notes, faults;
    std::string frame;        // the screenshot the checkpoint took, if any
    bool afterResume = false; // reached after the suspended run's resumption

    std::string Facts() const
    {
        std::string all;
        for (const std::string& fact : facts)
            all += (all.empty() ? "" : "; ") + fact;
        return all;
    }
    std::string Line() const
    {
        std::string text = "checkpoint " + name + " at " + std::to_string(at) + " ms: " + Facts();
        for (const std::string& note : notes)
            text += " [" + note + "]";
        if (!faults.empty())
        {
            text += " -- FAILED:";
            for (const std::string& fault : faults)
                text += " " + fault + ";";
        }
        return text;
    }
};

class WholeGameTest : public InGameTest
{
protected:
    // Where OpenAL Soft writes: one file for the process, since the library reads its settings
    // once.
    static std::string Heard() { return Env("LUDEX_TEST_WORK") + "/heard.wav"; }

    void SetUp() override
    {
        InGameTest::SetUp();
        if (IsSkipped())
            return;
        std::ofstream(Env("LUDEX_TEST_WORK") + "/alsoft.conf") << "[wave]\nfile = " << Heard() << "\n";
        setenv("ALSOFT_CONF", (Env("LUDEX_TEST_WORK") + "/alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        m_recording = Env("LUDEX_SOURCE_DIR") + "/demo/playthrough.txt";
        ASSERT_TRUE(fs::exists(m_recording)) << m_recording;
    }

    // ---- what a checkpoint can look at --------------------------------------------------------
    struct Look
    {
        Look(WholeGameTest& t, CLudex& h, IRTS* r, Result& res) : test(t), host(h), rts(r), result(res) {}
        WholeGameTest& test;
        CLudex& host;
        IRTS* rts;
        Result& result;

        void Fact(const std::string& fact) { result.facts.push_back(fact); }
        void Note(const std::string& note) { result.notes.push_back(note); }
        // The fact is recorded either way; when it is not what the game must show, it is a fault.
        void Expect(bool ok, const std::string& fact, const std::string& detail = "")
        {
            Fact(fact + (ok ? "" : " NOT"));
            if (!ok)
                result.faults.push_back(fact + (detail.empty() ? "" : " (" + detail + ")"));
        }
        const Shot& Frame()
        {
            if (!m_shot)
            {
                result.frame = test.Screenshot(host);
                m_shot = std::make_unique<Shot>(result.frame);
                if (m_shot->Width() != 640)
                    result.faults.push_back("no frame of 640 pixels in " + result.frame);
            }
            return *m_shot;
        }
        // A pixel test at the mean colour around a point.
        void Pixel(const char* what, int x, int y, bool (*test)(const Rgb&))
        {
            const Rgb p = Frame().Mean(x, y);
            Note(std::string(what) + " " + Text(p));
            Expect(test(p), std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
        int Int(const char* object, const char* name) { return test.Int(rts, object, name); }
        std::string String(const char* object, const char* name) { return test.String(rts, object, name); }
        bool Active(const char* name) { return rts->IsActive(test.Object(rts, name)); }
        std::string RollOverKey()
        {
            auto* gui = test.Part<ISCO_GUI>(rts, "gloGUI", ID_ISCO_GUI);
            if (!gui)
                return "no GUI";
            tagString64 name{};
            std::strcpy(name.text, "RollOverText");
            IGUI_Text* text = gui->GetText(&name);
            const std::string key = text && text->GetTextKey() ? text->GetTextKey() : "no text widget";
            gui->ReleaseInterface();
            return key;
        }
        std::string ActiveNode()
        {
            auto* dialog = test.Part<ISCO_Dialog>(rts, "gateTalk", ID_ISCO_Dialog);
            if (!dialog)
                return "no dialog";
            const tagDialogNodeInfo info = dialog->GetActiveNodeInfo();
            dialog->ReleaseInterface();
            return info.name;
        }
        // The text the conversation's screen shows in a widget.
        std::string Shown(const char* widget)
        {
            auto* gui = test.Part<ISCO_GUI>(rts, "talkGUI", ID_ISCO_GUI);
            if (!gui)
                return "no GUI";
            tagString64 name{};
            std::strcpy(name.text, widget);
            IGUI_Text* text = gui->GetText(&name);
            const std::string shown = text ? Utf8(static_cast<CGUIText*>(text)->GetTextW()) : "no text widget";
            gui->ReleaseInterface();
            return shown;
        }
        // The GUI's cursor in window pixels.
        std::string Cursor()
        {
            auto* gui = test.Part<ISCO_GUI>(rts, "gloGUI", ID_ISCO_GUI);
            if (!gui)
                return "no GUI";
            const tagMouseState* mouse = gui->GetMouseState();
            const std::string at = mouse ? std::to_string(mouse->x) + " " + std::to_string(mouse->y) : "none";
            gui->ReleaseInterface();
            return at;
        }
        // Where the camera rendered the last frame from.
        _CCoordSystem<float> Eye()
        {
            _CCoordSystem<float> eye;
            if (auto* camera = test.Part<ISCO_Camera>(rts, "DemoCam", ID_ISCO_Camera))
            {
                eye = camera->GetLastRenderPos();
                camera->ReleaseInterface();
            }
            return eye;
        }
        _CCoordSystem<float> Place(const char* object)
        {
            _CCoordSystem<float> pos;
            if (RtsObject* sco = test.Sco(rts, object))
            {
                pos = *sco->GetPos();
                rts->ReleaseInterface(sco);
            }
            return pos;
        }
        std::string Room(const char* object) { return RoomOf(Place(object).m_Translation); }
        // The player stands in the room within the distance of the point on the floor, looks
        // that way, and the camera sees from his eyes.
        void Player(float x, float y, float within, const char* room, const char* facing)
        {
            const _CCoordSystem<float> hero = Place("Hero"), eye = Eye();
            Note("player at " + Where(hero.m_Translation) + " looking " + Fixed(hero.m_Rotation.Column(1).x, 3) + " " +
                 Fixed(hero.m_Rotation.Column(1).y, 3));
            Equal("player in the", RoomOf(hero.m_Translation), std::string(room));
            const _Point3<float> p = hero.m_Translation;
            Expect(std::hypot(p.x - x, p.y - y) <= within, "player near " + Fixed(x, 0) + " " + Fixed(y, 0));
            Equal("player looks", Facing(hero), std::string(facing));
            Expect(std::hypot(eye.m_Translation.x - p.x, eye.m_Translation.y - p.y) < 3 && eye.m_Translation.z > p.z,
                   "the camera sees from his eyes");
        }
        float Float(const char* object, const char* attribute)
        {
            float value = -1;
            test.Get(rts, object, attribute, &value);
            return value;
        }
        // The inventory's answer about one item.
        tagSCO Inventory(tagSCO (ISCO_Inventory::*ask)())
        {
            auto* inventory = test.Part<ISCO_Inventory>(rts, "inventory", ID_ISCO_Inventory);
            if (!inventory)
                return Handle().ToSCO();
            const tagSCO item = (inventory->*ask)();
            inventory->ReleaseInterface();
            return item;
        }
        // The demo's items by their short names.
        std::string Item(tagSCO item)
        {
            for (const auto& [name, object] :
                 {std::pair{"bow", "keyBow"}, std::pair{"bit", "keyBit"}, std::pair{"key", "key"}})
                if (Handle(item) == test.Object(rts, object))
                    return name;
            return Handle(item).IsNull() ? "none" : "another";
        }
        // What the inventory holds of the demo's items.
        std::string Holds()
        {
            auto* inventory = test.Part<ISCO_Inventory>(rts, "inventory", ID_ISCO_Inventory);
            if (!inventory)
                return "no inventory";
            std::string held;
            for (const auto& [name, object] :
                 {std::pair{"bow", "keyBow"}, std::pair{"bit", "keyBit"}, std::pair{"key", "key"}})
                if (inventory->IsItemInInventory(test.Object(rts, object).ToSCO()))
                    held += std::string(held.empty() ? "" : " ") + name;
            inventory->ReleaseInterface();
            return held;
        }
        template <class T> void Equal(const char* what, const T& seen, const T& wanted)
        {
            std::ostringstream text;
            text << what << " " << seen;
            std::ostringstream want;
            want << "wanted " << wanted;
            Expect(seen == wanted, text.str(), want.str());
        }
        // A sound to be checked once the run is over and OpenAL Soft has closed its file: the
        // check gets the wave output of the stretch of the run this checkpoint is in, and the
        // frame of it this checkpoint came at on the wall clock.
        void Hear(std::function<void(Look&, const WaveOutput&, std::size_t)> check)
        {
            test.m_hearings.push_back({&result, test.m_segment, test.WallSeconds(), std::move(check)});
        }

    private:
        std::unique_ptr<Shot> m_shot;
    };

    struct Checkpoint
    {
        const char* name;
        DWORD at;
        std::function<void(Look&)> look;
    };
    struct Hearing
    {
        Result* result;
        int segment;
        double wallSeconds;
        std::function<void(Look&, const WaveOutput&, std::size_t)> check;
    };

    double WallSeconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_segmentStart).count();
    }
    std::string Segment(int n) const { return Base("heard-" + std::to_string(n) + ".wav"); }

    // ---- the checkpoints of the playthrough --------------------------------------------------
    static std::vector<Checkpoint> Checkpoints();

    // ---- one run ------------------------------------------------------------------------------
    // Plays the recording to its end; with suspendAt, the game is suspended at that game time and
    // resumed from its temporary save.
    std::vector<Result> Play(DWORD suspendAt = 0);

    static BYTE Resume(void* context)
    {
        auto* self = static_cast<WholeGameTest*>(context);
        self->m_bSuspendedSeen = true;
        // The game is stored and every manager but the video plug-in and the file manager is
        // gone: the temporary save is there, and OpenAL Soft has closed its file.
        self->m_bSaveSeen = fs::exists(plat::Path::Native(self->m_host->Settings().saveName + ".od2")) &&
                            fs::exists(plat::Path::Native(self->m_host->Settings().saveName + ".oi2"));
        std::error_code error;
        fs::rename(Heard(), self->Segment(self->m_segment++), error);
        self->m_segmentStart = std::chrono::steady_clock::now();
        return 0;
    }

    std::string m_recording;
    std::vector<Hearing> m_hearings;
    int m_segment = 0;
    std::chrono::steady_clock::time_point m_segmentStart;
    bool m_bSuspendedSeen = false, m_bSaveSeen = false;
};

std::vector<WholeGameTest::Checkpoint> WholeGameTest::Checkpoints()
{
    return {
        // ---- the camera path ----------------------------------------------------------------
        // A tenth of a second in, the camera path has the camera: at the hall's south end, high
        // up, looking north through the window onto the meadow, the key's halves and the chest
        // before it. The player waits where he stands.
        {"path-in-the-hall", 200,
         [](Look& look)
         {
             look.Expect(look.Active("tour"), "the camera path plays");
             const _CCoordSystem<float> eye = look.Eye();
             look.Note("camera at " + Where(eye.m_Translation));
             look.Expect(Near(eye.m_Translation, {0, -480, 90}, 4), "the camera at the hall's south end");
             look.Equal("camera looks", Facing(eye), std::string("north"));
             look.Pixel("sky through the window", 100, 150, Sky);
             look.Pixel("stone above the window", 320, 60, Stone);
             look.Equal("player", look.Room("Hero"), std::string("hall"));
             look.Equal("inventory", look.Holds(), std::string(""));
             look.Equal("door", look.Float("manCtrlGalleryDoor", "CurrentPosition"), 0.0f);
         }},
        // By the arch, turned west: the pool room through the open arch, its water at the bottom.
        {"path-at-the-arch", 1680,
         [](Look& look)
         {
             const _CCoordSystem<float> eye = look.Eye();
             look.Note("camera at " + Where(eye.m_Translation));
             look.Expect(Near(eye.m_Translation, {-40, -375, 90}, 6), "the camera at the arch");
             look.Equal("camera looks", Facing(eye), std::string("west"));
             look.Pixel("the pool's water through the arch", 320, 420, Water);
         }},
        // Through the arch into the pool room, the water of its floor below.
        {"path-in-the-pool-room", 2800,
         [](Look& look)
         {
             const _CCoordSystem<float> eye = look.Eye();
             look.Note("camera at " + Where(eye.m_Translation));
             look.Expect(Inside(eye.m_Translation, "pool room"), "the camera in the pool room");
             look.Pixel("the pool's water", 320, 470, Water);
             look.Equal("player", look.Room("Hero"), std::string("hall"));
         }},
        // ---- the player's eyes ----------------------------------------------------------------
        // The path has given the camera back: it sees from the player's eyes, in the hall,
        // looking north through the window: the sky in it, stone around it, the halves of the key
        // floating left and right above the chest, the two red marks low on the wall. The cursor
        // rests in the middle on nothing: the text line shows its hint.
        {"hall", 3280,
         [](Look& look)
         {
             look.Expect(!look.Active("tour"), "the camera path is over");
             const _CCoordSystem<float> eye = look.Eye();
             look.Note("camera at " + Where(eye.m_Translation));
             look.Expect(Near(eye.m_Translation, {0, -440, 54}, 2), "the camera at the player's eyes");
             look.Equal("camera looks", Facing(eye), std::string("north"));
             look.Pixel("sky through the window", 300, 110, Sky);
             look.Pixel("stone above the window", 320, 20, Stone);
             look.Pixel("stone beside the window", 30, 200, Stone);
             look.Pixel("the key's bow", 144, 135, Gold);
             look.Pixel("the key's bit", 496, 135, Gold);
             look.Pixel("the chest", 320, 300, Wood);
             const int left = look.Frame().Count(95, 279, 120, 304, Red),
                       right = look.Frame().Count(520, 279, 545, 304, Red);
             look.Note(std::to_string(left) + " and " + std::to_string(right) + " red pixels of the marks");
             look.Expect(left > 8 && right > 8, "the two marks show");
             look.Expect(look.Active("markLeft") && look.Active("markRight"), "the instances are on");
             look.Equal("roll-over text", look.RollOverKey(), std::string("Hint"));
             look.Equal("cursor", look.Cursor(), std::string("320 240"));
             look.Equal("inventory", look.Holds(), std::string(""));
         }},
        // ---- the items: taken, combined and used ------------------------------------------------
        // The cursor went onto the bow of the key, and a click on it: the inventory's hook takes
        // it out of the hall.
        {"bow-taken", 3750,
         [](Look& look)
         {
             look.Equal("cursor", look.Cursor(), std::string("144 108"));
             look.Equal("roll-over text", look.RollOverKey(), std::string("KeyBow"));
             look.Equal("inventory", look.Holds(), std::string("bow"));
             look.Equal("taken", look.Int("inventoryHooks", "taken"), 1);
             look.Equal("selected", look.Item(look.Inventory(&ISCO_Inventory::GetSelectedItem)), std::string("bow"));
             look.Pixel("sky where the bow was", 144, 135, Sky);
             look.Pixel("the key's bit", 496, 135, Gold);
         }},
        {"bit-taken", 4250,
         [](Look& look)
         {
             look.Equal("inventory", look.Holds(), std::string("bow bit"));
             look.Equal("taken", look.Int("inventoryHooks", "taken"), 2);
             look.Equal("selected", look.Item(look.Inventory(&ISCO_Inventory::GetSelectedItem)), std::string("bit"));
         }},
        // The middle button holds the selected half ready; the other one is selected now.
        {"bit-ready", 4450,
         [](Look& look)
         {
             look.Equal("prepared", look.Item(look.Inventory(&ISCO_Inventory::GetPreparedItem)), std::string("bit"));
             look.Equal("selected", look.Item(look.Inventory(&ISCO_Inventory::GetSelectedItem)), std::string("bow"));
             look.Equal("inventory", look.Holds(), std::string("bow"));
         }},
        // Pressed again it combines the two: the inventory holds the key alone.
        {"key-made", 4750,
         [](Look& look)
         {
             look.Equal("inventory", look.Holds(), std::string("key"));
             look.Equal("prepared", look.Item(look.Inventory(&ISCO_Inventory::GetPreparedItem)), std::string("none"));
             look.Equal("chest opened", look.Int("chestOpens", "opened"), -1);
         }},
        // The key used on the chest runs the chest's script. The start script's loop of a hum
        // has played all along, on both channels alike (110 Hz is its lowest tone, which nothing
        // else in the demo holds).
        {"key-used", 5250,
         [](Look& look)
         {
             look.Equal("chest opened", look.Int("chestOpens", "opened"), 1);
             look.Equal("inventory", look.Holds(), std::string("key"));
             look.Hear(
                 [](Look& look, const WaveOutput& heard, std::size_t)
                 {
                     const std::size_t window = heard.rate / 10;
                     double left = 0, right = 0;
                     for (std::size_t at = 0; at + window < heard.Frames(); at += window)
                         left = std::max(left, heard.Power(0, 110, at, window)),
                         right = std::max(right, heard.Power(1, 110, at, window));
                     look.Note("hum power " + Fixed(left * 1e3, 3) + "e-3 / " + Fixed(right * 1e3, 3) + "e-3");
                     look.Expect(left > 1e-4 && right > 1e-4, "the hum is heard");
                     look.Expect(std::abs(left - right) < 0.2 * (left + right), "the hum is as loud left as right");
                 });
         }},
        // The L key goes past the GUI to the script that the input dispatch table names.
        {"lamp-key-down", 5700,
         [](Look& look)
         {
             look.Equal("L presses", look.Int("lampSwitch", "presses"), 1);
             look.Equal("L releases", look.Int("lampSwitch", "releases"), -1);
         }},
        {"lamp-key-up", 5900,
         [](Look& look)
         {
             look.Equal("L presses", look.Int("lampSwitch", "presses"), 1);
             look.Equal("L releases", look.Int("lampSwitch", "releases"), 1);
             // The ball fell onto the hall's floor (z 0; its radius is 10), rolled west and rests.
             _Point3<float> ball;
             look.Expect(look.test.Position(look.rts, "Ball", &ball), "the ball is there");
             look.Note("ball at " + Where(ball));
             look.Expect(std::abs(ball.z - 10) < 0.5f, "the ball lies on the floor");
             look.Expect(ball.x < -70 && ball.x > -140, "west of where it fell, short of the wall");
         }},
        // ---- walking through the rooms ----------------------------------------------------------
        // Forward 0.8 s at 80 units a second: 64 units north of his start, in line with the arch.
        {"hall-walked", 6900,
         [](Look& look)
         {
             look.Player(0, -376, 6, "hall", "north");
             look.Expect(!look.Active("archSound"), "the water is silent yet");
         }},
        // 100 units to the left, before the arch, which is 50 units to his left: the activation
        // volume has started the water, heard from there, on the left (147 Hz, its lowest tone),
        // and only its faint echo on the right.
        {"before-the-arch", 9000,
         [](Look& look)
         {
             look.Player(-100, -376, 6, "hall", "north");
             look.Expect(look.Active("archSound"), "the water's sound is on");
             look.Hear(
                 [](Look& look, const WaveOutput& heard, std::size_t at)
                 {
                     const std::size_t window = heard.rate / 10;
                     double left = 0, right = 0;
                     for (std::size_t from = at; from + window < heard.Frames() && from < at + 5 * window;
                          from += window)
                         left += heard.Power(0, 147, from, window), right += heard.Power(1, 147, from, window);
                     look.Note("water power " + Fixed(left * 1e3, 3) + "e-3 / " + Fixed(right * 1e3, 3) + "e-3");
                     look.Expect(left > 1e-4, "the water is heard");
                     look.Expect(left > 3 * right, "from the arch, on the left");
                 });
             // The sound device plays in real time: the test lets it write out what it plays here.
             std::this_thread::sleep_for(std::chrono::milliseconds(700));
         }},
        // On through the arch into the pool room, where the wanderer stands: the water of its
        // floor at the bottom of the frame.
        {"pool-room", 12300,
         [](Look& look)
         {
             look.Player(-260, -376, 8, "pool room", "north");
             look.Pixel("the pool's water", 320, 470, Water);
         }},
        {"back-in-the-hall", 17200, [](Look& look) { look.Player(0, -376, 8, "hall", "north"); }},
        // ---- the lever and the door -------------------------------------------------------------
        // A quarter turn to the right: the gallery's door ahead, shut, the lever on the wall left
        // of it.
        {"facing-the-door", 18550,
         [](Look& look)
         {
             look.Player(0, -376, 8, "hall", "east");
             look.Pixel("the door", 320, 260, DoorWood);
             look.Equal("door", look.Float("manCtrlGalleryDoor", "CurrentPosition"), 0.0f);
         }},
        // The cursor rests on the lever and its button went down: the lever's script ran its
        // OnMouseDown, and nothing opens yet.
        {"lever-down", 19100,
         [](Look& look)
         {
             look.Equal("cursor", look.Cursor(), std::string("182 198"));
             look.Equal("roll-over text", look.RollOverKey(), std::string("Klickling"));
             look.Equal("lever downs", look.Int("leverScript", "downs"), 1);
             look.Equal("lever ups", look.Int("leverScript", "ups"), -1);
             look.Expect(!look.Active("manPlayGalleryDoor"), "the door's player waits");
             look.Equal("door", look.Float("manCtrlGalleryDoor", "CurrentPosition"), 0.0f);
         }},
        // It came up: OnMouseUp activated the door's player, which swings the door open.
        {"lever-up", 19300,
         [](Look& look)
         {
             look.Equal("lever ups", look.Int("leverScript", "ups"), 1);
             look.Expect(look.Active("manPlayGalleryDoor"), "the door's player runs");
         }},
        // A second and a half later the door is open: the gallery's plaster where it was.
        {"door-open", 20800,
         [](Look& look)
         {
             look.Equal("door", look.Float("manCtrlGalleryDoor", "CurrentPosition"), 1.0f);
             look.Pixel("the gallery through the doorway", 320, 260, GalleryPlaster);
         }},
        // ---- the gallery ------------------------------------------------------------------------
        // Forward through the doorway into the gallery, then a quarter turn to the left.
        {"gallery", 24700,
         [](Look& look)
         {
             look.Player(260, -376, 8, "gallery", "east");
             look.Pixel("the gallery's east wall", 320, 200, GalleryPlaster);
         }},
        {"gallery-north", 26200, [](Look& look) { look.Player(260, -376, 8, "gallery", "north"); }},
        // The cursor came back to the middle; the game waits for the gate keeper.
        {"waiting", 26500,
         [](Look& look)
         {
             look.Equal("cursor", look.Cursor(), std::string("320 240"));
             look.Equal("inventory", look.Holds(), std::string("key"));
             look.Expect(!look.Active("gateTalk"), "no talk yet");
         }},
        // Half a minute in, the timer started the gate keeper's talk: his greeting is on the screen
        // and his speech plays through the wanderer in the pool room, west of the hall (in real time,
        // so the test lets OpenAL Soft write it out).
        {"talk-greeting", 30600,
         [](Look& look)
         {
             look.Equal("node", look.ActiveNode(), std::string("Greeting"));
             look.Expect(look.Active("talkGUI"), "the talk's screen is on");
             look.Equal("talk path", look.String("talkScript", "path"), std::string("Greeting "));
             look.Equal("keeper says", look.Shown("TalkNPC"),
                        std::string("Good evening. The gate is shut for the night."));
             look.Hear(
                 [](Look& look, const WaveOutput& heard, std::size_t spoken)
                 {
                     look.Expect(heard.channels == 2 && heard.Frames() > heard.rate / 2, "the wave output is there");
                     const std::size_t window = heard.rate / 50;
                     const double quiet = heard.Power(0, 660, 0, window) + heard.Power(1, 660, 0, window);
                     double left = 0, right = 0;
                     for (std::size_t at = spoken / 2; at + window < heard.Frames(); at += window)
                     {
                         const double l = heard.Power(0, 660, at, window), r = heard.Power(1, 660, at, window);
                         if (l + r > left + right)
                             left = l, right = r;
                     }
                     look.Note("speech power " + Fixed(left * 1e3, 3) + "e-3 / " + Fixed(right * 1e3, 3) + "e-3");
                     look.Expect(left + right > 1e-4 && left + right > 100 * (quiet + 1e-9),
                                 "the keeper's speech is heard");
                     look.Expect(left > right, "from his side, the left");
                 });
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         }},
        {"talk-first-reply", 33000,
         [](Look& look)
         {
             look.Equal("node", look.ActiveNode(), std::string("Greeting"));
             look.Equal("reply shown", look.Shown("TalkThought"), std::string("Why is it shut?"));
             look.Equal("cursor", look.Cursor(), std::string("320 388"));
         }},
        {"talk-second-reply", 38500,
         [](Look& look)
         {
             look.Equal("node", look.ActiveNode(), std::string("Greeting"));
             look.Equal("reply shown", look.Shown("TalkThought"), std::string("Then I will wait until morning."));
         }},
        // The click on the second reply leads to its successor, "Goodbye", not to "Because".
        {"talk-reply-clicked", 39300,
         [](Look& look)
         {
             look.Equal("node", look.ActiveNode(), std::string("Goodbye"));
             look.Equal("talk path", look.String("talkScript", "path"), std::string("Greeting Goodbye "));
             look.Equal("keeper says", look.Shown("TalkNPC"), std::string("Good night, then."));
         }},
        {"talk-ended", 41000,
         [](Look& look)
         {
             look.Expect(!look.Active("gateTalk"), "the dialog is off");
             look.Expect(!look.Active("talkGUI"), "the talk's screen is off");
             look.Equal("talk ended", look.Int("talkScript", "ended"), 1);
             g_BandLightBefore = BandLight(look.Frame());
         }},
        // The console is open: its band across the top of the frame multiplies the picture under
        // it by the band's grey of 0.35; "hum" is typed but not yet entered.
        {"console-open", 41350,
         [](Look& look)
         {
             const double ratio = double(BandLight(look.Frame())) / double(std::max(g_BandLightBefore, 1L));
             look.Note("band light " + std::to_string(ratio) + " of before");
             look.Expect(ratio > 0.30 && ratio < 0.40, "the console's band lies across the top");
             look.Expect(look.Active("hum"), "the hum plays on");
         }},
        {"console-entered", 41480, [](Look& look) { look.Expect(!look.Active("hum"), "the hum is off"); }},
        {"console-closed", 41700,
         [](Look& look)
         {
             const double ratio = double(BandLight(look.Frame())) / double(std::max(g_BandLightBefore, 1L));
             look.Note("band light " + std::to_string(ratio) + " of before");
             look.Expect(ratio > 0.95 && ratio < 1.05, "the console is gone");
             look.Expect(!look.Active("hum"), "the hum stays off");
         }},
        // The game at the end: the player in the gallery, the key held, the door open, the ball at
        // rest; the hum played until the console turned it off.
        {"gallery-at-the-end", 41800,
         [](Look& look)
         {
             look.Player(260, -376, 8, "gallery", "north");
             look.Pixel("the gallery's north wall", 320, 200, GalleryPlaster);
             look.Equal("inventory", look.Holds(), std::string("key"));
             look.Equal("door", look.Float("manCtrlGalleryDoor", "CurrentPosition"), 1.0f);
             _Point3<float> ball;
             look.test.Position(look.rts, "Ball", &ball);
             look.Expect(std::abs(ball.z - 10) < 0.5f && ball.x < -70 && ball.x > -140, "the ball rests");
             look.Hear(
                 [](Look& look, const WaveOutput& heard, std::size_t)
                 {
                     const std::size_t window = heard.rate / 10;
                     double power = 0;
                     for (std::size_t at = 0; at + window < heard.Frames(); at += window)
                         power = std::max(power, heard.Power(0, 110, at, window) + heard.Power(1, 110, at, window));
                     look.Note("hum power " + Fixed(power * 1e3, 3) + "e-3");
                     look.Expect(power > 2e-4, "the hum is heard");
                 });
         }},
    };
}

std::vector<Result> WholeGameTest::Play(DWORD suspendAt)
{
    m_hearings.clear();
    m_segment = 0;
    m_bSuspendedSeen = m_bSaveSeen = false;
    std::error_code error;
    fs::remove(Heard(), error);
    for (int n = 0; n < 4; ++n)
        fs::remove(Segment(n), error);

    const std::vector<Line> recording = ReadRecording(m_recording);
    m_messages.all.clear();
    m_segmentStart = std::chrono::steady_clock::now();
    CLudex& host = Start(m_recording, kFrameMs);
    std::vector<Result> results;
    // The hearings keep pointers to their results: the vector never grows past this.
    results.reserve(Checkpoints().size() + 5);
    IRTS* rts = host.Runtime();
    if (!rts)
    {
        Result failed{"start-up"};
        failed.faults.push_back("the host did not start (error " + std::to_string(host.ErrorCode()) + ")");
        failed.notes.push_back(m_messages.all);
        return {failed};
    }
    // The recording's stamps count from the first frame that asks for input.
    host.Tick();
    const DWORD firstFrame = rts->GetTime(), frame = kFrameMs;
    bool resumed = false;
    std::vector<Checkpoint> checkpoints = Checkpoints();
    for (const Checkpoint& checkpoint : checkpoints)
    {
        if (suspendAt && !resumed && checkpoint.at > suspendAt)
        {
            RunTo(host, suspendAt);
            Result step{"suspension", rts->GetTime()};
            // The resumed input handler reads its recording anew and counts from the first
            // frame after the resumption: it gets the rest of the playthrough, with the stamps
            // moved by the time the game ran before.
            const DWORD suspended = rts->GetTime(), shift = suspended + frame - firstFrame;
            const std::string rest = Base("rest-of-playthrough.txt");
            {
                std::ofstream out(rest);
                for (const Line& line : recording)
                    if (line.stamp + firstFrame > suspended)
                        out << (line.stamp - shift) << " " << line.event << "\n";
            }
            setenv("LUDEX_INPUT_PLAY", rest.c_str(), 1);
            rts->SetMessageListener(nullptr);
            host.SetSuspendCallback(&WholeGameTest::Resume, GUID{}, this);
            host.Tick(); // stores the game, unloads, and asks the callback
            host.Tick(); // loads it back and runs the first frame after it
            rts = host.Runtime();
            step.facts.push_back(m_bSuspendedSeen ? "suspended" : "never suspended");
            step.facts.push_back(m_bSaveSeen ? "with its temporary save" : "without a temporary save");
            if (!m_bSuspendedSeen || !m_bSaveSeen)
                step.faults.push_back("the game was not suspended into its temporary save");
            if (!rts)
            {
                step.faults.push_back("the game did not resume (error " + std::to_string(host.ErrorCode()) + ")");
                results.push_back(step);
                return results;
            }
            rts->SetMessageListener(&m_messages);
            step.facts.push_back("resumed at " + std::to_string(rts->GetTime()) + " ms");
            if (rts->GetTime() != suspended + frame)
                step.faults.push_back("the game time after the resumption is not the next frame's");
            results.push_back(step);
            resumed = true;
        }
        RunTo(host, checkpoint.at);
        Result result{checkpoint.name, rts->GetTime()};
        result.afterResume = resumed;
        results.push_back(result);
        Look look{*this, host, rts, results.back()};
        checkpoint.look(look);
        // A checkpoint that failed without looking at the frame keeps the frame all the same.
        if (!results.back().faults.empty())
            look.Frame();
    }
    // A clean shut-down: the window closes, the loop ends with 0, the temporary save is gone.
    Result closing{"shut-down", rts->GetTime()};
    closing.afterResume = resumed;
    const std::string save = m_host->Settings().saveName;
    rts->SetMessageListener(nullptr);
    host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
    const int exitCode = RunUntilQuit();
    const DWORD errorCode = host.ErrorCode();
    closing.facts.push_back("exit code " + std::to_string(exitCode) + ", error " + std::to_string(errorCode));
    if (exitCode != 0 || errorCode != 0)
        closing.faults.push_back("the game did not end cleanly");
    const bool saveLeft = fs::exists(plat::Path::Native(save + ".od2"));
    closing.facts.push_back(saveLeft ? "temporary save left" : "no temporary save left");
    if (saveLeft)
        closing.faults.push_back("the temporary save outlived the game");
    fs::rename(Heard(), Segment(m_segment), error);

    // The sounds, from the wave output of each stretch of the run.
    std::map<int, WaveOutput> heard;
    for (Hearing& hearing : m_hearings)
    {
        if (!heard.count(hearing.segment))
            heard.emplace(hearing.segment, WaveOutput(Segment(hearing.segment)));
        const WaveOutput& output = heard.at(hearing.segment);
        Look look{*this, host, nullptr, *hearing.result};
        hearing.check(look, output, std::size_t(hearing.wallSeconds * output.rate));
    }
    m_host.reset();

    results.push_back(closing);
    Result messages{"messages", closing.at};
    messages.afterResume = resumed;
    messages.facts.push_back(m_messages.all.empty() ? "no warning or failure" : "warnings or failures");
    if (!m_messages.all.empty())
        messages.faults.push_back("the runtime reported:\n" + m_messages.all);
    results.push_back(messages);

    // The script system's trace names every script that did not compile or failed as it ran.
    Result trace{"script-trace", closing.at};
    trace.afterResume = resumed;
    std::string errors;
    for (const char* name : {"Script.log.1", "Script.log"})
    {
        std::ifstream log(Base(name));
        for (std::string line; std::getline(log, line);)
            if (line.find("Error:") != std::string::npos)
                errors += "\n" + line;
    }
    trace.facts.push_back(errors.empty() ? "no script errors" : "script errors");
    if (!errors.empty())
        trace.faults.push_back("Script.log holds:" + errors);
    results.push_back(trace);

    // A failed checkpoint keeps its frame beside the test's output.
    for (const Result& result : results)
        if (!result.faults.empty() && !result.frame.empty() && fs::exists(result.frame))
        {
            const std::string kept = Env("LUDEX_TEST_WORK") + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                     result.name + ".bmp";
            fs::copy_file(result.frame, kept, fs::copy_options::overwrite_existing, error);
            std::cout << "the frame of checkpoint " << result.name << " is in " << kept << "\n";
        }
    return results;
}

void Report(const std::vector<Result>& results)
{
    for (const Result& result : results)
    {
        std::cout << result.Line() << "\n";
        EXPECT_TRUE(result.faults.empty()) << "checkpoint " << result.name << " failed";
    }
}

// The straight run's results, for the suspended run to be compared with.
std::vector<Result> g_straight;

TEST_F(WholeGameTest, TheDemoPlaysFromStartToEnd)
{
    g_straight = Play();
    Report(g_straight);
}

// Suspended halfway, when the player has walked to the gallery and waits for the talk, and
// resumed from the temporary save: every checkpoint after it sees what the straight run saw.
// (The GUI puts its cursor into the middle of the window when it is loaded, and a key held down
// would be forgotten: the playthrough has the cursor there then and holds no key.)
TEST_F(WholeGameTest, ASuspensionHalfwayResumesTheSameGame)
{
    if (g_straight.empty())
    {
        g_straight = Play();
        CopyGame();
    }
    const std::vector<Result>& straight = g_straight;
    const std::vector<Result> suspended = Play(27000);
    std::cout << "suspended and resumed:\n";
    Report(suspended);
    std::map<std::string, std::string> before;
    for (const Result& result : straight)
        before[result.name] = result.Facts();
    int compared = 0;
    for (const Result& result : suspended)
        if (result.afterResume && before.count(result.name))
        {
            ++compared;
            EXPECT_EQ(result.Facts(), before[result.name]) << "checkpoint " << result.name;
        }
    EXPECT_GE(compared, 5) << "too few checkpoints after the resumption";
}
} // namespace
