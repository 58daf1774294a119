#include "CGnarlDatabase.h"

#include "DatabaseSchema.h"

#include "plat/File.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr HRESULT kNotADatabase = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// A deleted row (a tombstone) stays in the working pair so that it hides the base's record.
constexpr const char* kFindWorking =
    "SELECT rowid, deleted, length(data) FROM main.records WHERE property=?1 AND guid=?2";
constexpr const char* kFindBase =
    "SELECT rowid, length(data) FROM base.records WHERE property=?1 AND guid=?2 AND deleted=0";
constexpr const char* kReadWorking = "SELECT data FROM main.records WHERE rowid=?1 AND deleted=0";
constexpr const char* kReadBase = "SELECT data FROM base.records WHERE rowid=?1 AND deleted=0";
// An update in place keeps the row id, so positions handed out earlier stay valid. A key that
// the working pair does not hold yet is inserted.
constexpr const char* kInsert = "INSERT INTO main.records(property, guid, deleted, data) VALUES(?1, ?2, 0, ?3)";
constexpr const char* kHide = "INSERT INTO main.records(property, guid, deleted, data) VALUES(?1, ?2, 1, NULL) "
                              "ON CONFLICT(property, guid) DO UPDATE SET deleted=1, data=NULL";
// The lists walk the tables in their stored order, which reads every page once; the records are
// sorted by key afterwards. The working pair's list holds its deleted keys too, so that the same
// walk indexes it. Their columns: rowid, property, guid, deleted, then the record's size (the
// index's list) or its bytes (the walks that deliver records, which take the size from them).
// The walks that deliver records take the rows from ?1 up to below ?2, so that two threads can
// each walk a part.
constexpr const char* kRowsWorking = "SELECT rowid, property, guid, deleted, length(data) FROM main.records";
constexpr const char* kWalkWorking =
    "SELECT rowid, property, guid, deleted, data FROM main.records WHERE rowid>=?1 AND rowid<?2";
constexpr const char* kListBase =
    "SELECT rowid, property, guid, 0, data FROM base.records WHERE deleted=0 AND rowid>=?1 AND rowid<?2";
// The same walk of the base on a connection of its own, which has the base as its main file.
constexpr const char* kListBaseAlone =
    "SELECT rowid, property, guid, 0, data FROM main.records WHERE deleted=0 AND rowid>=?1 AND rowid<?2";
constexpr const char* kLastBaseRow = "SELECT max(rowid) FROM base.records";
constexpr int kSizeOrData = 4;
// A walk of at least this many rows is split between this thread and another, each on a
// connection of its own; opening the second connection costs about as much as walking a few
// thousand rows.
constexpr long long kFewestRowsToSplit = 8192;
constexpr std::size_t kMostWalkParts = 4;
// A walk keeps a copy of the bytes of the records up to this size, so that the callback reads
// them without a second look-up; larger ones are read when asked for.
constexpr DWORD kMostWalked = 1000;
constexpr const char* kLastRow = "SELECT max(rowid) FROM main.records";
// Lookups that ask SQLite before the working pair is indexed.
constexpr int kLookupsBeforeIndexing = 64;
// A record the row index knows is updated by its row.
constexpr const char* kUpdateRow =
    "UPDATE main.records SET deleted=0, data=?3 WHERE rowid=?4 AND property=?1 AND guid=?2";

DBRecordPos EncodePosition(DWORD source, long long rowid)
{
    const auto id = static_cast<unsigned long long>(rowid);
    return {static_cast<DWORD>(id), static_cast<DWORD>((id >> 32) & 0x7FFFFFFFu) | (source << 31)};
}

void BindKey(sqlite3_stmt* statement, const DBRecordKey& key)
{
    sqlite3_bind_int64(statement, 1, key.property);
    sqlite3_bind_blob(statement, 2, &key.guid, sizeof key.guid, SQLITE_STATIC);
}

DBRecordKey ColumnKey(sqlite3_stmt* statement, int propertyColumn, int guidColumn)
{
    DBRecordKey key{};
    key.property = static_cast<DWORD>(sqlite3_column_int64(statement, propertyColumn));
    if (sqlite3_column_bytes(statement, guidColumn) == sizeof key.guid)
        std::memcpy(&key.guid, sqlite3_column_blob(statement, guidColumn), sizeof key.guid);
    return key;
}

// The GUID's bytes as two numbers that compare as the bytes do.
struct GuidOrder
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    explicit GuidOrder(const GUID& guid)
    {
        unsigned char bytes[16];
        std::memcpy(bytes, &guid, sizeof bytes);
        for (int i = 0; i < 8; ++i)
        {
            high = (high << 8) | bytes[i];
            low = (low << 8) | bytes[8 + i];
        }
    }
};

struct Delivery
{
    DBRecordKey key;
    DBRecordPos position;
    DWORD size;
    const BYTE* walked; // the walk's copy of the bytes; null: none
};

