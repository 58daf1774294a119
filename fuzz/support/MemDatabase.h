// A world database in memory for the fuzz programs that make and delete objects by the million:
// the server's records by key, kept across Open and Close (a name opened afresh starts with its
// database id alone, as the server's empty database does). The real server keeps a session's
// writes until Close, which a run never reaches.
#pragma once

#include <IGnarlDatabase.h>
#include <RecordKeys.h>

#include <plat/Guid.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace fuzz
{
class MemDatabase : public IGnarlDatabase
{
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IGnarlDatabase || iid == plat::com::IID_IUnknown)
        {
            *out = static_cast<IGnarlDatabase*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Open(const char*, const char*) override
    {
        m_records.clear();
        m_slots.clear();
        GUID id{};
        plat::CreateGuid(&id);
        const DBRecordKey key{RecordKeys::DatabaseProperty, RecordKeys::DatabaseId};
        SetData(&key, &id, sizeof(id));
        m_open = true;
        return S_OK;
    }
    HRESULT Close() override
    {
        const bool was = m_open;
        m_open = false;
        return was ? S_OK : S_FALSE;
    }
    HRESULT SetData(const DBRecordKey* key, const void* data, DWORD size) override
    {
        const auto* p = static_cast<const BYTE*>(data);
        m_records[Key(*key)] = std::vector<BYTE>(p, p + (p ? size : 0));
        return S_OK;
    }
    HRESULT GetData(const DBRecordKey* key, void* buffer, DWORD size) override
    {
        const auto it = m_records.find(Key(*key));
        if (it == m_records.end())
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return Copy(it->second, buffer, size);
    }
    HRESULT ReadData(DBRecordPos position, void* buffer, DWORD size) override
    {
        if (position.low >= m_slots.size())
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return Copy(m_slots[position.low], buffer, size);
    }
    HRESULT FindData(const DBRecordKey* key, DWORD* size, DBRecordPos* position) override
    {
        const auto it = m_records.find(Key(*key));
        if (it == m_records.end())
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // A position is a copy of the record, valid until the next Open, as the server's are.
        if (m_slots.size() > 4096)
            m_slots.clear();
        m_slots.push_back(it->second);
        *size = static_cast<DWORD>(it->second.size());
        *position = DBRecordPos{static_cast<DWORD>(m_slots.size() - 1), 0};
        return S_OK;
    }
    HRESULT DeleteData(const DBRecordKey* key) override { return m_records.erase(Key(*key)) ? S_OK : S_FALSE; }
    HRESULT Enumerate(IGnarlObjectIterate2* callback, DWORD pass) override
    {
        if (pass > 1)
            return E_INVALIDARG;
        callback->OnPass(pass);
        if (pass == 0)
            for (const auto& [k, bytes] : std::map<KeyTuple, std::vector<BYTE>>(m_records))
            {
                DBRecordKey key{std::get<0>(k), {}};
                std::memcpy(&key.guid, std::get<1>(k).data(), 16);
                m_slots.push_back(bytes);
                callback->OnRecord(&key, DBRecordPos{static_cast<DWORD>(m_slots.size() - 1), 0},
                                   static_cast<DWORD>(bytes.size()));
            }
        callback->OnDone();
        return S_OK;
    }
    // Memory is as durable as this database gets.
    HRESULT Commit() override { return m_open ? S_OK : E_FAIL; }
    HRESULT SetDurable(BOOL) override { return S_OK; }
    // The records stay as the last Close left them.
    HRESULT Reopen() override
    {
        if (m_open)
            return E_UNEXPECTED;
        m_open = true;
        return S_OK;
    }

private:
    using KeyTuple = std::tuple<DWORD, std::vector<BYTE>>;
    static KeyTuple Key(const DBRecordKey& key)
    {
        const auto* g = reinterpret_cast<const BYTE*>(&key.guid);
        return {key.property, std::vector<BYTE>(g, g + 16)};
    }
    static HRESULT Copy(const std::vector<BYTE>& record, void* buffer, DWORD size)
    {
        const DWORD n = std::min<DWORD>(size, static_cast<DWORD>(record.size()));
        if (n)
            std::memcpy(buffer, record.data(), n);
        return n == size ? S_OK : S_FALSE;
    }

    std::map<KeyTuple, std::vector<BYTE>> m_records;
    std::vector<std::vector<BYTE>> m_slots;
    bool m_open = false;
};
} // namespace fuzz
