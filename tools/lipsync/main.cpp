// lipsync: computes a speech WAVE's lip-sync envelope from its own samples and writes it into the
// file as its 'lenv' chunk.
#include "Authoring.h"
#include "Lipsync.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
constexpr const char* Usage = "usage: lipsync <in.wav> [--out <out.wav>] [--interval MS] [--gate SHARE] [--print]\n";
}

// Returns 2 for bad arguments, 1 when a file cannot be read, measured or written, and 0 otherwise.
// The output is handed over only after the envelope was computed, so a refused input leaves the
// disk untouched.
int main(int argc, char** argv)
{
    std::string in, out;
    lipsync::Options options;
    bool print = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            std::printf("%s\nReads a PCM WAVE file (8 or 16 bits, mono or stereo), measures its loudness every\n"
                        "interval (default 50 ms) and writes the file again with the envelope as its 'lenv'\n"
                        "chunk, in place or to --out. Values run 0..1 (the loudest interval is 1); values below\n"
                        "--gate (default 0.08) close the mouth; the first and last are 0. --print lists the\n"
                        "values. A bad file is reported as <file>: <reason> and nothing is written.\n"
                        "See docs/lip-sync.md.\n",
                        Usage);
            return 0;
        }
        // An option that comes last without its value fails the hasValue tests below and ends in
        // the final branch as an incomplete argument.
        const bool hasValue = i + 1 < argc;
        if (arg == "--out" && hasValue)
            out = argv[++i];
        else if (arg == "--interval" && hasValue)
        {
            long v = 0;
            // The range is checked while the value is still a signed long, so a negative number
            // cannot turn into a huge interval in the cast.
            if (!authoring::ParseInt(argv[++i], &v) || v <= 0 || v > 10000)
            {
                std::fprintf(stderr, "lipsync: --interval takes 1 to 10000 ms\n");
                return 2;
            }
            options.interval = static_cast<std::uint32_t>(v);
        }
        else if (arg == "--gate" && hasValue)
        {
            // The value goes straight into the options, which is harmless on refusal because the
            // program ends. A share of 1 is refused because only values equal to the loudest would
            // remain.
            if (!authoring::ParseFloat(argv[++i], &options.gate) || options.gate < 0 || options.gate >= 1)
            {
                std::fprintf(stderr, "lipsync: --gate takes a share 0 or more and below 1\n");
                return 2;
            }
        }
        else if (arg == "--print")
            print = true;
        else if (!arg.empty() && arg[0] != '-' && in.empty())
            in = arg;
        else
        {
            // A second input name also lands here, since only the first one is taken.
            std::fprintf(stderr, "lipsync: unknown or incomplete argument '%s'\n%s", arg.c_str(), Usage);
            return 2;
        }
    }
    if (in.empty())
    {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (out.empty())
        out = in;
    // The whole file is held in memory, which is what lets the output replace the input.
    std::string wave;
    if (!authoring::ReadFile(in, &wave))
    {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    std::vector<float> values;
    std::string why;
    if (!lipsync::ComputeEnvelope(wave, options, &values, &why))
    {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    // The list is printed before the file is written, so it appears even when the commit then
    // fails. Value 20 at 50 ms is shown as 1000 ms.
    if (print)
        for (std::size_t i = 0; i < values.size(); ++i)
            std::printf("%u ms: %.3f\n", static_cast<unsigned>(i * options.interval), values[i]);
    authoring::OutputSet outputs;
    outputs.Add(out, lipsync::WithEnvelope(wave, options.interval, values));
    if (!outputs.Commit(&why))
    {
        std::fprintf(stderr, "lipsync: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