// The bytes a walk copied, in blocks that never move, so that each copy stays where it was made.
class WalkedBytes
{
public:
    const BYTE* Keep(const BYTE* bytes, std::size_t size)
    {
        if (m_blocks.empty() || m_left < size)
        {
            // Not cleared first: only what is copied in is ever read.
            m_blocks.emplace_back(new BYTE[kBlockSize]);
            m_left = kBlockSize;
        }
        BYTE* at = m_blocks.back().get() + (kBlockSize - m_left);
        std::memcpy(at, bytes, size);
        m_left -= size;
        return at;
    }

private:
    static constexpr std::size_t kBlockSize = 1 << 20;
    static_assert(kMostWalked <= kBlockSize, "a walked record fits a block");
    std::vector<std::unique_ptr<BYTE[]>> m_blocks;
    std::size_t m_left = 0;
};

// A delivery's place in the order of the records table's key: the property, then the GUID's
// bytes. The first 8 bytes of that key sort by radix; deliveries that share them (rare for GUIDs
// that differ) are put in order by the whole key afterwards.
struct SortItem
{
    std::uint64_t prefix; // the property, then the GUID's first 4 bytes
    DWORD delivery;       // its index among the deliveries
};

bool KeyBefore(const DBRecordKey& a, const DBRecordKey& b)
{
    if (a.property != b.property)
        return a.property < b.property;
    const GuidOrder x(a.guid);
    const GuidOrder y(b.guid);
    return x.high != y.high ? x.high < y.high : x.low < y.low;
}

// The deliveries' indices in key order.
std::vector<SortItem> KeyOrder(const std::vector<Delivery>& records)
{
    const std::size_t n = records.size();
    std::vector<SortItem> items(n);
    std::vector<SortItem> spare(n);
    constexpr int kDigits = 8;
    std::vector<std::size_t> counts(kDigits * 256, 0);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::uint64_t prefix =
            (std::uint64_t{records[i].key.property} << 32) | (GuidOrder(records[i].key.guid).high >> 32);
        items[i] = {prefix, static_cast<DWORD>(i)};
        for (int digit = 0; digit < kDigits; ++digit)
            ++counts[digit * 256 + ((prefix >> (8 * digit)) & 0xFF)];
    }
    for (int digit = 0; digit < kDigits && n > 1; ++digit)
    {
        std::size_t* count = counts.data() + digit * 256;
        const int shift = 8 * digit;
        if (count[(items[0].prefix >> shift) & 0xFF] == n)
            continue; // every item has the same digit here
        std::size_t at = 0;
        for (int value = 0; value < 256; ++value)
            at += std::exchange(count[value], at);
        for (const SortItem& item : items)
            spare[count[(item.prefix >> shift) & 0xFF]++] = item;
        items.swap(spare);
    }
    for (std::size_t first = 0; first < n;)
    {
        std::size_t end = first + 1;
        while (end < n && items[end].prefix == items[first].prefix)
            ++end;
        if (end - first > 1)
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(first),
                      items.begin() + static_cast<std::ptrdiff_t>(end),
                      [&](const SortItem& a, const SortItem& b)
                      { return KeyBefore(records[a.delivery].key, records[b.delivery].key); });
        first = end;
    }
    return items;
}

// A row of a walk, with the walk's copy of its bytes when it kept one.
struct WalkedRecord
{
    DBRecordKey key;
    CRowIndex::Row row;
    const BYTE* kept;
};

// A row of a walk (rowid, property, guid, deleted, then size or bytes: its columns, in that
// order). With `kept`, the row holds the record's bytes, and they are kept when they are few.
WalkedRecord ColumnRow(sqlite3_stmt* row, WalkedBytes* kept)
{
    WalkedRecord walked{
        ColumnKey(row, 1, 2), {sqlite3_column_int64(row, 0), 0, sqlite3_column_int(row, 3) != 0}, nullptr};
    if (kept)
    {
        // The bytes first, then their count (the order in which SQLite gives both as they are).
        const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(row, kSizeOrData));
        walked.row.size = static_cast<DWORD>(sqlite3_column_bytes(row, kSizeOrData));
        if (bytes && walked.row.size <= kMostWalked)
            walked.kept = kept->Keep(bytes, walked.row.size);
    }
    else
    {
        walked.row.size = static_cast<DWORD>(sqlite3_column_int64(row, kSizeOrData));
    }
    return walked;
}

// Steps `list` over the rows from `first` up to below `end` (its parameters 1 and 2), adding each
// row to `rows`; gives SQLite's last result.
int WalkRows(sqlite3_stmt* list, long long first, long long end, WalkedBytes& kept, std::vector<WalkedRecord>& rows)
{
    sqlite3_bind_int64(list, 1, first);
    sqlite3_bind_int64(list, 2, end);
    int rc;
    while ((rc = sqlite3_step(list)) == SQLITE_ROW)
        rows.push_back(ColumnRow(list, &kept));
    return rc;
}

// The part of a walk that another thread makes, on a read-only connection of its own.
class WalkPart
{
public:
    // Walks the rows from `first` up to below `end` of the file at `uri` with `sql` (bound as the
    // walks are), with room for `expected` rows.
    void Walk(const std::string& uri, const char* sql, long long first, long long end, std::size_t expected)
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* list = nullptr;
        m_rows.reserve(expected);
        m_ok = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                               nullptr) == SQLITE_OK &&
               sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, sql, -1, &list, nullptr) == SQLITE_OK &&
               WalkRows(list, first, end, m_bytes, m_rows) == SQLITE_DONE;
        if (!m_ok)
            m_rows.clear();
        sqlite3_finalize(list);
        sqlite3_close(db);
    }
    bool Ok() const { return m_ok; }
    const std::vector<WalkedRecord>& Rows() const { return m_rows; }

