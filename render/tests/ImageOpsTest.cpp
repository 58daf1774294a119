/*
 * Checks pixel formats, rectangle copies with conversion, and shrinking by averaging, on tiny
 * images held in memory. CPixels owns a buffer and the CREImage that describes it, and reads or
 * writes single pixels as plain numbers without the conversion code under test. Convert wraps a
 * one-pixel blit, which serves both as a test of the layout table and as the expected value where
 * only the row order matters. Buffers start filled with 0xEE, so pixels that a call left alone can
 * be recognised.
 */
#include "PixelwerkCore.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A one-row image over a small buffer of pixels of a layout.
struct CPixels
{
    // Owns the memory that image.pPixels points at. A copy's image would still point at the buffer
    // of the object it was copied from.
    std::vector<std::uint8_t> bytes;
    CREImage image;

    CPixels(std::int32_t code, std::uint32_t width, std::uint32_t height = 1, bool topDown = true)
    {
        // The format comes first because the pitch and the buffer size below depend on its bytes
        // per pixel.
        image.format.SetCode(code);
        image.uiWidth = width;
        image.uiHeight = height;
        image.bTopDown = topDown;
        // Rows are packed without padding, and the pitch is positive in both orientations;
        // bTopDown alone tells which row comes first in memory.
        image.iPitch = std::int32_t(width * image.format.bytesPerPixel);
        bytes.assign(std::size_t(image.iPitch) * height, 0xEE);
        image.pPixels = bytes.data();
    }
    // Value of pixel (x, y counted from the top).
    std::uint32_t Get(std::uint32_t x, std::uint32_t y = 0) const
    {
        // Row takes y from the top whatever the orientation, so tests needn't know the memory
        // order. The bytes are joined lowest first: 56 34 12 reads as 0x123456.
        const std::uint8_t* p = image.Row(y) + x * image.format.bytesPerPixel;
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < image.format.bytesPerPixel; ++i)
            v |= std::uint32_t(p[i]) << (8 * i);
        return v;
    }
    // The inverse of Get: writes the low bytes of v, lowest first, and drops those the layout has
    // no room for.
    void Set(std::uint32_t x, std::uint32_t y, std::uint32_t v)
    {
        std::uint8_t* p = image.Row(y) + x * image.format.bytesPerPixel;
        for (std::uint32_t i = 0; i < image.format.bytesPerPixel; ++i)
            p[i] = std::uint8_t(v >> (8 * i));
    }
};

// Returns the value that one pixel takes in another layout. If the blit fails, the expectation is
// reported and the 0xEE fill comes back.
std::uint32_t Convert(std::int32_t from, std::uint32_t value, std::int32_t to)
{
    CPixels s(from, 1), t(to, 1);
    s.Set(0, 0, value);
    EXPECT_TRUE(pw::BlitImage(s.image, tagRERect{0, 0, 1, 1}, t.image, tagREPoint{0, 0}));
    return t.Get(0);
}
} // namespace

