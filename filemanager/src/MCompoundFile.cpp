/*
 * Hands out files from one compound file, whose copy in the swap folder is mapped read-only.
 * LoadCompoundFile maps that copy or, if it is not there yet, queues the compound file with the
 * manager; once a later call finds the copy, files opened in the meantime get their base
 * addresses. m_cs guards the view and the file list, m_stateMutex the load state that readers wait
 * on; where both are needed, m_cs is taken first. A file made by Open holds a counted reference to
 * its compound file, while the list holds bare pointers that Close or ForgetFile removes.
 */
#include "MCompoundFile.h"

#include "IAktenhof.h"
#include "IAktenhofInternal.h"
#include "MFile.h"
#include "ServerModule.h"
#include "plat/Clock.h"
#include "plat/File.h"
#include "plat/Path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace aktenhof
{
namespace
{
// Idle time after which a mapped compound file without open files may be dropped.
constexpr DWORD kCollectAfterMs = 5000;
constexpr DWORD kNoId = 0xFFFFFFFFu;
} // namespace

CMCompoundFile::CMCompoundFile(plat::com::ServerModule& module) : m_serverLock(module) {}

CMCompoundFile::~CMCompoundFile()
{
    // Unmapped first, because the file under the view may be deleted next.
    m_view.Close();
    // A copy made into the swap folder lives only as long as this object.
    if (m_swapState.load() != 0 && !m_path.empty())
    {
        plat::File::Delete(m_path.c_str());
        plat::File::Delete(PartialName(m_path).c_str());
    }
}

HRESULT CMCompoundFile::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == plat::com::IID_IUnknown || iid == IID_IMCompoundFile)
    {
        *out = static_cast<IMCompoundFile*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CMCompoundFile::AddRef()
{
    return ++m_refs;
}

ULONG CMCompoundFile::Release()
{
    // Kept in a local, because m_refs is gone once the object is deleted.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// The manager is returned without an added reference, and it is null before Attach and after
// Detach.
HRESULT CMCompoundFile::GetIAktenhof(IAktenhof** ppIAktenhof)
{
    if (!ppIAktenhof)
        return S_FALSE;
    *ppIAktenhof = m_manager.load();
    return S_OK;
}

HRESULT CMCompoundFile::SetMinFrameTime(DWORD)
{
    return S_OK;
}

HRESULT CMCompoundFile::GetLoadState(tagCFLOADSTATE* pCFLoadState)
{
    if (!pCFLoadState)
        return S_FALSE;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    *pCFLoadState = m_loadState;
    return S_OK;
}

// Until LoadCompoundFile has set an id, the caller gets kNoId together with S_FALSE.
HRESULT CMCompoundFile::GetCompoundFileID(DWORD* pdwCompoundFileID)
{
    if (!pdwCompoundFileID)
        return S_FALSE;
    *pdwCompoundFileID = m_id.load();
    return *pdwCompoundFileID == kNoId ? S_FALSE : S_OK;
}

// A member starts behind the leading 16-byte GUID. The sum is taken in 64 bits: offset 0xFFFFFFF0
// with length 0x20 would wrap to 0x10 in 32 bits and seem to fit.
bool CMCompoundFile::MemberFits(DWORD offset, DWORD length) const
{
    return offset >= sizeof(GUID) && static_cast<std::uint64_t>(offset) + length <= m_view.Size();
}

void CMCompoundFile::Rebase(CMFile* file)
{
    DWORD offset = 0;
    file->GetFileOffset(&offset);
    // A member that lies outside the file stays invalid rather than reading past the view.
    if (!MemberFits(offset, file->Length()))
        return;
    file->SetBaseAdr(reinterpret_cast<const char*>(m_view.Data()) + offset);
    // The base is stored before the file turns valid, so a reader that sees it valid also sees the
    // address. If the GUID found differs from the expected one, the file stays invalid and its
    // reads return S_FALSE.
    if (m_expectedGuid == m_fileGuid)
        file->SetValid();
}

HRESULT CMCompoundFile::Open(DWORD dwFileOffset, DWORD dwFileLength, const char* pFileName,
                             plat::com::IUnknown** pIUnkMFile)
{
    if (!pIUnkMFile)
        return S_FALSE;
    *pIUnkMFile = nullptr;
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    if (!MapAgain())
        return S_FALSE;
    // Without a view the range cannot be checked yet; Open then succeeds and Rebase decides later.
    if (m_view.IsOpen() && !MemberFits(dwFileOffset, dwFileLength))
        return S_FALSE;
    auto* file = new CMFile(Server());
    AddRef(); // the file's reference
    // Init takes over the reference just added, and ~CMFile gives it back.
    file->Init(this, dwFileLength, nullptr, pFileName);
    file->SetFileOffset(dwFileOffset);
    tagCFLOADSTATE state = CFLS_UNKNOWN;
    GetLoadState(&state);
    // If the copy is not ready yet, LoadCompoundFile rebases the files in m_openFiles after
    // mapping it. Both run under m_cs, so no file slips between the two.
    if (state == CFLS_READY && m_view.IsOpen())
        Rebase(file);
    *pIUnkMFile = file->Identity();
    m_openFiles.push_back(file);
    ++m_liveFiles;
    TouchAccessTime();
    return S_OK;
}

HRESULT CMCompoundFile::Close(plat::com::IUnknown** pIUnkMFile)
{
    if (!pIUnkMFile || !*pIUnkMFile)
        return S_FALSE;
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    const auto it =
        std::find_if(m_openFiles.begin(), m_openFiles.end(), [&](CMFile* f) { return f->Identity() == *pIUnkMFile; });
    if (it == m_openFiles.end())
        return S_FALSE;
    m_openFiles.erase(it);
    // The pointer's reference belongs to the caller, who gives it back itself (IMFile::Close);
    // this list never held one.
    *pIUnkMFile = nullptr;
    return S_OK;
}

// Called from ~CMFile. A file closed before is no longer in the list, but m_liveFiles has counted
// it until now.
void CMCompoundFile::ForgetFile(CMFile* file)
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    m_openFiles.erase(std::remove(m_openFiles.begin(), m_openFiles.end(), file), m_openFiles.end());
    if (m_liveFiles)
        --m_liveFiles;
}

HRESULT CMCompoundFile::SetIAktenhof(IAktenhof* pIAktenhof)
{
    // Held without a count (see Attach); the caller's reference is given back at once.
    Attach(pIAktenhof);
    if (pIAktenhof)
        pIAktenhof->Release();
    return S_OK;
}

// QueryInterface adds a reference, so the caller must release a result that is not null.
IAktenhofInternal* CMCompoundFile::Internal()
{
    IAktenhof* manager = m_manager.load();
    if (!manager)
        return nullptr;
    IAktenhofInternal* internal = nullptr;
    manager->QueryInterface(IID_IAktenhofInternal, reinterpret_cast<void**>(&internal));
    return internal;
}

// S_OK means either that the copy is mapped or that it is queued with the state CFLS_PENDING. A
// call while the view is open changes only the access time and the expected GUID, and succeeds
// only for the same id.
HRESULT CMCompoundFile::LoadCompoundFile(const GUID* pGUID, DWORD dwCompoundFileID, DWORD dwDiskID,
                                         DWORD dwMinFrameTime, int iPriority)
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    TouchAccessTime();
    if (pGUID)
        m_expectedGuid = *pGUID;
    if (m_view.IsOpen())
        return m_id.load() == dwCompoundFileID ? S_OK : S_FALSE;
    m_id.store(dwCompoundFileID);
    m_diskId.store(dwDiskID);
    m_priority.store(iPriority);
    m_minFrameTime.store(dwMinFrameTime);

    IAktenhofInternal* internal = Internal();
    if (!internal)
        return S_FALSE;
    const char* dataFolder = nullptr;
    const char* swapFolder = nullptr;
    internal->GetDataDrive(&dataFolder);
    internal->GetSwapDrive(&swapFolder);
    // The data folder is only tested for existence here; the mapping comes from the swap folder.
    if (!dataFolder || !swapFolder || !plat::Path::IsFolder(dataFolder))
    {
        internal->Release();
        return S_FALSE;
    }
    char name[32];
    // Id 42 gives "1N000042.cf", and the ten digits of the largest id still fit. The name is
    // appended directly, so the swap folder must end in a separator.
    std::snprintf(name, sizeof(name), "1N%06u.cf", dwCompoundFileID);
    m_path = plat::Path::Native(std::string(swapFolder) + name);

    if (!m_view.Open(m_path.c_str()))
    {
        const DWORD error = m_view.LastError();
        // A missing file only means that it has not been copied yet, and it is queued below;
        // another error ends the attempt.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        {
            internal->Release();
            return S_FALSE;
        }
        SetLoadState(CFLS_PENDING);
        internal->LoadListAdd(static_cast<IMCompoundFile*>(this));
        internal->Release();
        return S_OK;
    }
    internal->Release();
    const std::uint64_t size = m_view.Size();
    // The leading GUID must be there; an empty or shorter file is refused.
    if (size < sizeof(GUID) || size > 0xFFFFFFFFull)
    {
        m_view.Close();
        return S_FALSE;
    }
    // The check above makes sure that the size fits a DWORD and that the GUID can be read.
    m_fileSize.store(static_cast<DWORD>(size));
    std::memcpy(&m_fileGuid, m_view.Data(), sizeof(GUID));
    // Rebased before CFLS_READY wakes the readers: ReadyToRead tests m_valid right after its wait
    // and would turn away a file that has no base yet.
    for (CMFile* file : m_openFiles)
        Rebase(file);
    // A failure mark left from an earlier attempt would make Collect drop this mapping as soon as
    // no file is open.
    ClearFailed();
    SetLoadState(CFLS_READY);
    m_mapped = true;
    return S_OK;
}

