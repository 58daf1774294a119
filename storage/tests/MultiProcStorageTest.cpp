/*
 * Runs the reading and the writing end of the shared memory storage against each other, mostly
 * within one process and once with a real child process. The reading side opens first and creates
 * the block; the writer attaches by name, fills it and hands it over with Flush or Close. The
 * reader's notification then sets an event the test waits for, and Unlock gives the area back to
 * the writer. Waits on hand-overs have a time limit, so a lost notification fails a test instead
 * of hanging it.
 */
#include "COnlineMultiProcStorage.h"
#include "StorageResults.h"
#include "TestRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr const char* ChildVariable = "STORAGE_MULTIPROC_CHILD";

// The process id keeps test runs at the same time from meeting in one block.
std::string Unique(const char* what)
{
    return std::string("storagetest-") + what + "-" + std::to_string(getpid());
}

// The reading side's owner: remembers each hand-over.
struct Reader
{
    // Declared before storage and so destroyed after it, because the storage's notification sets
    // this event.
    plat::Event streamReady{false, false};
    COnlineMultiProcStorage storage;
    explicit Reader(DWORD blockSize) : storage(blockSize, nullptr, [this] { streamReady.Set(); }) {}
};

TEST(MultiProcStorageTest, DataAreaIsTheBlockLessItsHeader)
{
    const std::string name = Unique("area");
    Reader reader(1024);
    ASSERT_EQ(reader.storage.Open(name.c_str(), 1), 0);
    // The header takes 12 of the 1024 bytes.
    EXPECT_EQ(reader.storage.GetSize(), 1012u);

    // The writer passes 0 as block size; the size that counts is that of the block the reader
    // created.
    COnlineMultiProcStorage writer(0, nullptr, nullptr);
    ASSERT_EQ(writer.Open(name.c_str(), 0), 0);
    std::vector<BYTE> bytes(1013, 0x5A);
    EXPECT_EQ(writer.Write(bytes.data(), 1013), STORAGE_E_BEYONDEND);
    // The refused write before took no space, so the full 1012 bytes still fit, and after them not
    // a single one.
    EXPECT_EQ(writer.Write(bytes.data(), 1012), 0);
    EXPECT_EQ(writer.Write(bytes.data(), 1), STORAGE_E_BEYONDEND);
}

TEST(MultiProcStorageTest, OneWriterAtATimeAndAStreamIsReadBeforeTheNext)
{
    const std::string name = Unique("handover");
    Reader reader(256);
    ASSERT_EQ(reader.storage.Open(name.c_str(), 1), 0);
    BYTE b = 0;
    // The block exists, but no stream has been handed over yet.
    EXPECT_EQ(reader.storage.Read(&b, 1), STORAGE_E_NOTREADY);

    plat::Event unlocked(false, false);
    COnlineMultiProcStorage writer(
        0, [&] { unlocked.Set(); }, nullptr);
    COnlineMultiProcStorage second(0, nullptr, nullptr);
    ASSERT_EQ(writer.Open(name.c_str(), 0), 0);
    // A second writer is turned away for as long as the first is attached.
    EXPECT_EQ(second.Open(name.c_str(), 0), STORAGE_E_WRITERATTACHED);

    writer << 1234;
    EXPECT_EQ(writer.Flush(), 1);
    ASSERT_TRUE(reader.streamReady.Wait(10000));
    // After Flush the area belongs to the reader, and the writer has to wait for Unlock before it
    // may write again.
    EXPECT_EQ(writer.Write(&b, 1), STORAGE_E_STREAMWAITING);
    int value = 0;
    reader.storage >> value;
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(reader.storage.Flush(), 0); // the reading side has nothing to flush

    // Unlock also triggers the writer's notification, which the next wait relies on.
    reader.storage.Unlock();
    ASSERT_TRUE(unlocked.Wait(10000));
    writer << 5678;
    writer.Close(); // flushes, and lets the next writer in
    ASSERT_TRUE(reader.streamReady.Wait(10000));
    reader.storage >> value;
    EXPECT_EQ(value, 5678);
    reader.storage.Unlock();
    // Succeeds only because the first writer has closed and its last stream has been read and
    // unlocked.
    EXPECT_EQ(second.Open(name.c_str(), 0), 0);
}

