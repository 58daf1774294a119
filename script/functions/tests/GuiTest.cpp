/*
 * Runs the GUI script functions and checks which widget methods they reach, with which values and
 * in which order. TestGui looks widgets up by name and kind; the GUI and its widgets append text
 * to one shared list, so an expected list reads as the lookup followed by its effect. The fixture
 * fills the GUI with a text and a bitmap, but the runtime knows it only after AddGui has put it
 * there as gloGUI. That lets one test run without a GUI, and with an object of that name that is
 * none.
 */
#include "RezitaFixture.h"

#include <ISCO_GUI.h>

#include <map>
#include <memory>

namespace
{
// Wildcard for Find, which skips the kind check when it gets this value. It must differ from the
// kind of any widget that is looked up by kind.
constexpr eGUIOBJECTTYPE AnyKind = static_cast<eGUIOBJECTTYPE>(0);

// A widget of any kind that records what is done to it as text.
class TestWidget : public IGUI_Object, public IGUI_Text, public IGUI_Bitmap
{
public:
    eGUIOBJECTTYPE type;
    // Borrowed from the GUI that created the widget. The list has to stay at the same address
    // while the widget is in use.
    std::vector<std::string>* calls;

    TestWidget(eGUIOBJECTTYPE kind, std::vector<std::string>* record) : type(kind), calls(record) {}
    virtual ~TestWidget() = default;

    // IGUI_Object
    bool SetName(char*) override { return true; }
    const char* GetName() override { return ""; }
    eGUIOBJECTTYPE GetType() override { return type; }
    void SetScript(Handle) override {}
    Handle GetScript() override { return Handle(); }
    // A bool prints as 0 or 1, so a script argument of 2 is expected here as "SetVisible 1".
    void SetVisible(bool visible) override { Record("SetVisible " + std::to_string(visible)); }
    bool IsVisible() override { return true; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return true; }
    void SetPosZ(int) override {}
    int GetPosZ() override { return 0; }
    void SetObjectGroup(DWORD) override {}
    DWORD GetObjectGroup() override { return 0; }
    void SetObjectID(DWORD) override {}
    DWORD GetObjectID() override { return 0; }
    void SetRect(int, int, int, int) override {}
    void GetRect(int*, int*, int*, int*) override {}
    void SetTexRect(int, int, int, int) override {}
    void GetTexRect(int*, int*, int*, int*) override {}
    void SetPos(int x, int y) override { Record("SetPos " + std::to_string(x) + " " + std::to_string(y)); }
    void GetPos(int*, int*) override {}
    void SetSize(int w, int h) override { Record("SetSize " + std::to_string(w) + " " + std::to_string(h)); }
    void GetSize(int*, int*) override {}
    // std::to_string prints six decimals, which is why the expected texts read 0.000000 and
    // 1.000000.
    void SetOpacity(float opacity) override { Record("SetOpacity " + std::to_string(opacity)); }
    float GetOpacity() override { return 1; }
    void SetFreeLookOnly(bool) override {}
    bool GetFreeLookOnly() override { return false; }

    // IGUI_Text
    void SetText(const char* text) override { Record(std::string("SetText ") + (text ? text : "(null)")); }
    void SetTextW(const char16_t*) override {}
    void SetTextByKey(const char*) override {}
    void SetFont(const char* face, int height) override
    {
        Record(std::string("SetFont ") + face + " " + std::to_string(height));
    }
    // Colours are recorded in decimal: 0x00FF8000 becomes 16744448.
    void SetColor(COLORREF color) override { Record("SetColor " + std::to_string(color)); }
    void SetCenter(bool) override {}
    void SetClickable(bool) override {}
    bool IsEmpty() override { return true; }
    const char* GetTextKey() override { return ""; }