HRESULT CMCompoundFile::GetPriority(int* piPriority)
{
    if (!piPriority)
        return S_FALSE;
    *piPriority = m_priority.load();
    return S_OK;
}

HRESULT CMCompoundFile::SetCurrentSwapState(DWORD dwSwapFileOffset)
{
    m_swapState.store(dwSwapFileOffset);
    return S_OK;
}

HRESULT CMCompoundFile::SetLoadState(tagCFLOADSTATE CFLoadState)
{
    {
        // Changed under the mutex, so that a waiter cannot miss the change between testing the
        // state and going to sleep.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_loadState = CFLoadState;
    }
    if (CFLoadState == CFLS_READY)
        m_loadReady.Set();
    else
        m_loadReady.Reset();
    m_stateChanged.notify_all();
    return S_OK;
}

void CMCompoundFile::MarkFailed()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_failed.store(true);
        // A compound file that is already ready keeps its state, so WaitUntilReady still returns
        // true for it.
        if (m_loadState != CFLS_READY)
            m_loadState = CFLS_UNKNOWN;
    }
    m_stateChanged.notify_all();
}

void CMCompoundFile::ClearFailed()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_failed.store(false);
}

// Call it without holding m_cs: LoadCompoundFile needs that lock to make the compound file ready.
bool CMCompoundFile::WaitUntilReady(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    const auto settled = [this] { return m_loadState == CFLS_READY || m_failed.load(); };
    if (timeoutMs == INFINITE)
        m_stateChanged.wait(lock, settled);
    else
        m_stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), settled);
    // The wait may also end by a failure or by time, so the state alone decides.
    return m_loadState == CFLS_READY;
}

