/*
 * Looks up data files by path in a mapped directory file. Open maps it and derives the record
 * count, Find bisects the raw records with CompareNoCase, the order they must be sorted in, and
 * Entry decodes the record that matches. Decoded paths point into the mapping, so they are good
 * only until Close or the next Open.
 */
#include "DirectoryFile.h"

#include <cstring>

namespace aktenhof
{
namespace
{
// Built byte by byte, so neither alignment nor the host's byte order matters: 01 02 00 00 gives
// 513.
DWORD ReadU32(const unsigned char* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The path field fills bytes 40 to 295; the limit of 255 keeps a field without a NUL from running
// into the next record.
std::string_view PathField(const unsigned char* record)
{
    const char* path = reinterpret_cast<const char*>(record + 40);
    return std::string_view(path, ::strnlen(path, kDirectoryPathSize - 1));
}
} // namespace

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const unsigned char ca = Lower(static_cast<unsigned char>(a[i]));
        const unsigned char cb = Lower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Equal up to the shorter length, so the shorter one sorts first: "data" before "data2".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

bool CDirectoryFile::Open(const std::string& nativePath)
{
    Close();
    if (!m_map.Open(nativePath.c_str()) || m_map.Size() == 0)
    {
        Close();
        return false;
    }
    // Whole records only: 1000 bytes give 3, and Remainder reports the other 112.
    m_count = static_cast<std::size_t>(m_map.Size() / kDirectoryRecordSize);
    return true;
}

void CDirectoryFile::Close()
{
    m_map.Close();
    m_count = 0;
}

// The caller keeps index below Count().
DirectoryEntry CDirectoryFile::Entry(std::size_t index) const
{
    const auto* r = reinterpret_cast<const unsigned char*>(m_map.Data()) + index * kDirectoryRecordSize;
    DirectoryEntry e;
    e.diskId = ReadU32(r + 0);
    e.compoundFileId = ReadU32(r + 4);
    e.offset = ReadU32(r + 8);
    e.length = ReadU32(r + 12);
    e.time.dwLowDateTime = ReadU32(r + 16);
    e.time.dwHighDateTime = ReadU32(r + 20);
    std::memcpy(&e.guid, r + 24, sizeof(GUID));
    e.path = PathField(r);
    return e;
}

bool CDirectoryFile::Find(std::string_view path, DirectoryEntry* entry) const
{
    if (!IsOpen() || m_count == 0 || path.size() >= kDirectoryPathSize)
        return false;
    std::size_t low = 0;
    std::size_t high = m_count;
    while (low < high)
    {
        // The range is half-open, [low, high): with 5 records the first probe is 2, the second 1
        // or 4.
        const std::size_t mid = low + (high - low) / 2;
        const auto* r = reinterpret_cast<const unsigned char*>(m_map.Data()) + mid * kDirectoryRecordSize;
        const int c = CompareNoCase(path, PathField(r));
        if (c == 0)
        {
            *entry = Entry(mid);
            return true;
        }
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return false;
}
} // namespace aktenhof
