/*
 * Converts between the byte image of an old-format database and a list of key and data entries.
 * Build writes the signature, the counts and lengths through PutU32, and last the check over all
 * it has written. Parse goes the other way: it proves size, signature and check sum first, then
 * walks the records with a Reader that refuses to step past its range.
 */
#include "OldDatabaseFile.h"

#include <cstring>

namespace OldDatabaseFile
{
namespace
{
constexpr char Magic[8] = {'G', 'N', 'A', 'R', 'L', 'O', 'I', '1'};

DWORD Check(const BYTE* bytes, size_t size)
{
    DWORD hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

void PutU32(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

class Reader
{
public:
    Reader(const BYTE* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    bool U32(DWORD* out)
    {
        if (m_size - m_pos < 4)
            return false;
        *out = 0;
        for (int i = 0; i < 4; ++i)
            *out |= static_cast<DWORD>(m_bytes[m_pos + i]) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool Bytes(DWORD n, const BYTE** out)
    {
        // Compares with what is left instead of adding to m_pos, so a huge n cannot wrap: with 10
        // bytes left, n = 0xFFFFFFFF is refused and the position stays.
        if (m_size - m_pos < n)
            return false;
        *out = m_bytes + m_pos;
        m_pos += n;
        return true;
    }
    bool AtEnd() const { return m_pos == m_size; }

private:
    const BYTE* m_bytes;
    size_t m_size;
    size_t m_pos = 0;
};
} // namespace

bool Parse(const std::vector<BYTE>& bytes, std::vector<Entry>* out, std::string* error)
{
    out->clear();
    // The shortest file is 16 bytes: signature, a zero count and the check. Testing the size first
    // keeps memcmp inside the buffer.
    if (bytes.size() < sizeof(Magic) + 8 || std::memcmp(bytes.data(), Magic, sizeof(Magic)) != 0)
    {
        *error = "not an old-format database";
        return false;
    }
    const size_t body = bytes.size() - 4;
    DWORD stored = 0;
    std::memcpy(&stored, bytes.data() + body, 4);
    if (Check(bytes.data(), body) != stored)
    {
        *error = "check sum does not match (damaged file)";
        return false;
    }
    Reader reader(bytes.data() + sizeof(Magic), body - sizeof(Magic));
    DWORD count = 0;
    if (!reader.U32(&count))
        return *error = "record count missing", false;
    // The count is not used to reserve memory; a false one ends when the bytes run out. After such
    // a failure *out keeps the records already read.
    for (DWORD i = 0; i < count; ++i)
    {
        DWORD keyLength = 0, size = 0;
        const BYTE* key = nullptr;
        const BYTE* data = nullptr;
        if (!reader.U32(&keyLength) || !reader.Bytes(keyLength, &key) || !reader.U32(&size) ||
            !reader.Bytes(size, &data))
        {
            *error = "record " + std::to_string(i) + " runs past the end of the file";
            return false;
        }
        std::string name(reinterpret_cast<const char*>(key), keyLength);
        if (name.find('\0') != std::string::npos)
            return *error = "record key holds a zero byte", false;
        out->emplace_back(std::move(name), std::vector<BYTE>(data, data + size));
    }
    if (!reader.AtEnd())
        return *error = "bytes after the last record", false;
    return true;
}

std::vector<BYTE> Build(const std::vector<Entry>& entries)
{
    std::vector<BYTE> out(Magic, Magic + sizeof(Magic));
    PutU32(out, static_cast<DWORD>(entries.size()));
    for (const Entry& entry : entries)
    {
        PutU32(out, static_cast<DWORD>(entry.first.size()));
        out.insert(out.end(), entry.first.begin(), entry.first.end());
        PutU32(out, static_cast<DWORD>(entry.second.size()));
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    }
    // The check is computed before PutU32 appends, so it does not cover itself.
    PutU32(out, Check(out.data(), out.size()));
    return out;
}
} // namespace OldDatabaseFile
