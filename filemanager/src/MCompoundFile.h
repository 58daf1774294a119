// One compound file: mapped read-only from the swap folder once it is there, with the files
// opened from it. Files opened while the compound file is still being copied become valid when
// the copy is mapped.
#pragma once

#include "IMCompoundFile.h"
#include "plat/Mapping.h"
#include "plat/Sync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class IAktenhofInternal;

namespace aktenhof
{
class CMFile;

class CMCompoundFile final : public IMCompoundFile
{
public:
    explicit CMCompoundFile(plat::com::ServerModule& module);
    CMCompoundFile(const CMCompoundFile&) = delete;
    CMCompoundFile& operator=(const CMCompoundFile&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetIAktenhof(IAktenhof** ppIAktenhof) override;
    HRESULT SetMinFrameTime(DWORD dwMinFrameTime) override;
    HRESULT GetLoadState(tagCFLOADSTATE* pCFLoadState) override;
    HRESULT GetCompoundFileID(DWORD* pdwCompoundFileID) override;
    HRESULT Open(DWORD dwFileOffset, DWORD dwFileLength, const char* pFileName,
                 plat::com::IUnknown** pIUnkMFile) override;
    HRESULT Close(plat::com::IUnknown** pIUnkMFile) override;
    HRESULT SetIAktenhof(IAktenhof* pIAktenhof) override;
    HRESULT LoadCompoundFile(const GUID* pGUID, DWORD dwCompoundFileID, DWORD dwDiskID, DWORD dwMinFrameTime,
                             int iPriority) override;
    HRESULT GetPriority(int* piPriority) override;
    HRESULT SetCurrentSwapState(DWORD dwSwapFileOffset) override;
    HRESULT SetLoadState(tagCFLOADSTATE CFLoadState) override;
    HRESULT GetDiskID(DWORD* pdwDiskID) override;
    HRESULT GetCurrentSwapState(DWORD* pdwSwapFileOffset) override;
    HRESULT GetMinFrameTime(DWORD* pdwMinFrameTime) override;
    HRESULT GetFileSize(DWORD* pdwFileSize) override;
    HRESULT GetTimeToLoad(DWORD* pdwTimeToLoad) override;
    HRESULT SetFileSize(DWORD dwFileSize) override;
    HRESULT GetLoadReadEvent(plat::Event** phLoadReadyEvent) override;
    HRESULT TouchAccessTime() override;
    HRESULT GetLastAccessTime(DWORD* pdwLastAccess) override;
    HRESULT CollectGarbage(BOOL bForce) override;

    // The manager is known without a counted reference: it detaches its compound files before
    // it goes, so that neither keeps the other alive.
    void Attach(IAktenhof* manager) { m_manager.store(manager); }
    void Detach() { m_manager.store(nullptr); }
    // A copy that cannot be made: waiting readers wake and get nothing, and no further file
    // opens in it until the manager drops it.
    void MarkFailed();
    void ClearFailed();
    bool HasFailed() const { return m_failed.load(); }
    // True when the compound file is ready; false when it failed or the time ran out.
    bool WaitUntilReady(DWORD timeoutMs);
    bool IsMapped();
    // Garbage collection: true when the manager should drop its reference. Without force an
    // idle compound file only gives up its view, which the next Open maps again.
    bool Collect(bool force);
    bool HasOpenFiles();
    // A file's last reference is gone: it leaves the open-file list.
    void ForgetFile(CMFile* file);
    // The swap-folder name the worker writes to before the copy is complete.
    static std::string PartialName(const std::string& finalPath) { return finalPath + ".part"; }

private:
    ~CMCompoundFile();
    bool MemberFits(DWORD offset, DWORD length) const;
    // Maps the copy of a collected compound file again; false when it cannot be had.
    bool MapAgain();
    void Rebase(CMFile* file);
    IAktenhofInternal* Internal();

    std::atomic<ULONG> m_refs{1};
    plat::com::ServerLock m_serverLock;
    plat::CriticalSection m_cs;
    GUID m_expectedGuid = {};
    GUID m_fileGuid = {};
    std::vector<CMFile*> m_openFiles;
    std::size_t m_liveFiles = 0; // files made here and not yet gone, closed or not
    std::atomic<IAktenhof*> m_manager{nullptr};

    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    tagCFLOADSTATE m_loadState = CFLS_UNKNOWN;
    plat::Event m_loadReady{true, false};
    std::atomic<bool> m_failed{false};

    std::atomic<DWORD> m_id{0xFFFFFFFFu};
    std::atomic<DWORD> m_diskId{0xFFFFFFFFu};
    std::atomic<DWORD> m_fileSize{0};
    std::atomic<DWORD> m_minFrameTime{5};
    plat::Mapping m_view;
    std::string m_path;
    std::atomic<int> m_priority{0};
    std::atomic<DWORD> m_swapState{0};
    std::atomic<DWORD> m_lastAccess{0};
    bool m_mapped = false;
    bool m_collected = false; // ready, but its view given up by garbage collection
};
} // namespace aktenhof
