// Time in place of timeGetTime, GetTickCount, the performance counter and Sleep.
//
// Millisecond counts are 32-bit and wrap, as on Windows: compute differences with DWORD.
// The source is injectable so that tests drive frames without sleeping.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

namespace plat
{
class PLAT_API ClockSource
{
public:
    virtual ~ClockSource() = default;
    virtual DWORD Milliseconds() = 0;
    virtual std::uint64_t Microseconds() = 0;
    virtual void Sleep(DWORD ms) = 0;
    // Sleeps about us microseconds. A source that keeps whole milliseconds sleeps them rounded
    // up, so that a wait on it always moves on.
    virtual void SleepMicroseconds(std::uint64_t us) { Sleep(static_cast<DWORD>((us + 999) / 1000)); }
};

// A clock that moves only when told to; Sleep advances it, so waiting loops end.
class PLAT_API ManualClock : public ClockSource
{
public:
    explicit ManualClock(DWORD startMs = 0) : m_us(static_cast<std::uint64_t>(startMs) * 1000) {}
    DWORD Milliseconds() override
    {
        m_us += m_step;
        return static_cast<DWORD>(m_us / 1000);
    }
    std::uint64_t Microseconds() override
    {
        m_us += m_step;
        return m_us;
    }
    void Sleep(DWORD ms) override { Advance(ms); }
    void SleepMicroseconds(std::uint64_t us) override { m_us += us; }
    void Advance(DWORD ms) { m_us += static_cast<std::uint64_t>(ms) * 1000; }
    // Each read moves the clock by this many microseconds, so polling loops make progress.
    void SetStepPerRead(std::uint64_t us) { m_step = us; }

private:
    std::uint64_t m_us;
    std::uint64_t m_step = 0;
};

class PLAT_API Clock
{
public:
    // timeGetTime: milliseconds since an arbitrary start, wrapping at 2^32.
    static DWORD Milliseconds();
    static DWORD TickCount() { return Milliseconds(); }
    // The performance counter, in ticks of PerformanceFrequency() per second.
    static std::uint64_t PerformanceCounter();
    static std::uint64_t PerformanceFrequency() { return 1000000; }
    static void Sleep(DWORD ms);
    static void SleepMicroseconds(std::uint64_t us);
    // Waits until at least interval milliseconds have passed on the millisecond clock since the
    // reading since: it sleeps until shortly before then and polls the clock for the rest, so
    // the wait ends at the same reading a loop polling all the way would end at, while the
    // process sleeps for most of it.
    static void WaitUntilElapsed(DWORD since, DWORD interval);
    // The same on a clock other than the process's.
    static void WaitUntilElapsed(ClockSource& source, DWORD since, DWORD interval);
    // How long before the end of such a wait the sleeping stops and the polling begins.
    static constexpr std::uint64_t PollMarginMicroseconds = 300;
    // Replaces the source for the whole process; nullptr restores the system clock.
    static void SetSource(ClockSource* source);
    static ClockSource* Source();
};
} // namespace plat
