// The built game folder is self-contained: a copy of it starts the game from wherever it lies,
// with a registry of its own that starts empty, and loads the modules of its own folder; the
// program's exit status is the start-up error's code, or 0 after a clean shut-down.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Until the file holds the text (the game writes it as it goes), or half a minute passed.
bool WaitForText(const fs::path& path, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadWhole(path).find(text) == std::string::npos)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The files of a game folder, without what earlier runs left in it. Modules and the program
// are linked where the file system allows it (they are only read); the rest is copied.
void CopyGame(const fs::path& from, const fs::path& to)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from))
    {
        const fs::path relative = fs::relative(entry.path(), from);
        const std::string name = relative.filename().string();
        if (entry.is_directory())
        {
            fs::create_directories(to / relative);
            continue;
        }
        if (name.rfind("work.", 0) == 0 || name.rfind("newgame.", 0) == 0 || name.rfind("Screenshot", 0) == 0 ||
            name.find(".log") != std::string::npos)
            continue;
        fs::create_directories((to / relative).parent_path());
        std::error_code linked;
        if (relative.extension() == ".so" || name == "Ludex")
            fs::create_hard_link(entry.path(), to / relative, linked);
        if (!(relative.extension() == ".so" || name == "Ludex") || linked)
            fs::copy_file(entry.path(), to / relative, fs::copy_options::overwrite_existing);
    }
}

// One run of the program in a base folder, with the launcher skipped.
class GameRun
{
public:
    GameRun(const fs::path& folder, const fs::path& registry, const std::vector<std::string>& arguments = {})
        : m_folder(folder), m_log(folder / "stderr.txt")
    {
        fs::create_directories(registry);
        m_pid = fork();
        if (m_pid == 0)
        {
            const int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 2);
            dup2(log, 1);
            if (chdir(folder.c_str()) != 0)
                _exit(120);
            setenv("LUDEX_AUTOSTART", "1", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("LUDEX_REGISTRY_DIR", registry.c_str(), 1);
            // The exit status is what these tests read; leaks are the other tests' business.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const std::string program = (folder / "Ludex").string();
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(121);
        }
    }
    ~GameRun()
    {
        if (m_pid > 0 && !m_exited)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string Log() const { return ReadWhole(m_log); }
    // Until every status line is green, the program ends, or a minute passed.
    bool WaitUntilRunning()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end)
        {
            if (AllGreen())
                return true;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_exited = true;
                m_status = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The module files the process has mapped.
    std::set<std::string> Modules() const
    {
        std::set<std::string> modules;
        std::ifstream maps("/proc/" + std::to_string(m_pid) + "/maps");
        std::string line;
        while (std::getline(maps, line))
        {
            const std::size_t slash = line.find('/');
            if (slash != std::string::npos && line.find(".so") != std::string::npos)
                modules.insert(line.substr(slash));
        }
        return modules;
    }
    // The exit status after SIGTERM (or after the program ended by itself); -1 when it was
    // ended by a signal.
    int Stop()
    {
        if (!m_exited)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &m_status, 0);
            m_exited = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    int Wait()
    {
        if (!m_exited)
        {
            waitpid(m_pid, &m_status, 0);
            m_exited = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    bool AllGreen() const
    {
        const std::string log = Log();
        std::size_t at = 0;
        while ((at = log.find("Ludex: ", at)) != std::string::npos)
        {
            const std::size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end - at);
            int green = 0;
            for (std::size_t p = line.find("[+]"); p != std::string::npos; p = line.find("[+]", p + 3))
                ++green;
            if (green == 10 && line.find("[ ]") == std::string::npos)
                return true;
            at = end;
        }
        return false;
    }

    fs::path m_folder;
    fs::path m_log;
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};

class GameFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_game = std::getenv("LUDEX_GAME_DIR");
        if (!fs::exists(m_game / "Data/TH.od2") || !fs::exists(m_game / "Ludex"))
            GTEST_SKIP() << "the demo game is not built";
        m_work = fs::path(std::getenv("LUDEX_TEST_WORK")) / "folders";
        fs::remove_all(m_work);
        fs::create_directories(m_work);
    }
    void TearDown() override
    {
        if (!m_work.empty())
            fs::remove_all(m_work);
    }

    fs::path m_game;
    fs::path m_work;
};

