// A file inside a compound file: reads straight out of the compound file's mapped view.
#pragma once

#include "IMFile.h"
#include "IMFileInternal.h"
#include "plat/Sync.h"

#include <atomic>
#include <string>

namespace aktenhof
{
class CMCompoundFile;

// How long a reader waits for its compound file to be copied before it gives up.
constexpr DWORD kReadyWaitMs = 120000;

class CMFile final : public IMFile, public IMFileInternal
{
public:
    explicit CMFile(plat::com::ServerModule& module);
    CMFile(const CMFile&) = delete;
    CMFile& operator=(const CMFile&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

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

    // IMFileInternal
    HRESULT GetIMCompoundFile(IMCompoundFile** pIMCompoundFile) override;
    HRESULT Init(IMCompoundFile* pIMCompoundFile, DWORD dwFileLength, const char* pFileBaseAdr,
                 const char* pFileName) override;
    HRESULT SetBaseAdr(const char* pBaseAdr) override;
    HRESULT GetFileOffset(DWORD* pdwFileOffset) override;
    HRESULT SetValid() override;
    HRESULT SetFileOffset(DWORD dwFileOffset) override;

    plat::com::IUnknown* Identity() { return static_cast<IMFile*>(this); }
    DWORD Length() const { return m_length; }

private:
    ~CMFile();
    // Waits for the compound file and tells whether the data may be read.
    bool ReadyToRead();

    std::atomic<ULONG> m_refs{1};
    plat::com::ServerLock m_serverLock;
    plat::CriticalSection m_cs;
    CMCompoundFile* m_compoundFile = nullptr;
    std::atomic<bool> m_valid{false};
    std::atomic<const char*> m_base{nullptr};
    DWORD m_length = 0;
    DWORD m_position = 0;
    std::atomic<DWORD> m_offset{0};
    DWORD m_timeout = kReadyWaitMs;
    std::string m_name;
};

// The seek rules shared by every file kind; false keeps the position.
bool SeekPosition(tagMFILE_SEEK method, DWORD distance, DWORD length, DWORD* position);
// The read of every file kind held in memory: up to wanted bytes from the position on, which
// moves past them; S_FALSE at the end.
HRESULT ReadFromMemory(const char* base, DWORD length, DWORD* position, char* dest, DWORD wanted, DWORD* read);
} // namespace aktenhof
