// The pictures the level builder writes: 24-bit BMP files, and the plain patterns with which a
// description paints a texture of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levels
{
// Pixels 0x00RRGGBB, row 0 at the top.
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    Picture() = default;
    Picture(int w, int h, std::uint32_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    std::uint32_t& At(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// The bytes of a bottom-up 24-bit BMP file of the picture.
std::vector<std::uint8_t> EncodeBmp(const Picture& picture);

// Paints a pattern: "solid" c; "checker" cell c1 c2; "stripes" width c1 c2; "bricks" width height
// mortar brick-colour mortar-colour; "planks" width c1 c2; "waves" period c1 c2. Numbers are
// pixels. False with the reason when the pattern or its values do not fit.
bool Paint(Picture* picture, const std::string& pattern, const std::vector<double>& numbers,
           const std::vector<std::uint32_t>& colours, std::string* why);

// What the game's texture loader makes of a texture file, by the rules of its BMP and TGA codecs:
// empty when it loads, otherwise why not. *width and *height get the sides.
std::string CheckTextureFile(const std::string& name, const std::vector<std::uint8_t>& bytes, int* width, int* height);
} // namespace levels
