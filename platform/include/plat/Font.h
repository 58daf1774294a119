// Fonts for text drawn on pictures, on FreeType and fontconfig. A font is found by family name
// ("Arial" resolves to a metric-compatible face) and rasterised into a coverage image whose top
// row is the top of the text cell, as GDI places text at a point.
#pragma once

#include "plat/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat
{
// One line of text as 8-bit coverage, top-down, pitch = width.
struct TextCoverage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

class PLAT_API Font
{
public:
    // Null when no face of that family (or any fallback) can be loaded.
    static std::unique_ptr<Font> Open(const char* family, int pixelHeight, bool bold = false, bool italic = false);
    // The font used when a caller selects none: a plain sans-serif face at 16 pixels, made once.
    static Font* System();

    // CP1252 bytes to UTF-16, as Windows converts ANSI text.
    static std::u16string FromCp1252(const char* text);

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // A number no other font of the process has, before or after: the key of things made from
    // this font's text.
    std::uint64_t Serial() const;
    int PixelHeight() const;
    int Ascent() const;
    // Renders the text (surrogate pairs combined; unpaired halves drawn as U+FFFD); an empty
    // text gives an empty image of the cell's height. Each character is loaded from the face
    // once and kept with the font.
    TextCoverage Render(const std::u16string& text) const;
    const std::string& FilePath() const;

    struct Impl;

private:
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
} // namespace plat
