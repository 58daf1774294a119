// BMP and TGA decoders that make image views into a file image, and the header writers.
//
// Every field is read byte by byte at its offset (the headers are packed and unaligned). When the
// caller knows the file image's length, every offset, palette and row is checked against it and
// every palette index against the palette before anything is written to the output view.
#include "PixelwerkCore.h"

#include <algorithm>
#include <cstring>

namespace pw
{
namespace
{
// Bounded view of the file image that owns nothing, so the buffer must outlive it and each pointer
// taken from it. Has is the sole range check: U8, U16, U32 and At trust their offset, and a
// decoder must pass a Has covering a field before reading it. Has compares against the space left
// instead of adding: with 10 bytes, offset 8 and length 3 fail because 3 > 10 - 8.
class CBytes
{
public:
    CBytes(const void* data, std::size_t size) : m_p(static_cast<const std::uint8_t*>(data)), m_size(size) {}

    // True when [offset, offset + length) lies inside the buffer, without overflow.
    bool Has(std::uint64_t offset, std::uint64_t length) const { return offset <= m_size && length <= m_size - offset; }
    std::uint32_t U8(std::size_t at) const { return m_p[at]; }
    // Assembled from single bytes, so the result is little-endian on any host and the offset may
    // be odd.
    std::uint32_t U16(std::size_t at) const { return std::uint32_t(m_p[at]) | std::uint32_t(m_p[at + 1]) << 8; }
    std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
    const std::uint8_t* At(std::uint64_t at) const { return m_p + at; }

private:
    const std::uint8_t* m_p;
    std::size_t m_size;
};

void Put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Every index of an indexed image lies inside its palette.
bool IndicesInside(const std::uint8_t* pixels, std::uint64_t pitch, std::uint32_t width, std::uint32_t height,
                   std::uint32_t bits, std::uint32_t count)
{
    // Without a column there is no index to check, however many rows the header claims.
    if (width == 0 || (bits <= 16 && count >= (1u << bits)))
        return true;
    const std::uint32_t bytes = bits / 8;
    // Byte indices need no bit extraction, so the highest index of each row is gathered first and
    // compared with the palette size once per row.
    if (bits == 8)
    {
        for (std::uint32_t y = 0; y < height; ++y)
        {
            const std::uint8_t* row = pixels + y * pitch;
            std::uint8_t highest = 0;
            for (std::uint32_t x = 0; x < width; ++x)
                highest = std::max(highest, row[x]);
            if (width && highest >= count)
                return false;
        }
        return true;
    }
    for (std::uint32_t y = 0; y < height; ++y)
    {
        const std::uint8_t* row = pixels + y * pitch;
        for (std::uint32_t x = 0; x < width; ++x)
        {
            std::uint32_t index;
            if (bits < 8)
            {
                // Pixels below a byte are packed from the high bits down. With 4 bits, x = 3 gives
                // bit 12: byte 1, shift 8 - 4 - 4 = 0, the low nibble; x = 2 gives shift 4, the
                // high nibble.
                const std::uint32_t bit = x * bits;
                index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            }
            else
            {
                index = 0;
                // Wider indices are little-endian: the bytes 0x34 0x12 give 0x1234.
                for (std::uint32_t i = 0; i < bytes; ++i)
                    index |= std::uint32_t(row[x * bytes + i]) << (8 * i);
            }
            if (index >= count)
                return false;
        }
    }
    return true;
}

// Working result of a decoder. A failed decode may leave it half filled, which does no harm
// because DecodeBMP and DecodeTGA call Store only after success. The pointers refer into the
// caller's file image. When paletteBits is not zero, format describes the palette entries and the
// pixels are indices of paletteBits bits.
struct CDecoded
{
    std::uint32_t width = 0, height = 0;
    bool topDown = false;
    CREPixelFormat format;
    std::uint32_t paletteBits = 0, paletteCount = 0;
    std::int32_t pitch = 0;
    const std::uint8_t* pixels = nullptr;
    const std::uint8_t* palette = nullptr;

