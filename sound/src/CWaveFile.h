// Reads a RIFF file held in memory: finds chunks and the playing time of a PCM WAVE. Every read
// stays inside the block, whatever the sizes in the file claim.
#pragma once

#include <plat/WinTypes.h>

namespace tonwart
{
class CWaveFile
{
public:
    CWaveFile(const char* base, DWORD length) : m_pBase(base), m_dwLength(length) {}

    // The data and size of the first chunk with the tag; false when there is none or when its
    // data would run past the end of the block.
    bool FindChunk(const char tag[4], const char** data, DWORD* size) const;
    // The playing time of a PCM WAVE in ms; false, with the reason as the sound library's error
    // text, for any other file.
    bool GetDuration(DWORD* ms) const;

private:
    const char* m_pBase;
    DWORD m_dwLength;
};
} // namespace tonwart
