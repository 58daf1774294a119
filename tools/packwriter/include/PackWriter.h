// Writes a directory file "1N.df" and its compound files "1N%06d.cf" from a list of members,
// for tests, benchmarks and the demo game's data.
//
// Directory file: one 296-byte little-endian record per member, no header, sorted by path
// without regard to ASCII letter case: disk id, compound file id, offset, length (u32 each),
// time stamp (FILETIME), the compound file's GUID, then the path (256 bytes, NUL-terminated,
// backslashes). Compound file: its GUID in the first 16 bytes, then the members' data.
#pragma once

#include "plat/WinTypes.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace packwriter
{
struct FileTime
{
    DWORD low = 0;
    DWORD high = 0;
};

struct Member
{
    std::string path; // relative to the data folder, backslashes
    std::string data;
    DWORD compoundFileId = 1;
    DWORD diskId = 1;
    FileTime time;
};

constexpr std::size_t kRecordSize = 296;
constexpr std::size_t kPathSize = 256;

// The 296 bytes of one directory record.
std::string DirectoryRecord(DWORD diskId, DWORD compoundFileId, DWORD offset, DWORD length, FileTime time,
                            const GUID& guid, const std::string& path);
// "1N%06u.cf"
std::string CompoundFileName(DWORD compoundFileId);
// The GUID a compound file gets unless one is set: fixed per id, so packs are reproducible.
GUID DefaultGuid(DWORD compoundFileId);

class CPackWriter
{
public:
    void Add(const std::string& path, std::string data, DWORD compoundFileId = 1, DWORD diskId = 1, FileTime time = {});
    void SetGuid(DWORD compoundFileId, const GUID& guid) { m_guids[compoundFileId] = guid; }
    // Writes "1N.df" and every compound file into the folder (which must exist). False with a
    // reason for a path that does not fit a record or a file that cannot be written.
    bool Write(const std::string& folder, std::string* error) const;
    const std::vector<Member>& Members() const { return m_members; }

private:
    GUID GuidOf(DWORD compoundFileId) const;

    std::vector<Member> m_members;
    std::map<DWORD, GUID> m_guids;
};

// Every file below the source folder becomes a member in compound file 1, named by its path
// relative to the source with backslashes.
bool AddFolder(CPackWriter& writer, const std::string& sourceFolder, DWORD compoundFileId, std::string* error);
} // namespace packwriter
