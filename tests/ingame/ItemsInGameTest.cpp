// The demo game in the real host, played from a recorded input file with a fixed frame clock:
// the GUI's cursor and roll-over text, a click on the lever running its script along the road
// from the input to the door, and the interfaces of the plug-ins called from the demo's scripts.
#include "HostFixture.h"
#include "InGameFixture.h"
#include "PlatformServices.h"

#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_GUI.h"
#include "ISCO_Inventory.h"
#include "ISCO_RezitaCallback.h"
#include "ISCO_RollOver.h"
#include "RtsObject.h"

#include <plat/Registry.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ingame::Messages;
using ingame::Rgb;
using ingame::Shot;
using ingame::Text;

class ItemsInGameTest : public ingame::InGameTest
{
protected:
    // Closes the window: the host shuts down in order, the sound device among the rest.
    void Stop(CLudex& host)
    {
        if (host.Runtime())
            host.Runtime()->SetMessageListener(nullptr);
        host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
        RunUntilQuit();
        m_host.reset();
    }
    // Starts the demo with the recorded input and 20 ms frames.
    CLudex& Start(const std::string& recording)
    {
        std::ofstream(Base("input.txt")) << recording;
        setenv("LUDEX_INPUT_PLAY", Base("input.txt").c_str(), 1);
        setenv("LUDEX_FRAME_MS", "20", 1);
        CLudex& host = MakeHost();
        UsePlatformWindow(host);
        EXPECT_TRUE(host.StartUp()) << host.ErrorCode();
        if (IRTS* rts = host.Runtime())
        {
            rts->SetMessageListener(&m_messages);
            // The tests place the camera and move the cursor themselves: the camera path that
            // would show the rooms first does not start, and the player, who would see through
            // the camera from his eyes and turn with the mouse, steps out of play.
            for (const char* name : {"tourStarter", "Hero"})
            {
                Handle object;
                rts->GetObjectByName(&object, name);
                rts->Deactivate(Handle(), object, true);
            }
        }
        return host;
    }
    // Puts an object at a place, turned about the vertical by heading (radians, counterclockwise).
    void Place(IRTS* rts, const char* name, float x, float y, float z, double heading)
    {
        _CCoordSystem<float> pos;
        pos.m_Translation = _Point3<float>(x, y, z);
        pos.RotateZ(heading);
        if (RtsObject* object = Sco(rts, name))
        {
            object->SetPos(pos);
            object->ReleaseInterface();
        }
    }
    // A float attribute of an object; -1 when it has none.
    float FloatAttribute(IRTS* rts, const char* name, const char* attribute)
    {
        float value = -1;
        RtsObject* object = Sco(rts, name);
        if (!object)
            return value;
        Attribute row{};
        char owner[64] = {};
        for (DWORD i = 0; object->GetAttributeInfo(i, &row, owner, true); ++i)
            if (std::strcmp(row.name, attribute) == 0 && row.get)
            {
                row.get(object, &value);
                break;
            }
        object->ReleaseInterface();
        return value;
    }
    std::string RollOverKey(IRTS* rts)
    {
        auto* gui = Part<ISCO_GUI>(rts, "gloGUI", ID_ISCO_GUI);
        if (!gui)
            return "no GUI";
        tagString64 name{};
        std::strcpy(name.text, "RollOverText");
        IGUI_Text* text = gui->GetText(&name);
        const std::string key = text && text->GetTextKey() ? text->GetTextKey() : "no text widget";
        gui->ReleaseInterface();
        return key;
    }
};

// Colours of the frames: the door is dark red-brown wood, the gallery behind it light grey
// plaster in the shade.
bool Wood(const Rgb& p)
{
    return p.r > 40 && p.r > 2 * p.g && p.g > p.b && p.b < 40;
}
bool Plaster(const Rgb& p)
{
    return p.r > 110 && p.g > 100 && p.b > 90 && !Wood(p);
}

// The camera stands in the middle of the hall, turned east to the gallery's door; the lever is
// on the wall left of the door, 150 units ahead and 50 to the left: 200 pixels left of the
// middle of the frame (45 degrees of height over 480 lines). The cursor starts in the middle and
// moves twice the mouse's travel; it rests on the lever, and the click goes down there.
constexpr double East = -1.5707963267948966;
const char* const kLeverClick = "0    mouse move -100 0\n"
                                "600  mouse left down 120 240\n"
                                "800  mouse left up 120 240\n";

