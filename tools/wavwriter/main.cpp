// wavwriter: writes a sine-tone WAVE file, optionally with a lip-sync envelope.
//   wavwriter OUT.wav [--rate N] [--channels N] [--bits 8|16] [--seconds S] [--freq HZ]
//             [--lenv INTERVAL V0,V1,...]
#include "WaveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: wavwriter OUT.wav [--rate N] [--channels N] [--bits 8|16] [--seconds S] "
                             "[--freq HZ] [--lenv INTERVAL V0,V1,...]\n");
        return 2;
    }
    wavwriter::WaveSpec wave;
    double seconds = 1.0;
    double frequency = 440.0;
    wavwriter::LipsyncSpec lipsync;
    bool withLipsync = false;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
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
    if (wave.rate == 0 || (wave.channels != 1 && wave.channels != 2) || (wave.bits != 8 && wave.bits != 16) ||
        seconds < 0 || seconds > 600)
    {
        std::fprintf(stderr, "wavwriter: rate > 0, 1 or 2 channels, 8 or 16 bits and 0..600 seconds\n");
        return 2;
    }
    wave.samples = wavwriter::Sine(frequency, seconds, wave.rate, wave.channels);
    if (!wavwriter::WriteFile(argv[1], wavwriter::WaveFile(wave, withLipsync ? &lipsync : nullptr)))
    {
        std::fprintf(stderr, "wavwriter: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
