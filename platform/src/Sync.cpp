/*
 * Events, a thread wrapper and a periodic timer for use within one process. The timer runs its
 * callback on the thread wrapper and sleeps on a condition variable, so Stop can end a wait early.
 */
#include "plat/Sync.h"

#include <chrono>

namespace plat
{
void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    if (m_manual)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool Event::Wait(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_signalled; };
    if (timeoutMs == INFINITE)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    // The lock is still held here, so one signal releases a single waiter.
    if (!m_manual)
        m_signalled = false;
    return true;
}

void Thread::Start(std::function<void()> body)
{
    Join();
    m_thread = std::thread(std::move(body));
}

void Thread::Join()
{
    // A thread cannot join itself, so a call from the running body returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool PeriodicTimer::Start(DWORD periodMs, std::function<void()> callback)
{
    if (periodMs == 0 || !callback)
        return false;
    Stop();
    m_stop = false;
    m_thread.Start(
        [this, periodMs, callback = std::move(callback)]
        {
            auto next = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;)
            {
                // Counted from the last due time, not from now, so the callback's duration does
                // not add up as drift.
                next += std::chrono::milliseconds(periodMs);
                if (m_cond.wait_until(lock, next, [this] { return m_stop; }))
                    return;
                // Stop takes this mutex, so a callback that calls it would deadlock if the lock
                // were kept.
                lock.unlock();
                callback();
                lock.lock();
            }
        });
    return true;
}

void PeriodicTimer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
    m_thread.Join();
}
} // namespace plat
