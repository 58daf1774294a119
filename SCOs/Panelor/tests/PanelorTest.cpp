// The GUI against the object model's fakes and an in-memory file manager: the description and
// text files, the player records of the key map, widget clicks and the console.
#include "Panelor.h"
#include "GUIWidgets.h"
#include "GuiTestObjects.h"
#include "GuiWriter.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class PanelorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        gui = std::make_unique<Panelor>(NewGuid(), CLSID_Panelor, nullptr);
        rts.Track(gui.get(), "gloGUI");
        gui->SetLoading(false);
    }
    // Feeds the description in as gui.ini and runs the loading steps. The GUI is pointed at
    // gui.txt as well, so a test that wants texts adds that file before calling. A failed ASSERT
    // in here leaves this helper, not the calling test.
    void Load(const std::string& ini)
    {
        rts.files.Add("gui.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()));
        char desc[] = "gui.ini", text[] = "gui.txt";
        ASSERT_TRUE(gui->SetDescFile(desc));
        ASSERT_TRUE(gui->SetTextFile(text));
        gui->AfterLoad();
    }
    // Searches everything logged so far for a fragment, so a test with several loads has to clear
    // the log between them.
    bool HasMessage(const std::string& part)
    {
        for (const std::string& m : rts.messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Declared before the GUI so that it is destroyed after it: members go in reverse order.
    GuiRts rts;
    std::unique_ptr<Panelor> gui;
};

TEST_F(PanelorTest, ADescriptionBuildsTheWidgetsWithTheirTexts)
{
    // HELLO is given twice and the second text is the one expected below, so a later entry wins
    // over an earlier one.
    rts.files.Add("gui.txt", guiwriter::TextFile({{"HELLO", u"first"}, {"HELLO", u"Gr\u00fc\u00dfe"}, {"BYE", u"x"}}));
    Load(guiwriter::Description(
        {
            {"ObjectGroups", {{"Label", "500"}}},
            {"Panel", {{"type", "container"}, {"rect", "0,0,1024,768"}}},
            {"Hello",
             {{"type", "text"},
              {"container", "Panel"},
              {"rect", "10,20,300,24"},
              {"visible", "0"},
              {"textkey", "HELLO"},
              {"ObjectGroup", "Label"},
              {"textcolor", "255,0,1"},
              {"posz", "3"}}},
            {"Early", {{"type", "bitmap"}, {"container", "Later"}, {"rect", "1,2,3"}}},
            {"Ok", {{"type", "BUTTON"}, {"ObjectGroup", "Nope"}, {"ObjectID", "7"}}},
            {"Nothing", {{"type", "sprite"}}},
        },
        true));
    // The section is called "Hello"; finding it in lower case shows that the lookup ignores case.
    tagString64 name{"hello"};
    IGUI_Text* text = gui->GetText(&name);
    ASSERT_NE(text, nullptr);
    auto* hello = static_cast<CGUIText*>(text);
    EXPECT_EQ(std::u16string(hello->GetTextW()), u"Gr\u00fc\u00dfe");
    EXPECT_STREQ(hello->GetTextKey(), "HELLO");
    EXPECT_EQ(hello->GetObjectGroup(), 500u);
    // Expected visible although the section says visible 0.
    EXPECT_TRUE(hello->IsVisible());
    // Red sits in the low byte and blue in the third: 255,0,1 becomes 255 + 0 * 256 + 1 * 65536.
    EXPECT_EQ(hello->GetColor(), 255u + 65536u);
    int x, y, w, h;
    hello->GetRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{10, 20, 300, 24}));
    tagString64 panel{"Panel"};
    ASSERT_NE(gui->GetContainer(&panel), nullptr);
    EXPECT_EQ(static_cast<CGUIContainer*>(gui->GetContainer(&panel))->Children().size(), 1u);
    // "Early" names a container that comes later: it goes to the root; its three-number rect is
    // reported and zeroed.
    tagString64 early{"Early"};
    ASSERT_NE(gui->GetBitmap(&early), nullptr);
    gui->GetObjectA(&early)->GetRect(&x, &y, &w, &h);
    EXPECT_EQ(x + y + w + h, 0);
    EXPECT_TRUE(HasMessage("CGUIFileImport::ExtractRect - m_sKeyOptions='1,2,3'"));
    tagString64 ok{"Ok"};
    ASSERT_NE(gui->GetButton(&ok), nullptr);
    // "Nope" is not listed in ObjectGroups: the widget is still made, with group 0.
    EXPECT_EQ(gui->GetObjectA(&ok)->GetObjectGroup(), 0u);
    EXPECT_EQ(gui->GetObjectA(&ok)->GetObjectID(), 7u);
    tagString64 nothing{"Nothing"};
    EXPECT_EQ(gui->GetObjectA(&nothing), nullptr);
    // Panel, Early and Ok. Hello hangs under Panel, and the unknown type "sprite" built nothing.
    EXPECT_EQ(gui->Root()->Children().size(), 3u);
}

