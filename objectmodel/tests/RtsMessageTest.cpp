// The module's message channel and its guard: a message reaches the runtime as its own Message
// would format it, nothing happens without a runtime, and a guarded operation that throws ends
// in its report and its fallback instead of leaving the module.
#include "FakeRts.h"

#include "RtsMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Each test gets its own FakeRts, installed before the body runs, so the message list starts
// empty.
class RtsMessageTest : public ::testing::Test
{
protected:
    void SetUp() override { rts.SetAsRuntime(); }
    FakeRts rts;
};

TEST_F(RtsMessageTest, FormatsLevelSourceAndText)
{
    RtsMessage(1, "Kinetra::SetPhase", "%s - Phase '%s' not found", "gloHero", "walk");
    // A null source leaves the place before the colon empty. The result holds a lone percent sign,
    // which would go wrong if the text were used as a format a second time.
    RtsMessage(0, nullptr, "%d%%", 50);
    EXPECT_EQ(rts.messages,
              (std::vector<std::string>{"1 Kinetra::SetPhase: gloHero - Phase 'walk' not found", "0 : 50%"}));
}

TEST_F(RtsMessageTest, LongTextIsCutOnlyByTheRuntime)
{
    const std::string long600(600, 'x');
    // The formatted text has 601 characters. The closing "!" is lost with the rest beyond 255, so
    // it must not appear in the result.
    RtsMessage(2, "Panelor", "%s!", long600.c_str());
    ASSERT_EQ(rts.messages.size(), 1u);
    // "2 Panelor: " and the runtime's 255 characters.
    EXPECT_EQ(rts.messages[0], "2 Panelor: " + std::string(255, 'x'));
}

TEST_F(RtsMessageTest, NullFormatSaysNothing)
{
    RtsMessage(2, "Panelor", nullptr);
    EXPECT_TRUE(rts.messages.empty());
}

TEST(RtsMessageWithoutRuntime, IsANoOp)
{
    // This test does not use the fixture, so it clears the global pointer itself and restores it
    // for the tests that follow.
    IRTS* const previous = g_pRTS;
    g_pRTS = nullptr;
    RtsMessage(2, "Sackwart", "Exception in %s", "Sackwart::DropItem");
    // The guard catches the exception and tries to report it; with no runtime, that report must be
    // silent too.
    Guarded("Sackwart", "Sackwart::DropItem", [] { throw 1; });
    // The return type is spelled out because a lambda that just throws would be deduced as void.
    EXPECT_FALSE(Guarded("Sackwart", "Sackwart::TakeItem", false, []() -> bool { throw 1; }));
    g_pRTS = previous;
}

TEST_F(RtsMessageTest, GuardedPassesTheResultAndStaysQuiet)
{
    int runs = 0;
    Guarded("Palaver", "CDialogManager::CleanUp", [&] { ++runs; });
    // The fallback 0 differs from the result 7, so a guard that gave the fallback by mistake would
    // be seen.
    EXPECT_EQ(Guarded("Palaver", "CDialogManager::PlaySound", 0u, [&] { return 7u; }), 7u);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(rts.messages.empty());
}

TEST_F(RtsMessageTest, GuardedReportsWhatIsThrownAndGivesTheFallback)
{
    Guarded("Palaver", "CDialogManager::CleanUp", [] { throw std::runtime_error("lost"); });
    // An int is thrown here and a std::runtime_error above, so the guard cannot rely on
    // std::exception. The report names the operation and leaves out the exception's own text
    // "lost".
    EXPECT_EQ(Guarded("Sackwart", "Sackwart::DropItem", 3, []() -> int { throw 1; }), 3);
    EXPECT_EQ(rts.messages, (std::vector<std::string>{"2 Palaver: Exception in CDialogManager::CleanUp",
                                                      "2 Sackwart: Exception in Sackwart::DropItem"}));
}

TEST_F(RtsMessageTest, GuardedWithItsOwnFaultGivesTheFaultsResult)
{
    const char* name = "gloBag";
    // In this form the second callable runs after a throw; it writes the report itself and its
    // return value becomes the result.
    const bool drawn = Guarded([]() -> bool { throw 1; },
                               [&]
                               {
                                   RtsMessage(2, "Panelor", "Exception in CGuiAnim::Draw for \"%s\"", name);
                                   return true;
                               });
    EXPECT_TRUE(drawn);
    // Without a throw the second callable is not used: the result is 4, not 9.
    EXPECT_EQ(Guarded([] { return 4; }, [] { return 9; }), 4);
    EXPECT_EQ(rts.messages, (std::vector<std::string>{"2 Panelor: Exception in CGuiAnim::Draw for \"gloBag\""}));
}
} // namespace
