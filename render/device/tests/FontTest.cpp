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

TEST(Font, ATextRendersTheSameEachTimeAndInEveryFontOfItsFaceAndSize)
{
    // The first font loads each character once; a second of the same face and size renders the
    // same text with characters it has not loaded before, in another order of first use.
    auto warm = plat::Font::Open("Arial", 18);
    auto fresh = plat::Font::Open("Arial", 18);
    ASSERT_TRUE(warm && fresh);
    EXPECT_NE(warm->Serial(), fresh->Serial());
    const std::u16string text = u"Ludex: 12 Sch\u00E4tze";
    const plat::TextCoverage before = warm->Render(text);
    EXPECT_GT(warm->Render(u"zetS").width, 0);
    const plat::TextCoverage again = warm->Render(text);
    const plat::TextCoverage other = fresh->Render(text);
    for (const plat::TextCoverage* t : {&again, &other})
    {
        EXPECT_EQ(t->width, before.width);
        EXPECT_EQ(t->height, before.height);
        EXPECT_EQ(t->pixels, before.pixels);
    }
}