TEST(MultiProcStorageTest, FailuresOfOpenAndOfAClosedStorage)
{
    COnlineMultiProcStorage s(64, nullptr, nullptr);
    BYTE b = 0;
    EXPECT_EQ(s.Read(&b, 1), STORAGE_E_NOTOPEN);
    // On a closed storage the two directions answer differently: Write reports a waiting stream,
    // not a closed storage.
    EXPECT_EQ(s.Write(&b, 1), STORAGE_E_STREAMWAITING);
    EXPECT_EQ(s.Open(Unique("none").c_str(), 0), MakeHResult(0x80070002u)); // no reader yet
    COnlineMultiProcStorage tiny(8, nullptr, nullptr);
    // Eight bytes cannot even hold the 12-byte header.
    EXPECT_EQ(tiny.Open(Unique("tiny").c_str(), 1), StorageSystemError(ERROR_INVALID_PARAMETER));
    // A storage opens again after Close.
    const std::string name = Unique("again");
    ASSERT_EQ(s.Open(name.c_str(), 1), 0);
    s.Close();
    ASSERT_EQ(s.Open(name.c_str(), 1), 0);
    // 64 less the 12 bytes of header.
    EXPECT_EQ(s.GetSize(), 52u);
}

TEST(MultiProcStorageTest, AnOutsideStopEventEndsTheWorker)
{
    // The event belongs to the caller and has to outlive the storage that watches it.
    plat::Event stop(true, false);
    COnlineMultiProcStorage s(64, nullptr, nullptr, &stop);
    ASSERT_EQ(s.Open(Unique("stop").c_str(), 1), 0);
    stop.Set();
    s.Close(); // joins the worker, which has seen the stop event
    // The event is still set after the worker has ended, so others watching it can see it too.
    EXPECT_TRUE(stop.Wait(0));
}

// The other process may widen the header's capacity after Open; both sides keep to the
// capacity they checked, so neither a write nor a read runs past the 1012-byte data area.
TEST(MultiProcStorageTest, AWidenedCapacityInTheHeaderMovesNoBound)
{
    const std::string name = Unique("widened");
    Reader reader(1024);
    ASSERT_EQ(reader.storage.Open(name.c_str(), 1), 0);
    COnlineMultiProcStorage writer(0, nullptr, nullptr);
    ASSERT_EQ(writer.Open(name.c_str(), 0), 0);
    // A separate mapping of the same block stands in for the other process.
    plat::SharedMemory other;
    ASSERT_TRUE(other.Open(name.c_str()));
    auto* header = static_cast<MULTIPROCHEADER*>(other.Data());
    header->dwDataCapacity = 0x7FFFFFF0u;

    // Large enough for every request below, so only the storage's own bound decides.
    std::vector<BYTE> bytes(3000, 0x5A);
    EXPECT_EQ(writer.Write(bytes.data(), 1013), STORAGE_E_BEYONDEND);
    // 3000 lies far inside the widened capacity and outside the real area, so a bound taken from
    // the header would let it through.
    EXPECT_EQ(writer.Write(bytes.data(), 3000), STORAGE_E_BEYONDEND);
    EXPECT_EQ(writer.Write(bytes.data(), 1012), 0);
    EXPECT_EQ(writer.Flush(), 1);
    ASSERT_TRUE(reader.streamReady.Wait(10000));
    // The reader too keeps the capacity from its own Open.
    EXPECT_EQ(reader.storage.GetSize(), 1012u);
    EXPECT_EQ(reader.storage.Read(bytes.data(), 1013), STORAGE_E_BEYONDEND);
    EXPECT_EQ(reader.storage.Read(bytes.data(), 3000), STORAGE_E_BEYONDEND);
    EXPECT_EQ(reader.storage.Read(bytes.data(), 1012), 0);
}