private:
    std::vector<WalkedRecord> m_rows;
    WalkedBytes m_bytes;
    bool m_ok = false;
};

// Walks the rows up to `lastRow` with `list` in `parts` parts: the first on this thread into
// `rows`, each other one on a thread and connection of its own (opened by `uri`, walked by
// `sql`) into `others`; a part that another thread could not walk is walked here. Each thread
// opens a connection and hands its rows over after, so this one takes a quarter more than the
// others. Gives SQLite's last result.
int WalkInParts(const CStatement& list, const std::string& uri, const char* sql, long long lastRow, std::size_t parts,
                WalkedBytes& kept, std::vector<WalkPart>& others, std::vector<WalkedRecord>& rows)
{
    const long long share = lastRow * 4 / static_cast<long long>(4 * parts + 1);
    const long long ownEnd =
        parts > 1 ? lastRow - static_cast<long long>(parts - 1) * share + 1 : std::numeric_limits<sqlite3_int64>::max();
    others.resize(parts - 1);
    const auto partFirst = [&](std::size_t k) { return ownEnd + static_cast<long long>(k) * share; };
    const auto partEnd = [&](std::size_t k)
    { return k + 1 < others.size() ? partFirst(k + 1) : std::numeric_limits<sqlite3_int64>::max(); };
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < others.size(); ++k)
        threads.emplace_back([&part = others[k], &uri, sql, first = partFirst(k), end = partEnd(k), share]
                             { part.Walk(uri, sql, first, end, static_cast<std::size_t>(share) + 1); });
    rows.reserve(static_cast<std::size_t>(std::min<long long>(lastRow, ownEnd)));
    int rc;
    {
        CStatementUse own(list);
        rc = WalkRows(*own, std::numeric_limits<sqlite3_int64>::min(), ownEnd, kept, rows);
    }
    threads.clear(); // each is joined
    for (std::size_t k = 0; k < others.size() && rc == SQLITE_DONE; ++k)
    {
        if (!others[k].Ok())
        {
            CStatementUse rest(list);
            rc = WalkRows(*rest, partFirst(k), partEnd(k), kept, rows);
        }
    }
    return rc;
}

} // namespace

std::size_t CGnarlDatabase::StartIndex()
{
    m_index.Clear();
    m_indexed = false;
    m_lookupsUnindexed = 0;
    // Rows are never removed, so the highest row id bounds their count.
    CStatementUse last(m_lastRow);
    if (sqlite3_step(*last) != SQLITE_ROW)
        return 0;
    const auto rows = static_cast<std::size_t>(sqlite3_column_int64(*last, 0));
    m_index.Reserve(rows);
    return rows;
}

HRESULT CGnarlDatabase::IndexWorking()
{
    StartIndex();
    CStatementUse rows(m_rowsWorking);
    int rc;
    while ((rc = sqlite3_step(*rows)) == SQLITE_ROW)
    {
        const WalkedRecord walked = ColumnRow(*rows, nullptr);
        m_index.Put(walked.key, walked.row);
    }
    if (rc != SQLITE_DONE)
    {
        m_index.Clear();
        return Failure("indexing the records");
    }
    m_indexed = true;
    return S_OK;
}

HRESULT CGnarlDatabase::EnsureIndexed()
{
    return m_indexed ? S_OK : IndexWorking();
}

bool CGnarlDatabase::MoveBlob(Source source, long long rowid, bool write) const
{
    sqlite3_blob*& blob = m_blobs[source];
    const bool writes = source == Working && write;
    if (blob && m_blobRows[source] == rowid && (m_blobWrites || !writes))
        return true;
    m_blobRows[source] = 0;
    int rc = blob && (m_blobWrites || !writes) ? sqlite3_blob_reopen(blob, rowid) : SQLITE_ERROR;
    if (rc != SQLITE_OK)
    {
        sqlite3_blob_close(blob);
        blob = nullptr;
        // The working pair's handle writes whenever a session runs, so that it is opened once.
        const bool canWrite = source == Working && !sqlite3_get_autocommit(m_db);
        if (writes && !canWrite)
            return false;
        rc = sqlite3_blob_open(m_db, source == Base ? "base" : "main", "records", "data", rowid, canWrite ? 1 : 0,
                               &blob);
        if (source == Working)
            m_blobWrites = canWrite;
    }
    if (rc != SQLITE_OK)
    {
        sqlite3_blob_close(blob);
        blob = nullptr;
        return false;
    }
    m_blobRows[source] = rowid;
    return true;
}

CGnarlDatabase::CGnarlDatabase(plat::com::ServerModule& module) : m_serverLock(module) {}

CGnarlDatabase::~CGnarlDatabase()
{
    Close();
    Shut();
}

HRESULT CGnarlDatabase::QueryInterface(REFIID iid, void** out)
{
    return plat::com::QueryOneInterface<IGnarlDatabase>(this, IID_IGnarlDatabase, iid, out);
}

ULONG CGnarlDatabase::AddRef()
{
    return ++m_refs;
}

