/*
 * Serves keyed records from memory between Open and Close. Open has the file parsed into slots of
 * m_records and maps each key to its slot number in m_index, and that number is also the position
 * handed to callers. Lookups by key go through the map, while ReadData goes straight to the slot.
 * SetData and DeleteData alter only memory and set m_changed, which decides whether Close rebuilds
 * the file.
 */
#include "CGnarlDatabase1.h"

#include "OldDatabaseFile.h"

#include <plat/Path.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace
{
constexpr DWORD ErrorFileCorrupt = 1392;

bool EndsWithNoCase(const std::string& text, const char* ending)
{
    // The length test must come first, because the subtraction would wrap for a text shorter than
    // the ending.
    const size_t n = std::strlen(ending);
    return text.size() >= n && plat::Path::EqualNoCase(text.substr(text.size() - n), ending);
}
} // namespace

HRESULT CGnarlDatabase1::QueryInterface(REFIID iid, void** out)
{
    return plat::com::QueryOneInterface<IGnarlDatabase1>(this, IID_IGnarlDatabase1, iid, out);
}

ULONG CGnarlDatabase1::Release()
{
    // The count is kept in a local because m_refs is gone after the delete. The destructor calls
    // Close, so the last Release also writes pending changes, but their result is lost to the
    // caller.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CGnarlDatabase1::Open(const char* name, const char* /*baseName*/)
{
    if (!name || !name[0])
        return E_INVALIDARG;
    // An open database is closed before the new name is tried, so a failed Open leaves nothing
    // open.
    if (m_open)
        Close();
    std::string path = name;
    // Dropping the ending first keeps it from doubling: "World.OI" becomes "World" and then
    // "World.oi".
    if (EndsWithNoCase(path, ".oi"))
        path.resize(path.size() - 3);
    path = plat::Path::Native(path + ".oi");

    std::vector<OldDatabaseFile::Entry> entries;
    std::error_code error;
    if (std::filesystem::exists(path, error))
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string reason;
        if (!OldDatabaseFile::Parse(bytes, &entries, &reason))
            return HRESULT_FROM_WIN32(ErrorFileCorrupt);
    }
    m_records.clear();
    m_index.clear();
    for (auto& entry : entries)
    {
        m_index[entry.first] = m_records.size();
        m_records.push_back({true, std::move(entry.second)});
    }
    m_path = path;
    m_open = true;
    // Loading is no change, so a new database that gets no SetData creates no file at Close.
    m_changed = false;
    return S_OK;
}

HRESULT CGnarlDatabase1::Close()
{
    if (!m_open)
        return S_FALSE;
    HRESULT result = S_OK;
    if (m_changed)
    {
        std::vector<OldDatabaseFile::Entry> entries;
        for (const auto& [key, slot] : m_index)
        {
            // Deleted slots are left out here, so slot numbers may differ after the next Open and
            // positions must not be kept across sessions.
            if (m_records[slot].live)
                entries.emplace_back(key, m_records[slot].data);
        }
        const std::vector<BYTE> bytes = OldDatabaseFile::Build(entries);
        // Written beside the file and renamed over it, so that a failed write leaves the old one.
        const std::string temporary = m_path + ".tmp";
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        std::error_code error;
        // Tested after close(), since flushing the last buffered bytes can fail too.
        if (!file)
            result = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        else
            std::filesystem::rename(temporary, m_path, error);
        if (!file || error)
        {
            std::filesystem::remove(temporary, error);
            result = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        }
    }
    // The session ends even when the write failed; a second Close then returns S_FALSE.
    m_records.clear();
    m_index.clear();
    m_open = false;
    m_changed = false;
    return result;
}

CGnarlDatabase1::Record* CGnarlDatabase1::Find(const char* key)
{
    const auto it = m_index.find(key);
    if (it == m_index.end() || !m_records[it->second].live)
        return nullptr;
    return &m_records[it->second];
}

