/*
 * Resolves a path to a directory record, finds or creates the compound file that holds it, and
 * opens the record's range there as an IMFile. In single-files mode a loose file under the swap
 * folder is tried first. The compound-file list and the load list each own one reference per
 * entry. One critical section guards both lists, and cleanup takes entries out under it but
 * releases them after leaving it. Init has to succeed before a file can be opened; Uninit stops
 * the worker before it empties the lists.
 */
#include "CAktenhof.h"

#include "LoosePath.h"
#include "MCompoundFile.h"
#include "MFile.h"
#include "MLocalFile.h"
#include "ServerModule.h"
#include "plat/Clock.h"
#include "plat/Path.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace aktenhof
{
namespace
{
// Init lets the worker settle before the game starts asking for files.
constexpr DWORD kInitPauseMs = 5000;
// Folder texts are kept to what the settings dialog can hold, trailing backslash included.
constexpr std::size_t kFolderSize = 256;
// Goes to the status callback only; Open itself still answers S_FALSE.
constexpr HRESULT kUnknownLoadState = MakeHResult(0x800803ECu);
constexpr HRESULT kFileNotFound = MakeHResult(0x80070002u);
// Longer texts are cut by snprintf at 511 characters plus the terminator.
constexpr std::size_t kReportSize = 512;

// Leaves *out untouched on failure. An empty folder becomes a single backslash, and a trailing
// forward slash counts as a separator and is kept.
bool WithBackslash(const char* folder, std::string* out)
{
    std::string text(folder);
    if (text.empty() || (text.back() != '\\' && text.back() != '/'))
        text += '\\';
    // The size includes the added backslash but no terminator, so 255 characters pass and 256
    // fail.
    if (text.size() >= kFolderSize)
        return false;
    *out = std::move(text);
    return true;
}

// The object's IMCompoundFile with one reference, or null.
IMCompoundFile* AskCompoundFile(plat::com::IUnknown* object)
{
    IMCompoundFile* compound = nullptr;
    if (!object || object->QueryInterface(IID_IMCompoundFile, reinterpret_cast<void**>(&compound)) != S_OK)
        return nullptr;
    return compound;
}

// Gives the folder depth of a path: "a\b\" counts 2. Forward slashes do not count.
int CountBackslashes(std::string_view text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\\'));
}
} // namespace

CAktenhof::CAktenhof(plat::com::ServerModule& module) : m_serverLock(module) {}

// Repeats the teardown of Uninit for an object released without it. After an Uninit the worker is
// gone and both lists are empty, so those steps do nothing.
CAktenhof::~CAktenhof()
{
    StopWorker();
    LoadListClear();
    DetachCompoundFiles();
    m_directory.Close();
    m_tray.Remove();
}

HRESULT CAktenhof::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // Both base interfaces derive from IUnknown, so one of them has to be chosen. COM identity
    // needs the same IUnknown pointer each time, and here it is the IAktenhof side.
    if (iid == plat::com::IID_IUnknown || iid == IID_IAktenhof)
        *out = static_cast<IAktenhof*>(this);
    else if (iid == IID_IAktenhofInternal)
        *out = static_cast<IAktenhofInternal*>(this);
    else
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CAktenhof::AddRef()
{
    return ++m_refs;
}

ULONG CAktenhof::Release()
{
    // The decremented value is kept in a local because the members are gone after the delete.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CAktenhof::Init(tagFM_OPMODE OpMode, const char* pSwapDirectory, const char* pDirectoryFile,
                        const char* pDataDrive)
{
    // An open directory file marks the manager as initialised, so a second Init fails until Uninit
    // has closed it.
    if (!pSwapDirectory || !pDirectoryFile || !pDataDrive || m_directory.IsOpen())
        return S_FALSE;
    std::string swap;
    std::string data;
    // Both folders are checked before the directory file is opened, so a bad folder leaves the
    // manager uninitialised and free to try again.
    if (!WithBackslash(pSwapDirectory, &swap) || !WithBackslash(pDataDrive, &data))
        return S_FALSE;
    if (!m_directory.Open(plat::Path::Native(pDirectoryFile)))
        return S_FALSE;
    // A partial last record is reported to the callback but does not stop Init.
    if (m_directory.Remainder() != 0)
    {
        char text[kReportSize];
        std::snprintf(text, sizeof(text), "Directory file '%s' ends in a partial record", pDirectoryFile);
        Report(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), text);
    }
    // Mode, folders and debugger flag are read elsewhere without the lock, so they are set before
    // the worker thread starts.
    m_opMode = OpMode;
    m_swapFolder = swap;
    m_dataFolder = data;
    m_debugger = DebuggerPresent();
    if (m_opMode == FMOP_USESINGLEFILES && !m_debugger)
        m_tray.Add();

    m_worker = std::make_unique<CSwapWorker>(static_cast<IAktenhofInternal*>(this), m_wake, !m_workerByHand);
    if (m_workerByHand)
        m_worker->Setup();
    else
    {
        // The thread gets the raw worker pointer; it stays valid because StopWorker joins the
        // thread before it destroys the worker.
        CSwapWorker* worker = m_worker.get();
        m_thread.Start(
            [worker]
            {
                worker->Setup();
                worker->Run();
            });
    }
    plat::Clock::Sleep(kInitPauseMs);
    return S_OK;
}

