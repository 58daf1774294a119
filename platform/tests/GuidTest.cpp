/*
 * Checks that new GUIDs are distinct and of version 4, and that the registry text form turns into
 * the same GUID again.
 */
#include "plat/Guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
TEST(GuidTest, GeneratesDistinctVersion4Guids)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
    {
        GUID g{};
        ASSERT_EQ(plat::CreateGuid(&g), S_OK);
        // The version is in the top four bits of Data3: 0x4ABC >> 12 gives 4.
        EXPECT_EQ(g.Data3 >> 12, 4);
        seen.insert(plat::GuidToRegistryString(g));
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(GuidTest, RegistryFormRoundTrips)
{
    GUID g{0xD0598920, 0x2A86, 0x11D4, {0xA1, 0xE8, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
    std::string text = plat::GuidToRegistryString(g);
    EXPECT_EQ(text, "{D0598920-2A86-11D4-A1E8-008048DB379B}");
    GUID back{};
    ASSERT_TRUE(plat::GuidFromRegistryString(text.c_str(), &back));
    EXPECT_EQ(back, g);
    // Braces may be left out and small letters are accepted.
    ASSERT_TRUE(plat::GuidFromRegistryString("d0598920-2a86-11d4-a1e8-008048db379b", &back));
    EXPECT_EQ(back, g);
    // A text that is too short or goes on after the closing brace is refused.
    EXPECT_FALSE(plat::GuidFromRegistryString("{D0598920-2A86-11D4-A1E8}", &back));
    EXPECT_FALSE(plat::GuidFromRegistryString("{D0598920-2A86-11D4-A1E8-008048DB379B}x", &back));
}
} // namespace
