/*
 * Exercises named shared memory and named events between objects, threads and processes. One
 * object creates a name and others open it, after which they see the same bytes or the same
 * signal. Names contain the process id and are built before fork, so that the child uses the
 * parent's names. The last test combines both parts: the block carries the text and two events say
 * whose turn it is.
 */
#include "plat/SharedMemory.h"
#include "plat/File.h"
#include "plat/Sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using plat::NamedEvent;
using plat::SharedMemory;

// Names unique to this run, since the name space is the machine's.
std::string Unique(const char* what)
{
    return std::string("plattest-") + what + "-" + std::to_string(getpid());
}

TEST(SharedMemoryTest, CreatorAndOpenerShareTheBlock)
{
    const std::string name = Unique("mem");
    SharedMemory creator, opener;
    EXPECT_FALSE(opener.Open(name.c_str()));
    EXPECT_EQ(opener.LastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(creator.Create(name.c_str(), 4096));
    // A new block reads as zeros, on which the other tests here rely too.
    EXPECT_EQ(static_cast<const char*>(creator.Data())[100], 0);
    ASSERT_TRUE(opener.Open(name.c_str()));
    EXPECT_EQ(opener.Size(), 4096u);
    std::strcpy(static_cast<char*>(creator.Data()), "shared");
    EXPECT_STREQ(static_cast<const char*>(opener.Data()), "shared");

    // Gone from the name space with its creator; the opener keeps its view.
    creator.Close();
    EXPECT_STREQ(static_cast<const char*>(opener.Data()), "shared");
    SharedMemory late;
    EXPECT_FALSE(late.Open(name.c_str()));
}

TEST(SharedMemoryTest, NamesAreCheckedAndKeptApart)
{
    SharedMemory a, b, bad;
    // If both separators were replaced by the same character, a and b would share one block and
    // the 'a' written below would show up in b.
    const std::string slash = Unique("x/y"), backslash = Unique("x\\y");
    ASSERT_TRUE(a.Create(slash.c_str(), 16));
    ASSERT_TRUE(b.Create(backslash.c_str(), 16));
    static_cast<char*>(a.Data())[0] = 'a';
    EXPECT_EQ(static_cast<char*>(b.Data())[0], 0);

    EXPECT_FALSE(bad.Create("", 16));
    EXPECT_EQ(bad.LastError(), plat::ERROR_INVALID_NAME);
    EXPECT_FALSE(bad.Create(std::string(300, 'n').c_str(), 16));
    EXPECT_EQ(bad.LastError(), plat::ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(bad.Create(Unique("zero").c_str(), 0));
}

TEST(SharedMemoryTest, EventsResetAsAsked)
{
    NamedEvent autoEvent, manual, opened;
    // The flags are manual reset, then initial state: this event starts set and clears itself
    // after one successful wait.
    ASSERT_TRUE(autoEvent.Create(Unique("auto").c_str(), false, true));
    ASSERT_TRUE(manual.Create(Unique("manual").c_str(), true, false));
    EXPECT_TRUE(autoEvent.Wait(0));
    EXPECT_FALSE(autoEvent.Wait(0)); // consumed

    ASSERT_TRUE(opened.Open(Unique("manual").c_str()));
    EXPECT_FALSE(opened.Wait(1));
    manual.Set();
    EXPECT_TRUE(opened.Wait(0));
    EXPECT_TRUE(opened.Wait(0)); // stays set
    // Reset through the opener clears the creator's event too, as both refer to one state.
    opened.Reset();
    EXPECT_FALSE(manual.Wait(0));

    NamedEvent missing;
    EXPECT_FALSE(missing.Open(Unique("none").c_str()));
    EXPECT_EQ(missing.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.Wait(0));
}

TEST(SharedMemoryTest, AWaitingThreadWakesOnSet)
{
    NamedEvent e, other;
    ASSERT_TRUE(e.Create(Unique("wake").c_str(), false, false));
    ASSERT_TRUE(other.Open(Unique("wake").c_str()));
    bool woke = false;
    // Set may come before the thread reaches Wait; the event stays set until a wait consumes it,
    // so either order works. woke is read only after Join, which keeps the two threads from
    // touching it at once.
    plat::Thread waiter([&] { woke = other.Wait(INFINITE); });
    e.Set();
    waiter.Join();
    EXPECT_TRUE(woke);
}

TEST(SharedMemoryTest, TwoProcessesHandOverThroughBlockAndEvents)
{
    const std::string mem = Unique("proc-mem"), ready = Unique("proc-ready"), done = Unique("proc-done");
    SharedMemory block;
    NamedEvent readyEvent, doneEvent;
    ASSERT_TRUE(block.Create(mem.c_str(), 256));
    ASSERT_TRUE(readyEvent.Create(ready.c_str(), false, false));
    ASSERT_TRUE(doneEvent.Create(done.c_str(), false, false));

    // Block and events exist before the fork, so the child cannot try to open a name too early.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        SharedMemory view;
        NamedEvent go, finished;
        bool ok = view.Open(mem.c_str()) && go.Open(ready.c_str()) && finished.Open(done.c_str());
        // The parent fills the block only after the fork, so the text must not be read before this
        // wait succeeds. The time limit keeps a failed handover from hanging the test.
        ok = ok && go.Wait(10000);
        if (ok)
        {
            char* bytes = static_cast<char*>(view.Data());
            // Shifts by the ASCII distance, 'h' 104 - 97 + 65 = 72 'H'. This holds for lower-case
            // letters, and the parent's text has no others.
            for (char* p = bytes; *p; ++p)
                *p = static_cast<char>(*p - 'a' + 'A');
            finished.Set();
        }
        _exit(ok ? 0 : 1);
    }
    std::strcpy(static_cast<char*>(block.Data()), "handover");
    readyEvent.Set();
    EXPECT_TRUE(doneEvent.Wait(10000));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_STREQ(static_cast<const char*>(block.Data()), "HANDOVER");
}
} // namespace
