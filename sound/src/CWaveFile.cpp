/*
 * Finds chunks and works out the playing time of a WAVE in memory by passing the block and its
 * length to the RIFF reader. A null base fails before any read; FindChunk then just answers false,
 * while GetDuration also sets an error text.
 */
#include "CWaveFile.h"

#include "Tonwart.h"

#include <plat/RiffWave.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tonwart
{
namespace
{
bool Invalid()
{
    SetError("%s", "Not a valid wave file");
    return false;
}
} // namespace

bool CWaveFile::FindChunk(const char tag[4], const char** data, DWORD* size) const
{
    plat::riff::Chunk chunk;
    if (!m_pBase || plat::riff::FindChunk(m_pBase, m_dwLength, tag, &chunk) != plat::riff::Problem::None)
        return false;
    *data = m_pBase + chunk.offset;
    *size = chunk.size;
    return true;
}

bool CWaveFile::GetDuration(DWORD* ms) const
{
    plat::riff::WaveLayout layout;
    switch (m_pBase ? plat::riff::ReadWave(m_pBase, m_dwLength, &layout) : plat::riff::Problem::NotRiffWave)
    {
    case plat::riff::Problem::None:
        break;
    case plat::riff::Problem::NoFormat:
        SetError("%s", "Missing 'fmt ' chunk in file.");
        return false;
    case plat::riff::Problem::DataCut:
        SetError("%s", plat::riff::Describe(plat::riff::Problem::DataCut));
        return false;
    default:
        return Invalid();
    }
    // Rate times align is bytes per second: 22050 * 2 = 44100, so 88200 data bytes give 2000 ms.
    // In 32 bits, the size times 1000 would overflow from 4294968 bytes on.
    const std::uint64_t perSecond =
        static_cast<std::uint64_t>(layout.format.rate) * static_cast<std::uint64_t>(layout.format.align);
    *ms = static_cast<DWORD>(static_cast<std::uint64_t>(layout.data.size) * 1000u / perSecond);
    return true;
}
} // namespace tonwart