// Keys a section leaves out read as zero: a text without "textcolor" is black, a slider without
// "sliderrange" and "sliderstep" has range 0..0 and step 0 (and its knob still draws).
TEST_F(PanelorTest, KeysASectionLeavesOutReadAsZero)
{
    Load(guiwriter::Description({
        {"Plain", {{"type", "text"}, {"rect", "0,0,100,20"}}},
        {"Knob", {{"type", "slider"}, {"rect", "0,100,300,20"}, {"sliderhotrect", "0,0,200,20"}, {"visible", "1"}}},
        {"Ranged", {{"type", "slider"}, {"sliderrange", "5,9"}, {"sliderstep", "2"}}},
    }));
    tagString64 plain{"Plain"}, knob{"Knob"}, ranged{"Ranged"};
    ASSERT_NE(gui->GetText(&plain), nullptr);
    EXPECT_EQ(static_cast<CGUIText*>(gui->GetText(&plain))->GetColor(), 0u);
    struct Case
    {
        tagString64* name;
        int minimum, maximum, step;
    };
    for (const Case& c : {Case{&knob, 0, 0, 0}, Case{&ranged, 5, 9, 2}})
    {
        auto* slider = static_cast<CGUISlider*>(FromObject(gui->GetObjectA(c.name)));
        ASSERT_NE(slider, nullptr) << c.name->text;
        EXPECT_EQ((std::vector<int>{slider->GetMin(), slider->GetMax(), slider->GetStep()}),
                  (std::vector<int>{c.minimum, c.maximum, c.step}))
            << c.name->text;
    }
    CRecordingDevice device;
    device.OpenForTest(800, 600);
    RE = &device;
    EXPECT_TRUE(gui->DrawGUI());
    // The device is a local of this test, so the global pointer must not outlive it.
    RE = nullptr;
}

TEST_F(PanelorTest, ACorruptDescriptionIsRefusedWithAMessageAndKeepsWhatCameBefore)
{
    struct Case
    {
        std::string ini;
        const char* message;
        size_t widgets;
    };
    // An error ends the import where it occurs. The first file keeps its finished bitmap A. In the
    // second, a colour of two numbers instead of three loses A itself, and B after it is not built
    // either, hence 0 widgets.
    const Case cases[] = {
        {"[A]\ntype=bitmap\n[Trunc", "Can't read objet name", 1},
        {"[A]\ntype=text\ntextcolor=1,2\n[B]\ntype=bitmap\n", "Can't read text color", 0},
        {"[A]\ntype=text\ntextfont=Arial\n", "Can't read text font", 0},
    };
    for (const Case& c : cases)
    {
        rts.messages.clear();
        gui = std::make_unique<Panelor>(NewGuid(), CLSID_Panelor, nullptr);
        Load(c.ini);
        EXPECT_TRUE(HasMessage(c.message)) << c.ini;
        EXPECT_EQ(gui->Root()->Children().size(), c.widgets) << c.ini;
    }
    // A text file without the byte order mark gives no text.
    rts.files.Add("plain.txt", guiwriter::TextFile({{"K", u"v"}}, false));
    CGUIText t(Handle(), Handle(), "plain.txt");
    t.SetTextByKey("K");
    EXPECT_TRUE(t.IsEmpty());
}

