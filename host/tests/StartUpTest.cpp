// The host on a base folder of real modules: start-up with its ten status lines, frames,
// screenshots, shut-down; every start-up failure with its numbered text; restart, suspension and
// test mode.
#include "HostFixture.h"

#include "Handle.h"
#include "IRTS.h"

#include <plat/Com.h>
#include <plat/File.h>
#include <plat/Guid.h>
#include <plat/MessageQueue.h>
#include <plat/Module.h>
#include <plat/Registry.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace
{
bool Exists(const std::string& path)
{
    return fs::exists(path);
}

bool SettingsWritten()
{
    plat::Registry::Reload();
    return plat::Registry::KeyExists(plat::Hive::CurrentUser, CHostSettings::kRegistryKey);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

DWORD Word(const std::string& bytes, std::size_t at)
{
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

class LudexStartTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        plat::Registry::DeleteKey(plat::Hive::CurrentUser, CHostSettings::kRegistryKey);
        plat::Registry::Flush();
        // One case takes the file manager's registration away.
        RegisterServer(std::string(std::getenv("LUDEX_GAME_DIR")) + "/Aktenhof.dll");
    }

    Handle Object(const char* name)
    {
        Handle handle;
        if (m_host->Runtime())
            m_host->Runtime()->GetObjectByName(&handle, name);
        return handle;
    }
    bool IsActive(const char* name)
    {
        const Handle handle = Object(name);
        return !(handle == 0) && m_host->Runtime()->IsActive(handle);
    }
    void FillBackBuffer(std::uint32_t colour)
    {
        std::int32_t pitch = 0;
        auto* pixels = static_cast<std::uint8_t*>(m_device.LockBackBuffer(&pitch));
        ASSERT_NE(pixels, nullptr);
        std::uint32_t width = 0, height = 0;
        m_device.GetTargetSize(&width, &height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                std::memcpy(pixels + std::size_t(y) * pitch + x * 4, &colour, 4);
        m_device.UnlockBackBuffer();
    }
    // The first pixel of a 24-bit BMP as 0xRRGGBB.
    static std::uint32_t BmpPixel(const std::string& file)
    {
        const std::size_t at = Word(file, 10);
        return std::uint32_t(std::uint8_t(file[at])) | std::uint32_t(std::uint8_t(file[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[at + 2])) << 16;
    }
};

TEST_F(LudexStartTest, AHeadlessRunStartsTheWorldRunsFramesTakesAScreenshotAndShutsDownInOrder)
{
    CLudex& host = MakeHost();
    ASSERT_TRUE(host.StartUp()) << host.ErrorCode() << " " << Utf8(m_errorBoxes.empty() ? u"" : m_errorBoxes[0]);

    // The ten lines turn green one after the other, in their order.
    EXPECT_EQ(m_statusMasks, StartUpTurns());
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_RUNNING));
    EXPECT_TRUE(host.IsActive());
    ASSERT_NE(host.Runtime(), nullptr);
    EXPECT_TRUE(host.Runtime()->IsDBLoaded());
    EXPECT_TRUE(IsActive("gloStart"));
    EXPECT_FALSE(IsActive("gloOther"));
    // The script function library the runtime holds was handed the host's runtime: it sees the
    // start object active.
    using IsActiveFn = std::int32_t (*)(const char* name);
    HMODULE library = host.Runtime()->GetFunctionLibrary();
    ASSERT_NE(library, nullptr);
    const auto isActive = plat::Module::Function<IsActiveFn>(library, "IsActive_String256");
    ASSERT_NE(isActive, nullptr);
    char startName[256] = "gloStart";
    char otherName[256] = "gloOther";
    EXPECT_EQ(isActive(startName), 1);
    EXPECT_EQ(isActive(otherName), 0);
    // The error-text file replaced the text of code 0 through the file manager.
    EXPECT_EQ(Utf8(host.ErrorTexts().ForCode(0)), "All well");

    const DWORD before = host.Runtime()->GetTime();
    for (int i = 0; i < 5; ++i)
    {
        m_clock.Advance(40);
        host.Tick();
    }
    EXPECT_GT(host.Runtime()->GetTime(), before);

    FillBackBuffer(0x00336699);
    Send(plat::WM_KEYDOWN, 0x7B);
    Send(plat::WM_KEYDOWN, 0x7B);
    const std::string shot = ReadFile(Base("Screenshot0000.bmp"));
    ASSERT_GE(shot.size(), 54u);
    EXPECT_EQ(shot.substr(0, 2), "BM");
    EXPECT_EQ(Word(shot, 18), 640u);
    EXPECT_EQ(Word(shot, 22), 480u);
    EXPECT_EQ(BmpPixel(shot), 0x336699u);
    EXPECT_TRUE(Exists(Base("Screenshot0001.bmp")));

    m_statusMasks.clear();
    Send(plat::WM_CLOSE);
    EXPECT_EQ(RunUntilQuit(), 0);
    EXPECT_EQ(host.ErrorCode(), 0);
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_STOPPED));
    EXPECT_EQ(host.Runtime(), nullptr);
    // The managers went in their order, each line turning grey as its manager was unloaded.
    EXPECT_EQ(m_statusMasks, ShutDownTurns());
    EXPECT_EQ(m_destroyed.size(), 1u);
    EXPECT_TRUE(m_errorBoxes.empty());
    EXPECT_FALSE(Exists(Base("Data/newgame.od2")));
    EXPECT_FALSE(Exists(Base("Data/newgame.oi2")));
    EXPECT_TRUE(SettingsWritten());
    // The render device was closed, not destroyed.
    EXPECT_FALSE(m_device.IsOpen());
}