    // IGUI_Bitmap
    bool SetBitmapFile(const char* file) override
    {
        Record(std::string("SetBitmapFile ") + file);
        return true;
    }

private:
    void Record(const std::string& call) { calls->push_back(call); }
};

// The GUI object: a flat set of widgets by name, the mouse setting, and every lookup recorded.
class TestGui : public PlainTestObject, public ISCO_GUI
{
public:
    std::map<std::string, std::unique_ptr<TestWidget>> widgets;
    std::vector<std::string> calls;
    bool inverted = false;

    void Add(const std::string& name, eGUIOBJECTTYPE type)
    {
        // The widget gets the address of this object's list, which puts lookups and widget calls
        // into one sequence. Adding a name again destroys the earlier widget, and pointers to it
        // with it.
        widgets[name] = std::make_unique<TestWidget>(type, &calls);
    }

    bool QueryInterface(DWORD id, void** out) override
    {
        // The cast selects the ISCO_GUI part before the address becomes a void pointer. The class
        // has two bases, and their addresses inside the object can differ.
        if (id == ID_ISCO_GUI)
            return OfferInterface(static_cast<ISCO_GUI*>(this), out);
        return PlainTestObject::QueryInterface(id, out);
    }
    void ReleaseInterface() override { PlainTestObject::ReleaseInterface(); }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        // The qualified name calls the base version directly; without it this override would call
        // itself without end.
        return PlainTestObject::GetAttributeInfo(index, out, className, withBases);
    }

    // Finds a widget whatever its kind, while GetBitmap and GetText below also ask for the
    // matching kind.
    IGUI_Object* GetObjectA(tagString64* name) override { return Find(name, "GetObjectA", AnyKind); }
    IGUI_Anim* GetAnim(tagString64*) override { return nullptr; }
    IGUI_Bitmap* GetBitmap(tagString64* name) override { return Find(name, "GetBitmap", eGUIOT_BITMAP); }
    IGUI_Button* GetButton(tagString64*) override { return nullptr; }
    IGUI_Container* GetContainer(tagString64*) override { return nullptr; }
    IGUI_Cursor* GetCursor(tagString64*) override { return nullptr; }
    IGUI_Text* GetText(tagString64* name) override { return Find(name, "GetText", eGUIOT_TEXT); }
    IGUI_Object* CreateObject(eGUIOBJECTTYPE, tagString64*, tagString64*, int) override { return nullptr; }
    bool RegisterCallback(DWORD, DWORD, Handle) override { return false; }
    bool UnRegisterCallback(DWORD, DWORD, Handle) override { return false; }
    bool DrawGUI() override { return true; }
    Handle GetPlayer() override { return Handle(); }
    tagMouseState* GetMouseState() override { return nullptr; }
    bool SetDragObject(Handle, const char*) override { return false; }
    IGUI_Object* GetDragObject() override { return nullptr; }
    IGUI_Object* GetFirstObject(DWORD) override { return nullptr; }
    IGUI_Object* GetNextObject(IGUI_Object*) override { return nullptr; }
    void SetInvertMouse(bool invert) override
    {
        inverted = invert;
        calls.push_back("SetInvertMouse " + std::to_string(invert));
    }
    bool GetInvertMouse() override { return inverted; }

private:
    // Any kind for AnyKind, else only widgets of exactly that kind.
    TestWidget* Find(tagString64* name, const char* lookup, eGUIOBJECTTYPE kind)
    {
        // Recorded before the search, so a failed lookup shows up as well, such as "GetText
        // Nothing".
        calls.push_back(std::string(lookup) + " " + name->text);
        const auto it = widgets.find(name->text);
        // A widget of the wrong kind is treated like a missing one: GetText for "Logo", a bitmap,
        // yields null.
        if (it == widgets.end() || (kind != AnyKind && it->second->type != kind))
            return nullptr;
        // The map keeps ownership; the caller gets a plain pointer and must not delete it.
        return it->second.get();
    }
};

tagString64 Name(const char* text)
{
    tagString64 name{};
    // A text too long for the field is cut, and the result still ends with NUL.
    std::snprintf(name.text, sizeof name.text, "%s", text);
    return name;
}
} // namespace

