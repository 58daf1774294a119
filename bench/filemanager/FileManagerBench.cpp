// Opening many small members and reading one large member of a pack. The pack is written into
// a temporary folder before the benchmarks run and removed afterwards.
#include "CAktenhof.h"
#include "PackWriter.h"
#include "ServerModule.h"
#include "plat/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Measures three uses of one generated pack: opening and closing 10,000 members of 512 bytes,
// reading a 200 MiB member through a buffer, and touching that member through its base pointer.
// main installs the clock, lets WritePack fill g_folder and g_smallPaths, then initialises
// g_manager on that folder before the registered benchmarks run. The benchmarks share these
// globals and only open, read and close members, so the pack is written once. Teardown goes in
// reverse: manager first, then the folder, then the clock.
constexpr int kSmallCount = 10000;
constexpr std::size_t kSmallSize = 512;
constexpr std::size_t kLargeSize = 200u * 1024 * 1024;
const char* const kLargePath = "Video\\Intro.bin";

// Real time, but the file manager's start-up pause is skipped.
class NoPauseClock : public plat::ClockSource
{
public:
    // Derived from Microseconds so both readings agree; the cast to DWORD wraps after about 49.7
    // days of steady clock time.
    DWORD Milliseconds() override { return static_cast<DWORD>(Microseconds() / 1000); }
    std::uint64_t Microseconds() override
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    // Returns at once without moving the reported time forward, so elapsed time stays real.
    void Sleep(DWORD) override {}
};

NoPauseClock g_clock;
std::string g_folder;
std::vector<std::string> g_smallPaths;
aktenhof::CAktenhof* g_manager = nullptr;

// Spreads the files over 50 folders, 200 in each: i = 123 gives Small\Dir23\File00123.dat.
std::string SmallPath(int i)
{
    char path[64];
    std::snprintf(path, sizeof(path), "Small\\Dir%02d\\File%05d.dat", i % 50, i);
    return path;
}

bool WritePack()
{
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/ludex-fmbench-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    g_folder = std::string(pattern) + "/";
    packwriter::CPackWriter writer;
    for (int i = 0; i < kSmallCount; ++i)
    {
        g_smallPaths.push_back(SmallPath(i));
        writer.Add(g_smallPaths.back(), std::string(kSmallSize, static_cast<char>('a' + i % 26)), 1);
    }
    std::string large(kLargeSize, '\0');
    // Marks the start of each 4096-byte block with the low byte of its block number, so offset
    // 4096 holds 1 and block 257 holds 1 again; the other bytes stay zero.
    for (std::size_t i = 0; i < large.size(); i += 4096)
        large[i] = static_cast<char>(i >> 12);
    writer.Add(kLargePath, std::move(large), 2);
    std::string error;
    if (!writer.Write(g_folder, &error))
    {
        std::fprintf(stderr, "bench_filemanager: %s\n", error.c_str());
        return false;
    }
    return true;
}

void BM_OpenSmallMembers(benchmark::State& state)
{
    for (auto _ : state)
    {
        for (const std::string& path : g_smallPaths)
        {
            IMFile* file = nullptr;
            if (g_manager->Open(path.c_str(), 0, 0, &file) != S_OK)
            {
                state.SkipWithError("open failed");
                return;
            }
            g_manager->Close(&file);
        }
    }
    // One iteration is a full pass over the paths, so the item rate counts single open and close
    // pairs.
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}
BENCHMARK(BM_OpenSmallMembers)->Unit(benchmark::kMillisecond);

void BM_ReadLargeMember(benchmark::State& state)
{
    std::vector<char> buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        IMFile* file = nullptr;
        if (g_manager->Open(kLargePath, 0, 0, &file) != S_OK)
        {
            state.SkipWithError("open failed");
            return;
        }
        DWORD got = 0;
        std::size_t total = 0;
        // Ends at the first result other than S_OK, and that call's bytes are not counted. With
        // the 1 MiB buffer, 200 full reads make up the total checked below.
        while (file->Read(buffer.data(), static_cast<DWORD>(buffer.size()), &got) == S_OK)
            total += got;
        benchmark::DoNotOptimize(buffer.data());
        g_manager->Close(&file);
        if (total != kLargeSize)
        {
            state.SkipWithError("short read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLargeSize));
}
BENCHMARK(BM_ReadLargeMember)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_MapLargeMember(benchmark::State& state)
{
    for (auto _ : state)
    {
        IMFile* file = nullptr;
        const char* base = nullptr;
        if (g_manager->Open(kLargePath, 0, 0, &file) != S_OK || file->GetBaseMemPointer(&base) != S_OK)
        {
            state.SkipWithError("open failed");
            return;
        }
        unsigned sum = 0;
        // One byte per 4096 is enough to bring in each page of that size, 51,200 loads in all; the
        // sum keeps them from being optimised away.
        for (std::size_t i = 0; i < kLargeSize; i += 4096)
            sum += static_cast<unsigned char>(base[i]);
        benchmark::DoNotOptimize(sum);
        g_manager->Close(&file);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLargeSize));
}
BENCHMARK(BM_MapLargeMember)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Set before the manager is created and initialised, so that its start-up already runs on this
    // clock.
    plat::Clock::SetSource(&g_clock);
    if (!WritePack())
        return 1;
    g_manager = new aktenhof::CAktenhof(aktenhof::Server());
    const std::string directory = g_folder + "1N.df";
    // Stays 1 when Init fails, while the cleanup below still runs.
    int result = 1;
    if (g_manager->Init(FMOP_NORMAL, g_folder.c_str(), directory.c_str(), g_folder.c_str()) == S_OK)
    {
        benchmark::RunSpecifiedBenchmarks();
        result = 0;
    }
    g_manager->Uninit();
    g_manager->Release();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_folder);
    plat::Clock::SetSource(nullptr);
    return result;
}
