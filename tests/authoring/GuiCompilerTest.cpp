// The GUI description writer's output loads through the GUI object's own import with the facts
// of its source; bad sources name their line.
#include "GUIWidgets.h"
#include "GuiSource.h"
#include "Panelor.h"

#include "Authoring.h"
#include "GuiTestObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The order matters in one place: Panel must come before ThoughtText, which names it as its
// container. The group may be defined after its container and is written in another case where it
// is used, "thought" for "Thought".
const char* const Source = R"(# The talk's screen.
[Panel]
type = container
rect = 0, 0, 640, 480

[ObjectGroups]
Thought = 500
PC = 501

[ThoughtText]
type = text
container = Panel
rect = 20, 400, 600, 24
posz = 3
visible = yes
freelookonly = no
ObjectGroup = thought
ObjectID = 7
textclickable = yes
textcolor = 255, 128, 1
textfont = Liberation Sans, 18
centertext
textkey = HINT

[Pointer]
type = cursor
cursorrect = 0, 0, 640, 480
cursorhotspot = 3, 4
animimagecount = 2
animframetime = 100
visible = no

[Volume]
type = slider
sliderrange = 1, 10
sliderhotrect = 0, 0, 200, 16
rect = 10, 10, 200, 16

[@texts]
HINT = Klick eine Antwort – bitte
)";

class GuiCompilerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The runtime is put in place before the GUI object is created and tracked under its name.
        // Members are destroyed in reverse order, so the GUI object goes before the runtime it was
        // registered with.
        rts.SetAsRuntime();
        gui = std::make_unique<Panelor>(NewGuid(), CLSID_Panelor, nullptr);
        rts.Track(gui.get(), "gloGUI");
        gui->SetLoading(false);
    }
    GuiRts rts;
    std::unique_ptr<Panelor> gui;
};

// Takes the whole path: the compiler yields a description and a text table, both go into the
// runtime's file store, and the GUI object imports them by name. The widgets are then compared
// with the source, not with the text of the generated files.
TEST_F(GuiCompilerTest, ItsFilesBuildTheWidgetsOfTheSource)
{
    const guiwriter::CompiledGui c = guiwriter::CompileGui(Source, "talk.gui");
    rts.files.Add("gui.ini", std::vector<std::uint8_t>(c.description.begin(), c.description.end()));
    rts.files.Add("gui.txt", std::vector<std::uint8_t>(c.texts.begin(), c.texts.end()));
    char desc[] = "gui.ini", text[] = "gui.txt";
    ASSERT_TRUE(gui->SetDescFile(desc));
    ASSERT_TRUE(gui->SetTextFile(text));
    // Both file names have to be set by now, as the widgets and their texts are looked up right
    // after this call.
    gui->AfterLoad();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(rts.messages.empty()) << rts.messages.front();

    tagString64 name{"ThoughtText"};
    auto* thought = static_cast<CGUIText*>(gui->GetText(&name));
    ASSERT_NE(thought, nullptr);
    // The dash lies outside ASCII and shows that the text keeps its characters from the source
    // through the file to the wide string.
    EXPECT_EQ(std::u16string(thought->GetTextW()), u"Klick eine Antwort \u2013 bitte");
    EXPECT_EQ(thought->GetObjectGroup(), 500u); // the group section came after the container
    EXPECT_EQ(thought->GetObjectID(), 7u);
    EXPECT_EQ(thought->GetPosZ(), 3);
    EXPECT_TRUE(thought->IsVisible());
    EXPECT_FALSE(thought->GetFreeLookOnly());
    // Red is in the lowest byte, then green, then blue: 255 + 128 * 256 + 1 * 65536 = 98559.
    EXPECT_EQ(thought->GetColor(), 255u + 128u * 256u + 65536u);
    int x, y, w, h;
    thought->GetRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{20, 400, 600, 24}));
    tagString64 panel{"Panel"};
    auto* container = static_cast<CGUIContainer*>(gui->GetContainer(&panel));
    ASSERT_NE(container, nullptr);
    // Only ThoughtText names Panel as its container.
    ASSERT_EQ(container->Children().size(), 1u);

    tagString64 pointer{"Pointer"};
    IGUI_Object* cursor = gui->GetObjectA(&pointer);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetType(), 5u);
    EXPECT_FALSE(cursor->IsVisible()); // "visible = no" is written as no key at all
    tagString64 volume{"Volume"};
    IGUI_Object* slider = gui->GetObjectA(&volume);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetType(), 9u);
    EXPECT_EQ(static_cast<IGUI_Slider*>(static_cast<CGUISlider*>(slider))->GetMax(), 10);
    // Panel, Pointer and Volume name no container and so hang on the root; ThoughtText is counted
    // under Panel instead.
    EXPECT_EQ(gui->Root()->Children().size(), 3u);
}

TEST(GuiCompiler, BadSourcesNameTheirLine)
{
    // Lines count from 1, and the reason is a fragment that must occur in the error's reason, so
    // the rest of the wording may change freely.
    struct Case
    {
        const char* what;
        const char* source;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown key", "[A]\ntype = text\ncolour = 1,2,3\n", 3, "unknown key \"colour\""},
        {"key of another type", "[A]\ntype = button\nsliderstep = 2\n", 3, "does nothing for a button"},
        {"three-number rect", "[A]\ntype = bitmap\nrect = 1, 2, 3\n", 3, "four whole numbers"},
        {"unknown group", "[A]\ntype = text\nObjectGroup = Talk\n", 3, "not in [ObjectGroups]"},
        {"container defined later", "[A]\ntype = text\ncontainer = B\n[B]\ntype = container\n", 3,
         "must be defined before"},
        {"container that is none", "[B]\ntype = text\n[A]\ntype = text\ncontainer = B\n", 5,
         "\"B\" is a text, not a container"},
        {"no type", "[A]\nrect = 1,2,3,4\n", 1, "has no type"},
        {"unknown type", "[A]\ntype = sprite\n", 2, "unknown widget type"},
        {"flag with a word", "[A]\ntype = text\nvisible = maybe\n", 3, "yes or no"},
        {"colour out of range", "[A]\ntype = text\ntextcolor = 256, 0, 0\n", 3, "0..255"},
        {"font without height", "[A]\ntype = text\ntextfont = Arial\n", 3, "a face and a height"},
        {"missing text key", "[A]\ntype = text\ntextkey = NOPE\n[@texts]\nYES = y\n", 3, "not in [@texts]"},
        {"a widget twice", "[A]\ntype = text\n[a]\ntype = text\n", 3, "used twice"},
        {"key before a section", "type = text\n", 1, "before any section"},
        {"a name too long", "[AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA]\n", 1,
         "longer than 63"},
        {"an open header", "[A\n", 1, "ends in ']'"},
        {"a key twice", "[A]\ntype = text\nrect = 0,0,1,1\nRECT = 0,0,2,2\n", 4, "given twice"},
    };
    for (const Case& c : cases)
    {
        try
        {
            // Reaching the next statement means that the bad source was accepted. An exception of
            // another type is not caught here and would end the test before the remaining cases.
            guiwriter::CompileGui(c.source, "bad.gui");
            ADD_FAILURE() << c.what << ": compiled";
        }
        catch (const authoring::SourceError& e)
        {
            EXPECT_EQ(e.line, c.line) << c.what << ": " << e.what();
            EXPECT_NE(e.reason.find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
}
} // namespace
