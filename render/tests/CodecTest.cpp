/*
 * Checks the image codecs and the texture and screenshot functions built on them, by writing small
 * images whose pixels are computed from their coordinates and reading them back. The codec tests
 * build BMP and TGA bytes from specs, decode them into views that point into those bytes, and
 * compare pixels, header fields and bounds. One shared table of accepted files feeds both the
 * pixel test and the damage test, so a kind added there is also truncated and corrupted. The
 * remaining tests run on a recording device with a known screen, and check saved files, texture
 * contents and reference counts.
 */
#include "ImageFixtures.h"
#include "PixelwerkCore.h"
#include "RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace fixtures;

namespace
{
// Clears the top byte, so a fixture colour can be written to or compared with data that holds no
// alpha.
std::uint32_t Rgb(std::uint32_t c)
{
    return c & 0x00FFFFFF;
}

// Each entry depends on its index alone, so a shorter palette is a prefix of a longer one: entry 1
// is 0x0A1228 for any n above 1. The decode cases rely on this when they check 16-entry and
// 2-entry files against the 256-entry palette. The multipliers are odd, so no two of the 256
// entries share a channel value and a wrong index shows up.
std::vector<std::uint32_t> TestPalette(std::uint32_t n)
{
    std::vector<std::uint32_t> p(n);
    for (std::uint32_t i = 0; i < n; ++i)
        p[i] = ((i * 7 + 3) & 0xFF) << 16 | ((i * 13 + 5) & 0xFF) << 8 | ((i * 29 + 11) & 0xFF);
    return p;
}

// One file the decoders must accept, with the view they must report for it. The lambda in expected
// is the independent answer, computed from coordinates and not from the file bytes.
struct CDecodeCase
{
    const char* name;
    Bytes file;
    bool tga;
    std::int32_t code; // layout of pixels or palette entries
    std::uint32_t paletteBits;
    bool topDown;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> expected; // A8R8G8B8 at top bits
    // Alpha is left out of the comparison unless a case asks for it; only the TGA with eight alpha
    // bits passes 0xFFFFFFFF.
    std::uint32_t compareMask = 0x00FFFFFF;
};

// Sets just the depth and the pixel source. Everything else keeps the spec's defaults, including
// the size, which the decode test expects to be 5 by 3.
CBmpSpec Bmp(std::uint32_t bits, std::function<std::uint32_t(std::uint32_t, std::uint32_t)> value)
{
    CBmpSpec s;
    s.bits = bits;
    s.value = std::move(value);
    return s;
}

CTgaSpec Tga(std::uint32_t type, std::uint32_t depth, std::uint32_t descriptor,
             std::function<std::uint32_t(std::uint32_t, std::uint32_t)> value)
{
    CTgaSpec s;
    s.type = type;
    s.depth = depth;
    s.descriptor = descriptor;
    s.value = std::move(value);
    return s;
}

// Builds the accepted files, each with one variation of depth, row order, masks, palette or
// header. Every image must be 5 by 3, because the pixel test has those bounds fixed.
std::vector<CDecodeCase> DecodeCases()
{
    std::vector<CDecodeCase> cases;
    auto colour = [](std::uint32_t x, std::uint32_t y) { return Colour(x, y); };
    auto rgb = [](std::uint32_t x, std::uint32_t y) { return Rgb(Colour(x, y)); };

    cases.push_back({"bmp24 bottom-up", WriteBmp(Bmp(24, rgb)), false, PF_R8G8B8, 0, false, colour});
    {
        CBmpSpec s = Bmp(24, rgb);
        s.topDown = true;
        cases.push_back({"bmp24 top-down", WriteBmp(s), false, PF_R8G8B8, 0, true, colour});
    }
    cases.push_back({"bmp32 plain", WriteBmp(Bmp(32, rgb)), false, PF_X8R8G8B8, 0, false, colour});
    // The 16-bit cases are compared with the full Colour value, so the fixture colours must be
    // ones that PixelAt can rebuild exactly from five bits a channel.
    cases.push_back({"bmp16 plain", WriteBmp(Bmp(16, [](auto x, auto y) { return To555(Colour(x, y)); })), false,
                     PF_X1R5G5B5, 0, false, colour});
    {
        CBmpSpec s = Bmp(16, [](auto x, auto y) { return To565(Colour(x, y)); });
        s.compression = 3;
        // Compression 3 means the channel masks are stored in the file, in the order red, green,
        // blue. These give five, six and five bits, which must be recognised as the 565 layout.
        s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
        cases.push_back({"bmp16 bit fields 565", WriteBmp(s), false, PF_R5G6B5, 0, false, colour});
    }
    {
        CBmpSpec s = Bmp(32,
                         [](auto x, auto y)
                         {
                             // Swaps red and blue, so 0x112233 is stored as 0x332211. The masks
                             // below put red in the low byte to match, and the decoded colour must
                             // come out unswapped.
                             const std::uint32_t c = Colour(x, y);
                             return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
                         });
        s.compression = 3;
        s.masks[0] = 0xFF, s.masks[1] = 0xFF00, s.masks[2] = 0xFF0000;
        cases.push_back({"bmp32 bit fields BGR", WriteBmp(s), false, PF_X8B8G8R8, 0, false, colour});
    }
    const std::vector<std::uint32_t> p256 = TestPalette(256);
    {
        // x + 5y numbers the pixels 0 to 14, and 17 spreads them to indices 0 to 238. Each pixel
        // therefore uses a different entry, far beyond what a 16-entry palette could hold.
        CBmpSpec s = Bmp(8, [](auto x, auto y) { return (x + 5 * y) * 17 % 256; });
        s.palette = p256;
        cases.push_back({"bmp8 256 colours", WriteBmp(s), false, PF_X8R8G8B8, 8, false,
                         [p256](auto x, auto y) { return p256[(x + 5 * y) * 17 % 256]; }});
    }
    {
        CBmpSpec s = Bmp(8, [](auto x, auto y) { return (x + 5 * y) % 16; });
        s.palette = TestPalette(16);
        // The header states a short palette, so the pixels start right after 16 entries instead of
        // 256. The indices go up to 14 and stay inside it.
        s.coloursUsed = 16;
        cases.push_back({"bmp8 16 colours used", WriteBmp(s), false, PF_X8R8G8B8, 8, false,
                         [p256](auto x, auto y) { return p256[(x + 5 * y) % 16]; }});
    }
    {
        // Five 4-bit pixels take two and a half bytes, so each row ends in a half-used byte before
        // its padding.
        CBmpSpec s = Bmp(4, [](auto x, auto y) { return (x * 3 + y) % 16; });
        s.palette = TestPalette(16);
        s.topDown = true;
        cases.push_back({"bmp4 top-down", WriteBmp(s), false, PF_X8R8G8B8, 4, true,
                         [p256](auto x, auto y) { return p256[(x * 3 + y) % 16]; }});
    }
    {
        CBmpSpec s = Bmp(1, [](auto x, auto y) { return (x + y) & 1; });
        s.palette = TestPalette(2);
        cases.push_back(
            {"bmp1", WriteBmp(s), false, PF_X8R8G8B8, 1, false, [p256](auto x, auto y) { return p256[(x + y) & 1]; }});
    }
    {
        CBmpSpec s = Bmp(24, rgb);
        // The core header is the older, shorter form, so fields sit at other offsets than in the
        // 40-byte header.
        s.core = true;
        cases.push_back({"bmp core 24", WriteBmp(s), false, PF_R8G8B8, 0, false, colour});
    }
    {
        CBmpSpec s = Bmp(8, [](auto x, auto y) { return x * 3 + y; });
        s.core = true;
        // A core palette has three-byte entries, which is why this case expects PF_R8G8B8 where
        // the other palettised BMPs expect four-byte PF_X8R8G8B8.
        s.palette = p256;
        cases.push_back({"bmp core 8", WriteBmp(s), false, PF_R8G8B8, 8, false,
                         [p256](auto x, auto y) { return p256[x * 3 + y]; }});
    }

    cases.push_back({"tga24 bottom-up", WriteTga(Tga(2, 24, 0, rgb)), true, PF_R8G8B8, 0, false, colour});
    // Bit 0x20 of the descriptor puts the first stored row at the top; without it the rows run
    // bottom-up.
    cases.push_back({"tga24 top-down", WriteTga(Tga(2, 24, 0x20, rgb)), true, PF_R8G8B8, 0, true, colour});
    // Alpha differs from pixel to pixel and peaks at 4 * 50 + 2 * 7 = 214, so it fits in the top
    // byte without overflow.
    auto withAlpha = [](std::uint32_t x, std::uint32_t y) { return Rgb(Colour(x, y)) | (x * 50 + y * 7) << 24; };
    cases.push_back(
        {"tga32 alpha 8", WriteTga(Tga(2, 32, 0x28, withAlpha)), true, PF_A8R8G8B8, 0, true, withAlpha, 0xFFFFFFFF});
    // The same pixel bytes as the case before, but the descriptor declares no alpha bits. The top
    // byte must then be treated as unused, giving PF_X8R8G8B8.
    cases.push_back({"tga32 no alpha bits", WriteTga(Tga(2, 32, 0, withAlpha)), true, PF_X8R8G8B8, 0, false, colour});
    cases.push_back({"tga16", WriteTga(Tga(2, 16, 0, [](auto x, auto y) { return To555(Colour(x, y)); })), true,
                     PF_X1R5G5B5, 0, false, colour});
    // The grey value, at most 162, is expected in the red byte alone, since that is where PixelAt
    // leaves an L8 value.
    cases.push_back({"tga8 grey", WriteTga(Tga(3, 8, 0x20, [](auto x, auto y) { return x * 40 + y; })), true, PF_L8, 0,
                     true, [](auto x, auto y) { return (x * 40 + y) << 16; }});
    {
        // Two entries before the first used one, and an id field, both skipped.
        CTgaSpec s = Tga(1, 8, 0, [](auto x, auto y) { return (x + y) % 6; });
        // Pixel index 0 must reach the third stored entry, p256[0]. A decoder that missed the id
        // field or the first-entry offset would return shifted colours. The index wraps once, at
        // the last corner, where 4 + 2 gives 0.
        s.idLength = 3;
        s.entrySize = 24;
        s.firstEntry = 2;
        s.colourMap = {0xDEAD, 0xBEEF};
        for (std::uint32_t i = 0; i < 6; ++i)
            s.colourMap.push_back(p256[i]);
        cases.push_back({"tga colour map 24", WriteTga(s), true, PF_R8G8B8, 8, false,
                         [p256](auto x, auto y) { return p256[(x + y) % 6]; }});
    }
    {
        CTgaSpec s = Tga(1, 8, 0x20, [](auto x, auto y) { return (x * y) % 4; });
        s.entrySize = 16;
        for (std::uint32_t i = 0; i < 4; ++i)
            s.colourMap.push_back(To555(Colour(i, i)));
        cases.push_back({"tga colour map 16", WriteTga(s), true, PF_X1R5G5B5, 8, true,
                         [](auto x, auto y) { return Colour((x * y) % 4, (x * y) % 4); }});
    }
    {
        CTgaSpec s = Tga(1, 16, 0, [](auto x, auto y) { return (x + 2 * y) % 5; });
        s.entrySize = 32;
        for (std::uint32_t i = 0; i < 5; ++i)
            s.colourMap.push_back(0xAA000000u | p256[i]); // a 32-bit colour map never carries alpha
        cases.push_back({"tga colour map 32, 16-bit indices", WriteTga(s), true, PF_X8R8G8B8, 16, false,
                         [p256](auto x, auto y) { return p256[(x + 2 * y) % 5]; }});
    }
    return cases;
}

// Picks the decoder from the case and not from the bytes. The file is passed separately so that
// the damage test can hand in altered copies.
bool Decode(const CDecodeCase& c, const Bytes& file, CREImage& out)
{
    return c.tga ? pw::DecodeTGA(file.data(), file.size(), out) : pw::DecodeBMP(file.data(), file.size(), out);
}

// Every row and the palette of an accepted view lie inside the file image.
void ExpectViewInside(const CREImage& image, const Bytes& file)
{
    const std::uint8_t* begin = file.data();
    const std::uint8_t* end = begin + file.size();
    // For a palettised view the format describes the palette entries, so the row width must come
    // from the index bits. Five pixels of 4 bits need (20 + 7) / 8 = 3 bytes. Row padding is not
    // counted. The widening to size_t keeps a huge damaged width from wrapping the product.
    const std::uint32_t bits = image.uiPaletteBits ? image.uiPaletteBits : 8 * image.format.bytesPerPixel;
    const std::size_t rowBytes = (std::size_t(image.uiWidth) * bits + 7) / 8;
    for (std::uint32_t y = 0; y < image.uiHeight; ++y)
    {
        // Each row is tested, not just the first and last, so the check holds for either row
        // order. A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_GE(image.Row(y), begin);
        ASSERT_LE(image.Row(y) + rowBytes, end);
    }
    if (image.uiPaletteBits)
    {
        // Palette entries are as wide as the view's format, three bytes for PF_R8G8B8 and four for
        // PF_X8R8G8B8, so the format gives the palette's length in bytes.
        const std::uint8_t* palette = static_cast<const std::uint8_t*>(image.pPalette);
        ASSERT_GE(palette, begin);
        ASSERT_LE(palette + std::size_t(image.uiPaletteCount) * image.format.bytesPerPixel, end);
    }
}
} // namespace

