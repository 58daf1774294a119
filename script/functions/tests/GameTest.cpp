/*
 * Calls the script functions for clocks, random numbers, pausing, exit, restart and one record
 * builder by name, and checks what they do to a fake runtime. SetUp passes GameRts and a recording
 * feedback to InitRezita, so that each later Call works on m_game. Results come back along three
 * paths: the return value, the runtime's flags or the recorded pauses, and messages posted to the
 * current queue. That queue is reached through a static accessor and outlives a test, so it is
 * cleared before and after each one.
 */
#include "RezitaFixture.h"

#include <ISystemValue.h>

#include <plat/MessageQueue.h>

#include <set>

namespace
{
// Gives its data away by pointer: GetData copies nothing, so a value set in delta can reach a
// caller only through GetDataPtr.
class FrameDeltaValue : public ISystemValue
{
public:
    DWORD delta = 0;
    int Serialize(IClassStorage*) override { return 0; }
    CGUID* GetGUID(CGUID* out) override { return out; }
    void* SetSize(DWORD) override { return nullptr; }
    DWORD GetSize() override { return sizeof delta; }
    void SetData(const void*) override {}
    void GetData(void*) override {}
    void* GetDataPtr() override { return &delta; }
};

// A runtime with a clock, a window, a reset message and, once set, the frame-delta value.
class GameRts : public FakeRts
{
public:
    DWORD time = 0;
    FrameDeltaValue* frameDelta = nullptr;
    GUID asked{};
    DWORD GetTime() override { return time; }
    ISystemValue* FindSystemValue(const GUID& id) override
    {
        // The same answer goes out for any id, so the id is kept and a test can check which value
        // was requested.
        asked = id;
        return frameDelta;
    }
    // Made-up handle that belongs to no window; the exit test expects it in the posted message.
    HWND GetHWND() override { return reinterpret_cast<HWND>(0x1234); }
    // The restart test registers the same name again and relies on getting the same number.
    UINT GetResetMessage() override { return plat::MessageQueue::RegisterMessage("RESET_RTS"); }
};

class PauseFeedback : public ReportFeedback
{
public:
    std::vector<bool> pauses;
    void Pause(bool pause) override { pauses.push_back(pause); }
};

class RezitaGameTest : public RezitaTest
{
protected:
    GameRts m_game;
    PauseFeedback m_pauseFeedback;

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_game.SetDatatypeManager(&m_types);
        // From here on the script functions use m_game and m_pauseFeedback, so both have to be
        // members that live as long as the test.
        reinterpret_cast<InitFn>(Symbol("InitRezita"))(&m_game, 0, &m_pauseFeedback);
        plat::MessageQueue::Current().Clear();
    }
    void TearDown() override
    {
        plat::MessageQueue::Current().Clear();
        RezitaTest::TearDown();
    }

    DWORD Flags()
    {
        DWORD flags = 0;
        m_game.GetFlags(&flags);
        return flags;
    }
};
} // namespace

TEST_F(RezitaGameTest, ClocksReadTheRuntime)
{
    // As a signed number this would be -16; the clock value has to come back unsigned and
    // unchanged.
    m_game.time = 0xFFFFFFF0;
    EXPECT_EQ(Call("GetGameTime", {}), 0xFFFFFFF0);
    EXPECT_EQ(Call("GetFrameTime", {}), 50u) << "no frame delta yet";
    FrameDeltaValue delta;
    delta.delta = 17;
    // The runtime keeps a bare pointer to a local, valid only until this test body ends.
    m_game.frameDelta = &delta;
    EXPECT_EQ(Call("GetFrameTime", {}), 17u);
    const GUID frameDelta = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
    EXPECT_EQ(std::memcmp(&m_game.asked, &frameDelta, sizeof frameDelta), 0);
    Call("ClearRW", {});
    EXPECT_TRUE(m_game.messages.empty());
}

TEST_F(RezitaGameTest, RandomNumbersStayInTheirRangeAndRepeatAfterASeed)
{
    struct Range
    {
        std::int32_t low, high;
    };
    // The ranges cover a single value, a die, a span across zero, one beyond 32767 (the smallest
    // RAND_MAX the C standard allows) and one whose width does not fit an int.
    const Range ranges[] = {{5, 5}, {1, 6}, {-3, 3}, {0, 40000}, {INT_MIN, INT_MAX}};
    for (const Range& r : ranges)
    {
        std::set<std::int32_t> seen;
        for (int n = 0; n < 200; ++n)
        {
            const auto value = static_cast<std::int32_t>(Call("Random_int_int", {I(r.low), I(r.high)}));
            ASSERT_GE(value, r.low);
            ASSERT_LE(value, r.high);
            seen.insert(value);
        }
        // Only {1, 6} has the difference 5. The subtraction is done in 64 bits because INT_MAX -
        // INT_MIN would overflow. With 200 fair rolls, the chance of missing a face is about 1 in
        // 10^15.
        if (r.high - static_cast<std::int64_t>(r.low) == 5)
        {
            EXPECT_EQ(seen.size(), 6u) << "every face of a die comes up";
        }
    }
    // An empty range does not fail.
    EXPECT_EQ(static_cast<std::int32_t>(Call("Random_int_int", {I(4), I(3)})), 4);
    EXPECT_EQ(static_cast<std::int32_t>(Call("Random_int_int", {I(4), I(-10)})), 4);

    std::vector<DWORD> first, second;
    Call("StartRandom", {I(1234)});
    for (int n = 0; n < 20; ++n)
        first.push_back(Call("Random_int_int", {I(0), I(32767)}));
    Call("StartRandom", {I(1234)});
    for (int n = 0; n < 20; ++n)
        second.push_back(Call("Random_int_int", {I(0), I(32767)}));
    EXPECT_EQ(first, second);
    // Without this check a generator that returns one constant would pass the comparison above.
    EXPECT_GT(std::set<DWORD>(first.begin(), first.end()).size(), 15u);
}

