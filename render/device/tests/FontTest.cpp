#include "plat/Font.h"

#include <gtest/gtest.h>

TEST(Font, AnsiTextConvertsAsCodePage1252)
{
    EXPECT_EQ(plat::Font::FromCp1252("A\x80\x9F\xE9"), std::u16string(u"A\u20AC\u0178\u00E9"));
    EXPECT_EQ(plat::Font::FromCp1252(nullptr), std::u16string());
}

TEST(Font, ArialResolvesAndRendersWholePixels)
{
    auto font = plat::Font::Open("Arial", 20);
    ASSERT_TRUE(font);
    EXPECT_NE(font->FilePath().find("Liberation"), std::string::npos) << font->FilePath();
    const plat::TextCoverage text = font->Render(u"Hi");
    EXPECT_GT(text.width, 10);
    EXPECT_GE(text.height, 20);
    int covered = 0;
    for (std::uint8_t v : text.pixels)
    {
        EXPECT_TRUE(v == 0 || v == 255);
        covered += v == 255;
    }
    EXPECT_GT(covered, 20);
    // A lone surrogate half draws as a replacement character, a pair as one character.
    EXPECT_GT(font->Render(std::u16string(1, char16_t(0xD800))).width, 1);
    EXPECT_GT(font->Render(u"\U0001F600").width, 0);
    EXPECT_EQ(plat::Font::Open("Arial", 0), nullptr);
}