TEST(ImageCodecs, DecodesEveryAcceptedKindToTheWrittenPixels)
{
    for (const CDecodeCase& c : DecodeCases())
    {
        SCOPED_TRACE(c.name);
        CREImage image;
        ASSERT_TRUE(Decode(c, c.file, image));
        EXPECT_EQ(image.uiWidth, 5u);
        EXPECT_EQ(image.uiHeight, 3u);
        EXPECT_EQ(image.format.code, c.code);
        EXPECT_EQ(image.uiPaletteBits, c.paletteBits);
        EXPECT_EQ(image.bTopDown, c.topDown);
        ExpectViewInside(image, c.file);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x)
                ASSERT_EQ(PixelAt(image, x, y) & c.compareMask, c.expected(x, y) & c.compareMask) << x << "," << y;
        // The unsized form trusts the headers and gives the same view.
        CREImage trusted;
        ASSERT_TRUE(c.tga ? pw::DecodeTGA(c.file.data(), pw::kUnknownSize, trusted)
                          : pw::DecodeBMP(c.file.data(), pw::kUnknownSize, trusted));
        // Equal pointers show that both calls found the pixels at the same place in the same
        // buffer, so the views refer to the file and hold no copy.
        EXPECT_EQ(trusted.pPixels, image.pPixels);
    }
}

