// What the authoring tools (GUI, dialog, lip-sync and script compilers) share: reading a source
// as numbered lines, errors that name the file, the line and the reason, UTF-8 to UTF-16 and
// writing a set of outputs so that a failed run leaves none of them behind.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace authoring
{
// One bad line of a source. what() is "<file>:<line>: <reason>" (no line part for line 0).
class SourceError : public std::runtime_error
{
public:
    SourceError(const std::string& file, int line, const std::string& reason);
    const std::string file;
    const int line;
    const std::string reason;
};

struct Line
{
    int number = 0;   // 1-based
    std::string text; // without its line end, trailing blanks removed
};

// The lines of a text; CR LF and LF both end a line.
std::vector<Line> SplitLines(const std::string& text);
// The whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* out);

std::string Trim(const std::string& s);
// Case-insensitive comparison of ASCII words.
bool SameWord(const std::string& a, const std::string& b);
// A whole decimal integer (optional sign, blanks around allowed); false for anything else.
bool ParseInt(const std::string& s, long* out);
bool ParseFloat(const std::string& s, double* out);
// Comma-separated integers (blanks allowed around each); false unless there are exactly count.
bool ParseInts(const std::string& s, std::size_t count, std::vector<long>* out);

// UTF-8 to UTF-16 code units; false for bad UTF-8 or code points above U+FFFF.
bool Utf8ToUtf16(const std::string& utf8, std::u16string* out);
// UTF-16 code units as little-endian bytes, with the byte order mark first when asked.
std::string Utf16Bytes(const std::u16string& text, bool withMark);

// Outputs written together: each is first written beside its final name and only renamed into
// place once every one was written; on any failure none is left (and what was there before
// stays). Commit returns false with the reason in *error.
class OutputSet
{
public:
    void Add(const std::string& path, std::string bytes);
    bool Commit(std::string* error);

private:
    std::vector<std::pair<std::string, std::string>> m_files;
};

// The folder part of a path ("" when it has none), and a path joined to a folder.
std::string FolderOf(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
} // namespace authoring
