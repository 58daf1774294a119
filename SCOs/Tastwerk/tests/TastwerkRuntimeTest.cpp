// The input dispatcher in the real runtime: made by its plug-in's factory, its list stored and
// loaded back, asking the runtime's input device for each frame's events while it is active.
#include "FakeInput.h"
#include "RuntimeFixture.h"

#include "Attribute.h"
#include "RtsObject.h"

#include <cstring>

namespace
{
// Sets two rows through the attribute table, saves and reloads the world, and then checks both the
// stored bytes and that the loaded object asks the device once per frame.
TEST_F(WorldTest, AStoredDispatcherKeepsItsRowsAndReadsEachFramesEvents)
{
    FakeInput input;
    rts->SetInputDevice(&input);
    const Handle keys = Create("Tastwerk", "keys", root);
    ASSERT_FALSE(keys.IsNull());
    void* part = nullptr;
    ASSERT_TRUE(rts->QueryInterface(keys, 0, &part));
    auto* instance = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    Attribute sizeRow{}, listRow{};
    ASSERT_TRUE(instance->GetAttributeInfo(0, &sizeRow, nullptr, false));
    int two = 2;
    ASSERT_TRUE(sizeRow.set(instance, &two));
    ASSERT_TRUE(instance->GetAttributeInfo(1, &listRow, nullptr, false));
    // Two rows of 20 bytes: the codes start at bytes 0 and 20, and the targets stay zero.
    BYTE rows[40] = {};
    rows[0] = 147;
    rows[20] = 57;
    ASSERT_TRUE(listRow.set(instance, rows));
    instance->ReleaseInterface();

    ASSERT_EQ(rts->SaveDB("keys"), S_OK);
    ASSERT_EQ(rts->LoadDB(nullptr, "keys"), S_OK);
    // Looked up again by name, since the earlier pointer belongs to the time before the load.
    const Handle loaded = Named("keys");
    EXPECT_STREQ(rts->GetClassName(loaded), "Tastwerk");
    EXPECT_EQ(AttributeBytes(loaded, "DispatchListSize", 4), (std::vector<BYTE>{2, 0, 0, 0}));
    const std::vector<BYTE> stored = AttributeBytes(loaded, "DispatchList", 40);
    EXPECT_EQ(stored[0], 147);
    EXPECT_EQ(stored[20], 57);

    input.frames[rts->GetTime() + 20] = {{INPUTKIND_KEY, INPUTSUB_KEYDOWN, 57, 0, 0}};
    rts->Activate(root, loaded, true, true);
    // Drops earlier asks, so that the count of 2 covers just the two frames below.
    input.asked.clear();
    Frame(20);
    Frame(20);
    ASSERT_EQ(input.asked.size(), 2u);
    EXPECT_EQ(input.asked[1] - input.asked[0], 20u);
    // The device is a local variable, so the runtime has to let go of it before the test returns.
    rts->SetInputDevice(nullptr);
}
} // namespace
