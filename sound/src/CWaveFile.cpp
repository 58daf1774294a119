#include "CWaveFile.h"

#include "Tonwart.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tonwart
{
namespace
{
std::uint32_t U32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint16_t U16(const char* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

bool Invalid()
{
    SetError("%s", "Not a valid wave file");
    return false;
}
} // namespace

bool CWaveFile::FindChunk(const char tag[4], const char** data, DWORD* size) const
{
    if (!m_pBase || m_dwLength < 12)
        return false;
    // The RIFF size counts from byte 8; the RIFF and WAVE tags themselves are not tested.
    const std::uint64_t end = std::min<std::uint64_t>(m_dwLength, static_cast<std::uint64_t>(U32(m_pBase + 4)) + 8);
    for (std::uint64_t pos = 12; pos + 8 <= end;)
    {
        const char* chunk = m_pBase + pos;
        const std::uint64_t chunkSize = U32(chunk + 4);
        if (std::memcmp(chunk, tag, 4) == 0)
        {
            if (pos + 8 + chunkSize > m_dwLength)
                return false;
            *data = chunk + 8;
            *size = static_cast<DWORD>(chunkSize);
            return true;
        }
        pos += 8 + chunkSize + (chunkSize & 1);
    }
    return false;
}

bool CWaveFile::GetDuration(DWORD* ms) const
{
    const char* fmt = nullptr;
    DWORD fmtSize = 0;
    if (!FindChunk("fmt ", &fmt, &fmtSize))
    {
        SetError("%s", "Missing 'fmt ' chunk in file.");
        return false;
    }
    if (fmtSize < 14 || U16(fmt) != 1)
        return Invalid();
    const DWORD channels = U16(fmt + 2);
    const DWORD rate = U32(fmt + 4);
    const DWORD align = U16(fmt + 12);
    // Zero channels, rate or block align would divide by zero.
    if (channels == 0 || rate == 0 || align == 0)
        return Invalid();
    const DWORD bits = align * 8 / channels;
    if (fmtSize != 14 && !((fmtSize == 16 || fmtSize == 18) && U16(fmt + 14) == bits))
        return Invalid();
    const char* data = nullptr;
    DWORD dataSize = 0;
    if (!FindChunk("data", &data, &dataSize))
        return Invalid();
    *ms = static_cast<DWORD>(static_cast<std::uint64_t>(dataSize) * 1000u / (static_cast<std::uint64_t>(rate) * align));
    return true;
}
} // namespace tonwart
