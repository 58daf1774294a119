/*
 * Drives the object database through its COM interface, as a host would, and compares what comes
 * back with what was written. The fixture registers the server library and gives each test an
 * empty folder; a test then opens pairs by name, writes and reads records through small helpers,
 * and walks them with a callback that collects what is delivered. Durability is tested with forked
 * children that are killed or exit without closing, after which the parent opens the same files.
 * One test swaps SQLite's write call to imitate a full disk.
 */
#include "IGnarlDatabase.h"

#include "plat/Com.h"
#include "plat/File.h"
#include "plat/Module.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace plat::com;

namespace
{
// FindData and GetData are expected to give this for a key without a record, which sets a missing
// record apart from other failures.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// A DbPtr owns one COM reference, so it must end in Release and not in delete. The pointer skips
// its deleter for null, which covers a failed creation.
struct Releaser
{
    void operator()(IGnarlDatabase* db) const { db->Release(); }
};
using DbPtr = std::unique_ptr<IGnarlDatabase, Releaser>;

// Test keys differ in the property and in the GUID's first field alone. Key(0, 1) and Key(37, 1)
// are therefore two records with the same GUID.
DBRecordKey Key(DWORD property, DWORD id)
{
    DBRecordKey key{};
    key.property = property;
    key.guid = {id, 0x5662, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
    return key;
}

// {35, {9016A161-5658-11D4-A1E9-008048DB379B}}
const DBRecordKey kDatabaseId = {35, {0x9016A161, 0x5658, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}}};

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty also asks whether the file exists.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // database opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

HRESULT Put(IGnarlDatabase* db, const DBRecordKey& key, const std::string& value)
{
    // The size comes from the string and not from a terminator, so zero bytes inside a value are
    // stored. An empty value goes in as a valid pointer with size 0.
    return db->SetData(&key, value.data(), static_cast<DWORD>(value.size()));
}

// The record as FindData and ReadData give it, checking that the size is exact.
std::optional<std::string> Get(IGnarlDatabase* db, const DBRecordKey& key)
{
    DWORD size = 0;
    DBRecordPos position{};
    // Each result other than S_OK reads as no record, a failure included. Tests that care about
    // the exact code call FindData themselves.
    if (db->FindData(&key, &size, &position) != S_OK)
        return std::nullopt;
    std::string value(size, '\0');
    EXPECT_EQ(db->ReadData(position, value.data(), size), S_OK);
    return value;
}

// A walk's callback that lives on the stack.
class WalkCallback : public IGnarlObjectIterate2
{
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the enclosing scope owns the callback. Nothing may hold on
    // to it after that scope ends.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnPass(DWORD) override { return S_OK; }
    HRESULT OnDone() override { return S_OK; }
};

// Collects what Enumerate delivers, reading each record back through its position.
class Collector final : public WalkCallback
{
public:
    explicit Collector(IGnarlDatabase* db) : m_db(db) {}

    // Reads the record at once through the position it is handed, which also tests that ReadData
    // works in the middle of a walk. The record is noted before the result is chosen, so a record
    // that reports failure is still counted.
    HRESULT OnRecord(const DBRecordKey* key, DBRecordPos position, DWORD size) override
    {
        std::string value(size, '\0');
        EXPECT_EQ(m_db->ReadData(position, value.data(), size), S_OK);
        // Records of this property leave early: they enter neither the order, the passes nor the
        // duplicate check.
        if (key->property == 35)
        {
            databaseIds.push_back(value);
            return S_OK;
        }
        const DWORD id = key->guid.Data1;
        // Only Data1 identifies a record here, so a test must not use one id under two properties
        // in walks that share a collector.
        EXPECT_FALSE(records.count(id)) << "record " << id << " delivered twice";
        order.emplace_back(key->property, id);
        records[id] = value;
        passes.push_back(m_pass);
        // The new key has property 9, which sorts behind the property 0 records being walked. A
        // walk that picked up rows added meanwhile would meet it and deliver too many records.
        if (writeDuring)
            Put(m_db, Key(9, 1000 + id), "written during the walk");
        return id == failOn ? E_FAIL : S_OK;
    }
    HRESULT OnPass(DWORD pass) override
    {
        m_pass = pass;
        return S_OK;
    }

    std::map<DWORD, std::string> records; // by the key's Data1; record 35 apart
    std::vector<std::string> databaseIds;
    std::vector<DWORD> passes;
    std::vector<std::pair<DWORD, DWORD>> order; // (property, Data1) as delivered
    // No id written by the tests has this value, so a collector reports success until a test sets
    // another.
    DWORD failOn = 0xFFFFFFFF;
    bool writeDuring = false;

private:
    IGnarlDatabase* m_db;
    // Walks here run as pass 0 or 1, so a record delivered before OnPass would show up as 99 in
    // passes.
    DWORD m_pass = 99;
};

std::map<DWORD, std::string> EnumerateAll(IGnarlDatabase* db)
{
    // One collector takes both passes, so a record that the working pair replaces and the base
    // still delivers fails as a duplicate.
    Collector collector(db);
    EXPECT_EQ(db->Enumerate(&collector, 0), S_OK);
    EXPECT_EQ(db->Enumerate(&collector, 1), S_OK);
    return collector.records;
}

class ObjectDBTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        const char* gameDir = std::getenv("LUDEX_GAME_DIR");
        ASSERT_NE(gameDir, nullptr) << "LUDEX_GAME_DIR names the folder of ObjectDB.so";
        const std::string server = std::string(gameDir) + "/ObjectDB.so";
        // The module is loaded here only to call its registration. After that NewDb creates
        // objects by class id, and the reference taken here is given back.
        HMODULE module = plat::Module::Load(server.c_str());
        ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
        auto reg = plat::Module::Function<DllRegisterServerFn>(module, "DllRegisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        plat::Module::Free(module);

        // The folder bears the test's name and is cleared before the test instead of after it, so
        // the files of the last run remain for a look after a failure.
        m_folder = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        // Unused servers are unloaded first, so that a count above zero means an object still
        // holds its server. The DbPtr variables of a test body are gone by now.
        CoFreeUnusedLibraries();
        EXPECT_EQ(LoadedServerCount(), 0u) << "a database object was not released";
        CoUninitialize();
    }

    DbPtr NewDb()
    {
        IGnarlDatabase* db = nullptr;
        // EXPECT and not ASSERT, since ASSERT can leave only functions that return void. When
        // creation fails, the caller gets an empty pointer and a recorded failure.
        EXPECT_EQ(CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, reinterpret_cast<void**>(&db)),
                  S_OK);
        return DbPtr(db);
    }
    // Open takes this name without an ending; File adds one to reach either of the pair's two
    // files.
    std::string Name(const char* name) const { return (m_folder / name).string(); }
    fs::path File(const char* name, const char* ext) const { return m_folder / (std::string(name) + ext); }

    // A closed pair holding records 1..count with the given text.
    void MakePair(const char* name, int count, const std::string& text)
    {
        DbPtr db = NewDb();
        ASSERT_EQ(db->Open(Name(name).c_str(), nullptr), S_OK);
        // Record i holds the text followed by i, all under property 0: MakePair("base", 3, "base
        // ") stores "base 1" to "base 3". An ASSERT that fails here ends this helper but not the
        // test that called it.
        for (int i = 1; i <= count; ++i)
            ASSERT_EQ(Put(db.get(), Key(0, i), text + std::to_string(i)), S_OK);
        ASSERT_EQ(db->Close(), S_OK);
    }

    fs::path m_folder;
};

