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

TEST(ClockTest, SystemClockMoves)
{
    DWORD a = plat::Clock::Milliseconds();
    std::uint64_t c = plat::Clock::PerformanceCounter();
    plat::Clock::Sleep(5);
    EXPECT_GE(static_cast<DWORD>(plat::Clock::Milliseconds() - a), 4u);
    EXPECT_GT(plat::Clock::PerformanceCounter(), c);
}
} // namespace
