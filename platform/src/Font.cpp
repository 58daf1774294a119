/*
 * Finds a font file through fontconfig, opens it with FreeType and turns UTF-16 text into a
 * one-line coverage map of 0 and 255 bytes. Font::Open yields a ready font or null; Render then
 * walks the text twice, once to measure the line and once to draw it, and both passes fetch
 * characters through Impl::Load, which caches them per font. FreeType's library handle and the
 * glyph caches are shared state, so opening, rendering and destroying a font all hold g_lock.
 */
#include "plat/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace plat
{
namespace
{
std::mutex g_lock;
FT_Library g_library = nullptr;

FT_Library Library()
{
    // A failed start leaves the handle null, so the next Open tries again. The caller holds
    // g_lock, which keeps two threads from both initialising it.
    if (!g_library && FT_Init_FreeType(&g_library) != 0)
        g_library = nullptr;
    return g_library;
}

// The file of the best match fontconfig offers for the family.
std::string FindFontFile(const char* family, bool bold, bool italic)
{
    std::string path;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return path;
    // A null or empty family asks for sans-serif. Fontconfig substitutes the nearest font it has,
    // so the path returned may belong to another family than the one requested.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family && *family ? family : "sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result))
    {
        FcChar8* file = nullptr;
        // The string belongs to the match pattern, so it is copied into path before that pattern
        // is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

// CP1252's characters 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// What the layout needs of one character, loaded from the face once: its advance as plain
// loading gives it (which measures the line) and, rendered in whole pixels, its advance, its
// placement and its coverage (0 or 255 each, row by row).
struct Glyph
{
    bool measured = false;
    long advance = 0;
    bool rendered = false;
    long renderedAdvance = 0;
    int left = 0, top = 0;
    int width = 0, rows = 0;
    std::vector<std::uint8_t> coverage;
};

// Numbers the fonts from 1 up. Device::DrawText keys its kept textures by this number, as a later
// font could get the address of a destroyed one.
std::atomic<std::uint64_t> g_serials{0};
} // namespace

struct Font::Impl
{
    FT_Face face = nullptr;
    int pixelHeight = 0;
    int ascent = 0;
    int descent = 0;
    std::string path;
    std::uint64_t serial = ++g_serials;
    // The characters drawn so far; they go with the font.
    std::unordered_map<char32_t, Glyph> glyphs;

    const Glyph& Load(char32_t c);
};

namespace
{
// Whole pixels, as GDI draws its default text: the colour lands unmixed.
void Rasterise(FT_GlyphSlot slot, Glyph& glyph)
{
    const FT_Bitmap& bm = slot->bitmap;
    glyph.renderedAdvance = slot->advance.x;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int(bm.width);
    glyph.rows = int(bm.rows);
    glyph.coverage.resize(std::size_t(bm.width) * bm.rows);
    for (unsigned row = 0; row < bm.rows; ++row)
    {
        // FreeType's pitch is negative for bitmaps stored bottom-up, so the row offset has to be
        // computed as a signed value.
        const unsigned char* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
        // Mono bitmaps hold eight pixels a byte, leftmost in the highest bit: column 10 is byte 1,
        // shifted right by 5.
        for (unsigned col = 0; col < bm.width; ++col)
            glyph.coverage[std::size_t(row) * bm.width + col] =
                bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] >> (7 - (col & 7))) & 1 ? 255 : 0) : src[col];
    }
}
} // namespace

// Called with g_lock held.
const Glyph& Font::Impl::Load(char32_t c)
{
    const auto found = glyphs.find(c);
    if (found != glyphs.end())
        return found->second;
    // The entry is made before loading, so a character that fails is remembered with its flags
    // false and not tried again. References into an unordered_map survive later insertions.
    Glyph& glyph = glyphs[c];
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
    {
        glyph.measured = true;
        glyph.advance = face->glyph->advance.x;
    }
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0)
    {
        glyph.rendered = true;
        Rasterise(face->glyph, glyph);
    }
    return glyph;
}

