/*
 * Finds chunks in RIFF WAVE data and derives a PCM layout from them. All access goes through a
 * read callback, and the overloads for memory blocks wrap the block in such a callback and share
 * the same path. ReadWave searches from the start for each chunk it needs, so the format and data
 * chunks may come in either order, and it fills the result only on success.
 */
#include <plat/RiffWave.h>

#include <algorithm>
#include <cstring>

namespace plat::riff
{
namespace
{
std::uint32_t U32(const std::uint8_t* p)
{
    // The top byte is widened before the shift, because 0x80 or more shifted by 24 would not fit a
    // signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

ReadAt FromBlock(const void* block, std::uint64_t size)
{
    // The callback borrows the block, which must outlive it. A read near the end returns fewer
    // bytes than asked, and callers compare the count to notice.
    return [block, size](std::uint64_t offset, void* buffer, std::size_t n) -> std::size_t
    {
        if (!block || offset >= size)
            return 0;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
        std::memcpy(buffer, static_cast<const std::uint8_t*>(block) + offset, take);
        return take;
    };
}

bool Header(const ReadAt& read, std::uint64_t fileSize, std::uint64_t* end)
{
    std::uint8_t head[12];
    if (fileSize < 12 || read(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size counts from byte 8; a file shorter than it claims ends where it ends.
    *end = std::min<std::uint64_t>(fileSize, static_cast<std::uint64_t>(U32(head + 4)) + 8);
    return true;
}
} // namespace

Problem FindChunk(const ReadAt& read, std::uint64_t fileSize, const char tag[4], Chunk* out)
{
    std::uint64_t end = 0;
    if (!Header(read, fileSize, &end))
        return Problem::NotRiffWave;
    for (std::uint64_t pos = 12; pos + 8 <= end;)
    {
        std::uint8_t chunk[8];
        if (read(pos, chunk, 8) != 8)
            return Problem::NoChunk;
        const std::uint32_t size = U32(chunk + 4);
        // The sum is done in 64 bits, so a huge size cannot wrap. It is held against the real file
        // size, not the RIFF size.
        const bool cut = pos + 8 + size > fileSize;
        if (std::memcmp(chunk, tag, 4) == 0)
        {
            if (cut)
                return Problem::ChunkCut;
            out->offset = pos + 8;
            out->size = size;
            return Problem::None;
        }
        if (cut)
            break; // nothing after a cut chunk can be found
        // Chunks are padded to even length and the pad byte is not counted in the size: a chunk of
        // 5 bytes at 12 puts the next one at 12 + 8 + 5 + 1 = 26.
        pos += 8 + static_cast<std::uint64_t>(size) + (size & 1);
    }
    return Problem::NoChunk;
}

Problem FindChunk(const void* block, std::uint64_t size, const char tag[4], Chunk* out)
{
    return FindChunk(FromBlock(block, size), size, tag, out);
}

Problem ReadWave(const ReadAt& read, std::uint64_t fileSize, WaveLayout* out)
{
    Chunk fmt;
    Problem p = FindChunk(read, fileSize, "fmt ", &fmt);
    if (p == Problem::NotRiffWave)
        return p;
    if (p != Problem::None)
        return p == Problem::ChunkCut ? Problem::BadFormat : Problem::NoFormat;
    if (fmt.size != 14 && fmt.size != 16 && fmt.size != 18)
        return Problem::BadFormat;
    // The 14-byte form ends before the bits field, so only the longer forms read 16 bytes.
    std::uint8_t f[16] = {};
    if (read(fmt.offset, f, fmt.size >= 16 ? 16 : 14) != (fmt.size >= 16 ? 16u : 14u))
        return Problem::BadFormat;
    WaveFormat format;
    format.channels = U16(f + 2);
    format.rate = U32(f + 4);
    format.align = U16(f + 12);
    if (U16(f) != 1 || format.channels == 0 || format.rate == 0 || format.align == 0)
        return Problem::BadFormat;
    // Bits come from the frame size: 4 bytes over 2 channels give 16. Where the chunk stores its
    // own bit count, the two must agree.
    format.bits = format.align * 8 / format.channels;
    if (fmt.size >= 16 && U16(f + 14) != format.bits)
        return Problem::BadFormat;
    Chunk data;
    p = FindChunk(read, fileSize, "data", &data);
    if (p != Problem::None)
        return p == Problem::ChunkCut ? Problem::DataCut : Problem::NoData;
    out->format = format;
    out->data = data;
    return Problem::None;
}

Problem ReadWave(const void* block, std::uint64_t size, WaveLayout* out)
{
    return ReadWave(FromBlock(block, size), size, out);
}

const char* Describe(Problem problem)
{
    switch (problem)
    {
    case Problem::None:
        return "no problem";
    case Problem::NotRiffWave:
        return "Not a RIFF WAVE file";
    case Problem::NoChunk:
        return "The chunk is not in the file";
    case Problem::ChunkCut:
        return "The chunk runs past the end of the file";
    case Problem::NoFormat:
        return "The WAVE file has no 'fmt ' chunk";
    case Problem::BadFormat:
        return "The WAVE file's 'fmt ' chunk is no PCM format of 14, 16 or 18 bytes";
    case Problem::NoData:
        return "The WAVE file has no data chunk";
    case Problem::DataCut:
        return "The WAVE file is cut short: its data chunk runs past the end of the file";
    }
    // Reached only by a value that is none of the cases above.
    return "?";
}
} // namespace plat::riff
