/*
 * Measures how loud a WAVE file is around evenly spaced times and stores the result inside the
 * file as a chunk. ComputeEnvelope has the RIFF layout parsed, takes a root-mean-square per
 * window, then scales by the loudest window and applies the gate. WithEnvelope copies the file
 * chunk by chunk, slips the values in and corrects the RIFF size. It does no validation of its
 * own, so it expects bytes that ComputeEnvelope has accepted, with the same interval.
 */
#include "Lipsync.h"

#include <plat/RiffWave.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lipsync
{
namespace
{
// Reads four bytes as little-endian on any host; the caller makes sure that at + 4 lies within the
// string.
std::uint32_t U32(const std::string& s, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24
    // does not fit a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutU32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
} // namespace

bool ComputeEnvelope(const std::string& wave, const Options& options, std::vector<float>* values, std::string* why)
{
    plat::riff::WaveLayout layout;
    const plat::riff::Problem problem = plat::riff::ReadWave(wave.data(), wave.size(), &layout);
    if (problem != plat::riff::Problem::None)
        return *why = plat::riff::Describe(problem), false;
    const plat::riff::WaveFormat& f = layout.format;
    // The align test ties the frame size to channels and bits, so the division by it is never by 0
    // and sample() steps exactly over whole frames.
    if ((f.bits != 8 && f.bits != 16) || f.channels < 1 || f.channels > 2 || f.align != f.channels * f.bits / 8)
        return *why = "the WAVE file is not 8 or 16 bits mono or stereo", false;
    if (options.interval == 0)
        return *why = "the interval is 0 ms", false;
    const std::uint64_t frames = layout.data.size / static_cast<std::uint32_t>(f.align);
    const auto* data = reinterpret_cast<const unsigned char*>(wave.data() + layout.data.offset);
    const auto sample = [&](std::uint64_t frame, int channel)
    {
        const unsigned char* p = data + frame * f.align + channel * (f.bits / 8);
        // 8-bit samples are unsigned with silence at 128, 16-bit ones are signed little-endian;
        // both come out from -1 to just below 1.
        return f.bits == 8 ? (p[0] - 128) / 128.0 : static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0;
    };
    // With an interval of 50, 1020 ms give 20 + 1 = 21 values, for the times 0 to 1000 ms.
    const double durationMs = frames * 1000.0 / f.rate;
    // The reader takes (size - 8) / 4 values over a duration of (count - 1) × interval.
    const std::size_t count = std::max<std::size_t>(2, static_cast<std::size_t>(durationMs / options.interval) + 1);
    std::vector<double> loudness(count, 0.0);
    const double framesPerMs = f.rate / 1000.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double centre = i * static_cast<double>(options.interval);
        // At 8000 Hz and 50 ms, value 1 covers frames 200 to 599 and value 2 starts at 600, so
        // windows neither overlap nor leave gaps. The first window is cut at frame 0.
        const auto from = static_cast<std::uint64_t>(std::max(0.0, (centre - options.interval / 2.0) * framesPerMs));
        const auto to = std::min<std::uint64_t>(
            frames, static_cast<std::uint64_t>((centre + options.interval / 2.0) * framesPerMs));
        double sum = 0;
        std::uint64_t n = 0;
        for (std::uint64_t fr = from; fr < to; ++fr)
            for (int c = 0; c < f.channels; ++c, ++n)
                sum += sample(fr, c) * sample(fr, c);
        // n counts the samples of both channels, so stereo is averaged into one value; a window
        // without samples counts as silence.
        loudness[i] = n ? std::sqrt(sum / n) : 0.0;
    }
    const double loudest = *std::max_element(loudness.begin(), loudness.end());
    values->assign(count, 0.0f);
    // The first and last values keep the 0 from assign. A silent file has a loudest of 0 and stays
    // all 0 without a division.
    for (std::size_t i = 1; i + 1 < count; ++i)
    {
        const double v = loudest > 0 ? loudness[i] / loudest : 0.0;
        (*values)[i] = v < options.gate ? 0.0f : static_cast<float>(v);
    }
    return true;
}

std::string WithEnvelope(const std::string& wave, std::uint32_t interval, const std::vector<float>& values)
{
    std::string lenv = "lenv";
    // The size counts type, interval and values but not the tag and size field: 21 values give 92.
    // It is always even, so no pad byte follows.
    PutU32(lenv, static_cast<std::uint32_t>(8 + 4 * values.size()));
    PutU32(lenv, 1);
    PutU32(lenv, interval);
    for (float v : values)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PutU32(lenv, bits);
    }
    std::string out = wave.substr(0, 12);
    const std::uint64_t end = std::min<std::uint64_t>(wave.size(), static_cast<std::uint64_t>(U32(wave, 4)) + 8);
    bool placed = false;
    for (std::uint64_t pos = 12; pos + 8 <= end;)
    {
        const std::uint32_t size = U32(wave, pos + 4);
        // Chunks start on even offsets: a size of 5 takes 8 + 5 + 1 = 14 bytes. The 64-bit sum
        // cannot wrap for a huge size, and the limit covers a last chunk that lacks its pad byte.
        const std::uint64_t whole =
            std::min<std::uint64_t>(8 + static_cast<std::uint64_t>(size) + (size & 1), wave.size() - pos);
        const std::string tag = wave.substr(pos, 4);
        if (tag == "data" && !placed)
        {
            out += lenv;
            placed = true;
        }
        if (tag != "lenv")
            out += wave.substr(pos, whole);
        pos += whole;
    }
    if (!placed)
        out += lenv;
    std::string size;
    // The RIFF size leaves out the tag and the size field itself, and is only known once all
    // chunks are in place.
    PutU32(size, static_cast<std::uint32_t>(out.size() - 8));
    out.replace(4, 4, size);
    return out;
}
} // namespace lipsync