// A reader that closes its storage from inside its own notification ends its worker there
// without waiting for itself; the storage opens again afterwards.
TEST(MultiProcStorageTest, CloseFromInsideItsOwnNotificationEndsTheWorker)
{
    const std::string name = Unique("selfclose");
    plat::Event closed(false, false);
    int value = 0;
    // The notification reaches the storage through this pointer, which is set before Open so that
    // no call can find it null.
    COnlineMultiProcStorage* self = nullptr;
    COnlineMultiProcStorage reader(256, nullptr,
                                   [&]
                                   {
                                       *self >> value;
                                       self->Close();
                                       // Set only after Close has returned, so the test cannot
                                       // reopen the storage while it is still closing.
                                       closed.Set();
                                   });
    self = &reader;
    ASSERT_EQ(reader.Open(name.c_str(), 1), 0);
    {
        COnlineMultiProcStorage writer(0, nullptr, nullptr);
        ASSERT_EQ(writer.Open(name.c_str(), 0), 0);
        writer << 4711;
    } // closing flushes
    ASSERT_TRUE(closed.Wait(10000));
    // The worker wrote value before it set the event, so reading it here after the wait is no
    // race.
    EXPECT_EQ(value, 4711);
    BYTE b = 0;
    EXPECT_EQ(reader.Read(&b, 1), STORAGE_E_NOTOPEN);
    ASSERT_EQ(reader.Open(name.c_str(), 1), 0);
    reader.Close();
}

// Close gives up both notification functions: a storage opened again after it is told nothing,
// and without a reader notification a flush leaves the stream unready.
TEST(MultiProcStorageTest, CloseClearsBothNotifications)
{
    const std::string name = Unique("cleared");
    // Atomic because a notification would come from another thread.
    std::atomic<int> writerCalls{0}, readerCalls{0};
    COnlineMultiProcStorage reader(256, nullptr, [&] { ++readerCalls; });
    ASSERT_EQ(reader.Open(name.c_str(), 1), 0);
    // Closing and opening again is what drops the function; the writer goes through the same steps
    // below.
    reader.Close();
    ASSERT_EQ(reader.Open(name.c_str(), 1), 0);
    COnlineMultiProcStorage writer(
        0, [&] { ++writerCalls; }, nullptr);
    ASSERT_EQ(writer.Open(name.c_str(), 0), 0);
    writer.Close();
    ASSERT_EQ(writer.Open(name.c_str(), 0), 0);
    writer << 1;
    EXPECT_EQ(writer.Flush(), 1);
    reader.Unlock();
    // A call that must not come cannot be waited for, so this leaves stray notifications some time
    // to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    BYTE b = 0;
    // The writer's Flush returned 1, yet the stream does not count as ready on this side.
    EXPECT_EQ(reader.Read(&b, 1), STORAGE_E_NOTREADY);
    EXPECT_EQ(readerCalls, 0);
    EXPECT_EQ(writerCalls, 0);
}

TEST(MultiProcStorageTest, TwoProcessesExchangeARecord)
{
    const std::string name = Unique("process");
    Reader reader(4096);
    ASSERT_EQ(reader.storage.Open(name.c_str(), 1), 0);

    // Everything for execve is built before fork. The process may have other threads, and
    // allocating in the forked child could block on a lock one of them held.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(ChildVariable) + "=" + name);
    std::vector<char*> envp;
    // Pointers are taken only once env is complete, because a later push_back could move the
    // strings.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self(4096, '\0');
    // readlink adds no terminating zero; its return value is the length of the path.
    self.resize(static_cast<std::size_t>(readlink("/proc/self/exe", self.data(), self.size() - 1)));
    std::string filter = "--gtest_filter=MultiProcChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        execve(self.c_str(), argv, envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and buffers copied from the
        // parent, and 127 fails the status check.
        _exit(127);
    }
    // Kept for later instead of asserted here, so that the child is always waited for first.
    const bool handedOver = reader.streamReady.Wait(60000);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_TRUE(handedOver);
    TestRecord record;
    reader.storage >> record;
    EXPECT_TRUE(record == TestRecord::Sample());
}

// The writing process of the test above; runs only as that child.
TEST(MultiProcChild, WritesTheSampleRecord)
{
    // The block's name comes through the environment; in an ordinary run it is missing and the
    // test skips.
    const char* name = std::getenv(ChildVariable);
    if (!name)
        GTEST_SKIP() << "runs as the child of TwoProcessesExchangeARecord";
    COnlineMultiProcStorage writer(0, nullptr, nullptr);
    ASSERT_EQ(writer.Open(name, 0), 0);
    TestRecord record = TestRecord::Sample();
    writer << record;
    // Close hands the stream over. It survives the end of this process because the parent still
    // has the block open.
    writer.Close();
}
} // namespace
