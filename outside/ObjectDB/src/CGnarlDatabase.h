// The object database: IGnarlDatabase over an SQLite file pair, optionally over a read-only base
// pair attached to the same connection as "base".
#pragma once

#include "CDatabasePair.h"
#include "CStatement.h"
#include "IGnarlDatabase.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <unordered_map>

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

    HRESULT OpenWorking(CDatabasePair& pair);
    HRESULT AttachBase(const char* baseName);
    HRESULT PrepareStatements();
    void Shut();
    HRESULT BeginSession();
    // What a failed write or commit means for the session: SQLite rolls a whole transaction back
    // on some faults (a full disk, an I/O error), and the writes since the last commit are gone.
    HRESULT WriteFailure(const char* what);
    HRESULT Failure(const char* what) const;
    HRESULT Refuse(const std::string& path, const std::string& reason) const;

    HRESULT LocateKey(const DBRecordKey* key, Location* out) const;
    HRESULT Locate(const DBRecordKey& key, Location* out) const;
    HRESULT ReadAt(Source source, long long rowid, void* buffer, DWORD size) const;
    HRESULT WriteRow(const CStatement& statement, const DBRecordKey& key, const void* data, DWORD size);
    HRESULT ApplyDurability();
    // Reads every key of the working pair with its row into m_rows.
    HRESULT IndexWorking();
    // Puts the blob handle of `source` on the row; false when the row holds no data.
    bool MoveBlob(Source source, long long rowid) const;
    // The working file's change counter, which SQLite moves at every commit that writes.
    bool ChangeCounter(DWORD* counter) const;
    void CloseBlobs();

    plat::com::ServerLock m_serverLock;
    std::atomic<ULONG> m_refs{1};
    sqlite3* m_db = nullptr;
    std::unique_ptr<CDatabasePair> m_pair;
    bool m_hasBase = false;
    // The session's writes were rolled back by a fault; the next Commit or Close reports it.
    HRESULT m_lostSession = S_OK;
    bool m_durable = true;
    DWORD m_committedCounter = 0;
    // Open on the last record read by position, one per source, and moved to the next one read.
    mutable sqlite3_blob* m_blobs[2] = {nullptr, nullptr};
    mutable long long m_blobRows[2] = {0, 0};
    struct KeyHash
    {
        std::size_t operator()(const DBRecordKey& key) const;
    };
    // Every key of the working pair, deleted ones too, with its row: kept with every write, and
    // read again when a session's writes are lost.
    std::unordered_map<DBRecordKey, long long, KeyHash> m_rows;

    CStatement m_findWorking;
    CStatement m_findBase;
    CStatement m_readWorking;
    CStatement m_readBase;
    CStatement m_insert;
    CStatement m_hide;
    CStatement m_listWorking;
    CStatement m_listBase;
    CStatement m_keysWorking;
    CStatement m_updateRow;
    CStatement m_lastRow;
};