TEST_F(LudexStartTest, MessagesBeforeStartUpAndWhileTheWindowHasNoOwnerAreRefused)
{
    CLudex& host = MakeHost();
    EXPECT_EQ(host.WindowProc(host.Window(), plat::WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_STOPPED));
    host.WindowProc(host.Window(), plat::WM_KEYDOWN, 0x7B, 0);
    EXPECT_FALSE(Exists(Base("Screenshot0000.bmp")));
    // The restart message frees its name even when nobody takes it.
    char* name = static_cast<char*>(std::malloc(256));
    std::strcpy(name, "gloOther");
    host.WindowProc(host.Window(), plat::MessageQueue::RegisterMessage("RESET_RTS"), WPARAM(name), 0);
    // Suspend queries of the power system are granted; a windowed window may be moved.
    EXPECT_EQ(host.WindowProc(host.Window(), plat::WM_POWERBROADCAST, 0, 0), 1);
    EXPECT_EQ(host.WindowProc(host.Window(), plat::WM_SYSCOMMAND, 0xF010, 0), 0);
}

// A close that comes while the host starts (the system asking the program to end, say) finds no
// owner to take it: it ends the game as soon as the start-up is done, instead of being lost.
TEST_F(LudexStartTest, ACloseDuringStartUpEndsTheGameOnceItHasStarted)
{
    CLudex& host = MakeHost();
    const unsigned allGreen = (1u << CStatusList::kLineCount) - 1;
    bool posted = false;
    m_onStatus = [&](unsigned mask)
    {
        if (mask == allGreen && !posted)
        {
            plat::MessageQueue::Current().Post(host.Window(), plat::WM_CLOSE, 0, 0);
            posted = true;
        }
    };
    EXPECT_TRUE(host.StartUp());
    m_onStatus = nullptr;
    EXPECT_TRUE(posted);
    ASSERT_EQ(host.State(), DWORD(CLudex::STATE_STOPPED)) << "the close was lost";
    EXPECT_EQ(host.ErrorCode(), 0);
    EXPECT_EQ(RunUntilQuit(), 0);
    EXPECT_TRUE(SettingsWritten());
}

struct SFailure
{
    int code;
    const char* text;
    std::function<void(LudexStartTest&, CLudex&)> arrange;
};

class LudexFailureTest : public LudexStartTest, public ::testing::WithParamInterface<SFailure>
{
};

TEST_P(LudexFailureTest, AFailingStepStopsStartUpReleasesEverythingAndShowsItsText)
{
    const SFailure& failure = GetParam();
    CLudex& host = MakeHost();
    failure.arrange(*this, host);
    EXPECT_FALSE(host.StartUp());
    EXPECT_EQ(host.ErrorCode(), failure.code);
    ASSERT_EQ(m_errorBoxes.size(), 1u);
    EXPECT_EQ(Utf8(m_errorBoxes[0]), "Error " + std::to_string(failure.code) + ": " + failure.text);
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_STOPPED));
    EXPECT_EQ(host.Runtime(), nullptr);
    EXPECT_TRUE(m_statusMasks.empty() || m_statusMasks.back() == 0u);
    EXPECT_FALSE(SettingsWritten());
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_FALSE(plat::com::IsInitialized());
    EXPECT_EQ(RunUntilQuit(), 0);
}

