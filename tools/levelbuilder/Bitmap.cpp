/*
 * Encodes pictures as uncompressed BMP files, paints repeating patterns into them, and judges from
 * a texture file's header and length whether it can be loaded. The encoder and the checker share
 * the little-endian helpers, which index without a bounds test, so the buffer must be sized or
 * measured before they are called. Painting first validates the pattern and its values, then
 * computes each pixel from its position alone, so equal input gives equal pixels. Failures come
 * back as text for the caller to report.
 */
#include "Bitmap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace levels
{
namespace
{
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t Get16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return Get16(b, at) | Get16(b, at + 2) << 16;
}
bool PowerOfTwo(long v)
{
    // Clearing the lowest set bit leaves zero only for a power of two: 16 & 15 is 0, but 12 & 11
    // is 8. Zero would pass that test, hence v > 0.
    return v > 0 && (v & (v - 1)) == 0;
}
// A small fixed grain so that painted surfaces do not look flat: -1 .. 1 from the position.
double Grain(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 16 bits, 0 to 65535, divided by 32767.5 span 0 to 2, so the result lies between -1
    // and 1.
    return double((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0;
}
std::uint32_t Shade(std::uint32_t colour, double factor)
{
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0})
    {
        double c = double((colour >> shift) & 0xFF) * factor;
        // Without the clamp a bright channel would spill into the one above it. The conversion
        // below truncates: 128 * 1.06 = 135.68 becomes 135.
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        out |= std::uint32_t(c) << shift;
    }
    return out;
}
} // namespace

std::vector<std::uint8_t> EncodeBmp(const Picture& p)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const std::size_t pitch = (std::size_t(p.width) * 3 + 3) & ~std::size_t(3);
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill also supplies the
    // row padding and the compression field, where 0 means uncompressed.
    std::vector<std::uint8_t> b(54 + pitch * p.height, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, std::uint32_t(p.width));
    Put32(b, 22, std::uint32_t(p.height));
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    Put32(b, 34, std::uint32_t(pitch * p.height));
    for (int y = 0; y < p.height; ++y)
    {
        // A positive height in the header means bottom-up rows, so picture row 0 goes last in the
        // file.
        std::uint8_t* row = b.data() + 54 + pitch * std::size_t(p.height - 1 - y);
        for (int x = 0; x < p.width; ++x)
        {
            const std::uint32_t c = p.At(x, y);
            row[3 * x] = std::uint8_t(c), row[3 * x + 1] = std::uint8_t(c >> 8), row[3 * x + 2] = std::uint8_t(c >> 16);
        }
    }
    return b;
}

bool Paint(Picture* picture, const std::string& pattern, const std::vector<double>& n,
           const std::vector<std::uint32_t>& c, std::string* why)
{
    struct Shape
    {
        const char* name;
        std::size_t numbers, colours;
    };
    static const Shape shapes[] = {{"solid", 0, 1},  {"checker", 1, 2}, {"stripes", 1, 2},
                                   {"bricks", 3, 2}, {"planks", 1, 2},  {"waves", 1, 2}};
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
        if (pattern == s.name)
            shape = &s;
    if (!shape)
    {
        *why = "unknown pattern '" + pattern + "' (solid, checker, stripes, bricks, planks or waves)";
        return false;
    }
    // The pixel loop reads n and c by fixed index, relying on these exact counts.
    if (n.size() != shape->numbers || c.size() != shape->colours)
    {
        *why = "the pattern '" + pattern + "' takes " + std::to_string(shape->numbers) + " sizes and " +
               std::to_string(shape->colours) + " colours";
        return false;
    }
    // The sizes are divisors below. The negated comparison refuses NaN as well as values under 1.
    for (double v : n)
        if (!(v >= 1))
        {
            *why = "the sizes of a pattern are at least 1 pixel";
            return false;
        }
    Picture& p = *picture;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            std::uint32_t colour = c[0];
            double grain = 0.06;
            if (pattern == "checker")
                colour = c[(int(x / n[0]) + int(y / n[0])) % 2];
            else if (pattern == "stripes")
                colour = c[int(x / n[0]) % 2];
            else if (pattern == "bricks")
            {
                const int row = int(y / n[1]);
                // Odd rows move by half a brick. With bricks of 32 x 16 and mortar 2, pixel (20,
                // 17) is in row 1, bx is 36 mod 32 = 4 and by is 1, so it is mortar.
                const double shift = (row % 2) ? n[0] / 2 : 0;
                const double bx = std::fmod(x + shift, n[0]), by = std::fmod(double(y), n[1]);
                const bool mortar = bx < n[2] || by < n[2];
                // Grain takes the brick's column and row here, not the pixel's, so a whole brick
                // gets one tint.
                colour = mortar ? c[1] : Shade(c[0], 1.0 + 0.08 * Grain(int((x + shift) / n[0]), row));
            }
            else if (pattern == "planks")
            {
                const double bx = std::fmod(double(x), n[0]);
                // The first pixel column of a plank is the gap. The 2.1 per plank shifts the sine
                // so that neighbouring planks do not shade alike.
                colour = bx < 1 ? c[1] : Shade(c[0], 1.0 + 0.1 * std::sin(y * 0.35 + int(x / n[0]) * 2.1));
            }
            else if (pattern == "waves")
            {
                const double t = 0.5 + 0.5 * std::sin(6.283185307179586 * (x + 0.5 * y) / n[0]);
                std::uint32_t mix = 0;
                for (int shift : {16, 8, 0})
                {
                    const double a = (c[0] >> shift) & 0xFF, b = (c[1] >> shift) & 0xFF;
                    // t stays within 0 to 1, so the mix lies between the two channels and needs no
                    // clamp.
                    mix |= std::uint32_t(a + (b - a) * t) << shift;
                }
                colour = mix;
                grain = 0.02;
            }
            p.At(x, y) = Shade(colour, 1.0 + grain * Grain(x, y));
        }
    return true;
}

