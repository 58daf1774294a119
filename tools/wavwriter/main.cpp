// wavwriter: writes a sine-tone WAVE file, optionally with a lip-sync envelope.
//   wavwriter OUT.wav [--rate N] [--channels N] [--bits 8|16] [--seconds S] [--freq HZ]
//             [--shape T0:G0,T1:G1,...] [--lenv INTERVAL V0,V1,...]
// --shape runs the loudness straight between the points (seconds:gain), as speech rises and falls.
#include "WaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

// Gathers the options, checks them together, then makes the tone, shapes it and writes the file.
// Returns 0 on success or after the help text, 2 for a wrong command line and 1 when the file
// cannot be written. The output path is always the first argument, so the options start at the
// second.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: wavwriter OUT.wav [--rate N] [--channels N] [--bits 8|16] [--seconds S] "
                             "[--freq HZ] [--shape T0:G0,T1:G1,...] [--lenv INTERVAL V0,V1,...]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    {
        std::printf("usage: wavwriter OUT.wav [--rate N] [--channels N] [--bits 8|16] [--seconds S] [--freq HZ]\n"
                    "                 [--shape T0:G0,T1:G1,...] [--lenv INTERVAL V0,V1,...]\n\n"
                    "Writes a PCM WAVE file holding a sine tone (default 1 s of 440 Hz, 22050 Hz mono 16-bit).\n"
                    "--shape runs its loudness straight between the points (seconds:gain, in time order);\n"
                    "--lenv adds a lip-sync envelope with the given values (tools/lipsync computes one from\n"
                    "the sound itself).\n");
        return 0;
    }
    wavwriter::WaveSpec wave;
    double seconds = 1.0;
    double frequency = 440.0;
    wavwriter::LipsyncSpec lipsync;
    bool withLipsync = false;
    std::vector<std::pair<double, double>> shape;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option that lacks its value matches no branch below and ends in the last one, which
        // reports it as incomplete.
        const bool hasValue = i + 1 < argc;
        // strtoul gives 0 for a word that is no number, and the check after the loop refuses 0 for
        // the rate, the channels and the bits.
        if (arg == "--rate" && hasValue)
            wave.rate = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--channels" && hasValue)
            wave.channels = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--bits" && hasValue)
            wave.bits = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--seconds" && hasValue)
            seconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--freq" && hasValue)
            frequency = std::strtod(argv[++i], nullptr);
        else if (arg == "--shape" && hasValue)
        {
            std::stringstream points(argv[++i]);
            for (std::string p; std::getline(points, p, ',');)
            {
                const std::size_t colon = p.find(':');
                char* end = nullptr;
                const double t = std::strtod(p.c_str(), &end);
                // The time must end right at the colon, so "1.5x:0.3" is refused. Equal times
                // pass, since Shape turns them into a step. The comparison is with the last point
                // gathered so far, so a second --shape must carry on in time order.
                if (colon == std::string::npos || end != p.c_str() + colon ||
                    (!shape.empty() && t < shape.back().first))
                {
                    std::fprintf(stderr, "wavwriter: --shape takes seconds:gain points in time order, not '%s'\n",
                                 p.c_str());
                    return 2;
                }
                shape.emplace_back(t, std::strtod(p.c_str() + colon + 1, nullptr));
            }
        }
        else if (arg == "--lenv" && i + 2 < argc)
        {
            withLipsync = true;
            lipsync.interval = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            std::stringstream values(argv[++i]);
            for (std::string v; std::getline(values, v, ',');)
                lipsync.values.push_back(std::strtof(v.c_str(), nullptr));
        }
        else
        {
            std::fprintf(stderr, "wavwriter: unknown or incomplete option '%s'\n", arg.c_str());
            return 2;
        }
    }
    // Checked once all options are read, so their order does not matter. The limit on the length
    // bounds the memory used: 600 s of stereo at 22050 Hz are already 26460000 samples. A length
    // of 0 is allowed and gives an empty data chunk.
    if (wave.rate == 0 || (wave.channels != 1 && wave.channels != 2) || (wave.bits != 8 && wave.bits != 16) ||
        seconds < 0 || seconds > 600)
    {
        std::fprintf(stderr, "wavwriter: rate > 0, 1 or 2 channels, 8 or 16 bits and 0..600 seconds\n");
        return 2;
    }
    wave.samples = wavwriter::Sine(frequency, seconds, wave.rate, wave.channels);
    // Shaping works on the 16-bit samples, before WaveFile reduces them to the chosen depth.
    // Without --shape the list is empty and nothing changes.
    wavwriter::Shape(wave.samples, wave.rate, wave.channels, shape);
    // A null envelope leaves the 'lenv' chunk out. The whole file is built in memory before the
    // output is opened.
    if (!wavwriter::WriteFile(argv[1], wavwriter::WaveFile(wave, withLipsync ? &lipsync : nullptr)))
    {
        std::fprintf(stderr, "wavwriter: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