TEST_F(PanelorTest, KeysBecomePlayerRecordsThroughTheKeyMap)
{
    FakeInput input;
    rts.input = &input;
    rts.time = 100;
    // The third and fourth numbers are the key code, or the two deltas of the move; the fifth is
    // the time that ends up in the record. For keys the second number is 6 going down and 7 going
    // up.
    input.frames[100] = {{2, 6, 17, 0, 1}, {2, 6, 42, 0, 2}, {1, 1, 5, 3, 3}, {2, 7, 17, 0, 4}, {2, 6, 99, 0, 5}};
    gui->Run(100);
    // W down sets forward, shift sets run, the free-look move adds its deltas, W up clears
    // forward; an unmapped key adds nothing.
    ASSERT_EQ(gui->RecordCount(), 5u);
    const tagCInputElement* r = gui->Records();
    // The opening record carries no action. The four mapped events follow it and key 99 leaves
    // none, which makes five.
    EXPECT_EQ(r[0].actions, 0u);
    EXPECT_EQ(r[1].actions, 0x2u);
    EXPECT_EQ(r[2].actions, 0x3u);
    EXPECT_EQ(r[3].dx, 5);
    EXPECT_EQ(r[3].dy, 3);
    // Run is still held, so its bit 0x1 stays while forward's 0x2 is gone; the top bit is expected
    // as well.
    EXPECT_EQ(r[4].actions, 0x1u | 0x80000000u);
    EXPECT_EQ(r[3].time, 3u);
}

TEST_F(PanelorTest, TheConsoleTypesAndTogglesAnObjectByName)
{
    PlainObject door;
    rts.Track(&door, "Door");
    gui->OnKey(41, false);
    gui->OnKey(41, true);
    ASSERT_TRUE(gui->IsConsoleOpen());
    EXPECT_TRUE(gui->ConsoleLine(0)->IsVisible());
    // Presses and then releases a key: the second argument of OnKey is true for the release.
    auto type = [&](DWORD key)
    {
        gui->OnKey(key, false);
        gui->OnKey(key, true);
    };
    // Shift is held around the first letter only, giving a capital D and lower case after it.
    gui->OnKey(42, false);
    type(32); // D
    gui->OnKey(42, true);
    for (DWORD k : {24u, 24u, 19u, 19u})
        type(k);
    type(14); // one r too many
    EXPECT_STREQ(gui->ConsoleLine(4)->GetText(), "> Door_");
    type(28);
    EXPECT_STREQ(gui->ConsoleLine(3)->GetText(), "Success: Object \"Door\" activated...!");
    // 65280 is 255 * 256, full green; the error below is 255, full red.
    EXPECT_EQ(gui->ConsoleLine(3)->GetColor(), 65280u);
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"A Door"}));
    for (DWORD k : {49u, 24u})
        type(k);
    type(28);
    EXPECT_STREQ(gui->ConsoleLine(3)->GetText(), "ERROR: Object \"no\" not found...!");
    EXPECT_EQ(gui->ConsoleLine(3)->GetColor(), 255u);
    // The input is emptied after a failed command too, and backspace on an empty input must leave
    // the prompt alone.
    EXPECT_STREQ(gui->ConsoleLine(4)->GetText(), "> _");
    type(14);
    EXPECT_STREQ(gui->ConsoleLine(4)->GetText(), "> _");
    type(41);
    EXPECT_FALSE(gui->IsConsoleOpen());
}
} // namespace