bool CMCompoundFile::IsMapped()
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    return m_mapped;
}

bool CMCompoundFile::HasOpenFiles()
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    return !m_openFiles.empty();
}

HRESULT CMCompoundFile::GetDiskID(DWORD* pdwDiskID)
{
    if (!pdwDiskID)
        return S_FALSE;
    *pdwDiskID = m_diskId.load();
    return S_OK;
}

HRESULT CMCompoundFile::GetCurrentSwapState(DWORD* pdwSwapFileOffset)
{
    if (!pdwSwapFileOffset)
        return S_FALSE;
    *pdwSwapFileOffset = m_swapState.load();
    return S_OK;
}

HRESULT CMCompoundFile::GetMinFrameTime(DWORD* pdwMinFrameTime)
{
    if (!pdwMinFrameTime)
        return S_FALSE;
    *pdwMinFrameTime = m_minFrameTime.load();
    return S_OK;
}

HRESULT CMCompoundFile::GetFileSize(DWORD* pdwFileSize)
{
    if (!pdwFileSize)
        return S_FALSE;
    *pdwFileSize = m_fileSize.load();
    return S_OK;
}

HRESULT CMCompoundFile::GetTimeToLoad(DWORD*)
{
    return E_NOTIMPL;
}

HRESULT CMCompoundFile::SetFileSize(DWORD dwFileSize)
{
    m_fileSize.store(dwFileSize);
    return S_OK;
}

