/*
 * Checks events, the critical section and the periodic timer within one process, using zero
 * timeouts to probe a state without blocking.
 */
#include "plat/Sync.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
TEST(SyncTest, AutoResetEventReleasesOneWaitAndClears)
{
    plat::Event e(false, false);
    EXPECT_FALSE(e.Wait(0));
    plat::Thread t([&] { e.Set(); });
    EXPECT_TRUE(e.Wait(5000));
    t.Join();
    EXPECT_FALSE(e.Wait(0));

    plat::Event manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(SyncTest, CriticalSectionIsRecursive)
{
    plat::CriticalSection cs;
    cs.Enter();
    // The same thread holds the section already, so success proves recursion; each entry needs its
    // own Leave.
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
    cs.Leave();
}

TEST(SyncTest, PeriodicTimerFiresUntilStopped)
{
    std::atomic<int> ticks{0};
    plat::Event enough(true, false);
    plat::PeriodicTimer timer;
    ASSERT_TRUE(timer.Start(2,
                            [&]
                            {
                                if (++ticks == 3)
                                    enough.Set();
                            }));
    EXPECT_TRUE(enough.Wait(5000));
    timer.Stop();
    // Stop must not return while a callback can still run, or ticks could grow after this copy.
    int after = ticks;
    plat::Thread([] {}).Join();
    EXPECT_EQ(ticks, after);
}
} // namespace
