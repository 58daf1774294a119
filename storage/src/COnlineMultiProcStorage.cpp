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
    Close();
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
        Flag(m_pHeader->dwDataCapacity).store(m_dwBlockSize - sizeof(MULTIPROCHEADER));
        if (!m_flushEvent.Create(flushName.c_str(), false, false) ||
            !m_unlockEvent.Create(unlockName.c_str(), false, false))
        {
            const DWORD error = m_flushEvent.IsOpen() ? m_unlockEvent.LastError() : m_flushEvent.LastError();
            Close();
            return StorageSystemError(error);
        }
    }
    else
    {
        if (!m_mapping.Open(name))
            return StorageSystemError(m_mapping.LastError());
        m_pHeader = static_cast<MULTIPROCHEADER*>(m_mapping.Data());
        // The header comes from another process: never trust it beyond the mapping's size.
        if (m_mapping.Size() < sizeof(MULTIPROCHEADER) ||
            Flag(m_pHeader->dwDataCapacity).load() > m_mapping.Size() - sizeof(MULTIPROCHEADER))
        {
            Close();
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
            Close();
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
    m_dwSize = m_dwPosition = 0;
}

HRESULT COnlineMultiProcStorage::Read(void* buffer, DWORD length)
{
    if (!m_pHeader)
        return STORAGE_E_NOTOPEN;
    if (Flag(m_pHeader->dwReady).load() == 0)
        return STORAGE_E_NOTREADY;
    if (std::uint64_t(m_dwPosition) + length > Flag(m_pHeader->dwDataCapacity).load())
        return STORAGE_E_BEYONDEND;
    std::memcpy(buffer, m_pData + m_dwPosition, length);
    m_dwPosition += length;
    return 0;
}

HRESULT COnlineMultiProcStorage::Write(const void* buffer, DWORD length)
{
    if (!m_pHeader || Flag(m_pHeader->dwReady).load() == 1)
        return STORAGE_E_STREAMWAITING;
    if (std::uint64_t(m_dwPosition) + length > Flag(m_pHeader->dwDataCapacity).load())
        return STORAGE_E_BEYONDEND;
    std::memcpy(m_pData + m_dwPosition, buffer, length);
    m_dwPosition += length;
    m_dwSize = m_dwPosition;
    return 0;
}

DWORD COnlineMultiProcStorage::GetSize()
{
    if (m_pHeader && m_bLoading)
        return Flag(m_pHeader->dwDataCapacity).load();
    return m_dwSize;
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

void COnlineMultiProcStorage::StartWorker(plat::NamedEvent& wake, bool reader)
{
    m_stop = false;
    m_worker = std::thread([this, &wake, reader] { WorkerLoop(wake, reader); });
}

void COnlineMultiProcStorage::StopWorker(plat::NamedEvent& wake)
{
    if (!m_worker.joinable())
        return;
    m_stop = true;
    if (m_pStopEvent)
        m_pStopEvent->Set();
    wake.Set(); // only this side's worker waits on this event
    // Joined without a time limit: a worker left running would use this object after its end.
    m_worker.join();
}

bool COnlineMultiProcStorage::StopRequested()
{
    return m_stop || (m_pStopEvent && m_pStopEvent->Wait(0));
}

void COnlineMultiProcStorage::WorkerLoop(plat::NamedEvent& wake, bool reader)
{
    while (!StopRequested())
    {
        if (!wake.Wait(m_pStopEvent ? StopPollMs : INFINITE))
            continue;
        if (StopRequested())
            break;
        if (reader)
        {
            if (m_readerNotification)
            {
                Flag(m_pHeader->dwReady).store(1);
                m_readerNotification();
            }
        }
        else if (m_writerNotification)
            m_writerNotification();
    }
}
