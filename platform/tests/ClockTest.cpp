#include "plat/Clock.h"

#include <gtest/gtest.h>

namespace
{
TEST(ClockTest, InjectedSourceDrivesEveryReader)
{
    plat::ManualClock manual(0xFFFFFFF0u);
    plat::Clock::SetSource(&manual);
    DWORD before = plat::Clock::Milliseconds();
    plat::Clock::Sleep(32);
    DWORD after = plat::Clock::Milliseconds();
    EXPECT_EQ(static_cast<DWORD>(after - before), 32u); // wraps like timeGetTime
    EXPECT_LT(after, before);
    plat::Clock::SetSource(nullptr);
}

// A manual clock that moves a little at every reading, counting its readings and the time it
// was asked to sleep.
class CountingClock : public plat::ManualClock
{
public:
    explicit CountingClock(std::uint64_t startUs) : plat::ManualClock(0)
    {
        SleepMicroseconds(startUs);
        slept = 0;
        SetStepPerRead(10);
    }
    DWORD Milliseconds() override
    {
        ++reads;
        return plat::ManualClock::Milliseconds();
    }
    std::uint64_t Microseconds() override
    {
        ++reads;
        return plat::ManualClock::Microseconds();
    }
    void SleepMicroseconds(std::uint64_t us) override
    {
        slept += us;
        plat::ManualClock::SleepMicroseconds(us);
    }
    int reads = 0;
    std::uint64_t slept = 0;
};

TEST(ClockTest, AWaitSleepsUntilShortlyBeforeItsEndAndPollsTheRest)
{
    struct Case
    {
        const char* what;
        std::uint64_t startUs; // the clock when the wait begins
        DWORD since;           // the reading the wait counts from
        DWORD interval;
        std::uint64_t minSlept; // microseconds
    };
    const std::uint64_t wrap = 0x100000000ull * 1000; // the millisecond reading wraps here
    const Case cases[] = {
        {"a whole frame from a whole millisecond", 1000000, 1000, 20, 19000},
        {"from the middle of a millisecond", 1000600, 1000, 20, 18900},
        {"the rest of a frame begun 5 ms ago", 1005000, 1000, 20, 14000},
        {"across the wrap of the millisecond reading", wrap - 10000, DWORD(0xFFFFFFF6u), 20, 19000},
        {"a frame that is due already", 1025000, 1000, 20, 0},
        {"a frame long overdue", 1999000, 1000, 20, 0},
    };
    for (const Case& c : cases)
    {
        CountingClock clock(c.startUs);
        plat::Clock::SetSource(&clock);
        plat::Clock::WaitUntilElapsed(c.since, c.interval);
        const DWORD end = clock.Milliseconds();
        plat::Clock::SetSource(nullptr);
        const DWORD startElapsed = DWORD(c.startUs / 1000) - c.since;
        // It ends at the first reading that reaches the interval, as a loop polling all the way would.
        EXPECT_EQ(DWORD(end - c.since), startElapsed >= c.interval ? startElapsed : c.interval) << c.what;
        if (c.minSlept == 0)
        {
            EXPECT_EQ(clock.slept, 0u) << c.what;
            EXPECT_LE(clock.reads, 2) << c.what;
        }
        else
        {
            // Slept for all but the polling margin: a poll of 10 us readings all the way would read
            // the clock some two thousand times.
            EXPECT_GE(clock.slept, c.minSlept) << c.what;
            EXPECT_LE(clock.reads, int(plat::Clock::PollMarginMicroseconds / 10) + 10) << c.what;
        }
    }
}

TEST(ClockTest, ASourceOfWholeMillisecondsStillEndsItsWaits)
{
    // A source without a sleep of its own in microseconds sleeps whole milliseconds, rounded up.
    class WholeMilliseconds : public plat::ClockSource
    {
    public:
        DWORD Milliseconds() override { return ms; }
        std::uint64_t Microseconds() override { return std::uint64_t(ms) * 1000; }
        void Sleep(DWORD n) override { ms += n; }
        DWORD ms = 500;
    } clock;
    plat::Clock::SetSource(&clock);
    plat::Clock::WaitUntilElapsed(500, 20);
    plat::Clock::SetSource(nullptr);
    EXPECT_EQ(clock.ms, 520u);
}

TEST(ClockTest, SystemClockMoves)
{
    DWORD a = plat::Clock::Milliseconds();
    std::uint64_t c = plat::Clock::PerformanceCounter();
    plat::Clock::Sleep(5);
    EXPECT_GE(static_cast<DWORD>(plat::Clock::Milliseconds() - a), 4u);
    EXPECT_GT(plat::Clock::PerformanceCounter(), c);
}
} // namespace
