// Turns a parsed level description into the files of an indoor level: the IGP file (version 8),
// its textures (painted ones written here, others checked and copied), its lightmap pages, and
// the world-builder lines that create the level object and set up the objects the level makes
// of its file (rooms, lights, shaders).
#pragma once

#include "LevelDescription.h"

#include <IgpWriter.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace levels
{
struct OutputFile
{
    std::string name; // beside the level file
    std::vector<std::uint8_t> bytes;
};

struct CompiledLevel
{
    igp::Level level;
    std::vector<OutputFile> files; // textures and lightmaps
    std::string levelFileName;     // the IGP file's own name (without folders)
    std::string prefix;            // the prefix of the level's object names
    std::string worldLines;
};

// The lightmap pages: squares of PageSide texels holding tiles of TileSide texels, one a polygon
// and one more per dynamic light that reaches it.
constexpr int LightmapPageSide = 256, LightmapTileSide = 16;

// materials: the names of the game's material list; null: not checked. readFile reads a file
// named relative to the description's folder (false when it cannot). False with
// "<file>:<line>: <reason>" in *error.
using FileReader = bool (*)(const std::string& path, std::vector<std::uint8_t>* bytes, void* context);
bool CompileLevel(const LevelDef& def, const std::set<std::string>* materials, FileReader readFile, void* context,
                  const std::string& descriptionName, CompiledLevel* out, std::string* error);

// The prefix the game gives a level from its file name when none is set: the first three
// characters of the file's name, lower case, 'X' for what is no letter or digit.
std::string DefaultPrefix(const std::string& gamePath);
} // namespace levels