TEST_F(RezitaGameTest, PausingByMode)
{
    m_game.SetFlags(0x11);
    Call("PauseLX_bool", {B(1)});
    // Pausing sets bit 0x8 and keeps the rest: 0x11 | 0x8 = 0x19.
    EXPECT_EQ(Flags(), 0x19u);
    Call("PauseLX_bool", {B(0)});
    EXPECT_EQ(Flags(), 0x11u);
    Call("PauseSZ_bool", {B(1)});
    EXPECT_EQ(m_pauseFeedback.pauses, std::vector<bool>{true});

    // In the editor Pause goes to the feedback, in the game to the flags.
    m_pauseFeedback.pauses.clear();
    Call("Pause_bool", {B(1)});
    EXPECT_EQ(m_pauseFeedback.pauses, std::vector<bool>{true});
    EXPECT_EQ(Flags(), 0x11u);
    // Unlike 0x11, this value has bit 0 clear. Bit 0x8 is clear too, so unpausing leaves 0xF6 and
    // pausing gives 0xF6 | 0x8 = 0xFE.
    m_game.SetFlags(0xF6);
    Call("Pause_bool", {B(0)});
    EXPECT_EQ(Flags(), 0xF6u & ~0x8u);
    Call("Pause_bool", {B(1)});
    EXPECT_EQ(Flags(), 0xFEu);
    // Still the one entry from before: the two calls made with 0xF6 did not reach the feedback.
    EXPECT_EQ(m_pauseFeedback.pauses.size(), 1u);
}

TEST_F(RezitaGameTest, ExitAndRestartArePostedToTheRuntimesWindow)
{
    plat::MessageQueue& queue = plat::MessageQueue::Current();
    plat::Message message;
    Call("ExitGame", {});
    // Passing true also takes the message out of the queue, so the next Peek sees the next one.
    ASSERT_TRUE(queue.Peek(message, true));
    EXPECT_EQ(message.window, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(message.message, plat::WM_CLOSE);
    EXPECT_EQ(message.wParam, 0u);
    // With bit 0 set, exit arrives as message 0x111 with wParam 0x8005 in place of WM_CLOSE.
    m_game.SetFlags(1);
    Call("ExitGame", {});
    ASSERT_TRUE(queue.Peek(message, true));
    EXPECT_EQ(message.message, 0x111u);
    EXPECT_EQ(message.wParam, 0x8005u);
    EXPECT_EQ(message.lParam, 0);
    m_game.SetFlags(0);

    const std::string longName(300, 'n');
    const ScriptStringValue name{longName.c_str()};
    char buffer[256];
    std::memset(buffer, 'b', sizeof buffer); // a damaged buffer without NUL
    struct Case
    {
        const char* function;
        const void* argument;
        std::string posted;
    };
    const Case cases[] = {
        {"RestartRTS_String", &name, longName.substr(0, 255)},
        {"RestartRTS_String256", buffer, std::string(255, 'b')},
        {"RestartRTS_String256", "Start", "Start"},
    };
    for (const Case& c : cases)
    {
        Call(c.function, {P(c.argument)});
        ASSERT_TRUE(queue.Peek(message, true)) << c.function;
        EXPECT_EQ(message.message, plat::MessageQueue::RegisterMessage("RESET_RTS"));
        EXPECT_EQ(message.lParam, 0);
        // The message carries a heap string in wParam, and whoever receives it has to free it. The
        // text is at most 255 characters, so 300 times 'n' arrives as 255.
        char* posted = reinterpret_cast<char*>(message.wParam);
        ASSERT_NE(posted, nullptr);
        EXPECT_EQ(std::string(posted), c.posted) << c.function;
        std::free(posted); // as the host does
    }
    EXPECT_FALSE(queue.Peek(message, false));
    EXPECT_TRUE(m_game.messages.empty());
}

TEST_F(RezitaGameTest, AnAnimationFunctionIsBuiltFieldByField)
{
    char text[256];
    std::memset(text, 'w', sizeof text); // no NUL: the record keeps one anyway
    // 278 bytes: the waveform at 0, the text at 4, four floats at 260 and two one-byte flags at
    // 276 and 277. The 0xCC filling makes fields that were not written stand out.
    unsigned char record[278];
    std::memset(record, 0xCC, sizeof record);
    Call("AnimationFunction_eANIMATION_WAVEFORM_String256_float_float_float_float_bool_bool",
         {P(record), I(3), V(text), F(0.5f), F(1), F(-2), F(4), B(1), B(0)});
    std::int32_t waveform;
    // Copied out because a byte array gives no promise of alignment for an int or float.
    std::memcpy(&waveform, record, 4);
    EXPECT_EQ(waveform, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 4)), std::string(255, 'w'));
    float values[4];
    std::memcpy(values, record + 260, sizeof values);
    EXPECT_EQ(values[0], 0.5f);
    EXPECT_EQ(values[1], 1.0f);
    EXPECT_EQ(values[2], -2.0f);
    EXPECT_EQ(values[3], 4.0f);
    EXPECT_EQ(record[276], 1);
    EXPECT_EQ(record[277], 0);
}
