// Shared pieces of the file manager tests: a scratch folder, a clock that any thread may read,
// a recording status callback and a manager made straight from the implementation.
#pragma once

#include "CAktenhof.h"
#include "PackWriter.h"
#include "ServerModule.h"
#include "SharedClock.h"
#include "plat/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace aktenhof::test
{
class RecordingCallback : public IAktenhofStatusCallback
{
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT ChangeDisk(DWORD) override { return S_OK; }
    HRESULT Busy(DWORD) override { return S_OK; }
    HRESULT Error(HRESULT result, const char* text) override
    {
        errors.emplace_back(result, text);
        return S_OK;
    }
    std::vector<std::pair<HRESULT, std::string>> errors;
};

// Owns one reference to an IMFile.
class FileRef
{
public:
    FileRef() = default;
    ~FileRef() { Reset(); }
    FileRef(const FileRef&) = delete;
    FileRef& operator=(const FileRef&) = delete;
    IMFile** Out() { return &m_file; }
    IMFile* operator->() const { return m_file; }
    IMFile* Get() const { return m_file; }
    explicit operator bool() const { return m_file != nullptr; }
    void Reset()
    {
        if (m_file)
            m_file->Release();
        m_file = nullptr;
    }

private:
    IMFile* m_file = nullptr;
};

std::string ReadAll(IMFile* file);
// Bytes that differ from member to member and from place to place.
std::string Pattern(std::size_t size, int seed);

class FileManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh folder below the test's scratch folder (created, emptied first).
    std::string Folder(const std::string& name);
    // Writes the pack into the data folder, failing the test when it cannot.
    void WritePack(const packwriter::CPackWriter& writer);
    // A manager on the data folder; the swap folder is the data folder unless given.
    CAktenhof* MakeManager(tagFM_OPMODE mode = FMOP_NORMAL, const std::string& swap = "", bool byHand = false);
    // Uninitialises and releases the manager made by MakeManager.
    void TearDownManager();
    void WriteFile(const std::string& path, const std::string& bytes);
    bool FileExists(const std::string& path);

    SharedClock m_clock;
    std::string m_root;
    std::string m_data;
    CAktenhof* m_manager = nullptr;
    RecordingCallback m_callback;
};
} // namespace aktenhof::test
