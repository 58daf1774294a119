// SaveDB and LoadDB of a world of 10,000 objects, and one frame of 10,000 awake objects whose Run
// does nothing (the frame's own work: the 20 ms pacing is taken out by a clock that moves 20 ms
// at every reading).
#include "CRTS.h"
#include "CSCODescriptor.h"

#include "Interfaces.h"
#include "RtsObject.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/File.h>
#include <plat/Module.h>
#include <plat/Path.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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
        auto reg =
            server ? plat::Module::Function<plat::com::DllRegisterServerFn>(server, "DllRegisterServer") : nullptr;
        if (!reg || reg() != S_OK)
            std::fprintf(stderr, "runtime_bench: the database server does not register\n");
        rts = std::make_unique<CRTS>();
        const bool initialised =
            SUCCEEDED(rts->Init(m_Folder.c_str(), (m_Folder / "plugins").c_str(), nullptr, nullptr, 0));
        // A new world holds only its database id; one that is there already stays as it is.
        if (initialised)
            rts->CreateEmptyWorld("bench");
        if (!initialised || FAILED(rts->LoadDB(nullptr, "bench")))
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

// Where a save's time went, per save: storing the records, the commit, the copy of the pair and
// the flushes of the copy alone (the commit's own flushes are inside its figure), and opening the
// working database again.
struct SaveSplit
{
    double records = 0, commit = 0, copy = 0, flushes = 0, reopen = 0;
    void Add(const CRTS& rts)
    {
        const CRTS::SaveTimes& times = rts.GetLastSaveTimes();
        records += times.records;
        commit += times.commit;
        copy += times.copy;
        flushes += times.copyFlushes;
        reopen += times.reopen;
    }
    void Report(benchmark::State& state) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["records_ms"] = records / n;
        state.counters["commit_ms"] = commit / n;
        state.counters["copy_ms"] = copy / n;
        state.counters["copy_flush_ms"] = flushes / n;
        state.counters["reopen_ms"] = reopen / n;
    }
};

void BM_SaveDB_Unchanged(benchmark::State& state)
{
    CRTS& rts = *World().rts;
    SaveSplit split;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(rts.SaveDB(nullptr));
        split.Add(rts);
    }
    split.Report(state);
}
BENCHMARK(BM_SaveDB_Unchanged)->Unit(benchmark::kMillisecond);

// Every object has moved, so every object record is written again.
void BM_SaveDB_AllChanged(benchmark::State& state)
{
    CRTS& rts = *World().rts;
    SaveSplit split;
    float step = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (const CSCODescriptor* d : rts.GetRunList())
            d->GetInstance()->Move(step, 0, 0);
        step += 1;
        state.ResumeTiming();
        benchmark::DoNotOptimize(rts.SaveDB(nullptr));
        split.Add(rts);
    }
    split.Report(state);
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

// Loading copies the save into the working pair and reads the descriptors, the names and the
// factories; closing the world before each load is not counted. The time spent waiting for the
// disk is counted apart.
void BM_LoadDB(benchmark::State& state)
{
    CRTS& rts = *World().rts;
    rts.Stop();
    rts.SaveDB(nullptr);
    std::uint64_t flushes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rts.CloseDB();
        const std::uint64_t flushesBefore = plat::File::FlushTime();
        state.ResumeTiming();
        benchmark::DoNotOptimize(rts.LoadDB(nullptr, "bench"));
        flushes += plat::File::FlushTime() - flushesBefore;
    }
    state.counters["descriptors"] = rts.GetDescriptorCount();
    state.counters["flush_ms"] = static_cast<double>(flushes) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LoadDB)->Unit(benchmark::kMillisecond);

// --- references: the same work done with bare SQLite and file calls -------------------------

// A scratch SQLite file of one table of records keyed like the object database's.
class RawDatabase
{
public:
    explicit RawDatabase(const std::string& path) : m_Path(path)
    {
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &m_Db);
        sqlite3_exec(m_Db,
                     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                     "CREATE TABLE records(property INTEGER, guid BLOB, data BLOB, PRIMARY KEY(property, guid))",
                     nullptr, nullptr, nullptr);
    }
    ~RawDatabase()
    {
        sqlite3_close(m_Db);
        std::filesystem::remove(m_Path);
    }
    // One transaction that writes the records of every object: its stream and its descriptor.
    void WriteAll(int generation)
    {
        sqlite3_exec(m_Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(m_Db, "INSERT OR REPLACE INTO records VALUES(?1, ?2, ?3)", -1, &write, nullptr);
        std::vector<unsigned char> object(120, static_cast<unsigned char>(generation));
        std::vector<unsigned char> descriptor(104, 1);
        for (int i = 0; i < ObjectCount; ++i)
        {
            unsigned char guid[16] = {};
            std::memcpy(guid, &i, sizeof i);
            for (int property : {0, 37})
            {
                const auto& data = property == 0 ? object : descriptor;
                sqlite3_bind_int(write, 1, property);
                sqlite3_bind_blob(write, 2, guid, sizeof guid, SQLITE_STATIC);
                sqlite3_bind_blob(write, 3, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
                sqlite3_step(write);
                sqlite3_reset(write);
            }
        }
        sqlite3_finalize(write);
        sqlite3_exec(m_Db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Reads every descriptor record, as a load does.
    long long ReadDescriptors(const std::string& path)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, "SELECT guid, data FROM records WHERE property=37", -1, &read, nullptr);
        long long bytes = 0;
        while (sqlite3_step(read) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(read, 1);
        sqlite3_finalize(read);
        sqlite3_close(db);
        return bytes;
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
    sqlite3* m_Db = nullptr;
};

// The file copy a crash-safe save needs: a copy beside the target, flushed, renamed over it, and
// the folder flushed.
void CopyDurably(const std::string& from, const std::string& to)
{
    const std::string temp = to + ".copy";
    plat::File::Copy(from.c_str(), temp.c_str(), false);
    plat::File file;
    file.Open(temp.c_str(), plat::File::GenericWrite, plat::File::Disposition::OpenExisting);
    file.Flush();
    file.Close();
    plat::File::Replace(temp.c_str(), to.c_str());
    plat::File::FlushFolder(std::filesystem::path(to).parent_path().c_str());
}

void BM_Reference_RawSqliteSaveAllChanged(benchmark::State& state)
{
    const std::string folder = std::filesystem::temp_directory_path().string();
    RawDatabase raw(folder + "/runtime_bench_raw_" + std::to_string(getpid()) + ".db");
    const std::string save = raw.Path() + ".save";
    int generation = 0;
    for (auto _ : state)
    {
        raw.WriteAll(++generation);
        CopyDurably(raw.Path(), save);
    }
    std::filesystem::remove(save);
}
BENCHMARK(BM_Reference_RawSqliteSaveAllChanged)->Unit(benchmark::kMillisecond);

void BM_Reference_RawSqliteLoad(benchmark::State& state)
{
    const std::string folder = std::filesystem::temp_directory_path().string();
    RawDatabase raw(folder + "/runtime_bench_rawload_" + std::to_string(getpid()) + ".db");
    raw.WriteAll(1);
    const std::string work = raw.Path() + ".work";
    long long bytes = 0;
    for (auto _ : state)
    {
        CopyDurably(raw.Path(), work);
        bytes += raw.ReadDescriptors(work);
    }
    benchmark::DoNotOptimize(bytes);
    std::filesystem::remove(work);
}
BENCHMARK(BM_Reference_RawSqliteLoad)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
