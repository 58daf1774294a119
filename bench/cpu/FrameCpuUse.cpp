// How much of a core the frame loop burns: CPU time per second of wall time.
//
//   frame_cpu_use runtime [seconds]   the runtime's frame loop (IRTS::Run(0) back to back) on an
//                                     empty world in this process
//   frame_cpu_use game [seconds]      the demo game: Ludex started from the game folder without
//                                     a person (LUDEX_AUTOSTART=1), headless video and the sound
//                                     written to a wave file; measured after its start-up
//                                     (LUDEX_GAME_DIR names another game folder, for instance
//                                     that of another build, to compare the two)
//   frame_cpu_use play [seconds]      the same while the game plays the demo's playthrough
//                                     (demo/playthrough.txt, in its 40 ms frames)
//   frame_cpu_use                     all three: 10 seconds each, the playthrough 30 seconds
//
// Each prints the CPU seconds per wall second (1.00 is one core kept busy), the frames per
// second and, for the runtime, the frame deltas it published; for the game also its main
// thread's share, the pictures it shows (counted by the frame_counter library loaded into it)
// and the CPU time per picture, which stays comparable when a loaded machine slows the game. Run it pinned to one core
// (taskset -c N) and repeat it: other work on the machine shows in the wall time.
#include "CRTS.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// The frame length the playthrough was recorded in.
constexpr const char* PlaythroughFrameMs = "40";

std::string GameFolder()
{
    const char* env = std::getenv("LUDEX_GAME_DIR");
    return env ? env : LUDEX_GAME_DIR_DEFAULT;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User and system time of another process and all its threads, or of its main thread alone,
// from /proc; negative when gone.
double ChildCpuSeconds(pid_t pid, bool mainThreadOnly = false)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream in(mainThreadOnly ? process + "/task/" + std::to_string(pid) + "/stat" : process + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The command name stands in parentheses and may hold blanks: fields count from its end.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The game's shown frames so far, from the counter file that frame_counter increments.
long long FramesShown(const fs::path& counter)
{
    std::uint64_t frames = 0;
    std::ifstream in(counter, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&frames), sizeof frames))
        return -1;
    return static_cast<long long>(frames);
}

// The file manager and the database server, registered in this process's registry.
bool RegisterServers()
{
    plat::com::CoInitialize(nullptr);
    for (const char* module : {"Aktenhof.so", "ObjectDB.so"})
    {
        HMODULE server = plat::Module::Load((GameFolder() + "/" + module).c_str());
        auto reg =
            server ? plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer") : nullptr;
        if (!reg || reg() != S_OK)
        {
            std::fprintf(stderr, "frame_cpu_use: %s does not register\n", module);
            return false;
        }
    }
    return true;
}

