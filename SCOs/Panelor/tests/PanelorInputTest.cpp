// Clicks, drags and keys reaching the widgets, their receivers and the batch script; the
// roll-over ray with its ranges and label; drag scripts of clickable objects; throw and drop.
#include "GUIWidgets.h"
#include "GuiTestObjects.h"
#include "GuiWriter.h"
#include "Panelor.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>
#include <plat/Clock.h>
#include <plat/Window.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One mouse event of a scripted gesture. Play() turns each step into a frame of its own, so two
// steps are 10 ms apart on the runtime's time.
struct Step
{
    int x, y;  // the GUI position of the mouse for this event
    DWORD sub; // mouse sub (1 move, 2 left down, 3 left up, 4 right down, 5 right up)
};

// Drives a real Panelor through a fake runtime. Input goes into `input.frames` under a time stamp,
// Run() with that same time picks it up, and what comes out is read from the recorders: `batch`
// for script calls, `widgets` and `guiMsgs` for messages. The recorders live as long as the test,
// while Fresh() replaces just the GUI, so a test that loops over cases has to clear them itself.
class PanelorInput : public ::testing::Test
{
protected:
    // Fresh() comes last because it builds the first Panelor, and by then the clock, the runtime,
    // the input and the receivers' handles are in place.
    void SetUp() override
    {
        plat::Clock::SetSource(&clock);
        rts.SetAsRuntime();
        rts.input = &input;
        rts.Track(&batch, "Batch");
        rts.Track(&widgets, "Widgets");
        rts.Track(&guiMsgs, "GuiMsgs");
        Fresh();
    }
    // The clock source is a member of this fixture, so the static pointer to it is cleared before
    // the fixture is destroyed.
    void TearDown() override { plat::Clock::SetSource(nullptr); }
    // Puts a new GUI with default settings in place of the current one, under the same runtime
    // name. Description, callbacks, player and batch script are gone afterwards, so Load() and any
    // RegisterCallback() or SetPlayer() have to follow again. Files, time and recorded messages in
    // the other members stay.
    void Fresh()
    {
        gui = std::make_unique<Panelor>(NewGuid(), CLSID_Panelor, nullptr);
        rts.Track(gui.get(), "gloGUI");
        gui->SetLoading(false);
    }

