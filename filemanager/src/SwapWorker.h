// The read-ahead worker: copies the first compound file of the load list from the data folder
// into the swap folder, a chunk at every tick of a 25 ms timer, with the chunk size following
// the game's frame time. The copy is written under a temporary name and takes its real name
// only when it is complete, so that a partial copy is never mapped.
#pragma once

#include "IAktenhofInternal.h"
#include "IMCompoundFile.h"
#include "WakeSet.h"
#include "plat/File.h"
#include "plat/Sync.h"

#include <string>
#include <vector>

namespace aktenhof
{
class CMCompoundFile;

class CSwapWorker
{
public:
    static constexpr int kStop = 0;
    static constexpr int kLoadListChanged = 1;
    static constexpr int kPace = 2;
    static constexpr DWORD kPaceMs = 25;

    // The manager outlives the worker; no reference is held. Without a timer the owner drives
    // the steps itself (tests do, to make the copy's progress exact).
    CSwapWorker(IAktenhofInternal* manager, CWakeSet& wake, bool useTimer);
    ~CSwapWorker();
    CSwapWorker(const CSwapWorker&) = delete;
    CSwapWorker& operator=(const CSwapWorker&) = delete;

    void Setup();
    // The thread's body: waits for the signals until the stop signal.
    void Run();

    void OnStop();
    void OnLoadListChanged();
    void OnPace();

    DWORD ChunkFactor() const { return m_factor; }
    DWORD BytesPerSector() const { return m_bytesPerSector; }
    bool Copying() const { return m_current != nullptr; }

private:
    void StartCurrent(IMCompoundFile* first);
    // Closes both files and stops the timer; the copy's progress stays with the compound file.
    void Suspend(tagCFLOADSTATE state);
    void Finish();
    void Fail(const char* why);
    void Release();
    void StartTimer();
    void StopTimer();

    IAktenhofInternal* m_manager;
    CWakeSet& m_wake;
    bool m_useTimer;
    std::string m_dataFolder;
    std::string m_swapFolder;
    DWORD m_bytesPerSector = 4096;
    std::vector<char> m_buffer;
    plat::PeriodicTimer m_timer;

    IMCompoundFile* m_current = nullptr; // one reference while current
    DWORD m_id = 0;
    DWORD m_diskId = 0;
    DWORD m_minFrameTime = 0;
    DWORD m_swapOffset = 0;
    std::string m_destination; // the final name in the swap folder
    plat::File m_source;
    plat::File m_target;
    DWORD m_factor = 110;
};
} // namespace aktenhof
