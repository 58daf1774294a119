// Writes and reads 100,000 typed values (DWORD, float and int in turn) through the memory and
// the file storage. Items per second is values per second.
#include "CLocalStorage.h"
#include "CMemStorage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int ValueCount = 100000;

// Each round writes three values and i steps by three, through 0, 3 and so on up to 99,999. The
// casts choose the operator for each type: at i = 3 the round writes 3, 3.0f and -3.
void WriteValues(IClassStorage& s)
{
    for (int i = 0; i < ValueCount; i += 3)
        s << static_cast<DWORD>(i) << static_cast<float>(i) << -i;
}

// The types must be read in the order WriteValues wrote them, and over the same range of i.
void ReadValues(IClassStorage& s)
{
    DWORD d = 0;
    float f = 0;
    int n = 0;
    for (int i = 0; i < ValueCount; i += 3)
        s >> d >> f >> n;
    // Each round overwrites the three variables, so the sum holds the last round only. Using it
    // keeps the compiler from dropping the reads as unused.
    benchmark::DoNotOptimize(d + f + n);
}

std::string BenchFile()
{
    // The process id keeps two runs at the same time from sharing a file.
    return "/tmp/ludex-storage-bench-" + std::to_string(getpid()) + ".bin";
}

void BM_MemStorageWrite(benchmark::State& state)
{
    for (auto _ : state)
    {
        CMemStorage s;
        s.Open(nullptr, 0);
        WriteValues(s);
        benchmark::DoNotOptimize(s.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * ValueCount);
}

void BM_MemStorageRead(benchmark::State& state)
{
    CMemStorage w;
    w.Open(nullptr, 0);
    WriteValues(w);
    // Filled before the loop, so writing is not timed, and it outlives every reader opened on it.
    std::vector<BYTE> block(w.GetBuffer(), w.GetBuffer() + w.GetSize());
    for (auto _ : state)
    {
        CMemStorage r;
        r.Open(reinterpret_cast<const char*>(block.data()), 1);
        ReadValues(r);
    }
    state.SetItemsProcessed(state.iterations() * ValueCount);
}

void BM_LocalStorageWrite(benchmark::State& state)
{
    const std::string path = BenchFile();
    for (auto _ : state)
    {
        CLocalStorage s;
        s.Open(path.c_str(), 0);
        WriteValues(s);
        // Closing falls inside the timed loop, so its cost counts as part of the write.
        s.Close();
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * ValueCount);
}

void BM_LocalStorageRead(benchmark::State& state)
{
    const std::string path = BenchFile();
    {
        // The writer is destroyed at the end of this scope, before the first reader opens the same
        // path.
        CLocalStorage w;
        w.Open(path.c_str(), 0);
        WriteValues(w);
    }
    for (auto _ : state)
    {
        CLocalStorage r;
        r.Open(path.c_str(), 1);
        ReadValues(r);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * ValueCount);
}
} // namespace

BENCHMARK(BM_MemStorageWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemStorageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalStorageWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalStorageRead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