TEST_F(ItemsInGameTest, AClickOnTheLeverRunsItsScriptAndOpensTheDoorStepByStep)
{
    CLudex& host = Start(kLeverClick);
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    Place(rts, "DemoCam", 0, -375, 70, East);
    // The gate keeper's talk, which would begin two seconds in, waits: its screen lies over the
    // frame.
    const Handle talk = Object(rts, "talkStarter");
    rts->Deactivate(talk, talk, true);
    const Handle lever = Object(rts, "lever"), script = Object(rts, "leverScript"),
                 door = Object(rts, "manPlayGalleryDoor");
    ASSERT_FALSE(lever.IsNull());
    ASSERT_FALSE(door.IsNull());
    // The lever names its script as what a click activates.
    auto* roll = Part<ISCO_RollOver>(rts, "lever", ID_ISCO_RollOver);
    ASSERT_NE(roll, nullptr);
    EXPECT_TRUE(roll->IsClickable());
    EXPECT_EQ(roll->GetObjectToActivate(), script);
    roll->ReleaseInterface();

    // Before the cursor has come to rest, the text line shows its own hint and the door is shut.
    RunTo(host, 20);
    EXPECT_EQ(RollOverKey(rts), "Hint");
    RunTo(host, 60);
    const Shot shut(Screenshot(host));
    ASSERT_EQ(shut.Width(), 640) << m_messages.all;
    EXPECT_TRUE(Wood(shut.At(320, 300))) << Text(shut.At(320, 300));
    EXPECT_EQ(FloatAttribute(rts, "manCtrlGalleryDoor", "CurrentPosition"), 0.0f);

    // 100 ms after the cursor came to rest on the lever, the GUI has it as the roll-over object:
    // the text line names it.
    RunTo(host, 400);
    EXPECT_EQ(RollOverKey(rts), "Klickling") << m_messages.all;
    EXPECT_EQ(Int(rts, "leverScript", "downs"), -1);

    // The button goes down: the lever's script runs its OnMouseDown, and nothing opens yet.
    RunTo(host, 700);
    EXPECT_EQ(Int(rts, "leverScript", "downs"), 1) << m_messages.all;
    EXPECT_EQ(Int(rts, "leverScript", "ups"), -1);
    EXPECT_FALSE(rts->IsActive(door));

    // It comes up: OnMouseUp activates the door's player, which swings the door open in 1.5 s.
    RunTo(host, 900);
    EXPECT_EQ(Int(rts, "leverScript", "downs"), 1);
    EXPECT_EQ(Int(rts, "leverScript", "ups"), 1) << m_messages.all;
    EXPECT_TRUE(rts->IsActive(door));
    RunTo(host, 1560);
    const float half = FloatAttribute(rts, "manCtrlGalleryDoor", "CurrentPosition");
    EXPECT_GT(half, 0.2f);
    EXPECT_LT(half, 0.8f);
    RunTo(host, 2600);
    EXPECT_EQ(FloatAttribute(rts, "manCtrlGalleryDoor", "CurrentPosition"), 1.0f);
    const Shot open(Screenshot(host));
    ASSERT_EQ(open.Width(), 640);
    // Where the door was, the open doorway shows the gallery's plaster.
    EXPECT_TRUE(Plaster(open.At(320, 300))) << Text(open.At(320, 300));
    EXPECT_TRUE(Wood(shut.At(250, 300))) << Text(shut.At(250, 300));
    EXPECT_TRUE(Plaster(open.At(250, 300))) << Text(open.At(250, 300));
    EXPECT_EQ(m_messages.all, "");
}

// The cursor goes to the left half of the key and takes it with a click, then to the right half;
// the middle button holds the first ready and, pressed again, combines the two into the key; a
// click on the chest below the lever uses the key on it.
const char* const kTakeCombineUse = "0    mouse move -90 0\n"
                                    "300  mouse left down 140 240\n"
                                    "350  mouse left up 140 240\n"
                                    "500  mouse move 180 0\n"
                                    "800  mouse left down 500 240\n"
                                    "850  mouse left up 500 240\n"
                                    "1000 mouse middle down 500 240\n"
                                    "1050 mouse middle up 500 240\n"
                                    "1300 mouse middle down 500 240\n"
                                    "1350 mouse middle up 500 240\n"
                                    "1500 mouse move -90 80\n"
                                    "1800 mouse left down 320 400\n"
                                    "1850 mouse left up 320 400\n";

