/*
 * Holds a fixed table of UTF-16 error texts, filled with built-in entries and then overlaid from a
 * text file opened through the file manager. The constructor fills the whole table first, so
 * lookups work before Load and after a Load that finds nothing usable. Error code n lives at entry
 * n + 2; ForCode and Replace both apply that shift and must agree on it. BoxText joins a code with
 * its entry, while FromAnsi and ToUtf8 convert at the edges.
 */
#include "ErrorTexts.h"

#include "IAktenhof.h"

#include <algorithm>
#include <cstring>

namespace
{
const char* const kBuiltIn[CErrorTexts::kEntryCount] = {
    "TH",
    "TH Error",
    "Success",
    "COM init failed",
    "Window creation failed",
    "FileManager load failed",
    "FileManager init failed (directory file not found)",
    "VideoManager load failed",
    "VideoManager init failed",
    "RenderEngine load failed",
    "RenderEngine device not found",
    "RenderEngine init failed (invalid mode / not enough video memory)",
    "Eingabor load failed",
    "Eingabor init failed",
    "SoundManager load failed",
    "SoundManager init failed",
    "DatatypeManager load failed",
    "DatatypeManager init failed",
    "Runtime system load failed",
    "Runtime system init failed",
    "Script functions load failed",
    "Script functions init failed",
    "Game database load failed",
    "Start object not found",
};

// Windows-1252 0x80 to 0x9F; the five unassigned bytes map to the same code points.
const char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr const char* kErrorFile = "Ludex\\ErrorMessages.txt";

bool IsSeparator(char16_t c)
{
    return c == u'\r' || c == u'\n';
}
} // namespace

CErrorTexts::CErrorTexts()
{
    for (int i = 0; i < kEntryCount; ++i)
        SetEntry(i, FromAnsi(kBuiltIn[i]));
}

void CErrorTexts::SetEntry(int index, const std::u16string& text)
{
    // Longer text is cut so that the terminator fits. The index is not checked here, so callers
    // must keep it inside the table.
    const std::size_t n = std::min<std::size_t>(text.size(), kEntrySize - 1);
    std::copy_n(text.begin(), n, m_entries[index]);
    m_entries[index][n] = 0;
}

const char16_t* CErrorTexts::Entry(int index) const
{
    return (index >= 0 && index < kEntryCount) ? m_entries[index] : nullptr;
}

const char16_t* CErrorTexts::ForCode(int code) const
{
    // Code 3 gives entry 5, "FileManager load failed"; a code out of range gives null, which
    // BoxText reports as false.
    return (code >= 0 && code <= kLastCode) ? m_entries[code + 2] : nullptr;
}

void CErrorTexts::Load(IAktenhof* fileManager)
{
    if (!fileManager)
        return;
    IMFile* file = nullptr;
    if (fileManager->Open(kErrorFile, 0, 0, &file) != S_OK || !file)
        return;
    const char* base = nullptr;
    DWORD length = 0;
    // Replace copies the text out of the file's memory, so it has to run before Close.
    if (file->GetBaseMemPointer(&base) == S_OK && file->GetLength(&length) == S_OK && base)
        Replace(base, length);
    file->Close();
}

void CErrorTexts::Replace(const char* data, std::size_t size)
{
    // The text ends at the file's end or at its first NUL, whichever comes first.
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2)
    {
        // The low byte comes first: E4 00 gives 0x00E4. Without the unsigned casts, a byte from
        // 0x80 up could sign-extend and spoil the other half.
        const char16_t c =
            static_cast<char16_t>(static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    // Text without the byte order mark, or with nothing after it, leaves the table as it was.
    if (text.size() < 2 || text[0] != kByteOrderMark)
        return;
    std::size_t position = 1;
    for (int code = 0; code <= kLastCode; ++code)
    {
        // A short file is accepted: the remaining codes keep their earlier texts.
        if (position >= text.size())
            return;
        const std::u16string window = text.substr(position, kEntrySize - 1);
        // Leading line ends stay in front of the first token, so an empty line joins the next.
        std::size_t start = 0;
        while (start < window.size() && IsSeparator(window[start]))
            ++start;
        if (start == window.size())
            return;
        std::size_t end = start;
        while (end < window.size() && !IsSeparator(window[end]))
            ++end;
        SetEntry(code + 2, window.substr(0, end));
        // Skips the token and a two-character line end. With the mark at 0 and "OK\r\nBad" after
        // it, position goes from 1 to 1 + 2 + 2 = 5, the "B".
        position += end + 2;
    }
}

bool CErrorTexts::BoxText(int code, std::u16string* text) const
{
    const char16_t* entry = ForCode(code);
    if (!entry)
        return false;
    std::u16string out = FromAnsi(("Error " + std::to_string(code) + ": ").c_str());
    out += entry;
    // The limit covers the "Error 3: " prefix too, and leaves room for a terminator.
    if (out.size() > kBoxTextSize - 1)
        out.resize(kBoxTextSize - 1);
    *text = std::move(out);
    return true;
}

std::u16string CErrorTexts::FromAnsi(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p; ++p)
    {
        const auto c = static_cast<unsigned char>(*p);
        // Only 0x80 to 0x9F need the table: 0x80 becomes 0x20AC, while 0xE4 stays 0x00E4.
        out.push_back(c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : static_cast<char16_t>(c));
    }
    return out;
}

std::string CErrorTexts::ToUtf8(const char16_t* text)
{
    std::string out;
    for (const char16_t* p = text; p && *p; ++p)
    {
        char32_t c = *p;
        // Reading p[1] stays in bounds because it is at worst the terminator, which fails the
        // range test. The pair D83D DE00 becomes 0x1F600, written as F0 9F 98 80; an unpaired
        // surrogate becomes the replacement character 0xFFFD.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
