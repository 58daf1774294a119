/*
 * Answers time and sleep requests through one replaceable ClassSource-style object held in an
 * atomic pointer, with the system's monotonic clock as the default. WaitUntilElapsed combines the
 * two: it sleeps through most of the interval, then polls the source for the rest.
 */
#include "plat/Clock.h"

#include <atomic>
#include <ctime>

namespace plat
{
namespace
{
class SystemClock : public ClockSource
{
public:
    DWORD Milliseconds() override { return static_cast<DWORD>(Microseconds() / 1000); }
    std::uint64_t Microseconds() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
    }
    void Sleep(DWORD ms) override { SleepMicroseconds(static_cast<std::uint64_t>(ms) * 1000u); }
    void SleepMicroseconds(std::uint64_t us) override
    {
        timespec ts{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
        // When a signal interrupts it, nanosleep stores the time still to go in ts, so the next
        // turn sleeps just that remainder.
        while (nanosleep(&ts, &ts) != 0)
        {
        }
    }
};

SystemClock g_systemClock;
std::atomic<ClockSource*> g_source{&g_systemClock};
} // namespace

DWORD Clock::Milliseconds()
{
    return g_source.load()->Milliseconds();
}
std::uint64_t Clock::PerformanceCounter()
{
    return g_source.load()->Microseconds();
}
void Clock::Sleep(DWORD ms)
{
    g_source.load()->Sleep(ms);
}
void Clock::SleepMicroseconds(std::uint64_t us)
{
    g_source.load()->SleepMicroseconds(us);
}

void Clock::WaitUntilElapsed(DWORD since, DWORD interval)
{
    WaitUntilElapsed(*g_source.load(), since, interval);
}

void Clock::WaitUntilElapsed(ClockSource& source, DWORD since, DWORD interval)
{
    for (;;)
    {
        // Unsigned subtraction stays right when the millisecond count wraps: since 0xFFFFFFF0 and
        // a reading of 0x10 give 32.
        const DWORD elapsed = source.Milliseconds() - since;
        if (elapsed >= interval)
            return;
        // The millisecond reading turns to since + interval when the microsecond count reaches
        // the next whole millisecond after (interval - elapsed - 1) more of them.
        const std::uint64_t intoMillisecond = source.Microseconds() % 1000u;
        // With interval 10, elapsed 7 and 400 us into the millisecond, 2600 us are left. It cannot
        // go below 1, as elapsed < interval here.
        const std::uint64_t left = static_cast<std::uint64_t>(interval - elapsed) * 1000u - intoMillisecond;
        if (left > PollMarginMicroseconds)
            source.SleepMicroseconds(left - PollMarginMicroseconds);
    }
}

void Clock::SetSource(ClockSource* source)
{
    // Null brings back the system clock, so g_source always points at a source.
    g_source.store(source ? source : &g_systemClock);
}
ClockSource* Clock::Source()
{
    return g_source.load();
}
} // namespace plat
