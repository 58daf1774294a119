// The directory file: a header-less sequence of fixed-size records, one per data file, sorted
// by path without regard to letter case so that a lookup is a bisection.
#pragma once

#include "AktenhofTypes.h"
#include "plat/Mapping.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace aktenhof
{
constexpr std::size_t kDirectoryRecordSize = 296;
constexpr std::size_t kDirectoryPathSize = 256;

// One record, decoded from its little-endian bytes.
struct DirectoryEntry
{
    DWORD diskId = 0;
    DWORD compoundFileId = 0;
    DWORD offset = 0;
    DWORD length = 0;
    FILETIME time = {0, 0};
    GUID guid = {};
    // Points into the mapped record; at most 255 characters (the field need not hold a NUL).
    std::string_view path;
};

// ASCII compare of lower-cased bytes, unsigned, as the records are sorted.
int CompareNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

class CDirectoryFile
{
public:
    // False when the file cannot be opened or mapped, and for an empty file.
    bool Open(const std::string& nativePath);
    void Close();
    bool IsOpen() const { return m_map.IsOpen(); }

    std::size_t Count() const { return m_count; }
    // Bytes beyond the last whole record (a truncated file).
    std::size_t Remainder() const { return static_cast<std::size_t>(m_map.Size() % kDirectoryRecordSize); }
    DirectoryEntry Entry(std::size_t index) const;
    // A path longer than a record can hold is never found.
    bool Find(std::string_view path, DirectoryEntry* entry) const;

private:
    plat::Mapping m_map;
    std::size_t m_count = 0;
};
} // namespace aktenhof
