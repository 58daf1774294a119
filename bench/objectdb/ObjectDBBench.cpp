// Writing, finding and enumerating records of the object database server at the sizes a game
// database reaches. The server's class factory is taken from its module directly, so the
// benchmark touches no registry.
#include "IGnarlDatabase.h"

#include "plat/Com.h"
#include "plat/Module.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Size of an object's record. Fill stores descriptors at a quarter of it, 64 bytes, so a read
// buffer of this size holds either kind.
constexpr DWORD kRecordSize = 256;

// Shared fixture: the loaded module, its class factory and the scratch folder that receives the
// database files.
struct Server
{
    Server()
    {
        plat::com::CoInitialize(nullptr);
        module = plat::Module::Load(OBJECTDB_MODULE);
        auto getClassObject = plat::Module::Function<plat::com::DllGetClassObjectFn>(module, "DllGetClassObject");
        // When the export is not found, factory stays null and New returns null.
        if (getClassObject)
            getClassObject(CLSID_GnarlDatabase, plat::com::IID_IClassFactory, reinterpret_cast<void**>(&factory));
        // The process id keeps two runs at the same time out of each other's files.
        folder = fs::temp_directory_path() / ("ludex-objectdb-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    ~Server()
    {
        if (factory)
            factory->Release();
        fs::remove_all(folder);
    }
    // The caller owns the returned reference and ends it with Release, after Close if the database
    // was opened.
    IGnarlDatabase* New() const
    {
        IGnarlDatabase* db = nullptr;
        if (factory)
            factory->CreateInstance(nullptr, IID_IGnarlDatabase, reinterpret_cast<void**>(&db));
        return db;
    }
    // Gives a path without extension; the database keeps its data in a pair beside it, ending in
    // .oi2 and .od2.
    std::string Name(const char* name) const { return (folder / name).string(); }

    HMODULE module = nullptr;
    plat::com::IClassFactory* factory = nullptr;
    fs::path folder;
};

// Built on the first call and destroyed at exit, which also deletes the prepared databases. They
// are therefore shared within one run and never carried over to the next.
Server& TheServer()
{
    static Server server;
    return server;
}

// The multiplier is odd, so in 32 bits different ids give different first fields, while neighbours
// land far apart: id 1 gives 2654435761 and id 2 gives 1013904226. Records are thus not written in
// key order. The same pair of arguments rebuilds the same key, which lets the readers find what
// Fill stored.
DBRecordKey Key(DWORD property, DWORD id)
{
    DBRecordKey key{};
    key.property = property;
    key.guid = {id * 2654435761u, static_cast<WORD>(id), 0x11D4, {0xA1, 0xE9, 0, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
    return key;
}

// Needs an open database. Each id gets one record under property 0 and one under property 37, so a
// count of 10000 stores 20000 records with 3,200,000 bytes of data.
void Fill(IGnarlDatabase* db, DWORD count)
{
    const std::vector<BYTE> data(kRecordSize, 0x5A);
    for (DWORD i = 0; i < count; ++i)
    {
        const DBRecordKey object = Key(0, i), descriptor = Key(37, i);
        db->SetData(&object, data.data(), kRecordSize);
        db->SetData(&descriptor, data.data(), kRecordSize / 4);
    }
}

// A closed database of `count` objects (two records each) under `name`, made once.
const std::string& Prepared(const char* name, DWORD count)
{
    // The returned reference points into this vector. Adding another entry may move the strings,
    // so a caller may keep the reference only until the next call that makes a database.
    static std::vector<std::pair<std::string, std::string>> made;
    // The count is part of the name, so "base" at 10000 and at 50000 are two separate databases.
    const std::string path = TheServer().Name(name) + "-" + std::to_string(count);
    for (const auto& entry : made)
        if (entry.first == path)
            return entry.second;
    IGnarlDatabase* db = TheServer().New();
    db->Open(path.c_str(), nullptr);
    Fill(db, count);
    // Closing commits the records, so that the benchmarks can open the finished files again.
    db->Close();
    db->Release();
    made.emplace_back(path, path);
    return made.back().second;
}

void BM_WriteSession(benchmark::State& state)
{
    const auto count = static_cast<DWORD>(state.range(0));
    const std::string name = TheServer().Name("write");
    IGnarlDatabase* db = TheServer().New();
    for (auto _ : state)
    {
        state.PauseTiming();
        // The last pass's pair is deleted off the clock. Otherwise later passes would replace
        // existing records instead of inserting into a new database.
        fs::remove(name + ".oi2");
        fs::remove(name + ".od2");
        state.ResumeTiming();
        db->Open(name.c_str(), nullptr);
        Fill(db, count);
        db->Close(); // the commit is part of a save
    }
    db->Release();
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_WriteSession)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FindAndRead(benchmark::State& state)
{
    const auto count = static_cast<DWORD>(state.range(0));
    IGnarlDatabase* db = TheServer().New();
    db->Open(Prepared("read", count).c_str(), nullptr);
    std::vector<BYTE> buffer(kRecordSize);
    DWORD i = 0;
    for (auto _ : state)
    {
        // 7919 shares no factor with 10000 or 50000, so the ids jump about yet each comes up once
        // before any repeats: with 10000 they run 0, 7919, 5838. This holds until the 32-bit
        // product wraps; after that the remainder still stays below count.
        const DBRecordKey key = Key(0, (i++ * 7919u) % count);
        DWORD size = 0;
        DBRecordPos position{};
        // Lookup and read are two calls: the size and position found here are what ReadData takes.
        db->FindData(&key, &size, &position);
        benchmark::DoNotOptimize(db->ReadData(position, buffer.data(), size));
    }
    db->Close();
    db->Release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindAndRead)->Arg(10000)->Arg(50000);

// The reference: the same lookup and read straight through SQLite on the same file, one
// prepared statement, no server around it.
void BM_FindAndRead_RawSqlite(benchmark::State& state)
{
    const auto count = static_cast<DWORD>(state.range(0));
    // Uses the same name and count as BM_FindAndRead, so both measure one file, made by whichever
    // runs first.
    const std::string path = Prepared("read", count) + ".od2";
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* find = nullptr;
    // One read transaction, as the server's session is one: no file lock is taken per lookup.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT data FROM records WHERE property=?1 AND guid=?2 AND deleted=0", -1, &find, nullptr);
    std::vector<BYTE> buffer(kRecordSize);
    DWORD i = 0;
    for (auto _ : state)
    {
        const DBRecordKey key = Key(0, (i++ * 7919u) % count);
        sqlite3_bind_int64(find, 1, key.property);
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so key must live until the
        // step has run. The next pass binds its own key before stepping again.
        sqlite3_bind_blob(find, 2, &key.guid, sizeof key.guid, SQLITE_STATIC);
        if (sqlite3_step(find) == SQLITE_ROW)
            std::memcpy(buffer.data(), sqlite3_column_blob(find, 0),
                        static_cast<size_t>(sqlite3_column_bytes(find, 0)));
        // The blob pointer is valid only until the reset, hence the copy before it. Without the
        // reset, the next pass's binds would be refused.
        sqlite3_reset(find);
        benchmark::DoNotOptimize(buffer.data());
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(find);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindAndRead_RawSqlite)->Arg(10000)->Arg(50000);

// Reads through a working database over a base: the lookup falls through to the base.
void BM_FindInBase(benchmark::State& state)
{
    const auto count = static_cast<DWORD>(state.range(0));
    IGnarlDatabase* db = TheServer().New();
    const std::string work = TheServer().Name("overlay-work");
    // Nothing is ever written to the working database, so no lookup can be answered from it.
    db->Open(work.c_str(), Prepared("base", count).c_str());
    std::vector<BYTE> buffer(kRecordSize);
    DWORD i = 0;
    for (auto _ : state)
    {
        const DBRecordKey key = Key(0, (i++ * 7919u) % count);
        benchmark::DoNotOptimize(db->GetData(&key, buffer.data(), kRecordSize));
    }
    db->Close();
    db->Release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindInBase)->Arg(50000);

// Callback that does next to nothing per record, so that the time measured is the enumeration's
// own.
class NullIterate final : public IGnarlObjectIterate2
{
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the benchmark's stack, so the counts are constants and Release never
    // deletes it. It must outlive the Enumerate calls it is passed to.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnRecord(const DBRecordKey*, DBRecordPos, DWORD size) override
    {
        // The sum gives the walk a visible result. It runs on over all passes and is not reset.
        bytes += size;
        return S_OK;
    }
    HRESULT OnPass(DWORD) override { return S_OK; }
    HRESULT OnDone() override { return S_OK; }
    unsigned long long bytes = 0;
};

// What loading a game does first: open the working database over the base and walk it.
void BM_OpenAndEnumerate(benchmark::State& state)
{
    const auto count = static_cast<DWORD>(state.range(0));
    // The reference stays valid because nothing else is prepared while this benchmark runs.
    const std::string& base = Prepared("base", count);
    const std::string work = TheServer().Name("enumerate-work");
    IGnarlDatabase* db = TheServer().New();
    NullIterate callback;
    for (auto _ : state)
    {
        // Opening and closing are timed along with the two walks, since each pass stands for one
        // whole load.
        db->Open(work.c_str(), base.c_str());
        db->Enumerate(&callback, 0);
        db->Enumerate(&callback, 1);
        db->Close();
    }
    db->Release();
    benchmark::DoNotOptimize(callback.bytes);
    state.SetItemsProcessed(state.iterations() * count * 2);
}
BENCHMARK(BM_OpenAndEnumerate)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
