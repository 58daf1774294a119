// The GUI drawn through the render utilities into the recording device: the widget quad, the
// animation frames, check box, slider knob, cursor with the drag bitmap, text placement and
// scaling, the console band and the shared texture cache.
#include "GUIWidgets.h"
#include "GuiTestObjects.h"
#include "GuiWriter.h"
#include "ImageFixtures.h"
#include "Panelor.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>
#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fixtures;
namespace
{
// Mirrors the vertex format 0x1C2 that the tests expect: position, two colours and one pair of
// texture coordinates, 28 bytes in all. The fields must keep this order, because recorded vertex
// bytes are read through this type.
struct Vertex
{
    float x, y, z;
    DWORD diffuse, specular;
    float u, v;
};

// Adds to the recording device what the text path needs: a device context and a log of where each
// string was placed.
class TextDevice : public CRecordingDevice
{
public:
    struct Text
    {
        std::string text;
        int x, y;
    };
    std::vector<Text> placed;
    // Goes up when a context is taken and down when it is given back, so anything but 0 after a
    // draw means the two calls were not paired. The context itself is just this object's address,
    // used as a non-null token.
    int dcs = 0;
    // A device context the text path can take and give back.
    HDC GetBackBufferDC() override { return ++dcs, reinterpret_cast<HDC>(this); }
    void ReleaseBackBufferDC(HDC) override { --dcs; }
    void DrawText(HFONT font, const float* colour, const char* text, int x, int y) override
    {
        // The base still records the call, so the log here comes on top of the ordinary recording.
        CRecordingDevice::DrawText(font, colour, text, x, y);
        placed.push_back({text ? text : "", x, y});
    }
};

// Builds a GUI over fakes: a clock moved by hand, files in memory and a device that records draws.
// A test usually calls Load with a description, then Draw, and reads vertices with V.
class PanelorDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::Clock::SetSource(&clock);
        rts.SetAsRuntime();
        // The target is smaller than the GUI's 1024 by 768 units on purpose, so text positions
        // show whether scaling took place.
        device.OpenForTest(800, 600);
        RE = &device;
        // The texture cache is a singleton that outlives a test, so entries left by an earlier one
        // would spoil the counts.
        CResourceManager::Instance().Clear();
        image.width = 64;
        image.height = 32;
        image.value = [](std::uint32_t x, std::uint32_t y) { return Colour(x, y); };
        const auto bmp = WriteBmp(image);
        rts.files.Add("img.bmp", std::vector<std::uint8_t>(bmp.begin(), bmp.end()));
        gui = std::make_unique<Panelor>(NewGuid(), CLSID_Panelor, nullptr);
        // The name matters: the child GUI test shows that the picture is dimmed under this one and
        // not under "menuGUI".
        rts.Track(gui.get(), "gloGUI");
        gui->SetLoading(false);
    }
    void TearDown() override
    {
        // The GUI goes first, while cache and device still exist, because its widgets release
        // their textures on destruction.
        gui.reset();
        CResourceManager::Instance().Clear();
        RE = nullptr;
        // The clock is a member of the fixture, so the global pointer to it has to be dropped
        // before the fixture goes away.
        plat::Clock::SetSource(nullptr);
    }
    void Load(const std::vector<guiwriter::Section>& sections)
    {
        const std::string ini = guiwriter::Description(sections);
        rts.files.Add("gui.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()));
        // An array and not a literal, because the setter takes a pointer to non-const data.
        char desc[] = "gui.ini";
        // A failed assertion leaves Load but not the test that called it, which then goes on
        // without its widgets.
        ASSERT_TRUE(gui->SetDescFile(desc));
        gui->AfterLoad();
    }
    template <typename T> T* Widget(const char* name)
    {
        tagString64 n{};
        std::snprintf(n.text, sizeof(n.text), "%s", name);
        // Null when the name is unknown or the widget is of another type. Most callers use the
        // result unchecked, so a wrong name ends in a null access, not a failed expectation.
        return dynamic_cast<T*>(FromObject(gui->GetObjectA(&n)));
    }
    // Reads from the latest Draw and throws if there are too few draws. The reference goes stale
    // with the next Draw, which clears the list.
    const Vertex& V(size_t draw, int i) { return device.draws.at(draw).Vertex<Vertex>(std::uint32_t(i)); }
    std::vector<CRecordingDevice::CDraw> Draw()
    {
        // Both logs start empty, so the indices in a test count from the first draw of this
        // picture. The returned copy outlives the next call, unlike what V reads.
        device.draws.clear();
        device.placed.clear();
        EXPECT_TRUE(gui->DrawGUI());
        return device.draws;
    }

    // Starts at 1000 and moves only when a test advances it, so animation steps do not depend on
    // real time.
    plat::ManualClock clock{1000};
    GuiRts rts;
    TextDevice device;
    CBmpSpec image;
    std::unique_ptr<Panelor> gui;
};