TEST(ImageCodecs, PaletteFieldsFollowTheHeaders)
{
    // Colours used 0 means 2^bits entries, right behind a 40-byte header.
    CBmpSpec s = Bmp(8, [](auto, auto) { return 0u; });
    s.palette = TestPalette(256);
    const Bytes file = WriteBmp(s);
    CREImage image;
    ASSERT_TRUE(pw::DecodeBMP(file.data(), file.size(), image));
    EXPECT_EQ(image.uiPaletteCount, 256u);
    // 54 is the 14-byte file header plus the 40-byte info header.
    EXPECT_EQ(static_cast<const std::uint8_t*>(image.pPalette), file.data() + 54);

    CBmpSpec tall = Bmp(24, [](auto, auto) { return 0u; });
    tall.height = 64;
    // A top-down BMP stores its height as a negative number, here -64. The view must report the
    // magnitude and keep the sign only as bTopDown.
    tall.topDown = true;
    const Bytes tallFile = WriteBmp(tall);
    ASSERT_TRUE(pw::DecodeBMP(tallFile.data(), tallFile.size(), image));
    EXPECT_EQ(image.uiHeight, 64u);
    EXPECT_TRUE(image.bTopDown);
}

// Each case starts from a file that is well formed apart from one property, so a refusal can be
// traced to that property. All of them must return false without touching the output view.
TEST(ImageCodecs, RefusesKindsItDoesNotRead)
{
    struct CRefusal
    {
        const char* name;
        Bytes file;
        bool tga;
    };
    auto zero = [](auto, auto) { return 0u; };
    // Changes the spec before writing, so the file stays consistent with the change, such as a
    // run-length type together with its palette.
    auto bmp = [&](auto change)
    {
        CBmpSpec s = Bmp(24, zero);
        change(s);
        return WriteBmp(s);
    };
    // Overwrites a little-endian field in a finished file, leaving the rest as it was. The bytes
    // come in by value, so the shared base files are never altered. A value of 2 over two bytes
    // writes 02 00.
    auto patched = [](Bytes b, std::size_t at, std::uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b[at + i] = std::uint8_t(value >> (8 * i));
        return b;
    };
    const Bytes bmp24 = WriteBmp(Bmp(24, zero));
    const Bytes tga24 = WriteTga(Tga(2, 24, 0, zero));
    // Every pixel has index 1 and the map has three entries, so this base file is valid. Raising
    // the first entry to 2 leaves one usable entry and puts index 1 past it; raising it to 3
    // leaves none.
    CTgaSpec mapped = Tga(1, 8, 0, [](auto, auto) { return 1u; });
    mapped.entrySize = 24;
    mapped.colourMap = {0, 0, 0};
    const Bytes tgaMapped = WriteTga(mapped);
    CBmpSpec fewColours = Bmp(8, [](auto x, auto) { return x * 2; }); // index 8 with 4 colours
    fewColours.palette = TestPalette(4);
    fewColours.coloursUsed = 4;

    // The patched BMP offsets are 10 for the pixel start, 18 width, 22 height, 26 planes, 28 bits
    // and 46 colours used; for TGA, 1 is the map type, 2 the image type, 3 the first entry, 7 the
    // entry size, 12 the width, 16 the depth and 17 the descriptor. The huge height is chosen to
    // overflow: 0x40000000 rows of 16 bytes come to exactly 0 in 32 bits, so a size check in that
    // width would let it pass.
    const CRefusal cases[] = {
        {"bmp run-length 8", bmp([](CBmpSpec& s) { s.bits = 8, s.compression = 1, s.palette = TestPalette(256); }),
         false},
        {"bmp run-length 4", bmp([](CBmpSpec& s) { s.bits = 4, s.compression = 2, s.palette = TestPalette(16); }),
         false},
        {"bmp bit fields with 24 bits", bmp([](CBmpSpec& s) { s.compression = 3; }), false},
        {"bmp two planes", patched(bmp24, 26, 2, 2), false},
        {"bmp 2 bits", patched(bmp24, 28, 2, 2), false},
        {"bmp wrong magic", patched(bmp24, 0, 0x4D43, 2), false},
        {"bmp negative width", patched(bmp24, 18, 0xFFFFFFFB, 4), false},
        {"bmp index past colours used", WriteBmp(fewColours), false},
        {"bmp pixels past the end", patched(bmp24, 10, 0x7FFFFFF0, 4), false},
        {"bmp huge height", patched(bmp24, 22, 0x40000000, 4), false},
        {"bmp colours used past the end", patched(WriteBmp(fewColours), 46, 0x10000000, 4), false},
        {"tga run-length true colour", patched(tga24, 2, 10, 1), true},
        {"tga run-length mapped", patched(tgaMapped, 2, 9, 1), true},
        {"tga run-length grey", patched(tga24, 2, 11, 1), true},
        {"tga right-hand origin", patched(tga24, 17, 0x10, 1), true},
        {"tga top-right origin", patched(tga24, 17, 0x30, 1), true},
        {"tga grey of 16 bits", patched(patched(tga24, 2, 3, 1), 16, 16, 1), true},
        {"tga depth 15", patched(tga24, 16, 15, 1), true},
        {"tga colour map type 2", patched(tga24, 1, 2, 1), true},
        {"tga mapped without map", patched(tga24, 2, 1, 1), true},
        {"tga map with true-colour type", patched(tgaMapped, 2, 2, 1), true},
        {"tga map entry size 15", patched(tgaMapped, 7, 15, 1), true},
        {"tga first entry past the map", patched(tgaMapped, 3, 3, 2), true},
        {"tga index past the map", patched(tgaMapped, 3, 2, 2), true},
        {"tga huge width", patched(tga24, 12, 0xFFFF, 2), true},
    };
    for (const CRefusal& c : cases)
    {
        SCOPED_TRACE(c.name);
        CREImage image;
        // An arbitrary marker that no case would decode to, so any write to the view before the
        // refusal is seen.
        image.uiWidth = 77;
        const bool ok = c.tga ? pw::DecodeTGA(c.file.data(), c.file.size(), image)
                              : pw::DecodeBMP(c.file.data(), c.file.size(), image);
        EXPECT_FALSE(ok);
        EXPECT_EQ(image.uiWidth, 77u) << "a refusal leaves the view untouched";
    }
}

