// Start-up of the host on the demo world in the base folder, to its first frame, with the real
// managers, window and render device (headless with SDL_VIDEODRIVER=offscreen). The file
// manager's Init waits 5000 ms of it by design; the rest is the host's own cost.
//
// Run from anywhere: the base folder is LUDEX_GAME_DIR or the folder of the built game beside
// this benchmark. Aktenhof and the object database must be registered (the build does it).
#include "CLudex.h"

#include <plat/Clock.h>
#include <plat/MessageQueue.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
std::string BaseFolder()
{
    if (const char* game = std::getenv("LUDEX_GAME_DIR"))
        return game;
    return plat::Module::ProgramFolder() + "/../game";
}

void BM_StartUpToFirstFrame(benchmark::State& state)
{
    setenv("LUDEX_AUTOSTART", "1", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string previous = plat::Path::CurrentFolder();
    for (auto _ : state)
    {
        plat::Path::SetCurrentFolder(BaseFolder());
        CLudex host(nullptr, CHostServices::Platform());
        host.Init();
        const bool started = host.StartUp();
        if (started)
            host.Tick();
        state.PauseTiming();
        if (!started)
            state.SkipWithError(("start-up failed with error " + std::to_string(host.ErrorCode())).c_str());
        host.Quit();
        plat::MessageQueue::Current().Clear();
        state.ResumeTiming();
        if (!started)
            break;
    }
    plat::Path::SetCurrentFolder(previous);
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

BENCHMARK_MAIN();
