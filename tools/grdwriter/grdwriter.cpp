// grdwriter <out.grd> <columns> <rows> <cell> [area-name]: writes a flat grid floor as a way
// graph file; the optional area holds every triangle.
#include "GrdWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf(stderr, "usage: grdwriter <out.grd> <columns> <rows> <cell> [area-name]\n");
        return 2;
    }
    const int columns = std::atoi(argv[2]);
    const int rows = std::atoi(argv[3]);
    const float cell = static_cast<float>(std::atof(argv[4]));
    if (columns <= 0 || rows <= 0 || cell <= 0 || 2L * columns * rows > 65535)
    {
        std::fprintf(stderr, "grdwriter: bad grid size\n");
        return 2;
    }
    grdwriter::Graph graph = grdwriter::MakeGrid(columns, rows, cell);
    if (argc > 5)
    {
        grdwriter::Area area{argv[5], {}};
        for (std::size_t i = 0; i < graph.triangles.size(); ++i)
            area.triangles.push_back(static_cast<std::uint16_t>(i));
        graph.areas.push_back(area);
    }
    std::string error;
    if (!grdwriter::WriteFile(argv[1], graph, &error))
    {
        std::fprintf(stderr, "grdwriter: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