// Feeds every accepted file back in damaged form. Truncation must always be refused, while a
// changed header byte may still give a readable image, so there only the bounds are checked.
TEST(ImageCodecs, DamagedFilesAreRefusedOrStayInsideTheirBuffer)
{
    std::vector<CDecodeCase> cases = DecodeCases();
    std::size_t refusedTruncations = 0, flips = 0;
    for (const CDecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every truncation is refused; each copy has exactly its length, so a read past it faults.
        for (std::size_t n = 0; n < c.file.size(); ++n)
        {
            const Bytes cut(c.file.begin(), c.file.begin() + n);
            CREImage image;
            ASSERT_FALSE(Decode(c, cut, image)) << "length " << n;
            ++refusedTruncations;
        }
        // Header fields flipped: whatever is accepted must stay inside the file image and
        // convert without reading past it.
        const std::size_t header = std::min<std::size_t>(c.file.size(), c.tga ? 18 : 66);
        for (std::size_t at = 0; at < header; ++at)
            for (std::uint8_t value :
                 {std::uint8_t(0), std::uint8_t(0xFF), std::uint8_t(0x80), std::uint8_t(c.file[at] ^ 1)})
            {
                Bytes damaged = c.file;
                damaged[at] = value;
                CREImage image;
                // Counted before decoding, so refused files are included. A TGA case adds 18 * 4 =
                // 72. A value may equal the original byte, in which case the intact file is simply
                // decoded again.
                ++flips;
                if (!Decode(c, damaged, image))
                    continue;
                ExpectViewInside(image, damaged);
                // The bounds have already been checked; the limit just keeps the conversion buffer
                // to 256 * 256 pixels at most.
                if (image.uiWidth > 256 || image.uiHeight > 256)
                    continue;
                // The target is packed with no row padding, so its pitch is four bytes times the
                // width and the vector holds exactly the pixels.
                std::vector<std::uint32_t> pixels(std::size_t(image.uiWidth) * image.uiHeight);
                CREImage target;
                target.uiWidth = image.uiWidth;
                target.uiHeight = image.uiHeight;
                target.format.SetCode(PF_A8R8G8B8);
                target.iPitch = std::int32_t(image.uiWidth * 4);
                target.pPixels = pixels.data();
                pw::BlitImage(image, tagRERect{0, 0, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)}, target,
                              tagREPoint{0, 0});
            }
    }
    // Guards against the loops quietly doing nothing, for instance if the case table came back
    // empty.
    EXPECT_GT(refusedTruncations, 1000u);
    EXPECT_GT(flips, 1000u);
}

