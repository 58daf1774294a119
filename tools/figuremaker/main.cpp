// figuremaker: compiles a figure description into a TANM animation file, or a motion table of a
// figure into its phase transition matrix file.
#include "Figure.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const char* const kUsage =
    "usage: figuremaker <figure.txt> <out.anp>\n"
    "       figuremaker --motion <table.txt> <figure.txt> <out.mtx>\n"
    "\n"
    "The first form compiles a figure description (meshes from Wavefront OBJ files, BMP or TGA\n"
    "textures, categories, phases, cells, levels of detail and cell events) into the animation\n"
    "file an animated object plays. The second compiles a motion table (which phases play which\n"
    "kind of motion, and which phases lead from one to another) into the transition matrix a\n"
    "motion object reads beside the animation file. Files named in a description are found\n"
    "beside it. A bad line is reported as file:line: reason, and no output file is left behind.\n"
    "The languages are described in docs/figures.md and docs/motion-tables.md.\n";

// Returns 1 so that callers can end with it; wrong usage ends with 2 instead.
int Fail(const std::string& error)
{
    std::fprintf(stderr, "figuremaker: %s\n", error.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    // Tested before the argument count, so help is given whatever follows it.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string error;
    if (argc == 5 && std::strcmp(argv[1], "--motion") == 0)
    {
        figuremaker::FigureSummary figure;
        std::vector<std::uint8_t> anp, mtx;
        std::string table;
        // The figure is compiled first because the table is checked against its summary; its
        // animation bytes are not written. The chain stops at the first failure, so error holds
        // that step's reason and the output is not touched until the matrix is complete.
        if (!figuremaker::CompileFigure(argv[3], &anp, &figure, &error) ||
            !figuremaker::ReadWhole(argv[2], &table, &error) ||
            !figuremaker::CompileMotionTable(table, argv[2], figure, &mtx, &error) ||
            !figuremaker::WriteWhole(argv[4], mtx, &error))
            return Fail(error);
        return 0;
    }
    // The count is tested first, so argv[1] exists when its first character is read. A leading
    // dash also catches --motion with the wrong number of arguments.
    if (argc != 3 || argv[1][0] == '-')
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<std::uint8_t> anp;
    if (!figuremaker::CompileFigure(argv[1], &anp, nullptr, &error) || !figuremaker::WriteWhole(argv[2], anp, &error))
        return Fail(error);
    return 0;
}
