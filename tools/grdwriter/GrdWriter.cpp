/*
 * Builds a way graph in memory, turns it into a byte image and saves that image. MakeGrid lays out
 * corners and triangles and has ConnectNeighbours add the edges; Write then appends the sections
 * in a fixed order behind a header whose offsets it fills in last, and WriteFile puts the result
 * on disk. Triangles refer to corners, and edges to triangles, by 16-bit index, so neither list
 * may be reordered afterwards.
 */
#include "GrdWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace grdwriter
{
namespace
{
void Put(std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
// Shifts instead of a memory copy put the low byte first on any host: 0x01020304 becomes 04 03 02
// 01.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    Put(out, b, 4);
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    Put(out, b, 2);
}
void PutFloat(std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = std::uint8_t(v >> (8 * i));
}

Corner Centre(const Graph& g, const Triangle& t)
{
    Corner c{0, 0, 0};
    for (std::uint16_t i : t.corners)
    {
        c.x += g.corners[i].x / 3;
        c.y += g.corners[i].y / 3;
        c.z += g.corners[i].z / 3;
    }
    return c;
}
} // namespace

// Appends to the edge lists without clearing them, so a second call on the same graph would double
// its edges.
void ConnectNeighbours(Graph& graph)
{
    for (std::size_t a = 0; a < graph.triangles.size(); ++a)
        for (int k = 0; k < 3; ++k)
        {
            const std::uint16_t p = graph.triangles[a].corners[k];
            const std::uint16_t q = graph.triangles[a].corners[(k + 1) % 3];
            for (std::size_t b = 0; b < graph.triangles.size(); ++b)
            {
                if (a == b)
                    continue;
                const Triangle& other = graph.triangles[b];
                // Two triangles wound the same way run along a shared side in opposite directions,
                // hence the swapped q and p. In a one-cell grid, side 0 of triangle 0 meets side 2
                // of triangle 1, giving edge sides 1 and 3.
                for (int m = 0; m < 3; ++m)
                    if (other.corners[m] == q && other.corners[(m + 1) % 3] == p)
                    {
                        const Corner ca = Centre(graph, graph.triangles[a]);
                        const Corner cb = Centre(graph, other);
                        // Height plays no part in the cost. With cell 3 at the origin the two
                        // centres are (2, 1) and (1, 2), so the cost is about 1.41.
                        const float cost = std::sqrt((ca.x - cb.x) * (ca.x - cb.x) + (ca.y - cb.y) * (ca.y - cb.y));
                        graph.triangles[a].edges.push_back(
                            {cost, static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(k + 1)});
                    }
            }
        }
}

Graph MakeGrid(int columns, int rows, float cell, float originX, float originY, float z)
{
    Graph g;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
            g.corners.push_back({originX + i * cell, originY + j * cell, z});
    // Corners lie row by row, columns + 1 to a row: with 2 columns, at(1, 1) is 4. The index must
    // fit 16 bits, so a grid can have at most 65536 corners.
    auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (columns + 1) + i); };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
        {
            // Clockwise from above: lower-left, upper-right, lower-right; then lower-left,
            // upper-left, upper-right.
            g.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i + 1, j)}, {}});
            g.triangles.push_back({{at(i, j), at(i, j + 1), at(i + 1, j + 1)}, {}});
        }
    ConnectNeighbours(g);
    return g;
}

std::vector<std::uint8_t> Write(const Graph& graph, Layout* layout)
{
    std::vector<std::uint8_t> out;
    Put32(out, graph.magic);
    Put32(out, graph.version);
    Put32(out, graph.chunk);
    Put32(out, 0);
    // Bytes 16 to 39 are held free for the six values set at the end, once the section positions
    // are known.
    out.resize(HeaderSize, 0);

    Layout l{};
    l.corners = static_cast<std::uint32_t>(out.size() - 8);
    for (const Corner& c : graph.corners)
    {
        PutFloat(out, c.x);
        PutFloat(out, c.y);
        PutFloat(out, c.z);
    }
    l.edges = static_cast<std::uint32_t>(out.size() - 8);
    std::vector<std::uint16_t> first;
    std::uint16_t next = 0;
    for (const Triangle& t : graph.triangles)
    {
        // Edges are stored as one run, and a triangle's own are given by start index and count:
        // edge counts 1, 2, 1 give starts 0, 1, 3.
        first.push_back(next);
        for (const Edge& e : t.edges)
        {
            PutFloat(out, e.cost);
            Put16(out, e.target);
            Put16(out, e.side);
        }
        next = static_cast<std::uint16_t>(next + t.edges.size());
    }
    l.triangles = static_cast<std::uint32_t>(out.size() - 8);
    for (std::size_t i = 0; i < graph.triangles.size(); ++i)
    {
        const Triangle& t = graph.triangles[i];
        Put16(out, first[i]);
        Put16(out, static_cast<std::uint16_t>(t.edges.size()));
        for (std::uint16_t c : t.corners)
            Put16(out, c);
        out.resize(out.size() + 6, 0);
    }
    l.areas = static_cast<std::uint32_t>(out.size() - 8);
    for (const Area& a : graph.areas)
    {
        Put16(out, static_cast<std::uint16_t>(a.triangles.size()));
        for (std::uint16_t t : a.triangles)
            Put16(out, t);
        Put16(out, static_cast<std::uint16_t>(a.name.size()));
        Put(out, a.name.data(), a.name.size());
    }
    // A zero count closes the list even when there are no areas, so areaSize is at least 2.
    Put16(out, 0);
    l.areaSize = static_cast<std::uint32_t>(out.size() - 8 - l.areas);

    Set32(out, 16, l.corners);
    Set32(out, 20, l.edges);
    Set32(out, 24, l.triangles);
    Set32(out, 28, static_cast<std::uint32_t>(graph.triangles.size()));
    Set32(out, 32, l.areas);
    Set32(out, 36, l.areaSize);
    if (layout)
        *layout = l;
    return out;
}

bool WriteFile(const std::string& path, const Graph& graph, std::string* error)
{
    const std::vector<std::uint8_t> bytes = Write(graph);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}
} // namespace grdwriter
