/*
 * Turns GUID values into text and back, compares them, and passes one through Handle and tagSCO. A
 * table of GUID and text pairs is checked in both directions, and further tests cover malformed
 * text, buffers that are too short and comparison with null. A failed parse shows up as a GUID
 * equal to 0, a failed ToString as false.
 */
#include "Guid.h"
#include "Handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
TEST(GuidText, TextFormHasAHyphenBetweenEveryLastByte)
{
    struct Case
    {
        GUID guid;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0, {0}}, "00000000-0000-0000-00-00-00-00-00-00-00-00"},
        {{0xD0598920, 0x2A86, 0x11D4, {0xA1, 0xE8, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}},
         "d0598920-2a86-11d4-a1-e8-00-80-48-db-37-9b"},
        {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         "ffffffff-ffff-ffff-ff-ff-ff-ff-ff-ff-ff-ff"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        char buffer[CGUID::TextLength + 1];
        ASSERT_TRUE(CGUID(c.guid).ToString(buffer, sizeof(buffer)));
        EXPECT_STREQ(buffer, c.text);
        // 32 hex digits and 10 hyphens: two hyphens between the first three groups, then one
        // before each of the 8 last bytes.
        EXPECT_EQ(std::strlen(buffer), 42u);
        EXPECT_TRUE(CGUID::FromString(c.text) == c.guid);
    }
}

TEST(GuidText, ParsingNeverWritesPastTheGuidAndRefusesMalformedText)
{
    // Neighbours on both sides show any overrun of the narrow fields.
    struct Guarded
    {
        unsigned char before[8];
        CGUID guid;
        unsigned char after[8];
    } g{};
    std::memset(g.before, 0xAA, sizeof(g.before));
    std::memset(g.after, 0xAA, sizeof(g.after));
    g.guid = CGUID::FromString("01020304-0506-0708-09-0a-0b-0c-0d-0e-0f-10");
    EXPECT_EQ(g.guid.Get().Data4[7], 0x10);
    for (unsigned char b : g.before)
        EXPECT_EQ(b, 0xAA);
    for (unsigned char b : g.after)
        EXPECT_EQ(b, 0xAA);

    // Empty text, plain words, too few bytes, a byte group of three digits and a word group of
    // five.
    for (const char* bad :
         {"", "not a guid", "01020304-0506-0708-09-0a-0b", "01020304-0506-0708-109-0a-0b-0c-0d-0e-0f-10",
          "01020304-10506-0708-09-0a-0b-0c-0d-0e-0f-10"})
    {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(CGUID::FromString(bad) == 0);
    }
    EXPECT_TRUE(CGUID::FromString(nullptr) == 0);
}

TEST(GuidText, ShortBuffersAreRefused)
{
    const CGUID guid(GUID{1, 2, 3, {4}});
    // One byte too small: 42 characters need 43 with the terminator. The refusal must still leave
    // an empty string, which the 'x' filling makes visible.
    char small[42];
    std::memset(small, 'x', sizeof(small));
    EXPECT_FALSE(guid.ToString(small, sizeof(small)));
    EXPECT_EQ(small[0], '\0');
    EXPECT_FALSE(guid.ToString(nullptr, 43));
    EXPECT_EQ(guid.ToString(), "00000001-0002-0003-04-00-00-00-00-00-00-00");
}

TEST(GuidIdentity, NullComparisonsAndCreation)
{
    CGUID null;
    EXPECT_TRUE(null == 0);
    EXPECT_FALSE(null != 0);
    const CGUID a = CGUID::Create();
    const CGUID b = CGUID::Create();
    EXPECT_TRUE(a != 0);
    EXPECT_FALSE(a == b);
    Handle h = a;
    EXPECT_TRUE(h == a);
    tagSCO sco = h;
    EXPECT_TRUE(Handle(sco) == a);
    Handle none = 0;
    EXPECT_TRUE(none == 0);

    // Which of two created GUIDs is smaller is not known, so this checks that exactly one order
    // holds.
    EXPECT_NE(a < b, b < a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(null < a);
}
} // namespace