const SFailure kFailures[] = {
    {1, "COM init failed", [](LudexStartTest& t, CLudex&) { t.m_comResult = E_FAIL; }},
    {2, "Window creation failed", [](LudexStartTest& t, CLudex&) { t.m_bWindowFails = true; }},
    {3, "FileManager load failed",
     [](LudexStartTest&, CLudex&)
     { plat::Registry::DeleteKey(plat::Hive::ClassesRoot, "CLSID\\{78AC1A52-32C4-11D3-B32B-006008CCBAD4}"); }},
    {4, "FileManager init failed (directory file not found)",
     [](LudexStartTest& t, CLudex&) { t.Remove("Data/1N.df"); }},
    {5, "VideoManager load failed", [](LudexStartTest& t, CLudex&) { t.Remove("SCOs/Filmor.so"); }},
    {8, "RenderEngine device not found", [](LudexStartTest& t, CLudex&) { t.m_bDeviceMissing = true; }},
    {9, "RenderEngine init failed (invalid mode / not enough video memory)",
     [](LudexStartTest&, CLudex& host) {
         host.Settings().mode = CREDisplayMode{true, 123, 45, 16, 0};
     }},
    {11, "Eingabor init failed", [](LudexStartTest& t, CLudex&) { t.Remove("Eingabor.so"); }},
    {12, "SoundManager load failed", [](LudexStartTest& t, CLudex&) { t.Remove("Tonwart.so"); }},
    {13, "SoundManager init failed",
     [](LudexStartTest& t, CLudex&) { t.Replace("Tonwart.so", "TonwartInitFails.so"); }},
    {14, "DatatypeManager load failed", [](LudexStartTest& t, CLudex&) { t.Remove("Typhaus.so"); }},
    {15, "DatatypeManager init failed", [](LudexStartTest& t, CLudex&) { t.Remove("BaseScr.pcs"); }},
    {16, "Runtime system load failed", [](LudexStartTest& t, CLudex&) { t.Remove("Corvane.so"); }},
    {17, "Runtime system init failed",
     [](LudexStartTest& t, CLudex&) { t.Replace("Tonwart.so", "TonwartNoSetIRTS.so"); }},
    {18, "Script functions load failed", [](LudexStartTest& t, CLudex&) { t.Remove("Rezita.so"); }},
    {20, "Game database load failed",
     [](LudexStartTest& t, CLudex&)
     {
         t.Remove("Data/TH.od2");
         t.Remove("Data/TH.oi2");
     }},
    {21, "Start object not found", [](LudexStartTest&, CLudex& host) { host.Settings().startobj = "gloNobody"; }},
};

INSTANTIATE_TEST_SUITE_P(Steps, LudexFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<SFailure>& info)
                         { return "Code" + std::to_string(info.param.code); });

using LudexRunTest = LudexStartTest;

TEST_F(LudexRunTest, ResetRtsRestartsAtTheNamedObjectWithoutSaving)
{
    CLudex& host = MakeHost();
    ASSERT_TRUE(host.StartUp());
    host.Tick();
    m_statusMasks.clear();
    char* name = static_cast<char*>(std::malloc(256));
    std::strcpy(name, "gloOther");
    Send(host.ResetMessage(), WPARAM(name));
    EXPECT_EQ(host.ErrorCode(), 0);
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_RUNNING));
    EXPECT_EQ(host.Settings().startobj, "gloOther");
    // The world came again from the game database: the old start object is not active.
    EXPECT_TRUE(IsActive("gloOther"));
    EXPECT_FALSE(IsActive("gloStart"));
    EXPECT_TRUE(m_statusMasks.empty()); // a restart shows no status
    EXPECT_TRUE(m_device.IsOpen());
}

TEST_F(LudexRunTest, ARestartInTestModeRunsNormally)
{
    CLudex& host = MakeHost();
    host.Settings().testmode = true;
    ASSERT_TRUE(host.StartUp());
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_TESTMODE));
    EXPECT_TRUE(host.Restart("gloStart"));
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_RUNNING));
}