TEST_F(GameFolderTest, CopiesSideBySideStartWithEmptyRegistriesAndEachLoadsItsOwnModules)
{
    const fs::path a = m_work / "first copy";
    const fs::path b = m_work / "second";
    CopyGame(m_game, a);
    CopyGame(m_game, b);
    GameRun first(a, m_work / "registry-a");
    GameRun second(b, m_work / "registry-b");
    ASSERT_TRUE(first.WaitUntilRunning()) << first.Log();
    ASSERT_TRUE(second.WaitUntilRunning()) << second.Log();
    // The script system loaded in each copy: its trace and its grammar listing are in the copy,
    // and the listing is not on the terminal.
    for (const fs::path& folder : {a, b})
    {
        EXPECT_TRUE(WaitForText(folder / "Console.log", "CPatternType: Program")) << folder;
        EXPECT_TRUE(fs::exists(folder / "Script.log")) << folder;
    }
    EXPECT_EQ(first.Log().find("CPatternType"), std::string::npos);

    for (const auto& [run, folder] : {std::pair<GameRun*, fs::path>{&first, a}, {&second, b}})
    {
        const std::set<std::string> modules = run->Modules();
        for (const char* module : {"Aktenhof.so", "ObjectDB.so", "Corvane.so", "libplatform.so", "SCOs/Verbano.so"})
        {
            const std::string own = fs::weakly_canonical(folder / module).string();
            EXPECT_EQ(modules.count(own), 1u) << module << " from " << folder;
        }
        for (const std::string& path : modules)
            EXPECT_NE(path.rfind(fs::weakly_canonical(m_game).string() + "/", 0), 0u) << path << " of the build";
    }
    EXPECT_EQ(first.Stop(), 0) << first.Log();
    EXPECT_EQ(second.Stop(), 0) << second.Log();
    // The clean exit wrote the settings; nothing was registered for the classes.
    EXPECT_TRUE(fs::exists(m_work / "registry-a/HKEY_CURRENT_USER.hive"));
    EXPECT_EQ(ReadWhole(m_work / "registry-a/HKEY_CLASSES_ROOT.hive").find("InprocServer32"), std::string::npos);
}

TEST_F(GameFolderTest, AStartUpFailureIsTheExitStatus)
{
    struct Case
    {
        const char* missing;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"Data/1N.df", 4, "FileManager init failed"},
        {"Corvane.so", 16, "Runtime system load failed"},
        {"ComClasses.txt", 3, "FileManager load failed"},
    };
    for (const Case& c : cases)
    {
        const fs::path folder = m_work / fs::path(c.missing).filename();
        CopyGame(m_game, folder);
        fs::remove(folder / c.missing);
        GameRun run(folder, m_work / ("registry-" + std::to_string(c.code)));
        EXPECT_EQ(run.Wait(), c.code) << run.Log();
        EXPECT_NE(run.Log().find(c.text), std::string::npos) << run.Log();
        if (c.code == 3)
        {
            // Where the class was looked for, for whoever mends it.
            EXPECT_NE(run.Log().find("{78AC1A52-32C4-11D3-B32B-006008CCBAD4} is not registered"), std::string::npos)
                << run.Log();
        }
    }
}
// A developer's settings come from the command line: the game starts with them (test mode; and
// the OpenGL renderer, whose device library the game folder does not hold, fails start-up with
// its error), and a command line that is not understood ends the program at once with status 64.
TEST_F(GameFolderTest, TheCommandLineSetsWhatTheLauncherDoesNotShow)
{
    const fs::path folder = m_work / "settings";
    CopyGame(m_game, folder);
    {
        GameRun run(folder, m_work / "registry-settings", {"--set", "testmode=1"});
        ASSERT_TRUE(run.WaitUntilRunning()) << run.Log();
        EXPECT_EQ(run.Stop(), 0) << run.Log();
    }
    {
        GameRun run(folder, m_work / "registry-settings", {"--set", "device=2"});
        EXPECT_EQ(run.Wait(), 8) << run.Log();
        EXPECT_NE(run.Log().find("RenderEngine device not found"), std::string::npos) << run.Log();
    }
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--set", "width=800"}, std::vector<std::string>{"--set", "testmode=2"},
          std::vector<std::string>{"--set"}, std::vector<std::string>{"testmode=1"}})
    {
        GameRun run(folder, m_work / "registry-wrong", wrong);
        EXPECT_EQ(run.Wait(), 64) << run.Log();
        EXPECT_NE(run.Log().find("usage: Ludex [--set name=value]..."), std::string::npos) << run.Log();
    }
}
} // namespace
