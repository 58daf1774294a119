#include "COnlineMultiProcStorage.h"

#include "StorageResults.h"

#include <plat/File.h>

#include <cstring>
#include <string>

namespace
{
// How often a waiting worker looks at an outside stop event, which cannot wake it by itself.
constexpr DWORD StopPollMs = 50;
} // namespace

COnlineMultiProcStorage::COnlineMultiProcStorage(DWORD blockSize, Notification writerNotification,
                                                 Notification readerNotification, plat::Event* stopEvent)
    : m_writerNotification(std::move(writerNotification)), m_readerNotification(std::move(readerNotification)),
      m_pStopEvent(stopEvent), m_dwBlockSize(blockSize)
{
}

COnlineMultiProcStorage::~COnlineMultiProcStorage()
{
    Close();
}

HRESULT COnlineMultiProcStorage::Open(const char* name, int loading)
{
    // A storage still open is shut, but keeps its notification functions for this opening.
    Shut();
    m_bLoading = loading;
    if (!name || !*name)
        return StorageSystemError(plat::ERROR_INVALID_NAME);
    const std::string flushName = std::string(name) + "FlushEvent";
    const std::string unlockName = std::string(name) + "UnlockEvent";
    if (loading)
    {
        if (m_dwBlockSize < sizeof(MULTIPROCHEADER))
            return StorageSystemError(ERROR_INVALID_PARAMETER);
        if (!m_mapping.Create(name, m_dwBlockSize))
            return StorageSystemError(m_mapping.LastError());
        m_pHeader = static_cast<MULTIPROCHEADER*>(m_mapping.Data());
        Flag(m_pHeader->dwInUse).store(0);
        Flag(m_pHeader->dwReady).store(0);
        m_dwCapacity = m_dwBlockSize - sizeof(MULTIPROCHEADER);
        Flag(m_pHeader->dwDataCapacity).store(m_dwCapacity);
        if (!m_flushEvent.Create(flushName.c_str(), false, false) ||
            !m_unlockEvent.Create(unlockName.c_str(), false, false))
        {
            const DWORD error = m_flushEvent.IsOpen() ? m_unlockEvent.LastError() : m_flushEvent.LastError();
            Shut();
            return StorageSystemError(error);
        }
    }
    else
    {
        if (!m_mapping.Open(name))
            return StorageSystemError(m_mapping.LastError());
        m_pHeader = static_cast<MULTIPROCHEADER*>(m_mapping.Data());
        // The header comes from another process: never trust it beyond the mapping's size.
        m_dwCapacity = m_mapping.Size() < sizeof(MULTIPROCHEADER) ? 0 : Flag(m_pHeader->dwDataCapacity).load();
        if (m_mapping.Size() < sizeof(MULTIPROCHEADER) || m_dwCapacity > m_mapping.Size() - sizeof(MULTIPROCHEADER))
        {
            Shut();
            return StorageSystemError(ERROR_INVALID_DATA);
        }
        DWORD idle = 0;
        if (!Flag(m_pHeader->dwInUse).compare_exchange_strong(idle, 1))
        {
            m_pHeader = nullptr;
            m_mapping.Close();
            return STORAGE_E_WRITERATTACHED;
        }
        if (!m_flushEvent.Open(flushName.c_str()) || !m_unlockEvent.Open(unlockName.c_str()))
        {
            const DWORD error = m_flushEvent.IsOpen() ? m_unlockEvent.LastError() : m_flushEvent.LastError();
            Shut();
            return StorageSystemError(error);
        }
    }
    m_pData = static_cast<BYTE*>(m_mapping.Data()) + sizeof(MULTIPROCHEADER);
    m_dwPosition = m_dwSize = 0;
    StartWorker(loading ? m_flushEvent : m_unlockEvent, loading != 0);
    return 0;
}

void COnlineMultiProcStorage::Close()
{
    Shut();
    m_writerNotification = nullptr;
    m_readerNotification = nullptr;
}

void COnlineMultiProcStorage::Shut()
{
    if (m_pHeader && !m_bLoading && m_flushEvent.IsOpen())
        Flush();
    // The worker writes into the block, so it ends before the block is unmapped.
    StopWorker(m_bLoading ? m_flushEvent : m_unlockEvent);
    if (m_pHeader && !m_bLoading)
        Flag(m_pHeader->dwInUse).store(0);
    m_pHeader = nullptr;
    m_pData = nullptr;
    m_mapping.Close();
    m_flushEvent.Close();
    m_unlockEvent.Close();
    m_dwSize = m_dwPosition = m_dwCapacity = 0;
}

