// The host on the demo world with the real window and render device under the headless video
// driver: it starts, runs its start object, shows the scene through the world's camera frame by
// frame and shuts down in order; its frames become screenshots.
#include "HostFixture.h"
#include "PlatformServices.h"

#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_RezitaCallback.h"

#include <plat/MessageQueue.h>
#include <plat/Registry.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace
{
struct Rgb
{
    int r, g, b;
};

// A 24-bit screenshot, read back from its file.
class Shot
{
public:
    explicit Shot(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        m_Bytes.assign(std::istreambuf_iterator<char>(file), {});
        if (m_Bytes.size() < 54 || m_Bytes.compare(0, 2, "BM") != 0)
            return;
        m_Offset = U32(10);
        m_Width = int(U32(18));
        m_Height = int(U32(22));
        m_Stride = (std::size_t(m_Width) * 3 + 3) & ~std::size_t(3);
        if (U32(28) >> 16 != 0 || (U32(28) & 0xFFFF) != 24 || m_Offset + m_Stride * m_Height > m_Bytes.size())
            m_Width = m_Height = 0;
    }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // (0, 0) is the top left corner, as on the screen.
    Rgb At(int x, int y) const
    {
        const std::size_t at = m_Offset + std::size_t(m_Height - 1 - y) * m_Stride + std::size_t(x) * 3;
        return {std::uint8_t(m_Bytes[at + 2]), std::uint8_t(m_Bytes[at + 1]), std::uint8_t(m_Bytes[at])};
    }

private:
    std::uint32_t U32(std::size_t at) const
    {
        std::uint32_t v = 0;
        std::memcpy(&v, m_Bytes.data() + at, 4);
        return v;
    }
    std::string m_Bytes;
    std::size_t m_Offset = 0, m_Stride = 0;
    int m_Width = 0, m_Height = 0;
};

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        if (level >= 1)
            all += std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : "") + "\n";
    }
    void OnClose(HANDLE) override {}
    std::string all;
};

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
        // The demo's objects come from the real plug-ins; its start object is a script, run by
        // the real function library.
        for (const fs::directory_entry& plugin : fs::directory_iterator(game + "/SCOs"))
        {
            const std::string target = Base("SCOs/" + plugin.path().filename().string());
            if (plugin.path().extension() == ".so" && !fs::exists(fs::symlink_status(target)))
                fs::create_symlink(plugin.path(), target);
        }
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
    // Test mode clears to green and draws the camera's level from its free-look view: the sky
    // covers the clear colour.
    const Shot frame(Base("Screenshot0000.bmp"));
    ASSERT_EQ(frame.Width(), 640);
    for (const auto& [x, y] : {std::pair{2, 470}, std::pair{320, 20}, std::pair{630, 240}})
    {
        const Rgb p = frame.At(x, y);
        EXPECT_FALSE(p.r == 0 && p.g == 255 && p.b == 0) << x << "," << y;
    }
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
TEST_F(DemoStartTest, TheStartScriptTurnsTheSceneOnAndTheCameraShowsItUnderTheSky)
{
    CLudex& host = MakeHost();
    UsePlatformWindow(host);
    ASSERT_TRUE(host.StartUp()) << host.ErrorCode();
    IRTS* rts = host.Runtime();
    Messages messages;
    rts->SetMessageListener(&messages);
    EXPECT_EQ(ScriptVariable(rts, "gloStart", "starts", true), 1) << "the start script ran";
    // The camera's own view: the camera path that would show the rooms first does not start, and
    // the player, who would see through the camera from his eyes, steps out.
    Handle hero, tour;
    rts->GetObjectByName(&hero, "Hero");
    rts->GetObjectByName(&tour, "tourStarter");
    ASSERT_TRUE(rts->IsActive(hero));
    ASSERT_TRUE(rts->IsActive(tour));
    rts->Deactivate(Handle(), tour, true);
    rts->Deactivate(Handle(), hero, true);
    Handle camera, starter, sparks, hum;
    rts->GetObjectByName(&camera, "DemoCam");
    rts->GetObjectByName(&starter, "starter");
    rts->GetObjectByName(&sparks, "sparks");
    rts->GetObjectByName(&hum, "hum");
    ASSERT_FALSE(camera.IsNull());
    // The script made the camera current and started the timer and the hum.
    EXPECT_EQ(*rts->GetCamera(), camera);
    EXPECT_TRUE(rts->IsActive(camera));
    EXPECT_TRUE(rts->IsActive(starter));
    EXPECT_TRUE(rts->IsActive(hum));
    EXPECT_FALSE(rts->IsActive(sparks));

    for (int i = 0; i < 10; ++i)
    {
        m_clock.Advance(40);
        host.Tick();
    }
    host.WindowProc(host.Window(), plat::WM_KEYDOWN, 0x7B, 0);
    const Shot frame(Base("Screenshot0000.bmp"));
    ASSERT_EQ(frame.Width(), 640) << messages.all;
    ASSERT_EQ(frame.Height(), 480);
    // The camera stands in the manor's hall and clears to black; the lit walls, floor and ceiling
    // and, through the window in the north wall, the sky's universe cube, cloud dome and horizon
    // cover all of it: clouds and blue sky in the window's upper part (x 40..600, y 140..250 on
    // the screen), the band's green hills across the middle. The sign stands right of the
    // centre, in front of the hills.
    int black = 0, sky = 0, hills = 0, sign = 0;
    for (int y = 0; y < 480; y += 4)
        for (int x = 0; x < 640; x += 4)
        {
            const Rgb p = frame.At(x, y);
            black += p.r + p.g + p.b < 12;
            sky += y >= 140 && y < 250 && x >= 40 && x < 600 && p.b > 120 && p.b >= p.r && p.b >= p.g;
            hills += y > 200 && y < 400 && p.g > p.r && p.g > p.b && p.g > 40;
            sign += x > 320 && p.r > 150 && p.r > p.g + 60 && p.r > p.b + 60;
        }
    EXPECT_EQ(black, 0) << messages.all;
    EXPECT_EQ(sky, (250 - 140 + 3) / 4 * (600 - 40) / 4) << "the window's upper part is clouds and blue sky";
    EXPECT_GT(hills, 400) << "the horizon band's hills";
    EXPECT_GT(sign, 200) << "the billboard";

    // Three seconds in, the one-shot timer turns the sparks on and goes off itself.
    for (int t = 0; t < 3000; t += 100)
    {
        m_clock.Advance(100);
        host.Tick();
    }
    EXPECT_TRUE(rts->IsActive(sparks));
    EXPECT_FALSE(rts->IsActive(starter));
    for (int i = 0; i < 10; ++i)
    {
        m_clock.Advance(40);
        host.Tick();
    }
    host.WindowProc(host.Window(), plat::WM_KEYDOWN, 0x7B, 0);
    const Shot later(Base("Screenshot0001.bmp"));
    ASSERT_EQ(later.Width(), 640);
    int sparkPixels = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 320; x += 2)
        {
            const Rgb p = later.At(x, y);
            sparkPixels += p.r > 170 && p.g > 110 && p.b + 50 < p.g;
        }
    EXPECT_GT(sparkPixels, 20) << "the sparks left of the centre";
    EXPECT_EQ(*rts->GetCamera(), camera) << messages.all;
    EXPECT_EQ(messages.all, "");
    rts->SetMessageListener(nullptr);
    host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(RunUntilQuit(), 0);
    EXPECT_EQ(host.ErrorCode(), 0);
}
} // namespace
