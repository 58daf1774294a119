// The host's numbered error texts: the window title, the error box's title and one text for
// each start-up error code 0 to 21. The English texts are built in; a UTF-16 file read through
// the file manager, "Ludex\ErrorMessages.txt", may replace the code texts line by line.
#pragma once

#include "plat/WinTypes.h"

#include <cstddef>
#include <string>

class IAktenhof;

class CErrorTexts
{
public:
    static constexpr int kEntryCount = 24;
    static constexpr int kEntrySize = 256; // wide characters, terminator included
    static constexpr int kWindowTitle = 0;
    static constexpr int kErrorBoxTitle = 1;
    static constexpr int kLastCode = 21;
    static constexpr std::size_t kBoxTextSize = 512;

    // Every entry from its built-in text.
    CErrorTexts();

    // The entry by its index in the table (0 and 1 are the titles); null outside the table.
    const char16_t* Entry(int index) const;
    // The text of an error code; null for a code without one.
    const char16_t* ForCode(int code) const;

    // Reads the error-text file through the file manager. Nothing happens without a manager,
    // without the file or with a file that is not UTF-16 with its byte order mark.
    void Load(IAktenhof* fileManager);
    // The same from the file's bytes: line k replaces the text of code k-1, at most 22 lines,
    // each cut to 255 characters. Nothing is read beyond size.
    void Replace(const char* data, std::size_t size);

    // "Error %d: %s" with the code and its text, for the error box; false for a code of 22 or
    // more (or below 0), which shows no box.
    bool BoxText(int code, std::u16string* text) const;

    // Single-byte text in the ANSI code page (Windows-1252) to UTF-16.
    static std::u16string FromAnsi(const char* text);
    static std::string ToUtf8(const char16_t* text);

private:
    void SetEntry(int index, const std::u16string& text);

    char16_t m_entries[kEntryCount][kEntrySize];
};