TEST(PixelFormat, TableCodesMasksAndShifts)
{
    CREPixelFormat f;
    EXPECT_EQ(f.code, PF_R5G6B5);
    EXPECT_EQ(f.redShift, 11u);
    EXPECT_EQ(f.greenShift, 5u);
    EXPECT_EQ(f.blueShift, 0u);
    EXPECT_EQ(f.redBits, 5u);
    EXPECT_EQ(f.greenBits, 6u);
    EXPECT_EQ(f.blueBits, 5u);
    // Codes 19 and 200 must not yield a format of their own; f reads R5G6B5 afterwards, as it did
    // before.
    f.SetCode(19);
    EXPECT_EQ(f.code, PF_R5G6B5);
    f.SetCode(200);
    EXPECT_EQ(f.code, PF_R5G6B5);
    f.SetMasks(32, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(f.code, PF_X8R8G8B8);
    // An empty mask has no lowest set bit, so its shift is 32 with a width of 0. Code that shifts
    // a 32-bit value has to check the width first, as a shift by 32 is undefined.
    EXPECT_EQ(f.alphaShift, 32u);
    EXPECT_EQ(f.alphaBits, 0u);
    f.SetMasks(16, 0xF800, 0x7E0, 0x1F, 0);
    EXPECT_EQ(f.code, PF_R5G6B5);
    f.SetMasks(16, 0x7C00, 0x3E0, 0x1F, 0);
    EXPECT_EQ(f.code, PF_X1R5G5B5);
    // Red covers only bits 10 to 13 here, which matches no known layout. The code becomes unknown,
    // yet shift and width are still worked out from the mask.
    f.SetMasks(16, 0x3C00, 0x3E0, 0x1F, 0);
    EXPECT_EQ(f.code, PF_UNKNOWN);
    EXPECT_EQ(f.redShift, 10u);
    EXPECT_EQ(f.redBits, 4u);

    // The two layouts share their colour masks and differ only in bit 15, so equality must take
    // alpha into account.
    EXPECT_FALSE(CREPixelFormat(PF_X1R5G5B5) == CREPixelFormat(PF_A1R5G5B5));
    CREPixelFormat unknown(PF_R8G8B8);
    // Only the code is changed and the masks stay. With an unknown code on one side, equality has
    // to rest on the remaining fields.
    unknown.code = PF_UNKNOWN;
    EXPECT_TRUE(unknown == CREPixelFormat(PF_R8G8B8));

    struct CDepth
    {
        std::uint32_t bits;
        bool alpha, fiveBit;
        std::int32_t code;
    };
    // The five-bit flag decides only at 16 bits: with alpha it selects A1R5G5B5 over A4R4G4B4,
    // without alpha X1R5G5B5 over R5G6B5. At 8 and 24 bits the alpha request has no effect.
    for (const CDepth& d : {CDepth{8, true, true, PF_L8}, CDepth{24, true, false, PF_R8G8B8},
                            CDepth{32, true, false, PF_A8R8G8B8}, CDepth{32, false, false, PF_X8R8G8B8},
                            CDepth{16, true, true, PF_A1R5G5B5}, CDepth{16, false, true, PF_X1R5G5B5},
                            CDepth{16, true, false, PF_A4R4G4B4}, CDepth{16, false, false, PF_R5G6B5}})
    {
        f.SetFromDepth(d.bits, d.alpha, d.fiveBit);
        EXPECT_EQ(f.code, d.code) << d.bits << d.alpha << d.fiveBit;
    }
}

TEST(ImageBlit, ConvertsBetweenLayouts)
{
    struct CCase
    {
        std::int32_t from;
        std::uint32_t value;
        std::int32_t to;
        std::uint32_t expected;
    };
    // Channels are shifted, not rescaled, so white in R5G6B5 becomes F8 FC F8 and not FF.
    // Narrowing keeps the top bits: 0x80FF8040 gives alpha 1, red 31, green 16 and blue 8, which
    // is 0xFE08, while alpha 0x7F loses its top bit and gives 0x7E08.
    const CCase cases[] = {
        // Wider channels get the source bits at the top; X bits travel as alpha in the fast path.
        {PF_R5G6B5, 0xFFFF, PF_A8R8G8B8, 0xFFF8FCF8},
        {PF_X1R5G5B5, 0x7FFF, PF_A8R8G8B8, 0x00F8F8F8},
        {PF_A1R5G5B5, 0x8000, PF_A8R8G8B8, 0x80000000},
        {PF_R8G8B8, 0x123456, PF_A4R4G4B4, 0xF135},
        {PF_R8G8B8, 0x123456, PF_X8R8G8B8, 0xFF123456},
        {PF_X8R8G8B8, 0x01123456, PF_A8R8G8B8, 0x01123456},
        {PF_A8R8G8B8, 0x80FF8040, PF_A1R5G5B5, 0xFE08},
        {PF_A8R8G8B8, 0x7FFF8040, PF_A1R5G5B5, 0x7E08},
        {PF_A8R8G8B8, 0xA0FF8040, PF_A4R4G4B4, 0xAF84},
        {PF_A4R4G4B4, 0x9ABC, PF_A8R8G8B8, 0x90A0B0C0},
        {PF_A4R4G4B4, 0x9ABC, PF_A1R5G5B5, 0xD2D8},
        {PF_A1R5G5B5, 0x8421, PF_A4R4G4B4, 0x8000},
        {PF_R5G6B5, 0x07E0, PF_X1R5G5B5, 0x83E0},
        {PF_X1R5G5B5, 0x03E0, PF_R5G6B5, 0x07C0},
        {PF_R5G6B5, 0xF81F, PF_R8G8B8, 0xF800F8},
        {PF_X1R5G5B5, 0x1234, PF_A1R5G5B5, 0x1234},
        {PF_A8R8G8B8, 0x12345678, PF_R8G8B8, 0x345678},
        // Layouts without a fast path go through the masks: no source alpha gives alpha 0.
        {PF_L8, 0x80, PF_A8R8G8B8, 0x00800000},
        {PF_R8G8B8, 0xFF8000, PF_A8B8G8R8, 0x000080FF},
        {PF_B5G6R5, 0x001F, PF_R8G8B8, 0xF80000},
        {PF_A8R8G8B8, 0xFF0000FF, PF_RGB332, 0x03},
        {PF_A8L8, 0x7F40, PF_A4R4G4B4, 0x7400},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(Convert(c.from, c.value, c.to), c.expected)
            << std::hex << c.from << " " << c.value << " -> " << std::dec << c.to;
}

TEST(ImageBlit, ExpandsPalettesThroughTheMasks)
{
    // Stored lowest byte first, so entry 0 is 0x123456 and entry 1 is 0xAABBCC. Their top four
    // bits per channel give the 0x135 and 0xABC expected below.
    const std::uint8_t palette[] = {0x56, 0x34, 0x12, 0xCC, 0xBB, 0xAA}; // R8G8B8 entries
    std::uint8_t indices[] = {1, 0, 7};
    CREImage source;
    source.uiWidth = 3;
    source.uiHeight = 1;
    source.format.SetCode(PF_R8G8B8);
    source.uiPaletteBits = 8;
    source.pPalette = palette;
    // With two entries the index 7 lies past the end, so the blit must check indices against this
    // count before it reads the palette.
    source.uiPaletteCount = 2;
    source.iPitch = 3;
    source.pPixels = indices;
    CPixels target(PF_A4R4G4B4, 3);
    ASSERT_TRUE(pw::BlitImage(source, tagRERect{0, 0, 3, 1}, target.image, tagREPoint{0, 0}));
    EXPECT_EQ(target.Get(0), 0x0ABCu) << "through the palette the alpha stays 0";
    EXPECT_EQ(target.Get(1), 0x0135u);
    EXPECT_EQ(target.Get(2), 0x0135u) << "an index past the palette reads entry 0";

    source.uiPaletteBits = 4;
    EXPECT_FALSE(pw::BlitImage(source, tagRERect{0, 0, 3, 1}, target.image, tagREPoint{0, 0}));
    // Back to the accepted index size, so that the null palette is the only reason left for
    // refusal.
    source.uiPaletteBits = 8;
    source.pPalette = nullptr;
    EXPECT_FALSE(pw::BlitImage(source, tagRERect{0, 0, 3, 1}, target.image, tagREPoint{0, 0}));
}

TEST(ImageBlit, ClipsToTheTargetAndRefusesRectanglesOutsideTheSource)
{
    CPixels source(PF_X8R8G8B8, 6, 2);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            source.Set(x, y, 10 * y + x);
    // A target wider than the source leaves room to see pixels on either side of the copied area.
    const std::uint32_t W = 8;
    {
        CPixels target(PF_X8R8G8B8, W, 2);
        // The rectangle is x, y, width, height: 1 + 6 = 7 passes the source's width of 6. A source
        // rectangle that sticks out is refused, whereas one that sticks out of the target is
        // clipped.
        EXPECT_FALSE(pw::BlitImage(source.image, tagRERect{1, 0, 6, 2}, target.image, tagREPoint{0, 0}));
        EXPECT_FALSE(pw::BlitImage(source.image, tagRERect{0, 0, 6, 3}, target.image, tagREPoint{0, 0}));
        EXPECT_FALSE(pw::BlitImage(source.image, tagRERect{-1, 0, 2, 2}, target.image, tagREPoint{0, 0}));
        EXPECT_EQ(target.Get(0), 0xEEEEEEEEu) << "a refusal writes nothing";
    }
    {
        CPixels target(PF_X8R8G8B8, W, 2);
        ASSERT_TRUE(
            pw::BlitImage(source.image, tagRERect{1, 0, 4, 2}, target.image, tagREPoint{std::int32_t(W) - 2, 0}));
        // Four columns start at target column 6 of 8, so only the first two fit, source columns 1
        // and 2.
        EXPECT_EQ(target.Get(W - 2, 0), 1u);
        EXPECT_EQ(target.Get(W - 1, 0), 2u);
        EXPECT_EQ(target.Get(W - 3, 0), 0xEEEEEEEEu);
    }
    {
        CPixels target(PF_X8R8G8B8, W, 2);
        // Clipping at the left and top must move the source start too: three columns and one row
        // are cut, so target (0, 0) takes source (3, 1), which holds 10 + 3 = 13.
        ASSERT_TRUE(pw::BlitImage(source.image, tagRERect{0, 0, 6, 2}, target.image, tagREPoint{-3, -1}));
        EXPECT_EQ(target.Get(0, 0), 13u) << "from the fourth source column of the second row";
        EXPECT_EQ(target.Get(2, 0), 15u);
        EXPECT_EQ(target.Get(3, 0), 0xEEEEEEEEu);
        EXPECT_EQ(target.Get(0, 1), 0xEEEEEEEEu);
    }
    {
        CPixels target(PF_X8R8G8B8, W, 2);
        // Column 8 is just past the right edge. Nothing is left to copy, and that counts as
        // success.
        EXPECT_TRUE(pw::BlitImage(source.image, tagRERect{0, 0, 6, 2}, target.image, tagREPoint{8, 0}));
        EXPECT_EQ(target.Get(7, 0), 0xEEEEEEEEu);
    }
}

TEST(ImageBlit, FlipsBottomUpSourcesIntoTheTargetsOrientation)
{
    // The same layout, a narrower one and one with red and blue exchanged, so the flip is checked
    // with and without conversion.
    for (std::int32_t targetCode : {PF_X8R8G8B8, PF_R5G6B5, PF_A8B8G8R8})
    {
        CPixels source(PF_X8R8G8B8, 2, 3, false);
        for (std::uint32_t y = 0; y < 3; ++y)
            source.Set(0, y, 0x00100000u * (y + 1));
        CPixels target(targetCode, 2, 3, true);
        ASSERT_TRUE(pw::BlitImage(source.image, tagRERect{0, 0, 2, 3}, target.image, tagREPoint{0, 0}));
        // The expected value comes from a one-row conversion, where orientation can't matter, so a
        // mismatch here points at the row order.
        for (std::uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(target.Get(0, y), Convert(PF_X8R8G8B8, 0x00100000u * (y + 1), targetCode));
        // Row 0 is the top row: the first row in memory of the top-down target.
        EXPECT_EQ(target.bytes[2], targetCode == PF_X8R8G8B8 ? 0x10 : target.bytes[2]);
    }
}

TEST(ImageReduce, AveragesPowerOfTwoBlocks)
{
    CPixels source(PF_A8R8G8B8, 4, 4);
    std::uint32_t sum[4] = {0, 0, 0, 0};
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
        {
            // Each channel has its own pattern and stays within a byte: alpha reaches 54, red 183
            // and green 27, and blue never drops below 240. The shifted parts therefore don't
            // overlap.
            const std::uint32_t v = (x * 17 + y) << 24 | (y * 60 + x) << 16 | (x * 9) << 8 | (255 - x - 4 * y);
            source.Set(x, y, v);
            for (int c = 0; c < 4; ++c)
                sum[c] += v >> (8 * c) & 0xFF;
        }
    CPixels one(PF_A8R8G8B8, 1, 1);
    ASSERT_TRUE(pw::ReduceImage(source.image, one.image));
    EXPECT_EQ(one.Get(0), (sum[3] / 16) << 24 | (sum[2] / 16) << 16 | (sum[1] / 16) << 8 | sum[0] / 16);

    CPixels wide(PF_A8R8G8B8, 4, 2);
    wide.Set(0, 0, 0x04080C10);
    wide.Set(1, 0, 0x04080C10);
    wide.Set(0, 1, 0x00000000);
    wide.Set(1, 1, 0x01010101);
    wide.Set(2, 0, 0xFFFFFFFF);
    wide.Set(3, 0, 0xFFFFFFFF);
    wide.Set(2, 1, 0xFFFFFFFF);
    wide.Set(3, 1, 0xFFFFFFFF);
    CPixels half(PF_A8R8G8B8, 2, 1);
    ASSERT_TRUE(pw::ReduceImage(wide.image, half.image));
    // Alpha is (4 + 4 + 0 + 1) / 4 = 2 and blue (16 + 16 + 0 + 1) / 4 = 8, with the remainders
    // dropped. A wrong block width would mix in the white right half.
    EXPECT_EQ(half.Get(0), 0x02040608u) << "2 x 2 blocks, truncated";
    EXPECT_EQ(half.Get(1), 0xFFFFFFFFu);

    // The X byte of X8R8G8B8 holds no channel: it averages to 0, as through the masks.
    CPixels x8(PF_X8R8G8B8, 2, 2);
    for (std::uint32_t i = 0; i < 4; ++i)
        x8.Set(i % 2, i / 2, 0xFF102030 + i);
    CPixels x8Half(PF_X8R8G8B8, 1, 1);
    ASSERT_TRUE(pw::ReduceImage(x8.image, x8Half.image));
    // Blue runs from 0x30 to 0x33, whose mean of 49.5 is cut to 49, or 0x31.
    EXPECT_EQ(x8Half.Get(0), 0x00102031u);
    CPixels bgr(PF_A8B8G8R8, 1, 1);
    ASSERT_TRUE(pw::ReduceImage(x8.image, bgr.image));
    EXPECT_EQ(bgr.Get(0), 0x00312010u) << "channels move to the target's bytes";

    // Into a narrower layout, and from one without alpha (alpha 0).
    CPixels rgb(PF_R8G8B8, 2, 2);
    for (std::uint32_t i = 0; i < 4; ++i)
        rgb.Set(i % 2, i / 2, 0xFF8000);
    CPixels small(PF_A1R5G5B5, 1, 1);
    ASSERT_TRUE(pw::ReduceImage(rgb.image, small.image));
    // Red 0xFF becomes 31 << 10 and green 0x80 becomes 16 << 5, together 0x7E00, with the alpha
    // bit clear.
    EXPECT_EQ(small.Get(0), 0x7E00u);
}

TEST(ImageReduce, RefusesSidesThatAreNotPowersOfTwoOrTooLarge)
{
    CPixels odd(PF_A8R8G8B8, 3, 4), one(PF_A8R8G8B8, 1, 1);
    EXPECT_FALSE(pw::ReduceImage(odd.image, one.image));
    // 8192 is a power of two, so it is the upper limit on the side that refuses this one.
    CPixels long8192(PF_A8R8G8B8, 8192, 1);
    EXPECT_FALSE(pw::ReduceImage(long8192.image, one.image));
    CPixels small(PF_A8R8G8B8, 2, 2), big(PF_A8R8G8B8, 4, 4);
    // Both images have valid sides, but the target is larger than the source, and reduction
    // doesn't enlarge.
    EXPECT_FALSE(pw::ReduceImage(small.image, big.image));
    // Zero passes the usual n & (n - 1) test for powers of two, so an empty side needs a check of
    // its own.
    CPixels empty(PF_A8R8G8B8, 0, 4);
    EXPECT_FALSE(pw::ReduceImage(empty.image, one.image));
    CPixels palettised(PF_R8G8B8, 2, 2);
    palettised.image.uiPaletteBits = 4;
    // The palette only has to be non-null here. With valid sides and a palette present, the
    // indexed pixels themselves are the reason for refusal.
    palettised.image.pPalette = palettised.bytes.data();
    palettised.image.uiPaletteCount = 1;
    EXPECT_FALSE(pw::ReduceImage(palettised.image, one.image));
}
