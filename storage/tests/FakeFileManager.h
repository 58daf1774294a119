// A file manager that serves files from memory, enough for the compound storage's tests.
#pragma once

#include <IAktenhof.h>
#include <IMFile.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Holds its own copy of the bytes and its own position, so two opens of one name do not disturb
// each other. The shared counter is raised for as long as the object lives.
class FakeFile final : public IMFile
{
public:
    FakeFile(std::vector<BYTE> bytes, int* openCount) : m_bytes(std::move(bytes)), m_openCount(openCount)
    {
        ++*m_openCount;
    }

    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is copied first because the member is gone once the object has deleted itself.
        const ULONG left = --m_refs;
        if (left == 0)
        {
            --*m_openCount;
            delete this;
        }
        return left;
    }
    HRESULT Read(char* dest, DWORD length, DWORD* read) override
    {
        // SetPosition refuses positions beyond the size, so this difference cannot wrap. At the
        // end it is 0, and the read still returns S_OK.
        const DWORD n = std::min<DWORD>(length, static_cast<DWORD>(m_bytes.size()) - m_pos);
        std::copy_n(m_bytes.data() + m_pos, n, reinterpret_cast<BYTE*>(dest));
        m_pos += n;
        *read = n;
        return S_OK;
    }
    HRESULT SetPosition(tagMFILE_SEEK method, DWORD distance, DWORD* position) override
    {
        // Seeking to the very end is allowed: a 10-byte file takes 10 and refuses 11. S_FALSE
        // counts as success for SUCCEEDED, so a caller has to compare with S_OK.
        if (method != MFILE_BEGIN || distance > m_bytes.size())
            return S_FALSE;
        m_pos = distance;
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
        *length = static_cast<DWORD>(m_bytes.size());
        return S_OK;
    }
    // The pointer leads into m_bytes and is valid only until the file's last Release.
    HRESULT GetBaseMemPointer(const char** base) override
    {
        *base = reinterpret_cast<const char*>(m_bytes.data());
        return S_OK;
    }
    HRESULT GetFileState(int*, DWORD*, DWORD*) override { return S_OK; }
    HRESULT SetFileState(DWORD) override { return S_OK; }
    // Drops one reference. If it was the last, the object is deleted and the caller's pointer
    // dangles.
    HRESULT Close() override
    {
        Release();
        return S_OK;
    }
    HRESULT GetFileName(const char** name) override
    {
        *name = "";
        return S_OK;
    }

private:
    std::vector<BYTE> m_bytes;
    int* m_openCount;
    ULONG m_refs = 1;
    DWORD m_pos = 0;
};

// Tests put contents into files and can check through openFiles that every file was released.
class FakeFileManager : public IAktenhof
{
public:
    std::map<std::string, std::vector<BYTE>> files;
    // Each FakeFile keeps a pointer to this counter, so the manager has to outlive the files it
    // opened.
    int openFiles = 0;
    int lastPriority = -1;
    DWORD lastMinFrameTime = 0;

    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // References are not counted here; the test owns the manager, and Release does not delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Init(tagFM_OPMODE, const char*, const char*, const char*) override { return S_OK; }
    HRESULT Open(const char* name, int priority, DWORD minFrameTime, IMFile** file) override
    {
        // Recorded before the lookup, so a failed Open also leaves its arguments to inspect.
        lastPriority = priority;
        lastMinFrameTime = minFrameTime;
        auto it = files.find(name);
        // A missing name leaves the caller's file pointer unwritten.
        if (it == files.end())
            return S_FALSE;
        *file = new FakeFile(it->second, &openFiles);
        return S_OK;
    }
    HRESULT Close(IMFile** file) override
    {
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
};
