// The thread's message queue: posting, peeking, waiting, the quit message, registered names and
// window procedures.
#include <plat/MessageQueue.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using plat::Message;
using plat::MessageQueue;

class MessageQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { MessageQueue::Current().Clear(); }
    void TearDown() override { MessageQueue::Current().Clear(); }
    // Bound on the test's thread, so it stays that thread's queue even when another thread uses
    // it. The queue outlives a test, hence the clearing before and after.
    MessageQueue& queue = MessageQueue::Current();
    HWND window = reinterpret_cast<HWND>(std::uintptr_t(0x100));
};

TEST_F(MessageQueueTest, MessagesComeOutInOrderAndPeekWithoutRemovingKeepsThem)
{
    queue.Post(window, plat::WM_USER, 1, 2);
    queue.Post(window, plat::WM_USER + 1, 3, 4);
    Message m;
    // Left in place, the first message is read again by the next Peek, which removes it and leaves
    // the second for Get.
    ASSERT_TRUE(queue.Peek(m, false));
    EXPECT_EQ(m.message, plat::WM_USER);
    ASSERT_TRUE(queue.Peek(m, true));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 2);
    ASSERT_TRUE(queue.Get(m));
    EXPECT_EQ(m.message, plat::WM_USER + 1);
    EXPECT_FALSE(queue.Peek(m, true));
}

TEST_F(MessageQueueTest, TheQuitMessageComesAfterEverythingPostedAndOnlyOnce)
{
    queue.PostQuit(7);
    queue.Post(window, plat::WM_CLOSE, 0, 0);
    Message m;
    ASSERT_TRUE(queue.Get(m));
    EXPECT_EQ(m.message, plat::WM_CLOSE);
    // Get reports the quit message by returning false but still fills m, so the exit code is in
    // wParam. Reading it uses it up, which the last Peek checks.
    EXPECT_FALSE(queue.Get(m));
    EXPECT_EQ(m.message, plat::WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(queue.Peek(m, true));
}

TEST_F(MessageQueueTest, GetWaitsForAMessageOfAnotherThread)
{
    // The post may come before or after Get starts; both orders end with the same message.
    std::thread poster([this] { queue.Post(window, plat::WM_USER, 5, 0); });
    Message m;
    EXPECT_TRUE(queue.Get(m));
    EXPECT_EQ(m.wParam, 5u);
    poster.join();
}

TEST_F(MessageQueueTest, TheSourceFillsTheQueueAndIsAskedToWaitOnlyByGet)
{
    std::vector<bool> calls;
    queue.SetSource(
        [&](bool wait)
        {
            calls.push_back(wait);
            if (wait)
                queue.Post(window, plat::WM_PAINT, 0, 0);
        });
    Message m;
    EXPECT_FALSE(queue.Peek(m, true));
    ASSERT_TRUE(queue.Get(m));
    EXPECT_EQ(m.message, plat::WM_PAINT);
    // Peek asks once without waiting. Get asks without waiting, finds nothing, asks with waiting,
    // and asks once more after the source has posted WM_PAINT: one call, then three.
    EXPECT_EQ(calls, (std::vector<bool>{false, false, true, false}));
}

TEST_F(MessageQueueTest, RegisteredNamesShareOneIdInAnyCase)
{
    const UINT reset = MessageQueue::RegisterMessage("RESET_RTS");
    EXPECT_GE(reset, plat::kFirstRegisteredMessage);
    EXPECT_EQ(MessageQueue::RegisterMessage("reset_rts"), reset);
    EXPECT_NE(MessageQueue::RegisterMessage("OTHER"), reset);
    // An empty name and a null one both yield 0 instead of an id.
    EXPECT_EQ(MessageQueue::RegisterMessage(""), 0u);
    EXPECT_EQ(MessageQueue::RegisterMessage(nullptr), 0u);
}

TEST_F(MessageQueueTest, DispatchCallsTheWindowsProcedureAndNothingWithoutOne)
{
    std::vector<UINT> seen;
    queue.SetWindowProc(window,
                        [&](HWND, UINT message, WPARAM, LPARAM)
                        {
                            seen.push_back(message);
                            return LRESULT(42);
                        });
    EXPECT_EQ(queue.Dispatch(Message{window, plat::WM_SIZE, 0, 0, 0}), 42);
    EXPECT_EQ(queue.Send(window, plat::WM_CLOSE, 0, 0), 42);
    EXPECT_EQ(queue.Dispatch(Message{nullptr, plat::WM_SIZE, 0, 0, 0}), 0);
    // With the procedure gone Send returns 0 and calls nothing, as Dispatch did for the null
    // window; hence seen holds two entries after four calls.
    queue.SetWindowProc(window, nullptr);
    EXPECT_EQ(queue.Send(window, plat::WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(seen, (std::vector<UINT>{plat::WM_SIZE, plat::WM_CLOSE}));
}
} // namespace