void CAktenhof::Report(HRESULT result, const char* text)
{
    // Loaded once, so the null test and the call use the same pointer even if SetCallback replaces
    // it in between.
    if (IAktenhofStatusCallback* callback = m_callback.load())
        callback->Error(result, text);
}

void CAktenhof::ReportOpenError(HRESULT result, const char* path)
{
    char text[kReportSize];
    std::snprintf(text, sizeof(text), "Error opening File '%s'", path);
    Report(result, text);
}

// Tries a loose file below the swap folder, not the data folder. A false answer is not reported,
// because Open then goes on to the directory file.
bool CAktenhof::OpenLocal(const char* path, IMFile** file)
{
    std::string joined;
    if (!JoinInside(m_swapFolder, path, &joined))
        return false;
    auto* local = new CMLocalFile(Server());
    bool opened = false;
    if (local->OpenLocalFile(joined.c_str()) == S_OK)
    {
        // Takes a reference to the manager on behalf of the local file, which gets the plain
        // pointer next.
        AddRef();
        local->SetIAktenhof(static_cast<IAktenhof*>(this));
        local->QueryInterface(IID_IMFile, reinterpret_cast<void**>(file));
        opened = true;
    }
    // Drops the reference from creation. After a successful open, the one from QueryInterface
    // remains for the caller.
    local->Release();
    return opened;
}

// Call with m_cs held. The result carries its own reference, so it stays valid after the lock is
// left.
CMCompoundFile* CAktenhof::FindCompoundFile(DWORD id)
{
    for (IMCompoundFile* entry : m_compoundFiles)
    {
        DWORD entryId = 0;
        if (entry->GetCompoundFileID(&entryId) == S_OK && entryId == id)
        {
            entry->AddRef();
            // The cast holds because Open is the one place that adds to the list, and it adds
            // CMCompoundFile objects.
            return static_cast<CMCompoundFile*>(entry);
        }
    }
    return nullptr;
}

// iPriority and dwMinFrameTime take effect only when this call creates the compound file; if it is
// already listed, it keeps the values from its first open.
HRESULT CAktenhof::Open(const char* pPathAndFileName, int iPriority, DWORD dwMinFrameTime, IMFile** ppIMFile)
{
    if (!pPathAndFileName || !ppIMFile)
        return S_FALSE;
    *ppIMFile = nullptr;
    if (m_opMode == FMOP_USESINGLEFILES && m_directory.IsOpen() && OpenLocal(pPathAndFileName, ppIMFile))
        return S_OK;
    DirectoryEntry entry;
    if (!m_directory.Find(pPathAndFileName, &entry))
        return S_FALSE;

    CMCompoundFile* compound = nullptr;
    {
        // Search and insertion share one lock, so two threads opening files from the same compound
        // file cannot create it twice.
        std::lock_guard<plat::CriticalSection> lock(m_cs);
        compound = FindCompoundFile(entry.compoundFileId);
        if (compound)
        {
            tagCFLOADSTATE state = CFLS_UNKNOWN;
            compound->GetLoadState(&state);
            // A listed compound file may still be waiting for its copy or be in the middle of it;
            // any other state refuses the open.
            if (state != CFLS_PENDING && state != CFLS_LOADING && state != CFLS_READY)
            {
                compound->Release();
                ReportOpenError(kUnknownLoadState, pPathAndFileName);
                return S_FALSE;
            }
        }
        else
        {
            compound = new CMCompoundFile(Server());
            compound->Attach(static_cast<IAktenhof*>(this));
            const HRESULT hr =
                compound->LoadCompoundFile(&entry.guid, entry.compoundFileId, entry.diskId, dwMinFrameTime, iPriority);
            if (hr != S_OK)
            {
                // A compound file that failed to load never reaches the list, so the next Open
                // starts with a new object.
                compound->Detach();
                compound->Release();
                char text[kReportSize];
                std::snprintf(text, sizeof(text), "Error opening CompoundFile %ld to open File '%s' ",
                              static_cast<long>(entry.compoundFileId), pPathAndFileName);
                Report(hr, text);
                return S_FALSE;
            }
            compound->AddRef(); // the list keeps the first reference
            m_compoundFiles.push_back(compound);
        }
    }

    plat::com::IUnknown* unknown = nullptr;
    // Runs outside the lock; the working reference keeps the compound file alive if another thread
    // removes it from the list meanwhile.
    const HRESULT hr = compound->Open(entry.offset, entry.length, pPathAndFileName, &unknown);
    // The returned pointer decides success; the result code only goes into the report.
    if (!unknown)
    {
        compound->Release();
        ReportOpenError(hr, pPathAndFileName);
        return S_FALSE;
    }
    compound->Release();
    unknown->QueryInterface(IID_IMFile, reinterpret_cast<void**>(ppIMFile));
    unknown->Release();
    return S_OK;
}