// A temporary save that an earlier run left, with the spare of its data file, is removed at the
// start: the game starts anew.
TEST_F(LudexRunTest, TheStartRemovesATemporarySaveThatAnEarlierRunLeft)
{
    for (const char* name : {"Data/newgame.od2", "Data/newgame.oi2", "Data/newgame.od2.spare"})
        std::ofstream(Base(name)) << "left";
    CLudex& host = MakeHost();
    ASSERT_TRUE(host.StartUp());
    for (const char* name : {"Data/newgame.od2", "Data/newgame.oi2", "Data/newgame.od2.spare"})
        EXPECT_FALSE(Exists(Base(name))) << name;
}

// With a fixed frame the game's clock moves only with the frames, and the message loop lets a
// frame's length of the system's clock pass for each: a recording plays at the speed it was made.
TEST_F(LudexRunTest, WithAFixedFrameTheLoopLetsAFrameOfSystemTimePassForEachFrame)
{
    setenv("LUDEX_FRAME_MS", "40", 1);
    CLudex& host = MakeHost();
    unsetenv("LUDEX_FRAME_MS");
    ASSERT_TRUE(host.StartUp());
    const DWORD gameStart = plat::Clock::Milliseconds();
    const DWORD systemStart = m_clock.Milliseconds();
    std::thread closer(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            plat::MessageQueue::Current().Post(host.Window(), plat::WM_CLOSE, 0, 0);
        });
    EXPECT_EQ(RunUntilQuit(), 0);
    closer.join();
    const DWORD game = plat::Clock::Milliseconds() - gameStart;
    const DWORD system = m_clock.Milliseconds() - systemStart;
    EXPECT_GE(game, 80u) << "frames ran";
    EXPECT_EQ(game % 40, 0u) << "the game's clock moved by whole frames";
    EXPECT_GE(system + 40, game) << "the system's clock, which the fixture drives, passed a frame for each";
}

TEST_F(LudexRunTest, SuspensionWritesTheTemporarySaveAndResumptionLoadsIt)
{
    CLudex& host = MakeHost();
    ASSERT_TRUE(host.StartUp());
    struct SContext
    {
        int calls = 0;
        int suspendedTicks = 2;
    } context;
    const auto callback = [](void* p) -> BYTE
    {
        auto* c = static_cast<SContext*>(p);
        ++c->calls;
        return --c->suspendedTicks > 0 ? 1 : 0;
    };
    const Handle other = Object("gloOther");
    EXPECT_EQ(host.SetSuspendCallback(callback, other.Get(), &context), host.Window());

    host.Tick();
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_SUSPENDED));
    EXPECT_EQ(host.Runtime(), nullptr);
    EXPECT_TRUE(Exists(Base("Data/newgame.od2")));
    EXPECT_EQ(m_statusMasks.back(), 1u << CStatusList::LINE_FILEMANAGER | 1u << CStatusList::LINE_VIDEOMANAGER);
    EXPECT_EQ(context.calls, 1);
    // Closing is refused while suspended.
    Send(plat::WM_CLOSE);
    host.Tick();
    EXPECT_EQ(context.calls, 2);
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_SUSPENDED));

    host.Tick(); // the callback said 0 at the last tick: the game resumes
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_RUNNING));
    EXPECT_EQ(m_statusMasks.back(), (1u << CStatusList::kLineCount) - 1);
    // gloStart's activation came back with the saved run list, and the resume object woke.
    EXPECT_TRUE(IsActive("gloStart"));
    EXPECT_TRUE(IsActive("gloOther"));
    EXPECT_EQ(context.calls, 2);
}

TEST_F(LudexRunTest, AResumptionThatCannotLoadTheTemporarySaveFailsWithCode20AndKeepsTheSave)
{
    CLudex& host = MakeHost();
    ASSERT_TRUE(host.StartUp());
    int suspendedTicks = 2;
    const auto callback = [](void* p) -> BYTE { return --*static_cast<int*>(p) > 0 ? 1 : 0; };
    host.SetSuspendCallback(callback, GUID{}, &suspendedTicks);
    host.Tick();
    ASSERT_EQ(host.State(), DWORD(CLudex::STATE_SUSPENDED));
    const std::string saved = ReadFile(Base("Data/newgame.oi2")) + ReadFile(Base("Data/newgame.od2"));
    ASSERT_FALSE(saved.empty());
    host.Tick(); // the callback says 0: the next tick resumes

    // No room for the working copy of the temporary save.
    plat::File::SetWriteFault([]() { return ENOSPC; });
    host.Tick();
    plat::File::SetWriteFault(nullptr);
    EXPECT_EQ(host.ErrorCode(), 20);
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_STOPPED));
    EXPECT_EQ(ReadFile(Base("Data/newgame.oi2")) + ReadFile(Base("Data/newgame.od2")), saved)
        << "the game is still in the temporary save";
    EXPECT_EQ(m_errorBoxes.size(), 1u);
    EXPECT_FALSE(SettingsWritten());
}