TEST(ImageCodecs, EncodersWriteHeadersThatDecodeBack)
{
    CREImage image;
    image.uiWidth = 3;
    image.uiHeight = 2;
    image.format.SetCode(PF_R8G8B8);
    // Three pixels of three bytes are 9, padded to 12; two rows and the 54 header bytes make 78.
    EXPECT_EQ(pw::GetBMPFileSize(image), 78u);
    Bytes buffer(pw::GetBMPFileSize(image));
    // Besides writing the header, the call sets the view's pitch and points its pixels into the
    // buffer, so the caller fills in rows through the same view afterwards.
    ASSERT_TRUE(pw::EncodeBMPHeader(buffer.data(), image));
    EXPECT_EQ(image.iPitch, 12);
    EXPECT_EQ(image.pPixels, buffer.data() + 54);
    EXPECT_EQ(buffer[2], 78);

    // BMP output has no form with alpha, so the same view is refused once its format carries it.
    image.format.SetCode(PF_A8R8G8B8);
    EXPECT_FALSE(pw::EncodeBMPHeader(buffer.data(), image));

    struct CEncode
    {
        std::int32_t code;
        bool tga, topDown, writable;
        // For formats that cannot be written this is 0 and is never compared, because the loop
        // moves on first.
        std::int32_t decoded; // 16-bit TGA reads back without alpha
    };
    const CEncode encodes[] = {
        {PF_X1R5G5B5, false, true, true, PF_X1R5G5B5},
        {PF_R8G8B8, false, false, true, PF_R8G8B8},
        {PF_X8R8G8B8, false, true, true, PF_X8R8G8B8},
        {PF_R5G6B5, false, false, false, 0},
        {PF_L8, false, false, false, 0},
        {PF_L8, true, true, true, PF_L8},
        {PF_X1R5G5B5, true, false, true, PF_X1R5G5B5},
        {PF_A1R5G5B5, true, true, true, PF_X1R5G5B5},
        {PF_R8G8B8, true, true, true, PF_R8G8B8},
        {PF_X8R8G8B8, true, false, true, PF_X8R8G8B8},
        {PF_A8R8G8B8, true, true, true, PF_A8R8G8B8},
        {PF_R5G6B5, true, false, false, 0},
        {PF_A4R4G4B4, true, false, false, 0},
    };
    for (const CEncode& e : encodes)
    {
        SCOPED_TRACE(testing::Message() << "code " << e.code << (e.tga ? " tga" : " bmp"));
        CREImage out;
        out.uiWidth = 5;
        out.uiHeight = 3;
        out.bTopDown = e.topDown;
        out.format.SetCode(e.code);
        // The buffer must be sized from the view before encoding and must not be resized later,
        // since the view then points into it.
        Bytes file(e.tga ? pw::GetTGAFileSize(out) : pw::GetBMPFileSize(out));
        const bool ok = e.tga ? pw::EncodeTGAHeader(file.data(), out) : pw::EncodeBMPHeader(file.data(), out);
        ASSERT_EQ(ok, e.writable);
        if (!ok)
            continue;
        // x * 31 + y is different for each of the 15 pixels and at most 126, so it changes only
        // the low byte. That keeps the pixels distinct even in L8, where a single byte is stored.
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x)
                PutValue(out.Row(y) + x * out.format.bytesPerPixel, out.format.bytesPerPixel,
                         0x5A5A5A5A ^ (x * 31 + y));
        CREImage back;
        ASSERT_TRUE(e.tga ? pw::DecodeTGA(file.data(), file.size(), back)
                          : pw::DecodeBMP(file.data(), file.size(), back));
        EXPECT_EQ(back.bTopDown, e.topDown);
        EXPECT_EQ(back.format.code, e.decoded);
        // Alpha is compared only if the decoded format has it. PF_A1R5G5B5 comes back as
        // PF_X1R5G5B5, so there the colours alone must match.
        const std::uint32_t mask = back.format.alphaMask ? 0xFFFFFFFF : 0x00FFFFFF;
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 5; ++x)
                ASSERT_EQ(PixelAt(back, x, y) & mask, PixelAt(out, x, y) & mask);
    }
}

