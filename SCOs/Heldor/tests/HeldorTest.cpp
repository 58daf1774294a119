// The player object: its table, stored form and interface answers.
#include "PlayerWorld.h"

#include <MemoryStorage.h>

#include <gtest/gtest.h>

TEST(HeldorBuild, Constructs)
{
    PlayerRts rts;
    rts.SetAsRuntime();
    Heldor h(TestGuid(1), CGUID(CLSID_Heldor), nullptr);
    EXPECT_EQ(h.GetRadius(), 12.0f);
}
