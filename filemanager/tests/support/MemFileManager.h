// A file manager for the tests of its clients: files by exact name, served from memory. It counts
// the files open and the references to itself, so that a test sees every one given back.
#pragma once

#include <IAktenhof.h>
#include <IMFile.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace aktenhof_test
{
// An open file is a cursor over bytes that the manager's map owns, so the manager has to outlive
// the files it hands out. The object counts itself in the shared open counter from construction
// until its last reference goes, and Read and SetPosition keep the cursor between 0 and the size.
class MemFile final : public IMFile
{
public:
    MemFile(std::string name, const std::vector<std::uint8_t>* data, std::atomic<int>* open)
        : m_name(std::move(name)), m_data(data), m_open(open)
    {
        ++*m_open;
    }
    HRESULT QueryInterface(REFIID, void** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is kept in a local because the member is gone once the object deletes
        // itself.
        const ULONG left = --m_refs;
        if (left == 0)
        {
            --*m_open;
            delete this;
        }
        return left;
    }
    HRESULT Read(char* dest, DWORD length, DWORD* read) override
    {
        if (!dest || !read)
            return S_FALSE;
        // The subtraction cannot wrap, as the cursor never passes the size. With 10 bytes and the
        // cursor at 8, a request for 4 copies 2; the next one copies 0 and still returns S_OK, so
        // the end shows only in the count.
        const DWORD n = std::min<DWORD>(length, static_cast<DWORD>(m_data->size()) - m_pos);
        if (n)
            std::memcpy(dest, m_data->data() + m_pos, n);
        m_pos += n;
        *read = n;
        return S_OK;
    }
    HRESULT SetPosition(tagMFILE_SEEK method, DWORD distance, DWORD* position) override
    {
        const DWORD size = static_cast<DWORD>(m_data->size());
        // Unsigned wrap-around makes backward moves work: from 8, a distance of 0xFFFFFFFD lands
        // on 5. Going back 9 from there, or further than the size from the end, wraps to a value
        // above the size and is refused below with the cursor unmoved.
        DWORD target = method == MFILE_BEGIN ? distance : method == MFILE_END ? size - distance : m_pos + distance;
        if (target > size)
            return S_FALSE;
        m_pos = target;
        if (position)
            *position = m_pos;
        return S_OK;
    }
    HRESULT GetPosition(DWORD* position) override
    {
        *position = m_pos;
        return S_OK;
    }
    HRESULT GetLength(DWORD* length) override
    {
        *length = static_cast<DWORD>(m_data->size());
        return S_OK;
    }
    HRESULT GetBaseMemPointer(const char** base) override
    {
        *base = reinterpret_cast<const char*>(m_data->data());
        return S_OK;
    }
    HRESULT GetFileState(int*, DWORD*, DWORD*) override { return S_OK; }
    HRESULT SetFileState(DWORD) override { return S_OK; }
    // As the file manager's files do: closing gives the caller's reference back.
    HRESULT Close() override
    {
        // This may delete the object, so nothing after it may touch a member.
        Release();
        return S_OK;
    }
    HRESULT GetFileName(const char** name) override
    {
        *name = m_name.c_str();
        return S_OK;
    }

private:
    // Private, so that a file can end only through Release, which keeps the open counter right.
    ~MemFile() = default;
    std::string m_name;
    const std::vector<std::uint8_t>* m_data;
    std::atomic<int>* m_open;
    std::atomic<ULONG> m_refs{1};
    DWORD m_pos = 0;
};

// Open files read the stored bytes in place: replace no file while it is open.
class MemFileManager : public IAktenhof
{
public:
    void Add(const std::string& name, std::vector<std::uint8_t> data)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files[name] = std::move(data);
    }
    int OpenFiles() const { return m_open.load(); }
    int Refs() const { return m_refs.load(); }
    // What the last Open asked for.
    int LastPriority() const { return m_lastPriority.load(); }
    DWORD LastMinFrameTime() const { return m_lastMinFrameTime.load(); }

    HRESULT QueryInterface(REFIID, void** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Only counts and never deletes: the test owns the manager, and Refs is back at 1 when its
    // clients have returned their references.
    ULONG Release() override { return --m_refs; }
    HRESULT Init(tagFM_OPMODE, const char*, const char*, const char*) override { return S_OK; }
    HRESULT Open(const char* name, int priority, DWORD minFrameTime, IMFile** out) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Recorded before the lookup, so an open that fails is seen too.
        m_lastPriority = priority;
        m_lastMinFrameTime = minFrameTime;
        // A null name takes the not-found path, which returns S_FALSE and leaves the caller's
        // pointer unwritten.
        auto it = name ? m_files.find(name) : m_files.end();
        if (it == m_files.end() || !out)
            return S_FALSE;
        *out = new MemFile(name, &it->second, &m_open);
        return S_OK;
    }
    HRESULT Close(IMFile** file) override
    {
        if (!file || !*file)
            return S_FALSE;
        (*file)->Close();
        *file = nullptr;
        return S_OK;
    }
    HRESULT EnumFiles(BOOL, const char*, IMFileEnum*, std::uintptr_t) override { return S_FALSE; }
    HRESULT SetCurrentFrameTime(DWORD) override { return S_OK; }
    HRESULT Uninit() override { return S_OK; }
    HRESULT GetFileInfo(const char*, DWORD*, DWORD*, DWORD*, FILETIME*) override { return S_FALSE; }
    HRESULT SetCallback(IAktenhofStatusCallback*) override { return S_OK; }
    HRESULT CollectGarbage(BOOL) override { return S_OK; }

private:
    std::mutex m_lock;
    // Map nodes stay in place, so adding another name leaves the data pointers of open files
    // valid.
    std::map<std::string, std::vector<std::uint8_t>> m_files;
    std::atomic<int> m_open{0};
    std::atomic<int> m_refs{1};
    std::atomic<int> m_lastPriority{-1};
    std::atomic<DWORD> m_lastMinFrameTime{0};
};
} // namespace aktenhof_test
