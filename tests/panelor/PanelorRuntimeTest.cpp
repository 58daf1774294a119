// The GUI object in the running runtime: "gloGUI" from the database, its description and text
// files read by the file manager from a compound file, input from a device registered with the
// runtime handled in the runtime's own frames (a check box clicked, the console opened and an
// object switched by its typed name), keys through the real input handler while the game is
// paused, the record saved and loaded back byte for byte, and a damaged record refused with the
// runtime's message.
#include "GuiWriter.h"
#include "KeyProbe.h"

#include "IEingabor.h"
#include "IGUI_CheckBox.h"
#include "IRTS.h"
#include "ISCO_GUI.h"
#include "RuntimeWorld.h"

#include <plat/Module.h>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;

// The events queued for the next frame, handed out once.
class QueuedInput : public IEingabor
{
public:
    std::deque<std::vector<SInputEvent>> frames;
    // Backs the pointer GetEvents returns, so it must stay unchanged until the next call.
    std::vector<SInputEvent> current;
    int asked = 0;

    HRESULT Init(HWND, HINSTANCE, int) override { return S_OK; }
    void SetFocus(bool) override {}
    const SInputEvent* GetEvents(DWORD time, DWORD* count) override
    {
        // Counted even when nothing is queued, so a test can tell that the device was asked.
        ++asked;
        current.clear();
        if (!frames.empty())
        {
            current = frames.front();
            frames.pop_front();
        }
        // The tests queue their events with time 0; the runtime's time is stamped on here.
        for (SInputEvent& e : current)
            e.time = time;
        if (count)
            *count = static_cast<DWORD>(current.size());
        return current.data();
    }
    bool GetInputState() override { return true; }
};

// The door is not activated, so the console test starts with it inactive. The two file names must
// match those AddData packs.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object RtsObject door RtsBaseObject\n"
                           "object PanelorKeyProbe keys RtsBaseObject\n"
                           "object Panelor gloGUI RtsBaseObject\n"
                           "set gloGUI DescFile gui\\menu.ini\n"
                           "set gloGUI TextFile gui\\menu.txt\n"
                           "set gloGUI RollOverReactionTime 150\n"
                           "set gloGUI MinThrowTime 250\n"
                           "set gloGUI MaxThrowTime 900\n"
                           "set gloGUI CursorModeAvailable 1\n"
                           "activate gloGUI\n";

// The runtime is started once for the suite, while each test loads the world anew and brings its
// own input queue. Tests queue events with Frame, Click or Type, which run the runtime one frame
// at a time, and then look at the widgets through Gui and Tick.
class GuiInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "PANELOR_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it has to be
        // asked about here before a world is loaded.
        if (!HasFatalFailure())
            LoadAndStart("TH");
    }

    void TearDown() override
    {
        RuntimeWorld::TearDown();
        // The runtime outlives the test but m_input does not, so the device is taken away before
        // the fixture is destroyed.
        if (s_rts)
            s_rts->SetInputDevice(nullptr);
    }

    // The GUI's files lie in a compound file, as the game's data does.
    void AddData(packwriter::CPackWriter& pack) override
    {
        // Tick covers x 200 to 220 and y 100 to 120, which the clicks in the tests rely on.
        // Missing names a text key that the text file below does not contain.
        const std::string ini = guiwriter::Description({
            {"ObjectGroups", {{"Menu", "3"}}},
            {"Panel", {{"type", "container"}, {"rect", "0,0,1024,768"}, {"visible", "1"}}},
            {"Tick",
             {{"type", "checkbox"},
              {"container", "Panel"},
              {"rect", "200,100,20,20"},
              {"visible", "1"},
              {"ObjectGroup", "Menu"}}},
            {"Title", {{"type", "text"}, {"container", "Panel"}, {"rect", "0,0,1024,50"}, {"textkey", "TITLE"}}},
            {"Missing", {{"type", "text"}, {"container", "Panel"}, {"rect", "0,60,1024,50"}, {"textkey", "NONE"}}},
        });
        const Bytes text = guiwriter::TextFile({{"TITLE", u"Hauptmen\u00fc"}});
        pack.Add("gui\\menu.ini", ini);
        pack.Add("gui\\menu.txt", std::string(text.begin(), text.end()));
    }

    void BeforeInit() override { s_rts->SetInputDevice(&m_input); }

    // The GUI's interface; the reference is given back at once, the runtime keeps the object.
    ISCO_GUI* Gui()
    {
        void* part = nullptr;
        if (!Object("gloGUI").QueryInterface(ID_ISCO_GUI, &part) || !part)
            return nullptr;
        auto* gui = static_cast<ISCO_GUI*>(part);
        gui->ReleaseInterface();
        return gui;
    }

    // Looked up afresh on each call, so it stays right after a world is reloaded; null when the
    // GUI or the widget is absent or the widget is no check box.
    IGUI_CheckBox* Tick()
    {
        ISCO_GUI* gui = Gui();
        tagString64 name{"Tick"};
        return gui ? dynamic_cast<IGUI_CheckBox*>(gui->GetObjectA(&name)) : nullptr;
    }

    void Frame(std::vector<SInputEvent> events = {})
    {
        // An empty list is queued too, which keeps one queue entry to one frame.
        m_input.frames.push_back(std::move(events));
        s_rts->Run(20);
    }
    // The events carry no position, so the mouse is placed in the GUI's own state first. Press and
    // release go into separate frames, so a click takes two.
    void Click(int x, int y)
    {
        ISCO_GUI* gui = Gui();
        ASSERT_NE(gui, nullptr);
        gui->GetMouseState()->guiX = x;
        gui->GetMouseState()->guiY = y;
        Frame({{INPUTKIND_MOUSE, INPUTSUB_LEFTDOWN, 0, 0, 0}});
        Frame({{INPUTKIND_MOUSE, INPUTSUB_LEFTUP, 0, 0, 0}});
    }
    // Each key goes down and up within one frame of its own, so four keys take four frames.
    void Type(std::initializer_list<DWORD> keys)
    {
        for (DWORD key : keys)
            Frame({{INPUTKIND_KEY, INPUTSUB_KEYDOWN, key, 0, 0}, {INPUTKIND_KEY, INPUTSUB_KEYUP, key, 0, 0}});
    }

    QueuedInput m_input;
};
} // namespace