// The event is a member, so the pointer is good only as long as this object lives.
HRESULT CMCompoundFile::GetLoadReadEvent(plat::Event** phLoadReadyEvent)
{
    if (!phLoadReadyEvent)
        return S_FALSE;
    *phLoadReadyEvent = &m_loadReady;
    return S_OK;
}

HRESULT CMCompoundFile::TouchAccessTime()
{
    m_lastAccess.store(plat::Clock::TickCount());
    return S_OK;
}

HRESULT CMCompoundFile::GetLastAccessTime(DWORD* pdwLastAccess)
{
    if (!pdwLastAccess)
        return S_FALSE;
    *pdwLastAccess = m_lastAccess.load();
    return S_OK;
}

HRESULT CMCompoundFile::CollectGarbage(BOOL bForce)
{
    // Collect takes m_cs again, so the lock has to be re-entrant.
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    if (!m_mapped)
        return S_FALSE;
    Collect(bForce != FALSE);
    return S_OK;
}

// The failure test comes before the m_mapped test, which would otherwise keep a failed compound
// file that was never mapped.
bool CMCompoundFile::Collect(bool force)
{
    std::lock_guard<plat::CriticalSection> lock(m_cs);
    // A compound file whose copy failed is dropped once nobody reads it, so that a later open
    // tries again.
    if (m_failed.load())
        return force || m_openFiles.empty();
    // Forced, as the manager ends: dropped. The mapping itself goes with the last reference, so
    // files still held elsewhere keep reading.
    if (force)
    {
        // A second forced call finds both flags clear and returns false, so the manager is not
        // told twice to drop its reference.
        const bool held = m_mapped || m_collected;
        m_mapped = m_collected = false;
        return held;
    }
    if (!m_mapped)
        return false;
    // Unsigned subtraction survives a wrap of the tick count: from 0xFFFFFF00 to 0x100 is 512 ms.
    const DWORD idle = plat::Clock::TickCount() - m_lastAccess.load();
    // A file closed but still held by its client reads from the view too.
    if (idle < kCollectAfterMs || !m_openFiles.empty() || m_liveFiles != 0)
        return false;
    // Idle: only the view goes. The compound file stays in the manager's list with its copy in
    // the swap folder, and the next open maps that copy again instead of copying it anew.
    m_view.Close();
    // The load state stays CFLS_READY, so it is m_collected that tells the next Open to map the
    // copy again.
    m_mapped = false;
    m_collected = true;
    return false;
}

bool CMCompoundFile::MapAgain()
{
    if (!m_collected)
        return true;
    // The order matters: the size is compared only on an open view, and the GUID only once the
    // size matches.
    if (!m_view.Open(m_path.c_str()) || m_view.Size() != m_fileSize.load() ||
        std::memcmp(m_view.Data(), &m_fileGuid, sizeof(GUID)) != 0)
    {
        // The copy went or changed behind the manager's back: nothing opens in it any more.
        m_view.Close();
        MarkFailed();
        return false;
    }
    m_collected = false;
    m_mapped = true;
    return true;
}
} // namespace aktenhof
