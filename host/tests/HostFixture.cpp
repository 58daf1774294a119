#include "HostFixture.h"

#include "PackWriter.h"
#include "Pixelwerk.h"

#include <plat/Com.h>
#include <plat/MessageQueue.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// No window stands behind this value: createWindow returns it and Send posts to it, so both have
// to use the same non-null handle.
const HWND kWindow = reinterpret_cast<HWND>(std::uintptr_t(0x4C55));

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string TemplateFolder()
{
    return Env("LUDEX_TEST_WORK") + "/template";
}

} // namespace

void HostTest::RegisterServer(const std::string& module)
{
    HMODULE handle = plat::Module::Load(module.c_str());
    ASSERT_NE(handle, nullptr) << module << ": " << plat::Module::LastErrorText();
    const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(handle, "DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK) << module;
    plat::Module::Free(handle);
}

namespace
{
std::string Utf16File(const std::u16string& text)
{
    // The byte order mark of little-endian UTF-16, so the low byte of each unit goes first: 'A'
    // (0x0041) becomes 41 00.
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text)
        bytes += char(c & 0xFF), bytes += char(c >> 8);
    return bytes;
}
} // namespace

std::string Utf8(const std::u16string& text)
{
    return CErrorTexts::ToUtf8(text.c_str());
}

std::vector<unsigned> Turns(const std::vector<unsigned>& masks)
{
    std::vector<unsigned> turns;
    // Only neighbours are compared, so a mask that comes back later is kept: 1, 1, 3, 3, 1 gives
    // 1, 3, 1.
    for (const unsigned mask : masks)
        if (turns.empty() || turns.back() != mask)
            turns.push_back(mask);
    return turns;
}

std::vector<unsigned> StartUpTurns()
{
    std::vector<unsigned> turns;
    // Each mask has bits 0 to i set: i = 0 gives 1, i = 1 gives 3, i = 2 gives 7.
    for (int i = 0; i < CStatusList::kLineCount; ++i)
        turns.push_back((2u << i) - 1);
    return turns;
}

std::vector<unsigned> ShutDownTurns()
{
    using L = CStatusList;
    const int order[] = {L::LINE_DATABASE,        L::LINE_REZITATIONS, L::LINE_RUNTIMESYSTEM, L::LINE_BASESCRIPT,
                         L::LINE_DATATYPEMANAGER, L::LINE_EINGABOR,    L::LINE_SOUNDMANAGER,  L::LINE_RENDERENGINE,
                         L::LINE_VIDEOMANAGER,    L::LINE_FILEMANAGER};
    std::vector<unsigned> turns;
    unsigned mask = (1u << L::kLineCount) - 1;
    for (const int line : order)
        turns.push_back(mask &= ~(1u << line));
    return turns;
}

