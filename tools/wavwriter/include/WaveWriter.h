// Writes RIFF WAVE files from their format's rules: PCM 'fmt ' and 'data' chunks and, for speech,
// a 'lenv' lip-sync chunk (u32 type 1, u32 interval in ms, then one float per interval).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wavwriter
{
struct WaveSpec
{
    std::uint16_t channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 16;
    // Interleaved samples, scaled to the bit depth (8-bit data is written unsigned).
    std::vector<std::int16_t> samples;
};

struct LipsyncSpec
{
    std::uint32_t type = 1;
    std::uint32_t interval = 100;
    std::vector<float> values;
};

// A sine tone of the given length: amplitude 0..1 of full scale, the same on every channel.
std::vector<std::int16_t> Sine(double frequency, double seconds, std::uint32_t rate, std::uint16_t channels,
                               double amplitude = 0.5);

// Multiplies the samples by a gain that runs straight between the points (seconds, gain), in
// time order; before the first point the first gain holds, after the last the last.
void Shape(std::vector<std::int16_t>& samples, std::uint32_t rate, std::uint16_t channels,
           const std::vector<std::pair<double, double>>& points);

// One chunk: its tag, then its data (padded to an even length when written).
struct Chunk
{
    std::string tag;
    std::vector<std::uint8_t> data;
};

Chunk FormatChunk(const WaveSpec& wave);
Chunk DataChunk(const WaveSpec& wave);
Chunk LipsyncChunk(const LipsyncSpec& lipsync);
// "RIFF", the size of what follows, "WAVE", then the chunks.
std::vector<std::uint8_t> Riff(const std::vector<Chunk>& chunks);
// A complete file: 'fmt ', then 'lenv' when given, then 'data'.
std::vector<std::uint8_t> WaveFile(const WaveSpec& wave, const LipsyncSpec* lipsync = nullptr);

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v);
void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v);
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
} // namespace wavwriter