TEST_F(GuiInTheRuntime, TheGuiBuildsFromItsFilesAndHandlesTheDevicesInputFrameByFrame)
{
    ISCO_GUI* gui = Gui();
    ASSERT_NE(gui, nullptr);
    // Being in the run list shows that the world's activate line took effect, without which the
    // GUI would get no frames.
    EXPECT_TRUE(s_rts->IsInRunList(Object("gloGUI")));
    // "panel" is written "Panel" in the description: the lookup is expected to ignore case.
    tagString64 title{"Title"}, missing{"Missing"}, panel{"panel"};
    ASSERT_NE(gui->GetText(&title), nullptr) << m_messages.All();
    EXPECT_FALSE(gui->GetText(&title)->IsEmpty()) << "the text file's line";
    ASSERT_NE(gui->GetText(&missing), nullptr);
    EXPECT_TRUE(gui->GetText(&missing)->IsEmpty()) << "a key the text file lacks";
    EXPECT_NE(gui->GetContainer(&panel), nullptr);

    // The check box toggles on the release of a click inside it, not outside.
    IGUI_CheckBox* tick = Tick();
    ASSERT_NE(tick, nullptr);
    EXPECT_FALSE(tick->IsChecked());
    // Click runs two frames, so the count must grow by at least 2.
    const int asked = m_input.asked;
    // 205,105 lies inside Tick's rectangle; 500,500 below lies outside it but still on the Panel.
    Click(205, 105);
    EXPECT_GE(m_input.asked - asked, 2) << "the device is asked every frame";
    EXPECT_TRUE(tick->IsChecked());
    Click(500, 500);
    EXPECT_TRUE(tick->IsChecked());
    Click(210, 110);
    EXPECT_FALSE(tick->IsChecked());

    // The console opens on its key and switches an object by the name typed into it.
    EXPECT_FALSE(s_rts->IsActive(Object("door")));
    Type({41});
    Type({32, 24, 24, 19}); // d o o r
    // The name alone switches nothing; code 28 completes the entry, and the door is checked after
    // it.
    Type({28});
    EXPECT_TRUE(s_rts->IsActive(Object("door"))) << m_messages.All();
    // The same entry again switches the door back off, so the console toggles.
    Type({32, 24, 24, 19, 28});
    EXPECT_FALSE(s_rts->IsActive(Object("door")));
    // While the console is open, clicks are not the widgets'.
    Click(205, 105);
    EXPECT_FALSE(tick->IsChecked());
    // The same key closes the console, and the click that was ignored before now reaches the check
    // box.
    Type({41});
    Click(205, 105);
    EXPECT_TRUE(tick->IsChecked());
}

