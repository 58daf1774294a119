/*
 * Builds PCM WAVE files in memory and writes them to disk. Sine makes interleaved 16-bit samples,
 * Shape changes their loudness in place, and WaveFile turns a WaveSpec into chunks that Riff joins
 * into one byte vector for WriteFile. Samples stay 16-bit until DataChunk, which alone reduces
 * them to 8 bits. Numbers are stored low byte first by shifting, so the output does not depend on
 * the byte order of the host.
 */
#include "WaveWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace wavwriter
{
namespace
{
void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (i * 8)));
}
} // namespace

std::vector<std::int16_t> Sine(double frequency, double seconds, std::uint32_t rate, std::uint16_t channels,
                               double amplitude)
{
    // A started frame is dropped: 0.0001 s at 22050 Hz is 2.205 frames and gives 2.
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out(frames * channels);
    const double pi = 3.14159265358979323846;
    for (std::size_t f = 0; f < frames; ++f)
    {
        // The phase comes from the frame number, not from a running sum, so no rounding error
        // builds up over a long tone.
        const auto v =
            static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * pi * frequency * f / rate)));
        for (std::uint16_t c = 0; c < channels; ++c)
            out[f * channels + c] = v;
    }
    return out;
}

void Shape(std::vector<std::int16_t>& samples, std::uint32_t rate, std::uint16_t channels,
           const std::vector<std::pair<double, double>>& points)
{
    // Without points the samples stay as they are. With 0 channels the loop below would never end,
    // and a rate of 0 would divide by zero.
    if (points.empty() || rate == 0 || channels == 0)
        return;
    std::size_t k = 0;
    for (std::size_t f = 0; f * channels < samples.size(); ++f)
    {
        const double t = static_cast<double>(f) / rate;
        // k only moves forward, which is why the points must be in time order. Two points at the
        // same time make a step: with 1:0.2 and 1:0.8 the gain jumps to 0.8 at 1 s.
        while (k + 1 < points.size() && points[k + 1].first <= t)
            ++k;
        double gain = points[k].second;
        if (t < points.front().first)
            gain = points.front().second;
        else if (k + 1 < points.size())
        {
            const auto& [t0, g0] = points[k];
            const auto& [t1, g1] = points[k + 1];
            gain = t1 > t0 ? g0 + (g1 - g0) * (t - t0) / (t1 - t0) : g1;
        }
        for (std::uint16_t c = 0; c < channels; ++c)
        {
            const double v = samples[f * channels + c] * gain;
            // A gain above 1 can leave the 16-bit range, so the value is clamped before the cast:
            // 30000 at gain 2 becomes 32767.
            samples[f * channels + c] =
                static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
        }
    }
}

Chunk FormatChunk(const WaveSpec& wave)
{
    Chunk c{"fmt ", {}};
    // Bytes of one frame over all channels: 2 channels of 16 bits give 4, so 22050 Hz makes 88200
    // bytes a second.
    const std::uint16_t align = static_cast<std::uint16_t>(wave.channels * wave.bits / 8);
    AppendU16(c.data, 1);
    AppendU16(c.data, wave.channels);
    AppendU32(c.data, wave.rate);
    AppendU32(c.data, wave.rate * align);
    AppendU16(c.data, align);
    AppendU16(c.data, wave.bits);
    return c;
}

Chunk DataChunk(const WaveSpec& wave)
{
    Chunk c{"data", {}};
    for (std::int16_t s : wave.samples)
    {
        // Keeps the high byte and moves it to the unsigned range: -32768 becomes 0, silence 128
        // and 32767 becomes 255.
        if (wave.bits == 8)
            c.data.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
        else
            AppendU16(c.data, static_cast<std::uint16_t>(s));
    }
    return c;
}

Chunk LipsyncChunk(const LipsyncSpec& lipsync)
{
    Chunk c{"lenv", {}};
    AppendU32(c.data, lipsync.type);
    AppendU32(c.data, lipsync.interval);
    for (float v : lipsync.values)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        AppendU32(c.data, bits);
    }
    return c;
}

std::vector<std::uint8_t> Riff(const std::vector<Chunk>& chunks)
{
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks)
    {
        // Exactly four characters are copied, so a tag must hold at least four; hence the blank in
        // "fmt ".
        out.insert(out.end(), c.tag.begin(), c.tag.begin() + 4);
        AppendU32(out, static_cast<std::uint32_t>(c.data.size()));
        out.insert(out.end(), c.data.begin(), c.data.end());
        // The padding byte is missing from the chunk's own size but counts in the RIFF size: 3
        // bytes of data record 3 and take up 4.
        if (c.data.size() & 1)
            out.push_back(0);
    }
    // Only now is the total known. It leaves out the first 8 bytes, the tag and this field itself.
    PutU32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

std::vector<std::uint8_t> WaveFile(const WaveSpec& wave, const LipsyncSpec* lipsync)
{
    std::vector<Chunk> chunks = {FormatChunk(wave)};
    if (lipsync)
        chunks.push_back(LipsyncChunk(*lipsync));
    chunks.push_back(DataChunk(wave));
    return Riff(chunks);
}

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v)
{
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Overwrites four bytes in place and never grows the vector, so at + 3 must lie inside it.
void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (i * 8));
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its own result counts too, since buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}
} // namespace wavwriter