TEST_F(ObjectDBTest, RecordsKeepTheirExactBytesAcrossSessions)
{
    const std::string big(100000, 'x');
    {
        DbPtr db = NewDb();
        ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
        // The five records cover a value replaced by a shorter one, a zero byte inside a value,
        // one id under two properties, an empty value and a value of 100000 bytes.
        ASSERT_EQ(Put(db.get(), Key(0, 1), "first version, longer"), S_OK);
        ASSERT_EQ(Put(db.get(), Key(0, 1), "second"), S_OK);
        ASSERT_EQ(Put(db.get(), Key(37, 1), std::string("a\0b", 3)), S_OK);
        ASSERT_EQ(Put(db.get(), Key(35, 2), ""), S_OK);
        ASSERT_EQ(Put(db.get(), Key(36, 3), big), S_OK);
        EXPECT_EQ(Get(db.get(), Key(0, 1)), "second");
        EXPECT_EQ(db->Close(), S_OK);
        // A second Close finds nothing open and says so with S_FALSE, which still counts as
        // success.
        EXPECT_EQ(db->Close(), S_FALSE);
    }
    EXPECT_TRUE(fs::exists(File("db", ".oi2")));
    EXPECT_FALSE(fs::exists(File("db", ".od2-journal")));

    DbPtr db = NewDb();
    ASSERT_EQ(db->Open((Name("db") + ".OD2").c_str(), nullptr), S_OK) << "the extension is dropped, any case";
    EXPECT_EQ(Get(db.get(), Key(0, 1)), "second");
    EXPECT_EQ(Get(db.get(), Key(37, 1)), std::string("a\0b", 3));
    // An empty record must read as an empty string, not as a missing one: the optional holds a
    // value here.
    EXPECT_EQ(Get(db.get(), Key(35, 2)), "");
    EXPECT_EQ(Get(db.get(), Key(36, 3)), big);
    EXPECT_EQ(Get(db.get(), Key(1, 1)), std::nullopt) << "the property is part of the key";

    char buffer[8] = {};
    const DBRecordKey second = Key(0, 1), missing = Key(0, 77);
    // The record is "second", 6 bytes. Asking for 4 gives the first 4 and S_OK; asking for 8 gives
    // S_FALSE, because the record ends before the buffer does.
    EXPECT_EQ(db->GetData(&second, buffer, 4), S_OK);
    EXPECT_EQ(std::string(buffer, 4), "seco");
    EXPECT_EQ(db->GetData(&second, buffer, sizeof buffer), S_FALSE) << "shorter than asked";
    EXPECT_EQ(db->GetData(&missing, buffer, 4), kNotFound);
    DWORD size = 5;
    DBRecordPos position{};
    EXPECT_EQ(db->FindData(&missing, &size, &position), kNotFound);
    // A null pointer is refused when the size is not 0, even for a key that has no record yet.
    EXPECT_EQ(db->SetData(&missing, nullptr, 4), E_POINTER);
}

TEST_F(ObjectDBTest, WorkingPairOverBaseWritesAndHidesOnlyInTheWorkingPair)
{
    MakePair("base", 3, "base ");
    const std::string baseIndex = ReadFile(File("base", ".oi2"));
    const std::string baseData = ReadFile(File("base", ".od2"));
    // The base comes as the host gives it: a Windows path with the .od2 ending.
    std::string baseName = Name("base") + ".od2";
    // Only the separators change, so that the path still leads to the same files once the server
    // has turned them back.
    for (char& c : baseName)
        if (c == '/')
            c = '\\';

    {
        DbPtr db = NewDb();
        ASSERT_EQ(db->Open(Name("work").c_str(), baseName.c_str()), S_OK);
        EXPECT_EQ(Get(db.get(), Key(0, 1)), "base 1");
        EXPECT_EQ(Put(db.get(), Key(0, 2), "work 2"), S_OK);
        EXPECT_EQ(Put(db.get(), Key(0, 4), "work 4"), S_OK);
        const DBRecordKey third = Key(0, 3), never = Key(0, 99);
        // Record 3 exists only in the base, so the deletion has to be noted in the working pair.
        // The second call finds it already hidden, and key 99 was never there: both give S_FALSE.
        EXPECT_EQ(db->DeleteData(&third), S_OK);
        EXPECT_EQ(db->DeleteData(&third), S_FALSE);
        EXPECT_EQ(db->DeleteData(&never), S_FALSE);
        EXPECT_EQ(Get(db.get(), Key(0, 3)), std::nullopt);
        EXPECT_EQ(Get(db.get(), Key(0, 2)), "work 2");

        Collector collector(db.get());
        EXPECT_EQ(db->Enumerate(&collector, 0), S_OK);
        EXPECT_EQ(db->Enumerate(&collector, 1), S_OK);
        // Pass 0 delivers 2 and 4 from the working pair. Pass 1 delivers only 1 from the base,
        // since 2 is replaced and 3 is hidden.
        const std::map<DWORD, std::string> expected = {{1, "base 1"}, {2, "work 2"}, {4, "work 4"}};
        EXPECT_EQ(collector.records, expected);
        EXPECT_EQ(collector.passes, (std::vector<DWORD>{0, 0, 1})) << "the working pair first";
        ASSERT_EQ(db->Close(), S_OK);
    }
    // Both base files are compared byte for byte, so even a changed header would be noticed.
    EXPECT_EQ(ReadFile(File("base", ".oi2")), baseIndex);
    EXPECT_EQ(ReadFile(File("base", ".od2")), baseData);

    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("work").c_str(), baseName.c_str()), S_OK);
    EXPECT_EQ(EnumerateAll(db.get()), (std::map<DWORD, std::string>{{1, "base 1"}, {2, "work 2"}, {4, "work 4"}}));
    // Open is called while a pair is open and switches to the new one. Without the base, record 1
    // is gone, and the mark that hides record 3 is not delivered as a record.
    ASSERT_EQ(db->Open(Name("work").c_str(), nullptr), S_OK);
    EXPECT_EQ(EnumerateAll(db.get()), (std::map<DWORD, std::string>{{2, "work 2"}, {4, "work 4"}}));
    ASSERT_EQ(db->Open(Name("work").c_str(), Name("nobase").c_str()), S_OK) << "a base without files is empty";
    EXPECT_EQ(EnumerateAll(db.get()).size(), 2u);
    // A pair cannot be its own base.
    EXPECT_EQ(db->Open(Name("work").c_str(), Name("work").c_str()), E_INVALIDARG);
}

