// A writer of way graph files: corners, triangles with their directed edges, and named areas,
// laid out as the loader expects them (every offset counted from byte 8, little-endian, packed).
// Triangles must be wound clockwise seen from above (x right, y up), or no point is inside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace grdwriter
{
constexpr std::uint32_t Magic = 0x57475048;
constexpr std::uint32_t ChunkHead = 0x48454144;
constexpr std::uint32_t HeaderSize = 40;

struct Corner
{
    float x, y, z;
};

// side 0 crosses no side; side k + 1 crosses side k, from corner k to corner (k + 1) mod 3.
struct Edge
{
    float cost;
    std::uint16_t target;
    std::uint16_t side;
};

struct Triangle
{
    std::uint16_t corners[3];
    std::vector<Edge> edges;
};

struct Area
{
    std::string name;
    std::vector<std::uint16_t> triangles;
};

struct Graph
{
    std::uint32_t magic = Magic;
    std::uint32_t version = 1;
    std::uint32_t chunk = ChunkHead;
    std::vector<Corner> corners;
    std::vector<Triangle> triangles;
    std::vector<Area> areas;
};

// Gives every pair of triangles that share a side an edge in each direction, costing the
// distance between their centres.
void ConnectNeighbours(Graph& graph);

// A floor of columns x rows square cells of the given size from origin, each cut into two
// triangles (cell c's lower-right triangle is 2c, its upper-left 2c + 1), at height z; connected.
Graph MakeGrid(int columns, int rows, float cell, float originX = 0, float originY = 0, float z = 0);

// Header offsets, in the order the file stores them (counted from byte 8).
struct Layout
{
    std::uint32_t corners, edges, triangles, areas, areaSize;
};

std::vector<std::uint8_t> Write(const Graph& graph, Layout* layout = nullptr);
bool WriteFile(const std::string& path, const Graph& graph, std::string* error);
} // namespace grdwriter