// The last three characters decide, and no dot is required: "tga" alone counts, while "ga" is too
// short to match.
TEST(ImageCodecs, FormatIsChosenByACaseSensitiveExtension)
{
    EXPECT_TRUE(pw::IsTGAName("a\\b.tga"));
    EXPECT_FALSE(pw::IsTGAName("a.TGA"));
    EXPECT_FALSE(pw::IsTGAName("ga"));
    EXPECT_FALSE(pw::IsTGAName("pic.bmp"));
    EXPECT_TRUE(pw::IsTGAName("tga"));
}

namespace
{
// A file that cannot be opened yields an empty result, so callers check the size before they index
// into it.
Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
// Replaces earlier contents, and the stream is closed on return, so the file can be loaded
// straight away.
void WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Reads a little-endian field of up to four bytes; the bytes 42 4D give 0x4D42. Nothing checks the
// range, so the caller must assert the file size first.
std::uint32_t Get(const Bytes& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint32_t(b[at + i]) << (8 * i);
    return v;
}

// Gives each test a fresh device with a 7 by 5 screen of known colours. The width is deliberately
// awkward: 21 bytes a row need padding in a BMP but not in a TGA. Files go to the working
// directory.
class ImageFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        device.OpenForTest(7, 5);
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 7; ++x)
                device.ScreenPixel(x, y) = Rgb(Colour(x, y));
    }
    CRecordingDevice device;
};
} // namespace