TEST_F(ObjectDBTest, ANameWithoutFilesStartsAnEmptyPairThatCopiesAsTwoFiles)
{
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("fresh").c_str(), nullptr), S_OK);
    EXPECT_TRUE(EnumerateAll(db.get()).empty());
    EXPECT_TRUE(fs::exists(File("fresh", ".oi2")) && fs::exists(File("fresh", ".od2")));
    EXPECT_EQ(Get(db.get(), kDatabaseId), std::nullopt) << "an empty pair holds no record, not even its GUID";
    const std::string id(16, '\x5A');
    ASSERT_EQ(Put(db.get(), kDatabaseId, id), S_OK); // as the world's maker writes it
    // There is no Close before this Open. The id is read through the base further down, which
    // shows that switching pairs kept the write made to "fresh".
    ASSERT_EQ(db->Open(Name("other").c_str(), nullptr), S_OK);
    EXPECT_EQ(Get(db.get(), kDatabaseId), std::nullopt);
    ASSERT_EQ(db->Open(Name("over").c_str(), Name("fresh").c_str()), S_OK);
    EXPECT_EQ(Get(db.get(), kDatabaseId), id) << "a working pair reads its base's";
    ASSERT_EQ(db->Open(Name("over").c_str(), nullptr), S_OK);
    EXPECT_EQ(Get(db.get(), kDatabaseId), std::nullopt);
    ASSERT_EQ(db->Open(Name("fresh").c_str(), nullptr), S_OK);
    ASSERT_EQ(Put(db.get(), Key(0, 1), "kept"), S_OK);
    ASSERT_EQ(db->Close(), S_OK);

    // The two files alone make a complete pair once it is closed: the copy opens under its new
    // name with its record.
    for (const char* ext : {".oi2", ".od2"})
        fs::copy_file(File("fresh", ext), File("copy", ext));
    ASSERT_EQ(db->Open(Name("copy").c_str(), nullptr), S_OK);
    EXPECT_EQ(Get(db.get(), Key(0, 1)), "kept");
    ASSERT_EQ(db->Close(), S_OK);

    // With both files gone the name counts as new, so the next Open starts an empty pair and must
    // not show records remembered from before.
    for (const char* ext : {".oi2", ".od2"})
        fs::remove(File("copy", ext));
    ASSERT_EQ(db->Open(Name("copy").c_str(), nullptr), S_OK);
    EXPECT_TRUE(EnumerateAll(db.get()).empty());
}

