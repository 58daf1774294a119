// The text form of an indoor level, as docs/level-description.md tells it to game makers. One
// statement a line, words separated by blanks, '#' starts a comment; a word with blanks goes in
// double quotes. Lengths are engine units, angles degrees, times seconds, colours 0..1 or
// 0xRRGGBB. Rooms are boxes (convex sections) whose walls face inwards; the lines after a
// "room" line until the next "room" give its surfaces, lights and furniture.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace levels
{
using Vec3 = std::array<double, 3>;

enum Face
{
    Floor,
    Ceiling,
    North, // the wall at the room's largest y, facing -y
    South, // smallest y, facing +y
    East,  // largest x, facing -x
    West,  // smallest x, facing +x
    FaceCount
};
const char* FaceName(int face);

struct Place
{
    std::string file;
    int line = 0;
};

struct TextureDef : Place
{
    std::string name;     // what the description calls it
    std::string path;     // its file, relative to the level file's folder (and to the description's)
    std::string material; // its surface material; empty: none
    bool clampU = false, clampV = false, filter = true, alpha = false, oneBitAlpha = false;
    // A painted texture: the builder writes the picture itself.
    bool painted = false;
    int width = 0, height = 0;
    std::string pattern;
    std::vector<double> sizes;
    std::vector<std::uint32_t> colours;
};

struct TexCoordWave
{
    std::uint32_t kind = 0, type = 0; // modifier kind and waveform type
    double period = 1, phase = 0, amplitude = 1, offset = 0;
};

struct ShaderDef : Place
{
    std::string name;
    std::vector<TexCoordWave> waves;
};

struct Surface
{
    int texture = -1; // index into the textures; -1: not drawn
    double tile = 64; // engine units a texture repeat covers
    int shader = -1;  // index into the shaders; -1 the default pass
    bool set = false;
};

struct LightDef : Place
{
    Vec3 position{}, colour{1, 1, 1};
    double radius = 300;
    bool dynamic = false; // drawn as a lightmap layer that its light object colours
};

struct BlockDef : Place
{
    Vec3 min{}, max{};
    Surface surface;
};

// Geometry of a room from a Wavefront OBJ file (faces: convex polygons, counter-clockwise seen
// from the side they are seen from), moved by offset after scaling.
struct MeshDef : Place
{
    std::string path; // relative to the description's folder
    Surface surface;
    Vec3 offset{};
    double scale = 1;
};

struct RoomDef : Place
{
    std::string name;
    Vec3 min{}, max{};
    Surface faces[FaceCount];
    std::vector<LightDef> lights;
    std::vector<BlockDef> blocks;
    std::vector<MeshDef> meshes;
    int sound = 0; // the room's sound environment
};

// An opening in a wall: a doorway between two rooms that touch there, or a window out of a
// room. a runs along the wall (x for north and south walls, y for east and west ones).
struct OpeningDef : Place
{
    std::string name;
    bool window = false;
    int room = -1, other = -1; // other: the room behind a doorway
    int face = North;          // the face of room
    double a0 = 0, z0 = 0, a1 = 0, z1 = 0;
};

struct DoorDef : Place
{
    std::string name;
    int opening = -1;
    int texture = -1;
    double tile = 64;
    bool hingeAtMax = false; // the hinge at the opening's larger a
    double angle = 90;       // degrees, counter-clockwise seen from above
    double time = 1.5;
    bool ease = false;
    double thickness = 4;
};

struct LevelDef
{
    std::string object;   // the level's object name in the world
    std::string gamePath; // the level file as the game names it (its "FileName")
    std::string prefix;   // three characters; empty: the game takes them from the file name
    Vec3 ambient{0.25, 0.25, 0.25};
    std::vector<TextureDef> textures;
    std::vector<ShaderDef> shaders;
    std::vector<RoomDef> rooms;
    std::vector<OpeningDef> openings;
    std::vector<DoorDef> doors;
};

// Parses a description; false with "<file>:<line>: <reason>" in *error.
bool ParseLevel(const std::string& text, const std::string& file, LevelDef* out, std::string* error);
} // namespace levels
