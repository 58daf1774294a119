// guiwriter: GUI description and GUI text fixtures. A description is 8-bit text of "[name]"
// sections with key=value lines; a text file is UTF-16 little-endian behind the byte order mark,
// one key=value line per LF.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace guiwriter
{
struct Section
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

// Lines end in CR LF when crlf is set, else in LF.
inline std::string Description(const std::vector<Section>& sections, bool crlf = false)
{
    const char* eol = crlf ? "\r\n" : "\n";
    std::string out;
    for (const Section& s : sections)
    {
        out += "[" + s.name + "]" + eol;
        for (const auto& [k, v] : s.keys)
            out += k + "=" + v + eol;
        out += eol;
    }
    return out;
}

// UTF-16 text lines (UTF-8 in, code points below U+10000), with or without the byte order mark.
inline std::vector<std::uint8_t> TextFile(const std::vector<std::pair<std::string, std::u16string>>& lines,
                                          bool withMark = true)
{
    std::vector<std::uint8_t> out;
    auto unit = [&](char16_t c)
    {
        out.push_back(std::uint8_t(c & 0xFF));
        out.push_back(std::uint8_t(c >> 8));
    };
    if (withMark)
        unit(0xFEFF);
    for (const auto& [key, value] : lines)
    {
        for (unsigned char c : key)
            unit(char16_t(c));
        unit(u'=');
        for (char16_t c : value)
            unit(c);
        unit(u'\r');
        unit(u'\n');
    }
    return out;
}
} // namespace guiwriter
