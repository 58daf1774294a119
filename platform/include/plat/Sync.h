// Threads, events and critical sections in place of their Win32 namesakes.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace plat
{
// Recursive, like a Win32 critical section: the owning thread may enter again.
class PLAT_API CriticalSection
{
public:
    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

    // std::lock_guard support.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

// A Win32-style event: manual-reset events stay signalled until Reset; auto-reset events release
// one waiter and clear themselves.
class PLAT_API Event
{
public:
    explicit Event(bool manualReset = false, bool initialState = false)
        : m_manual(manualReset), m_signalled(initialState)
    {
    }
    void Set();
    void Reset();
    // True when signalled within the timeout (INFINITE waits for ever).
    bool Wait(DWORD timeoutMs = INFINITE);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_manual;
    bool m_signalled;
};

// A joinable thread; the destructor joins.
class PLAT_API Thread
{
public:
    Thread() = default;
    explicit Thread(std::function<void()> body) { Start(std::move(body)); }
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void Start(std::function<void()> body);
    void Join();
    bool Running() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
};

// A periodic timer in place of timeSetEvent: calls the callback every period on a thread of its
// own until stopped. Stop (and the destructor) waits for a running callback to return.
class PLAT_API PeriodicTimer
{
public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { Stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    bool Start(DWORD periodMs, std::function<void()> callback);
    void Stop();
    bool Running() const { return m_thread.Running(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stop = false;
    Thread m_thread;
};
} // namespace plat
