// COnlineMultiProcStorage: a stream in named shared memory, written by one process and read by
// another while both run. The reading side creates the block and its two events and waits; the
// writing side attaches, writes and hands the stream over by flushing (Close flushes).
//
// Block layout: [u32 in use][u32 ready][u32 data capacity][data]. Each side runs one worker
// thread: the reader's marks a flushed stream ready and calls the reader notification; the
// writer's calls the writer notification when the reader unlocks the block again (Unlock).
// Transfers are bounded by the data capacity as it stood at Open: the header lies in memory that
// the other process can change at any time. Close gives up both notification functions, and may
// be called from inside a notification.
#pragma once

#include "CClassStorage.h"

#include <plat/SharedMemory.h>
#include <plat/Sync.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Three aligned words: no packing needed, and the flags stay aligned for atomic access.
struct MULTIPROCHEADER
{
    DWORD dwInUse;        // 1 while a writer is attached
    DWORD dwReady;        // 1 when a flushed stream waits to be read
    DWORD dwDataCapacity; // block size - 12
};
static_assert(sizeof(MULTIPROCHEADER) == 12, "the shared block's header is three words");

class COnlineMultiProcStorage : public CClassStorage
{
public:
    using Notification = std::function<void()>;

    // blockSize: the size of the block the reading side creates (header included); the writing
    // side takes it from the block. stopEvent, when given, ends the worker threads when set.
    COnlineMultiProcStorage(DWORD blockSize, Notification writerNotification, Notification readerNotification,
                            plat::Event* stopEvent = nullptr);
    ~COnlineMultiProcStorage() override;

    // name: the block's name; the events are "<name>FlushEvent" and "<name>UnlockEvent".
    HRESULT Open(const char* name, int loading) override;
    void Close() override;
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    // Writing side: the bytes written since the last flush. Reading side: the data capacity.
    DWORD GetSize() override;
    // Reading side: the data area after the position.
    DWORD GetBytesLeft() override;

    // Writing side: hands the stream over to the reader; 1. Reading side: nothing; 0.
    int Flush();
    // Reading side, once the stream has been read: clears the ready flag and tells the writer
    // that it may write again.
    void Unlock();

private:
    static std::atomic_ref<DWORD> Flag(DWORD& word) { return std::atomic_ref<DWORD>(word); }
    // Close without giving up the notification functions.
    void Shut();
    void StartWorker(plat::NamedEvent& wake, bool reader);
    void StopWorker(plat::NamedEvent& wake);
    void WorkerLoop(plat::NamedEvent& wake, bool reader, unsigned generation);
    bool StopRequested(unsigned generation);

    Notification m_writerNotification;
    Notification m_readerNotification;
    plat::Event* m_pStopEvent;
    std::thread m_worker;
    // Each worker runs while the generation it was started with is current; stopping a worker
    // moves the generation on, so that a worker that stops itself never comes back to life.
    std::atomic<unsigned> m_generation{0};
    DWORD m_dwBlockSize;
    DWORD m_dwCapacity = 0; // the data capacity checked at Open
    DWORD m_dwSize = 0;
    DWORD m_dwPosition = 0;
    plat::SharedMemory m_mapping;
    BYTE* m_pData = nullptr;
    MULTIPROCHEADER* m_pHeader = nullptr;
    plat::NamedEvent m_flushEvent;
    plat::NamedEvent m_unlockEvent;
};
