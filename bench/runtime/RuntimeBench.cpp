// SaveDB and LoadDB of a world of 10,000 objects, and one frame of 10,000 awake objects whose Run
// does nothing (the frame's own work: the 20 ms pacing is taken out by a clock that moves 20 ms
// at every reading).
#include "CRTS.h"
#include "CSCODescriptor.h"

#include "Interfaces.h"
#include "RtsObject.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
constexpr int ObjectCount = 10000;

std::string GameFolder()
{
    const char* env = std::getenv("LUDEX_GAME_DIR");
    return env ? env : LUDEX_GAME_DIR_DEFAULT;
}

// One world in a scratch folder, with its own registry; a plug-in folder that holds one library
// that is no plug-in, since the runtime needs a library to start.
class BenchWorld
{
public:
    BenchWorld()
    {
        m_Folder = std::filesystem::temp_directory_path() / ("runtime_bench_" + std::to_string(getpid()));
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder / "plugins");
        setenv("LUDEX_REGISTRY_DIR", (m_Folder / "registry").c_str(), 1);
        std::filesystem::create_symlink(GameFolder() + "/Bumpwerk.so", m_Folder / "plugins" / "Bumpwerk.so");
        plat::com::CoInitialize(nullptr);
        HMODULE server = plat::Module::Load((GameFolder() + "/ObjectDB.so").c_str());
        auto reg = server ? plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer") : nullptr;
        if (!reg || reg() != S_OK)
            std::fprintf(stderr, "runtime_bench: the database server does not register\n");
        rts = std::make_unique<CRTS>();
        if (FAILED(rts->Init(m_Folder.c_str(), (m_Folder / "plugins").c_str(), nullptr, nullptr, 0)) ||
            FAILED(rts->LoadDB(nullptr, "bench")))
            std::fprintf(stderr, "runtime_bench: the world does not open\n");
        rts->Start();
        Handle root;
        rts->CreateObject(&root, "SCORoot", "RtsBaseObject", Handle());
        char name[16];
        for (int i = 0; i < ObjectCount; ++i)
        {
            std::snprintf(name, sizeof(name), "O%05d", i);
            Handle object;
            rts->CreateObject(&object, "RtsObject", name, root);
            rts->Activate(root, object, false, true);
        }
        rts->SaveDB("bench");
    }
    ~BenchWorld()
    {
        rts.reset();
        std::filesystem::remove_all(m_Folder);
    }

    std::unique_ptr<CRTS> rts;

private:
    std::filesystem::path m_Folder;
};

BenchWorld& World()
{
    static BenchWorld world;
    return world;
}

void BM_SaveDB_Unchanged(benchmark::State& state)
{
    CRTS& rts = *World().rts;
    for (auto _ : state)
        benchmark::DoNotOptimize(rts.SaveDB(nullptr));
}
BENCHMARK(BM_SaveDB_Unchanged)->Unit(benchmark::kMillisecond);

// Every object has moved, so every object record is written again.
void BM_SaveDB_AllChanged(benchmark::State& state)
{
    CRTS& rts = *World().rts;
    float step = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (const CSCODescriptor* d : rts.GetRunList())
            d->GetInstance()->Move(step, 0, 0);
        step += 1;
        state.ResumeTiming();
        benchmark::DoNotOptimize(rts.SaveDB(nullptr));
    }
}
BENCHMARK(BM_SaveDB_AllChanged)->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state)
{
    CRTS& rts = *World().rts;
    plat::ManualClock clock(1000000);
    clock.SetStepPerRead(20000);
    plat::Clock::SetSource(&clock);
    for (auto _ : state)
        rts.Run(0);
    plat::Clock::SetSource(nullptr);
    state.counters["objects"] = static_cast<double>(rts.GetRunList().size());
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// Loading reads the descriptors, the names and the factories; closing the world before each
// load is not counted.
void BM_LoadDB(benchmark::State& state)
{
    CRTS& rts = *World().rts;
    rts.Stop();
    rts.SaveDB(nullptr);
    for (auto _ : state)
    {
        state.PauseTiming();
        rts.CloseDB();
        state.ResumeTiming();
        benchmark::DoNotOptimize(rts.LoadDB(nullptr, "bench"));
    }
    state.counters["descriptors"] = rts.GetDescriptorCount();
}
BENCHMARK(BM_LoadDB)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