TEST_F(ImageFiles, ScreenshotIsABottomUp24BitBmp)
{
    // Removes any file left by an earlier run, so the bytes read below must come from this call.
    std::remove("shot.bmp");
    ASSERT_TRUE(pw::SaveScreenshot(&device, "shot.bmp"));
    const Bytes f = ReadFile("shot.bmp");
    const std::uint32_t pitch = 24; // 7 * 3 rounded up to 4
    ASSERT_EQ(f.size(), 54u + 5 * pitch);
    EXPECT_EQ(Get(f, 0, 2), 0x4D42u);
    EXPECT_EQ(Get(f, 2, 4), f.size());
    EXPECT_EQ(Get(f, 10, 4), 54u);
    EXPECT_EQ(Get(f, 14, 4), 40u);
    EXPECT_EQ(Get(f, 18, 4), 7u);
    EXPECT_EQ(Get(f, 22, 4), 5u) << "positive height: bottom-up rows";
    EXPECT_EQ(Get(f, 28, 2), 24u);
    // File rows run upwards, so screen row y is stored as row 4 - y. The top-left pixel is at 54 +
    // 4 * 24 = 150.
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 7; ++x)
            ASSERT_EQ(Get(f, 54 + (4 - y) * pitch + 3 * x, 3), Rgb(Colour(x, y))) << x << "," << y;
    // The temporary bitmap is gone and nothing partial is left beside the file.
    for (const auto& t : device.textures)
        EXPECT_EQ(t.refs, 0u);
    EXPECT_FALSE(std::ifstream("shot.bmp.part").good());
}

TEST_F(ImageFiles, ScreenshotWithLowerCaseTgaIsATga)
{
    ASSERT_TRUE(pw::SaveScreenshot(&device, "shot.tga"));
    const Bytes f = ReadFile("shot.tga");
    // TGA rows have no padding: 18 + 105 = 123 bytes. The padded BMP pitch would give 138.
    ASSERT_EQ(f.size(), 18u + 7 * 5 * 3);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(Get(f, 12, 2), 7u);
    EXPECT_EQ(Get(f, 14, 2), 5u);
    EXPECT_EQ(f[16], 24);
    // A zero descriptor means bottom-up rows and no alpha bits, which is why the loop below also
    // reads row 4 - y.
    EXPECT_EQ(f[17], 0);
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 7; ++x)
            ASSERT_EQ(Get(f, 18 + ((4 - y) * 7 + x) * 3, 3), Rgb(Colour(x, y)));

    ASSERT_TRUE(pw::SaveScreenshot(&device, "upper.TGA"));
    const Bytes upper = ReadFile("upper.TGA");
    ASSERT_GE(upper.size(), 2u);
    EXPECT_EQ(Get(upper, 0, 2), 0x4D42u) << "upper-case TGA is written as BMP";
}

// The screenshot uses the name of a loaded texture. If it looked its bitmap up by that name, it
// would get the shared texture and draw over it; the unchanged pixel and the single reference show
// that it does not.
TEST_F(ImageFiles, ScreenshotNeverWritesIntoALiveTextureOfItsName)
{
    const Bytes file = WriteBmp(Bmp(24, [](auto, auto) { return 0x123456u; }));
    const int texture = pw::LoadTextureFromMemory(&device, "same.bmp", file.data(), file.size(), false, nullptr);
    ASSERT_GE(texture, 0);
    ASSERT_TRUE(pw::SaveScreenshot(&device, "same.bmp"));
    // The file has no alpha, so the loaded texture is opaque and the top byte is 0xFF.
    EXPECT_EQ(device.Texture(texture)->pixels[0], 0xFF123456u);
    EXPECT_EQ(device.Texture(texture)->refs, 1u);
}

