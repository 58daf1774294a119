/*
 * Turns source text into numbered lines and checked numbers, converts UTF-8 into UTF-16 bytes, and
 * writes output files as a group. The parsers and the converter report bad input by returning
 * false, which leaves it to the caller to raise a SourceError with the file and line. ParseInts
 * cuts its text at commas and relies on ParseInt for each piece, which in turn relies on Trim. An
 * OutputSet only gathers data in memory through Add; the disk is first touched in Commit.
 */
#include "Authoring.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace authoring
{
namespace
{
std::string Where(const std::string& file, int line, const std::string& reason)
{
    return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}
} // namespace

// The base class is built before the members, so the message must come from the parameters; file,
// line and reason do not exist yet at that point.
SourceError::SourceError(const std::string& f, int l, const std::string& r)
    : std::runtime_error(Where(f, l, r)), file(f), line(l), reason(r)
{
}

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    int number = 1;
    // Equality is let in because start equals the size after a final line feed and for an empty
    // text; the check on the last piece deals with both.
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        std::string s = text.substr(start, end - start);
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
            s.pop_back();
        // Drops the empty piece after a final line feed, so "a\n" is one line and an empty text
        // none. Empty lines in between are kept to hold the numbering: "a\r\n\r\nb" gives 1 "a", 2
        // "" and 3 "b".
        if (!(last && s.empty() && start == text.size()))
            lines.push_back({number, s});
        ++number;
        if (last)
            break;
        start = end + 1;
    }
    return lines;
}

bool ReadFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Binary mode keeps CR LF as it is in the file. When the file cannot be opened, out keeps its
    // old content.
    out->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

std::string Trim(const std::string& s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

bool SameWord(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for negative values, which a plain char above
    // 0x7F can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ParseInt(const std::string& s, long* out)
{
    const std::string t = Trim(s);
    if (t.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on failure but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, 10);
    // The range joins signed and unsigned 32-bit values, so both -1 and 4294967295 pass. Anything
    // left after the digits fails, as in "12x" or "0x10", where reading stops at the x.
    if (errno != 0 || *end != 0 || v < -2147483647L - 1 || v > 4294967295L)
        return false;
    *out = v;
    return true;
}

bool ParseFloat(const std::string& s, double* out)
{
    const std::string t = Trim(s);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // The whole text must be used up: "1e3" passes, while "1.5f" stops at the f and fails.
    if (errno != 0 || *end != 0)
        return false;
    *out = v;
    return true;
}

bool ParseInts(const std::string& s, std::size_t count, std::vector<long>* out)
{
    out->clear();
    std::size_t start = 0;
    while (true)
    {
        const std::size_t comma = s.find(',', start);
        long v = 0;
        // An empty piece is no integer, so "1,,2", "1," and an empty text all fail. The values
        // read before the failure stay in out.
        if (!ParseInt(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &v))
            return false;
        out->push_back(v);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out->size() == count;
}

bool Utf8ToUtf16(const std::string& utf8, std::u16string* out)
{
    out->clear();
    for (std::size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t code = 0;
        std::size_t length = 0;
        if (c < 0x80)
            code = c, length = 1;
        else if ((c & 0xE0) == 0xC0)
            code = c & 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0)
            code = c & 0x0F, length = 3;
        else
            return false; // stray continuation byte, or a code point above U+FFFF
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > utf8.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            const unsigned char n = static_cast<unsigned char>(utf8[i + k]);
            if ((n & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends
            // as 0x20AC.
            code = code << 6 | (n & 0x3F);
        }
        // Refuses values written longer than needed, such as C0 80 for 0, and the surrogate range,
        // which is reserved for UTF-16 pairs.
        if ((length == 2 && code < 0x80) || (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))))
            return false;
        out->push_back(static_cast<char16_t>(code));
        i += length;
    }
    return true;
}

std::string Utf16Bytes(const std::u16string& text, bool withMark)
{
    std::string out;
    if (withMark)
        out += "\xFF\xFE";
    for (char16_t c : text)
    {
        // Low byte first, so 0x20AC is written as AC 20.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

void OutputSet::Add(const std::string& path, std::string bytes)
{
    m_files.emplace_back(path, std::move(bytes));
}

bool OutputSet::Commit(std::string* error)
{
    std::vector<std::string> temps;
    const auto discard = [&temps]
    {
        for (const std::string& t : temps)
            std::remove(t.c_str());
    };
    for (const auto& [path, bytes] : m_files)
    {
        // Sitting in the same folder lets rename replace the target without copying, and the
        // process id keeps two runs from sharing a temporary file.
        const std::string temp = path + ".part" + std::to_string(::getpid());
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f)
        {
            *error = "cannot write " + path;
            discard();
            return false;
        }
        // Recorded only once opened, so discard removes just the files created here.
        temps.push_back(temp);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes first in the test so that the file is closed even after a short write; it
        // can also report errors from flushing buffered data.
        if (std::fclose(f) != 0 || !written)
        {
            *error = "cannot write " + path;
            discard();
            return false;
        }
    }
    // Begins only when every temporary file is written and closed, so a failed write leaves the
    // existing targets alone. temps[i] belongs to m_files[i].
    for (std::size_t i = 0; i < m_files.size(); ++i)
        if (std::rename(temps[i].c_str(), m_files[i].first.c_str()) != 0)
        {
            *error = "cannot write " + m_files[i].first;
            for (std::size_t k = i; k < temps.size(); ++k)
                std::remove(temps[k].c_str());
            return false;
        }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // A name starting with a slash is already absolute and is returned unchanged, whatever the
    // folder.
    if (folder.empty() || (!name.empty() && name[0] == '/'))
        return name;
    return folder + "/" + name;
}
} // namespace authoring
