// A loose data file, read whole into memory when it is opened: complete and valid at once.
#pragma once

#include "IMFile.h"
#include "IMLocalFile.h"
#include "plat/Sync.h"

#include <atomic>
#include <memory>
#include <string>

namespace aktenhof
{
// Both bases declare the reference-counting methods; the single overrides here serve both, so a
// reference taken through one interface can be released through the other.
class CMLocalFile final : public IMLocalFile, public IMFile
{
public:
    explicit CMLocalFile(plat::com::ServerModule& module);
    CMLocalFile(const CMLocalFile&) = delete;
    CMLocalFile& operator=(const CMLocalFile&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IMLocalFile
    HRESULT OpenLocalFile(const char* pLocalPathAndFileName) override;
    HRESULT SetIAktenhof(IAktenhof* pIAktenhof) override;

    // IMFile
    HRESULT Read(char* pDest, DWORD dwLength, DWORD* pdwBytesRead) override;
    HRESULT SetPosition(tagMFILE_SEEK dwSeekMethode, DWORD dwMoveDistance, DWORD* pdwNewPosition) override;
    HRESULT GetPosition(DWORD* pdwPosition) override;
    HRESULT GetLength(DWORD* pdwLength) override;
    HRESULT GetBaseMemPointer(const char** pBaseAdr) override;
    HRESULT GetFileState(int* piPriority, DWORD* pdwPercentLoaded, DWORD* pdwTimeToLoad) override;
    HRESULT SetFileState(DWORD dwMinFrameTime) override;
    HRESULT Close() override;
    HRESULT GetFileName(const char** pFileName) override;

private:
    // Private, so that an object can end only through Release and never stands on the stack.
    ~CMLocalFile() = default;

    // Starts at 1: the creator owns the first reference and must release it.
    std::atomic<ULONG> m_refs{1};
    // Tied to the server module for as long as the object lives.
    plat::com::ServerLock m_serverLock;
    plat::CriticalSection m_cs;
    bool m_opened = false;
    // Null until OpenLocalFile succeeds; Read uses that as its test for an open file.
    std::unique_ptr<char[]> m_data;
    DWORD m_length = 0;
    // Byte offset from the start of m_data, shared by all holders of the object.
    DWORD m_position = 0;
    std::string m_name;
};
} // namespace aktenhof
