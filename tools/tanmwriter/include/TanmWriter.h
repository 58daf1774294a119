// Writes TANM animation files from the format's rules: a header (magic, version, cell events,
// scale), nested container records for the animation, its categories and phases, cell and
// level-of-detail records with their topology, embedded BMP and TGA textures, texture animation
// phases and the END marker. Every record length is patched when the record is closed.
//
// The format skips every zero byte behind a padded name, so a field behind a name must not begin
// with a zero byte: the writer writes what it is given, and the caller chooses such values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tanmwriter
{
struct Corner
{
    std::uint16_t vertex = 0;
    float u = 0.0f, v = 0.0f;
};

struct TexEntry
{
    float a = 1.0f, b = 0.0f, c = 0.0f;
    std::string name;
};
using TexList = std::vector<TexEntry>;

struct GroupSurface
{
    std::uint32_t first = 0, end = 0;
    std::uint8_t doubleSided = 0;
};

// The topology part of a cell or a level of detail.
struct Topology
{
    std::vector<std::uint16_t> entries; // each the index of a triangle's first corner + 3
    std::vector<Corner> corners;
    // List form: the first entry of each surface, and the double-sided surface numbers (written
    // only for the record types that carry that list).
    std::vector<std::uint16_t> surfaceStarts;
    std::vector<std::uint16_t> doubleSided;
    // Grouped form: groups of surfaces.
    std::vector<std::vector<GroupSurface>> groups;
};

struct Cell
{
    char type = '2'; // '9' and 'd' pack positions; 'c' upward use the grouped form
    std::uint32_t endTime = 100;
    std::vector<float> positions;      // 3 floats a vertex, from the box minimum
    std::vector<std::uint32_t> packed; // one word a vertex for the packed types
    float min[3] = {0, 0, 0};
    float step[3] = {1, 1, 1};
    std::uint32_t extra = 7;           // version 102 and earlier only
    std::vector<std::uint8_t> normals; // one index a vertex
    bool hasTopology = true;
    Topology topology;
    std::vector<TexList> textureLists;
    int namePadding = 1;
};

struct Lod
{
    char type = '3';
    std::uint16_t entryCount = 3; // the name: the end of the last surface
    std::string source = "src";
    std::uint32_t reserved = 1;
    bool hasTopology = true;
    Topology topology;
    double switchDistance = 10.0;
    std::string textureListName;
    std::uint32_t surfaceCount = 1;
};

struct TexAnimFrame
{
    std::string texture;
    std::int8_t value = 1;
};

class Writer
{
public:
    explicit Writer(std::uint32_t version, float scale = 1.0f);
    void AddCellEvent(std::uint32_t cellId, std::uint32_t event);

    // Containers nest: the first is the animation, inside it categories ('1' or 'a'), inside a
    // category its phases.
    void BeginContainer(char type, const std::string& name);
    void BeginPhase(const std::string& name, std::int32_t sideways, std::int32_t forward, std::uint8_t mirrored = 0,
                    std::uint8_t keepVerticalOffset = 0, std::uint8_t marker = 1);
    void End();

    void AddCell(const Cell& cell);
    void AddLod(const Lod& lod);
    // A bitmap of 24 bits a pixel, rows bottom-up, each padded to 4 bytes; extraBytes more.
    void AddBmp(const std::string& name, std::int32_t width, std::int32_t height, std::uint32_t colour,
                std::uint32_t extraBytes = 0);
    void AddTga(const std::string& name, std::uint16_t width, std::uint16_t height, std::uint32_t argb);
    void AddTexAnim(const std::string& name, std::int8_t value, const std::vector<TexAnimFrame>& frames);
    // A record of any type with a tag and raw contents.
    void AddRaw(char type, const std::string& tag, const std::vector<std::uint8_t>& body);

    // Closes open containers and writes the END marker (with zeroBytes zero bytes before it).
    std::vector<std::uint8_t> Finish(bool endMarker = true, int zeroBytes = 1);

    // Helpers for building a file by hand.
    static std::uint32_t Pack(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x << 20 | y << 10 | z; }
    static std::uint32_t CellId(std::uint32_t category, std::uint32_t phase, std::uint32_t cell)
    {
        return category << 28 | phase << 16 | cell;
    }

private:
    void U8(std::uint8_t v) { m_out.push_back(v); }
    void U16(std::uint16_t v);
    void U32(std::uint32_t v);
    void F32(float v);
    void Bytes(const void* data, std::size_t n);
    void Padded(const std::string& name, int padding = 1);
    void Aligned(const std::string& name);
    std::size_t BeginRecord(char type);
    void EndRecord(std::size_t lengthAt);
    void WriteTopology(const Topology& t);

    std::uint32_t m_version;
    std::vector<std::uint8_t> m_header;
    std::vector<std::uint32_t> m_events;
    std::vector<std::uint8_t> m_out;
    std::vector<std::size_t> m_open;
};
// A cell of a 2 x 2 square standing on the origin in the xy plane: two triangles with one
// texture, the model the tests' animation files are made of.
Cell SquareCell(std::uint32_t endTime, const std::string& texture);

} // namespace tanmwriter