TEST_F(ObjectDBTest, FilesThatAreNotDatabasesAreRefusedAndLeftAsTheyWere)
{
    MakePair("good", 2, "good ");
    MakePair("other", 1, "other ");
    const std::string index = ReadFile(File("good", ".oi2"));
    const std::string data = ReadFile(File("good", ".od2"));
    // A well-formed SQLite file of somebody else's.
    sqlite3* other = nullptr;
    // This file passes SQLite's own checks but lacks the tables of an object database, so only a
    // check of its contents can refuse it.
    ASSERT_EQ(sqlite3_open(File("foreign", ".od2").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t(a); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const std::string foreign = ReadFile(File("foreign", ".od2"));

    struct Damage
    {
        const char* what;
        std::optional<std::string> index; // nullopt: the .oi2 is missing
        std::string data;
    };
    // Each case pairs one damaged or foreign file with a good one, apart from the two where the
    // .oi2 is missing or empty beside good data. The cut at 100 bytes leaves exactly SQLite's file
    // header and no complete page.
    const Damage cases[] = {
        {"empty .od2", index, ""},
        {"truncated .od2", index, data.substr(0, data.size() / 2)},
        {"header only", index, data.substr(0, 100)},
        {"text in .od2", index, std::string(4096, 'T')},
        {"missing .oi2", std::nullopt, data},
        {"empty .oi2", std::string(), data},
        {"text in .oi2", std::string(32, 'I'), data},
        {".oi2 of another pair", ReadFile(File("other", ".oi2")), data},
        {".od2 of another format", index, foreign},
    };
    for (const Damage& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The .oi2 of the previous case must go, or the case without one would find it.
        fs::remove(File("bad", ".oi2"));
        if (c.index)
            WriteFile(File("bad", ".oi2"), *c.index);
        WriteFile(File("bad", ".od2"), c.data);

        DbPtr db = NewDb();
        EXPECT_TRUE(FAILED(db->Open(Name("bad").c_str(), nullptr)));
        // The same damage is tried again as a base under a new working pair, where it must be
        // refused too.
        EXPECT_TRUE(FAILED(db->Open(Name("fresh").c_str(), Name("bad").c_str()))) << "as a base";
        const DBRecordKey key = Key(0, 1);
        // A failed Open must leave the object closed, not attached to half a pair or to an earlier
        // one.
        EXPECT_EQ(Put(db.get(), key, "x"), E_UNEXPECTED) << "nothing is open after a refusal";
        // Refusing must not repair, create or truncate anything: the data keeps its bytes, and a
        // missing .oi2 stays missing.
        EXPECT_EQ(ReadFile(File("bad", ".od2")), c.data);
        EXPECT_EQ(fs::exists(File("bad", ".oi2")), c.index.has_value());
        if (c.index)
        {
            EXPECT_EQ(ReadFile(File("bad", ".oi2")), *c.index);
        }
    }
}

TEST_F(ObjectDBTest, EnumerateKeepsDeliveringAfterAFailureAndAllowsWritesMeanwhile)
{
    MakePair("db", 5, "v");
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
    Collector collector(db.get());
    collector.failOn = 2;
    collector.writeDuring = true;
    // Record 2 reports a failure, yet 3, 4 and 5 still arrive; Enumerate gives the failure back at
    // the end.
    EXPECT_EQ(db->Enumerate(&collector, 0), E_FAIL);
    EXPECT_EQ(collector.records.size(), 5u);
    // Id 1005 is 1000 + 5, written from the callback of the fifth record, so writes worked up to
    // the end of the walk.
    EXPECT_EQ(Get(db.get(), Key(9, 1005)), "written during the walk");
    EXPECT_EQ(db->Enumerate(&collector, 2), E_INVALIDARG);
    EXPECT_EQ(db->Enumerate(nullptr, 0), E_POINTER);
    ASSERT_EQ(db->Close(), S_OK);
    EXPECT_EQ(db->Enumerate(&collector, 0), E_UNEXPECTED);
}

TEST_F(ObjectDBTest, ASecondSessionOnAnOpenPairIsRefusedAndDisturbsNothing)
{
    MakePair("db", 2, "old ");
    DbPtr first = NewDb();
    ASSERT_EQ(first->Open(Name("db").c_str(), nullptr), S_OK);
    ASSERT_EQ(Put(first.get(), Key(0, 1), "new 1"), S_OK);
    // The journal shows that the first session has an unfinished transaction, which is the state
    // the second one must not disturb.
    ASSERT_TRUE(fs::exists(File("db", ".od2-journal")));

    DbPtr second = NewDb();
    // Had this Open taken the journal for a leftover, it would have rolled back or removed the
    // first session's changes.
    EXPECT_TRUE(FAILED(second->Open(Name("db").c_str(), nullptr)));
    EXPECT_TRUE(fs::exists(File("db", ".od2-journal"))) << "the first session's journal must stay";
    ASSERT_EQ(first->Close(), S_OK);

    ASSERT_EQ(second->Open(Name("db").c_str(), nullptr), S_OK);
    // Once the first session is closed, the same object that was refused can open the pair and
    // sees the write of record 1.
    EXPECT_EQ(EnumerateAll(second.get()), (std::map<DWORD, std::string>{{1, "new 1"}, {2, "old 2"}}));
}

// A child process writes a long series of records into a saved database and is killed in the
// middle; so many bytes are written that SQLite has moved changed pages into the file itself
// (the child goes on until its page cache has overflowed into the file).
class KilledWriterTest : public ObjectDBTest
{
protected:
    static constexpr int kRecords = 50;

    void KillWriterMidSeries(const char* name)
    {
        const fs::path data = File(name, ".od2");
        const auto before = fs::file_size(data);
        // The child sends one byte through this pipe when it has written enough, so the kill does
        // not depend on a guessed delay.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            DbPtr db = NewDb();
            // The child leaves through _exit alone: a return would run the test framework a second
            // time in the copied process.
            if (db->Open(Name(name).c_str(), nullptr) != S_OK)
                _exit(2);
            const std::string large(8192, 'N');
            bool told = false;
            for (int round = 0;; ++round)
            {
                // Each round rewrites the 50 saved records with other text, so a rollback that
                // missed some pages would show in their values.
                for (int i = 1; i <= kRecords; ++i)
                    Put(db.get(), Key(0, i), large + std::to_string(round));
                // The added ids start at 1000 and never repeat: round 0 uses 1000 to 1049, round 1
                // uses 1050 to 1099. They make the file grow and must be absent after recovery.
                for (int i = 0; i < kRecords; ++i)
                    Put(db.get(), Key(0, 1000 + round * kRecords + i), large);
                // A round writes 100 values of at least 8192 bytes, about 800 KB. The child
                // reports from round 20 on once the file has grown, and at round 400 in any case,
                // so that the parent does not wait for ever.
                if (!told && (round == 400 || (round >= 20 && fs::file_size(data) > before)))
                {
                    // Told once, the child goes on writing, so that the kill meets it inside an
                    // open transaction.
                    told = true;
                    if (write(ready[1], "r", 1) != 1)
                        _exit(3);
                }
            }
        }
        // The parent must close its own writing end: otherwise the read below would block for ever
        // if the child died without a word.
        close(ready[1]);
        char signal = 0;
        ASSERT_EQ(read(ready[0], &signal, 1), 1) << "the writer did not get going";
        close(ready[0]);
        // SIGKILL cannot be caught, so no destructor, Close or rollback runs in the child.
        kill(child, SIGKILL);
        int status = 0;
        // After the wait the child's file locks are gone and the pair can be opened. The signal
        // check tells the kill from an early exit with code 2 or 3.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    void ExpectSavedRecords(const char* name, const std::string& text)
    {
        DbPtr db = NewDb();
        ASSERT_EQ(db->Open(Name(name).c_str(), nullptr), S_OK);
        const std::map<DWORD, std::string> all = EnumerateAll(db.get());
        // The exact count matters as much as the texts: it would catch records the killed session
        // added.
        ASSERT_EQ(all.size(), static_cast<size_t>(kRecords));
        for (int i = 1; i <= kRecords; ++i)
            EXPECT_EQ(all.at(i), text + std::to_string(i));
        ASSERT_EQ(db->Close(), S_OK);
    }
};

TEST_F(KilledWriterTest, TheSaveBeforeTheKilledSessionIsWhatOpens)
{
    MakePair("save", kRecords, "saved ");
    const auto savedSize = fs::file_size(File("save", ".od2"));
    KillWriterMidSeries("save");
    // Without growth the uncommitted pages might have been in memory only, and the test would pass
    // without any recovery.
    ASSERT_GT(fs::file_size(File("save", ".od2")), savedSize) << "the kill should catch pages already in the file";
    ExpectSavedRecords("save", "saved ");
    EXPECT_FALSE(fs::exists(File("save", ".od2-journal")));
    // The second opening shows that the recovery was written to the file and not just seen by one
    // session.
    ExpectSavedRecords("save", "saved "); // and stays so
}

TEST_F(KilledWriterTest, AJournalLeftByAnEarlierFileIsNotRolledIntoACopiedSave)
{
    MakePair("save", kRecords, "other save ");
    MakePair("work", kRecords, "old work ");
    KillWriterMidSeries("work");
    // The journal must hold something, or there would be nothing that could be rolled into the
    // copied file.
    ASSERT_GT(fs::file_size(File("work", ".od2-journal")), 0u);
    // As the runtime starts a game: delete the working pair, copy the save over it.
    for (const char* ext : {".oi2", ".od2"})
    {
        // Only the pair's two files are replaced. The journal stays beside them under the name
        // SQLite looks for, though it describes pages of the deleted file.
        fs::remove(File("work", ext));
        fs::copy_file(File("save", ext), File("work", ext));
    }
    // "old work" texts would mean that the stale journal was applied to the copy.
    ExpectSavedRecords("work", "other save ");
}

// Whole save cycles, killed wherever the kill lands (often inside Close, which waits for the
// disk): the pair always holds one complete cycle, and never one older than the last Close that
// returned.
TEST_F(KilledWriterTest, AKilledSaveCycleLeavesOneWholeCycle)
{
    MakePair("cycle", kRecords, "round 0 ");
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(done[0]);
        DbPtr db = NewDb();
        const std::string padding(4096, 'p');
        for (int round = 1;; ++round)
        {
            if (db->Open(Name("cycle").c_str(), nullptr) != S_OK)
                _exit(2);
            // The texts of a round name it, such as "round 5 7" followed by 4096 times p, so a mix
            // of two rounds can be recognised record by record.
            for (int i = 1; i <= kRecords; ++i)
                Put(db.get(), Key(0, i), "round " + std::to_string(round) + " " + std::to_string(i) + padding);
            // The byte is sent only after Close has succeeded, so the bytes in the pipe count the
            // rounds that must have survived.
            if (db->Close() != S_OK || write(done[1], "c", 1) != 1)
                _exit(3);
        }
    }
    // With the parent's writing end closed, the reads below end when the child is dead instead of
    // blocking.
    close(done[1]);
    char c = 0;
    int closed = 0;
    // Three finished rounds are awaited first, so that the kill falls into a running series and
    // not into its start.
    while (closed < 3 && read(done[0], &c, 1) == 1)
        ++closed;
    ASSERT_EQ(closed, 3) << "the writer stopped early";
    kill(child, SIGKILL);
    // Bytes sent before the kill may still lie in the pipe. They are counted too, as each of them
    // stands for a Close that returned.
    while (read(done[0], &c, 1) == 1)
        ++closed;
    close(done[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("cycle").c_str(), nullptr), S_OK);
    const std::map<DWORD, std::string> all = EnumerateAll(db.get());
    ASSERT_EQ(all.size(), static_cast<size_t>(kRecords));
    // The offset 6 skips "round ", and atoi stops at the blank after the number: "round 5 1ppp"
    // gives 5.
    const int round = std::atoi(all.at(1).c_str() + 6);
    // One round more than counted is allowed, since the kill may land after Close has made a round
    // durable but before its byte is sent.
    EXPECT_TRUE(round == closed || round == closed + 1) << "round " << round << " after " << closed << " closes";
    // The first p is where the padding starts, as "round", the digits and the blanks contain none.
    // Each record must name the same round as record 1.
    for (const auto& [id, value] : all)
        EXPECT_EQ(value.substr(0, value.find('p')), "round " + std::to_string(round) + " " + std::to_string(id));
}

TEST_F(ObjectDBTest, ASessionEndedByCloseIsKeptWhenTheProcessDiesRightAfter)
{
    MakePair("db", 3, "old ");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        DbPtr db = NewDb();
        const bool ok = db->Open(Name("db").c_str(), nullptr) == S_OK && Put(db.get(), Key(0, 2), "new 2") == S_OK &&
                        db->Close() == S_OK;
        // _exit skips the DbPtr's destructor, so nothing but Close itself can have brought the
        // record to the file.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
    EXPECT_EQ(EnumerateAll(db.get()), (std::map<DWORD, std::string>{{1, "old 1"}, {2, "new 2"}, {3, "old 3"}}));
}
// The writes of a session become durable at Commit, and the database stays open for more.
TEST_F(ObjectDBTest, ACommittedSessionIsKeptWhenTheProcessDiesBeforeClose)
{
    MakePair("db", 3, "old ");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        DbPtr db = NewDb();
        // Record 2 is written before the Commit and record 3 after it. The process ends with the
        // second write pending, so the next Open must show "new 2" beside "old 3".
        const bool ok = db->Open(Name("db").c_str(), nullptr) == S_OK && Put(db.get(), Key(0, 2), "new 2") == S_OK &&
                        db->Commit() == S_OK && Put(db.get(), Key(0, 3), "lost 3") == S_OK;
        _exit(ok ? 0 : 1); // no Close: the second write was never committed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
    EXPECT_EQ(EnumerateAll(db.get()), (std::map<DWORD, std::string>{{1, "old 1"}, {2, "new 2"}, {3, "old 3"}}));
}

namespace
{
// SQLite hands out its system calls as a general function pointer. It is kept here so that the
// replacement can pass writes on while the disk is not full.
sqlite3_syscall_ptr g_realWrite = nullptr;
bool g_diskFull = false;
ssize_t FullDiskPwrite(int fd, const void* data, size_t size, off_t at)
{
    // Failing as the real call does, with -1 and errno set, lets SQLite go through its own
    // handling of a full disk.
    if (g_diskFull)
    {
        errno = ENOSPC;
        return -1;
    }
    // The pointer is cast back to the call's real signature, since calling it through another type
    // would be undefined.
    return reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(g_realWrite)(fd, data, size, at);
}
} // namespace

// A commit that cannot write fails, and the database holds what the last commit left; after
// that the session goes on and a later commit works.
TEST_F(ObjectDBTest, ACommitOnAFullDiskFailsAndKeepsTheLastCommittedState)
{
    MakePair("db", 3, "old ");
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
    ASSERT_EQ(Put(db.get(), Key(0, 1), "new 1"), S_OK);
    ASSERT_EQ(db->Commit(), S_OK);

    // The default VFS belongs to the SQLite library in this process, so the swap reaches the
    // server as long as both use the same library.
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    // SQLite may use either call, depending on how it was built; the lookup gives null for the one
    // it lacks.
    const char* call = vfs->xGetSystemCall(vfs, "pwrite64") ? "pwrite64" : "pwrite";
    // The real call is fetched before the swap; afterwards the lookup would give the replacement,
    // which would then call itself.
    g_realWrite = vfs->xGetSystemCall(vfs, call);
    ASSERT_NE(g_realWrite, nullptr);
    ASSERT_EQ(vfs->xSetSystemCall(vfs, call, reinterpret_cast<sqlite3_syscall_ptr>(&FullDiskPwrite)), SQLITE_OK);
    g_diskFull = true;
    // These writes may succeed in SQLite's page cache and fail only at the commit, or fail at once
    // when pages have to go out. The results are kept and judged after the disk works again.
    const HRESULT added = Put(db.get(), Key(0, 4), "new 4");
    const HRESULT written = Put(db.get(), Key(0, 2), std::string(100000, 'x'));
    const HRESULT committed = db->Commit();
    g_diskFull = false;
    // A null pointer puts SQLite's own call back, so that later tests in this process are not
    // affected.
    vfs->xSetSystemCall(vfs, call, nullptr);
    // The failure may show at the large write already. If it does not, the commit must report
    // error 112, a full disk.
    EXPECT_TRUE(FAILED(written) || committed == HRESULT_FROM_WIN32(112)) << std::hex << written << " " << committed;
    EXPECT_NE(committed, S_OK);

    // Record 1 keeps the text of the earlier Commit, while the attempts on 2 and 4 leave no trace.
    EXPECT_EQ(EnumerateAll(db.get()), (std::map<DWORD, std::string>{{1, "new 1"}, {2, "old 2"}, {3, "old 3"}}));
    // What the lost session added is gone for look-ups too, and can be written again.
    EXPECT_TRUE(FAILED(added) || !Get(db.get(), Key(0, 4)).has_value());
    EXPECT_EQ(Get(db.get(), Key(0, 2)), "old 2");
    // Adding, finding and deleting record 4 checks that what the server remembers of its keys was
    // taken back with the transaction, and that the session can go on.
    ASSERT_EQ(Put(db.get(), Key(0, 4), "new 4"), S_OK);
    EXPECT_EQ(Get(db.get(), Key(0, 4)), "new 4");
    const DBRecordKey fourth = Key(0, 4);
    ASSERT_EQ(db->DeleteData(&fourth), S_OK);
    ASSERT_EQ(Put(db.get(), Key(0, 3), "new 3"), S_OK);
    ASSERT_EQ(db->Commit(), S_OK);
    ASSERT_EQ(db->Close(), S_OK);
    ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
    EXPECT_EQ(EnumerateAll(db.get()), (std::map<DWORD, std::string>{{1, "new 1"}, {2, "old 2"}, {3, "new 3"}}));
}

// Commit tells whether the database changed since the last Commit or Open: writing the bytes a
// record already holds changes nothing, and the file stays as it was.
TEST_F(ObjectDBTest, CommitTellsWhetherTheDatabaseChanged)
{
    MakePair("db", 2, "v");
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
    EXPECT_EQ(db->Commit(), S_FALSE);
    const std::string before = ReadFile(File("db", ".od2"));
    // MakePair stored "v" followed by 1, so "v1" is exactly what the record holds already.
    ASSERT_EQ(Put(db.get(), Key(0, 1), "v1"), S_OK);
    EXPECT_EQ(db->Commit(), S_FALSE);
    EXPECT_EQ(ReadFile(File("db", ".od2")), before);

    ASSERT_EQ(Put(db.get(), Key(0, 1), "w1"), S_OK);
    EXPECT_EQ(db->Commit(), S_OK);
    // The Commit before starts the count anew: with no write in between there is nothing to
    // report.
    EXPECT_EQ(db->Commit(), S_FALSE);
    ASSERT_EQ(Put(db.get(), Key(0, 3), "new 3"), S_OK);
    EXPECT_EQ(db->Commit(), S_OK);
    const DBRecordKey second = Key(0, 2);
    ASSERT_EQ(db->DeleteData(&second), S_OK);
    // A deletion counts as a change, just as a replaced or an added record does.
    EXPECT_EQ(db->Commit(), S_OK);
    ASSERT_EQ(db->Close(), S_OK);

    ASSERT_EQ(db->Open(Name("db").c_str(), nullptr), S_OK);
    EXPECT_EQ(EnumerateAll(db.get()), (std::map<DWORD, std::string>{{1, "w1"}, {3, "new 3"}}));
    EXPECT_EQ(db->Commit(), S_FALSE);
}

// A pair that need not survive a crash still hands every write to a copy made after Close, with
// a marker that says it was closed.
TEST_F(ObjectDBTest, APairThatIsNotDurableHoldsItsWritesForACopyMadeAfterClose)
{
    DbPtr db = NewDb();
    ASSERT_EQ(db->SetDurable(FALSE), S_OK);
    // The marker's state (its third 32-bit word: 1 open, 0 closed), and the file that holds it.
    const auto marker = [&] { return ReadFile(File("work", ".oi2")).substr(8, 1); };
    // A marker replaced through a new file and a rename would have another inode; one written over
    // in place keeps it.
    const auto inode = [&]
    {
        plat::FileStamp stamp;
        return plat::File::Stamp(File("work", ".oi2").c_str(), &stamp) ? stamp.inode : 0;
    };
    ASSERT_EQ(db->Open(Name("work").c_str(), nullptr), S_OK);
    EXPECT_EQ(marker(), std::string(1, '\1'));
    const auto markerFile = inode();
    ASSERT_EQ(Put(db.get(), Key(0, 1), "one"), S_OK);
    ASSERT_EQ(db->Commit(), S_OK);
    // This write follows the last Commit, so its presence in the copy shows that Close handed it
    // over as well.
    ASSERT_EQ(Put(db.get(), Key(0, 2), "two"), S_OK);
    ASSERT_EQ(db->Close(), S_OK);
    EXPECT_EQ(marker(), std::string(1, '\0'));
    EXPECT_EQ(inode(), markerFile) << "written over in place, as nothing waits for it";
    // The copy is taken after Close and opened by a second object, so it depends on the files
    // alone and not on what the first object remembers.
    for (const char* ext : {".oi2", ".od2"})
        fs::copy_file(File("work", ext), File("copy", ext));

    DbPtr other = NewDb();
    ASSERT_EQ(other->Open(Name("copy").c_str(), nullptr), S_OK);
    EXPECT_EQ(EnumerateAll(other.get()), (std::map<DWORD, std::string>{{1, "one"}, {2, "two"}}));
    ASSERT_EQ(other->Close(), S_OK);
    // Durable again for the next session: it opens and writes as ever.
    ASSERT_EQ(db->SetDurable(TRUE), S_OK);
    ASSERT_EQ(db->Open(Name("work").c_str(), nullptr), S_OK);
    ASSERT_EQ(Put(db.get(), Key(0, 3), "three"), S_OK);
    ASSERT_EQ(db->Close(), S_OK);
    ASSERT_EQ(other->Open(Name("work").c_str(), nullptr), S_OK);
    EXPECT_EQ(EnumerateAll(other.get()).size(), 3u);
}

// Each pass delivers its records in the order of their keys (property, then the GUID's bytes),
// whatever order they were written in; pass 1 leaves out what the working pair replaces or hides.
TEST_F(ObjectDBTest, EachPassDeliversItsRecordsInKeyOrder)
{
    {
        DbPtr base = NewDb();
        ASSERT_EQ(base->Open(Name("base").c_str(), nullptr), S_OK);
        // The keys go in out of order, so that delivery in order of writing would be noticed.
        for (const auto& [property, id] : std::vector<std::pair<DWORD, DWORD>>{{37, 4}, {0, 9}, {5, 3}, {0, 2}, {0, 6}})
            ASSERT_EQ(Put(base.get(), Key(property, id), "base"), S_OK);
        ASSERT_EQ(base->Close(), S_OK);
    }
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("work").c_str(), Name("base").c_str()), S_OK);
    // Key (0, 6) is also in the base, so it belongs to pass 0 and must not come again in pass 1.
    for (const auto& [property, id] : std::vector<std::pair<DWORD, DWORD>>{{0, 8}, {0, 6}, {0, 1}, {36, 7}})
        ASSERT_EQ(Put(db.get(), Key(property, id), "work"), S_OK);
    const DBRecordKey hidden = Key(0, 9);
    ASSERT_EQ(db->DeleteData(&hidden), S_OK);
    Collector collector(db.get());
    ASSERT_EQ(db->Enumerate(&collector, 0), S_OK);
    ASSERT_EQ(db->Enumerate(&collector, 1), S_OK);
    // The first four come from the working pair, the last three from the base. The order starts
    // again with each pass: (0, 2) follows (36, 7).
    const std::vector<std::pair<DWORD, DWORD>> expected{{0, 1}, {0, 6}, {0, 8}, {36, 7}, {0, 2}, {5, 3}, {37, 4}};
    EXPECT_EQ(collector.order, expected);
    EXPECT_EQ(collector.passes, (std::vector<DWORD>{0, 0, 0, 0, 1, 1, 1}));
}

