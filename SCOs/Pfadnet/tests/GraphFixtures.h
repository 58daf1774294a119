// Way graph images for the tests, written by the .grd writer, and a way to load them.
#pragma once

#include "CWGGraph.h"
#include "GrdWriter.h"

#include <cstdint>
#include <vector>

struct LoadedGraph
{
    std::vector<std::uint8_t> image;
    CWGGraph graph;

    explicit LoadedGraph(const grdwriter::Graph& g) : image(grdwriter::Write(g))
    {
        ok = graph.LoadFromMemMapped(reinterpret_cast<const char*>(image.data()),
                                     static_cast<std::uint32_t>(image.size()));
    }
    bool ok = false;
};

// A strip of cells of 64 units in a row: triangle 2c is cell c's lower-right half, 2c + 1 its
// upper-left half.
inline grdwriter::Graph Strip(int cells)
{
    return grdwriter::MakeGrid(cells, 1, 64.0f);
}

inline grdwriter::Graph Grid(int columns, int rows)
{
    return grdwriter::MakeGrid(columns, rows, 64.0f);
}

inline std::uint32_t Node(const LoadedGraph& l, float x, float y, float z = 0)
{
    std::uint32_t node = CWGGraph::NoNode;
    l.graph.FindContainingNode(x, y, z, node);
    return node;
}
