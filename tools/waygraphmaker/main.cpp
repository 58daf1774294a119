// waygraphmaker: the way graph file of a level from the description of its floor.
#include "FloorDescription.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
const char* const kUsage =
    "usage: waygraphmaker <floor.txt> <out.grd>\n"
    "\n"
    "Cuts the floor of a level (its flat floors and ramps, in engine units, 32 to the metre)\n"
    "into the triangles of a way graph, links the triangles that share a side, adds the named\n"
    "areas and the jumps, and writes the way graph file that characters find their way on.\n"
    "A bad line is reported as file:line: reason, and no output file is left behind.\n"
    "The description is explained in docs/way-graphs.md.\n";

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
    if (argc != 3 || argv[1][0] == '-')
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
        return Fail(std::string(argv[1]) + ": cannot be read: " + std::strerror(errno));
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    grdwriter::Graph graph;
    std::string error;
    if (!waygraphmaker::BuildWayGraph(text, argv[1], &graph, &error))
        return Fail(error);
    const std::vector<std::uint8_t> bytes = grdwriter::Write(graph);
    const std::string out = argv[2], temporary = out + ".part";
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
    std::filesystem::rename(temporary, out, code);
    if (code)
    {
        std::remove(temporary.c_str());
        return Fail(out + ": cannot be written: " + code.message());
    }
    return 0;
}