// The order holds for keys that differ only in a property's higher bytes or in a GUID's later
// bytes, and for keys that share their first GUID bytes.
TEST_F(ObjectDBTest, AWalkOrdersKeysByEveryByteOfPropertyAndGuid)
{
    struct Case
    {
        const char* label;
        DBRecordKey key;
    };
    const GUID base = {0x01020304, 0x0001, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
    // Starts from the common GUID and sets one field from each region of it, so that two keys can
    // differ in a single byte.
    const auto with = [&](DWORD property, DWORD data1, WORD data2, BYTE last)
    {
        DBRecordKey key{property, base};
        key.guid.Data1 = data1;
        key.guid.Data2 = data2;
        key.guid.Data4[7] = last;
        return key;
    };
    // Memory order of a GUID: Data1 and Data2 little-endian, then Data3, then Data4.
    const std::vector<Case> written{
        {"H", with(0x80000000, 0x01020304, 0x0001, 0)}, {"C", with(0, 0x01020304, 0x0001, 1)},
        {"F", with(256, 0x01020304, 0x0001, 0)},        {"D", with(0, 0x01020305, 0x0001, 0)},
        {"A", with(0, 0x01020304, 0x0001, 0)},          {"I", with(0x10000, 0x01020304, 0x0001, 0)},
        {"E", with(0, 0x02020304, 0x0001, 0)},          {"G", with(1, 0x01020304, 0x0001, 0)},
        {"B", with(0, 0x01020304, 0x0100, 0)},
    };
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("order").c_str(), nullptr), S_OK);
    for (const Case& c : written)
        ASSERT_EQ(Put(db.get(), c.key, c.label), S_OK);

    class Labels final : public WalkCallback
    {
    public:
        explicit Labels(IGnarlDatabase* db) : m_db(db) {}
        HRESULT OnRecord(const DBRecordKey* key, DBRecordPos position, DWORD size) override
        {
            std::string value(size, '\0');
            EXPECT_EQ(m_db->ReadData(position, value.data(), size), S_OK);
            // The order string takes only the test's own labels.
            if (key->property != 35)
                order += value;
            return S_OK;
        }
        std::string order;

    private:
        IGnarlDatabase* m_db;
    } labels(db.get());
    ASSERT_EQ(db->Enumerate(&labels, 0), S_OK);
    // B comes before A because Data2 0x0100 lies in memory as 00 01 and 0x0001 as 01 00. E comes
    // before D because its first byte is 04 and D's is 05, though its Data1 is the larger number.
    // Properties compare as unsigned numbers: 1, 256, 0x10000, 0x80000000.
    EXPECT_EQ(labels.order, "BACEDGFIH");
    ASSERT_EQ(db->Close(), S_OK);
}