TEST_F(LudexRunTest, TestModeDrawsGreenFramesWithTheFrameTextAndTheKeysMoveTheView)
{
    CLudex& host = MakeHost();
    host.Settings().testmode = true;
    ASSERT_TRUE(host.StartUp());
    EXPECT_EQ(host.State(), DWORD(CLudex::STATE_TESTMODE));
    const DWORD gameTime = host.Runtime()->GetTime();
    m_device.calls.clear();
    host.Tick();
    ASSERT_FALSE(m_device.texts.empty());
    EXPECT_EQ(m_device.texts.back().substr(0, 9), "  0 ms / ");
    const std::vector<std::string> frame(m_device.calls.begin(), m_device.calls.end());
    const auto at = [&](const char* op) { return std::find(frame.begin(), frame.end(), op) - frame.begin(); };
    EXPECT_LT(at("Clear"), at("BeginScene"));
    EXPECT_LT(at("BeginScene"), at("EndScene"));
    EXPECT_LT(at("EndScene"), at("DrawText"));
    EXPECT_LT(at("DrawText"), at("Present"));
    EXPECT_LT(at("Present"), std::ptrdiff_t(frame.size()));

    m_keys = {'W', CFreeLookView::KEY_LEFT};
    m_clock.Advance(100);
    host.Tick();
    EXPECT_GT(host.View().y, 50.0f);
    EXPECT_GT(host.View().yaw, 0.2f);
    EXPECT_EQ(host.Runtime()->GetTime(), gameTime); // nothing runs in test mode

    Send(plat::WM_KEYDOWN, 0x7B);
    const std::string shot = ReadFile(Base("Screenshot0000.bmp"));
    ASSERT_GE(shot.size(), 54u);
    EXPECT_EQ(BmpPixel(shot), 0x00FF00u);
}
TEST_F(LudexRunTest, IdleTicksComeOneFrameTimeApartAndTheLoopSleepsBetweenThem)
{
    CLudex& host = MakeHost();
    ASSERT_TRUE(host.StartUp());
    // A suspended host calls its callback at every tick and waits for nothing itself: what
    // paces those ticks is the loop. The fixture's clock, counting its readings and sleeps.
    class CountingClock : public plat::ManualClock
    {
    public:
        explicit CountingClock(DWORD ms) : plat::ManualClock(ms) { SetStepPerRead(200); }
        DWORD Milliseconds() override
        {
            ++reads;
            return plat::ManualClock::Milliseconds();
        }
        void SleepMicroseconds(std::uint64_t us) override
        {
            slept += us;
            plat::ManualClock::SleepMicroseconds(us);
        }
        int reads = 0;
        std::uint64_t slept = 0;
    } counting(m_clock.Milliseconds());
    struct SContext
    {
        CountingClock* clock;
        std::vector<DWORD> ticks;
    } context{&counting, {}};
    const auto callback = [](void* p) -> BYTE
    {
        auto* c = static_cast<SContext*>(p);
        c->ticks.push_back(plat::Clock::Milliseconds());
        // Counted from the first suspended tick on (the suspension itself reads the clock too).
        if (c->ticks.size() == 1)
        {
            c->clock->reads = 0;
            c->clock->slept = 0;
        }
        if (c->ticks.size() == 6)
            plat::MessageQueue::Current().PostQuit(0);
        return 1;
    };
    host.SetSuspendCallback(callback, GUID{}, &context);
    plat::Clock::SetSource(&counting);
    EXPECT_EQ(RunUntilQuit(), 0);
    plat::Clock::SetSource(&m_clock);
    ASSERT_EQ(context.ticks.size(), 6u);
    for (size_t i = 1; i < context.ticks.size(); ++i)
    {
        EXPECT_GE(context.ticks[i] - context.ticks[i - 1], CLudex::IdleTickInterval) << i;
        EXPECT_LE(context.ticks[i] - context.ticks[i - 1], CLudex::IdleTickInterval + 1) << i;
    }
    // Five waits of a frame: at 0.2 ms a reading, polling all the way would read the clock
    // some 500 times.
    EXPECT_GE(counting.slept, 5u * 18000u);
    EXPECT_LE(counting.reads, 100);
}

} // namespace