int MeasureRuntime(double seconds)
{
    const fs::path folder = fs::temp_directory_path() / ("frame_cpu_use_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "plugins");
    setenv("LUDEX_REGISTRY_DIR", (folder / "registry").c_str(), 1);
    // The runtime needs one library in its plug-in folder to start; the collision library is none.
    fs::create_symlink(GameFolder() + "/Bumpwerk.so", folder / "plugins" / "Bumpwerk.so");
    int status = 0;
    {
        auto rts = std::make_unique<CRTS>();
        // The folder is new: the empty world is made with its database id before it loads.
        if (!RegisterServers() ||
            FAILED(rts->Init(folder.c_str(), (folder / "plugins").c_str(), nullptr, nullptr, 0)) ||
            FAILED(rts->CreateEmptyWorld("empty")) || FAILED(rts->LoadDB(nullptr, "empty")))
        {
            std::fprintf(stderr, "frame_cpu_use: the empty world does not open\n");
            status = 1;
        }
        else
        {
            rts->Start();
            rts->Run(0); // the first frame measures from the load
            DWORD frames = 0, minDelta = ~0u, maxDelta = 0;
            const DWORD startTime = rts->GetTime();
            const double wall0 = WallSeconds(), cpu0 = ProcessCpuSeconds();
            double wall = 0;
            while ((wall = WallSeconds() - wall0) < seconds)
            {
                const DWORD before = rts->GetTime();
                rts->Run(0);
                const DWORD delta = rts->GetTime() - before;
                minDelta = std::min(minDelta, delta);
                maxDelta = std::max(maxDelta, delta);
                ++frames;
            }
            const double cpu = ProcessCpuSeconds() - cpu0;
            std::printf("runtime frame loop, empty world: %.3f CPU s per wall s over %.1f s; %.1f frames/s; "
                        "delta %u..%u ms, mean %.2f ms\n",
                        cpu / wall, wall, frames / wall, minDelta, maxDelta,
                        frames ? double(rts->GetTime() - startTime) / frames : 0.0);
            rts->Stop();
            rts->CloseDB();
        }
    }
    fs::remove_all(folder);
    return status;
}

// With a playthrough, the game plays that input recording in its fixed frames.
int MeasureGame(double seconds, double warmUp, const char* playthrough = nullptr)
{
    const std::string game = GameFolder();
    const fs::path scratch = fs::temp_directory_path() / ("frame_cpu_use_" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // OpenAL Soft's wave writer plays into a file: the sound is mixed and written as it would be
    // played, without a sound card.
    const fs::path config = scratch / "alsoft.conf";
    std::ofstream(config) << "[general]\ndrivers=wave\n[wave]\nfile=" << (scratch / "sound.wav").string() << "\n";
    // Eight zero bytes that the game's frame counter maps and counts in.
    const fs::path counter = scratch / "frames";
    {
        const std::uint64_t zero = 0;
        std::ofstream(counter, std::ios::binary).write(reinterpret_cast<const char*>(&zero), sizeof zero);
    }
    // The game's registry: its own, with the servers it creates.
    setenv("LUDEX_REGISTRY_DIR", (scratch / "registry").c_str(), 1);
    if (!RegisterServers())
        return 1;
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0)
    {
        if (chdir(game.c_str()) != 0)
            _exit(127);
        setenv("LUDEX_AUTOSTART", "1", 1);
        if (playthrough)
        {
            setenv("LUDEX_INPUT_PLAY", playthrough, 1);
            setenv("LUDEX_FRAME_MS", PlaythroughFrameMs, 1);
        }
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("LUDEX_FRAME_COUNTER", counter.c_str(), 1);
        setenv("LD_PRELOAD", LUDEX_FRAME_COUNTER_LIB, 1);
        execl("./Ludex", "Ludex", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Start-up (the file manager alone waits five seconds of it) is not the frame loop.
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    const long long frames0 = FramesShown(counter);
    const double wall0 = WallSeconds(), cpu0 = ChildCpuSeconds(pid), main0 = ChildCpuSeconds(pid, true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = WallSeconds() - wall0, cpu = ChildCpuSeconds(pid) - cpu0;
    const double mainThread = ChildCpuSeconds(pid, true) - main0;
    const long long frames = FramesShown(counter) - frames0;
    int status = 0;
    const bool running = cpu0 >= 0 && waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    const auto soundBytes = fs::exists(scratch / "sound.wav") ? fs::file_size(scratch / "sound.wav") : 0;
    fs::remove_all(scratch);
    if (!running || cpu < 0)
    {
        std::fprintf(stderr, "frame_cpu_use: the game did not keep running (see its messages above)\n");
        return 1;
    }
    std::printf("demo game%s, headless video, sound to a wave file: %.3f CPU s per wall s (main thread %.3f) "
                "over %.1f s (after %.0f s of start-up); %.1f frames/s, %.1f CPU ms a frame; %llu bytes of "
                "sound written\n",
                playthrough ? " playing the playthrough" : "", cpu / wall, mainThread / wall, wall, warmUp,
                frames0 >= 0 ? frames / wall : 0.0, frames > 0 ? cpu * 1000 / double(frames) : 0.0,
                static_cast<unsigned long long>(soundBytes));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Without arguments, as the benchmark script runs every program: both, with their defaults.
    if (argc == 1)
    {
        const int runtime = MeasureRuntime(10.0);
        const int game = MeasureGame(10.0, 10.0);
        const int play = MeasureGame(30.0, 8.0, LUDEX_PLAYTHROUGH);
        return runtime != 0 ? runtime : game != 0 ? game : play;
    }
    const std::string mode = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (mode == "runtime" && seconds > 0)
        return MeasureRuntime(seconds);
    if ((mode == "game" || mode == "play") && seconds > 0)
        return MeasureGame(seconds,
                           argc > 3         ? std::atof(argv[3])
                           : mode == "play" ? 8.0
                                            : 10.0,
                           mode == "play" ? LUDEX_PLAYTHROUGH : nullptr);
    std::fprintf(stderr, "usage: frame_cpu_use [runtime|game|play [seconds] [start-up seconds, game and play only]]\n");
    return 2;
}
