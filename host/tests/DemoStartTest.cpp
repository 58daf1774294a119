// The host on the demo world with the real window and render device under the headless video
// driver: it starts, draws test-mode frames and writes them as screenshots.
#include "HostFixture.h"

#include "IRTS.h"
#include "ISCO_RezitaCallback.h"

#include <plat/MessageQueue.h>
#include <plat/Window.h>

#include <SDL2/SDL.h>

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
        // The GL driver stays loaded when the window goes, so that what it keeps until the
        // process ends is still known by module when the leak check runs.
        static const bool glLoaded = plat::AcquireVideo() && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(glLoaded) << SDL_GetError();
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
    // The window, the device and the screenshots of the platform; the error box stays ours.
    const CHostServices platform = CHostServices::Platform();
    CHostServices& services = host.Services();
    services.createWindow = platform.createWindow;
    services.destroyWindow = platform.destroyWindow;
    services.selectDevice = platform.selectDevice;
    services.utility = platform.utility;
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
} // namespace