ULONG CGnarlDatabase::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CGnarlDatabase::Failure(const char* what) const
{
    std::fprintf(stderr, "ObjectDB: %s failed: %s\n", what, m_db ? sqlite3_errmsg(m_db) : "no database");
    return E_FAIL;
}

HRESULT CGnarlDatabase::WriteFailure(const char* what)
{
    const int code = m_db ? sqlite3_errcode(m_db) : SQLITE_ERROR;
    Failure(what);
    const HRESULT hr =
        code == SQLITE_FULL ? HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL) : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    if (m_db && sqlite3_get_autocommit(m_db))
    {
        // The rows the session inserted are gone with it.
        m_lostSession = hr;
        BeginSession();
        if (m_indexed)
            IndexWorking();
    }
    return hr;
}

HRESULT CGnarlDatabase::BeginSession()
{
    CloseBlobs();
    m_sessionWrites = false;
    return sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
               ? S_OK
               : Failure("starting the session");
}

HRESULT CGnarlDatabase::Refuse(const std::string& path, const std::string& reason) const
{
    std::fprintf(stderr, "ObjectDB: cannot open '%s': %s\n", path.c_str(), reason.c_str());
    return kNotADatabase;
}

HRESULT CGnarlDatabase::Open(const char* name, const char* baseName)
{
    Close();
    Shut();
    return OpenPair(name, baseName);
}

// The connection that the last Close left goes on where the data file is still the one it
// closed: the same file, unchanged since, at the same change counter. SQLite then keeps the pages
// it holds, and the index stays as it was.
HRESULT CGnarlDatabase::Reopen()
{
    m_offered = Offered{};
    if (m_pair || !m_closed.pair)
        return E_UNEXPECTED;
    Closed closed = std::move(m_closed);
    m_closed = Closed{};
    plat::FileStamp stamp;
    DWORD counter = 0;
    if (m_db && plat::File::Stamp(closed.pair->DataPath().c_str(), &stamp) && stamp == closed.stamp &&
        ChangeCounter(&counter) && counter == closed.counter)
    {
        HRESULT hr = S_OK;
        if (!closed.pair->WriteMarker(CDatabasePair::MarkerState::Open, m_durable))
        {
            std::fprintf(stderr, "ObjectDB: %s\n", closed.pair->Error().c_str());
            hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        }
        if (SUCCEEDED(hr))
            hr = BeginSession();
        if (SUCCEEDED(hr))
        {
            closed.pair->RemoveJournal();
            m_committedCounter = counter;
            m_index = std::move(closed.index);
            m_indexed = closed.indexed;
            m_lookupsUnindexed = 0;
            m_pair = std::move(closed.pair);
            m_name = std::move(closed.name);
            m_baseName = std::move(closed.baseName);
            return S_OK;
        }
        Shut();
        closed.data.CloseInBackground();
        return hr;
    }
    Shut();
    closed.data.CloseInBackground();
    return OpenPair(closed.name.c_str(), closed.baseName.empty() ? nullptr : closed.baseName.c_str());
}

