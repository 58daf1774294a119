// The object database server: records named by DBRecordKey, kept in a file pair
// "<name>.oi2"/"<name>.od2". Created with plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr,
// 7, IID_IGnarlDatabase, ...) once the server module ObjectDB has registered itself.
//
// A database opened over a base reads the base's record wherever the working pair has none;
// writes and deletions go into the working pair only, a deletion hiding the base's record. The
// writes of one Open..Close session become durable together at Close: a process that dies in
// between leaves the pair as the previous Close (or Commit) left it. Copying or deleting a closed
// pair as two files keeps it whole.
//
// Every operation but Open fails with E_UNEXPECTED while no database is open. Not thread-safe:
// one instance is used by one thread at a time.
#pragma once

#include "DBRecordKey.h"
#include "IGnarlObjectIterate2.h"
#include "plat/Com.h"

// {82430101-5662-11D4-A1E9-008048DB379B}
inline constexpr CLSID CLSID_GnarlDatabase = {
    0x82430101, 0x5662, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
// {AD4D7641-5659-11D4-A1E9-008048DB379B}
inline constexpr IID IID_IGnarlDatabase = {
    0xAD4D7641, 0x5659, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

struct IGnarlDatabase : plat::com::IUnknown
{
    // Opens the pair `name` (no extension; a ".oi2" or ".od2" ending is dropped; Windows-style
    // paths are accepted) over the read-only base pair `baseName` (or none for NULL). A name
    // without files starts an empty database, whose pair is created at once; opened without a
    // base it holds only record {35, database GUID} with a new GUID. A file that is not
    // a database of this server (empty, cut short, foreign, a pair that does not belong
    // together) is refused with a failure and left as it is. An open database is closed first.
    virtual HRESULT Open(const char* name, const char* baseName) = 0;
    // Makes the session's writes durable and closes the pair. S_FALSE when nothing was open.
    virtual HRESULT Close() = 0;
    // Replaces the whole record. data may be null only for size 0.
    virtual HRESULT SetData(const DBRecordKey* key, const void* data, DWORD size) = 0;
    // S_OK when the record exists and holds at least `size` bytes: its first `size` bytes are
    // copied. S_FALSE when it is shorter (what there is is copied);
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is no such record.
    virtual HRESULT GetData(const DBRecordKey* key, void* buffer, DWORD size) = 0;
    // Reads a record by the position FindData or Enumerate gave, with GetData's results. A
    // position stays valid until the database is closed.
    virtual HRESULT ReadData(DBRecordPos position, void* buffer, DWORD size) = 0;
    // S_OK with the record's exact size and its position;
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is no such record.
    virtual HRESULT FindData(const DBRecordKey* key, DWORD* size, DBRecordPos* position) = 0;
    // Removes the record (hiding the base's). S_FALSE when there was none.
    virtual HRESULT DeleteData(const DBRecordKey* key) = 0;
    // Delivers records to the callback before it returns: pass 0 the working pair's records,
    // pass 1 the base's records that the working pair neither replaces nor hides, so each key
    // comes once over the two passes. E_INVALIDARG for another pass. The callback may read and
    // write the database.
    virtual HRESULT Enumerate(IGnarlObjectIterate2* callback, DWORD pass) = 0;
    // Makes the session's writes durable now and begins a new session; the database stays open.
    // S_OK when everything written since the last Commit or Open is on disk; S_FALSE when that
    // left the database as it was (no write, or only writes of the bytes a record already held),
    // so that its files are unchanged too. A failure
    // (HRESULT_FROM_WIN32(ERROR_DISK_FULL) for a full disk) means that the session's writes
    // are gone: the database holds what the last successful Commit or Close left, and the caller
    // must write again what it wants kept. Close, which reports nothing its callers can rely
    // on, commits the same way.
    virtual HRESULT Commit() = 0;
    // Whether Commit, Close and Open wait until what they wrote is on the disk: TRUE when the
    // object is made, kept across Open and Close. FALSE suits a pair that is thrown away after a
    // crash and only copied while the program runs: the writes are then handed to the system
    // and a copy of the closed files holds them, but a power cut may lose or tear the pair.
    virtual HRESULT SetDurable(BOOL durable) = 0;
    // Opens again the pair the last Close closed, over the same base, for a caller that has at
    // most read or copied its files since: what the server knew of it (its pages, the index of
    // its keys) is kept instead of being read again, unless the data file shows that it was
    // written or replaced after all. Until then the closed data file stays open in the server,
    // outside any transaction (it may still be copied, replaced or deleted); Open or the
    // object's release let it go. E_UNEXPECTED when the database is open or nothing was closed
    // since the last Open; otherwise as Open.
    virtual HRESULT Reopen() = 0;

protected:
    ~IGnarlDatabase() = default;
};
