// The old-format database: IGnarlDatabase1 over one record file, read whole at Open and written
// whole at Close.
#pragma once

#include "IGnarlDatabase1.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

class CGnarlDatabase1 final : public IGnarlDatabase1
{
public:
    explicit CGnarlDatabase1(plat::com::ServerModule& module) : m_serverLock(module) {}
    ~CGnarlDatabase1() { Close(); }

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT Open(const char* name, const char* baseName) override;
    HRESULT Close() override;
    HRESULT SetData(const char* key, const void* data, DWORD size) override;
    HRESULT GetData(const char* key, void* buffer, DWORD size) override;
    HRESULT ReadData(DBRecordPos position, void* buffer, DWORD size) override;
    HRESULT FindData(const char* key, DWORD* size, DBRecordPos* position) override;
    HRESULT DeleteData(const char* key) override;
    HRESULT Enumerate(IGnarlObjectIterate* callback, DWORD pass) override;

private:
    // Records keep their place in m_records for the whole session, so that positions stay valid;
    // a deleted record leaves an empty slot.
    struct Record
    {
        bool live = true;
        std::vector<BYTE> data;
    };

    Record* Find(const char* key);
    static HRESULT Copy(const Record& record, void* buffer, DWORD size);

    plat::com::ServerLock m_serverLock;
    std::atomic<ULONG> m_refs{1};
    bool m_open = false;
    bool m_changed = false;
    std::string m_path;
    std::vector<Record> m_records;
    std::map<std::string, size_t> m_index;
};
