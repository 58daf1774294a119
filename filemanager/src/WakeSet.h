// A set of auto-reset signals that one thread waits on together, in place of a wait for any
// of several events. The lowest signalled index wins, so a stop request is seen first.
#pragma once

#include "plat/WinTypes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace aktenhof
{
class CWakeSet
{
public:
    static constexpr int kCount = 3;
    static constexpr int kTimeout = -1;

    void Signal(int index)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signalled[index] = true;
        }
        m_cond.notify_all();
    }
    void Reset(int index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled[index] = false;
    }
    // Takes and clears the lowest signalled index; kTimeout when none arrives in time.
    int WaitAny(DWORD timeoutMs = INFINITE)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto anySignalled = [this] { return m_signalled[0] || m_signalled[1] || m_signalled[2]; };
        if (timeoutMs == INFINITE)
            m_cond.wait(lock, anySignalled);
        else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), anySignalled))
            return kTimeout;
        for (int i = 0; i < kCount; ++i)
        {
            if (m_signalled[i])
            {
                m_signalled[i] = false;
                return i;
            }
        }
        return kTimeout;
    }
    bool IsSignalled(int index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_signalled[index];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled[kCount] = {false, false, false};
};

// One member of a wake set, handed out where an event handle is expected.
class CAktenhofSignal
{
public:
    CAktenhofSignal(CWakeSet& set, int index) : m_set(set), m_index(index) {}
    void Set() { m_set.Signal(m_index); }
    void Reset() { m_set.Reset(m_index); }
    bool IsSet() { return m_set.IsSignalled(m_index); }

private:
    CWakeSet& m_set;
    int m_index;
};
} // namespace aktenhof