class RezitaGuiTest : public RezitaTest
{
protected:
    TestGui m_gui;
    // Takes the place of the GUI in the second round of WithoutAGuiEveryCallIsFalse.
    PlainTestObject m_notGui;
    tagString64 title = Name("Title");
    tagString64 logo = Name("Logo");
    tagString64 unknown = Name("Nothing");

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_gui.Add("Title", eGUIOT_TEXT);
        m_gui.Add("Logo", eGUIOT_BITMAP);
    }
    // Kept out of SetUp so that a test can choose to run without the GUI.
    void AddGui() { m_rts.Add(&m_gui, "gloGUI"); }
};

TEST_F(RezitaGuiTest, EachCallReachesItsWidget)
{
    AddGui();
    char face[256] = "Arial";
    // Has to be writable: SetImage256 replaces the slashes in the caller's own buffer. After the
    // first case that uses it, the array already holds backslashes.
    char file256[256] = "menu/back/bg.bmp";
    const ScriptStringValue text{"Hello"};
    const ScriptStringValue empty{nullptr};
    struct Case
    {
        const char* name;
        std::vector<TestArg> args;
        DWORD result;
        std::vector<std::string> calls;
    };
    // An empty call list means the function must refuse before it looks for the widget. Opacity
    // 1.5 and -0.1 lie outside 0 to 1 and cause no lookup, while both ends of the range are
    // accepted. The result is 0 for an unknown name in the position, size, visibility, opacity and
    // font calls, but 1 in the SetText and SetImage256 calls.
    const Case cases[] = {
        {"SetTextPos", {P(&title), I(10), I(-20)}, 1, {"GetObjectA Title", "SetPos 10 -20"}},
        {"SetSize", {P(&logo), I(64), I(32)}, 1, {"GetObjectA Logo", "SetSize 64 32"}},
        {"SetVisible", {P(&title), B(0)}, 1, {"GetObjectA Title", "SetVisible 0"}},
        {"SetVisible", {P(&title), B(2)}, 1, {"GetObjectA Title", "SetVisible 1"}},
        {"SetOpacity", {P(&logo), F(0.0f)}, 1, {"GetObjectA Logo", "SetOpacity 0.000000"}},
        {"SetOpacity", {P(&logo), F(1.0f)}, 1, {"GetObjectA Logo", "SetOpacity 1.000000"}},
        {"SetOpacity", {P(&logo), F(1.5f)}, 0, {}},
        {"SetOpacity", {P(&logo), F(-0.1f)}, 0, {}},
        {"SetTextFontAndSize", {P(&title), P(face), I(18)}, 1, {"GetText Title", "SetFont Arial 18"}},
        {"SetTextColor", {P(&title), I(0x00FF8000)}, 1, {"GetText Title", "SetColor 16744448"}},
        {"SetText", {P(&title), P(&text)}, 1, {"GetText Title", "SetText Hello"}},
        {"SetText", {P(&title), P(&empty)}, 1, {"GetText Title", "SetText "}},
        {"SetText256", {P(&title), P("Bye")}, 1, {"GetText Title", "SetText Bye"}},
        {"SetImage256", {P(&logo), P(file256)}, 1, {"GetBitmap Logo", "SetBitmapFile menu\\back\\bg.bmp"}},
        // A widget of another kind is no text and no image.
        {"SetTextColor", {P(&logo), I(1)}, 0, {"GetText Logo"}},
        {"SetImage256", {P(&title), P(file256)}, 1, {"GetBitmap Title"}},
        // A name the GUI does not know: the text calls still count the GUI's existence.
        {"SetTextPos", {P(&unknown), I(1), I(2)}, 0, {"GetObjectA Nothing"}},
        {"SetSize", {P(&unknown), I(1), I(2)}, 0, {"GetObjectA Nothing"}},
        {"SetVisible", {P(&unknown), B(1)}, 0, {"GetObjectA Nothing"}},
        {"SetOpacity", {P(&unknown), F(0.5f)}, 0, {"GetObjectA Nothing"}},
        {"SetTextFontAndSize", {P(&unknown), P(face), I(18)}, 0, {"GetText Nothing"}},
        {"SetText", {P(&unknown), P(&text)}, 1, {"GetText Nothing"}},
        {"SetText256", {P(&unknown), P("Bye")}, 1, {"GetText Nothing"}},
        {"SetImage256", {P(&unknown), P(file256)}, 1, {"GetBitmap Nothing"}},
        {"SetInvertedMouse_bool", {B(1)}, 0, {"SetInvertMouse 1"}},
        {"SetInvertedMouse_bool", {B(0)}, 0, {"SetInvertMouse 0"}},
    };
    for (const Case& c : cases)
    {
        // Each case is compared with the whole list, so entries of the previous one have to go.
        m_gui.calls.clear();
        const DWORD result = Call(c.name, c.args);
        // For SetInvertedMouse_bool the result column carries no meaning; only the recorded call
        // is compared.
        if (std::string(c.name) != "SetInvertedMouse_bool")
        {
            EXPECT_EQ(result, c.result) << c.name << " " << c.calls.size();
        }
        EXPECT_EQ(m_gui.calls, c.calls) << c.name;
    }
    EXPECT_TRUE(Logged().empty());
    // An interface that was obtained but not released would leave the two counters unequal.
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaGuiTest, ImageNamesKeepTheirBackslashesInTheScript)
{
    AddGui();
    std::string buffer = "menu/bg.bmp";
    // Points into the string above, so a replacement made by the script function is visible in
    // buffer itself.
    ScriptStringValue file{buffer.data()};
    EXPECT_EQ(Call("SetImage", {P(&logo), P(&file)}), 1u);
    EXPECT_EQ(m_gui.calls.back(), "SetBitmapFile menu\\bg.bmp");
    // The caller's text has changed too, not only the name passed to the widget. The text keeps
    // its length because one character replaces one character.
    EXPECT_EQ(buffer, "menu\\bg.bmp");
    char fixed[256] = "a/b.bmp";
    Call("SetImage256", {P(&logo), P(fixed)});
    EXPECT_STREQ(fixed, "a\\b.bmp");
}

