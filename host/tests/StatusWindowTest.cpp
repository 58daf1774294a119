// The status list as the host window shows it, read back from the window under the headless
// video driver: each name at its place in the system font, grey until its step succeeds and
// green afterwards; the render device's frames take over once the game runs, and the list comes
// back while the game is suspended.
#include "HostFixture.h"
#include "PlatformServices.h"

#include <plat/Canvas.h>
#include <plat/Font.h>
#include <plat/MessageQueue.h>
#include <plat/Window.h>

#include <string>
#include <vector>

namespace
{
bool IsBlack(std::uint32_t rgb)
{
    return (rgb & 0xFFFFFF) == 0;
}

class StatusWindowTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE(KeepVideoLoaded()) << SDL_GetError();
    }

    // A host on the real window and render device; the window's picture is read after every
    // change of the status list.
    CLudex& MakeWindowedHost()
    {
        CLudex& host = MakeHost();
        UsePlatformWindow(host);
        CHostServices& services = host.Services();
        const auto record = services.showStatus;
        const auto show = CHostServices::Platform().showStatus;
        services.showStatus = [this, record, show](const CStatusList& list)
        {
            record(list);
            show(list);
            m_pictures.push_back(Shown(list.window));
        };
        m_statusMasks.clear();
        return host;
    }

    static plat::Canvas Shown(HWND handle)
    {
        plat::Canvas picture(0, 0);
        plat::Window* window = plat::Window::FromHandle(handle);
        EXPECT_NE(window, nullptr);
        if (window)
        {
            EXPECT_TRUE(window->ReadPicture(picture));
        }
        return picture;
    }

    // The picture shows every name at its place, green for the lines of the mask and grey for
    // the others, in the strokes of the system font; everything else is the black background.
    static ::testing::AssertionResult ShowsLines(const plat::Canvas& picture, unsigned greenMask)
    {
        const plat::Font* font = plat::Font::System();
        if (!font)
            return ::testing::AssertionFailure() << "no system font";
        if (picture.Width() < 640 || picture.Height() < 480)
            return ::testing::AssertionFailure() << "picture of " << picture.Width() << "x" << picture.Height();
        std::vector<bool> inText(std::size_t(picture.Width()) * picture.Height(), false);
        CStatusList names;
        for (int line = 0; line < CStatusList::kLineCount; ++line)
        {
            const bool green = (greenMask >> line & 1u) != 0;
            const std::uint32_t full = green ? CStatusList::kGreen : CStatusList::kGrey;
            const plat::TextCoverage text = font->Render(plat::Font::FromCp1252(names.Name(line)));
            const int x0 = CStatusList::LineX(), y0 = CStatusList::LineY(line);
            int strokes = 0, fullStrokes = 0;
            for (int y = 0; y < text.height; ++y)
                for (int x = 0; x < text.width; ++x)
                {
                    const unsigned coverage = text.pixels[std::size_t(y) * text.width + x];
                    const std::uint32_t shown = picture.Pixel(x0 + x, y0 + y);
                    inText[std::size_t(y0 + y) * picture.Width() + std::size_t(x0 + x)] = coverage != 0;
                    if (coverage == 0 && !IsBlack(shown))
                        return ::testing::AssertionFailure()
                               << names.Name(line) << ": paint beside the strokes at " << x << "," << y;
                    if (coverage >= 128 && IsBlack(shown))
                        return ::testing::AssertionFailure()
                               << names.Name(line) << ": a stroke missing at " << x << "," << y;
                    if (IsBlack(shown))
                        continue;
                    ++strokes;
                    fullStrokes += shown == full;
                    const unsigned r = shown >> 16 & 0xFF, g = shown >> 8 & 0xFF, b = shown & 0xFF;
                    const bool tint = green ? (r == 0 && b == 0) : (r == g && g == b && g <= 0x7F);
                    if (!tint)
                        return ::testing::AssertionFailure() << names.Name(line) << ": colour " << std::hex << shown
                                                             << " in a " << (green ? "green" : "grey") << " line";
                }
            if (strokes < 20 || fullStrokes == 0)
                return ::testing::AssertionFailure()
                       << names.Name(line) << ": " << strokes << " strokes, " << fullStrokes << " in the full colour";
        }
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                if (!inText[std::size_t(y) * picture.Width() + x] && !IsBlack(picture.Pixel(x, y)))
                    return ::testing::AssertionFailure() << "paint outside the lines at " << x << "," << y;
        return ::testing::AssertionSuccess();
    }

    std::vector<plat::Canvas> m_pictures;
};