HRESULT CGnarlDatabase::OpenPair(const char* name, const char* baseName)
{
    if (!name || !*name)
        return E_INVALIDARG;
    auto pair = std::make_unique<CDatabasePair>(name);
    const bool hasBaseName = baseName && *baseName;
    if (hasBaseName && CDatabasePair(baseName).DataPath() == pair->DataPath())
        return E_INVALIDARG;
    HRESULT hr = OpenWorking(*pair);
    if (SUCCEEDED(hr))
        hr = AttachBase(baseName);
    if (SUCCEEDED(hr))
        hr = PrepareStatements();
    if (SUCCEEDED(hr) && !pair->WriteMarker(CDatabasePair::MarkerState::Open, m_durable))
    {
        std::fprintf(stderr, "ObjectDB: %s\n", pair->Error().c_str());
        hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
    // One transaction per session: what was written becomes durable at Close, all of it or none.
    if (SUCCEEDED(hr))
        hr = BeginSession();
    // Reading the schema has let SQLite roll back a hot journal, and the session's lock keeps
    // any other writer out, so a journal still there is one that nobody needs. (SQLite makes its
    // own at the session's first write.)
    if (SUCCEEDED(hr))
        pair->RemoveJournal();
    if (SUCCEEDED(hr) && !ChangeCounter(&m_committedCounter))
        m_committedCounter = 0;
    if (FAILED(hr))
    {
        Shut();
        return hr;
    }
    m_pair = std::move(pair);
    m_name = name;
    m_baseName = baseName ? baseName : "";
    return S_OK;
}

// Checks the pair before SQLite sees it, so that a file that is not ours is never written to.
HRESULT CGnarlDatabase::OpenWorking(CDatabasePair& pair)
{
    if (!pair.DataExists())
    {
        if (!pair.CreateEmpty())
            return Refuse(pair.DataPath(), pair.Error());
    }
    else if (!pair.Inspect())
    {
        return Refuse(pair.DataPath(), pair.Error());
    }
    pair.RemoveStaleJournal();

    const std::string uri = CDatabasePair::Uri(pair.DataPath(), nullptr);
    // One thread uses an object at a time, so the connection takes no locks of its own. The page
    // cache holds a large world whole (it grows only as pages are read); pages are read through a
    // mapping of the file, which saves copying each one (SQLite writes through its own calls).
    if (sqlite3_open_v2(uri.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return Refuse(pair.DataPath(), m_db ? sqlite3_errmsg(m_db) : "out of memory");
    if (sqlite3_exec(m_db, "PRAGMA journal_mode=DELETE; PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824", nullptr,
                     nullptr, nullptr) != SQLITE_OK ||
        FAILED(ApplyDurability()))
        return Refuse(pair.DataPath(), sqlite3_errmsg(m_db));
    std::string reason;
    if (!DatabaseSchema::Check(m_db, "main", pair.PairId(), &reason))
        return Refuse(pair.DataPath(), reason);
    return S_OK;
}

// A base without files is an empty base. A closed base is attached as immutable: it is only read,
// and a journal left beside it by an earlier file of that name is never looked at.
HRESULT CGnarlDatabase::AttachBase(const char* baseName)
{
    m_hasBase = false;
    if (!baseName || !*baseName)
        return S_OK;
    CDatabasePair base(baseName);
    if (!base.DataExists())
        return S_OK;
    if (!base.Inspect())
        return Refuse(base.DataPath(), base.Error());
    const bool closed = base.State() == CDatabasePair::MarkerState::Closed;
    const std::string uri = CDatabasePair::Uri(base.DataPath(), closed ? "mode=ro&immutable=1" : "mode=ro");
    m_baseUri = uri;
    CStatement attach;
    if (attach.Prepare(m_db, "ATTACH DATABASE ?1 AS base") != SQLITE_OK)
        return Failure("attaching the base");
    sqlite3_bind_text(attach.Get(), 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(attach.Get()) != SQLITE_DONE)
        return Refuse(base.DataPath(), sqlite3_errmsg(m_db));
    attach.Finalize();
    m_hasBase = true;
    if (sqlite3_exec(m_db, "PRAGMA base.cache_size=-65536; PRAGMA base.mmap_size=1073741824", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        return Refuse(base.DataPath(), sqlite3_errmsg(m_db));
    std::string reason;
    if (!DatabaseSchema::Check(m_db, "base", base.PairId(), &reason))
        return Refuse(base.DataPath(), reason);
    return S_OK;
}

HRESULT CGnarlDatabase::PrepareStatements()
{
    const bool ok =
        m_findWorking.Prepare(m_db, kFindWorking) == SQLITE_OK &&
        m_readWorking.Prepare(m_db, kReadWorking) == SQLITE_OK && m_insert.Prepare(m_db, kInsert) == SQLITE_OK &&
        m_hide.Prepare(m_db, kHide) == SQLITE_OK && m_rowsWorking.Prepare(m_db, kRowsWorking) == SQLITE_OK &&
        m_walkWorking.Prepare(m_db, kWalkWorking) == SQLITE_OK && m_updateRow.Prepare(m_db, kUpdateRow) == SQLITE_OK &&
        m_lastRow.Prepare(m_db, kLastRow) == SQLITE_OK &&
        (!m_hasBase ||
         (m_findBase.Prepare(m_db, kFindBase) == SQLITE_OK && m_readBase.Prepare(m_db, kReadBase) == SQLITE_OK &&
          m_listBase.Prepare(m_db, kListBase) == SQLITE_OK));
    return ok ? S_OK : Refuse(sqlite3_db_filename(m_db, "main"), sqlite3_errmsg(m_db));
}

void CGnarlDatabase::CloseBlobs()
{
    for (sqlite3_blob*& blob : m_blobs)
    {
        sqlite3_blob_close(blob);
        blob = nullptr;
    }
    m_blobRows[Working] = m_blobRows[Base] = 0;
    m_blobWrites = false;
}

HRESULT CGnarlDatabase::ApplyDurability()
{
    const char* pragma = m_durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF";
    return sqlite3_exec(m_db, pragma, nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : Failure("setting durability");
}

HRESULT CGnarlDatabase::SetDurable(BOOL durable)
{
    m_durable = durable != FALSE;
    return m_db ? ApplyDurability() : S_OK;
}

bool CGnarlDatabase::ChangeCounter(DWORD* counter) const
{
    sqlite3_file* file = nullptr;
    unsigned char bytes[4];
    if (!m_db || sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->xRead(file, bytes, sizeof bytes, 24) != SQLITE_OK)
        return false;
    *counter = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | DWORD(bytes[3]);
    return true;
}

void CGnarlDatabase::Shut()
{
    m_offered = Offered{};
    plat::File held = std::move(m_closed.data);
    m_closed = Closed{};
    CloseBlobs();
    for (CStatement* statement : {&m_findWorking, &m_findBase, &m_readWorking, &m_readBase, &m_insert, &m_hide,
                                  &m_rowsWorking, &m_walkWorking, &m_listBase, &m_updateRow, &m_lastRow})
        statement->Finalize();
    sqlite3_close(m_db);
    held.CloseInBackground();
    m_db = nullptr;
    m_hasBase = false;
    m_baseUri.clear();
    m_lostSession = S_OK;
    m_index.Clear();
    m_indexed = false;
    m_lookupsUnindexed = 0;
    m_pair.reset();
}

HRESULT CGnarlDatabase::Commit()
{
    m_offered = Offered{};
    if (!m_pair)
        return E_UNEXPECTED;
    CloseBlobs();
    HRESULT hr = m_lostSession;
    if (SUCCEEDED(hr) && sqlite3_get_autocommit(m_db))
        hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT); // no session was running: nothing is known
    else if (SUCCEEDED(hr) && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        hr = WriteFailure("saving the session");
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    else if (SUCCEEDED(hr))
    {
        DWORD counter = 0;
        const bool known = ChangeCounter(&counter);
        if (known && counter == m_committedCounter)
            hr = S_FALSE;
        m_committedCounter = known ? counter : m_committedCounter + 1;
    }
    m_lostSession = S_OK;
    if (sqlite3_get_autocommit(m_db) && FAILED(BeginSession()) && SUCCEEDED(hr))
        hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    if (FAILED(hr) && m_indexed)
        IndexWorking();
    return hr;
}

HRESULT CGnarlDatabase::Close()
{
    m_offered = Offered{};
    if (!m_pair)
        return S_FALSE;
    CloseBlobs();
    HRESULT hr = m_lostSession;
    bool committed = false;
    if (FAILED(hr) || sqlite3_get_autocommit(m_db))
    {
        if (SUCCEEDED(hr))
            hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    else if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        hr = Failure("saving the session");
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    else
    {
        committed = true;
        if (!m_pair->WriteMarker(CDatabasePair::MarkerState::Closed, m_durable))
        {
            // The data is saved; a marker left saying "open" only makes the next Open look for
            // a journal, and there is none.
            std::fprintf(stderr, "ObjectDB: %s\n", m_pair->Error().c_str());
        }
    }
    // A session that ended well leaves its connection open for Reopen, outside any
    // transaction: it holds no lock and writes nothing, so the files may be copied, replaced or
    // deleted as those of any closed pair.
    Closed closed;
    if (committed && ChangeCounter(&closed.counter) && plat::File::Stamp(m_pair->DataPath().c_str(), &closed.stamp))
    {
        closed.pair = std::move(m_pair);
        closed.name = std::move(m_name);
        closed.baseName = std::move(m_baseName);
        closed.index = std::move(m_index);
        closed.indexed = m_indexed;
        closed.data.Open(closed.pair->DataPath().c_str(), plat::File::GenericRead,
                         plat::File::Disposition::OpenExisting);
        m_index.Clear();
        m_indexed = false;
        m_lostSession = S_OK;
        m_closed = std::move(closed);
        return hr;
    }
    Shut();
    return hr;
}

HRESULT CGnarlDatabase::Locate(const DBRecordKey& key, Location* out) const
{
    *out = Location{};
    if (m_indexed)
    {
        // The row index knows every key of the working pair, its row and its size.
        if (const CRowIndex::Row* row = m_index.Find(key))
        {
            if (!row->deleted)
                *out = {true, Working, row->rowid, row->size};
            return S_OK; // a deleted key hides the base's record
        }
    }
    else
    {
        ++m_lookupsUnindexed;
        CStatementUse find(m_findWorking);
        BindKey(*find, key);
        const int rc = sqlite3_step(*find);
        if (rc == SQLITE_ROW)
        {
            if (sqlite3_column_int(*find, 1) != 0)
                return S_OK; // deleted here: hides the base's record
            *out = {true, Working, sqlite3_column_int64(*find, 0), static_cast<DWORD>(sqlite3_column_int64(*find, 2))};
            return S_OK;
        }
        if (rc != SQLITE_DONE)
            return Failure("finding a record");
    }
    if (!m_hasBase)
        return S_OK;
    CStatementUse find(m_findBase);
    BindKey(*find, key);
    const int rc = sqlite3_step(*find);
    if (rc == SQLITE_ROW)
        *out = {true, Base, sqlite3_column_int64(*find, 0), static_cast<DWORD>(sqlite3_column_int64(*find, 1))};
    else if (rc != SQLITE_DONE)
        return Failure("finding a base record");
    return S_OK;
}

HRESULT CGnarlDatabase::ReadAt(Source source, long long rowid, void* buffer, DWORD size) const
{
    if (source == Base && !m_hasBase)
        return kNotFound;
    // A blob handle moves to another row without running a statement. A row that it cannot
    // open (a deleted record holds no data) or that was written since goes the statement's way.
    sqlite3_blob*& blob = m_blobs[source];
    if (MoveBlob(source, rowid))
    {
        const auto stored = static_cast<DWORD>(sqlite3_blob_bytes(blob));
        const DWORD copied = stored < size ? stored : size;
        if (copied == 0 || sqlite3_blob_read(blob, buffer, static_cast<int>(copied), 0) == SQLITE_OK)
            return stored >= size ? S_OK : S_FALSE;
    }
    sqlite3_blob_close(blob);
    blob = nullptr;
    m_blobRows[source] = 0;
    CStatementUse read(source == Base ? m_readBase : m_readWorking);
    sqlite3_bind_int64(*read, 1, rowid);
    const int rc = sqlite3_step(*read);
    if (rc == SQLITE_DONE)
        return kNotFound;
    if (rc != SQLITE_ROW)
        return Failure("reading a record");
    const auto stored = static_cast<DWORD>(sqlite3_column_bytes(*read, 0));
    const DWORD copied = stored < size ? stored : size;
    if (copied > 0)
        std::memcpy(buffer, sqlite3_column_blob(*read, 0), copied);
    return stored >= size ? S_OK : S_FALSE;
}

HRESULT CGnarlDatabase::WriteRow(const CStatement& statement, const DBRecordKey& key, const void* data, DWORD size,
                                 long long rowid)
{
    // Outside a session every write would be a commit of its own.
    if (sqlite3_get_autocommit(m_db) && FAILED(BeginSession()))
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    // A write ends what the blob handles hold.
    m_blobRows[Working] = 0;
    m_sessionWrites = true;
    int rc = SQLITE_OK;
    {
        CStatementUse write(statement);
        BindKey(*write, key);
        if (&statement == &m_updateRow)
            sqlite3_bind_int64(*write, 4, rowid);
        if (&statement != &m_hide)
        {
            // A record of size 0 is an empty blob, not NULL.
            if (size == 0)
                sqlite3_bind_zeroblob(*write, 3, 0);
            else if (sqlite3_bind_blob64(*write, 3, data, size, SQLITE_STATIC) != SQLITE_OK)
                return Failure("storing a record");
        }
        rc = sqlite3_step(*write);
    }
    return rc == SQLITE_DONE ? S_OK : WriteFailure("storing a record");
}

HRESULT CGnarlDatabase::OverwriteInPlace(const CRowIndex::Row& row, const void* data, DWORD size)
{
    if (size == 0)
        return S_OK; // empty it was and stays
    if (sqlite3_get_autocommit(m_db) && FAILED(BeginSession()))
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    sqlite3_blob*& blob = m_blobs[Working];
    if (!MoveBlob(Working, row.rowid, true) || static_cast<DWORD>(sqlite3_blob_bytes(blob)) != size)
        return S_FALSE;
    // Bytes the record holds already are not written again, so that its page and the file stay
    // as they were.
    m_compare.resize(size);
    if (sqlite3_blob_read(blob, m_compare.data(), static_cast<int>(size), 0) == SQLITE_OK &&
        std::memcmp(m_compare.data(), data, size) == 0)
        return S_OK;
    m_sessionWrites = true;
    const int rc = sqlite3_blob_write(blob, data, static_cast<int>(size), 0);
    if (rc == SQLITE_OK)
        return S_OK;
    // Closing the handle ends its part of the session, which SQLite rolls back on some faults.
    sqlite3_blob_close(blob);
    blob = nullptr;
    m_blobRows[Working] = 0;
    return rc == SQLITE_ABORT ? S_FALSE : WriteFailure("storing a record");
}

HRESULT CGnarlDatabase::SetData(const DBRecordKey* key, const void* data, DWORD size)
{
    m_offered = Offered{};
    if (!m_pair)
        return E_UNEXPECTED;
    if (!key || (!data && size > 0))
        return E_POINTER;
    if (FAILED(EnsureIndexed()))
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    if (const CRowIndex::Row* found = m_index.FindInTurn(*key))
    {
        // A record of the same size is written over in place; the row keeps its id either way.
        const CRowIndex::Row row = *found;
        if (!row.deleted && row.size == size)
        {
            const HRESULT overwritten = OverwriteInPlace(row, data, size);
            if (overwritten != S_FALSE)
                return overwritten;
        }
        const HRESULT updated = WriteRow(m_updateRow, *key, data, size, row.rowid);
        if (FAILED(updated))
            return updated;
        if (sqlite3_changes(m_db) > 0)
        {
            m_index.Put(*key, {row.rowid, size, false});
            return updated;
        }
    }
    const HRESULT inserted = WriteRow(m_insert, *key, data, size);
    if (SUCCEEDED(inserted))
        m_index.Put(*key, {sqlite3_last_insert_rowid(m_db), size, false});
    return inserted;
}

// The checks every keyed operation starts with, then the lookup. A database that is asked for
// more than a few keys before it was walked is indexed.
HRESULT CGnarlDatabase::LocateKey(const DBRecordKey* key, Location* out)
{
    if (!m_pair)
        return E_UNEXPECTED;
    if (!key)
        return E_POINTER;
    if (!m_indexed && m_lookupsUnindexed >= kLookupsBeforeIndexing && FAILED(IndexWorking()))
        return E_FAIL;
    return Locate(*key, out);
}

HRESULT CGnarlDatabase::GetData(const DBRecordKey* key, void* buffer, DWORD size)
{
    if (!buffer && size > 0)
        return E_POINTER;
    Location where;
    const HRESULT hr = LocateKey(key, &where);
    if (FAILED(hr))
        return hr;
    return where.found ? ReadAt(where.source, where.rowid, buffer, size) : kNotFound;
}

HRESULT CGnarlDatabase::ReadData(DBRecordPos position, void* buffer, DWORD size)
{
    if (!m_pair)
        return E_UNEXPECTED;
    if (!buffer && size > 0)
        return E_POINTER;
    const Source source = (position.high >> 31) != 0 ? Base : Working;
    const long long rowid =
        static_cast<long long>((static_cast<unsigned long long>(position.high & 0x7FFFFFFFu) << 32) | position.low);
    if (m_offered.bytes && m_offered.position.low == position.low && m_offered.position.high == position.high)
    {
        const DWORD copied = m_offered.size < size ? m_offered.size : size;
        if (copied > 0)
            std::memcpy(buffer, m_offered.bytes, copied);
        return m_offered.size >= size ? S_OK : S_FALSE;
    }
    return ReadAt(source, rowid, buffer, size);
}

HRESULT CGnarlDatabase::FindData(const DBRecordKey* key, DWORD* size, DBRecordPos* position)
{
    if (!size || !position)
        return E_POINTER;
    Location where;
    const HRESULT hr = LocateKey(key, &where);
    if (FAILED(hr))
        return hr;
    if (!where.found)
        return kNotFound;
    *size = where.size;
    *position = EncodePosition(where.source, where.rowid);
    return S_OK;
}

HRESULT CGnarlDatabase::DeleteData(const DBRecordKey* key)
{
    m_offered = Offered{};
    Location where;
    const HRESULT hr = LocateKey(key, &where);
    if (FAILED(hr))
        return hr;
    if (!where.found)
        return S_FALSE;
    if (FAILED(EnsureIndexed()))
        return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    const CRowIndex::Row* known = m_index.Find(*key);
    const long long rowid = known ? known->rowid : 0;
    const HRESULT hidden = WriteRow(m_hide, *key, nullptr, 0);
    if (SUCCEEDED(hidden))
        m_index.Put(*key, {rowid != 0 ? rowid : sqlite3_last_insert_rowid(m_db), 0, true});
    return hidden;
}

bool CGnarlDatabase::LastRow(const char* sql, long long* row) const
{
    sqlite3_stmt* last = nullptr;
    const bool ok = sqlite3_prepare_v2(m_db, sql, -1, &last, nullptr) == SQLITE_OK && sqlite3_step(last) == SQLITE_ROW;
    *row = ok ? sqlite3_column_int64(last, 0) : 0;
    sqlite3_finalize(last);
    return ok;
}

// The records of a pass are listed first and delivered after, so that the callback may read and
// write the database while it runs.
HRESULT CGnarlDatabase::Enumerate(IGnarlObjectIterate2* callback, DWORD pass)
{
    if (!m_pair)
        return E_UNEXPECTED;
    if (!callback)
        return E_POINTER;
    if (pass > 1)
        return E_INVALIDARG;
    m_offered = Offered{};
    std::vector<Delivery> records;
    WalkedBytes walked;
    std::vector<WalkPart> others; // the parts of the walk that other threads make
    std::vector<SortItem> order;
    // The base's records that the working pair replaces or hides are left out, which takes the
    // working pair's index.
    if (pass == 1 && m_hasBase && FAILED(EnsureIndexed()))
        return E_FAIL;
    if (pass == 0 || m_hasBase)
    {
        // A working pair not indexed yet is indexed by its walk.
        const bool indexing = pass == 0 && !m_indexed;
        long long lastRow = 0;
        if (indexing)
            lastRow = static_cast<long long>(StartIndex());
        else if (!LastRow(pass == 0 ? kLastRow : kLastBaseRow, &lastRow))
            return Failure("listing the records");
        records.reserve(pass == 0 ? static_cast<std::size_t>(lastRow) : 0);
        // A long walk is split: its last rows are walked on other threads, from the file as it
        // was last committed (the working pair's only while the session has written nothing).
        const std::size_t parts = lastRow >= kFewestRowsToSplit && (pass == 1 || !m_sessionWrites)
                                      ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostWalkParts)
                                      : 1;
        std::vector<WalkedRecord> rows;
        const int rc = WalkInParts(pass == 0 ? m_walkWorking : m_listBase,
                                   pass == 0 ? CDatabasePair::Uri(m_pair->DataPath(), "mode=ro") : m_baseUri,
                                   pass == 0 ? kWalkWorking : kListBaseAlone, lastRow, parts, walked, others, rows);
        if (rc != SQLITE_DONE)
        {
            if (indexing)
                m_index.Clear();
            return Failure("listing the records");
        }
        // The index's slot of a row is fetched some rows ahead, since the slots of rows in order
        // lie anywhere.
        constexpr std::size_t kAhead = 8;
        std::vector<const std::vector<WalkedRecord>*> walks{&rows};
        for (const WalkPart& other : others)
            walks.push_back(&other.Rows());
        for (const std::vector<WalkedRecord>* walkedRows : walks)
        {
            const std::size_t count = walkedRows->size();
            for (std::size_t i = 0; i < count; ++i)
            {
                if (i + kAhead < count)
                    m_index.Prefetch((*walkedRows)[i + kAhead].key);
                const WalkedRecord& row = (*walkedRows)[i];
                if (indexing)
                    m_index.Put(row.key, row.row);
                if (pass == 0 ? row.row.deleted : m_index.Find(row.key) != nullptr)
                    continue;
                records.push_back({row.key, EncodePosition(pass, row.row.rowid), row.row.size, row.kept});
            }
        }
        m_indexed = m_indexed || indexing;
        order = KeyOrder(records);
    }
    HRESULT result = S_OK;
    callback->OnPass(pass);
    for (const SortItem& next : order)
    {
        const Delivery& record = records[next.delivery];
        if (record.walked)
            m_offered = {record.position, record.walked, record.size};
        const HRESULT hr = callback->OnRecord(&record.key, record.position, record.size);
        m_offered = Offered{};
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    callback->OnDone();
    return result;
}