TEST_F(RezitaGuiTest, WithoutAGuiEveryCallIsFalse)
{
    char face[256] = "Arial";
    const ScriptStringValue text{"Hello"};
    std::string buffer = "menu/bg.bmp";
    ScriptStringValue file{buffer.data()};
    const std::vector<std::pair<const char*, std::vector<TestArg>>> calls = {
        {"SetTextPos", {P(&title), I(1), I(2)}},
        {"SetSize", {P(&title), I(1), I(2)}},
        {"SetVisible", {P(&title), B(1)}},
        {"SetOpacity", {P(&title), F(0.5f)}},
        {"SetTextFontAndSize", {P(&title), P(face), I(10)}},
        {"SetTextColor", {P(&title), I(5)}},
        {"SetText", {P(&title), P(&text)}},
        {"SetText256", {P(&title), P("x")}},
        {"SetImage", {P(&logo), P(&file)}},
        {"SetImage256", {P(&logo), P(face)}},
    };
    // No object of that name, then an object of that name that is no GUI.
    for (int round = 0; round < 2; ++round)
    {
        // Now the name is found, but the object does not offer the GUI interface; the calls must
        // fail just as in round 0.
        if (round == 1)
            m_rts.Add(&m_notGui, "gloGUI");
        for (const auto& [name, args] : calls)
            EXPECT_EQ(Call(name, args), 0u) << name << " round " << round;
        // The return value is left unchecked; the recorded calls and the inverted setting below
        // show that nothing happened.
        Call("SetInvertedMouse_bool", {B(1)});
    }
    EXPECT_TRUE(m_gui.calls.empty());
    EXPECT_FALSE(m_gui.inverted);
    // Running without a GUI is expected to be silent, with no message in the log.
    EXPECT_TRUE(Logged().empty());
}
