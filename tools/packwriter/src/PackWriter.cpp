/*
 * Lays out the whole pack in memory before touching the disk. Write walks the members in the order
 * they were added, appends each one's data to the buffer of its compound file and builds a
 * directory record with the offset it landed at. The records are sorted by path only afterwards,
 * so data keeps insertion order while the directory is alphabetical. AddFolder feeds the same
 * writer from a directory tree.
 */
#include "PackWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace packwriter
{
namespace
{
void PutU32(std::string& out, std::size_t at, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    // Bytes are folded for A to Z only and compared unsigned, so the order is independent of the
    // locale. Folding goes to lower case, which puts '_' (0x5F) before letters: "a_b" sorts ahead
    // of "aB".
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return Lower(static_cast<unsigned char>(x)) < Lower(static_cast<unsigned char>(y)); });
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string GuidBytes(const GUID& guid)
{
    // The first three fields are stored low byte first, so a Data2 of 0x4C44 becomes 44 4C; Data4
    // is a byte array and keeps its order.
    std::string bytes(16, '\0');
    PutU32(bytes, 0, guid.Data1);
    bytes[4] = static_cast<char>(guid.Data2 & 0xFF);
    bytes[5] = static_cast<char>(guid.Data2 >> 8);
    bytes[6] = static_cast<char>(guid.Data3 & 0xFF);
    bytes[7] = static_cast<char>(guid.Data3 >> 8);
    std::memcpy(&bytes[8], guid.Data4, 8);
    return bytes;
}
} // namespace

std::string DirectoryRecord(DWORD diskId, DWORD compoundFileId, DWORD offset, DWORD length, FileTime time,
                            const GUID& guid, const std::string& path)
{
    std::string record(kRecordSize, '\0');
    PutU32(record, 0, diskId);
    PutU32(record, 4, compoundFileId);
    PutU32(record, 8, offset);
    PutU32(record, 12, length);
    PutU32(record, 16, time.low);
    PutU32(record, 20, time.high);
    record.replace(24, 16, GuidBytes(guid));
    // Replaces exactly as many bytes as it inserts, so the record stays 296 bytes long. At most
    // 255 are copied, leaving the last byte as the terminator.
    record.replace(40, std::min(path.size(), kPathSize - 1), path.substr(0, kPathSize - 1));
    return record;
}

std::string CompoundFileName(DWORD compoundFileId)
{
    char name[32];
    // Id 1 gives "1N000001.cf"; ids above 999999 just make the name longer.
    std::snprintf(name, sizeof(name), "1N%06u.cf", compoundFileId);
    return name;
}

GUID DefaultGuid(DWORD compoundFileId)
{
    // The id is mixed into Data1 alone, so different ids get different GUIDs; id 1 gives
    // 0x5041434A.
    return GUID{0x5041434Bu ^ compoundFileId, 0x4C44, 0x4558, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
}

void CPackWriter::Add(const std::string& path, std::string data, DWORD compoundFileId, DWORD diskId, FileTime time)
{
    m_members.push_back(Member{path, std::move(data), compoundFileId, diskId, time});
}

GUID CPackWriter::GuidOf(DWORD compoundFileId) const
{
    const auto it = m_guids.find(compoundFileId);
    return it != m_guids.end() ? it->second : DefaultGuid(compoundFileId);
}

bool CPackWriter::Write(const std::string& folder, std::string* error) const
{
    std::map<DWORD, std::string> compounds;
    std::vector<std::pair<std::string, std::string>> records; // path, record
    for (const Member& m : m_members)
    {
        // DirectoryRecord would silently cut a long path, so it is refused here; 255 bytes is the
        // longest accepted.
        if (m.path.empty() || m.path.size() >= kPathSize)
        {
            *error = "path does not fit a directory record: '" + m.path + "'";
            return false;
        }
        std::string& body = compounds[m.compoundFileId];
        // Empty means this is the file's first member. The GUID goes in once, and the first data
        // therefore starts at offset 16.
        if (body.empty())
            body = GuidBytes(GuidOf(m.compoundFileId));
        // Bounding the sum keeps both the offset and the length within the 32-bit fields they are
        // cast to below.
        if (body.size() + m.data.size() > 0xFFFFFFFFull)
        {
            *error = "compound file would exceed 4 GiB";
            return false;
        }
        const DWORD offset = static_cast<DWORD>(body.size());
        body += m.data;
        records.emplace_back(m.path,
                             DirectoryRecord(m.diskId, m.compoundFileId, offset, static_cast<DWORD>(m.data.size()),
                                             m.time, GuidOf(m.compoundFileId), m.path));
    }
    // Stability matters for paths that are equal apart from case: they stay in the order they were
    // added.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });
    std::string directory;
    directory.reserve(records.size() * kRecordSize);
    for (const auto& r : records)
        directory += r.second;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!WriteFile(base + "1N.df", directory))
    {
        *error = "cannot write " + base + "1N.df";
        return false;
    }
    for (const auto& [id, body] : compounds)
    {
        if (!WriteFile(base + CompoundFileName(id), body))
        {
            *error = "cannot write " + base + CompoundFileName(id);
            return false;
        }
    }
    return true;
}

bool AddFolder(CPackWriter& writer, const std::string& sourceFolder, DWORD compoundFileId, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(sourceFolder, ec), end; !ec && it != end; it.increment(ec))
    {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    if (ec)
    {
        *error = "cannot list " + sourceFolder + ": " + ec.message();
        return false;
    }
    for (const fs::path& file : files)
    {
        std::string relative = fs::relative(file, sourceFolder).generic_string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        std::ifstream in(file, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened fails here, whereas an empty file passes and becomes a
        // member of length 0.
        if (!in.good() && !in.eof())
        {
            *error = "cannot read " + file.string();
            return false;
        }
        writer.Add(relative, std::move(data), compoundFileId);
    }
    return true;
}
} // namespace packwriter
