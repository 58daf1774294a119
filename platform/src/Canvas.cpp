/*
 * Holds a picture as rows of 24-bit pixels in one array and draws text into it. The font renders a
 * string to a coverage bitmap, whose pixels are clipped to the picture and mixed into it one by
 * one.
 */
#include "plat/Canvas.h"

#include "plat/Font.h"

#include <algorithm>

namespace plat
{
namespace
{
// Mixes each 8-bit channel by coverage: 0 keeps under, 255 gives over. Adding 127 rounds to
// nearest, so white over black at 128 gives (32640 + 127) / 255 = 128.
std::uint32_t Blend(std::uint32_t under, std::uint32_t over, unsigned coverage)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const unsigned a = (under >> shift) & 0xFF;
        const unsigned b = (over >> shift) & 0xFF;
        out |= std::uint32_t((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return out;
}
} // namespace

// Negative sizes become 0, giving an empty picture. The pixel count reads both size members, so
// they must be declared before m_pixels.
Canvas::Canvas(int width, int height, std::uint32_t background)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_pixels(std::size_t(m_width) * std::size_t(m_height), background & 0xFFFFFF)
{
}

// Outside the picture the answer is 0, the same as a black pixel.
std::uint32_t Canvas::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)];
}

void Canvas::Fill(std::uint32_t rgb)
{
    std::fill(m_pixels.begin(), m_pixels.end(), rgb & 0xFFFFFF);
}

void Canvas::DrawText(const Font& font, const std::u16string& text, int x, int y, std::uint32_t rgb)
{
    if (text.empty())
        return;
    const TextCoverage coverage = font.Render(text);
    for (int row = 0; row < coverage.height; ++row)
    {
        const int py = y + row;
        if (py < 0 || py >= m_height)
            continue;
        const std::uint8_t* source = coverage.pixels.data() + std::size_t(row) * std::size_t(coverage.width);
        std::uint32_t* target = m_pixels.data() + std::size_t(py) * std::size_t(m_width);
        for (int column = 0; column < coverage.width; ++column)
        {
            // With x = -3 the first three columns are skipped.
            const int px = x + column;
            if (px >= 0 && px < m_width && source[column] != 0)
                target[px] = Blend(target[px], rgb, source[column]);
        }
    }
}
} // namespace plat
