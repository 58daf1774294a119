// Writes indoor level files (IGP) from the format's own rules: a 240-byte header of offsets and
// counts (shorter for older versions, which lack the later fields), then the arrays, each aligned
// to 4 bytes, then the string block. Versions 3 to 8 and later are written with their record
// sizes: 20-byte polygons before version 4, 108-byte animations before version 5, texture name
// offsets before version 8 and texture records from it on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace igp
{
struct Vertex
{
    float x = 0, y = 0, z = 0;
    std::uint32_t diffuse = 0xFFFFFFFFu, specular = 0;
    float u = 0, v = 0, lu = 0, lv = 0;
};
struct Polygon
{
    std::uint32_t firstVertex = 0, vertexCount = 0;
    std::int32_t texture = -1, lightmap = 0, shader = -1;
    std::uint32_t layerCount = 0, firstLayer = 0;
};
struct Mesh
{
    std::uint32_t firstMeshVertex = 0, meshVertexCount = 0, firstIndex = 0, indexCount = 0;
};
struct Group
{
    std::uint32_t firstListEntry = 0, polygonCount = 0;
    float centre[3] = {0, 0, 0};
    float radius = 0;
};
struct Section
{
    std::uint32_t firstGroupEntry = 0, groupCount = 0, firstChild = 0, childCount = 0, firstPortal = 0, portalCount = 0;
    std::string name; // empty: unnamed
    std::uint32_t firstPlane = 0, planeCount = 0, firstPolygonEntry = 0, polygonCount = 0;
};
struct Portal
{
    std::uint32_t section = 0;
    std::int32_t destination = -1;
    std::uint32_t firstVertex = 0, vertexCount = 0;
    std::string name; // named portals lead out of the level
    std::int32_t animation = -1;
};
struct Plane
{
    float nx = 0, ny = 0, nz = 0, d = 0;
};
struct Layer
{
    std::int32_t lightmap = 0;
    std::uint32_t light = 0;
    float uScale = 1, uOffset = 0, vScale = 1, vOffset = 0;
};
struct Light
{
    float red = 0, green = 0, blue = 0;
};
struct Texture
{
    std::string name;
    std::uint8_t filter = 1, clampU = 0, clampV = 0, alpha = 0, oneBitAlpha = 0;
    std::string material;
};
struct Animation
{
    std::string name;
    std::uint32_t firstListEntry = 0, polygonCount = 0, firstVertex = 0; // firstVertex: version 5 on
    float boundsMin[3] = {0, 0, 0}, boundsMax[3] = {0, 0, 0};
    std::uint32_t firstKeyframe = 0, keyframeCount = 0;
    float baseFrame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float synchronised = 0;
};
struct Keyframe
{
    float pose[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float axis[3] = {0, 0, 1};
    float angle = 0;
    float translation[3] = {0, 0, 0};
    float duration = 0;
    std::uint8_t ease = 0;
};

struct Level
{
    std::uint32_t version = 8;
    std::vector<Vertex> vertices;
    std::vector<Polygon> polygons;
    std::vector<Group> groups;
    std::vector<Texture> textures;
    std::vector<Animation> animations;
    std::vector<std::uint32_t> polygonList;
    std::vector<Keyframe> keyframes;
    std::vector<Section> sections;
    std::vector<Portal> portals;
    std::vector<Plane> planes;
    std::vector<std::uint32_t> groupList;
    std::vector<std::uint32_t> sectionList;
    std::vector<std::uint32_t> sectionPolygonList;
    std::vector<std::array<float, 3>> portalVertices;
    std::uint32_t firstRootSection = 0, rootSectionCount = 0;
    std::uint32_t firstStaticGroup = 0, firstStaticPolygonListEntry = 0, firstStaticVertex = 0;
    std::uint32_t surfaceTextureCount = 0;
    std::vector<Vertex> meshVertices;                         // version 3 on
    std::vector<std::uint16_t> meshIndices;                   // version 3 on
    std::vector<Mesh> meshes;                                 // version 3 on
    std::vector<Layer> layers;                                // version 4 on
    std::vector<Light> lights;                                // version 7 on
    float boundsMin[3] = {0, 0, 0}, boundsMax[3] = {0, 0, 0}; // version 6 on
    std::vector<std::string> shaders;                         // version 8 on
};

// Header field offsets, for tests that damage a written file.
namespace field
{
constexpr std::uint32_t Magic = 0, Version = 4, VertexOffset = 8, VertexCount = 12, PolygonOffset = 16,
                        PolygonCount = 20, GroupCount = 28, TextureCount = 36, StringOffset = 40, AnimationCount = 52,
                        PolygonListCount = 60, SectionCount = 76, PortalCount = 84, SectionListCount = 124,
                        FirstRootSection = 144, FirstStaticVertex = 160, MeshCount = 188, LayerCount = 196,
                        LightCount = 204, ShaderCount = 236;
}

// The header's length for a version: the end of the last field the version has.
std::uint32_t HeaderSize(std::uint32_t version);
std::vector<std::uint8_t> Write(const Level& level);
bool WriteFile(const Level& level, const std::string& path);

// A box room of one section: four walls and a floor as quadrilaterals, one lit floor with a
// lightmap layer, one named portal in the north wall and one animated door panel.
Level SampleRoom(std::uint32_t version);

void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t at, std::uint32_t value);
std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::uint32_t at);
} // namespace igp
