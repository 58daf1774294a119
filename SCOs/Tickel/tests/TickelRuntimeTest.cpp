// The timer in the real runtime: made by its plug-in's factory, stored in a save and loaded
// back, run frame by frame, switching an object of the runtime tests' plug-in.
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <algorithm>
#include <cstring>

namespace
{
// Runs the timer inside the real runtime and judges it by what its child object writes to the log.
// Set changes an attribute by name on the live instance, Create and Frame drive the world, and
// Count counts log lines that match a text exactly. Because the results come from the log, a test
// clears it or uses a fresh child name before it counts.
class TickelRuntime : public WorldTest
{
protected:
    template <typename T> void Set(const Handle& object, const char* attribute, T value)
    {
        void* part = nullptr;
        ASSERT_TRUE(rts->QueryInterface(object, 0, &part));
        // The void pointer was made from an ISCO_RtsObject, so it must go back to that type before
        // the step down to RtsObject.
        auto* instance = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
        Attribute row{};
        bool set = false;
        for (DWORD i = 0; instance->GetAttributeInfo(i, &row, nullptr, true); ++i)
            if (std::strcmp(row.name, attribute) == 0)
                set = row.set(instance, &value);
        // The reference is given back before the assertion, because a failing ASSERT_TRUE leaves
        // the method at once.
        instance->ReleaseInterface();
        ASSERT_TRUE(set) << attribute;
    }
    int Count(const char* text) const
    {
        const std::vector<std::string> texts = log.From("Test");
        return static_cast<int>(std::count(texts.begin(), texts.end(), std::string(text)));
    }
};

TEST_F(TickelRuntime, AStoredTimerLoadsBackAndTogglesItsChildFrameByFrame)
{
    const Handle timer = Create("Tickel", "timer", root);
    ASSERT_FALSE(timer.IsNull());
    ASSERT_FALSE(Create("TestObject", "lamp", timer).IsNull());
    Set<DWORD>(timer, "Interval", 100);
    Set<bool>(timer, "Toggle", true);
    ASSERT_EQ(rts->SaveDB("timer"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "timer"), S_OK);

    // The timer is looked up again by name after the load instead of reusing the old handle.
    const Handle loaded = Named("timer");
    ASSERT_FALSE(loaded.IsNull());
    EXPECT_STREQ(rts->GetClassName(loaded), "Tickel");
    std::vector<BYTE> interval = AttributeBytes(loaded, "Interval", 4);
    EXPECT_EQ(interval, (std::vector<BYTE>{100, 0, 0, 0}));
    ASSERT_EQ(Children(loaded).size(), 1u);

    log.Clear();
    rts->Activate(root, loaded, true, true);
    // 20 ms frames: a period of 100 ms, each new period one frame after a firing.
    for (int i = 0; i < 30; ++i)
        Frame(20);
    // A firing comes about every 120 ms, 100 for the period and 20 for the frame that starts the
    // next one. The 600 ms run thus holds about five firings, and two of each kind is a loose
    // lower bound.
    EXPECT_GE(Count("Activate lamp"), 2);
    EXPECT_GE(Count("Deactivate lamp"), 2);
    const std::vector<std::string> texts = log.From("Test");
    const auto first =
        std::find_if(texts.begin(), texts.end(),
                     [](const std::string& t) { return t == "Activate lamp" || t == "Deactivate lamp"; });
    ASSERT_NE(first, texts.end());
    EXPECT_EQ(*first, "Activate lamp") << "the first firing of a loaded toggling timer activates";
    EXPECT_TRUE(rts->IsActive(loaded));

    // Saved while running and loaded again, the timer keeps its settings.
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "timer"), S_OK);
    EXPECT_EQ(AttributeBytes(Named("timer"), "Toggle", 1), (std::vector<BYTE>{1}));
}

TEST_F(TickelRuntime, AOneShotTimerFiresOnceAndSwitchesItselfOff)
{
    const Handle timer = Create("Tickel", "once", root);
    ASSERT_FALSE(Create("TestObject", "door", timer).IsNull());
    Set<DWORD>(timer, "Interval", 50);
    Set<bool>(timer, "OneShot", true);
    rts->Activate(root, timer, true, true);
    for (int i = 0; i < 20; ++i)
        Frame(20);
    // The 400 ms run would hold several 50 ms periods, so a count of one shows that the timer
    // stopped.
    EXPECT_EQ(Count("Activate door"), 1);
    EXPECT_FALSE(rts->IsActive(timer));
}
} // namespace
