// The one reader of RIFF WAVE files that samples, streams, durations, lip-sync envelopes and the
// tools share, so that they all accept and refuse the same files. It walks the chunks after the
// "RIFF" size / "WAVE" header while a chunk header lies inside both the RIFF size and the file,
// and never reads past the end of the file whatever the sizes claim.
#pragma once

#include <plat/Export.h>

#include <cstdint>
#include <functional>

namespace plat::riff
{
// Reads up to n bytes at an offset of the file; answers the bytes read.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t n)>;

enum class Problem
{
    None,
    NotRiffWave, // no "RIFF" ... "WAVE" header
    NoChunk,     // the chunk asked for is not there
    ChunkCut,    // the chunk asked for runs past the end of the file
    NoFormat,    // no 'fmt ' chunk
    BadFormat,   // a 'fmt ' chunk of another size than 14, 16 or 18, not PCM, zero fields, bits that disagree
    NoData,      // no 'data' chunk
    DataCut,     // the 'data' chunk runs past the end of the file
};

struct Chunk
{
    std::uint64_t offset = 0; // of the chunk's data, from the start of the file
    std::uint32_t size = 0;   // of the data, as the chunk header gives it
};

// The first chunk with the tag.
PLAT_API Problem FindChunk(const ReadAt& read, std::uint64_t fileSize, const char tag[4], Chunk* out);
PLAT_API Problem FindChunk(const void* block, std::uint64_t size, const char tag[4], Chunk* out);

// A PCM format: a 'fmt ' chunk of 14 bytes (its bits come from block align × 8 / channels) or of 16
// or 18 bytes whose bits field agrees with that.
struct WaveFormat
{
    int channels = 0;
    std::uint32_t rate = 0;
    int align = 0;
    int bits = 0;
};

struct WaveLayout
{
    WaveFormat format;
    Chunk data;
};

PLAT_API Problem ReadWave(const ReadAt& read, std::uint64_t fileSize, WaveLayout* out);
PLAT_API Problem ReadWave(const void* block, std::uint64_t size, WaveLayout* out);

// A sentence for a problem, for messages.
PLAT_API const char* Describe(Problem problem);
} // namespace plat::riff