// No Release follows the file's Close here, so that call has to give up the caller's reference.
HRESULT CAktenhof::Close(IMFile** ppIMFile)
{
    if (!ppIMFile || !*ppIMFile)
        return S_FALSE;
    (*ppIMFile)->Close();
    *ppIMFile = nullptr;
    return S_OK;
}

HRESULT CAktenhof::EnumFiles(BOOL bRecurseDirectories, const char* pBaseDirectory, IMFileEnum* pIMFileEnum,
                             std::uintptr_t dwUserPara)
{
    if (!pIMFileEnum || !m_directory.IsOpen())
        return S_FALSE;
    std::string base = pBaseDirectory ? pBaseDirectory : "";
    std::transform(base.begin(), base.end(), base.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    // A sink that refuses the start gets no entries and no EnumMFileEnd, yet the answer is S_OK.
    if (pIMFileEnum->EnumMFileBegin(dwUserPara) != S_OK)
        return S_OK;
    // Without recursion only folders as deep as the base pass. For base "data\" (depth 1),
    // "data\a.bin" is reported and "data\sub\b.bin" (depth 2) is skipped. Base "data" has depth 0
    // and so matches neither.
    const int baseDepth = CountBackslashes(base);
    for (std::size_t i = 0; i < m_directory.Count(); ++i)
    {
        const DirectoryEntry entry = m_directory.Entry(i);
        if (!StartsWithNoCase(entry.path, base))
            continue;
        const std::size_t split = entry.path.find_last_of("\\/");
        // The path is a string view, so folder and name are copied to get terminated strings for
        // the sink. The folder keeps its trailing separator and is empty for a file at the root.
        const std::string folder(split == std::string_view::npos ? std::string_view()
                                                                 : entry.path.substr(0, split + 1));
        const std::string name(split == std::string_view::npos ? entry.path : entry.path.substr(split + 1));
        const int depth = CountBackslashes(folder);
        if (!bRecurseDirectories && depth != baseDepth)
            continue;
        // Any answer but S_OK ends the enumeration early; EnumMFileEnd is still called.
        if (pIMFileEnum->EnumMFile(folder.c_str(), name.c_str(), entry.length, entry.time,
                                   static_cast<int>(entry.compoundFileId), static_cast<int>(entry.diskId),
                                   static_cast<DWORD>(depth), dwUserPara) != S_OK)
            break;
    }
    pIMFileEnum->EnumMFileEnd(dwUserPara);
    return S_OK;
}

HRESULT CAktenhof::SetCurrentFrameTime(DWORD dwCurrentFrameTime)
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    // A ring of three samples: the new one replaces the oldest. From 100, 100, 100, a frame of 40
    // gives 240 / 3 = 80, and a second 40 gives 60.
    m_frameTimes[m_frameTimeIndex] = dwCurrentFrameTime;
    m_frameTimeIndex = (m_frameTimeIndex + 1) % 3;
    // Summed in 64 bits, since three DWORD values can overflow 32.
    m_frameTimeMean =
        static_cast<DWORD>((static_cast<std::uint64_t>(m_frameTimes[0]) + m_frameTimes[1] + m_frameTimes[2]) / 3);
    return S_OK;
}

void CAktenhof::StopWorker()
{
    // Makes a repeated call harmless, as when the destructor runs after Uninit.
    if (!m_worker)
        return;
    if (m_workerByHand)
        m_worker->OnStop();
    else
    {
        m_stopEvent.Set();
        m_thread.Join();
    }
    m_worker.reset();
    // Clears leftover signals, so that a worker started by a later Init does not stop or wake on
    // old ones.
    m_wake.Reset(CSwapWorker::kStop);
    m_wake.Reset(CSwapWorker::kLoadListChanged);
    m_wake.Reset(CSwapWorker::kPace);
}

