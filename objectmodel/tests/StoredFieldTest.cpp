// The stored-field helpers: a field goes both ways through one call with the bytes it has in
// memory, a bool is one byte and any stored byte but 0 reads as true, a short storage gives false
// and leaves the field as it was; a handle attribute is its 16 GUID bytes, and a null buffer is
// refused.
#include "MemoryStorage.h"

#include "StoredField.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
TEST(StoredFieldTest, WritesTheFieldsBytesAndReadsThemBack)
{
    MemoryStorage out;
    out.Open("", 0);
    std::uint32_t word = 0x11223344u;
    float half = 0.5f;
    bool flag = true;
    char prefix[4] = {'g', 'l', 'o', 0};
    ASSERT_TRUE(Transfer(&out, word));
    ASSERT_TRUE(Transfer(&out, half));
    ASSERT_TRUE(Transfer(&out, flag));
    ASSERT_TRUE(Transfer(&out, false, prefix, 4));
    // 0.5f is 0x3F000000; little-endian throughout.
    EXPECT_EQ(out.Bytes(), (std::vector<BYTE>{0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0x3F, 0x01, 'g', 'l', 'o', 0}));

    MemoryStorage in(out.Bytes());
    std::uint32_t word2 = 0;
    float half2 = 0;
    bool flag2 = false;
    char prefix2[4] = {};
    ASSERT_TRUE(Transfer(&in, word2));
    ASSERT_TRUE(Transfer(&in, half2));
    ASSERT_TRUE(Transfer(&in, flag2));
    ASSERT_TRUE(Transfer(&in, true, prefix2, 4));
    EXPECT_EQ(word2, 0x11223344u);
    EXPECT_EQ(half2, 0.5f);
    EXPECT_TRUE(flag2);
    EXPECT_STREQ(prefix2, "glo");
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(StoredFieldTest, AStoredByteOtherThanZeroReadsAsTrue)
{
    MemoryStorage in(std::vector<BYTE>{0x00, 0x02, 0xFF});
    bool a = true, b = false, c = false;
    ASSERT_TRUE(Transfer(&in, a) && Transfer(&in, b) && Transfer(&in, c));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(c);
}

TEST(StoredFieldTest, AShortStorageGivesFalseAndKeepsTheField)
{
    MemoryStorage in(std::vector<BYTE>{0x01, 0x02});
    std::uint32_t word = 7;
    bool flag = true;
    EXPECT_FALSE(Transfer(&in, word));
    EXPECT_EQ(word, 7u);
    MemoryStorage empty(std::vector<BYTE>{});
    EXPECT_FALSE(Transfer(&empty, flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(Transfer(&empty, true, &word, 4));
}

TEST(StoredFieldTest, AHandleTravelsAsItsGuid)
{
    const _GUID guid = {0x01020304u, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    const Handle handle(guid);
    BYTE value[16] = {};
    ASSERT_TRUE(HandleOut(value, handle));
    EXPECT_EQ(value[0], 0x04);
    EXPECT_EQ(value[15], 16);
    Handle back;
    ASSERT_TRUE(HandleIn(back, value));
    EXPECT_TRUE(back == handle);
    EXPECT_FALSE(HandleOut(nullptr, handle));
    EXPECT_FALSE(HandleIn(back, nullptr));
    EXPECT_TRUE(back == handle) << "a refused value leaves the handle as it was";
}
} // namespace