void HostTest::SetUpTestSuite()
{
    const std::string game = Env("LUDEX_GAME_DIR");
    RegisterServer(game + "/Aktenhof.dll");
    RegisterServer(game + "/ObjectDB.dll");
    // The sound client and the input handler stay loaded for the whole run, so that what their
    // audio and event libraries keep until the process ends is still known by module when the
    // leak check runs.
    static HMODULE sound = plat::Module::Load((game + "/Tonwart.dll").c_str());
    static HMODULE input = plat::Module::Load((game + "/Eingabor.dll").c_str());
    (void)sound;
    (void)input;
    const std::string world = TemplateFolder() + "/Data/TH";
    // An existing world is reused as it is, so a change to world.txt shows only after the
    // template's TH.od2 is gone.
    if (fs::exists(world + ".od2"))
        return;
    fs::create_directories(TemplateFolder() + "/Data");
    const std::string command = Env("HOST_WORLDBUILDER") + " --game " + game + " --out " + world + " " +
                                Env("LUDEX_SOURCE_DIR") + "/host/tests/world.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void HostTest::SetUp()
{
    plat::MessageQueue::Current().Clear();
    CLudex::ResetScreenshotCounter();
    m_clock.SetStepPerRead(200);
    plat::Clock::SetSource(&m_clock);
    m_previousFolder = plat::Path::CurrentFolder();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names: Suite/Case.Test/0 would make nested
    // folders, Suite_Case.Test_0 makes one.
    for (char& c : name)
        if (c == '/')
            c = '_';
    m_base = Env("LUDEX_TEST_WORK") + "/" + name;
    fs::remove_all(m_base);
    fs::create_directories(m_base + "/SCOs");
    fs::create_directories(m_base + "/Data");
    const std::string game = Env("LUDEX_GAME_DIR");
    for (const auto& entry : fs::directory_iterator(game))
        if (entry.is_regular_file() && entry.path().extension() == ".so")
            fs::create_symlink(entry.path(), m_base + "/" + entry.path().filename().string());
    fs::create_symlink(game + "/SCOs/Filmor.so", m_base + "/SCOs/Filmor.so");
    // Copied rather than linked, so that what a test writes to its world does not reach the
    // template.
    for (const char* ext : {".od2", ".oi2"})
        fs::copy_file(TemplateFolder() + "/Data/TH" + ext, m_base + "/Data/TH" + ext);
    std::ofstream(m_base + "/BaseScr.pcs") << "# the demo's base script declares nothing of its own\n";

    packwriter::CPackWriter pack;
    pack.Add("Ludex\\ErrorMessages.txt", Utf16File(u"All well\r\n"));
    std::string error;
    ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;
}

void HostTest::TearDown()
{
    // The host goes first, while the fixture its services capture is still whole; a test that made
    // no host skips this.
    if (m_host)
    {
        m_host->Quit();
        m_host.reset();
    }
    // RE may point at m_device and the clock's source is m_clock; both are destroyed with the
    // fixture, so neither pointer may outlast it.
    RE = nullptr;
    plat::MessageQueue::Current().Clear();
    plat::Path::SetCurrentFolder(m_previousFolder);
    plat::Clock::SetSource(nullptr);
}

void HostTest::Replace(const std::string& name, const std::string& standIn)
{
    // create_symlink fails on a name that is taken. Removing deletes just the link, not the built
    // module, and an absent name is no error.
    Remove(name);
    fs::create_symlink(Env("HOST_STANDINS") + "/" + standIn, Base(name));
}

void HostTest::Remove(const std::string& name)
{
    fs::remove(Base(name));
}

std::string HostTest::Base(const std::string& relative) const
{
    return relative.empty() ? m_base : m_base + "/" + relative;
}

CLudex& HostTest::MakeHost()
{
    // The lambdas read the fixture's flags when they are called, so a flag such as m_comResult
    // counts only if it is set before the host makes that call.
    CHostServices services;
    services.moduleFolder = m_base;
    services.coInitialize = [this] { return m_comResult == S_OK ? plat::com::CoInitialize(nullptr) : m_comResult; };
    services.createWindow = [this](const char*, bool, int, int) { return m_bWindowFails ? nullptr : kWindow; };
    services.destroyWindow = [this](HWND window) { m_destroyed.push_back(window); };
    services.selectDevice = [this](int) -> CRenderEngine*
    {
        RE = m_bDeviceMissing ? nullptr : &m_device;
        return RE;
    };
    services.utility = [] { return REU; };
    services.keyDown = [this](int key) { return m_keys.count(key) != 0; };
    services.showStatus = [this](const CStatusList& list)
    {
        unsigned mask = 0;
        for (int i = 0; i < CStatusList::kLineCount; ++i)
            mask |= list.IsGreen(i) ? 1u << i : 0u;
        m_statusMasks.push_back(mask);
        if (m_onStatus)
            m_onStatus(mask);
    };
    services.errorBox = [this](const std::u16string& text, const std::u16string&) { m_errorBoxes.push_back(text); };
    plat::Path::SetCurrentFolder(m_base);
    m_host = std::make_unique<CLudex>(nullptr, services);
    EXPECT_TRUE(m_host->Init());
    return *m_host;
}

void HostTest::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    plat::MessageQueue& queue = plat::MessageQueue::Current();
    queue.Post(kWindow, message, wParam, lParam);
    plat::Message m;
    // Looking without removing leaves a WM_QUIT in the queue, where RunUntilQuit can still find
    // it; the other messages are taken out and dispatched.
    while (queue.Peek(m, false) && m.message != plat::WM_QUIT)
    {
        queue.Peek(m, true);
        queue.Dispatch(m);
    }
}

int HostTest::RunUntilQuit()
{
    return m_host->RunMessageLoop();
}