void CAktenhof::DetachCompoundFiles()
{
    std::vector<IMCompoundFile*> files;
    {
        std::lock_guard<plat::CriticalSection> lock(m_cs);
        // Swapping empties the list under the lock; the references move to the local vector and
        // are released below without it.
        files.swap(m_compoundFiles);
    }
    for (IMCompoundFile* entry : files)
    {
        auto* compound = static_cast<CMCompoundFile*>(entry);
        compound->Detach();
        tagCFLOADSTATE state = CFLS_UNKNOWN;
        compound->GetLoadState(&state);
        // Nobody will copy it any more: readers waiting for it give up.
        if (state != CFLS_READY)
            compound->MarkFailed();
        compound->Release();
    }
}

HRESULT CAktenhof::Uninit()
{
    // The worker goes first, so nothing is copying while the load list and the compound files are
    // let go. Garbage collection then removes what it can, and the rest is detached.
    StopWorker();
    LoadListClear();
    CollectGarbage(TRUE);
    DetachCompoundFiles();
    m_directory.Close();
    if (m_opMode == FMOP_USESINGLEFILES && !m_debugger)
        m_tray.Remove();
    return S_OK;
}

HRESULT CAktenhof::GetFileInfo(const char* pFilePathAndName, DWORD* pdwCompoundFileID, DWORD* pdwDiskID,
                               DWORD* pdwFileSize, FILETIME* pFileTime)
{
    DirectoryEntry entry;
    // A null path gives the same answer as an unknown one. Output pointers may be null and are
    // then skipped.
    if (!pFilePathAndName || !m_directory.Find(pFilePathAndName, &entry))
        return kFileNotFound;
    if (pdwCompoundFileID)
        *pdwCompoundFileID = entry.compoundFileId;
    if (pdwDiskID)
        *pdwDiskID = entry.diskId;
    if (pdwFileSize)
        *pdwFileSize = entry.length;
    if (pFileTime)
        *pFileTime = entry.time;
    return S_OK;
}

HRESULT CAktenhof::SetCallback(IAktenhofStatusCallback* pStatusCallback)
{
    m_callback.store(pStatusCallback);
    return S_OK;
}

HRESULT CAktenhof::CollectGarbage(BOOL bForceAll)
{
    // Asked without the manager's lock held: a compound file may be calling into the manager
    // while it holds its own.
    std::vector<IMCompoundFile*> entries;
    {
        std::lock_guard<plat::CriticalSection> lock(m_cs);
        // The snapshot takes a reference per entry, so an entry survives its own removal from the
        // list during the loop.
        entries = m_compoundFiles;
        for (IMCompoundFile* entry : entries)
            entry->AddRef();
    }
    for (IMCompoundFile* entry : entries)
    {
        if (static_cast<CMCompoundFile*>(entry)->Collect(bForceAll != FALSE))
            RemoveCompoundFile(entry);
        entry->Release();
    }
    return S_OK;
}

HRESULT CAktenhof::GetDataDrive(const char** pDataDrive)
{
    if (!pDataDrive)
        return S_FALSE;
    *pDataDrive = m_dataFolder.c_str();
    return S_OK;
}

HRESULT CAktenhof::GetSwapDrive(const char** pSwapDrive)
{
    if (!pSwapDrive)
        return S_FALSE;
    *pSwapDrive = m_swapFolder.c_str();
    return S_OK;
}

HRESULT CAktenhof::RemoveCompoundFile(plat::com::IUnknown* pIUnkMCompoundFile)
{
    IMCompoundFile* found = nullptr;
    {
        std::lock_guard<plat::CriticalSection> lock(m_cs);
        // Compares addresses without QueryInterface, so the argument must be the IUnknown base of
        // the listed pointer.
        const auto it = std::find_if(m_compoundFiles.begin(), m_compoundFiles.end(),
                                     [&](IMCompoundFile* entry) { return entry == pIUnkMCompoundFile; });
        if (it == m_compoundFiles.end())
            return S_FALSE;
        found = *it;
        m_compoundFiles.erase(it);
    }
    // The load list may hold its own reference to the same object; S_FALSE for an entry not
    // waiting there is ignored. The reference taken over from the compound-file list keeps the
    // object alive until the last line.
    LoadListRemove(found);
    static_cast<CMCompoundFile*>(found)->Detach();
    found->Release();
    return S_OK;
}