TEST_F(ItemsInGameTest, TheTwoHalvesOfTheKeyAreTakenCombinedAndTheKeyOpensTheChest)
{
    CLudex& host = Start(kTakeCombineUse);
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    const tagSCO bow = Object(rts, "keyBow").ToSCO(), bit = Object(rts, "keyBit").ToSCO(),
                 key = Object(rts, "key").ToSCO();
    auto* inventory = Part<ISCO_Inventory>(rts, "inventory", ID_ISCO_Inventory);
    ASSERT_NE(inventory, nullptr);
    const auto holds = [&]
    {
        std::string held;
        for (const auto& [name, item] : {std::pair{"bow", bow}, std::pair{"bit", bit}, std::pair{"key", key}})
            if (inventory->IsItemInInventory(item))
                held += std::string(held.empty() ? "" : " ") + name;
        return held;
    };
    RunTo(host, 100);
    EXPECT_EQ(holds(), "");
    RunTo(host, 250);
    EXPECT_TRUE(rts->IsActive(Handle(bow)));
    EXPECT_EQ(RollOverKey(rts), "KeyBow") << m_messages.all;

    // A click on the left half: the inventory's hook takes it out of the level.
    RunTo(host, 450);
    EXPECT_EQ(holds(), "bow") << m_messages.all;
    EXPECT_EQ(Int(rts, "inventoryHooks", "taken"), 1);
    EXPECT_EQ(Handle(inventory->GetSelectedItem()), Handle(bow));
    // Then the right half, which the taking selects.
    RunTo(host, 950);
    EXPECT_EQ(holds(), "bow bit") << m_messages.all;
    EXPECT_EQ(Int(rts, "inventoryHooks", "taken"), 2);
    EXPECT_EQ(Handle(inventory->GetSelectedItem()), Handle(bit));

    // The middle button holds the selected half ready; the other one is selected now.
    RunTo(host, 1150);
    EXPECT_EQ(Handle(inventory->GetPreparedItem()), Handle(bit)) << m_messages.all;
    EXPECT_EQ(Handle(inventory->GetSelectedItem()), Handle(bow));
    EXPECT_EQ(holds(), "bow");
    // Pressed again it combines the two: the inventory holds the key alone.
    RunTo(host, 1450);
    EXPECT_EQ(holds(), "key") << m_messages.all;
    EXPECT_TRUE(Handle(inventory->GetPreparedItem()).IsNull());

    // The key used on the chest runs the chest's script.
    EXPECT_EQ(Int(rts, "chestOpens", "opened"), -1);
    RunTo(host, 1950);
    EXPECT_EQ(Int(rts, "chestOpens", "opened"), 1) << m_messages.all;
    EXPECT_EQ(holds(), "key");
    inventory->ReleaseInterface();
    EXPECT_EQ(m_messages.all, "");
}

// What the sound device played: OpenAL Soft's wave writer (ALSOFT_DRIVERS=wave) writes it to the
// file its configuration names, 16-bit stereo.
struct Played
{
    std::vector<std::int16_t> samples; // interleaved left, right
    int channels = 0;
    // Root mean square of one channel over the frames from first to last.
    double Level(int channel, std::size_t first, std::size_t last) const
    {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t f = first; f < last && (f + 1) * 2 <= samples.size(); ++f, ++n)
            sum += double(samples[f * 2 + channel]) * samples[f * 2 + channel];
        return n ? std::sqrt(sum / double(n)) : 0;
    }
    std::size_t Frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
};

Played ReadPlayed(const std::string& path)
{
    Played out;
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return out;
    int bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::string id = bytes.substr(at, 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size())
        {
            std::uint16_t channels = 0, depth = 0;
            std::memcpy(&channels, bytes.data() + body + 2, 2);
            std::memcpy(&depth, bytes.data() + body + 14, 2);
            out.channels = channels;
            bits = depth;
        }
        else if (id == "data")
        {
            // The writer may not have put the final size in: the data runs to the file's end.
            const std::size_t end = size && body + size <= bytes.size() ? body + size : bytes.size();
            if (bits == 16 && out.channels == 2)
            {
                out.samples.resize((end - body) / 2);
                std::memcpy(out.samples.data(), bytes.data() + body, out.samples.size() * 2);
            }
            break;
        }
        at = body + size + (size & 1);
    }
    return out;
}