std::string CheckTextureFile(const std::string& name, const std::vector<std::uint8_t>& b, int* width, int* height)
{
    *width = *height = 0;
    // The name alone picks the format, and case matters: "wall.TGA" is checked as a BMP.
    const bool tga = name.size() >= 3 && name.compare(name.size() - 3, 3, "tga") == 0;
    long w = 0, h = 0;
    if (tga)
    {
        if (b.size() < 18)
            return "the file is shorter than a TGA header";
        const int mapType = b[1], type = b[2], depth = b[16], origin = b[17] & 0x30;
        if (type == 9 || type == 10 || type == 11)
            return "run-length encoded TGA files are not read; save it uncompressed";
        if (mapType > 1 || (mapType == 0 && type != 2 && type != 3) || (mapType == 1 && type != 1))
            return "a TGA image of type " + std::to_string(type) + " is not read (true colour, grey or colour-mapped)";
        if (type == 3 && depth != 8)
            return "a grey TGA image must have 8 bits a pixel";
        if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
            return "a TGA pixel depth of " + std::to_string(depth) + " bits is not read (8, 16, 24 or 32)";
        if (origin != 0 && origin != 0x20)
            return "a TGA image with its origin on the right is not read";
        w = long(Get16(b, 12)), h = long(Get16(b, 14));
        const std::size_t mapBytes = mapType ? std::size_t(Get16(b, 5)) * b[7] / 8 : 0;
        // Pixels follow the header, the identification field of b[0] bytes and the colour map. A
        // 64 x 64 image of 24 bits with neither needs 18 + 12288 bytes.
        if (18 + b[0] + mapBytes + std::size_t(w) * h * depth / 8 > b.size())
            return "the TGA file is shorter than its pixels";
    }
    else
    {
        // 26 bytes hold the file header and the smallest info header of 12, which covers the reads
        // of that branch.
        if (b.size() < 26 || b[0] != 'B' || b[1] != 'M')
            return "not a BMP file (a texture whose name does not end in \"tga\" is read as BMP)";
        const std::uint32_t headerSize = Get32(b, 14);
        int bits = 0;
        if (headerSize == 12)
            w = long(Get16(b, 18)), h = long(Get16(b, 20)), bits = int(Get16(b, 24));
        else
        {
            if (b.size() < 54)
                return "the BMP file is shorter than its header";
            // A negative height marks top-down rows; just its size matters here.
            w = long(std::int32_t(Get32(b, 18))), h = std::labs(long(std::int32_t(Get32(b, 22))));
            bits = int(Get16(b, 28));
            const std::uint32_t compression = Get32(b, 30);
            // Compression 3 means channel masks, not packed data, so it is accepted for 16 and 32
            // bits.
            if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
                return "compressed BMP files are not read; save it uncompressed";
        }
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return "a BMP of " + std::to_string(bits) + " bits a pixel is not read";
        const std::size_t pitch = ((std::size_t(bits) * w + 7) / 8 + 3) & ~std::size_t(3);
        if (Get32(b, 10) + pitch * std::size_t(h) > b.size())
            return "the BMP file is shorter than its pixels";
    }
    // This also refuses sides of zero, which pass the length tests above.
    if (!PowerOfTwo(w) || !PowerOfTwo(h))
        return "its sides " + std::to_string(w) + " x " + std::to_string(h) +
               " are not powers of two (1, 2, 4 ... 256, 512)";
    *width = int(w), *height = int(h);
    return {};
}
} // namespace levels
