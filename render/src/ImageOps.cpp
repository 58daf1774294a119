// Pixel copies between image views: format conversion, palette expansion and box-filtered
// reduction. Everything works in the caller's memory; nothing is allocated.
#include "PixelwerkCore.h"

#include <algorithm>
#include <cstring>

namespace pw
{
namespace
{
// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 = 0, but 6 & 5 = 4. Zero
// is refused explicitly, which also keeps ReduceImage from dividing by a zero target size.
bool IsPowerOfTwo(std::uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Pixels travel through this code as one 32-bit value, so a layout must take one to four bytes.
bool UsableLayout(const CREPixelFormat& f)
{
    return f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4;
}

inline std::uint32_t ReadLE(const std::uint8_t* p, std::uint32_t bytes)
{
    // Bytes are read singly, so pixels need no alignment. Every count other than 1, 2 or 3 reads
    // four bytes; callers therefore settle the pixel size first through UsableLayout and
    // SourceReadable.
    switch (bytes)
    {
    case 1:
        return p[0];
    case 2:
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    case 3:
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    default:
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
}

inline void WriteLE(std::uint8_t* p, std::uint32_t bytes, std::uint32_t v)
{
    for (std::uint32_t i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Reads source pixels, through the palette when there is one. An index past the palette's end
// reads entry 0, so a damaged image can never make us read past the palette.
class CPixelReader
{
public:
    // For an indexed image the step through the pixels is the index size, while the format gives
    // the size of a palette entry. With 8-bit indices and a 32-bit palette, PixelBytes is 1 and
    // each entry 4 bytes.
    explicit CPixelReader(const CREImage& image)
        : m_palette(static_cast<const std::uint8_t*>(image.pPalette)), m_count(image.uiPaletteCount),
          m_entryBytes(image.format.bytesPerPixel),
          m_pixelBytes(image.IsPalettised() ? image.uiPaletteBits / 8 : image.format.bytesPerPixel)
    {
    }
    std::uint32_t PixelBytes() const { return m_pixelBytes; }
    std::uint32_t Read(const std::uint8_t* p) const
    {
        const std::uint32_t v = ReadLE(p, m_pixelBytes);
        if (!m_palette)
            return v;
        // Falling back to entry 0 needs a palette of at least one entry, which SourceReadable
        // demands of indexed sources.
        return ReadLE(m_palette + std::size_t(v < m_count ? v : 0) * m_entryBytes, m_entryBytes);
    }

private:
    const std::uint8_t* m_palette;
    std::uint32_t m_count;
    std::uint32_t m_entryBytes;
    std::uint32_t m_pixelBytes;
};

// Moves one channel by masks: the source bits land at the top of the target channel.
struct CChannelMap
{
    // left lifts the source channel's top bit to bit 31 and right brings it down to the target
    // channel's top bit. Red of R5G6B5 ends at bit 16, so left is 16; red of A8R8G8B8 ends at bit
    // 24, so right is 8. A full 0xF800 becomes 0xF8000000 and then 0xF80000.
    std::uint32_t sourceMask, left, right, targetMask;
    CChannelMap(std::uint32_t sm, std::uint32_t ss, std::uint32_t sb, std::uint32_t tm, std::uint32_t ts,
                std::uint32_t tb)
        : sourceMask(sm), left(32 - std::min(32u, ss + sb)), right(32 - std::min(32u, ts + tb)), targetMask(tm)
    {
    }
    std::uint32_t Map(std::uint32_t v) const
    {
        // 64 bits are needed because a channel with no shift and no bits gives a shift of 32,
        // undefined on a 32-bit value. A zero source mask yields zero. Widening leaves the new low
        // bits zero, so five full bits become 0xF8 and not 0xFF; narrowing truncates, as the
        // target mask cuts the surplus.
        const std::uint64_t top = (std::uint64_t(v & sourceMask) << left) & 0xFFFFFFFFu;
        return std::uint32_t(top >> right) & targetMask;
    }
};

// Slow path for any pair of usable layouts. The reader resolves the palette, so the maps see a
// colour in the source format even when the source holds indices. The maps must be built from that
// same source format.
void GeneralRow(const CPixelReader& reader, const CChannelMap* maps, const std::uint8_t* s, std::uint8_t* d,
                std::int32_t width, std::uint32_t targetBytes)
{
    const std::uint32_t step = reader.PixelBytes();
    for (std::int32_t x = 0; x < width; ++x, s += step, d += targetBytes)
    {
        const std::uint32_t v = reader.Read(s);
        WriteLE(d, targetBytes, maps[0].Map(v) | maps[1].Map(v) | maps[2].Map(v) | maps[3].Map(v));
    }
}

// The fast-path layouts, each seen as A8R8G8B8 with every channel's bits at the top of its byte.
// X1R5G5B5 and X8R8G8B8 read their X bits as alpha, so they pass through A1R5G5B5 and A8R8G8B8
// unchanged; layouts without alpha read as opaque.
enum eFAST
{
    FAST_1555,
    FAST_565,
    FAST_4444,
    FAST_888,
    FAST_8888,
    // Has no CFast specialisation; PickFast answers null for it and BlitImage goes on to the mask
    // arithmetic.
    FAST_NONE
};

eFAST FastLayout(std::int32_t code)
{
    switch (code)
    {
    case PF_X1R5G5B5:
    case PF_A1R5G5B5:
        return FAST_1555;
    case PF_R5G6B5:
        return FAST_565;
    case PF_A4R4G4B4:
        return FAST_4444;
    case PF_R8G8B8:
        return FAST_888;
    case PF_X8R8G8B8:
    case PF_A8R8G8B8:
        return FAST_8888;
    default:
        return FAST_NONE;
    }
}

// Copied with memcpy since a pixel may lie at an odd address, where a direct 16-bit access would
// not be allowed. The value is in host byte order.
inline std::uint32_t Load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(std::uint8_t* p, std::uint32_t v)
{
    const std::uint16_t w = std::uint16_t(v);
    std::memcpy(p, &w, 2);
}

// Each specialisation gives the pixel size, Get to unpack to the common A8R8G8B8 form and Put to
// pack from it. A conversion is one Get followed by one Put, so a new layout needs only its own
// pair and an entry in the switches.
template <eFAST F> struct CFast;

template <> struct CFast<FAST_1555>
{
    static constexpr std::uint32_t bytes = 2;
    static std::uint32_t Get(const std::uint8_t* p)
    {
        const std::uint32_t v = Load16(p);
        // Each field moves to the top of its byte, so 0xFFFF becomes 0x80F8F8F8: the single alpha
        // bit reads as 0x80, not as full opacity.
        return (v & 0x8000) << 16 | (v & 0x7C00) << 9 | (v & 0x03E0) << 6 | (v & 0x001F) << 3;
    }
    static void Put(std::uint8_t* p, std::uint32_t c)
    {
        // Shifts bind tighter than the masks, so each field is moved first and cut afterwards. The
        // alpha bit is bit 31 of the colour: alpha 0x80 and above sets it, 0x7F clears it.
        const std::uint32_t v = (c >> 16 & 0x8000) | (c >> 9 & 0x7C00) | (c >> 6 & 0x03E0) | (c >> 3 & 0x001F);
        Store16(p, v);
    }
};

template <> struct CFast<FAST_565>
{
    static constexpr std::uint32_t bytes = 2;
    static std::uint32_t Get(const std::uint8_t* p)
    {
        const std::uint32_t v = Load16(p);
        // Alpha is filled with 0xFF as the layout has none. The shifts differ by field width:
        // 0xFFFF becomes 0xFFF8FCF8, green keeping six bits.
        return 0xFF000000u | (v & 0xF800) << 8 | (v & 0x07E0) << 5 | (v & 0x001F) << 3;
    }
    static void Put(std::uint8_t* p, std::uint32_t c)
    {
        const std::uint32_t v = (c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F);
        Store16(p, v);
    }
};

template <> struct CFast<FAST_4444>
{
    static constexpr std::uint32_t bytes = 2;
    static std::uint32_t Get(const std::uint8_t* p)
    {
        const std::uint32_t v = Load16(p);
        // Each nibble becomes the high half of its byte: 0x1234 unpacks to 0x10203040. Put takes
        // the same high halves back, so a round trip changes nothing.
        return (v & 0xF000) << 16 | (v & 0x0F00) << 12 | (v & 0x00F0) << 8 | (v & 0x000F) << 4;
    }
    static void Put(std::uint8_t* p, std::uint32_t c)
    {
        const std::uint32_t v = (c >> 16 & 0xF000) | (c >> 12 & 0x0F00) | (c >> 8 & 0x00F0) | (c >> 4 & 0x000F);
        Store16(p, v);
    }
};

template <> struct CFast<FAST_888>
{
    static constexpr std::uint32_t bytes = 3;
    static std::uint32_t Get(const std::uint8_t* p)
    {
        // Stored as blue, green, red. Reading single bytes keeps the last pixel of a row from
        // touching a fourth byte beyond it.
        return 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    static void Put(std::uint8_t* p, std::uint32_t c)
    {
        p[0] = std::uint8_t(c);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c >> 16);
    }
};

template <> struct CFast<FAST_8888>
{
    static constexpr std::uint32_t bytes = 4;
    static std::uint32_t Get(const std::uint8_t* p)
    {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Put(std::uint8_t* p, std::uint32_t c) { std::memcpy(p, &c, 4); }
};

// Both layouts are fixed at compile time, so the loop makes no layout decision per pixel.
template <eFAST S, eFAST D> void FastRow(const std::uint8_t* s, std::uint8_t* d, std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x, s += CFast<S>::bytes, d += CFast<D>::bytes)
        CFast<D>::Put(d, CFast<S>::Get(s));
}

using FastRowFn = void (*)(const std::uint8_t*, std::uint8_t*, std::int32_t);

// Turns the run-time target layout into an instantiated row function for a fixed source; PickFast
// does the same for the source. Together they cover 25 pairs, chosen once per blit.
template <eFAST S> FastRowFn PickTarget(eFAST d)
{
    switch (d)
    {
    case FAST_1555:
        return &FastRow<S, FAST_1555>;
    case FAST_565:
        return &FastRow<S, FAST_565>;
    case FAST_4444:
        return &FastRow<S, FAST_4444>;
    case FAST_888:
        return &FastRow<S, FAST_888>;
    case FAST_8888:
        return &FastRow<S, FAST_8888>;
    default:
        return nullptr;
    }
}

FastRowFn PickFast(eFAST s, eFAST d)
{
    switch (s)
    {
    case FAST_1555:
        return PickTarget<FAST_1555>(d);
    case FAST_565:
        return PickTarget<FAST_565>(d);
    case FAST_4444:
        return PickTarget<FAST_4444>(d);
    case FAST_888:
        return PickTarget<FAST_888>(d);
    case FAST_8888:
        return PickTarget<FAST_8888>(d);
    default:
        return nullptr;
    }
}

// Byte indices through a palette already converted to the target layout.
void TableRow(const std::uint32_t* table, const std::uint8_t* s, std::uint8_t* d, std::int32_t width,
              std::uint32_t targetBytes)
{
    // The table entries already hold target pixels in their low bytes, so a row is one lookup and
    // one store per pixel. A byte index cannot leave a table of 256 entries, which is why no bound
    // is tested here. Targets of one or three bytes take the last branch.
    if (targetBytes == 2)
        for (std::int32_t x = 0; x < width; ++x, d += 2)
        {
            const std::uint16_t v = std::uint16_t(table[s[x]]);
            std::memcpy(d, &v, 2);
        }
    else if (targetBytes == 4)
        for (std::int32_t x = 0; x < width; ++x, d += 4)
            std::memcpy(d, &table[s[x]], 4);
    else
        for (std::int32_t x = 0; x < width; ++x, d += targetBytes)
            WriteLE(d, targetBytes, table[s[x]]);
}

// The byte of a four-byte pixel that holds an eight-bit channel: 0 to 3, -1 for an absent
// channel, -2 for a channel that is not a whole byte.
int ChannelByte(std::uint32_t mask)
{
    if (mask == 0)
        return -1;
    // 0x00FF0000 gives 2. A mask such as 0xF800 matches no byte and gives -2, which sends
    // ReduceByBytes back to the general path.
    for (int b = 0; b < 4; ++b)
        if (mask == 0xFFu << (8 * b))
            return b;
    return -2;
}

// The mip step between equal four-byte layouts: each byte the truncated average of its 2 x 2
// block; a byte that holds no channel becomes 0.
void HalveSameLayout(const CREImage& source, CREImage& target, const int* channelBytes)
{
    // The layouts are equal, so bytes can be averaged in place without knowing which channel they
    // hold. keep blanks the bytes no mask claims, as the general path would.
    std::uint8_t keep[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c)
        if (channelBytes[c] >= 0)
            keep[channelBytes[c]] = 0xFF;
    for (std::uint32_t ty = 0; ty < target.uiHeight; ++ty)
    {
        const std::uint8_t* s0 = source.Row(2 * ty);
        const std::uint8_t* s1 = source.Row(2 * ty + 1);
        std::uint8_t* d = target.Row(ty);
        // Two source pixels are eight bytes, one target pixel four. Bytes 10, 11, 12 and 14 sum to
        // 47 and give 47 >> 2 = 11. This requires a source exactly twice the target in both
        // directions, which the caller has established.
        for (std::uint32_t tx = 0; tx < target.uiWidth; ++tx, s0 += 8, s1 += 8, d += 4)
            for (int b = 0; b < 4; ++b)
                d[b] = std::uint8_t(((s0[b] + s0[4 + b] + s1[b] + s1[4 + b]) >> 2) & keep[b]);
    }
}

// Reduction between four-byte layouts whose channels are whole bytes: per-byte sums in place of
// the mask arithmetic. Same result as the general path.
bool ReduceByBytes(const CREImage& source, CREImage& target, std::uint32_t fx, std::uint32_t fy, std::uint32_t k)
{
    const CREPixelFormat& f = source.format;
    const CREPixelFormat& t = target.format;
    // False means only that this shortcut does not apply. It is decided before the first write, so
    // the caller can still run the general path on an untouched target.
    if (source.IsPalettised() || f.bytesPerPixel != 4 || t.bytesPerPixel != 4)
        return false;
    const std::uint32_t sm[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    const std::uint32_t tm[4] = {t.redMask, t.greenMask, t.blueMask, t.alphaMask};
    int from[4], to[4];
    for (int c = 0; c < 4; ++c)
    {
        from[c] = ChannelByte(sm[c]);
        to[c] = ChannelByte(tm[c]);
        if (from[c] == -2 || to[c] == -2)
            return false;
    }
    // Requires equal formats as well as a factor of two both ways, since bytes keep their
    // positions in the halving loop.
    if (fx == 2 && fy == 2 && f == t)
    {
        HalveSameLayout(source, target, from);
        return true;
    }
    for (std::uint32_t ty = 0; ty < target.uiHeight; ++ty)
    {
        std::uint8_t* d = target.Row(ty);
        for (std::uint32_t tx = 0; tx < target.uiWidth; ++tx, d += 4)
        {
            // Summed by byte position, not by channel; from and to reorder the bytes once per
            // target pixel. The largest block, 4096 x 4096 bytes of 255, sums to 4278190080 and
            // still fits 32 bits.
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t by = 0; by < fy; ++by)
            {
                const std::uint8_t* s = source.Row(ty * fy + by) + std::size_t(tx) * fx * 4;
                for (std::uint32_t bx = 0; bx < fx; ++bx, s += 4)
                {
                    sum[0] += s[0];
                    sum[1] += s[1];
                    sum[2] += s[2];
                    sum[3] += s[3];
                }
            }
            std::uint32_t value = 0;
            // A channel missing on either side is left at zero, so a source without alpha gives
            // alpha 0 here.
            for (int c = 0; c < 4; ++c)
                if (to[c] >= 0 && from[c] >= 0)
                    value |= (sum[from[c]] >> k) << (8 * to[c]);
            std::memcpy(d, &value, 4);
        }
    }
    return true;
}

bool SourceReadable(const CREImage& source, std::uint32_t minimumIndexBits)
{
    if (!source.HasPixels() || !UsableLayout(source.format))
        return false;
    if (!source.IsPalettised())
        return true;
    // An indexed source needs a palette with at least one entry, for the reader's fallback. Both
    // callers ask for 8 index bits or more because the reader steps in whole bytes; 1 and 4-bit
    // images are therefore refused.
    return source.pPalette && source.uiPaletteCount > 0 && source.uiPaletteBits >= minimumIndexBits &&
           source.uiPaletteBits <= 32;
}
} // namespace

// Returns false for unusable images or a rectangle that leaves the source, before anything is
// written. A target position partly or wholly outside the target is no error: the copy is clipped.
bool BlitImage(const CREImage& source, const tagRERect& rect, CREImage& target, const tagREPoint& at)
{
    if (target.IsPalettised() || !target.HasPixels() || !UsableLayout(target.format) || !SourceReadable(source, 8))
        return false;
    if (rect.x < 0 || rect.y < 0 || std::int64_t(rect.x) + rect.width > std::int64_t(source.uiWidth) ||
        std::int64_t(rect.y) + rect.height > std::int64_t(source.uiHeight))
        return false;

    // The clip is done in 64 bits so that position plus size cannot overflow. With at.x = -3, a
    // rectangle 10 wide and a target 5 wide, left is 0, right is min(7, 5) = 5 and sourceX is
    // rect.x + 3.
    const std::int64_t left = std::max<std::int64_t>(at.x, 0);
    const std::int64_t top = std::max<std::int64_t>(at.y, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(at.x) + rect.width, target.uiWidth);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(at.y) + rect.height, target.uiHeight);
    if (right <= left || bottom <= top)
        return true;
    const std::int32_t width = std::int32_t(right - left);
    const std::int32_t height = std::int32_t(bottom - top);
    const std::uint32_t sourceX = std::uint32_t(rect.x + (left - at.x));
    const std::uint32_t sourceY = std::uint32_t(rect.y + (top - at.y));

    const CPixelReader reader(source);
    const std::uint32_t sourceStep = reader.PixelBytes();
    const std::uint32_t targetStep = target.format.bytesPerPixel;
    const std::uint8_t* s = source.Row(sourceY) + std::size_t(sourceX) * sourceStep;
    std::uint8_t* d = target.Row(std::uint32_t(top)) + std::size_t(left) * targetStep;
    const std::int64_t sourceRowStep = source.RowStep();
    const std::int64_t targetRowStep = target.RowStep();

    // Palettised sources are kept out of this and the next shortcut: their format describes
    // palette entries, so an equal format would not make the index bytes valid target pixels.
    if (!source.IsPalettised() && source.format == target.format)
    {
        // memmove permits source and target spans of a row to overlap.
        for (std::int32_t y = 0; y < height; ++y, s += sourceRowStep, d += targetRowStep)
            std::memmove(d, s, std::size_t(width) * targetStep);
        return true;
    }
    if (!source.IsPalettised())
    {
        if (FastRowFn row = PickFast(FastLayout(source.format.code), FastLayout(target.format.code)))
        {
            for (std::int32_t y = 0; y < height; ++y, s += sourceRowStep, d += targetRowStep)
                row(s, d, width);
            return true;
        }
    }
    const CREPixelFormat& f = source.format;
    const CREPixelFormat& t = target.format;
    // Built once per blit, one map for each of red, green, blue and alpha; GeneralRow joins their
    // results with OR.
    const CChannelMap maps[4] = {
        CChannelMap(f.redMask, f.redShift, f.redBits, t.redMask, t.redShift, t.redBits),
        CChannelMap(f.greenMask, f.greenShift, f.greenBits, t.greenMask, t.greenShift, t.greenBits),
        CChannelMap(f.blueMask, f.blueShift, f.blueBits, t.blueMask, t.blueShift, t.blueBits),
        CChannelMap(f.alphaMask, f.alphaShift, f.alphaBits, t.alphaMask, t.alphaShift, t.alphaBits),
    };
    if (source.IsPalettised() && source.uiPaletteBits == 8)
    {
        // Byte indices: convert the palette once and copy converted entries.
        std::uint32_t table[256];
        // All 256 entries are filled even for a shorter palette, since a pixel byte may hold any
        // value; the reader turns indices past the end into entry 0.
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            const std::uint8_t entry[4] = {std::uint8_t(i)};
            std::uint8_t converted[4];
            // Converted as one pixel written four bytes wide whatever the target's size. The
            // target masks leave the unused high bytes zero, and TableRow later stores only as
            // many bytes as the target needs.
            GeneralRow(reader, maps, entry, converted, 1, 4);
            table[i] = ReadLE(converted, 4);
        }
        for (std::int32_t y = 0; y < height; ++y, s += sourceRowStep, d += targetRowStep)
            TableRow(table, s, d, width, targetStep);
        return true;
    }
    // Left for here are direct layouts without a fast row and palettes whose indices are wider
    // than 8 bits.
    for (std::int32_t y = 0; y < height; ++y, s += sourceRowStep, d += targetRowStep)
        GeneralRow(reader, maps, s, d, width, targetStep);
    return true;
}

// Shrinks the whole source to the target's size, converting the format on the way. Equal sizes are
// allowed and give a plain conversion with blocks of one pixel.
bool ReduceImage(const CREImage& source, CREImage& target)
{
    if (target.IsPalettised() || !target.HasPixels() || !UsableLayout(target.format) || !SourceReadable(source, 8))
        return false;
    // Powers of two make both factors whole numbers and the block size a power of two, so dividing
    // by it is a shift.
    if (!IsPowerOfTwo(source.uiWidth) || !IsPowerOfTwo(source.uiHeight) || !IsPowerOfTwo(target.uiWidth) ||
        !IsPowerOfTwo(target.uiHeight))
        return false;
    // Enlarging is refused. The limit of 4096 keeps a block at no more than 2^24 pixels, so sums
    // of eight-bit values fit 32 bits.
    if (source.uiWidth < target.uiWidth || source.uiHeight < target.uiHeight || source.uiWidth > 4096 ||
        source.uiHeight > 4096)
        return false;

    const std::uint32_t fx = source.uiWidth / target.uiWidth;
    const std::uint32_t fy = source.uiHeight / target.uiHeight;
    std::uint32_t k = 0;
    // k is the base-2 logarithm of the block size: factors 4 and 2 make 8 pixels and k = 3; equal
    // sizes give k = 0.
    while ((1u << k) < fx * fy)
        ++k;

    if (ReduceByBytes(source, target, fx, fy, k))
        return true;
    const CREPixelFormat& f = source.format;
    const CREPixelFormat& t = target.format;
    // Each source channel's top eight bits, summed over the block, then scaled back to the
    // target channel: the block average truncated to the target's width.
    const std::uint32_t srcMask[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    // The same alignment as in CChannelMap, split in two because the summing happens between the
    // shift up and the shift down.
    const std::uint32_t srcLeft[4] = {
        32 - std::min(32u, f.redShift + f.redBits), 32 - std::min(32u, f.greenShift + f.greenBits),
        32 - std::min(32u, f.blueShift + f.blueBits), 32 - std::min(32u, f.alphaShift + f.alphaBits)};
    const std::uint32_t dstMask[4] = {t.redMask, t.greenMask, t.blueMask, t.alphaMask};
    const std::uint32_t dstRight[4] = {
        32 - std::min(32u, t.redShift + t.redBits), 32 - std::min(32u, t.greenShift + t.greenBits),
        32 - std::min(32u, t.blueShift + t.blueBits), 32 - std::min(32u, t.alphaShift + t.alphaBits)};

    // The palette is resolved before summing, so colours are averaged and not indices.
    const CPixelReader reader(source);
    const std::uint32_t sourceStep = reader.PixelBytes();
    const std::uint32_t targetStep = t.bytesPerPixel;
    for (std::uint32_t ty = 0; ty < target.uiHeight; ++ty)
    {
        std::uint8_t* d = target.Row(ty);
        for (std::uint32_t tx = 0; tx < target.uiWidth; ++tx, d += targetStep)
        {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t by = 0; by < fy; ++by)
            {
                const std::uint8_t* s = source.Row(ty * fy + by) + std::size_t(tx) * fx * sourceStep;
                for (std::uint32_t bx = 0; bx < fx; ++bx, s += sourceStep)
                {
                    const std::uint32_t v = reader.Read(s);
                    // The channel is aligned at bit 31 and its top byte taken: five full bits
                    // count as 0xF8, and bits below the top eight are dropped before the sum.
                    for (int c = 0; c < 4; ++c)
                        sum[c] += std::uint32_t(((std::uint64_t(v & srcMask[c]) << srcLeft[c]) & 0xFFFFFFFFu) >> 24);
                }
            }
            std::uint32_t value = 0;
            // Shifting by 24 - k divides by the block size and puts the average's top bit at bit
            // 31 in one step. It cannot overflow, as the sum is at most 255 * 2^k. A sum of 47
            // with k = 2 becomes 47 << 22; for red of A8R8G8B8 the shift down by 8 and the mask
            // leave 0x0B0000, which is 11, the truncated average.
            for (int c = 0; c < 4; ++c)
                value |= std::uint32_t((std::uint64_t(sum[c] << (24 - k)) & 0xFFFFFFFFu) >> dstRight[c]) & dstMask[c];
            WriteLE(d, targetStep, value);
        }
    }
    return true;
}
} // namespace pw