// A walk's callback reads the record it is handed as it reads any other: whole, in part, into a
// larger buffer, and as written over meanwhile, whatever the record's size and pass.
TEST_F(ObjectDBTest, ARecordHandedToAWalkReadsAsStoredAndAsWrittenOverMeanwhile)
{
    // Three of the sizes lie one byte apart around 1000, with a very short and a longer record on
    // either side.
    const std::vector<std::size_t> sizes{1, 999, 1000, 1001, 5000};
    const auto text = [](std::size_t size, char fill) { return std::string(size, fill); };
    {
        DbPtr base = NewDb();
        ASSERT_EQ(base->Open(Name("base").c_str(), nullptr), S_OK);
        // The base uses property 1 and the working pair property 0, so neither hides the other.
        // The index is the id, so each pass delivers the sizes in the order listed.
        for (std::size_t i = 0; i < sizes.size(); ++i)
            ASSERT_EQ(Put(base.get(), Key(1, static_cast<DWORD>(i)), text(sizes[i], 'b')), S_OK);
        ASSERT_EQ(base->Close(), S_OK);
    }
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("work").c_str(), Name("base").c_str()), S_OK);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        ASSERT_EQ(Put(db.get(), Key(0, static_cast<DWORD>(i)), text(sizes[i], 'w')), S_OK);

    class Reader final : public WalkCallback
    {
    public:
        explicit Reader(IGnarlDatabase* db) : m_db(db) {}
        HRESULT OnRecord(const DBRecordKey* key, DBRecordPos position, DWORD size) override
        {
            const char fill = key->property == 0 ? 'w' : 'b';
            std::string whole(size, '\0');
            EXPECT_EQ(m_db->ReadData(position, whole.data(), size), S_OK);
            EXPECT_EQ(whole, std::string(size, fill));
            // The buffer is 4 bytes longer than the record. ReadData must say S_FALSE and leave
            // the last 4 bytes as they were.
            std::string larger(size + 4, 'x');
            EXPECT_EQ(m_db->ReadData(position, larger.data(), size + 4), S_FALSE);
            EXPECT_EQ(larger, std::string(size, fill) + "xxxx");
            char first = 0;
            EXPECT_EQ(m_db->ReadData(position, &first, 1), S_OK);
            EXPECT_EQ(first, fill);
            // Only records of the working pair are written over. Writing a base record's key would
            // store it in the working pair and so change what pass 1 delivers.
            if (key->property == 0)
            {
                // Written over in place, the record reads as it now stands.
                EXPECT_EQ(m_db->SetData(key, std::string(size, 'n').data(), size), S_OK);
                DWORD found = 0;
                DBRecordPos now{};
                // The position is looked up again after the write, and the new text must come
                // back: bytes held ready for the walk must not hide it.
                EXPECT_EQ(m_db->FindData(key, &found, &now), S_OK);
                std::string after(found, '\0');
                EXPECT_EQ(m_db->ReadData(now, after.data(), found), S_OK);
                EXPECT_EQ(after, std::string(size, 'n'));
            }
            sizes.push_back(size);
            return S_OK;
        }
        std::vector<std::size_t> sizes;

    private:
        IGnarlDatabase* m_db;
    } reader(db.get());
    ASSERT_EQ(db->Enumerate(&reader, 0), S_OK);
    // Equal lists also show that the records written over were not delivered a second time.
    EXPECT_EQ(reader.sizes, sizes);
    reader.sizes.clear();
    ASSERT_EQ(db->Enumerate(&reader, 1), S_OK);
    EXPECT_EQ(reader.sizes, sizes);
    ASSERT_EQ(db->Close(), S_OK);
}

