// The object database: IGnarlDatabase over an SQLite file pair, optionally over a read-only base
// pair attached to the same connection as "base".
#pragma once

#include "CDatabasePair.h"
#include "CRowIndex.h"
#include "CStatement.h"
#include "IGnarlDatabase.h"

#include "plat/File.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

class CGnarlDatabase final : public IGnarlDatabase
{
public:
    explicit CGnarlDatabase(plat::com::ServerModule& module);
    ~CGnarlDatabase();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Open(const char* name, const char* baseName) override;
    HRESULT Close() override;
    HRESULT SetData(const DBRecordKey* key, const void* data, DWORD size) override;
    HRESULT GetData(const DBRecordKey* key, void* buffer, DWORD size) override;
    HRESULT ReadData(DBRecordPos position, void* buffer, DWORD size) override;
    HRESULT FindData(const DBRecordKey* key, DWORD* size, DBRecordPos* position) override;
    HRESULT DeleteData(const DBRecordKey* key) override;
    HRESULT Enumerate(IGnarlObjectIterate2* callback, DWORD pass) override;
    HRESULT Commit() override;
    HRESULT SetDurable(BOOL durable) override;
    HRESULT Reopen() override;

private:
    enum Source : DWORD
    {
        Working = 0,
        Base = 1,
    };
    struct Location
    {
        bool found = false;
        Source source = Working;
        long long rowid = 0;
        DWORD size = 0;
    };

    HRESULT OpenPair(const char* name, const char* baseName);
    HRESULT OpenWorking(CDatabasePair& pair);
    HRESULT AttachBase(const char* baseName);
    HRESULT PrepareStatements();
    // Closes the connection, also one that a Close left for Reopen.
    void Shut();
    HRESULT BeginSession();
    // What a failed write or commit means for the session: SQLite rolls a whole transaction back
    // on some faults (a full disk, an I/O error), and the writes since the last commit are gone.
    HRESULT WriteFailure(const char* what);
    HRESULT Failure(const char* what) const;
    HRESULT Refuse(const std::string& path, const std::string& reason) const;

    HRESULT LocateKey(const DBRecordKey* key, Location* out);
    HRESULT Locate(const DBRecordKey& key, Location* out) const;
    HRESULT ReadAt(Source source, long long rowid, void* buffer, DWORD size) const;
    // rowid: the row that m_updateRow writes.
    HRESULT WriteRow(const CStatement& statement, const DBRecordKey& key, const void* data, DWORD size,
                     long long rowid = 0);
    // Writes a record of the size it has over its bytes in place; S_FALSE when that cannot be
    // done and the row is to be written by a statement.
    HRESULT OverwriteInPlace(const CRowIndex::Row& row, const void* data, DWORD size);
    HRESULT ApplyDurability();
    // Reads every key of the working pair with its row and size into m_index.
    HRESULT IndexWorking();
    HRESULT EnsureIndexed();
    // Empties m_index, with room for every row of the working pair; gives that row count.
    std::size_t StartIndex();
    // The one number that `sql` gives; false when it could not be asked.
    bool LastRow(const char* sql, long long* row) const;
    // Puts the blob handle of `source` on the row; false when the row holds no data. The
    // working pair's handle may write when asked for.
    bool MoveBlob(Source source, long long rowid, bool write = false) const;
    // The working file's change counter, which SQLite moves at every commit that writes.
    bool ChangeCounter(DWORD* counter) const;
    void CloseBlobs();

    plat::com::ServerLock m_serverLock;
    std::atomic<ULONG> m_refs{1};
    sqlite3* m_db = nullptr;
    std::unique_ptr<CDatabasePair> m_pair;
    std::string m_name;     // as Open was given it
    std::string m_baseName; // empty without a base
    bool m_hasBase = false;
    std::string m_baseUri; // how the base is opened on a connection of its own
    // The session has written since it began (its writes are not in the file yet).
    bool m_sessionWrites = false;
    // The session's writes were rolled back by a fault; the next Commit or Close reports it.
    HRESULT m_lostSession = S_OK;
    bool m_durable = true;
    DWORD m_committedCounter = 0;
    // Open on the last record read by position, one per source, and moved to the next one read.
    mutable sqlite3_blob* m_blobs[2] = {nullptr, nullptr};
    mutable long long m_blobRows[2] = {0, 0};
    mutable bool m_blobWrites = false; // the working handle was opened for writing
    std::vector<BYTE> m_compare;       // a record's bytes before they are written over
    // Every key of the working pair, deleted ones too, with its row and size: kept with every
    // write, and read again when a session's writes are lost. Made at the first write, the
    // first walk of the working pair or after a few lookups, whichever comes first; until
    // then lookups ask SQLite.
    CRowIndex m_index;
    bool m_indexed = false;
    // The record a walk is handing to its callback, with the bytes the walk read of it, so that
    // reading it by its position takes no second read. Forgotten at any write.
    struct Offered
    {
        DBRecordPos position{};
        const BYTE* bytes = nullptr; // null: nothing offered
        DWORD size = 0;
    } m_offered;
    mutable int m_lookupsUnindexed = 0;
    // What the last Close left for Reopen: the pair, its names and index, and what its data file
    // and change counter were then; the connection stays open beside it. No pair: nothing.
    struct Closed
    {
        std::unique_ptr<CDatabasePair> pair;
        std::string name;
        std::string baseName;
        CRowIndex index;
        bool indexed = false;
        plat::FileStamp stamp;
        DWORD counter = 0;
        // The data file, held open beside the connection: a pair deleted meanwhile is freed by
        // the system at its last close, which is then this one, made on another thread.
        plat::File data;
    } m_closed;

    CStatement m_findWorking;
    CStatement m_findBase;
    CStatement m_readWorking;
    CStatement m_readBase;
    CStatement m_insert;
    CStatement m_hide;
    CStatement m_listBase;
    CStatement m_rowsWorking;
    CStatement m_walkWorking;
    CStatement m_updateRow;
    CStatement m_lastRow;
};
