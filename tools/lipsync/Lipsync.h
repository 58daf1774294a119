// Lip-sync envelopes computed from a speech WAVE's own samples: the loudness of each interval,
// as the mouth opening 0..1, written into the file as its 'lenv' chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lipsync
{
struct Options
{
    std::uint32_t interval = 50; // ms between two values
    double gate = 0.08;          // values below this share of the loudest interval become 0 (closed)
};

// The envelope of a PCM WAVE file: value i belongs to the time i × interval and is the
// root-mean-square loudness of the interval around it, divided by the loudest one's; the first
// and the last value are 0 (the mouth is closed at the start and at the end). At least two
// values. False with the reason for a file that is no playable PCM WAVE (8 or 16 bits, mono or
// stereo) or an interval of 0.
bool ComputeEnvelope(const std::string& wave, const Options& options, std::vector<float>* values, std::string* why);

// The file with its 'lenv' chunk (type 1, the interval, the values) placed before its 'data'
// chunk; a 'lenv' chunk the file had is replaced, every other chunk is kept as it was.
std::string WithEnvelope(const std::string& wave, std::uint32_t interval, const std::vector<float>& values);
} // namespace lipsync