// Reopen goes on with the pair as Close left it: records written over in place, grown, deleted
// and added are all there for a copy and for the next session. A pair whose files were written
// over since is read afresh, not through what the server knew of the closed one.
TEST_F(ObjectDBTest, ReopenGoesOnWithTheClosedPairAndReadsAPairWrittenOverSinceAfresh)
{
    MakePair("other", 3, "other ");
    DbPtr db = NewDb();
    // Reopen needs a pair that this object has closed. It is refused before the first Open and
    // again while a pair is open.
    EXPECT_EQ(db->Reopen(), E_UNEXPECTED) << "nothing was closed";
    ASSERT_EQ(db->Open(Name("work").c_str(), nullptr), S_OK);
    EXPECT_EQ(db->Reopen(), E_UNEXPECTED) << "open";
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(Put(db.get(), Key(0, i), "work " + std::to_string(i)), S_OK);
    ASSERT_EQ(db->Close(), S_OK);

    ASSERT_EQ(db->Reopen(), S_OK);
    EXPECT_EQ(Get(db.get(), Key(0, 2)), "work 2");
    ASSERT_EQ(Put(db.get(), Key(0, 1), "WORK 1"), S_OK);        // the same size: in place
    ASSERT_EQ(Put(db.get(), Key(0, 2), "longer work 2"), S_OK); // grown
    const DBRecordKey third = Key(0, 3);
    ASSERT_EQ(db->DeleteData(&third), S_OK);
    ASSERT_EQ(Put(db.get(), Key(0, 4), "four"), S_OK);
    ASSERT_EQ(db->Close(), S_OK);
    // The copy is opened by another object, so it shows what really reached the files, apart from
    // anything the first object carried over Close.
    for (const char* ext : {".oi2", ".od2"})
        fs::copy_file(File("work", ext), File("copy", ext));
    const std::map<DWORD, std::string> expected{{1, "WORK 1"}, {2, "longer work 2"}, {4, "four"}};
    {
        DbPtr copy = NewDb();
        ASSERT_EQ(copy->Open(Name("copy").c_str(), nullptr), S_OK);
        EXPECT_EQ(EnumerateAll(copy.get()), expected);
    }
    ASSERT_EQ(db->Reopen(), S_OK);
    EXPECT_EQ(EnumerateAll(db.get()), expected);
    // Reopening and walking must not count as a change.
    EXPECT_EQ(db->Commit(), S_FALSE);
    ASSERT_EQ(db->Close(), S_OK);
    // A session that does nothing must also leave the pair fit for the next Reopen.
    EXPECT_EQ(db->Reopen(), S_OK);
    ASSERT_EQ(db->Close(), S_OK);

    // Written over in place, and replaced by a renamed file: both read as what they now hold.
    for (const bool rename : {false, true})
    {
        for (const char* ext : {".oi2", ".od2"})
        {
            if (rename)
            {
                const fs::path fresh = m_folder / "fresh";
                fs::copy_file(File("other", ext), fresh);
                fs::rename(fresh, File("work", ext));
            }
            else
            {
                fs::copy_file(File("other", ext), File("work", ext), fs::copy_options::overwrite_existing);
            }
        }
        ASSERT_EQ(db->Reopen(), S_OK) << rename;
        // "other 3" must be found although record 3 was deleted in the closed pair. Key 4 existed
        // only there and must be gone: keys remembered from before would get both wrong.
        EXPECT_EQ(Get(db.get(), Key(0, 3)), "other 3") << rename;
        EXPECT_EQ(Get(db.get(), Key(0, 4)), std::nullopt) << rename;
        EXPECT_EQ(EnumerateAll(db.get()),
                  (std::map<DWORD, std::string>{{1, "other 1"}, {2, "other 2"}, {3, "other 3"}}))
            << rename;
        // A write after the fresh read must land in the new files, which the Open after the Close
        // confirms.
        ASSERT_EQ(Put(db.get(), Key(0, 1), "OTHER 1"), S_OK) << rename;
        ASSERT_EQ(db->Close(), S_OK);
        ASSERT_EQ(db->Open(Name("work").c_str(), nullptr), S_OK);
        EXPECT_EQ(Get(db.get(), Key(0, 1)), "OTHER 1") << rename;
        ASSERT_EQ(db->Close(), S_OK);
    }
}