TEST_F(StatusWindowTest, TheWindowShowsTheTenLinesTurningGreenInPlaceUntilTheDeviceFramesTakeOver)
{
    CLudex& host = MakeWindowedHost();
    host.Settings().testmode = true;
    ASSERT_TRUE(host.StartUp()) << host.ErrorCode();
    // Paints the window system asked for come between the changes and show the same lines.
    ASSERT_EQ(m_pictures.size(), m_statusMasks.size());
    for (std::size_t i = 0; i < m_pictures.size(); ++i)
        EXPECT_TRUE(ShowsLines(m_pictures[i], m_statusMasks[i])) << "picture " << i;
    EXPECT_EQ(Turns(m_statusMasks), StartUpTurns());

    // The game runs: its frames come from the render device, drawn on its own target while the
    // status list was painted on the window.
    m_clock.Advance(30);
    host.Tick();
    const plat::Canvas frame = Shown(host.Window());
    EXPECT_EQ(frame.Pixel(320, 300), 0x00FF00u); // test mode clears to green
    EXPECT_EQ(frame.Pixel(639, 479), 0x00FF00u);
    bool text = false;
    for (int y = 10; y < 26 && !text; ++y)
        for (int x = 10; x < 100 && !text; ++x)
            text = frame.Pixel(x, y) != 0x00FF00u;
    EXPECT_TRUE(text) << "the frame text";

    host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(RunUntilQuit(), 0);
}

TEST_F(StatusWindowTest, WhileTheGameIsSuspendedTheWindowShowsTheListAndRepaintsItWithoutTheDevice)
{
    CLudex& host = MakeWindowedHost();
    ASSERT_TRUE(host.StartUp()) << host.ErrorCode();
    int suspendedTicks = 2;
    const auto callback = [](void* p) -> BYTE { return --*static_cast<int*>(p) > 0 ? 1 : 0; };
    host.SetSuspendCallback(callback, GUID{}, &suspendedTicks);
    m_pictures.clear();
    host.Tick();
    ASSERT_EQ(host.State(), DWORD(CLudex::STATE_SUSPENDED));
    const unsigned kept = 1u << CStatusList::LINE_FILEMANAGER | 1u << CStatusList::LINE_VIDEOMANAGER;
    ASSERT_FALSE(m_pictures.empty());
    EXPECT_TRUE(ShowsLines(m_pictures.back(), kept));

    // Something else drew over the window; the window system asks for paint and the device
    // is closed: the status list comes back.
    plat::Window* window = plat::Window::FromHandle(host.Window());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Paint(plat::Canvas(640, 480, 0x336699)));
    EXPECT_EQ(Shown(host.Window()).Pixel(5, 5), 0x336699u);
    m_pictures.clear();
    EXPECT_EQ(host.WindowProc(host.Window(), plat::WM_PAINT, 0, 0), 0);
    ASSERT_EQ(m_pictures.size(), 1u);
    EXPECT_TRUE(ShowsLines(m_pictures[0], kept));

    // Resumption turns the lines green again as the managers come back.
    host.Tick();
    host.Tick();
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_RUNNING));
    ASSERT_FALSE(m_pictures.empty());
    EXPECT_TRUE(ShowsLines(m_pictures.back(), (1u << CStatusList::kLineCount) - 1));
    host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(RunUntilQuit(), 0);
}
} // namespace