    void Store(CREImage& out) const
    {
        out.uiWidth = width;
        out.uiHeight = height;
        out.bTopDown = topDown;
        out.format = format;
        out.iPitch = pitch;
        // The view's pixel pointer is writable although the file came in as const; nothing is
        // copied, so a write through the view would change the file image itself.
        out.pPixels = const_cast<std::uint8_t*>(pixels);
        out.uiPaletteBits = paletteBits;
        out.pPalette = palette;
        out.uiPaletteCount = paletteCount;
    }
};

// Pixels and palette inside the buffer and every index inside the palette.
bool CheckLayout(const CBytes& b, std::uint64_t pixelOffset, std::uint64_t pitch, CDecoded& d,
                 std::uint64_t paletteOffset, std::uint64_t paletteBytes)
{
    // The pitch must fit the signed 32-bit field it is stored in. The limit also keeps pitch *
    // height within 64 bits, so the product given to Has cannot wrap.
    if (pitch > 0x7FFFFFFF || !b.Has(pixelOffset, pitch * d.height))
        return false;
    if (d.paletteBits && !b.Has(paletteOffset, paletteBytes))
        return false;
    d.pitch = std::int32_t(pitch);
    d.pixels = b.At(pixelOffset);
    if (d.paletteBits)
    {
        d.palette = b.At(paletteOffset);
        // Runs last because it reads every pixel, which is allowed only once the pixel range has
        // passed Has.
        if (!IndicesInside(d.pixels, pitch, d.width, d.height, d.paletteBits, d.paletteCount))
            return false;
    }
    return true;
}

std::uint64_t BMPPitch(std::uint64_t bits, std::uint64_t width)
{
    // Bits are rounded up to whole bytes, then bytes to a multiple of four. At 24 bits, 3 pixels
    // take 9 bytes and a pitch of 12; at 1 bit, 33 pixels take 5 bytes and a pitch of 8.
    return ((bits * width + 7) / 8 + 3) / 4 * 4;
}

bool DecodeCoreBMP(const CBytes& b, CDecoded& d)
{
    // 14 bytes of file header and 12 of core header; the fields below end at byte 25 and the
    // palette begins at 26.
    if (!b.Has(0, 26))
        return false;
    d.width = b.U16(18);
    d.height = b.U16(20);
    const std::uint32_t bits = b.U16(24);
    if (b.U16(22) != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return false;
    d.topDown = false;
    std::uint64_t paletteBytes = 0;
    if (bits == 24)
        d.format.SetCode(PF_R8G8B8);
    else
    {
        // Core palettes hold three-byte entries and have no count field, so the palette is always
        // full size: 4 bits mean 16 entries and 48 bytes.
        d.format.SetCode(PF_R8G8B8);
        d.paletteBits = bits;
        d.paletteCount = 1u << bits;
        paletteBytes = 3ull * d.paletteCount;
    }
    return CheckLayout(b, b.U32(10), BMPPitch(bits, d.width), d, 26, paletteBytes);
}

bool DecodeInfoBMP(const CBytes& b, std::uint32_t headerSize, CDecoded& d)
{
    // The last field read from the info header is the palette count at 46 to 49, hence 50 bytes.
    if (!b.Has(0, 50))
        return false;
    const std::int32_t width = std::int32_t(b.U32(18));
    const std::int32_t height = std::int32_t(b.U32(22));
    const std::uint32_t bits = b.U16(28);
    const std::uint32_t compression = b.U32(30);
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (width < 0 || height == INT32_MIN || b.U16(26) != 1)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // Only plain pixels and 16 or 32-bit pixels with explicit channel masks are accepted;
    // run-length compressed files are refused.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return false;
    d.width = std::uint32_t(width);
    d.height = std::uint32_t(height < 0 ? -height : height);
    // A negative height marks rows stored from the top down; its magnitude is the row count.
    d.topDown = height < 0;

    // Computed in 64 bits because headerSize comes straight from the file and could wrap a 32-bit
    // sum.
    const std::uint64_t paletteOffset = 14ull + headerSize;
    std::uint64_t paletteBytes = 0;
    if (compression == 3)
    {
        // The three masks lie directly behind the first 40 header bytes, beyond the range checked
        // so far. No alpha mask is taken from the file, so alpha is passed as zero.
        if (!b.Has(54, 12))
            return false;
        d.format.SetMasks(bits, b.U32(54), b.U32(58), b.U32(62), 0);
    }
    else if (bits == 32)
        d.format.SetCode(PF_X8R8G8B8);
    else if (bits == 24)
        d.format.SetCode(PF_R8G8B8);
    else if (bits == 16)
        d.format.SetCode(PF_X1R5G5B5);
    else
    {
        const std::uint32_t used = b.U32(46);
        d.format.SetCode(PF_X8R8G8B8);
        d.paletteBits = bits;
        // A count of zero stands for a full palette, 256 entries at 8 bits. A larger count from
        // the file is bounded only by the palette range check in CheckLayout.
        d.paletteCount = used ? used : 1u << bits;
        paletteBytes = 4ull * d.paletteCount;
    }
    return CheckLayout(b, b.U32(10), BMPPitch(bits, d.width), d, paletteOffset, paletteBytes);
}

bool DecodeBMPImage(const CBytes& b, CDecoded& d)
{
    if (!b.Has(0, 18) || b.U16(0) != 0x4D42)
        return false;
    const std::uint32_t headerSize = b.U32(14);
    // Size 12 selects the core header with its 16-bit dimensions; every other size is read with
    // the info header's field offsets.
    return headerSize == 12 ? DecodeCoreBMP(b, d) : DecodeInfoBMP(b, headerSize, d);
}

bool DecodeTGAImage(const CBytes& b, CDecoded& d)
{
    if (!b.Has(0, 18))
        return false;
    const std::uint32_t idLength = b.U8(0);
    const std::uint32_t mapType = b.U8(1);
    const std::uint32_t type = b.U8(2);
    const std::uint32_t firstEntry = b.U16(3);
    const std::uint32_t mapLength = b.U16(5);
    const std::uint32_t entrySize = b.U8(7);
    const std::uint32_t depth = b.U8(16);
    // The low four bits count alpha bits: for 32-bit pixels without a colour map, exactly 8
    // selects A8R8G8B8 and any other count X8R8G8B8. Bit 0x20 means the top row comes first, and
    // bit 0x10, rows running right to left, is refused.
    const std::uint32_t descriptor = b.U8(17);
    if (mapType > 1 || (descriptor & 0x30) == 0x10 || (descriptor & 0x30) == 0x30)
        return false;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    // Without a colour map only uncompressed true colour, or grey at 8 bits, passes. The mapped
    // branch accepts type 1 alone, so run-length types fail either way.
    if (mapType == 0 && !(type == 2 || (type == 3 && depth == 8)))
        return false;
    d.width = b.U16(12);
    d.height = b.U16(14);
    d.topDown = (descriptor & 0x20) != 0;

    const std::uint64_t mapStart = 18ull + idLength;
    // The pixels follow the ID field and the colour map: an ID of 10 bytes and 256 entries of 24
    // bits give 18 + 10 + 768 = 796.
    const std::uint64_t pixelOffset = mapStart + std::uint64_t(mapLength) * entrySize / 8;
    std::uint64_t paletteOffset = 0;
    std::uint64_t paletteBytes = 0;
    if (mapType == 1)
    {
        if (type != 1 || firstEntry >= mapLength)
            return false;
        if (entrySize == 16)
            d.format.SetCode(PF_X1R5G5B5);
        else if (entrySize == 24)
            d.format.SetCode(PF_R8G8B8);
        else if (entrySize == 32)
            d.format.SetCode(PF_X8R8G8B8);
        else
            return false;
        d.paletteBits = depth;
        d.paletteCount = mapLength - firstEntry;
        paletteOffset = mapStart + std::uint64_t(firstEntry) * entrySize / 8;
        paletteBytes = std::uint64_t(d.paletteCount) * entrySize / 8;
    }
    else if (depth == 8)
        d.format.SetCode(PF_L8);
    else if (depth == 16)
        d.format.SetCode(PF_X1R5G5B5);
    else if (depth == 24)
        d.format.SetCode(PF_R8G8B8);
    else
        d.format.SetCode((descriptor & 0x0F) == 8 ? PF_A8R8G8B8 : PF_X8R8G8B8);
    // TGA rows carry no padding, so the pitch is exactly the width in bytes.
    return CheckLayout(b, pixelOffset, std::uint64_t(d.width) * depth / 8, d, paletteOffset, paletteBytes);
}

// Zero marks a size that does not fit, rather than the largest value. SaveScreenshot and
// EncodeBMPHeader test for it, and a real size is never zero since the header is included.
std::uint32_t ClampTo32(std::uint64_t v)
{
    return v > 0xFFFFFFFFu ? 0 : std::uint32_t(v);
}
} // namespace

// The output view is written only on success; on failure it keeps its former contents. It points
// into the file, which must stay alive while the view is used.
bool DecodeBMP(const void* file, std::size_t size, CREImage& out)
{
    if (!file)
        return false;
    CDecoded d;
    if (!DecodeBMPImage(CBytes(file, size), d))
        return false;
    d.Store(out);
    return true;
}

bool DecodeTGA(const void* file, std::size_t size, CREImage& out)
{
    if (!file)
        return false;
    CDecoded d;
    if (!DecodeTGAImage(CBytes(file, size), d))
        return false;
    d.Store(out);
    return true;
}

// Zero when the file could not be addressed in 32 bits.
std::uint32_t GetBMPFileSize(const CREImage& image)
{
    const std::uint64_t pitch = (std::uint64_t(image.uiWidth) * image.format.bytesPerPixel + 3) / 4 * 4;
    return ClampTo32(54 + std::uint64_t(image.uiHeight) * pitch);
}

std::uint32_t GetTGAFileSize(const CREImage& image)
{
    return ClampTo32(18 + std::uint64_t(image.uiWidth) * image.uiHeight * image.format.bytesPerPixel);
}

bool EncodeBMPHeader(void* buffer, CREImage& image)
{
    const std::int32_t code = image.format.code;
    if (!buffer || (code != PF_X1R5G5B5 && code != PF_R8G8B8 && code != PF_X8R8G8B8))
        return false;
    // A size of zero means the total passes 32 bits. Refusing it here lets the pitch and image
    // size of an image with rows be computed below in 32 bits without wrapping.
    if (image.uiWidth > 0x7FFFFFFE || image.uiHeight > 0x7FFFFFFE || GetBMPFileSize(image) == 0)
        return false;
    const std::uint32_t pitch = (image.uiWidth * image.format.bytesPerPixel + 3) / 4 * 4;
    const std::uint32_t imageSize = image.uiHeight * pitch;
    std::uint8_t* p = static_cast<std::uint8_t*>(buffer);
    std::memset(p, 0, 54);
    Put16(p, 0x4D42);
    Put32(p + 2, 54 + imageSize);
    Put32(p + 10, 54);
    Put32(p + 14, 40);
    Put32(p + 18, image.uiWidth);
    // Top-down images store the negated height, the same sign rule DecodeInfoBMP reads. The limit
    // on the height above keeps the negation in range.
    Put32(p + 22, image.bTopDown ? std::uint32_t(-std::int32_t(image.uiHeight)) : image.uiHeight);
    Put16(p + 26, 1);
    Put16(p + 28, 8 * image.format.bytesPerPixel);
    Put32(p + 34, imageSize);
    // The image is made a view of the space behind the header, so the caller can fill in the
    // pixels afterwards. The buffer must hold GetBMPFileSize bytes for that.
    image.iPitch = std::int32_t(pitch);
    image.pPixels = p + 54;
    return true;
}

bool EncodeTGAHeader(void* buffer, CREImage& image)
{
    const std::int32_t code = image.format.code;
    if (!buffer || (code != PF_L8 && code != PF_X1R5G5B5 && code != PF_A1R5G5B5 && code != PF_R8G8B8 &&
                    code != PF_X8R8G8B8 && code != PF_A8R8G8B8))
        return false;
    // Width and height are stored in 16-bit fields.
    if (image.uiWidth > 0xFFFE || image.uiHeight > 0xFFFE)
        return false;
    std::uint8_t* p = static_cast<std::uint8_t*>(buffer);
    std::memset(p, 0, 18);
    p[2] = code == PF_L8 ? 3 : 2;
    Put16(p + 12, image.uiWidth);
    Put16(p + 14, image.uiHeight);
    p[16] = std::uint8_t(8 * image.format.bytesPerPixel);
    // Alpha bit count in the low nibble and row order in bit 0x20, where DecodeTGAImage looks for
    // them.
    p[17] = std::uint8_t((image.format.alphaBits & 0x0F) | (image.bTopDown ? 0x20 : 0));
    image.iPitch = std::int32_t(image.uiWidth * image.format.bytesPerPixel);
    image.pPixels = p + 18;
    image.uiPaletteBits = 0;
    image.uiPaletteCount = 0;
    image.pPalette = nullptr;
    return true;
}

// Compares just the last three characters, case included and without asking for a dot. Any other
// name, null too, makes DecodeByName take the file for a BMP.
bool IsTGAName(const char* name)
{
    if (!name)
        return false;
    const std::size_t n = std::strlen(name);
    return n >= 3 && std::strcmp(name + n - 3, "tga") == 0;
}

bool DecodeByName(const char* name, const void* file, std::size_t size, CREImage& out)
{
    return IsTGAName(name) ? DecodeTGA(file, size, out) : DecodeBMP(file, size, out);
}
} // namespace pw