TEST_F(GuiInTheRuntime, WhilePausedTheKeyOfEachFrameReachesTheReceiverInThatFrameOnce)
{
    // The input handler the host loads, fed through SDL's event queue.
    HMODULE module = plat::Module::Load((Env("LUDEX_GAME_DIR") + "/Eingabor.dll").c_str());
    ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
    const auto get = plat::Module::Function<GetEingaborFn>(module, "GetEingabor");
    ASSERT_NE(get, nullptr);
    IEingabor* input = get();
    ASSERT_NE(input, nullptr);
    // An HRESULT of zero or more means success.
    ASSERT_GE(input->Init(nullptr, nullptr, 1), 0);
    // Replaces the fixture's queue, so Frame, Click and Type would have no effect in this test.
    s_rts->SetInputDevice(input);

    void* part = nullptr;
    ASSERT_TRUE(Object("keys").QueryInterface(ID_ISCO_GUIMsgCallBack, &part) && part);
    // The void pointer holds the interface's address, so it must become that interface first; the
    // second cast then finds the whole KeyProbe, whose fields the test reads.
    auto* probe = static_cast<KeyProbe*>(static_cast<ISCO_GUIMsgCallBack*>(part));
    probe->ReleaseInterface();
    ISCO_GUI* gui = Gui();
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->RegisterCallback(0x40 | 0x80, 0, Object("keys")));

    s_rts->Run(20); // one frame before the pause
    DWORD flags = 0;
    s_rts->GetFlags(&flags);
    // The bit 0x8 pauses the game; the old flags are kept so they can be put back at the end.
    s_rts->SetFlags(flags | 0x8);
    const DWORD paused = s_rts->GetTime();
    const struct
    {
        SDL_Scancode key;
        DWORD code; // its DirectInput code
    } presses[] = {{SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}};
    // One key goes in per frame, and probe->frame is set before Run, so each message is stamped
    // with the frame that delivered it.
    for (int frame = 0; frame < 3; ++frame)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = presses[frame].key;
        // SDL returns 1 when the event was queued, 0 when it was filtered out and a negative value
        // on error.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        probe->frame = frame;
        s_rts->Run(20);
    }
    // A repeated or late message would be stamped 3 and make the list longer than three.
    probe->frame = 3;
    s_rts->Run(20); // a paused frame without a key
    EXPECT_EQ(s_rts->GetTime(), paused) << "the game time stood still";

    // Fatal, because the loop below indexes three entries.
    ASSERT_EQ(probe->received.size(), 3u) << "one key down message per paused frame";
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(probe->received[frame].bits, 0x80u) << frame;
        EXPECT_EQ(probe->received[frame].extra, presses[frame].code) << frame;
        EXPECT_EQ(probe->received[frame].frame, frame) << "the key of paused frame " << frame;
    }

    s_rts->SetFlags(flags);
    gui->UnRegisterCallback(0x40 | 0x80, 0, Object("keys"));
    // The device's code lives in the module, so the runtime must let go of it before the module is
    // freed.
    s_rts->SetInputDevice(nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    plat::Module::Free(module);
}

// Saves a world, loads it, uses the GUI and saves again; the two records must match.
TEST_F(GuiInTheRuntime, TheRecordIsSavedAndLoadedBackByteForByte)
{
    const CGUID gui = Object("gloGUI");
    Frame();
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", gui);
    // Guards the read of stored[4]. The first four bytes hold the length of what follows, so the
    // version starts at index 4.
    ASSERT_GT(stored.size(), 8u);
    EXPECT_EQ(stored[4], 6u) << "version 6 first";
    const std::string asText(stored.begin(), stored.end());
    EXPECT_NE(asText.find("gui\\menu.ini"), std::string::npos);
    EXPECT_NE(asText.find("gui\\menu.txt"), std::string::npos);

    LoadAndStart("Saved");
    EXPECT_TRUE(s_rts->IsInRunList(Object("gloGUI")));
    tagString64 title{"Title"};
    // Loading builds the objects anew, so the GUI is fetched again instead of keeping an earlier
    // pointer.
    ASSERT_NE(Gui(), nullptr);
    ASSERT_NE(Gui()->GetText(&title), nullptr) << "the description is read again";
    EXPECT_FALSE(Gui()->GetText(&title)->IsEmpty());
    ASSERT_NE(Tick(), nullptr);
    Click(205, 105);
    EXPECT_TRUE(Tick()->IsChecked());
    SaveAndClose("Again");
    // Tick was checked in between, so equal records also show that its state is not part of the
    // record.
    EXPECT_EQ(Record("Again", gui), stored);
}

TEST_F(GuiInTheRuntime, ADamagedRecordIsRefusedWithAMessage)
{
    const CGUID gui = Object("gloGUI");
    SaveAndClose("Saved");
    const Bytes stored = Record("Saved", gui);
    ASSERT_GT(stored.size(), 8u);
    struct Case
    {
        const char* what;
        Bytes record;
    };
    Bytes newer = stored;
    // One above the version 6 that the GUI writes.
    newer[4] = 7;
    Bytes cut(stored.begin(), stored.begin() + 12);
    // The length is rewritten to fit, 12 - 4 = 8, so the record is consistent for the database and
    // it is the GUI's own reading that runs out of data.
    const DWORD count = DWORD(cut.size() - 4);
    std::memcpy(cut.data(), &count, 4);
    const Case cases[] = {{"a later version", newer}, {"cut short", cut}};
    for (const Case& c : cases)
    {
        Replace("Saved", gui, c.record);
        // Otherwise the first case's message could satisfy the second case.
        m_messages.list.clear();
        // The load as a whole still succeeds; the damage is expected to cost just the one object.
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save("Saved").c_str()), S_OK) << c.what << "\n" << m_messages.All();
        ASSERT_TRUE(s_rts->Start()) << c.what;
        Frame();
        EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'gloGUI' failed")) << c.what << "\n"
                                                                                         << m_messages.All();
        void* part = nullptr;
        // The refused object must no longer offer its GUI interface.
        EXPECT_FALSE(Object("gloGUI").QueryInterface(ID_ISCO_GUI, &part)) << c.what;
        // The world is closed before the next case replaces the record in the same save.
        s_rts->Stop();
        s_rts->CloseDB();
    }
}