Font::Font(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Font::~Font()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Closing a face changes the shared FreeType library, hence the lock.
    FT_Done_Face(m_impl->face);
}

std::unique_ptr<Font> Font::Open(const char* family, int pixelHeight, bool bold, bool italic)
{
    if (pixelHeight <= 0 || pixelHeight > 1024)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!Library() || !FcInit())
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->path = FindFontFile(family, bold, italic);
    if (impl->path.empty() || FT_New_Face(g_library, impl->path.c_str(), 0, &impl->face) != 0)
        return nullptr;
    if (FT_Set_Pixel_Sizes(impl->face, 0, FT_UInt(pixelHeight)) != 0)
    {
        // Impl does not close its face by itself, so this failure path has to.
        FT_Done_Face(impl->face);
        return nullptr;
    }
    impl->pixelHeight = pixelHeight;
    // FreeType's metrics are in 64ths of a pixel, and adding 63 rounds up: 1056 (16.5 pixels)
    // becomes 17. The descender is negative below the baseline, so it is negated first.
    impl->ascent = int((impl->face->size->metrics.ascender + 63) >> 6);
    impl->descent = int((-impl->face->size->metrics.descender + 63) >> 6);
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

Font* Font::System()
{
    // Opened on the first call and kept until exit. If that attempt fails, null is what later
    // calls get too.
    static std::unique_ptr<Font> font = Open("Arial", 16);
    return font.get();
}

std::u16string Font::FromCp1252(const char* text)
{
    std::u16string out;
    if (!text)
        return out;
    // Stops at the terminating zero. Byte 0x80 becomes 0x20AC through the table, while 0xE9 passes
    // unchanged as U+00E9.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        out.push_back(*p >= 0x80 && *p < 0xA0 ? kCp1252High[*p - 0x80] : char16_t(*p));
    return out;
}

std::uint64_t Font::Serial() const
{
    return m_impl->serial;
}

int Font::PixelHeight() const
{
    return m_impl->pixelHeight;
}

int Font::Ascent() const
{
    return m_impl->ascent;
}

const std::string& Font::FilePath() const
{
    return m_impl->path;
}

TextCoverage Font::Render(const std::u16string& text) const
{
    // Code points first, so that the layout walks whole characters.
    std::vector<char32_t> codes;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The index
        // moves past the second half here; a half without its partner becomes U+FFFD below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        codes.push_back(c);
    }

    std::lock_guard<std::mutex> guard(g_lock);
    TextCoverage out;
    out.height = m_impl->ascent + m_impl->descent;
    // First pass: the advance width; the second draws.
    long pen = 0;
    for (char32_t c : codes)
        if (const Glyph& g = m_impl->Load(c); g.measured)
            pen += g.advance;
    // Rounds the 64ths up and adds a spare column: a pen of 650 gives 11 + 1 = 12. Even a text
    // with no measured characters is one column wide.
    out.width = int((pen + 63) >> 6) + 1;
    out.pixels.assign(std::size_t(out.width) * out.height, 0);
    pen = 0;
    for (char32_t c : codes)
    {
        const Glyph& g = m_impl->Load(c);
        if (!g.rendered)
            continue;
        // The rendered advances can add up to more than the measured width, and glyphs can reach
        // left of the pen, so each pixel is checked against the map before it is written.
        const int left = int(pen >> 6) + g.left;
        const int top = m_impl->ascent - g.top;
        for (int row = 0; row < g.rows; ++row)
        {
            const int y = top + row;
            if (y < 0 || y >= out.height)
                continue;
            const std::uint8_t* src = g.coverage.data() + std::size_t(row) * std::size_t(g.width);
            for (int col = 0; col < g.width; ++col)
            {
                const int x = left + col;
                if (x < 0 || x >= out.width)
                    continue;
                std::uint8_t& dst = out.pixels[std::size_t(y) * out.width + x];
                // Neighbouring glyphs may overlap; taking the larger value keeps a blank pixel of
                // one from erasing the other.
                dst = std::max(dst, src[col]);
            }
        }
        pen += g.renderedAdvance;
    }
    return out;
}
} // namespace plat