HRESULT CGnarlDatabase1::Copy(const Record& record, void* buffer, DWORD size)
{
    if (size && !buffer)
        return E_POINTER;
    // With a 10-byte record, a request for 4 copies 4 and gives S_OK, while one for 16 copies 10
    // and gives S_FALSE. A size of 0 gives S_OK even with a null buffer.
    const DWORD n = size < record.data.size() ? size : static_cast<DWORD>(record.data.size());
    if (n)
        std::memcpy(buffer, record.data.data(), n);
    return n == size ? S_OK : S_FALSE;
}

HRESULT CGnarlDatabase1::SetData(const char* key, const void* data, DWORD size)
{
    if (!m_open)
        return E_UNEXPECTED;
    if (!key || (size && !data))
        return E_POINTER;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    const auto it = m_index.find(key);
    // A deleted key is still in the index, so writing it again revives its old slot and position.
    if (it != m_index.end())
        m_records[it->second] = {true, std::vector<BYTE>(bytes, bytes + size)};
    else
    {
        m_index[key] = m_records.size();
        m_records.push_back({true, std::vector<BYTE>(bytes, bytes + size)});
    }
    m_changed = true;
    return S_OK;
}

HRESULT CGnarlDatabase1::GetData(const char* key, void* buffer, DWORD size)
{
    if (!m_open)
        return E_UNEXPECTED;
    if (!key)
        return E_POINTER;
    const Record* record = Find(key);
    return record ? Copy(*record, buffer, size) : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT CGnarlDatabase1::ReadData(DBRecordPos position, void* buffer, DWORD size)
{
    if (!m_open)
        return E_UNEXPECTED;
    // The high half is always 0 in positions given out here. The live test refuses a position
    // whose record has since been deleted.
    if (position.high != 0 || position.low >= m_records.size() || !m_records[position.low].live)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return Copy(m_records[position.low], buffer, size);
}

HRESULT CGnarlDatabase1::FindData(const char* key, DWORD* size, DBRecordPos* position)
{
    if (!m_open)
        return E_UNEXPECTED;
    if (!key || !size || !position)
        return E_POINTER;
    const auto it = m_index.find(key);
    if (it == m_index.end() || !m_records[it->second].live)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *size = static_cast<DWORD>(m_records[it->second].data.size());
    *position = {static_cast<DWORD>(it->second), 0};
    return S_OK;
}

HRESULT CGnarlDatabase1::DeleteData(const char* key)
{
    if (!m_open)
        return E_UNEXPECTED;
    Record* record = key ? Find(key) : nullptr;
    if (!record)
        return S_FALSE;
    // The slot and its index entry stay, as erasing the slot would shift the positions of all
    // later records.
    record->live = false;
    record->data.clear();
    m_changed = true;
    return S_OK;
}

HRESULT CGnarlDatabase1::Enumerate(IGnarlObjectIterate* callback, DWORD pass)
{
    if (!m_open)
        return E_UNEXPECTED;
    if (!callback)
        return E_POINTER;
    if (pass > 1)
        return E_INVALIDARG;
    callback->OnPass(pass);
    HRESULT result = S_OK;
    if (pass == 0)
    {
        // A snapshot of the keys: the callback may write the database while it runs.
        std::vector<std::pair<std::string, size_t>> keys(m_index.begin(), m_index.end());
        for (const auto& [key, slot] : keys)
        {
            // Records deleted by an earlier callback are skipped, and keys added meanwhile are not
            // delivered. Slots are looked up by number each time because SetData may reallocate
            // m_records.
            if (!m_records[slot].live)
                continue;
            const HRESULT hr = callback->OnRecord(key.c_str(), {static_cast<DWORD>(slot), 0},
                                                  static_cast<DWORD>(m_records[slot].data.size()));
            // Only the first failure is kept; later records are still delivered and OnDone still
            // follows.
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
    }
    callback->OnDone();
    return result;
}