    // Writes the sections as gui.ini, sets them with a fixed text file and finishes loading.
    // `guiMsgs` is registered with every mask bit for group 0, which makes it the receiver of the
    // GUI's own messages. A failed assertion here leaves just this function: the calling test goes
    // on with a GUI that is not fully loaded.
    void Load(const std::vector<guiwriter::Section>& sections)
    {
        const std::string ini = guiwriter::Description(sections);
        rts.files.Add("gui.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()));
        rts.files.Add("gui.txt", guiwriter::TextFile({{"KEY0", u"Door"}, {"KEY1", u"Lever"}, {"KEY2", u"Chest"}}));
        char desc[] = "gui.ini", text[] = "gui.txt";
        ASSERT_TRUE(gui->SetDescFile(desc));
        ASSERT_TRUE(gui->SetTextFile(text));
        gui->m_hBatch = batch.GetHandle();
        gui->AfterLoad();
        gui->RegisterCallback(0xFFFFFFFFu, 0, guiMsgs.GetHandle());
    }
    // One frame per step: the mouse is put where the step says, then its event comes.
    void Play(const std::vector<Step>& steps)
    {
        for (const Step& s : steps)
        {
            // The position is written straight into the mouse state, and the event below carries
            // zero deltas, so handling the event does not shift the cursor away from the step's
            // position.
            gui->GetMouseState()->guiX = s.x;
            gui->GetMouseState()->guiY = s.y;
            rts.time += 10;
            input.frames[rts.time] = {{1, s.sub, 0, 0, rts.time}};
            gui->Run(rts.time);
        }
    }
    // Plays one key edge in a frame of its own: sub 6 is the press and 7 the release, and the key
    // code travels in the field that holds the x delta for a mouse event.
    void Key(DWORD key, bool up)
    {
        rts.time += 10;
        input.frames[rts.time] = {{2, up ? 7u : 6u, key, 0, rts.time}};
        gui->Run(rts.time);
    }
    // Finds a widget by name and casts it to the wanted class. The result is null when the widget
    // is of another class, so callers assert on it before use.
    template <typename T> T* Widget(const char* name)
    {
        tagString64 n{};
        std::snprintf(n.text, sizeof(n.text), "%s", name);
        return dynamic_cast<T*>(FromObject(gui->GetObjectA(&n)));
    }

    plat::ManualClock clock{1000};
    GuiRts rts;
    FakeInput input;
    LogScript batch;
    MsgReceiver widgets, guiMsgs;
    // Declared last and therefore destroyed first, while the runtime, the input and the receivers
    // above still exist.
    std::unique_ptr<Panelor> gui;
};

// The panel most tests click on. "Menu" gets group number 3, which is what tests pass to
// RegisterCallback() for `widgets`. "Ok" covers x 100 to 150 and y 100 to 120, so (110, 105) hits
// it, and (500, 10) lies on "Label". The slider is 300 wide, but its hot area takes up just the
// first 200. "Hot" has no "visible" entry and still has to hear keys.
const std::vector<guiwriter::Section> kPanel = {
    {"ObjectGroups", {{"Menu", "3"}}},
    {"Ok",
     {{"type", "button"}, {"rect", "100,100,50,20"}, {"visible", "1"}, {"ObjectGroup", "Menu"}, {"ObjectID", "7"}}},
    {"Tick", {{"type", "checkbox"}, {"rect", "200,100,20,20"}, {"visible", "1"}, {"ObjectGroup", "Menu"}}},
    {"Vol",
     {{"type", "slider"},
      {"rect", "300,100,300,20"},
      {"sliderhotrect", "0,0,200,20"},
      {"sliderrange", "1,100"},
      {"visible", "1"},
      {"ObjectGroup", "Menu"}}},
    {"Label", {{"type", "text"}, {"rect", "0,0,1024,50"}, {"visible", "1"}, {"ObjectGroup", "Menu"}}},
    {"Hot", {{"type", "hotkey"}, {"rect", "0,700,10,10"}, {"ObjectGroup", "Menu"}}},
};

// Each case checks three listeners at once. On "Ok" the widget receiver gets 0x10 on enter, 0x1
// and 0x4 for the left edges, 0x2 and 0x8 for the right ones, and 0x20 on leave. A left click that
// a button takes still gives the GUI's receiver 0x1000, but not the 0x1 and 0x4 it gets when the
// click lands on plain text.
TEST_F(PanelorInput, ClicksReachTheWidgetReceiversAndTheBatchScript)
{
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::vector<DWORD> widgetBits;
        std::vector<std::string> script;
        std::vector<DWORD> guiBits;
    };
    // Messages pack the position with y in the high word and x in the low word, here (110, 105).
    const DWORD pos = (105u << 16) | 110u;
    const Case cases[] = {
        {"button click",
         {{110, 105, 2}, {110, 105, 3}},
         {0x10, 0x1, 0x4},
         {"OnEnterObject Ok", "OnMouseButton Ok false false 110 105", "OnMouseButton Ok true false 110 105"},
         {0x1000}},
        {"a second press while seen down sends nothing",
         {{110, 105, 2}, {110, 105, 2}, {110, 105, 3}},
         {0x10, 0x1, 0x4},
         {"OnEnterObject Ok", "OnMouseButton Ok false false 110 105", "OnMouseButton Ok true false 110 105"},
         {0x1000}},
        {"right click on the button",
         {{110, 105, 4}, {110, 105, 5}},
         {0x10, 0x2, 0x8},
         {"OnEnterObject Ok"}, // right edges reach receivers only: they are not in the script mask
         {0x8000}},
        {"moving off sends leave with the position",
         {{110, 105, 1}, {900, 600, 1}},
         {0x10, 0x20},
         {"OnEnterObject Ok", "OnLeaveObject Ok"},
         {}},
        {"a click on the plain text goes to the GUI", {{500, 10, 2}, {500, 10, 3}}, {}, {}, {0x1, 0x1000, 0x4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fresh();
        // Cursor mode: a right-button release then leaves the cursor where it is.
        gui->m_bCursorModeAvailable = true;
        Load(kPanel);
        ASSERT_TRUE(gui->RegisterCallback(0xFFFFFFFFu, 3, widgets.GetHandle()));
        // Fresh() leaves the recorders alone, so without this the messages of the case before
        // would count here too.
        widgets.got.clear(), guiMsgs.got.clear(), batch.calls.clear();
        batch.pops = 0;
        // In the right-click case the two steps are 10 ms apart. That is a short hold, so the
        // release also sends the GUI's receiver 0x8000, the message for a drop.
        Play(c.steps);
        EXPECT_EQ(widgets.Bits(), c.widgetBits);
        EXPECT_EQ(batch.calls, c.script);
        EXPECT_EQ(guiMsgs.Bits(), c.guiBits);
        // The plain-text case has no widget messages, so there is no first one to look at. In the
        // other cases the first message is the enter, and it already carries name, group, id and
        // position.
        if (!widgets.got.empty() && c.steps[0].x == 110)
        {
            EXPECT_EQ(widgets.got[0].name, "Ok");
            EXPECT_EQ(widgets.got[0].group, 3u);
            EXPECT_EQ(widgets.got[0].id, 7u);
            EXPECT_EQ(widgets.got[0].extra, pos);
        }
        // Every call of the batch script pops what it pushed: one for enter, five per button edge.
        if (c.script.size() == 3)
        {
            // This covers the two left-click cases, whose script hears one enter and two edges: 1
            // + 5 + 5 = 11.
            EXPECT_EQ(batch.pops, 11);
        }
        if (!c.widgetBits.empty() && c.widgetBits.back() == 0x20)
        {
            // The leave message carries the new position outside the button, (900, 600), and not
            // the last one on it.
            EXPECT_EQ(widgets.got.back().extra, (600u << 16) | 900u);
        }
    }
}

// A receiver that throws gets every message still and gives no interface reference away: the
// widget's receiver and the GUI's own, each reported once per message.
TEST_F(PanelorInput, AReceiverThatThrowsKeepsNoReference)
{
    // Set as in the click test, so that the same gesture must give the same messages although the
    // receivers throw.
    gui->m_bCursorModeAvailable = true;
    Load(kPanel);
    ASSERT_TRUE(gui->RegisterCallback(0xFFFFFFFFu, 3, widgets.GetHandle()));
    widgets.throws = guiMsgs.throws = true;
    widgets.got.clear(), guiMsgs.got.clear(), rts.messages.clear();
    Play({{110, 105, 2}, {110, 105, 3}});
    EXPECT_EQ(widgets.Bits(), (std::vector<DWORD>{0x10, 0x1, 0x4}));
    EXPECT_EQ(guiMsgs.Bits(), (std::vector<DWORD>{0x1000}));
    EXPECT_EQ(widgets.GetRefCount(), 0u);
    EXPECT_EQ(guiMsgs.GetRefCount(), 0u);
    const auto count = [&](const std::string& line)
    { return std::count(rts.messages.begin(), rts.messages.end(), line); };
    // The two counts add up to the four messages of this click: three for the widget's receiver
    // and one for the GUI's.
    EXPECT_EQ(count("2 Panelor: Exception calling OnGUIMsg from Panelor in CheckRollOver"), 1);
    EXPECT_EQ(count("2 Panelor: Exception on calling OnGuiMsg"), 3);
    widgets.throws = guiMsgs.throws = false;
}

// In edit mode the mouse state comes from the system's cursor over the editor's view window, in
// the window's client coordinates scaled to the GUI; in the game, and without a view window, the
// mouse deltas move it as always. The render target is 640 x 480, the GUI 1024 x 768.
TEST_F(PanelorInput, InEditModeTheMouseFollowsTheSystemCursorOverTheEditWindow)
{
    // The video system stays up until the process ends, so that the drivers' libraries are still
    // loaded when the leak check runs and what they keep until exit is matched by the suppressions.
    ASSERT_TRUE(plat::AcquireVideo()) << plat::Window::LastError();
    std::unique_ptr<plat::Window> window = plat::Window::Create("Edit", 640, 480);
    ASSERT_NE(window, nullptr) << plat::Window::LastError();
    CRecordingDevice device;
    device.OpenForTest(640, 480);
    // `RE` is global and points at a local device here, so it is set back to null before the test
    // ends.
    RE = &device;
    struct Case
    {
        const char* what;
        DWORD flags;
        bool viewWindow;
        int x, y, guiX, guiY;
        std::vector<DWORD> widgetBits;
        std::vector<DWORD> guiBits;
    };
    // The cursor rests at (69, 66) on the "Ok" button (GUI 110, 105); the mouse moves 50 to the
    // right, which at sensitivity 2 takes the game's cursor from the centre to (420, 240).
    const Case cases[] = {
        {"edit mode", 1, true, 69, 66, 110, 105, {0x10, 0x1, 0x4}, {0x1000}},
        {"the game", 0, true, 420, 240, 672, 384, {}, {0x1, 0x1000, 0x4}},
        {"edit mode without a view window", 1, false, 420, 240, 672, 384, {}, {0x1, 0x1000, 0x4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        window->MoveCursor(69, 66);
        int x = -1, y = -1;
        window->CursorPosition(x, y);
        // The expected edit-mode numbers rest on the real cursor, so its position is read back
        // before the GUI is tested.
        ASSERT_EQ(x, 69);
        ASSERT_EQ(y, 66);
        rts.SetFlags(c.flags);
        // This holds for all three cases. The flags and the window handle alone decide, so the
        // game case must ignore the system cursor even though the editor and its window are there.
        rts.inEditor = true;
        rts.editor.window = c.viewWindow ? window->Handle() : nullptr;
        Fresh();
        gui->m_bCursorModeAvailable = true;
        Load(kPanel);
        ASSERT_TRUE(gui->RegisterCallback(0xFFFFFFFFu, 3, widgets.GetHandle()));
        widgets.got.clear(), guiMsgs.got.clear();
        for (DWORD sub : {1u, 2u, 3u})
        {
            rts.time += 10;
            // Just the move carries a delta. In edit mode these 50 units must have no effect,
            // because the system cursor rests at (69, 66).
            input.frames[rts.time] = {{1, sub, sub == 1 ? 50u : 0u, 0, rts.time}};
            gui->Run(rts.time);
        }
        const tagMouseState* mouse = gui->GetMouseState();
        EXPECT_EQ(mouse->x, c.x);
        EXPECT_EQ(mouse->y, c.y);
        EXPECT_EQ(mouse->guiX, c.guiX);
        EXPECT_EQ(mouse->guiY, c.guiY);
        EXPECT_EQ(widgets.Bits(), c.widgetBits);
        EXPECT_EQ(guiMsgs.Bits(), c.guiBits);
    }
    rts.inEditor = false;
    rts.SetFlags(0);
    RE = nullptr;
    window.reset();
}

// The box changes on the release and not on the press. The slider takes hold on a press inside its
// hot area, follows moves while the button is down and lets go on the release.
TEST_F(PanelorInput, TheCheckBoxTogglesOnReleaseAndTheSliderFollowsTheDrag)
{
    Load(kPanel);
    auto* tick = Widget<CGUICheckBox>("Tick");
    auto* vol = Widget<CGUISlider>("Vol");
    // Widget() gives null for a wrong class, and both pointers are used without further checks
    // below.
    ASSERT_TRUE(tick && vol);
    Play({{205, 105, 2}});
    EXPECT_FALSE(tick->IsChecked());
    Play({{205, 105, 3}});
    EXPECT_TRUE(tick->IsChecked());
    Play({{205, 105, 2}, {205, 105, 3}});
    EXPECT_FALSE(tick->IsChecked());

    struct Drag
    {
        int x;
        int value;
    };
    // (100 - 1 + 1) / 200 per unit into the hot area, from the minimum.
    const Drag drags[] = {{400, 51}, {300, 1}, {499, 100}, {350, 26}};
    // One press takes the knob; the moves in the loop follow without a new press.
    Play({{400, 105, 2}});
    for (const Drag& d : drags)
    {
        Play({{d.x, 105, 1}});
        EXPECT_EQ(vol->GetValue(), d.value) << d.x;
    }
    // If the release or the later move still counted, the value would be 61 for x = 420 or 76 for
    // x = 450.
    Play({{420, 105, 3}, {450, 105, 1}});
    EXPECT_EQ(vol->GetValue(), 26) << "the released knob stays";
    // Outside the hot area (past its 200 units) a press picks nothing.
    Play({{550, 105, 2}});
    EXPECT_EQ(vol->GetValue(), 26);
}

// The script's flag is true for a press and false for a release, the reverse of Key()'s `up`. The
// same edges reach the GUI's receiver as 0x80 and 0x40, with the key code in `extra` and an empty
// name because no widget is the sender.
TEST_F(PanelorInput, HotKeysCallTheScriptAndOtherKeysGoToTheGui)
{
    Load(kPanel);
    Key(30, false);
    Key(30, true);
    EXPECT_EQ(batch.calls, (std::vector<std::string>{"OnKey Hot true 30", "OnKey Hot false 30"}));
    EXPECT_EQ(guiMsgs.Bits(), (std::vector<DWORD>{0x80, 0x40}));
    EXPECT_EQ(guiMsgs.got[0].extra, 30u);
    EXPECT_EQ(guiMsgs.got[0].name, "");
    // A disabled tree takes no keys: the script hears nothing more.
    gui->Root()->SetEnabled(false);
    Key(31, false);
    EXPECT_EQ(batch.calls.size(), 2u);
}

// With the console open the console types the key, and the widgets and the GUI's receivers
// still get every key, the console key that opened it included.
TEST_F(PanelorInput, WithTheConsoleOpenKeysStillReachTheWidgetsAndTheReceivers)
{
    Load(kPanel);
    Key(41, false);
    Key(41, true);
    ASSERT_TRUE(gui->IsConsoleOpen());
    Key(30, false);
    Key(30, true);
    // Key 30 adds a single "a" between the prompt and the cursor mark. Key 41, which opened the
    // console, leaves no character in the line.
    EXPECT_STREQ(gui->ConsoleLine(4)->GetText(), "> a_");
    EXPECT_EQ(batch.calls, (std::vector<std::string>{"OnKey Hot true 41", "OnKey Hot false 41", "OnKey Hot true 30",
                                                     "OnKey Hot false 30"}));
    EXPECT_EQ(guiMsgs.Bits(), (std::vector<DWORD>{0x80, 0x40, 0x80, 0x40}));
    std::vector<DWORD> extras;
    for (const MsgReceiver::Msg& m : guiMsgs.got)
        extras.push_back(m.extra);
    EXPECT_EQ(extras, (std::vector<DWORD>{41, 41, 30, 30}));
    // The mouse stays ignored: a click on the button reaches nobody.
    guiMsgs.got.clear();
    // With the console closed this click would give `guiMsgs` 0x1000, so an empty list shows that
    // the click was dropped.
    Play({{110, 105, 2}, {110, 105, 3}});
    EXPECT_TRUE(guiMsgs.got.empty());
}

// ---- roll-over ------------------------------------------------------------------------------

class PanelorRollOver : public PanelorInput
{
protected:
    // The base part has to run first, since it sets the runtime and builds the GUI. The ray is
    // then found along a chain: the runtime's camera leads to the level, and the level answers
    // with whatever a test puts in `onLine`.
    void SetUp() override
    {
        PanelorInput::SetUp();
        rts.Track(&level, "Level");
        rts.Track(&camera, "Camera");
        camera.SetLevel(level.GetHandle());
        rts.camera = camera.GetHandle();
        for (int i = 0; i < 3; ++i)
        {
            rts.Track(&objects[i], ("Thing" + std::to_string(i)).c_str());
            // These are the keys of the text file that Load() writes, so a label showing Thing0
            // finds the text "Door".
            objects[i].key = "KEY" + std::to_string(i);
        }
    }
    RayLevel level;
    RayCamera camera;
    Clickable objects[3];
    // Not tracked in SetUp(), so the GUI has no player until a test registers this one and passes
    // it to SetPlayer().
    RangePlayer player;
};

// Objects are tried in the order of `onLine`, not by nearness. With a player the ray reaches 300,
// so 301 is skipped and 250 is taken. Without a player it reaches 3200, and the listed distance
// does not decide: the object at 5000 is passed over here because it is not clickable. A hit
// stores the object, sends 0x400 with it and puts its key in the label.
TEST_F(PanelorRollOver, TheFirstClickableObjectOnTheRayInRangeIsTaken)
{
    struct Case
    {
        const char* what;
        bool player;
        std::vector<std::pair<int, float>> ray; // object index, distance
        std::vector<bool> clickable;
        int taken; // -1: none
    };
    const Case cases[] = {
        {"nothing on the ray", false, {}, {true, true, true}, -1},
        {"without a player the first clickable one", false, {{0, 5000}, {1, 10}}, {false, true, true}, 1},
        {"within the click range", true, {{2, 90}}, {true, true, true}, 2},
        {"beyond both ranges it is skipped", true, {{0, 301}, {1, 250}}, {true, true, true}, 1},
        {"none in range", true, {{0, 301}, {1, 400}}, {true, true, true}, -1},
        {"a plain object on the ray is skipped", false, {{-1, 1}, {0, 2}}, {true, true, true}, 0},
    };
    PlainObject plain;
    rts.Track(&plain, "Plain");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Load({{"ObjectGroups", {{"Label", "500"}}}, {"RollLabel", {{"type", "text"}, {"ObjectGroup", "Label"}}}});
        if (c.player)
        {
            rts.Track(&player, "Player");
            tagSCO h = player.GetHandle().ToSCO();
            ASSERT_TRUE(gui->SetPlayer(&h));
        }
        level.onLine.clear();
        // An index of -1 puts the plain object on the ray, which cannot be clicked and must not
        // stop the search.
        for (auto [i, d] : c.ray)
            level.onLine.push_back({i < 0 ? plain.GetHandle() : objects[i].GetHandle(), d});
        for (int i = 0; i < 3; ++i)
            objects[i].clickable = c.clickable[size_t(i)];
        guiMsgs.got.clear();
        rts.time = 5000;
        // Called directly instead of through Run(), so the result depends on neither the timer nor
        // an input frame.
        gui->CheckRollOver(40, 30);
        EXPECT_EQ(level.asked.x, 40.0f);
        EXPECT_EQ(level.asked.y, 30.0f);
        EXPECT_EQ(level.reach, c.player ? 300.0f : 3200.0f);
        tagString64 label{"RollLabel"};
        auto* text = static_cast<CGUIText*>(gui->GetText(&label));
        ASSERT_NE(text, nullptr);
        if (c.taken < 0)
        {
            EXPECT_TRUE(gui->GetRollOverObject().IsNull());
            EXPECT_TRUE(guiMsgs.got.empty());
            EXPECT_STREQ(text->GetTextKey(), "");
        }
        else
        {
            EXPECT_EQ(gui->GetRollOverObject(), objects[c.taken].GetHandle());
            ASSERT_EQ(guiMsgs.Bits(), (std::vector<DWORD>{0x400}));
            EXPECT_EQ(Handle(guiMsgs.got[0].object), objects[c.taken].GetHandle());
            EXPECT_EQ(text->GetTextKey(), objects[c.taken].key);
            EXPECT_FALSE(text->IsEmpty());
        }
        // The new GUI has no player and no roll-over object. The last case needs this, because it
        // expects no player right after cases that set one.
        Fresh();
    }
}

// Text set by a script wins: the roll-over check must not replace it, even though Thing0 has a key
// of its own.
TEST_F(PanelorRollOver, TheLabelKeepsAScriptTextAndTheCheckRepeatsWhileTheCursorRests)
{
    Load({{"ObjectGroups", {{"Label", "500"}}}, {"RollLabel", {{"type", "text"}, {"ObjectGroup", "Label"}}}});
    level.onLine = {{objects[0].GetHandle(), 1}};
    tagString64 label{"RollLabel"};
    IGUI_Text* text = gui->GetText(&label);
    text->SetText(const_cast<char*>("scripted"));
    rts.time = 100;
    gui->CheckRollOver(1, 1);
    EXPECT_STREQ(static_cast<CGUIText*>(text)->GetText(), "scripted");
    // The timer restarts at each check: after the reaction time (200 ms) the check runs again.
    guiMsgs.got.clear();
    // The direct check at 100 makes the next one due at 300, and that one makes the next due at
    // 500. The frames at 150, 299 and 450 come too early, so two messages are expected. The frames
    // are empty because the cursor has to rest.
    for (DWORD t : {150u, 299u, 300u, 450u, 500u})
    {
        rts.time = t;
        input.frames[t] = {};
        gui->Run(t);
    }
    EXPECT_EQ(guiMsgs.Bits(), (std::vector<DWORD>{0x400, 0x400}));
}

// A press on the roll-over object calls its target's script if it has one. While the script holds
// the drag, moves and the release go to it, and the receivers get just 0x1 and 0x4. When
// OnMouseDown refuses, or when there is no script, 0x400 and 0x1000 are sent as well.
TEST_F(PanelorRollOver, ALeftPressOnAClickableObjectRunsItsScriptOrActivatesIt)
{
    LogScript target;
    PlainObject door;
    rts.Track(&target, "Target");
    rts.Track(&door, "Door");
    struct Case
    {
        const char* what;
        std::vector<std::string> functions;
        bool downResult;
        bool scripted;
        std::vector<std::string> calls;
        std::vector<DWORD> guiBits;
        std::vector<std::string> switches;
    };
    const Case cases[] = {
        {"down, moves and up",
         {"OnMouseDown", "OnMouseMove", "OnMouseUp"},
         true,
         true,
         {"OnMouseDown", "OnMouseMove i4 i-2", "OnMouseUp"},
         {0x1, 0x4},
         {}},
        {"a refusing OnMouseDown ends the drag",
         {"OnMouseDown", "OnMouseMove", "OnMouseUp"},
         false,
         true,
         {"OnMouseDown"},
         {0x1, 0x400, 0x1000, 0x4},
         {}},
        {"without OnMouseDown the script still drags",
         {"OnMouseMove", "OnMouseUp"},
         true,
         true,
         {"OnMouseMove i4 i-2", "OnMouseUp"},
         {0x1, 0x4},
         {}},
        {"a target without a script is activated", {}, true, false, {}, {0x1, 0x400, 0x1000, 0x4}, {"A Door"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An empty description leaves no widget that could take the press before the object does.
        Load({});
        target.functions = c.functions;
        target.downResult = c.downResult;
        target.calls.clear();
        rts.switches.clear();
        objects[0].target = c.scripted ? target.GetHandle() : door.GetHandle();
        level.onLine = {{objects[0].GetHandle(), 1}};
        // Makes the object the roll-over object before the press. Its own 0x400 is cleared on the
        // next line so that it does not count among the press's messages.
        gui->CheckRollOver(0, 0);
        guiMsgs.got.clear();
        rts.time += 10;
        // The whole gesture comes in one frame, so the drag state has to change between events and
        // not just between frames. The move of -2 travels as an unsigned value and must reach the
        // script as "i-2".
        input.frames[rts.time] = {{1, 2, 0, 0, rts.time}, {1, 1, 4, DWORD(-2), rts.time}, {1, 3, 0, 0, rts.time}};
        gui->Run(rts.time);
        EXPECT_EQ(target.calls, c.calls);
        EXPECT_EQ(guiMsgs.Bits(), c.guiBits);
        EXPECT_EQ(rts.switches, c.switches);
        Fresh();
    }
}

// Each attribute is set and read back through its own function pointers. Just the GUID is
// compared, so the player's handle serves for the callback and the configuration as well.
TEST_F(PanelorInput, ObjectReferenceAttributesTravelAsTheirGuid)
{
    RangePlayer player;
    rts.Track(&player, "Player");
    for (const char* name : {"BatchMsgCallback", "Player", "Config"})
    {
        Attribute a{};
        DWORD i = 0;
        // If the name is not found, the loop ends with another entry's name in `a`, and the
        // assertion below reports it.
        while (gui->GetAttributeInfo(i, &a, nullptr, false) && std::strcmp(a.name, name) != 0)
            ++i;
        ASSERT_STREQ(a.name, name);
        tagSCO in = player.GetHandle().ToSCO();
        ASSERT_TRUE(a.set(gui.get(), &in)) << name;
        // The getter writes exactly the 16 bytes of the GUID.
        unsigned char out[24];
        std::memset(out, 0xAB, sizeof(out));
        ASSERT_TRUE(a.get(gui.get(), out)) << name;
        EXPECT_EQ(std::memcmp(out, &in, 16), 0) << name;
        EXPECT_EQ(out[16], 0xAB) << name;
    }
    // Setting the attribute must change the player the GUI really uses, not just a stored copy.
    EXPECT_EQ(gui->GetPlayer(), player.GetHandle());
}

// ---- throw and drop -------------------------------------------------------------------------

TEST_F(PanelorInput, TheHoldTimeChoosesDropOrThrowWithItsPower)
{
    struct Case
    {
        bool rightButton; // else left alt
        DWORD hold;
        DWORD bits;
        float power;
    };
    const Case cases[] = {
        {true, 300, 0x8000, 0},   {true, 301, 0x10000, 0.001f}, {true, 1300, 0x10000, 1.0f},
        {true, 5000, 0x10000, 1}, {false, 700, 0x10000, 0.4f},  {false, 100, 0x8000, 0},
    };
    RangePlayer player;
    rts.Track(&player, "Player");
    Load({});
    tagSCO h = player.GetHandle().ToSCO();
    ASSERT_TRUE(gui->SetPlayer(&h));
    for (const Case& c : cases)
    {
        guiMsgs.got.clear();
        rts.time = 10000;
        c.rightButton ? gui->OnMouse(4, 0, 0) : gui->OnKey(56, false);
        rts.time += c.hold;
        c.rightButton ? gui->OnMouse(5, 0, 0) : gui->OnKey(56, true);
        // Press and release together give exactly one message, and it comes with the player as its
        // object.
        ASSERT_EQ(guiMsgs.Bits(), std::vector<DWORD>{c.bits}) << c.hold;
        EXPECT_EQ(Handle(guiMsgs.got[0].object), player.GetHandle());
        float power = 0;
        // `extra` is an integer field that holds the bits of a float, so they are copied over; a
        // cast would convert the number instead.
        std::memcpy(&power, &guiMsgs.got[0].extra, 4);
        EXPECT_NEAR(power, c.power, 1e-6) << c.hold;
    }
}

// Sends 601 events in one frame: mouse moves and presses of key 17 in turn, then its release. The
// record count must stop at MaxRecords, and the player must be handed that many. If MaxRecords is
// raised above what these events can fill, the loop has to grow with it.
TEST_F(PanelorInput, ABusyFrameNeverWritesPastItsRecords)
{
    RangePlayer player;
    rts.Track(&player, "Player");
    Load({});
    tagSCO h = player.GetHandle().ToSCO();
    ASSERT_TRUE(gui->SetPlayer(&h));
    rts.time = 50;
    std::vector<SInputEvent>& events = input.frames[50];
    for (DWORD i = 0; i < 600; ++i)
        events.push_back(i % 2 ? SInputEvent{2, 6, 17, 0, i} : SInputEvent{1, 1, 1, 1, i});
    events.push_back({2, 7, 17, 0, 700});
    gui->Run(50);
    EXPECT_EQ(gui->RecordCount(), Panelor::MaxRecords);
    EXPECT_EQ(player.handed, Panelor::MaxRecords);
    // The last key of the frame still counts: forward is released.
    EXPECT_EQ(gui->Records()[Panelor::MaxRecords - 1].actions & 0x2u, 0u);
}
} // namespace

#include "MemoryStorage.h"

namespace
{
// A storage made without bytes is written to, and one made from bytes is read. The record goes
// through a second GUI and is written again, and the two byte strings are compared, which also
// covers fields that have no check of their own here.
TEST_F(PanelorInput, TheStoredRecordReadsBackByteForByteAndANewerVersionIsRefused)
{
    char desc[] = "menu.ini", text[] = "menu.txt";
    ASSERT_TRUE(gui->SetDescFile(desc));
    ASSERT_TRUE(gui->SetTextFile(text));
    gui->m_hBatch = batch.GetHandle();
    // These times differ from the defaults that other tests rely on (200, 300 and 1300), so a
    // field that is not read back shows up as a difference.
    gui->m_dwRollOverTime = 150;
    gui->m_dwMinThrow = 250;
    gui->m_dwMaxThrow = 900;
    gui->m_bCursorModeAvailable = true;
    RangePlayer player;
    rts.Track(&player, "Player");
    _GUID playerGuid = player.GetHandle().Get();
    ASSERT_TRUE(gui->SetPlayer(&playerGuid));
    MemoryStorage out;
    ASSERT_NE(gui->Serialize(&out), 0);
    const std::vector<BYTE> bytes = out.Bytes();
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 6u) << "version 6 first";

    Panelor loaded(NewGuid(), CLSID_Panelor, nullptr);
    MemoryStorage in(bytes);
    ASSERT_NE(loaded.Serialize(&in), 0);
    EXPECT_STREQ(loaded.m_szDescFile, "menu.ini");
    EXPECT_EQ(loaded.m_hBatch, batch.GetHandle());
    EXPECT_EQ(loaded.m_dwMaxThrow, 900u);
    // The player comes back with the record, and the loaded GUI hands it the frame's input.
    EXPECT_EQ(loaded.GetPlayer(), player.GetHandle());
    // `gui` is not run in this test, so input that arrives at the player must come from `loaded`.
    rts.Track(&loaded, "loadedGUI");
    rts.time += 10;
    input.frames[rts.time] = {{1, 1, 3, 4, rts.time}};
    loaded.Run(rts.time);
    EXPECT_GE(player.handed, 1u);
    MemoryStorage again;
    ASSERT_NE(loaded.Serialize(&again), 0);
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> newer = bytes;
    // Raises the version at the start of the record from 6 to 7 and leaves the rest valid, so the
    // version alone must cause the refusal.
    newer[0] = 7;
    Panelor refused(NewGuid(), CLSID_Panelor, nullptr);
    MemoryStorage bad(newer);
    EXPECT_EQ(refused.Serialize(&bad), 0);
}
} // namespace
