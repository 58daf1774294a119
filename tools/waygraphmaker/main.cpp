// waygraphmaker: the way graph file of a level from the description of its floor.
#include "FloorDescription.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Goes to stdout when help is asked for and to stderr after a wrong call. The margin of 16 it
// quotes is the value main starts from, so the two change together.
const char* const kUsage =
    "usage: waygraphmaker <floor.txt> <out.grd>\n"
    "       waygraphmaker --level <level.txt> [--margin <units>] [--floor <out-floor.txt>] <out.grd>\n"
    "\n"
    "Cuts the floor of a level (its flat floors and ramps, in engine units, 32 to the metre)\n"
    "into the triangles of a way graph, links the triangles that share a side, adds the named\n"
    "areas and the jumps, and writes the way graph file that characters find their way on.\n"
    "With --level the floor is taken from an indoor level's description: every room's floor\n"
    "kept --margin units (default 16) clear of its walls and blocks, a floor across every\n"
    "doorway, and an area per room; --floor also writes that floor description.\n"
    "A bad line is reported as file:line: reason, and no output file is left behind.\n"
    "The description is explained in docs/way-graphs.md.\n";

// Returns the exit status, so main can report and leave in one statement: 1 for failed work, while
// a wrong command line ends with 2.
int Fail(const std::string& error)
{
    std::fprintf(stderr, "waygraphmaker: %s\n", error.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string input, out, floorOut;
    bool level = false;
    double margin = 16;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Refused once a path has been taken as the input: "out.grd --level hall.txt" ends in the
        // usage text, as does an option without its value.
        if (arg == "--level" && i + 1 < argc && input.empty())
        {
            level = true;
            input = argv[++i];
        }
        else if (arg == "--margin" && i + 1 < argc)
        {
            char* end = nullptr;
            margin = std::strtod(argv[++i], &end);
            // Text left after the number, as in "16x", is refused. The range test is negated so
            // that nan, which strtod reads and which fails both comparisons, is refused too.
            if (*end != '\0' || !(margin >= 0 && margin <= 1000))
                return Fail(std::string("--margin takes a number of units from 0 to 1000, not ") + argv[i]);
        }
        else if (arg == "--floor" && i + 1 < argc)
            floorOut = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && input.empty())
            input = arg;
        else if (!arg.empty() && arg[0] != '-' && out.empty())
            out = arg;
        else
        {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // --floor and a margin other than 16 have a use only with --level.
    if (input.empty() || out.empty() || (!level && (!floorOut.empty() || margin != 16)))
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in)
        return Fail(input + ": cannot be read: " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string error, name = input;
    if (level)
    {
        std::string floor;
        if (!waygraphmaker::FloorOfLevel(text, input, margin, &floor, &error))
            return Fail(error);
        // The generated floor is now the input, so line numbers in later errors count its lines,
        // not the level's; the changed name says so.
        text = floor;
        name = input + " (its floor)";
        if (!floorOut.empty())
        {
            // The flush makes a failed write show here, where it can still be reported; the
            // destructor would drop it.
            std::ofstream file(floorOut, std::ios::binary | std::ios::trunc);
            if (!(file << text) || !file.flush())
                return Fail(floorOut + ": cannot be written");
        }
    }
    grdwriter::Graph graph;
    if (!waygraphmaker::BuildWayGraph(text, name, &graph, &error))
        return Fail(error);
    const std::vector<std::uint8_t> bytes = grdwriter::Write(graph);
    // The graph goes to a neighbouring file first, so an existing output stays as it was until the
    // new one is complete.
    const std::string temporary = out + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file || !file.flush())
        {
            std::remove(temporary.c_str());
            return Fail(out + ": cannot be written");
        }
    }
    std::error_code code;
    // The stream's scope has ended, so the file is closed before it is moved. This overload
    // reports a failure through code instead of throwing.
    std::filesystem::rename(temporary, out, code);
    if (code)
    {
        std::remove(temporary.c_str());
        return Fail(out + ": cannot be written: " + code.message());
    }
    return 0;
}
