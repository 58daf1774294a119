// The host's fixed frame clock: LUDEX_FRAME_MS puts a clock in place of the system's that only
// the host's frames move, and gives the system's back when the host goes; a value that cannot
// be a frame is said on stderr and leaves the system clock.
#include "CLudex.h"

#include <plat/Clock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
TEST(FixedFrameClock, TheSettingPutsAClockThatStandsStillBetweenFrames)
{
    plat::ClockSource* system = plat::Clock::Source();
    setenv("LUDEX_FRAME_MS", "25", 1);
    {
        CLudex host(nullptr, CHostServices{});
        EXPECT_NE(plat::Clock::Source(), system);
        const DWORD now = plat::Clock::Milliseconds();
        plat::Clock::Milliseconds();
        EXPECT_EQ(plat::Clock::Milliseconds(), now) << "no time passes outside the frames";
        // A sleep moves it, so that a loop that waits for the clock ends.
        plat::Clock::Sleep(5);
        EXPECT_EQ(plat::Clock::Milliseconds(), now + 5);
    }
    EXPECT_EQ(plat::Clock::Source(), system);
    unsetenv("LUDEX_FRAME_MS");
}

TEST(FixedFrameClock, AValueThatIsNoFrameLeavesTheSystemClockAndSaysSo)
{
    plat::ClockSource* system = plat::Clock::Source();
    for (const char* value : {"19", "501", "20ms", "fast", "-40"})
    {
        SCOPED_TRACE(value);
        setenv("LUDEX_FRAME_MS", value, 1);
        testing::internal::CaptureStderr();
        {
            CLudex host(nullptr, CHostServices{});
            EXPECT_EQ(plat::Clock::Source(), system);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string("LUDEX_FRAME_MS=") + value +
                            ": a frame is a whole number of milliseconds "
                            "from 20 to 500"),
                  std::string::npos)
            << said;
    }
    unsetenv("LUDEX_FRAME_MS");
    CLudex host(nullptr, CHostServices{});
    EXPECT_EQ(plat::Clock::Source(), system) << "without the setting the frames follow the system clock";
}
} // namespace
