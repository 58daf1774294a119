// Pixel layouts described by channel masks, with a code into the fixed table of 19 layouts that
// textures, bitmaps, screenshots and the back buffer are spoken of by.
#pragma once

#include <cstdint>

// Layout codes of the fixed table; -1 is a layout that matches no row.
enum ePIXELFORMAT : std::int32_t
{
    PF_RGB332 = 0,
    PF_BGR233 = 1,
    PF_L8 = 2,
    PF_A4L4 = 3,
    PF_X1R5G5B5 = 4,
    PF_X1B5G5R5 = 5,
    PF_R5G6B5 = 6,
    PF_B5G6R5 = 7,
    PF_A4R4G4B4 = 8,
    PF_A4B4G4R4 = 9,
    PF_A1R5G5B5 = 10,
    PF_A1B5G5R5 = 11,
    PF_A8L8 = 12,
    PF_R8G8B8 = 13,
    PF_B8G8R8 = 14,
    PF_X8R8G8B8 = 15,
    PF_X8B8G8R8 = 16,
    PF_A8R8G8B8 = 17,
    PF_A8B8G8R8 = 18,
    PF_COUNT = 19,
    PF_UNKNOWN = -1
};

struct CREPixelFormat
{
    std::int32_t code;
    std::uint32_t bytesPerPixel;
    std::uint32_t redMask, redBits, redShift;
    std::uint32_t greenMask, greenBits, greenShift;
    std::uint32_t blueMask, blueBits, blueShift;
    std::uint32_t alphaMask, alphaBits, alphaShift;

    CREPixelFormat() { SetCode(PF_R5G6B5); }
    explicit CREPixelFormat(std::int32_t layout) { SetCode(layout); }
    // Copying recomputes the code from the masks, so a record always names its own layout.
    CREPixelFormat(const CREPixelFormat& o) noexcept
    {
        SetMasks(8 * o.bytesPerPixel, o.redMask, o.greenMask, o.blueMask, o.alphaMask);
    }
    CREPixelFormat& operator=(const CREPixelFormat& o) noexcept
    {
        SetMasks(8 * o.bytesPerPixel, o.redMask, o.greenMask, o.blueMask, o.alphaMask);
        return *this;
    }

    // A code outside the table falls back to R5G6B5.
    void SetCode(std::int32_t layout)
    {
        if (layout < 0 || layout >= PF_COUNT)
            layout = PF_R5G6B5;
        const Row& row = Table()[layout];
        code = layout;
        bytesPerPixel = row.bytes;
        redMask = row.r;
        greenMask = row.g;
        blueMask = row.b;
        alphaMask = row.a;
        ComputeShifts();
    }

    void SetMasks(std::uint32_t bitsPerPixel, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
    {
        bytesPerPixel = bitsPerPixel / 8;
        redMask = r;
        greenMask = g;
        blueMask = b;
        alphaMask = a;
        code = PF_UNKNOWN;
        for (std::int32_t i = 0; i < PF_COUNT; ++i)
        {
            const Row& row = Table()[i];
            if (row.bytes == bytesPerPixel && row.r == r && row.g == g && row.b == b && row.a == a)
            {
                code = i;
                break;
            }
        }
        ComputeShifts();
    }

    // The layout a texture or display of the given depth gets.
    void SetFromDepth(std::uint32_t bitsPerPixel, bool bAlpha, bool bFiveBit)
    {
        switch (bitsPerPixel)
        {
        case 8:
            SetCode(PF_L8);
            break;
        case 24:
            SetCode(PF_R8G8B8);
            break;
        case 32:
            SetCode(bAlpha ? PF_A8R8G8B8 : PF_X8R8G8B8);
            break;
        default:
            if (bFiveBit)
                SetCode(bAlpha ? PF_A1R5G5B5 : PF_X1R5G5B5);
            else
                SetCode(bAlpha ? PF_A4R4G4B4 : PF_R5G6B5);
            break;
        }
    }

    void ComputeShifts()
    {
        const std::uint32_t limit = 8 * bytesPerPixel;
        Channel(redMask, limit, redBits, redShift);
        Channel(greenMask, limit, greenBits, greenShift);
        Channel(blueMask, limit, blueBits, blueShift);
        Channel(alphaMask, limit, alphaBits, alphaShift);
    }

    // Equal layouts; the code is not compared.
    bool operator==(const CREPixelFormat& o) const
    {
        return bytesPerPixel == o.bytesPerPixel && redMask == o.redMask && greenMask == o.greenMask &&
               blueMask == o.blueMask && alphaMask == o.alphaMask;
    }
    bool operator!=(const CREPixelFormat& o) const { return !(*this == o); }

private:
    struct Row
    {
        std::uint32_t bytes, r, g, b, a;
    };
    static const Row* Table()
    {
        static const Row rows[PF_COUNT] = {
            {1, 0xE0, 0x1C, 0x03, 0},
            {1, 0x07, 0x38, 0xC0, 0},
            {1, 0xFF, 0, 0, 0},
            {1, 0x0F, 0, 0, 0xF0},
            {2, 0x7C00, 0x03E0, 0x001F, 0},
            {2, 0x001F, 0x03E0, 0x7C00, 0},
            {2, 0xF800, 0x07E0, 0x001F, 0},
            {2, 0x001F, 0x07E0, 0xF800, 0},
            {2, 0x0F00, 0x00F0, 0x000F, 0xF000},
            {2, 0x000F, 0x00F0, 0x0F00, 0xF000},
            {2, 0x7C00, 0x03E0, 0x001F, 0x8000},
            {2, 0x001F, 0x03E0, 0x7C00, 0x8000},
            {2, 0x00FF, 0, 0, 0xFF00},
            {3, 0xFF0000, 0x00FF00, 0x0000FF, 0},
            {3, 0x0000FF, 0x00FF00, 0xFF0000, 0},
            {4, 0xFF0000, 0x00FF00, 0x0000FF, 0},
            {4, 0x0000FF, 0x00FF00, 0xFF0000, 0},
            {4, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000u},
            {4, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000u},
        };
        return rows;
    }

    // The shift is the lowest set bit below the pixel's width; the bit count the run of set bits
    // from there. A mask with no bit inside the pixel is treated as absent.
    static void Channel(std::uint32_t mask, std::uint32_t limit, std::uint32_t& bits, std::uint32_t& shift)
    {
        shift = 0;
        while (shift < limit && shift < 32 && !(mask & (1u << shift)))
            ++shift;
        bits = 0;
        if (shift >= limit || shift >= 32)
        {
            shift = limit;
            return;
        }
        while (shift + bits < 32 && (mask & (1u << (shift + bits))))
            ++bits;
    }
};
