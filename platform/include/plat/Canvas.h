// A picture in memory that a window paints itself with, outside any render device: filled with
// a background and written on as GDI writes text, then shown with Window::Paint.
#pragma once

#include "plat/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat
{
class Font;

class PLAT_API Canvas
{
public:
    // Pixels are 0x00RRGGBB, top row first.
    Canvas(int width, int height, std::uint32_t background = 0);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::uint32_t* Pixels() const { return m_pixels.data(); }
    std::uint32_t* Pixels() { return m_pixels.data(); }
    // 0 outside the picture.
    std::uint32_t Pixel(int x, int y) const;

    void Fill(std::uint32_t rgb);
    // The text's cell has its top left at (x, y); the background shows between the strokes
    // (transparent background mode). What falls outside the picture is cut off.
    void DrawText(const Font& font, const std::u16string& text, int x, int y, std::uint32_t rgb);

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};
} // namespace plat
