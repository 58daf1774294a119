// The host window on the platform: where it is placed on the screen, and the free-look camera of
// test mode on the platform's key state (keys pressed in the host window, as the window system
// reports them, move and turn the view while they are held).
#include "HostFixture.h"
#include "PlatformServices.h"

#include <plat/MessageQueue.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
struct SKeyCase
{
    SDL_Scancode key;
    float dx, dy, dz, dyaw, dpitch; // the sign of each change
};

class HostWindowTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE(KeepVideoLoaded()) << SDL_GetError();
    }

    // A key event of the host window, taken by the message loop as the window system's events are.
    static void Key(SDL_Scancode key, bool down)
    {
        SDL_Window* window = SDL_GL_GetCurrentWindow(); // the render device draws in the host's
        ASSERT_NE(window, nullptr);
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = SDL_GetWindowID(window);
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = key;
        event.key.keysym.sym = SDL_GetKeyFromScancode(key);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        plat::Message message;
        plat::MessageQueue::Current().Peek(message, false);
    }
};

TEST_F(HostWindowTest, AWindowedWindowIsCentredAndOneLargerThanTheScreenFillsItFromItsCorner)
{
    const CHostServices platform = CHostServices::Platform();
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0) << SDL_GetError();
    struct SPlacement
    {
        int width, height;
    };
    for (const SPlacement& mode : {SPlacement{320, 240}, SPlacement{screen.w + 500, screen.h + 300}})
    {
        SCOPED_TRACE(std::to_string(mode.width) + "x" + std::to_string(mode.height));
        const HWND handle = platform.createWindow("placement", false, mode.width, mode.height);
        plat::Window* window = plat::Window::FromHandle(handle);
        ASSERT_NE(window, nullptr);
        int width = 0, height = 0, x = -1, y = -1;
        window->ClientSize(width, height);
        window->Position(x, y);
        const int wantWidth = std::min(mode.width, screen.w), wantHeight = std::min(mode.height, screen.h);
        EXPECT_EQ(width, wantWidth);
        EXPECT_EQ(height, wantHeight);
        EXPECT_EQ(x, screen.x + (screen.w - wantWidth) / 2);
        EXPECT_EQ(y, screen.y + (screen.h - wantHeight) / 2);
        platform.destroyWindow(handle);
        EXPECT_EQ(plat::Window::FromHandle(handle), nullptr);
    }
}

TEST_F(HostWindowTest, EachKeyThatTestModePollsMovesTheViewWhileItIsHeld)
{
    CLudex& host = MakeHost();
    UsePlatformWindow(host);
    host.Settings().testmode = true;
    ASSERT_TRUE(host.StartUp()) << host.ErrorCode();
    ASSERT_EQ(host.State(), DWORD(CLudex::STATE_TESTMODE));
    host.Tick();

    // The moves first, while the view looks along +y; the turns last.
    const SKeyCase cases[] = {
        {SDL_SCANCODE_W, 0, 1, 0, 0, 0},      {SDL_SCANCODE_UP, 0, 1, 0, 0, 0},
        {SDL_SCANCODE_S, 0, -1, 0, 0, 0},     {SDL_SCANCODE_DOWN, 0, -1, 0, 0, 0},
        {SDL_SCANCODE_A, -1, 0, 0, 0, 0},     {SDL_SCANCODE_D, 1, 0, 0, 0, 0},
        {SDL_SCANCODE_R, 0, 0, 1, 0, 0},      {SDL_SCANCODE_F, 0, 0, -1, 0, 0},
        {SDL_SCANCODE_PAGEUP, 0, 0, 0, 0, 1}, {SDL_SCANCODE_PAGEDOWN, 0, 0, 0, 0, -1},
        {SDL_SCANCODE_LEFT, 0, 0, 0, 1, 0},   {SDL_SCANCODE_RIGHT, 0, 0, 0, -1, 0},
    };
    const auto sign = [](float change) { return std::fabs(change) < 1e-3f ? 0.0f : (change > 0 ? 1.0f : -1.0f); };
    for (const SKeyCase& c : cases)
    {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        ASSERT_NO_FATAL_FAILURE(Key(c.key, true));
        CFreeLookView before = host.View();
        m_clock.Advance(20);
        host.Tick();
        CFreeLookView after = host.View();
        EXPECT_EQ(sign(after.x - before.x), c.dx);
        EXPECT_EQ(sign(after.y - before.y), c.dy);
        EXPECT_EQ(sign(after.z - before.z), c.dz);
        EXPECT_EQ(sign(after.yaw - before.yaw), c.dyaw);
        EXPECT_EQ(sign(after.pitch - before.pitch), c.dpitch);

        // Released, the key moves nothing more.
        ASSERT_NO_FATAL_FAILURE(Key(c.key, false));
        before = host.View();
        m_clock.Advance(20);
        host.Tick();
        after = host.View();
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(after.z, before.z);
        EXPECT_EQ(after.yaw, before.yaw);
        EXPECT_EQ(after.pitch, before.pitch);
    }
    host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(RunUntilQuit(), 0);
}
} // namespace