HRESULT COnlineMultiProcStorage::Read(void* buffer, DWORD length)
{
    if (!m_pHeader)
        return STORAGE_E_NOTOPEN;
    if (Flag(m_pHeader->dwReady).load() == 0)
        return STORAGE_E_NOTREADY;
    if (std::uint64_t(m_dwPosition) + length > m_dwCapacity)
        return STORAGE_E_BEYONDEND;
    std::memcpy(buffer, m_pData + m_dwPosition, length);
    m_dwPosition += length;
    return 0;
}

HRESULT COnlineMultiProcStorage::Write(const void* buffer, DWORD length)
{
    if (!m_pHeader || Flag(m_pHeader->dwReady).load() == 1)
        return STORAGE_E_STREAMWAITING;
    if (std::uint64_t(m_dwPosition) + length > m_dwCapacity)
        return STORAGE_E_BEYONDEND;
    std::memcpy(m_pData + m_dwPosition, buffer, length);
    m_dwPosition += length;
    m_dwSize = m_dwPosition;
    return 0;
}

DWORD COnlineMultiProcStorage::GetSize()
{
    if (m_pHeader && m_bLoading)
        return m_dwCapacity;
    return m_dwSize;
}

DWORD COnlineMultiProcStorage::GetBytesLeft()
{
    if (!m_pHeader || !m_bLoading || m_dwPosition > m_dwCapacity)
        return UnknownSize;
    return m_dwCapacity - m_dwPosition;
}

int COnlineMultiProcStorage::Flush()
{
    if (m_bLoading || !m_pHeader)
        return 0;
    m_dwPosition = 0;
    m_dwSize = 0;
    m_flushEvent.Set();
    return 1;
}

void COnlineMultiProcStorage::Unlock()
{
    if (!m_bLoading || !m_pHeader)
        return;
    m_dwPosition = 0;
    Flag(m_pHeader->dwReady).store(0);
    m_unlockEvent.Set();
}

namespace
{
// The storage whose worker this thread is. Each thread reads only its own, so a worker can tell
// that it is the one being stopped without reading the thread object that the opener writes.
thread_local const COnlineMultiProcStorage* t_workerOf = nullptr;
} // namespace

void COnlineMultiProcStorage::StartWorker(plat::NamedEvent& wake, bool reader)
{
    // A worker that stopped itself from inside a notification is on its way out: it is waited
    // for, unless this is still that notification.
    if (m_worker.joinable())
    {
        if (t_workerOf == this)
            m_worker.detach();
        else
            m_worker.join();
    }
    const unsigned generation = ++m_generation;
    m_worker = std::thread(
        [this, &wake, reader, generation]
        {
            t_workerOf = this;
            WorkerLoop(wake, reader, generation);
        });
}

void COnlineMultiProcStorage::StopWorker(plat::NamedEvent& wake)
{
    // Closed from inside a notification, the worker is this thread.
    const bool self = t_workerOf == this;
    if (!self && !m_worker.joinable())
        return;
    ++m_generation;
    if (m_pStopEvent)
        m_pStopEvent->Set();
    wake.Set(); // only this side's worker waits on this event
    // The worker ends as soon as its notification returns; the next Open, Close or the
    // destructor joins it.
    if (self)
        return;
    // Joined without a time limit: a worker left running would use this object after its end.
    m_worker.join();
}

bool COnlineMultiProcStorage::StopRequested(unsigned generation)
{
    return generation != m_generation || (m_pStopEvent && m_pStopEvent->Wait(0));
}

void COnlineMultiProcStorage::WorkerLoop(plat::NamedEvent& wake, bool reader, unsigned generation)
{
    while (!StopRequested(generation))
    {
        if (!wake.Wait(m_pStopEvent ? StopPollMs : INFINITE))
            continue;
        if (StopRequested(generation))
            break;
        // A copy: the notification may close the storage, which gives up its functions.
        const Notification notification = reader ? m_readerNotification : m_writerNotification;
        if (!notification)
            continue;
        if (reader)
            Flag(m_pHeader->dwReady).store(1);
        notification();
    }
}
