/*
 * Exercises the device through its public calls and judges it by the pixels in the back buffer,
 * the returned values and the debug lines it wrote. Most tests use the fixture's open device; two
 * start without one, to look at a fresh device and at the loadable module. The drawing tests clear
 * the frame first, so a pixel that was not drawn has a known colour. Several also require that no
 * debug line was written.
 */
#include "DeviceFixture.h"

#include "PixelwerkCore.h"

#include "plat/Font.h"
#include "plat/Module.h"

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
struct LitVertex
{
    float x, y, z, nx, ny, nz;
};
struct TexVertex
{
    float x, y, z, u, v;
};
} // namespace

TEST_F(DeviceFixture, OpensAtTheWindowedModeAndDrawsALitAndATexturedTriangle)
{
    EXPECT_EQ(dev->GetScreenFormat().code, PF_X8R8G8B8);
    std::uint32_t w = 0, h = 0;
    dev->GetTargetSize(&w, &h);
    EXPECT_EQ(w, std::uint32_t(m_width));
    EXPECT_EQ(h, std::uint32_t(m_height));

    dev->BeginScene();
    Frame(0, 0, 1);
    // Camera space: x right, y forward, z up; the default projection sees 45 degrees each way.
    CRELight light;
    light.type = RELIGHT_DIRECTIONAL;
    // The light travels along y and the normals point back along -y, so the diffuse part is at its
    // full strength: 0.8, 0.4 and 0.2 of 255 are the 204, 102 and 51 expected below.
    light.direction = {0, 1, 0};
    light.diffuse[0] = 0.8f, light.diffuse[1] = 0.4f, light.diffuse[2] = 0.2f;
    dev->SetLight(0, true, &light);
    const CREMaterial white;
    dev->SetMaterial(&white);
    dev->EnableLighting(true);
    const LitVertex lit[3] = {{-1.6f, 2, -1, 0, -1, 0}, {-0.2f, 2, -1, 0, -1, 0}, {-0.9f, 2, 1, 0, -1, 0}};
    dev->DrawPrimitive(2, 0x012, lit, 3);

    dev->EnableLighting(false);
    std::vector<std::uint32_t> store;
    const CREPixelFormat hint(PF_X8R8G8B8);
    const int tex = dev->CreateTexture("green", Image(store, 4, 4, 0xFF30C060), false, &hint);
    // An ASSERT ends the test here, so a failed creation does not reach the drawing calls.
    ASSERT_GE(tex, 0);
    dev->SetTexture(0, tex);
    dev->SetStageOperation(0, 2);
    const TexVertex textured[3] = {{0.2f, 2, -1, 0, 0}, {1.6f, 2, -1, 1, 0}, {0.9f, 2, 1, 0.5f, 1}};
    dev->DrawPrimitive(2, 0x102, textured, 3);
    dev->EndScene();
    EXPECT_TRUE(dev->Present());

    // The triangle is centred on x -0.9 at distance 2, which is -0.45 of the half width: 80 - 36 =
    // 44. The textured one mirrors it at 80 + 36 = 116.
    EXPECT_TRUE(Near(Pixel(44, 70), {204, 102, 51}));
    EXPECT_TRUE(Near(Pixel(116, 70), {0x30, 0xC0, 0x60}));
    // Two corners, a point above and one in the gap between the triangles must still show the blue
    // of the clear.
    for (auto [x, y] : {std::pair{2, 2}, {80, 10}, {80, 70}, {157, 117}})
        EXPECT_TRUE(Near(Pixel(x, y), {0, 0, 255})) << x << "," << y;
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

TEST_F(DeviceFixture, ScreenSpaceQuadsCoverExactlyTheirPixels)
{
    Frame(0, 0, 0);
    // Depth testing is switched off so that only the quad's edges decide which pixels change.
    dev->SetZBufferState(false, false, 7);
    Quad(10, 20, 30, 40, 0xFFFF8000);
    // A width of 30 from 10 covers columns 10 to 39, and a height of 40 from 20 covers rows 20 to
    // 59. The checks take the first and last pixel inside and a neighbour beyond each edge.
    for (auto [x, y, inside] :
         {std::tuple{10, 20, true}, {39, 59, true}, {9, 20, false}, {40, 30, false}, {20, 19, false}, {20, 60, false}})
        EXPECT_TRUE(Near(Pixel(x, y), inside ? Rgb{255, 128, 0} : Rgb{0, 0, 0})) << x << "," << y;
}

TEST_F(DeviceFixture, TextLandsAtItsPositionInItsColour)
{
    Frame(0, 0, 0);
    const float colour[3] = {1, 0.5f, 0};
    dev->DrawText(nullptr, colour, "||||", 20, 30);
    // The top-left of the text cell is at (20, 30): nothing above or left of it is touched, and
    // the bars' cores carry the colour 255, 127, 0.
    int full = 0, outside = 0;
    const std::vector<Rgb> all = Snapshot();
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            const Rgb p = all[std::size_t(y) * m_width + x];
            // Any pixel that is not black counts as touched, so faint edges of the glyphs are also
            // held to the bounds.
            if (p.r == 0 && p.g == 0 && p.b == 0)
                continue;
            if (x < 20 || y < 30 || y > 30 + 20)
                ++outside;
            // DrawText drops the fraction of 0.5 * 255, hence 127 for green.
            if (Near(p, {255, 127, 0}))
                ++full;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(full, 10);
}

// The pixels of the back buffer that carry the colour, and the rows they span.
struct Coloured
{
    int count = 0;
    // The start values lie beyond any row, so the first match sets both; with no match, bottom
    // stays -1.
    int top = 1 << 30, bottom = -1;
};

Coloured CountColoured(const std::vector<Rgb>& pixels, int width, const Rgb& colour)
{
    Coloured out;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (Near(pixels[i], colour))
        {
            ++out.count;
            // Dividing the running index by the width gives the row: at width 160, index 330 is in
            // row 2.
            out.top = std::min(out.top, int(i / width));
            out.bottom = std::max(out.bottom, int(i / width));
        }
    return out;
}

// Repeats, changes and skips texts across frames, so a result kept from an earlier draw would show
// up as a wrong count, colour or height.
TEST_F(DeviceFixture, ATextDrawnAgainShowsWhatIsDrawnNowInItsFontAndColour)
{
    const float orange[3] = {1, 0.5f, 0}, blue[3] = {0, 0, 1};
    const Rgb orangeRgb{255, 127, 0}, blueRgb{0, 0, 255};
    auto font = plat::Font::Open("Arial", 20);
    ASSERT_TRUE(font);
    auto draw = [&](const plat::Font* f, const float* colour, const char* text)
    {
        // The frame is cleared before each text, so the snapshot holds only the newest one.
        Frame(0, 0, 0);
        dev->DrawText(reinterpret_cast<HFONT>(const_cast<plat::Font*>(f)), colour, text, 20, 30);
        return Snapshot();
    };
    // What the font gives for a text: the pixels the device is to colour.
    auto covered = [](const plat::Font& f, const char16_t* text)
    {
        const plat::TextCoverage c = f.Render(text);
        // Fully covered pixels take the pure text colour, while partly covered ones mix with the
        // black behind them, so the count takes 255 only.
        return int(std::count(c.pixels.begin(), c.pixels.end(), std::uint8_t(255)));
    };
    // Four bars, then one.
    const Coloured four = CountColoured(draw(font.get(), orange, "||||"), m_width, orangeRgb);
    EXPECT_EQ(four.count, covered(*font, u"||||"));
    const Coloured one = CountColoured(draw(font.get(), orange, "|"), m_width, orangeRgb);
    EXPECT_EQ(one.count, covered(*font, u"|"));
    // Four bars should have about four times the pixels of one; asking for more than three times
    // leaves some room.
    EXPECT_LT(one.count * 3, four.count);
    // The first text again, in the frame after; then in another colour.
    dev->Present();
    EXPECT_EQ(CountColoured(draw(font.get(), orange, "||||"), m_width, orangeRgb).count, four.count);
    const std::vector<Rgb> inBlue = draw(font.get(), blue, "||||");
    // Orange must be gone entirely, which shows that the same text in a new colour is not drawn
    // with the old one.
    EXPECT_EQ(CountColoured(inBlue, m_width, orangeRgb).count, 0);
    EXPECT_EQ(CountColoured(inBlue, m_width, blueRgb).count, four.count);
    // A text not drawn for a frame is drawn as it is the next time.
    dev->Present();
    dev->Present();
    EXPECT_EQ(CountColoured(draw(font.get(), orange, "|"), m_width, orangeRgb).count, one.count);
    // A font made after the first is gone, perhaps in its place: its own, taller bar.
    font.reset();
    auto tall = plat::Font::Open("Arial", 40);
    ASSERT_TRUE(tall);
    const Coloured high = CountColoured(draw(tall.get(), orange, "|"), m_width, orangeRgb);
    // Doubling the font size should about double the bar; the limit of one and a half times allows
    // for rounding to whole pixels.
    EXPECT_GT(high.bottom - high.top, (one.bottom - one.top) * 3 / 2);
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

// Saves a frame, reads the file back through the decoder and compares size and colours, so writer
// and reader are tested together.
TEST_F(DeviceFixture, AFrameIsSavedAsABmpScreenshot)
{
    Frame(1, 0, 0);
    dev->SetZBufferState(false, false, 7);
    Quad(0, 0, 10, 10, 0xFF00FF00);
    const char* path = "shot.bmp";
    ASSERT_TRUE(pw::SaveScreenshot(dev, path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CREImage image;
    ASSERT_TRUE(pw::DecodeBMP(file.data(), file.size(), image));
    EXPECT_EQ(image.uiWidth, std::uint32_t(m_width));
    EXPECT_EQ(image.uiHeight, std::uint32_t(m_height));
    auto at = [&](int x, int y)
    {
        const std::uint8_t* p = image.Row(std::uint32_t(y)) + 3 * x;
        // The decoded pixels have three bytes each in the order blue, green, red, so the order is
        // reversed here.
        return Rgb{p[2], p[1], p[0]};
    };
    // The first point is inside the green quad and the second well outside it, on the red of the
    // clear.
    EXPECT_TRUE(Near(at(5, 5), {0, 255, 0}));
    EXPECT_TRUE(Near(at(50, 50), {255, 0, 0}));
    std::remove(path);
}

// Four calls are wrong in different ways: no vertices, an index of 7 with three vertices, no
// indices, and an unknown primitive type. Each must draw nothing and write one debug line.
TEST_F(DeviceFixture, BadDrawsAreRefusedAndReported)
{
    Frame(0, 0, 0);
    dev->SetZBufferState(false, false, 7);
    dev->DrawPrimitive(2, 0x102, nullptr, 3);
    const TexVertex v[3] = {{-1, 2, -1, 0, 0}, {1, 2, -1, 0, 0}, {0, 2, 1, 0, 0}};
    const std::uint16_t outOfRange[3] = {0, 1, 7};
    dev->DrawIndexedPrimitive(2, 0x102, v, 3, outOfRange, 3);
    dev->DrawIndexedPrimitive(2, 0x102, v, 3, nullptr, 3);
    dev->DrawPrimitive(9, 0x102, v, 3); // no such primitive type
    EXPECT_TRUE(Near(Pixel(80, 60), {0, 0, 0}));
    // The lines are indexed below, so a wrong number must end the test first.
    ASSERT_EQ(Lines().size(), 4u);
    // Finding the text at position 0 makes this a prefix test. It stops before the line number,
    // which would change with any edit of the source.
    EXPECT_EQ(Lines()[0].rfind("Glimmhaus: DirectX-Error in File dxRender, Line ", 0), 0u) << Lines()[0];
    EXPECT_NE(Lines()[0].find("Error-Code: 80070057 (DDERR_INVALIDPARAMS)\n"), std::string::npos) << Lines()[0];
}

TEST_F(DeviceFixture, AClosedDeviceDoesNothingAndAModeOutsideTheListFails)
{
    std::vector<std::uint32_t> store;
    const CREPixelFormat hint;
    const int tex = dev->CreateTexture("t", Image(store, 4, 4, 0xFFFFFFFF), false, &hint);
    // The texture is still bound to a stage when the device closes, so Close is tested with one in
    // use.
    dev->SetTexture(0, tex);
    dev->Close();
    // The handle was valid before Close and must now count as dead.
    EXPECT_EQ(dev->GetTextureWidth(tex), 0u);
    EXPECT_EQ(dev->CreateTexture("t", Image(store, 4, 4, 0xFFFFFFFF), false, &hint), -1);
    std::int32_t pitch = 7;
    EXPECT_EQ(dev->LockBackBuffer(&pitch), nullptr);
    EXPECT_FALSE(dev->Present());
    EXPECT_EQ(dev->GetBackBufferDC(), nullptr);
    std::uint32_t w = 99;
    // Both pointers name the same variable; its 99 must survive, because a closed device writes no
    // size.
    dev->GetTargetSize(&w, &w);
    EXPECT_EQ(w, 99u);
    const TexVertex v[3] = {};
    dev->DrawPrimitive(2, 0x102, v, 3);
    dev->DrawText(nullptr, nullptr, "x", 0, 0);
    EXPECT_EQ(dev->GetScreenFormat().code, PF_X8R8G8B8); // the last open's format stays

    const CREDisplayMode bad{true, 123, 45, 16, 0};
    EXPECT_FALSE(dev->Open(m_window->Handle(), &bad, nullptr));
    // The size and depth given here are no obstacle to opening a windowed mode: the same mode
    // succeeds below once a window is passed.
    CREDisplayMode windowed{false, 1, 1, 8, 0};
    EXPECT_FALSE(dev->Open(nullptr, &windowed, nullptr)); // the device needs a window to draw in
    EXPECT_TRUE(dev->Open(m_window->Handle(), &windowed, nullptr));
    // Neither calls on a closed device nor refused opens write a debug line.
    EXPECT_TRUE(Lines().empty());
}

TEST(DeviceLibrary, AFreshDeviceIsClosedWithTheDefaultFormat)
{
    CDXDevice device;
    EXPECT_EQ(device.GetScreenFormat().code, PF_R5G6B5);
    EXPECT_FALSE(device.HasMultiTexture());
    // The list of modes is empty until EnumerateDrivers has run.
    EXPECT_EQ(device.GetDisplayModes(nullptr, 0), 0);
    device.EnumerateDrivers();
    const int count = device.GetDisplayModes(nullptr, 0);
    ASSERT_GT(count, 1);
    CREDisplayMode one[1];
    // The full count is returned even when the buffer has room for a single mode, so a caller can
    // tell that there are more.
    EXPECT_EQ(device.GetDisplayModes(one, 1), count);
    EXPECT_FALSE(one[0].bFullscreen);
    std::vector<CREDisplayMode> modes(std::size_t(count), CREDisplayMode{});
    device.GetDisplayModes(modes.data(), std::uint32_t(count));
    // The windowed mode comes first and is the only one; the loop therefore starts at 1.
    for (std::size_t i = 1; i < modes.size(); ++i)
    {
        EXPECT_TRUE(modes[i].bFullscreen);
        EXPECT_GE(modes[i].uiWidth, 640u);
        EXPECT_TRUE(modes[i].uiDepth == 16 || modes[i].uiDepth == 24 || modes[i].uiDepth == 32);
    }
}

TEST_F(DeviceFixture, OpensFullscreenAtEachListedDepth)
{
    std::vector<CREDisplayMode> modes(std::size_t(dev->GetDisplayModes(nullptr, 0)));
    dev->GetDisplayModes(modes.data(), std::uint32_t(modes.size()));
    for (std::uint32_t depth : {16u, 24u, 32u})
    {
        const auto full =
            std::find_if(modes.begin(), modes.end(),
                         [depth](const CREDisplayMode& m) { return m.bFullscreen && m.uiDepth == depth; });
        // Ends the test before the end iterator could be dereferenced.
        ASSERT_NE(full, modes.end()) << depth;
        // On the first pass the device is still open from SetUp, so this also covers opening a
        // device that is already open.
        ASSERT_TRUE(dev->Open(m_window->Handle(), &*full, nullptr)) << depth;
        EXPECT_EQ(dev->GetScreenFormat().bytesPerPixel * 8, depth);
        std::uint32_t w = 0, h = 0;
        dev->GetTargetSize(&w, &h);
        EXPECT_EQ(w, full->uiWidth);
        EXPECT_EQ(h, full->uiHeight);
        EXPECT_FALSE(dev->SetWindow(m_window->Handle())); // a fullscreen device keeps its window
        Frame(1, 0.5f, 0);
        EXPECT_TRUE(dev->Present());
        // Sixteen bits keep five or six bits a channel.
        EXPECT_TRUE(Near(Pixel(5, 5), {255, 128, 0}, depth == 16 ? 5 : 1)) << depth;
        dev->Close();
        // Closing must also bring the window out of fullscreen, ready for the next depth.
        EXPECT_FALSE(m_window->IsFullscreen());
    }
}

// Loads the device as a module and uses its two exported functions. LUDEX_GAME_DIR must be set,
// since the path is built from it without a test.
TEST(DeviceLibrary, TheModuleHandsOutOneDeviceAtATime)
{
    const std::string path = std::string(std::getenv("LUDEX_GAME_DIR")) + "/Blitzhaus.so";
    HMODULE module = plat::Module::Load(path.c_str());
    ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
    auto create = plat::Module::Function<RECreateRenderDeviceFn>(module, "CreateRenderDevice");
    auto destroy = plat::Module::Function<REDestroyRenderDeviceFn>(module, "DestroyRenderDevice");
    ASSERT_TRUE(create && destroy);
    CRenderEngine* first = create();
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->GetDisplayModes(nullptr, 0), 0);
    // Creating again destroys the earlier device, so the first pointer must not be used from here
    // on.
    CRenderEngine* second = create(); // the first one is gone
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetScreenFormat().code, PF_R5G6B5);
    destroy();
    // The second call finds no device left and must do no harm.
    destroy();
    // The module is freed last, because the device's code lives in it.
    plat::Module::Free(module);
}

TEST_F(DeviceFixture, AWindowOtherThanTheDevicesOwnIsRefused)
{
    // The picture can only be shown in the window the device was opened on.
    std::unique_ptr<plat::Window> other = plat::Window::Create("other", 80, 60, plat::Window::Hidden);
    ASSERT_TRUE(other) << plat::Window::LastError();
    EXPECT_FALSE(dev->SetWindow(other->Handle()));
    // No window at all is refused just like a foreign one; the device's own window is accepted.
    EXPECT_FALSE(dev->SetWindow(nullptr));
    EXPECT_TRUE(dev->SetWindow(m_window->Handle()));
    std::uint32_t w = 0, h = 0;
    dev->GetTargetSize(&w, &h);
    // The refused calls must not have changed the target to the other window's 80 x 60.
    EXPECT_EQ(w, std::uint32_t(m_width));
    dev->BeginScene();
    Frame(0, 1, 0);
    dev->EndScene();
    EXPECT_TRUE(dev->Present()) << "it still shows in its own window";
}
