/*
 * Copies compound files piece by piece, driven by signals on one thread. Run waits on the wake
 * set: a list change picks the file to copy, each pace tick moves one chunk, and an empty read
 * ends the copy. The finished file is flushed, renamed and then loaded through its compound file
 * object. An interrupted copy keeps its offset in that object and resumes later, whereas a failed
 * or stopped one is deleted and starts at 0. Setup has to run before the first list change.
 */
#include "SwapWorker.h"

#include "MCompoundFile.h"
#include "plat/Path.h"

#include <cstdint>
#include <cstdio>

namespace aktenhof
{
namespace
{
// Upper bound of m_factor in sectors, and therefore the size of the buffer.
constexpr DWORD kMaxFactor = 200;
// Stored as the swap state in place of an offset once a copy is finished.
constexpr DWORD kSwapComplete = 0xFFFFFFFFu;

// Writes the file's data through to the disk, so that a rename after it cannot leave a name
// pointing at data that never arrived.
bool FlushToDisk(const std::string& path)
{
    // Finish has already closed m_target, so the file is opened anew; if that fails, the flush
    // counts as failed.
    plat::File file;
    return file.Open(path.c_str(), plat::File::GenericRead, plat::File::Disposition::OpenExisting) && file.Flush();
}

// Id 42 gives "1N000042.cf"; longer ids simply take more digits and still fit the array. No
// separator is added, so the folder must end with its own.
std::string CompoundPath(const std::string& folder, DWORD id)
{
    char name[32];
    std::snprintf(name, sizeof(name), "1N%06u.cf", id);
    return plat::Path::Native(folder + name);
}

// Null for another implementation of the interface; callers then skip the failure mark.
CMCompoundFile* Concrete(IMCompoundFile* file)
{
    return dynamic_cast<CMCompoundFile*>(file);
}
} // namespace

CSwapWorker::CSwapWorker(IAktenhofInternal* manager, CWakeSet& wake, bool useTimer)
    : m_manager(manager), m_wake(wake), m_useTimer(useTimer)
{
}

CSwapWorker::~CSwapWorker()
{
    StopTimer();
    Release();
}

void CSwapWorker::Setup()
{
    const char* data = nullptr;
    const char* swap = nullptr;
    m_manager->GetDataDrive(&data);
    m_manager->GetSwapDrive(&swap);
    m_dataFolder = data ? data : "";
    m_swapFolder = swap ? swap : "";
    // Measured on the swap folder because the writes go there.
    m_bytesPerSector = plat::File::BytesPerSector(m_swapFolder.c_str());
    m_buffer.assign(static_cast<std::size_t>(kMaxFactor) * m_bytesPerSector, 0);
}

// Handlers run one after another on this thread, so they share the copy's members without a lock.
// A stop is seen only between two steps.
void CSwapWorker::Run()
{
    for (;;)
    {
        switch (m_wake.WaitAny())
        {
        case kStop:
            OnStop();
            return;
        case kLoadListChanged:
            OnLoadListChanged();
            break;
        case kPace:
            OnPace();
            break;
        default:
            break;
        }
    }
}

void CSwapWorker::StartTimer()
{
    // The callback only signals; the copying itself stays on the waiting thread. Ticks that arrive
    // during a long step merge into one, as the signal is a flag and not a count.
    if (m_useTimer && !m_timer.Running())
        m_timer.Start(kPaceMs, [this] { m_wake.Signal(kPace); });
}

void CSwapWorker::StopTimer()
{
    // The timer stops first: in the other order a tick could set the signal again after the reset.
    m_timer.Stop();
    m_wake.Reset(kPace);
}

void CSwapWorker::Release()
{
    if (m_current)
        m_current->Release();
    m_current = nullptr;
}

void CSwapWorker::OnStop()
{
    if (m_current)
    {
        StopTimer();
        m_source.Close();
        m_target.Close();
        // m_current still holds its reference until Release below, so the object outlives its
        // removal from the load list.
        IMCompoundFile* current = m_current;
        m_manager->LoadListRemove(current);
        // Nothing half-copied stays behind.
        plat::File::Delete(CMCompoundFile::PartialName(m_destination).c_str());
        // The partial file is gone, so no saved offset may point into it.
        current->SetCurrentSwapState(0);
        if (CMCompoundFile* concrete = Concrete(current))
            concrete->MarkFailed();
        Release();
    }
    StopTimer();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

// Needs a current file. The partial copy stays on disk, and the offset saved here is what
// StartCurrent reads to resume.
void CSwapWorker::Suspend(tagCFLOADSTATE state)
{
    StopTimer();
    m_source.Close();
    m_target.Close();
    m_current->SetCurrentSwapState(m_swapOffset);
    m_current->SetLoadState(state);
}

void CSwapWorker::OnLoadListChanged()
{
    m_manager->SetTaskBarIcon(TBIM_CFSWAP, 0);
    IMCompoundFile* first = nullptr;
    m_manager->GetLoadListFirst(&first);
    if (!first)
    {
        if (m_current)
        {
            Suspend(CFLS_PENDING);
            Release();
        }
        return;
    }
    if (first == m_current)
    {
        // The list handed out a second reference to the file already being copied; only that one
        // is given back, and the running copy goes on.
        first->Release();
        return;
    }
    if (m_current)
    {
        // Continued later from where it stopped.
        Suspend(CFLS_PENDING);
        Release();
    }
    StartCurrent(first);
}

void CSwapWorker::StartCurrent(IMCompoundFile* first)
{
    m_current = first; // takes over the reference from GetLoadListFirst
    first->GetCompoundFileID(&m_id);
    first->GetDiskID(&m_diskId);
    first->GetCurrentSwapState(&m_swapOffset);
    // A file marked complete that is queued again is copied from the start.
    if (m_swapOffset == kSwapComplete)
        m_swapOffset = 0;
    first->GetMinFrameTime(&m_minFrameTime);
    first->SetLoadState(CFLS_LOADING);

    const std::string source = CompoundPath(m_dataFolder, m_id);
    m_destination = CompoundPath(m_swapFolder, m_id);
    const std::string partial = CMCompoundFile::PartialName(m_destination);
    // OpenAlways keeps an existing partial file, which resuming depends on.
    if (!m_source.Open(source.c_str(), plat::File::GenericRead, plat::File::Disposition::OpenExisting) ||
        !m_target.Open(partial.c_str(), plat::File::GenericWrite, plat::File::Disposition::OpenAlways))
    {
        m_source.Close();
        m_target.Close();
        Fail("cannot open the source or create the copy");
        return;
    }
    const std::uint64_t size = m_source.Size();
    // Offsets are 32-bit, so a larger source is refused. A saved offset beyond the source's end
    // cannot be continued either.
    if (size > 0xFFFFFFFFull || m_swapOffset > size)
    {
        Fail("the source has a size that cannot be copied");
        return;
    }
    first->SetFileSize(static_cast<DWORD>(size));
    // The copy continues exactly where the saved progress says; whatever lies beyond it in
    // the partial file (from an earlier run) is cut off.
    const std::uint64_t have = m_target.Size();
    // With 450560 saved and 901120 bytes in the partial file, the second half is cut. UINT64_MAX
    // is not taken as a length.
    const bool longer = have != UINT64_MAX && have > m_swapOffset;
    if (!m_source.Seek(m_swapOffset, plat::File::Origin::Begin) ||
        !m_target.Seek(m_swapOffset, plat::File::Origin::Begin) || (longer && !m_target.Truncate()))
    {
        Fail("cannot position the copy");
        return;
    }
    if (CMCompoundFile* concrete = Concrete(first))
        concrete->ClearFailed();
    StartTimer();
}

void CSwapWorker::OnPace()
{
    if (!m_current)
        return;
    DWORD frameTime = 100;
    m_manager->GetCurrentFrameTime(&frameTime);
    // With a minimum frame time of 40, a frame time below 38 moves the factor halfway to 200 (110
    // to 155), one above 42 moves it halfway to 20 (110 to 65), and 38 to 42 leaves it alone.
    // Integer halving keeps it between 20 and 199, so a chunk always fits the buffer.
    const DWORD m = m_minFrameTime;
    if (frameTime < m - 2)
        m_factor = (m_factor + kMaxFactor) / 2;
    else if (frameTime > m + 2)
        m_factor = (m_factor + 20) / 2;
    // Display level by chunk size: 65 gives 1, 110 gives 2, 155 gives 3.
    const DWORD level = m_factor <= 66 ? 1 : (m_factor <= 133 ? 2 : 3);
    m_manager->SetTaskBarIcon(TBIM_CFSWAP, level);

    const DWORD chunk = m_factor * m_bytesPerSector;
    DWORD got = 0;
    if (!m_source.Read(m_buffer.data(), chunk, &got))
    {
        Fail("reading the source failed");
        return;
    }
    // The end shows only as an empty read, one tick after the last data. At factor 110 and 4096
    // bytes per sector, 1000000 bytes go as 450560, 450560 and 98880, and the fourth tick
    // finishes.
    if (got > 0)
    {
        DWORD written = 0;
        if (!m_target.Write(m_buffer.data(), got, &written) || written != got)
        {
            Fail("writing the copy failed");
            return;
        }
        m_swapOffset += written;
        m_current->SetCurrentSwapState(m_swapOffset);
        return;
    }
    Finish();
}

// The order matters: close, flush, rename, mark complete, then load, so that the final name never
// stands for unfinished data.
void CSwapWorker::Finish()
{
    StopTimer();
    m_source.Close();
    m_target.Close();
    const std::string partial = CMCompoundFile::PartialName(m_destination);
    m_manager->SetTaskBarIcon(TBIM_CFSWAP, 0);
    if (!FlushToDisk(partial) || !plat::File::Replace(partial.c_str(), m_destination.c_str()))
    {
        Fail("the copy could not be completed");
        return;
    }
    IMCompoundFile* current = m_current;
    current->SetCurrentSwapState(kSwapComplete);
    int priority = 0;
    current->GetPriority(&priority);
    // The file leaves the load list whether or not loading works; a failure is only marked on the
    // object.
    if (current->LoadCompoundFile(nullptr, m_id, m_diskId, m_minFrameTime, priority) != S_OK)
    {
        if (CMCompoundFile* concrete = Concrete(current))
            concrete->MarkFailed();
    }
    m_manager->LoadListRemove(current);
    Release();
}

// Needs a current file and its destination. Afterwards m_current is null, so callers return at
// once.
void CSwapWorker::Fail(const char* why)
{
    StopTimer();
    m_source.Close();
    m_target.Close();
    std::fprintf(stderr, "Aktenhof: compound file %u: %s\n", m_id, why);
    IMCompoundFile* current = m_current;
    plat::File::Delete(CMCompoundFile::PartialName(m_destination).c_str());
    current->SetCurrentSwapState(0);
    if (CMCompoundFile* concrete = Concrete(current))
        concrete->MarkFailed();
    m_manager->LoadListRemove(current);
    Release();
}
} // namespace aktenhof