// Keys asked for before the database is walked or written are found, also past the point where
// the server indexes the working pair, and also over a base.
TEST_F(ObjectDBTest, LookupsBeforeAndAfterTheKeysAreIndexedFindTheSameRecords)
{
    MakePair("base", 100, "base ");
    {
        DbPtr work = NewDb();
        ASSERT_EQ(work->Open(Name("work").c_str(), Name("base").c_str()), S_OK);
        // The odd keys are replaced and key 100 is hidden, so neighbouring lookups take turns
        // between the working pair and the base.
        for (int i = 1; i <= 100; i += 2)
            ASSERT_EQ(Put(work.get(), Key(0, i), "work " + std::to_string(i)), S_OK);
        const DBRecordKey hidden = Key(0, 100);
        ASSERT_EQ(work->DeleteData(&hidden), S_OK);
        ASSERT_EQ(work->Close(), S_OK);
    }
    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("work").c_str(), Name("base").c_str()), S_OK);
    // The second pass repeats the lookups after the first has made a hundred of them, and must
    // give the same answers.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 1; i <= 100; ++i)
        {
            // For example 7 gives "work 7", 8 gives "base 8", and 100 gives nothing because the
            // working pair hides it.
            const std::optional<std::string> expected =
                i == 100 ? std::nullopt : std::optional<std::string>((i % 2 ? "work " : "base ") + std::to_string(i));
            EXPECT_EQ(Get(db.get(), Key(0, i)), expected) << i << " in pass " << pass;
        }
    }
    EXPECT_EQ(Get(db.get(), Key(0, 101)), std::nullopt);
}
} // namespace

// Walks long enough to be split between threads deliver every record once, in key order, with
// the bytes the session sees: the committed file's while the session has written nothing, and
// the session's own after it writes.
TEST_F(ObjectDBTest, ALongWalkDeliversEachRecordOnceInKeyOrderWithTheSessionsWrites)
{
    constexpr DWORD kRecords = 20000;
    MakePair("base", kRecords, "base ");
    {
        DbPtr work = NewDb();
        ASSERT_EQ(work->Open(Name("work").c_str(), Name("base").c_str()), S_OK);
        for (DWORD i = 1; i <= kRecords; i += 2)
            ASSERT_EQ(Put(work.get(), Key(0, i), "work " + std::to_string(i)), S_OK);
        // Each tenth key is even and so comes from the base alone: 2000 of its records are hidden,
        // not replaced.
        for (DWORD i = 10; i <= kRecords; i += 10)
        {
            const DBRecordKey hidden = Key(0, i);
            ASSERT_EQ(work->DeleteData(&hidden), S_OK);
        }
        ASSERT_EQ(work->Close(), S_OK);
    }
    // Key(0, i) differs in Data1 alone, whose bytes lie little-endian in memory.
    const auto keyOrder = [](std::vector<DWORD> ids)
    {
        const auto bytes = [](DWORD id) {
            return std::array<int, 4>{int(id & 0xFF), int((id >> 8) & 0xFF), int((id >> 16) & 0xFF), int(id >> 24)};
        };
        std::sort(ids.begin(), ids.end(), [&](DWORD a, DWORD b) { return bytes(a) < bytes(b); });
        return ids;
    };
    const auto walk = [](IGnarlDatabase* db, DWORD pass)
    {
        Collector collector(db);
        EXPECT_EQ(db->Enumerate(&collector, pass), S_OK);
        std::vector<DWORD> ids;
        for (const auto& [property, id] : collector.order)
            ids.push_back(id);
        return std::make_pair(ids, collector.records);
    };

    DbPtr db = NewDb();
    ASSERT_EQ(db->Open(Name("work").c_str(), Name("base").c_str()), S_OK);
    std::vector<DWORD> odd;
    std::vector<DWORD> shown;
    for (DWORD i = 1; i <= kRecords; ++i)
        (i % 2 ? odd : shown).push_back(i);
    // Of the 10000 even ids, 2000 are multiples of 10 and hidden, so pass 1 should deliver 8000.
    std::erase_if(shown, [](DWORD i) { return i % 10 == 0; });
    {
        const auto [ids, records] = walk(db.get(), 0);
        EXPECT_EQ(ids, keyOrder(odd));
        EXPECT_EQ(records.at(1), "work 1");
        EXPECT_EQ(records.at(kRecords - 1), "work " + std::to_string(kRecords - 1));
    }
    {
        const auto [ids, records] = walk(db.get(), 1);
        EXPECT_EQ(ids, keyOrder(shown));
        EXPECT_EQ(records.at(2), "base 2");
        EXPECT_EQ(records.at(kRecords - 2), "base " + std::to_string(kRecords - 2));
    }
    // The walk indexed the working pair.
    EXPECT_EQ(Get(db.get(), Key(0, kRecords - 1)), "work " + std::to_string(kRecords - 1));
    // Key 20000 is a multiple of 10: the lookup must stop at the mark that hides it and not go on
    // to the base.
    EXPECT_EQ(Get(db.get(), Key(0, kRecords)), std::nullopt);

    // Written, not committed: a record written over at each end, one deleted, one added.
    ASSERT_EQ(Put(db.get(), Key(0, 1), "changed 1"), S_OK);
    ASSERT_EQ(Put(db.get(), Key(0, kRecords - 1), "changed last"), S_OK);
    const DBRecordKey deleted = Key(0, 3);
    ASSERT_EQ(db->DeleteData(&deleted), S_OK);
    ASSERT_EQ(Put(db.get(), Key(0, kRecords + 1), "added"), S_OK);
    // The first two odd ids, 1 and 3, are dropped and 1 is put back. Where the ids stand in this
    // list does not matter, as keyOrder sorts them before the comparison.
    std::vector<DWORD> written(odd.begin() + 2, odd.end()); // 3 is gone
    written.insert(written.begin(), 1);
    written.push_back(kRecords + 1);
    // The first round walks with the writes pending, the second after they are committed, and both
    // must deliver the same. The Commit at the end of the second round finds nothing new.
    for (int commits = 0; commits < 2; ++commits)
    {
        const auto [ids, records] = walk(db.get(), 0);
        EXPECT_EQ(ids, keyOrder(written)) << "after " << commits << " commits";
        EXPECT_EQ(records.at(1), "changed 1");
        EXPECT_EQ(records.at(kRecords - 1), "changed last");
        EXPECT_EQ(records.at(kRecords + 1), "added");
        EXPECT_EQ(db->Commit(), commits == 0 ? S_OK : S_FALSE);
    }
    ASSERT_EQ(db->Close(), S_OK);
}
