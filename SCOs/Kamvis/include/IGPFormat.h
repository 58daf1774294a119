// The records of the indoor level file (IGP). The file is used in place, so every record keeps
// the exporter's byte layout exactly: packed, little-endian, no pointers.
#pragma once

#include <REVertex.h>

#include <cstdint>

// Maps the tables of a level file onto C++ structs so that they can be read where they lie. The
// header gives table positions and sizes as offset and count pairs, and the records refer to
// ranges by a first index and a count instead of by pointers. The size checks stop the build when
// an edit changes a record's length, but two swapped fields of equal size would still pass them.
constexpr std::uint32_t IGP_MAGIC = 0x4947504Cu; // the bytes "LPGI"
constexpr std::uint32_t IGP_VERSION = 8;
// Versions 3 and 4 have shorter records, so the step from one record to the next depends on the
// version as well as on the struct.
constexpr std::uint32_t IGP_OLDEST_VERSION = 3;

#pragma pack(push, 1)
struct tagIGPHeader
{
    std::uint32_t magic, version;
    std::uint32_t vertexOffset, vertexCount;
    std::uint32_t polygonOffset, polygonCount;
    std::uint32_t groupOffset, groupCount;
    std::uint32_t textureOffset, textureCount;
    // No count stands beside this offset, unlike the table offsets around it.
    std::uint32_t stringOffset;
    std::uint32_t unused44;
    std::uint32_t animationOffset, animationCount;
    std::uint32_t polygonListOffset, polygonListCount;
    std::uint32_t keyframeOffset, keyframeCount;
    std::uint32_t sectionOffset, sectionCount;
    std::uint32_t portalOffset, portalCount;
    std::uint32_t planeOffset, planeCount;
    std::uint32_t groupListOffset, groupListCount;
    // The numbers in these names are byte positions in the header; the fields must stay so that
    // sectionListOffset remains at byte 120.
    std::uint32_t offset104, count108;
    std::uint32_t offset112, count116;
    std::uint32_t sectionListOffset, sectionListCount;
    std::uint32_t sectionPolygonListOffset, sectionPolygonListCount;
    std::uint32_t portalVertexOffset, portalVertexCount;
    std::uint32_t firstRootSection, rootSectionCount;
    std::uint32_t firstStaticGroup, firstStaticPolygonListEntry, firstStaticVertex;
    std::uint32_t surfaceTextureCount;
    std::uint32_t meshVertexOffset, meshVertexCount;
    std::uint32_t meshIndexOffset, meshIndexCount;
    std::uint32_t meshOffset, meshCount;
    std::uint32_t layerOffset, layerCount;
    std::uint32_t lightOffset, lightCount;
    float boundsMin[3], boundsMax[3];
    std::uint32_t shaderNameOffset, shaderCount;
};
static_assert(sizeof(tagIGPHeader) == 240);

struct tagIGPPolygon
{
    std::uint32_t firstVertex, vertexCount;
    // Signed, so a negative value compared with an unsigned count turns into a huge number.
    std::int32_t texture, lightmap, shader;
    std::uint32_t layerCount, firstLayer;
};
static_assert(sizeof(tagIGPPolygon) == 28);
// The two missing fields are the last ones, so the first 20 bytes match tagIGPPolygon and only the
// step differs: polygon 3 starts at byte 60, not 84.
constexpr std::uint32_t IGP_POLYGON_SIZE_V3 = 20; // before version 4: no layer fields

struct tagIGPMesh
{
    std::uint32_t firstMeshVertex, meshVertexCount, firstIndex, indexCount;
};
static_assert(sizeof(tagIGPMesh) == 16);

struct tagIGPGroup
{
    std::uint32_t firstListEntry, polygonCount;
    std::uint8_t unused[24];
    float centre[3];
    float radius;
};
static_assert(sizeof(tagIGPGroup) == 48);

struct tagIGPSection
{
    std::uint32_t firstGroupEntry, groupCount;
    std::uint8_t unused[16];
    std::uint32_t firstChild, childCount;
    std::uint32_t firstPortal, portalCount;
    std::uint32_t nameOffset;
    std::int32_t nameLength;
    std::uint32_t firstPlane, planeCount;
    std::uint32_t firstPolygonEntry, polygonCount;
};
static_assert(sizeof(tagIGPSection) == 64);

struct tagIGPPortal
{
    std::uint32_t section;
    std::int32_t destination;
    std::uint32_t unused;
    std::uint32_t firstVertex, vertexCount;
    std::uint32_t nameOffset;
    std::int32_t nameLength;
    std::int32_t animation;
};
static_assert(sizeof(tagIGPPortal) == 32);

struct tagIGPPlane
{
    float nx, ny, nz, d;
};
static_assert(sizeof(tagIGPPlane) == 16);

struct tagIGPLightmapLayer
{
    std::int32_t lightmap;
    std::uint32_t light;
    // Scale and offset alternate per axis; they are not stored as a scale pair followed by an
    // offset pair.
    float uScale, uOffset, vScale, vOffset;
};
static_assert(sizeof(tagIGPLightmapLayer) == 24);

struct tagIGPLight
{
    std::uint8_t unused[12];
    float red, green, blue;
};
static_assert(sizeof(tagIGPLight) == 24);

struct tagIGPTexture
{
    std::uint32_t nameOffset;
    std::uint32_t unused;
    std::uint8_t filter, clampU, clampV, alpha, oneBitAlpha;
    // Fills bytes 13 to 15 so that materialNameOffset falls at byte 16; packing would otherwise
    // put it at 13.
    std::uint8_t unused13[3];
    std::uint32_t materialNameOffset;
};
static_assert(sizeof(tagIGPTexture) == 20);

class CAnimationInfo
{
public:
    std::uint32_t nameOffset;
    std::uint32_t firstListEntry, polygonCount;
    std::uint32_t firstVertex;
    float boundsMin[3], boundsMax[3];
    std::uint32_t firstKeyframe, keyframeCount;
    std::uint8_t unused48[8];
    // The transpose undoes this rotation only while its rows are orthonormal. A keyframe whose
    // pose equals this frame leaves the vertices unmoved at t = 0.
    float baseFrame[12];
    float synchronised; // tested against 0 by the animation player
    std::uint8_t unused108[4];
};
static_assert(sizeof(CAnimationInfo) == 112);
// The missing field lies in the middle, so boundsMin starts at byte 12 instead of 16 and the later
// fields also move down by 4. Such a record can't be read through CAnimationInfo directly.
constexpr std::uint32_t IGP_ANIMATION_SIZE_V4 = 108; // before version 5: no firstVertex

struct tagIGPKeyframe
{
    std::uint8_t unused[48];
    // Holds M and P at the start of the segment; with a translation of (0, 0, 2), t = 0.5 adds 1
    // to the z of P.
    float pose[12];
    float axis[3];
    float angle;
    float translation[3];
    float duration;
    std::uint8_t ease;
    std::uint8_t unused129[3];
};
static_assert(sizeof(tagIGPKeyframe) == 132);
#pragma pack(pop)

static_assert(sizeof(CLVertex2) == 36, "IGP vertices are CLVertex2 records");