// Traces one quad from the description to the vertices. The texture rectangle of 32 by 16 on a 64
// by 32 image gives 0.5 in both directions. Screen y runs down and the projection's z runs up, so
// a rectangle of height 100 at the top spans 668 to 768, and the half pixel shifts it to 668.5 and
// 768.5. The constant depth of 1 is the near plane of the expected projection.
TEST_F(PanelorDraw, ABitmapIsOneFanOfFourVerticesHalfAPixelOff)
{
    Load({{"Pic",
           {{"type", "bitmap"},
            {"image", "img.bmp"},
            {"rect", "0,0,64,100"},
            {"texrect", "0,0,32,16"},
            {"visible", "1"}}}});
    ASSERT_EQ(Draw().size(), 1u);
    const CRecordingDevice::CDraw& d = device.draws[0];
    EXPECT_EQ(d.op, "DrawPrimitive");
    EXPECT_EQ(d.type, 6u);
    EXPECT_EQ(d.fvf, 0x1C2u);
    EXPECT_EQ(d.vertexCount, 4u);
    // Bottom edge at 768 - 100 in projection coordinates, the texture's top row at the top.
    const float expect[4][5] = {
        {-0.5f, 668.5f, 0.0f, 0.5f}, {63.5f, 668.5f, 0.5f, 0.5f}, {63.5f, 768.5f, 0.5f, 0}, {-0.5f, 768.5f, 0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(V(0, i).x, expect[i][0]) << i;
        EXPECT_FLOAT_EQ(V(0, i).y, 1.0f) << i;
        EXPECT_FLOAT_EQ(V(0, i).z, expect[i][1]) << i;
        EXPECT_FLOAT_EQ(V(0, i).u, expect[i][2]) << i;
        EXPECT_FLOAT_EQ(V(0, i).v, expect[i][3]) << i;
        EXPECT_EQ(V(0, i).diffuse, 0xFFFFFFFFu) << i;
    }
    EXPECT_EQ(d.textures[0], Widget<CGUIBitmap>("Pic")->GetTexture());
    // The projection spans the GUI; blending by source alpha.
    EXPECT_EQ(std::vector<float>(device.states.frustum, device.states.frustum + 6),
              (std::vector<float>{0, 1024, 0, 768, 1, 10}));
    EXPECT_TRUE(device.states.blend);
    EXPECT_EQ(device.states.blendSrc, 4u);
    EXPECT_EQ(device.states.blendDst, 5u);
    // Invisible, or free-look-only outside free look: nothing.
    Widget<CGUIBitmap>("Pic")->SetFreeLookOnly(true);
    EXPECT_EQ(Draw().size(), 1u) << "free look is on";
    Widget<CGUIBitmap>("Pic")->SetVisible(false);
    EXPECT_TRUE(Draw().empty());
}

// Two widgets name the same file in different case and must get one texture, counted once. It
// survives the first widget and is freed with the second.
TEST_F(PanelorDraw, TheTextureCacheSharesByNameAndReleasesAfterTheLastUser)
{
    auto a = std::make_unique<CGUIBitmap>(Handle(), Handle());
    auto b = std::make_unique<CGUIBitmap>(Handle(), Handle());
    ASSERT_TRUE(a->SetBitmapFile("img.bmp"));
    ASSERT_TRUE(b->SetBitmapFile("IMG.BMP"));
    const int texture = a->GetTexture();
    EXPECT_EQ(b->GetTexture(), texture);
    EXPECT_EQ(CResourceManager::Instance().Count(), 1);
    ASSERT_NE(device.Texture(texture), nullptr);
    EXPECT_EQ(device.Texture(texture)->width, 64u);
    EXPECT_TRUE(device.Texture(texture)->clampU && device.Texture(texture)->clampV);
    a.reset();
    EXPECT_NE(device.Texture(texture), nullptr);
    b.reset();
    EXPECT_EQ(device.Texture(texture), nullptr);
    EXPECT_EQ(CResourceManager::Instance().Count(), 0);

    CGUIBitmap missing{Handle(), Handle()};
    EXPECT_FALSE(missing.SetBitmapFile("none.bmp"));
    EXPECT_EQ(missing.GetTexture(), -1);
    // Unlike "none.bmp" this file exists, but its 64 zero bytes are no bitmap, so the message is
    // about loading and not about finding.
    rts.files.Add("bad.bmp", std::vector<std::uint8_t>(64, 0));
    EXPECT_FALSE(missing.SetBitmapFile("bad.bmp"));
    const std::vector<std::string> expected = {"2 Panelor: Couldn't find bitmap file \"none.bmp\"",
                                               "2 Panelor: Couldn't load bitmap file \"bad.bmp\""};
    for (const std::string& m : expected)
        EXPECT_NE(std::find(rts.messages.begin(), rts.messages.end(), m), rts.messages.end()) << m;
    // A null name is accepted and counts as success, even on a widget whose loads have failed.
    EXPECT_TRUE(missing.SetBitmapFile(nullptr));
}

// A bitmap cut short in the compound file is refused by its length, never decoded past its end.
TEST_F(PanelorDraw, ATruncatedBitmapIsRefusedWithAMessage)
{
    const auto bmp = WriteBmp(image);
    // The cuts fall inside the 14-byte file header, right after the 54 bytes of both headers,
    // halfway through the file and one byte before its end. The last shows that even a single
    // missing byte is refused.
    const std::size_t cuts[] = {10, 54, bmp.size() / 2, bmp.size() - 1};
    for (std::size_t cut : cuts)
    {
        const std::string name = "cut" + std::to_string(cut) + ".bmp";
        // An exact-size copy, so a read past the end is caught by the address sanitizer.
        rts.files.Add(name, std::vector<std::uint8_t>(bmp.begin(), bmp.begin() + std::ptrdiff_t(cut)));
        CGUIBitmap pic{Handle(), Handle()};
        EXPECT_FALSE(pic.SetBitmapFile(name.c_str())) << cut;
        EXPECT_EQ(pic.GetTexture(), -1) << cut;
        const std::string message = "2 Panelor: Couldn't load bitmap file \"" + name + "\"";
        EXPECT_NE(std::find(rts.messages.begin(), rts.messages.end(), message), rts.messages.end()) << cut;
    }
    // Refused files must leave no entry behind in the cache.
    EXPECT_EQ(CResourceManager::Instance().Count(), 0);
    CGUIBitmap whole{Handle(), Handle()};
    EXPECT_TRUE(whole.SetBitmapFile("img.bmp"));
}

// Each case lists the frame seen at steps of exactly one frame time. With four images, loop and
// bounce, the sequence runs 0 1 2 3 and back 2 1 0 without showing the end frames twice; with loop
// alone it jumps from the last frame to 0. Without loop it stops on the last frame, or disappears
// if deactivation is set.
TEST_F(PanelorDraw, AnimationFramesStepLoopAndBounce)
{
    struct Case
    {
        const char* what;
        DWORD images;
        bool loop, bounce, deactivate;
        std::vector<int> frames; // -1: hidden
    };
    const Case cases[] = {
        {"loop and bounce", 4, true, true, false, {0, 1, 2, 3, 2, 1, 0, 1, 2}},
        {"loop", 3, true, false, false, {0, 1, 2, 0, 1}},
        {"once, then hidden", 4, false, false, true, {0, 1, 2, 3, -1, -1}},
        {"once with bounce stays on the last frame", 3, false, true, false, {0, 1, 2, 2, 2}},
        {"one image with bounce stays", 1, true, true, false, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CGUIAnim anim{Handle(), Handle()};
        ASSERT_TRUE(anim.SetBitmapFile("img.bmp"));
        anim.SetRect(10, 10, 16, 16);
        anim.SetTexRect(0, 0, 16, 16);
        anim.SetVisible(true);
        anim.SetImageCount(c.images);
        anim.SetFrameTime(100);
        anim.SetLoop(c.loop);
        anim.SetBounce(c.bounce);
        anim.SetDeactivate(c.deactivate);
        // Starts the animation after its settings are in place; the clock still stands, so the
        // first draw shows frame 0.
        anim.Update(0);
        ASSERT_TRUE(anim.IsRunning());
        std::vector<int> seen;
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            device.draws.clear();
            anim.Draw(0, 0, 1024, 768, true, false);
            // A hidden animation issues no draw at all, which is how the end of a deactivating one
            // is recognised.
            if (device.draws.empty())
                seen.push_back(-1);
            else
            {
                // Frames lie side by side, each the rectangle's third value wide: u0 = frame × 16 / 64.
                const Vertex& v = device.draws[0].Vertex<Vertex>(0);
                // Frames are 16 of 64 texels wide, so u times 4 is the frame number: 0.5 gives 2.
                // Adding 0.5 before the cut to int rounds away small float errors.
                seen.push_back(int(v.u * 4.0f + 0.5f));
                EXPECT_FLOAT_EQ(device.draws[0].Vertex<Vertex>(1).u - v.u, 0.25f);
            }
            clock.Advance(100);
        }
        EXPECT_EQ(seen, c.frames);
    }
}

// The tick box makes one draw and the slider two, its track and then its knob. The slider's posz
// of 1 places it after the box, so the knob is draw 2.
TEST_F(PanelorDraw, CheckBoxSliderKnobAndText)
{
    Load({{"Tick",
           {{"type", "checkbox"},
            {"image", "img.bmp"},
            {"rect", "0,0,16,16"},
            {"texrect", "0,0,16,16"},
            {"checktexrect", "16,0,32,16"},
            {"visible", "1"}}},
          {"Vol",
           {{"type", "slider"},
            {"image", "img.bmp"},
            {"rect", "100,200,300,20"},
            {"texrect", "0,16,64,32"},
            {"sliderhotrect", "10,0,200,20"},
            {"slidertexrect", "0,0,20,10"},
            {"sliderrange", "1,100"},
            {"visible", "1"},
            {"posz", "1"}}}});
    Widget<CGUISlider>("Vol")->SetValue(51);
    ASSERT_EQ(Draw().size(), 3u);
    EXPECT_FLOAT_EQ(V(0, 0).u, 0.0f);
    Widget<CGUICheckBox>("Tick")->SetChecked(true);
    ASSERT_EQ(Draw().size(), 3u);
    // The ticked rectangle starts at 16 of 64 texels, which gives 0.25.
    EXPECT_FLOAT_EQ(V(0, 0).u, 0.25f) << "the ticked picture";
    // The knob: 200 / 100 × 51 + 10 + 100 - 20 / 2 = 202 across, (20 - 10) / 2 + 200 = 205 down.
    EXPECT_FLOAT_EQ(V(2, 0).x, 201.5f);
    // The knob is 10 high, so its lower edge is at 768 - 205 - 10 + 0.5 = 553.5.
    EXPECT_FLOAT_EQ(V(2, 0).z, 768.0f - 205 - 10 + 0.5f);
    EXPECT_FLOAT_EQ(V(2, 1).x - V(2, 0).x, 20.0f);

    // Text: placed by the target's scale; centring moves it by half the free width.
    tagString64 root{"global"};
    tagString64 name{"Hello"};
    IGUI_Object* o = gui->CreateObject(eGUIOT_TEXT, &root, &name, 5);
    ASSERT_NE(o, nullptr);
    auto* text = static_cast<CGUIText*>(FromObject(o));
    text->SetRect(512, 384, 200, 24);
    text->SetVisible(true);
    text->SetText("Hi");
    Draw();
    ASSERT_EQ(device.placed.size(), 1u);
    EXPECT_EQ(device.placed[0].text, "Hi");
    // 512 × 800 / 1024 = 400 across and 384 × 600 / 768 = 300 down.
    EXPECT_EQ(device.placed[0].x, 400);
    EXPECT_EQ(device.placed[0].y, 300);
    text->SetCenter(true);
    Draw();
    ASSERT_EQ(device.placed.size(), 1u);
    EXPECT_GT(device.placed[0].x, 400);
    // The box is 156 target pixels wide, so a text of no width would start at 400 + 78 = 478. Real
    // text must start before that, and the check needs no exact font width.
    EXPECT_LT(device.placed[0].x, 400 + 200 * 800 / 1024 / 2);
    EXPECT_EQ(device.dcs, 0) << "every device context is given back";
}

TEST_F(PanelorDraw, TheCursorCarriesTheDragBitmapAndTheConsoleDarkensItsBand)
{
    // Cursor mode is off in a new object, so it is switched on before the description with the
    // cursor is loaded.
    gui->m_bCursorModeAvailable = true;
    Load({{"Arrow",
           {{"type", "cursor"},
            {"image", "img.bmp"},
            {"rect", "0,0,32,32"},
            {"texrect", "0,0,32,32"},
            {"cursorrect", "0,0,1024,768"},
            {"visible", "1"}}}});
    PlainObject item;
    rts.Track(&item, "Item");
    ASSERT_TRUE(gui->SetDragObject(item.GetHandle(), "img.bmp"));
    // The drag call gave just an object and a file name, so size and texture rectangle are set
    // here to make the expected vertices known.
    gui->GetDragObject()->SetSize(16, 16);
    gui->GetDragObject()->SetTexRect(0, 0, 16, 16);
    tagMouseState* mouse = gui->GetMouseState();
    // There is no input device in this fixture, so the position is written straight into the GUI's
    // state and passed down the tree by hand.
    mouse->guiX = 300, mouse->guiY = 400;
    gui->Root()->HandleMouse(0, 0, mouse);
    ASSERT_EQ(Draw().size(), 2u);
    // First the drag bitmap at 0.55, then the cursor, both at the mouse.
    EXPECT_EQ(V(0, 0).diffuse >> 24, DWORD(0.55f * 255.0f + 0.5f));
    EXPECT_FLOAT_EQ(V(0, 0).x, 299.5f);
    // Both pictures hang from the same point and differ in height: 768 - 400 - 16 + 0.5 = 352.5
    // here, and 336.5 for the cursor, which is 32 high.
    EXPECT_FLOAT_EQ(V(0, 0).z, 768.0f - 400 - 16 + 0.5f);
    EXPECT_EQ(V(1, 0).diffuse, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(V(1, 0).x, 299.5f);
    EXPECT_FLOAT_EQ(V(1, 0).z, 768.0f - 400 - 32 + 0.5f);
    EXPECT_EQ(Handle(gui->GetDragObject()->GetScript()), item.GetHandle());

    // The console: a band over the top 120 units halved to 0.35 grey, then its lines.
    gui->OnKey(41, false);
    gui->OnKey(41, true);
    ASSERT_TRUE(gui->IsConsoleOpen());
    const auto draws = Draw();
    // The drag bitmap, the cursor and then the band. Text is not among the draws, so the console's
    // lines are read from the placed strings.
    ASSERT_EQ(draws.size(), 3u);
    const CRecordingDevice::CDraw& band = draws[2];
    EXPECT_EQ(band.fvf, 0x1C2u);
    EXPECT_EQ(band.vertexCount, 4u);
    // 0.35 × 255 is 89.25, which becomes 89 or 0x59 in each colour channel.
    EXPECT_EQ(V(2, 0).diffuse, 0xFF000000u | 0x595959u);
    // The band covers 768 - 120 = 648 up to 768, on whole units and without the half-pixel shift
    // of the widgets.
    EXPECT_FLOAT_EQ(V(2, 0).z, 648.0f);
    EXPECT_FLOAT_EQ(V(2, 2).z, 768.0f);
    EXPECT_FLOAT_EQ(V(2, 2).x, 1024.0f);
    // The source counts for nothing and the picture is multiplied by the source colour, so the
    // band darkens what lies beneath instead of covering it.
    EXPECT_EQ(device.states.blendSrc, 0u);
    EXPECT_EQ(device.states.blendDst, 2u);
    std::vector<std::string> lines;
    for (const auto& t : device.placed)
        lines.push_back(t.text);
    // The console has five lines, but the unused ones place no text.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Welcome to the GUI console. Type the command and press enter to execute.", "> "}));
}
} // namespace

namespace
{
// An active child GUI: "gloGUI" draws its tree, halves the whole picture with one quad, and the
// child draws on top; an inactive child, or a parent of another name, draws no quad.
TEST_F(PanelorDraw, AnActiveChildGuiDimsTheGameGuiUnderIt)
{
    Load({{"Pic", {{"type", "bitmap"}, {"image", "img.bmp"}, {"rect", "0,0,64,100"}, {"visible", "1"}}}});
    Panelor child(NewGuid(), CLSID_Panelor, nullptr);
    // The parent's handle is what ties the two GUIs together; the child is drawn by the parent's
    // DrawGUI and needs no call of its own.
    rts.Add(&child, "Inventory", gui->GetHandle());
    child.SetLoading(false);
    const std::string ini = guiwriter::Description(
        {{"Bag", {{"type", "bitmap"}, {"image", "img.bmp"}, {"rect", "100,100,32,32"}, {"visible", "1"}}}});
    rts.files.Add("child.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()));
    char desc[] = "child.ini";
    ASSERT_TRUE(child.SetDescFile(desc));
    child.AfterLoad();

    EXPECT_EQ(Draw().size(), 1u) << "an inactive child is not drawn";
    // Activity is held by the runtime, so the same parent goes from one draw to three without
    // being loaded again.
    rts.SetActive(child.GetHandle(), true);
    const auto draws = Draw();
    ASSERT_EQ(draws.size(), 3u);
    // The tree, the quad over the whole GUI in half grey blended (zero, source colour), the child.
    const CRecordingDevice::CDraw& shade = draws[1];
    EXPECT_EQ(shade.type, 6u);
    EXPECT_EQ(shade.fvf, 0x1C2u);
    EXPECT_EQ(shade.vertexCount, 4u);
    const float corners[4][2] = {{0, 0}, {1024, 0}, {1024, 768}, {0, 768}};
    for (int i = 0; i < 4; ++i)
    {
        // Half grey is 0.5 × 255 = 127.5, rounded up to 128 or 0x80.
        EXPECT_EQ(V(1, i).diffuse, 0xFF808080u) << i;
        EXPECT_FLOAT_EQ(V(1, i).x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(V(1, i).y, 1.0f) << i;
        EXPECT_FLOAT_EQ(V(1, i).z, corners[i][1]) << i;
    }
    EXPECT_EQ(draws[2].textures[0], Widget<CGUIBitmap>("Pic")->GetTexture()) << "the child's picture, shared";
    // The child's picture lies at x 100, less the half pixel, which also shows that draw 2 is the
    // child's and not the parent's at -0.5.
    EXPECT_FLOAT_EQ(V(2, 0).x, 99.5f);
    // The child's own draw sets blending back to source alpha.
    EXPECT_EQ(device.states.blendSrc, 4u);
    // The shade left a multiplying blend behind. Had the child not set its own, its picture would
    // darken the screen instead of appearing on it.
    EXPECT_EQ(device.states.blendDst, 5u);

    // Only the game's GUI dims under a child.
    rts.Remove(gui->GetHandle());
    // Registering the same object again under another name changes nothing but the name. Two draws
    // remain, the parent's tree and the child, without the quad between them.
    rts.Track(gui.get(), "menuGUI");
    EXPECT_EQ(Draw().size(), 2u);
    // The child is a local object and is destroyed at the end of this test, before the runtime, so
    // it is taken out of the runtime first.
    rts.Remove(child.GetHandle());
}
} // namespace
