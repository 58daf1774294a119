// A view of pixels in memory. It never allocates or frees them: decoders point it into a file
// image, encoders into a file buffer, devices into a locked surface.
#pragma once

#include "REPixelFormat.h"
#include "RERect.h"

#include <cstdint>

struct CREImage
{
    std::uint32_t uiWidth = 0;
    std::uint32_t uiHeight = 0;
    bool bTopDown = true;            // the first row in memory is the top row
    CREPixelFormat format;           // for a palettised image: the layout of one palette entry
    std::uint32_t uiPaletteBits = 0; // bits per pixel index; 0 = no palette
    std::int32_t iPitch = 0;         // bytes from one row in memory to the next
    void* pPixels = nullptr;         // first byte of the first row in memory
    std::uint32_t uiPaletteCount = 0;
    const void* pPalette = nullptr;

    bool HasPixels() const { return pPixels != nullptr; }
    bool IsPalettised() const { return uiPaletteBits != 0; }

    // Row y counted from the top, whatever the memory order.
    std::uint8_t* Row(std::uint32_t y) const
    {
        const std::int64_t memoryRow = bTopDown ? std::int64_t(y) : std::int64_t(uiHeight) - 1 - y;
        return static_cast<std::uint8_t*>(pPixels) + memoryRow * iPitch;
    }
    // Step from one top-down row to the next.
    std::int64_t RowStep() const { return bTopDown ? iPitch : -std::int64_t(iPitch); }
};