HRESULT CAktenhof::LoadListAdd(plat::com::IUnknown* pIUnkMCompoundFile)
{
    // This reference becomes the load list's own, so it is not released here.
    IMCompoundFile* compound = AskCompoundFile(pIUnkMCompoundFile);
    if (!compound)
        return S_FALSE;
    int priority = 0;
    compound->GetPriority(&priority);
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    // Lower numbers are served first and equal ones in order of arrival. With 1, 3, 3 waiting, a 2
    // goes before the first 3, and another 3 goes to the end.
    const auto later = std::find_if(m_loadList.begin(), m_loadList.end(),
                                    [&](IMCompoundFile* entry)
                                    {
                                        int entryPriority = 0;
                                        entry->GetPriority(&entryPriority);
                                        return entryPriority > priority;
                                    });
    if (later != m_loadList.end())
    {
        m_loadList.insert(later, compound);
        return S_OK;
    }
    m_loadList.push_back(compound);
    // An empty list always takes this path, so the first entry signals the change.
    m_loadListChanged.Set();
    return S_OK;
}

HRESULT CAktenhof::LoadListRemove(plat::com::IUnknown* pIUnkMCompoundFile)
{
    IMCompoundFile* compound = AskCompoundFile(pIUnkMCompoundFile);
    if (!compound)
        return S_FALSE;
    IMCompoundFile* entry = nullptr;
    {
        std::lock_guard<plat::CriticalSection> lock(m_cs);
        const auto it = std::find(m_loadList.begin(), m_loadList.end(), compound);
        if (it != m_loadList.end())
        {
            entry = *it;
            m_loadList.erase(it);
            m_loadListChanged.Set();
        }
    }
    // Gives back the reference from the query; the list's own is released separately, and only if
    // an entry was found.
    compound->Release();
    if (!entry)
        return S_FALSE;
    entry->Release();
    return S_OK;
}

HRESULT CAktenhof::GetStopEvent(CAktenhofSignal** phStopEvent)
{
    if (!phStopEvent)
        return S_FALSE;
    *phStopEvent = &m_stopEvent;
    return S_OK;
}

HRESULT CAktenhof::GetLoadListChangedEvent(CAktenhofSignal** phLoadListChangedEvent)
{
    if (!phLoadListChangedEvent)
        return S_FALSE;
    *phLoadListChangedEvent = &m_loadListChanged;
    return S_OK;
}

HRESULT CAktenhof::GetLoadListFirst(IMCompoundFile** pIMCompoundFile)
{
    if (!pIMCompoundFile)
        return S_FALSE;
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    *pIMCompoundFile = m_loadList.empty() ? nullptr : m_loadList.front();
    // Taken under the lock, so the entry cannot be released between reading it and counting the
    // caller's reference.
    if (*pIMCompoundFile)
        (*pIMCompoundFile)->AddRef();
    return S_OK;
}

HRESULT CAktenhof::GetCurrentFrameTime(DWORD* pdwCurrentFrameTime)
{
    if (!pdwCurrentFrameTime)
        return S_FALSE;
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    *pdwCurrentFrameTime = m_frameTimeMean;
    return S_OK;
}

HRESULT CAktenhof::LoadListClear()
{
    std::vector<IMCompoundFile*> entries;
    {
        std::lock_guard<plat::CriticalSection> lock(m_cs);
        // Drops the whole list without signalling the load-list event.
        entries.swap(m_loadList);
    }
    for (IMCompoundFile* entry : entries)
        entry->Release();
    return S_OK;
}

HRESULT CAktenhof::SetTaskBarIcon(tagTASKBARICONMODE tbiModeMask, DWORD dwAccessLevel)
{
    // The icon exists only in single-files mode without a debugger; otherwise the request counts
    // as done.
    if (m_opMode != FMOP_USESINGLEFILES || m_debugger)
        return S_OK;
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    return m_tray.Set(tbiModeMask, dwAccessLevel);
}

std::size_t CAktenhof::LoadListSize()
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    return m_loadList.size();
}

std::size_t CAktenhof::CompoundFileCount()
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    return m_compoundFiles.size();
}

bool CAktenhof::CompoundFileMapped(DWORD id)
{
    CMCompoundFile* compound = nullptr;
    {
        std::lock_guard<plat::CriticalSection> lock(m_cs);
        compound = FindCompoundFile(id);
    }
    if (!compound)
        return false;
    // Asked after the lock is left, as in CollectGarbage; the reference from FindCompoundFile
    // keeps the object alive.
    const bool mapped = compound->IsMapped();
    compound->Release();
    return mapped;
}

int CAktenhof::TrayIndex()
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    return m_tray.Index();
}

bool CAktenhof::TrayShown()
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    return m_tray.Shown();
}
} // namespace aktenhof