TEST_F(ImageFiles, ScreenshotFailsWithoutATargetOrAPath)
{
    // This device was never opened, so there is no screen to copy from, unlike the fixture's own
    // device.
    CRecordingDevice closed;
    EXPECT_FALSE(pw::SaveScreenshot(&closed, "none.bmp"));
    EXPECT_FALSE(pw::SaveScreenshot(&device, nullptr));
    EXPECT_FALSE(pw::SaveScreenshot(&device, "no-such-folder/shot.bmp"));
}

TEST_F(ImageFiles, LoadTextureSharesALiveNameWithoutReadingTheFile)
{
    const Bytes file = WriteBmp(Bmp(24, [](auto x, auto y) { return Rgb(Colour(x, y)); }));
    WriteFile("wall.bmp", file);
    const CREPixelFormat hint(PF_R5G6B5);
    const int handle = pw::LoadTexture(&device, "wall.bmp", true, &hint);
    ASSERT_GE(handle, 0);
    // The texture is 5 wide and stored top row first, so row 1, column 1 is element 6, although
    // the BMP itself is bottom-up.
    EXPECT_EQ(device.Texture(handle)->pixels[5 + 1], Colour(1, 1)) << "row 1, column 1";
    EXPECT_TRUE(device.Texture(handle)->mipmaps);
    // With the file gone, the second load can succeed only by finding the live texture by name. It
    // returns the same handle and adds a reference, so each load needs its own release.
    std::remove("wall.bmp");
    EXPECT_EQ(pw::LoadTexture(&device, "wall.bmp", true, &hint), handle);
    EXPECT_EQ(device.Texture(handle)->refs, 2u);
    EXPECT_EQ(pw::LoadTexture(&device, "missing.bmp", true, &hint), -1);
    EXPECT_EQ(pw::LoadTexture(&device, nullptr, true, &hint), -1);
}

TEST_F(ImageFiles, LoadersRefuseDamagedImagesAndMissingArguments)
{
    // Descriptor 0x28 is eight alpha bits plus top-down rows. The half-transparent 0x80 must reach
    // the texture unchanged, where a BMP would give 0xFF.
    const Bytes tga = WriteTga(Tga(2, 32, 0x28, [](auto, auto) { return 0x80FF0000u; }));
    const int handle = pw::LoadTextureFromMemory(&device, "fire.tga", tga.data(), tga.size(), false, nullptr);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(device.Texture(handle)->pixels[0], 0x80FF0000u);
    // One missing byte is enough for a refusal, and the name is new, so no live texture can stand
    // in for the failed decode.
    EXPECT_EQ(pw::LoadTextureFromMemory(&device, "cut.tga", tga.data(), tga.size() - 1, false, nullptr), -1);
    EXPECT_EQ(pw::LoadTextureFromMemory(&device, "fire.bmp", tga.data(), tga.size(), false, nullptr), -1)
        << "decoded by the name: not a BMP";
    EXPECT_EQ(pw::LoadTextureFromMemory(&device, nullptr, tga.data(), tga.size(), false, nullptr), -1);
    EXPECT_EQ(pw::LoadBitmapFromMemory(&device, "b.tga", nullptr, 0, false, nullptr), -1);
    EXPECT_GE(pw::LoadBitmapFromMemory(&device, "b.tga", tga.data(), tga.size(), true, nullptr), 0);
}

TEST_F(ImageFiles, ReloadUpdatesTheTextureAndIgnoresFailures)
{
    const Bytes first = WriteBmp(Bmp(24, [](auto, auto) { return 0x010203u; }));
    const Bytes second = WriteBmp(Bmp(24, [](auto, auto) { return 0x0A0B0Cu; }));
    const int handle = pw::LoadTextureFromMemory(&device, "t.bmp", first.data(), first.size(), false, nullptr);
    ASSERT_GE(handle, 0);
    // Reloading returns nothing, so failure shows only in the device's update count. The last byte
    // is withheld, and the texture must keep its old contents.
    pw::ReloadTextureFromMemory(&device, handle, "t.bmp", second.data(), second.size() - 1, 0, nullptr);
    EXPECT_EQ(device.Texture(handle)->updates, 0u);
    pw::ReloadTextureFromMemory(&device, handle, "t.bmp", second.data(), second.size(), 0, nullptr);
    EXPECT_EQ(device.Texture(handle)->pixels[0], 0xFF0A0B0Cu);
    WriteFile("t2.bmp", first);
    // Reloads from disk into the same handle. The first colour is used again so that a call that
    // did nothing would leave 0xFF0A0B0C and fail the check.
    pw::ReloadBitmap(&device, handle, "t2.bmp", nullptr);
    EXPECT_EQ(device.Texture(handle)->pixels[0], 0xFF010203u);
}
