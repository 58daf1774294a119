// The floor description of a level: the rectangles and ramps a character may walk on, in engine
// units, the named areas and the jumps; docs/way-graphs.md describes it. waygraphmaker cuts the
// floor into triangles on one grid, so that floors that touch share their sides, links the
// triangles that share a side, adds the jumps as edges that cross no side, and writes the way
// graph file.
#pragma once

#include <GrdWriter.h>

#include <string>

namespace waygraphmaker
{
// The graph of a floor description; false with "file:line: reason" in error.
bool BuildWayGraph(const std::string& text, const std::string& name, grdwriter::Graph* graph, std::string* error);

// The floor description of an indoor level from its level description (docs/level-description.md):
// each room's floor kept margin units clear of its walls and blocks, each doorway a floor across
// its wall, an area per room named as the room; false with "file:line: reason" in error.
bool FloorOfLevel(const std::string& level, const std::string& name, double margin, std::string* floor,
                  std::string* error);
} // namespace waygraphmaker
