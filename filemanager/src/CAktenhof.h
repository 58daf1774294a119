// The file manager: the directory file, the compound files opened from it, the load list that
// the read-ahead worker copies, and local files in single-files mode.
#pragma once

#include "DirectoryFile.h"
#include "IAktenhof.h"
#include "IAktenhofInternal.h"
#include "SwapWorker.h"
#include "TrayIcon.h"
#include "WakeSet.h"
#include "plat/Sync.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace aktenhof
{
// Declared only, so that users of this header do not need the compound file's own header.
class CMCompoundFile;

// Clients use the IAktenhof side; the worker gets the IAktenhofInternal side. Init and Uninit form
// a pair that may be repeated. A new object starts with one reference, which belongs to its
// creator, and deletes itself when Release takes the last.
class CAktenhof final : public IAktenhof, public IAktenhofInternal
{
public:
    explicit CAktenhof(plat::com::ServerModule& module);
    CAktenhof(const CAktenhof&) = delete;
    CAktenhof& operator=(const CAktenhof&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IAktenhof
    HRESULT Init(tagFM_OPMODE OpMode, const char* pSwapDirectory, const char* pDirectoryFile,
                 const char* pDataDrive) override;
    HRESULT Open(const char* pPathAndFileName, int iPriority, DWORD dwMinFrameTime, IMFile** ppIMFile) override;
    HRESULT Close(IMFile** ppIMFile) override;
    HRESULT EnumFiles(BOOL bRecurseDirectories, const char* pBaseDirectory, IMFileEnum* pIMFileEnum,
                      std::uintptr_t dwUserPara) override;
    HRESULT SetCurrentFrameTime(DWORD dwCurrentFrameTime) override;
    HRESULT Uninit() override;
    HRESULT GetFileInfo(const char* pFilePathAndName, DWORD* pdwCompoundFileID, DWORD* pdwDiskID, DWORD* pdwFileSize,
                        FILETIME* pFileTime) override;
    HRESULT SetCallback(IAktenhofStatusCallback* pStatusCallback) override;
    HRESULT CollectGarbage(BOOL bForceAll) override;

    // IAktenhofInternal
    HRESULT GetDataDrive(const char** pDataDrive) override;
    HRESULT RemoveCompoundFile(plat::com::IUnknown* pIUnkMCompoundFile) override;
    HRESULT GetSwapDrive(const char** pSwapDrive) override;
    HRESULT LoadListAdd(plat::com::IUnknown* pIUnkMCompoundFile) override;
    HRESULT LoadListRemove(plat::com::IUnknown* pIUnkMCompoundFile) override;
    HRESULT GetStopEvent(CAktenhofSignal** phStopEvent) override;
    HRESULT GetLoadListChangedEvent(CAktenhofSignal** phLoadListChangedEvent) override;
    HRESULT GetLoadListFirst(IMCompoundFile** pIMCompoundFile) override;
    HRESULT GetCurrentFrameTime(DWORD* pdwCurrentFrameTime) override;
    HRESULT LoadListClear() override;
    HRESULT SetTaskBarIcon(tagTASKBARICONMODE tbiModeMask, DWORD dwAccessLevel) override;

    // For tests: Init then leaves the worker to the caller, who drives its steps.
    void DriveWorkerByHand() { m_workerByHand = true; }
    // Null before Init and again after Uninit, because StopWorker destroys the worker.
    CSwapWorker* Worker() { return m_worker.get(); }
    // True from a successful Init until Uninit closes the directory file.
    bool Initialised() const { return m_directory.IsOpen(); }
    std::size_t LoadListSize();
    std::size_t CompoundFileCount();
    // Whether the listed compound file of this id holds its view.
    bool CompoundFileMapped(DWORD id);
    int TrayIndex();
    bool TrayShown();

private:
    // Private, so outside code can destroy the object only through Release.
    ~CAktenhof();
    void Report(HRESULT result, const char* text);
    void ReportOpenError(HRESULT result, const char* path);
    bool OpenLocal(const char* path, IMFile** file);
    // Needs m_cs held by the caller, who must also release the result.
    CMCompoundFile* FindCompoundFile(DWORD id);
    void StopWorker();
    // Lets go of every compound file; files still held by clients keep theirs.
    void DetachCompoundFiles();

    std::atomic<ULONG> m_refs{1};
    plat::com::ServerLock m_serverLock;
    // Guards both lists and the frame times. Compound files are collected without it, to avoid a
    // deadlock with their own locks.
    plat::CriticalSection m_cs;
    // Not owned. Atomic, because it can be replaced while another thread is reporting.
    std::atomic<IAktenhofStatusCallback*> m_callback{nullptr};
    CDirectoryFile m_directory;
    // GetDataDrive and GetSwapDrive hand out pointers into these two strings, so they must not
    // change while the worker runs.
    std::string m_dataFolder;
    std::string m_swapFolder;
    // Starts equal to the three samples below, so the mean is already valid before the first
    // SetCurrentFrameTime.
    DWORD m_frameTimeMean = 100;
    DWORD m_frameTimes[3] = {100, 100, 100};
    int m_frameTimeIndex = 0;

    // Declared before the signals and the worker that are built on it, so it is constructed first
    // and destroyed last.
    CWakeSet m_wake;
    CAktenhofSignal m_stopEvent{m_wake, CSwapWorker::kStop};
    CAktenhofSignal m_loadListChanged{m_wake, CSwapWorker::kLoadListChanged};
    std::unique_ptr<CSwapWorker> m_worker;
    plat::Thread m_thread;
    bool m_workerByHand = false;

    // Sorted by ascending priority number; owns one reference per entry.
    std::vector<IMCompoundFile*> m_loadList;
    // Owns one reference per entry and holds each compound file id at most once, since Open
    // searches before it adds.
    std::vector<IMCompoundFile*> m_compoundFiles;

    CTrayIcon m_tray;
    // Read once in Init, so that adding and removing the tray icon follow the same decision.
    bool m_debugger = false;
    tagFM_OPMODE m_opMode = FMOP_NORMAL;
};
} // namespace aktenhof
