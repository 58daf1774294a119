// Small BMP and TGA writers for the tests, written from the formats' own rules, and a pixel
// reader that does not use the engine's conversion code.
#pragma once

#include "REImage.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace fixtures
{
using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// The test picture: every channel a multiple of 8 so that 5- and 6-bit layouts hold it exactly.
inline std::uint32_t Colour(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t r = (x * 40 + 8) & 0xF8, g = (y * 60 + 12) & 0xF8, b = ((x + y) * 24 + 16) & 0xF8;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Writes one pixel of a layout given as the value's little-endian bytes.
inline void PutValue(std::uint8_t* p, std::uint32_t bytes, std::uint32_t v)
{
    for (std::uint32_t i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

struct CBmpSpec
{
    std::uint32_t bits = 24;
    std::uint32_t width = 5, height = 3;
    bool topDown = false;
    bool core = false; // 12-byte core header instead of the 40-byte info header
    std::uint32_t compression = 0;
    std::uint32_t masks[3] = {0, 0, 0};
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> palette; // X8R8G8B8 entries
    // The stored value of a pixel (an index for palettised images).
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> value;
};

inline Bytes WriteBmp(const CBmpSpec& s)
{
    const std::uint32_t headerSize = s.core ? 12 : 40;
    const std::uint32_t maskBytes = s.compression == 3 ? 12 : 0;
    const std::uint32_t entry = s.core ? 3 : 4;
    const std::uint32_t paletteOffset = 14 + headerSize + maskBytes;
    const std::uint32_t pixelOffset = paletteOffset + entry * std::uint32_t(s.palette.size());
    const std::uint32_t pitch = ((s.bits * s.width + 7) / 8 + 3) / 4 * 4;
    Bytes b(pixelOffset + pitch * s.height, 0);
    Put16(b, 0, 0x4D42);
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, pixelOffset);
    Put32(b, 14, headerSize);
    if (s.core)
    {
        Put16(b, 18, s.width);
        Put16(b, 20, s.height);
        Put16(b, 22, 1);
        Put16(b, 24, s.bits);
    }
    else
    {
        Put32(b, 18, s.width);
        Put32(b, 22, s.topDown ? std::uint32_t(-std::int32_t(s.height)) : s.height);
        Put16(b, 26, 1);
        Put16(b, 28, s.bits);
        Put32(b, 30, s.compression);
        Put32(b, 34, pitch * s.height);
        Put32(b, 46, s.coloursUsed);
        for (int i = 0; i < 3 && maskBytes; ++i)
            Put32(b, 54 + 4 * i, s.masks[i]);
    }
    for (std::size_t i = 0; i < s.palette.size(); ++i)
        PutValue(&b[paletteOffset + entry * i], entry, s.palette[i]);
    for (std::uint32_t y = 0; y < s.height; ++y)
    {
        const std::uint32_t memoryRow = s.topDown ? y : s.height - 1 - y;
        std::uint8_t* row = &b[pixelOffset + memoryRow * pitch];
        for (std::uint32_t x = 0; x < s.width; ++x)
        {
            const std::uint32_t v = s.value(x, y);
            if (s.bits < 8)
            {
                const std::uint32_t bit = x * s.bits;
                row[bit / 8] |= std::uint8_t(v << (8 - s.bits - bit % 8));
            }
            else
                PutValue(row + x * s.bits / 8, s.bits / 8, v);
        }
    }
    return b;
}

struct CTgaSpec
{
    std::uint32_t type = 2;
    std::uint32_t depth = 24;
    std::uint32_t width = 5, height = 3;
    std::uint32_t descriptor = 0; // 0x20: top-down; low bits: alpha bits
    std::uint32_t idLength = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t firstEntry = 0;
    std::vector<std::uint32_t> colourMap; // all mapLength entries, entrySize bits each
    std::function<std::uint32_t(std::uint32_t, std::uint32_t)> value;
};

inline Bytes WriteTga(const CTgaSpec& s)
{
    const std::uint32_t mapBytes = std::uint32_t(s.colourMap.size()) * s.entrySize / 8;
    const std::uint32_t pixelOffset = 18 + s.idLength + mapBytes;
    const std::uint32_t pitch = s.width * s.depth / 8;
    Bytes b(pixelOffset + pitch * s.height, 0);
    b[0] = std::uint8_t(s.idLength);
    b[1] = s.colourMap.empty() ? 0 : 1;
    b[2] = std::uint8_t(s.type);
    Put16(b, 3, s.firstEntry);
    Put16(b, 5, std::uint32_t(s.colourMap.size()));
    b[7] = std::uint8_t(s.entrySize);
    Put16(b, 12, s.width);
    Put16(b, 14, s.height);
    b[16] = std::uint8_t(s.depth);
    b[17] = std::uint8_t(s.descriptor);
    for (std::uint32_t i = 0; i < s.idLength; ++i)
        b[18 + i] = std::uint8_t('a' + i);
    for (std::size_t i = 0; i < s.colourMap.size(); ++i)
        PutValue(&b[18 + s.idLength + i * s.entrySize / 8], s.entrySize / 8, s.colourMap[i]);
    const bool topDown = (s.descriptor & 0x20) != 0;
    for (std::uint32_t y = 0; y < s.height; ++y)
    {
        const std::uint32_t memoryRow = topDown ? y : s.height - 1 - y;
        for (std::uint32_t x = 0; x < s.width; ++x)
            PutValue(&b[pixelOffset + memoryRow * pitch + x * s.depth / 8], s.depth / 8, s.value(x, y));
    }
    return b;
}

// A25 R8G8B8 colour in other layouts, channels taken from their top bits.
inline std::uint32_t To555(std::uint32_t c)
{
    return (c >> 9 & 0x7C00) | (c >> 6 & 0x03E0) | (c >> 3 & 0x001F);
}
inline std::uint32_t To565(std::uint32_t c)
{
    return (c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F);
}

// Pixel (x, y from the top) of a decoded view as 8-bit channels at the top of each byte, read by
// masks directly, palettes included; alpha 0 when the layout has none.
inline std::uint32_t PixelAt(const CREImage& image, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* row = image.Row(y);
    auto read = [](const std::uint8_t* p, std::uint32_t bytes)
    {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < bytes; ++i)
            v |= std::uint32_t(p[i]) << (8 * i);
        return v;
    };
    std::uint32_t v;
    const CREPixelFormat& f = image.format;
    if (image.uiPaletteBits)
    {
        std::uint32_t index;
        if (image.uiPaletteBits < 8)
        {
            const std::uint32_t bit = x * image.uiPaletteBits;
            index = (row[bit / 8] >> (8 - image.uiPaletteBits - bit % 8)) & ((1u << image.uiPaletteBits) - 1);
        }
        else
            index = read(row + x * image.uiPaletteBits / 8, image.uiPaletteBits / 8);
        v = read(static_cast<const std::uint8_t*>(image.pPalette) + index * f.bytesPerPixel, f.bytesPerPixel);
    }
    else
        v = read(row + x * f.bytesPerPixel, f.bytesPerPixel);
    auto channel = [v](std::uint32_t mask) -> std::uint32_t
    {
        if (!mask)
            return 0;
        std::uint32_t shift = 0;
        while (!(mask >> shift & 1))
            ++shift;
        std::uint32_t bits = 0;
        while (shift + bits < 32 && (mask >> (shift + bits) & 1))
            ++bits;
        const std::uint32_t c = (v & mask) >> shift;
        return bits >= 8 ? c >> (bits - 8) : c << (8 - bits);
    };
    return channel(f.alphaMask) << 24 | channel(f.redMask) << 16 | channel(f.greenMask) << 8 | channel(f.blueMask);
}
} // namespace fixtures