// The camera walks up to the arch into the pool room and stands 50 units east of it, looking
// north: the activation volume in the doorway starts the sound of the arch, which is on the
// camera's left. The hall reports its room type to the sound client; the same walk once with
// the hall's own type and once with the hall turned into a stone room.
TEST_F(ItemsInGameTest, TheSoundAtTheArchIsOnTheLeftAndEchoesAsTheRoomTypeOfTheHall)
{
    const std::string wave = std::string(std::getenv("LUDEX_TEST_WORK")) + "/sound.wav";
    struct Heard
    {
        double left = 0, right = 0;
        bool started = false;
    };
    const auto listen = [&](int roomType)
    {
        Heard heard;
        CopyGame();
        CLudex& host = Start("");
        IRTS* rts = host.Runtime();
        if (!rts)
            return heard;
        if (roomType >= 0)
        {
            RtsObject* hall = Sco(rts, "manHall");
            Attribute row{};
            char owner[64] = {};
            for (DWORD i = 0; hall && hall->GetAttributeInfo(i, &row, owner, true); ++i)
                if (std::strcmp(row.name, "eSoundEnvironment") == 0 && row.set)
                {
                    row.set(hall, &roomType);
                    break;
                }
            if (hall)
                hall->ReleaseInterface();
        }
        // The start script's hum plays everywhere alike: it is turned off so that only the arch
        // is heard.
        const Handle hum = Object(rts, "hum");
        rts->Deactivate(hum, hum, true);
        Place(rts, "DemoCam", -100, -375, 60, 0);
        RunTo(host, 200);
        heard.started = rts->IsActive(Object(rts, "archSound"));
        // The device plays in real time: half a second of frames at their own pace.
        for (int i = 0; i < 30; ++i)
        {
            host.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop(host);
        const Played played = ReadPlayed(wave);
        // The steady part, after the sound came up.
        const std::size_t frames = played.Frames();
        heard.left = played.Level(0, frames / 3, frames);
        heard.right = played.Level(1, frames / 3, frames);
        return heard;
    };
    const Heard room = listen(-1);
    EXPECT_TRUE(room.started) << "the camera came into the activation volume";
    EXPECT_GT(room.left, 50.0) << "the sound plays";
    // Left of the listener: in the small room the right channel hears only its faint echo.
    EXPECT_GT(room.left, 3 * room.right) << room.left << " " << room.right;

    const Heard stone = listen(5);
    EXPECT_TRUE(stone.started);
    EXPECT_GT(stone.left, 1.3 * stone.right) << stone.left << " " << stone.right;
    // The stone room's long echo comes back from every side: several times more of the sound
    // on the far channel than in the hall's own small room, and more in all.
    EXPECT_GT(stone.right, 3 * room.right) << stone.right << " " << room.right;
    EXPECT_GT(stone.left + stone.right, 1.2 * (room.left + room.right));
}

// Half a second in, the timer activated the two instances: each copied the mark's group to its
// own place when the game loaded it, and its activation turned its copy on; the group itself
// stays off.
TEST_F(ItemsInGameTest, TheTimerTurnsOnTheTwoInstancesOfTheMarkWhereTheyArePut)
{
    CLudex& host = Start("");
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    RunTo(host, 300);
    EXPECT_FALSE(rts->IsActive(Object(rts, "markLeft")));
    RunTo(host, 700);
    EXPECT_FALSE(rts->IsActive(Object(rts, "markTimer")));
    for (const auto& [instance, x] : {std::pair{"markLeft", -100.0f}, std::pair{"markRight", 100.0f}})
    {
        const std::string copyName = std::string(instance) + ".markTemplate";
        const Handle copy = Object(rts, copyName.c_str());
        ASSERT_FALSE(copy.IsNull()) << copyName << " " << m_messages.all;
        EXPECT_EQ(Handle(copy.GetParent()), Object(rts, instance));
        EXPECT_TRUE(rts->IsActive(copy));
        RtsObject* object = Sco(rts, copyName.c_str());
        ASSERT_NE(object, nullptr);
        const _Point3<float> at = object->GetPos()->m_Translation;
        object->ReleaseInterface();
        EXPECT_EQ(at, _Point3<float>(x, -256, 30)) << copyName;
    }
    EXPECT_FALSE(rts->IsActive(Object(rts, "markTemplate")));
    EXPECT_EQ(m_messages.all, "");
}

// The L key reaches its script through the input dispatch table, past the GUI: one press and one
// release; the key W, which the table does not list, reaches nothing.
TEST_F(ItemsInGameTest, TheDispatchTableHandsTheLKeyToItsScript)
{
    CLudex& host = Start("100  key down W\n"
                         "150  key up W\n"
                         "200  key down L\n"
                         "400  key up L\n");
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    RunTo(host, 180);
    EXPECT_EQ(Int(rts, "lampSwitch", "presses"), -1);
    EXPECT_EQ(Int(rts, "lampSwitch", "releases"), -1);
    RunTo(host, 300);
    EXPECT_EQ(Int(rts, "lampSwitch", "presses"), 1) << m_messages.all;
    EXPECT_EQ(Int(rts, "lampSwitch", "releases"), -1);
    RunTo(host, 500);
    EXPECT_EQ(Int(rts, "lampSwitch", "presses"), 1);
    EXPECT_EQ(Int(rts, "lampSwitch", "releases"), 1);
    EXPECT_EQ(m_messages.all, "");
}

// The GUI's console: the grave key opens it, the typed name of an object and enter toggle that
// object; the hum of the start script goes off. The keys go by their DirectInput codes.
TEST_F(ItemsInGameTest, TheConsoleOfTheGuiTurnsTheHumOff)
{
    CLudex& host = Start("100  key down 0x29\n"
                         "150  key up 0x29\n"
                         "200  key down 0x23\n"
                         "220  key up 0x23\n"
                         "240  key down 0x16\n"
                         "260  key up 0x16\n"
                         "280  key down 0x32\n"
                         "300  key up 0x32\n"
                         "400  key down 0x1C\n"
                         "420  key up 0x1C\n");
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    const Handle hum = Object(rts, "hum");
    RunTo(host, 60);
    EXPECT_TRUE(rts->IsActive(hum));
    const Shot closed(Screenshot(host));
    RunTo(host, 360);
    EXPECT_TRUE(rts->IsActive(hum)) << "typed, not yet entered";
    const Shot open(Screenshot(host));
    ASSERT_EQ(open.Width(), 640);
    // The open console lays its band across the top of the frame: the picture under it is
    // multiplied by the band's grey of 0.35.
    const auto band = [](const Shot& shot, int* grey)
    {
        long sum = 0;
        *grey = 0;
        for (int y = 30; y < 60; y += 4)
            for (int x = 0; x < 640; x += 8)
            {
                const Rgb p = shot.At(x, y);
                sum += p.r + p.g + p.b;
                *grey += std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12 && std::abs(p.r - p.b) < 12;
            }
        return sum;
    };
    int greyOpen = 0, greyClosed = 0;
    const long lightOpen = band(open, &greyOpen), lightClosed = band(closed, &greyClosed);
    EXPECT_NEAR(double(lightOpen) / double(lightClosed), 0.35, 0.03) << lightOpen << " " << lightClosed;
    EXPECT_GT(greyOpen, 8 * 80 * 9 / 10) << greyOpen;
    RunTo(host, 500);
    EXPECT_FALSE(rts->IsActive(hum)) << m_messages.all;
    EXPECT_EQ(m_messages.all, "");
}

TEST_F(ItemsInGameTest, TheDemoScriptsCallThePlugInsInterfacesAndGetTheirAnswers)
{
    CLudex& host = Start("");
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    RunTo(host, 100);
    // When the inventory was loaded, its hook script inverted the GUI's mouse through
    // {"gloGUI",ISCO_GUI}, read it back and set it back again, asked the inventory through
    // {"inventory",ISCO_Inventory} whether it holds the key, the slot handler through
    // {"slotHandler",ISCO_ItemHandler} to drop it (it has no character) and the dialog through
    // {"gateTalk",ISCO_Dialog} to enter a node it does not have and for its replies (none before
    // the talk begins).
    EXPECT_EQ(Variable(rts, "inventoryHooks", "inverted"), std::string(1, '\1')) << m_messages.all;
    EXPECT_EQ(Variable(rts, "inventoryHooks", "restored"), std::string(1, '\0'));
    EXPECT_EQ(Variable(rts, "inventoryHooks", "keyHeld"), std::string(1, '\0'));
    EXPECT_EQ(Variable(rts, "inventoryHooks", "dropped"), std::string(1, '\0'));
    EXPECT_EQ(Variable(rts, "inventoryHooks", "entered"), std::string(1, '\0'));
    EXPECT_EQ(Int(rts, "inventoryHooks", "replies"), 0);
    auto* gui = Part<ISCO_GUI>(rts, "gloGUI", ID_ISCO_GUI);
    ASSERT_NE(gui, nullptr);
    EXPECT_FALSE(gui->GetInvertMouse());
    gui->ReleaseInterface();
    EXPECT_EQ(m_messages.all, "");
}
} // namespace
