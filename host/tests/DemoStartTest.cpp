// The host on the demo world with the real window and render device under the headless video
// driver: it starts, runs its start object frame by frame and shuts down in order; in test mode
// its frames become screenshots.
#include "HostFixture.h"
#include "PlatformServices.h"

#include "IRTS.h"
#include "ISCO_RezitaCallback.h"

#include <plat/MessageQueue.h>
#include <plat/Registry.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace
{
class DemoStartTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        const std::string game = std::getenv("LUDEX_GAME_DIR");
        if (!fs::exists(game + "/Data/TH.od2"))
            GTEST_SKIP() << "the demo game is not built";
        ASSERT_TRUE(KeepVideoLoaded()) << SDL_GetError();
        plat::Registry::DeleteKey(plat::Hive::CurrentUser, CHostSettings::kRegistryKey);
        plat::Registry::Flush();
        for (const char* file : {"Data/TH.od2", "Data/TH.oi2", "Data/1N.df", "Data/1N000001.cf", "BaseScr.pcs"})
            fs::copy_file(game + "/" + file, Base(file), fs::copy_options::overwrite_existing);
        // The demo's start object is a script: the real script plug-in and function library.
        fs::create_symlink(game + "/SCOs/Verbano.so", Base("SCOs/Verbano.so"));
        Remove("Rezita.so");
        fs::create_symlink(game + "/Rezita.so", Base("Rezita.so"));
    }

    // An int variable of a script object (global: of all script objects); -1 when missing.
    static int ScriptVariable(IRTS* rts, const char* object, const char* name, bool global)
    {
        Handle script;
        rts->GetObjectByName(&script, object);
        void* part = nullptr;
        if (script.IsNull() || !rts->QueryInterface(script, ID_ISCO_RezitaCallback, &part) || !part)
            return -1;
        auto* store = static_cast<ISCO_RezitaCallback*>(part);
        void* data = nullptr;
        DWORD size = 0;
        const bool found = global ? store->GetGlobalVar(name, &data, &size) : store->GetVar(name, &data, &size);
        int value = -1;
        if (found && size == sizeof(value))
            std::memcpy(&value, data, sizeof(value));
        store->ReleaseInterface();
        return value;
    }
};

TEST_F(DemoStartTest, TheDemoWorldStartsOnTheRealDeviceAndItsFramesBecomeScreenshots)
{
    CLudex& host = MakeHost();
    UsePlatformWindow(host);
    host.Settings().testmode = true;
    ASSERT_TRUE(host.StartUp()) << host.ErrorCode();
    EXPECT_EQ(m_statusMasks.back(), (1u << CStatusList::kLineCount) - 1);
    EXPECT_TRUE(host.Runtime()->IsDBLoaded());
    // Activating the start object ran its script once, from the compound file.
    EXPECT_EQ(ScriptVariable(host.Runtime(), "gloStart", "starts", true), 1);
    const int dice = ScriptVariable(host.Runtime(), "gloStart", "dice", false);
    EXPECT_TRUE(dice >= 1 && dice <= 6) << dice;
    for (int i = 0; i < 3; ++i)
    {
        m_clock.Advance(30);
        host.Tick();
    }
    host.WindowProc(host.Window(), plat::WM_KEYDOWN, 0x7B, 0);
    std::ifstream file(Base("Screenshot0000.bmp"), std::ios::binary);
    const std::string shot((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GE(shot.size(), 54u + 640u * 480u * 3u);
    EXPECT_EQ(shot.substr(0, 2), "BM");
    // Test mode clears to green; the frame text sits in the top left corner, the bottom row
    // (first in the file) is all background.
    const std::size_t pixels = std::uint8_t(shot[10]) | std::uint8_t(shot[11]) << 8;
    EXPECT_EQ(std::uint8_t(shot[pixels]), 0);       // blue
    EXPECT_EQ(std::uint8_t(shot[pixels + 1]), 255); // green
    EXPECT_EQ(std::uint8_t(shot[pixels + 2]), 0);   // red
    host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(host.ErrorCode(), 0);
    EXPECT_EQ(RunUntilQuit(), 0);
}
TEST_F(DemoStartTest, TheDemoWorldRunsItsStartObjectAndClosingTheWindowShutsDownInOrder)
{
    CLudex& host = MakeHost();
    UsePlatformWindow(host);
    ASSERT_TRUE(host.StartUp()) << host.ErrorCode();
    EXPECT_EQ(Turns(m_statusMasks), StartUpTurns());
    IRTS* rts = host.Runtime();
    ASSERT_NE(rts, nullptr);
    EXPECT_TRUE(rts->IsDBLoaded());
    Handle start;
    rts->GetObjectByName(&start, host.Settings().startobj.c_str());
    ASSERT_FALSE(start == 0) << host.Settings().startobj;
    // A plain script object runs once when activated and is inactive afterwards.
    EXPECT_EQ(ScriptVariable(rts, "gloStart", "starts", true), 1);
    EXPECT_FALSE(rts->IsActive(start));

    const DWORD before = rts->GetTime();
    for (int i = 0; i < 5; ++i)
    {
        m_clock.Advance(40);
        host.Tick();
    }
    EXPECT_GT(rts->GetTime(), before);
    host.WindowProc(host.Window(), plat::WM_KEYDOWN, 0x7B, 0);
    std::ifstream file(Base("Screenshot0000.bmp"), std::ios::binary);
    const std::string shot((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GE(shot.size(), 54u + 640u * 480u * 3u);
    EXPECT_EQ(shot.substr(0, 2), "BM");

    m_statusMasks.clear();
    // The window's close box: the window system's event goes through the message loop.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Window* window = SDL_GL_GetCurrentWindow(); // the render device draws in the host's
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(SDL_GetWindowData(window, "plat"), plat::Window::FromHandle(host.Window()));
    close.window.windowID = SDL_GetWindowID(window);
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    EXPECT_EQ(RunUntilQuit(), 0);
    EXPECT_EQ(host.ErrorCode(), 0);
    EXPECT_EQ(host.Runtime(), nullptr);
    EXPECT_EQ(Turns(m_statusMasks), ShutDownTurns());
    EXPECT_EQ(host.Window(), nullptr);
    EXPECT_FALSE(fs::exists(Base("Data/newgame.od2")));
    EXPECT_FALSE(fs::exists(Base("Data/newgame.oi2")));
    plat::Registry::Reload();
    EXPECT_TRUE(plat::Registry::KeyExists(plat::Hive::CurrentUser, CHostSettings::kRegistryKey));
}
} // namespace
