// CIndoorScene: the loaded data of one indoor level. The level file image is used in place; the
// scene adds what it derives after loading (shader passes, texture table, polygon states, light
// colours, transparent polygons). Rooms, lights, shaders and animations hold a pointer to it and
// read its public tables directly.
#pragma once

#include "IGPFormat.h"

#include <CoordSystem.h>
#include <plat/Export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IAktenhof;
class IMFile;
class CShader;
struct CRECamera;

struct LUDEX_EXPORT CTextureInfoExt
{
    const char* name = nullptr;
    IMFile* file = nullptr;
    std::int32_t handle = -1;
    std::uint32_t shader = 0;
    std::int32_t material = -1;
    bool alpha = false;
    bool oneBitAlpha = false;
    bool mipmaps = true;
    bool filter = true;
    bool clampU = false;
    bool clampV = false;
};

struct tagPolygonState
{
    std::uint32_t shader = 0;
    bool drawn = false;
};

struct tagTransparentPolygon
{
    std::uint32_t polygon;
    float centroid[3];
    std::uint32_t shader;
};

struct tagPortalVertex
{
    float x, y, z;
};
static_assert(sizeof(tagPortalVertex) == 12);

// One entry of a section's path table: whether a chain of portals from the section reaches the
// target, how long the chain is (engine units; the largest float when no path is known) and which
// of the section's own portals it leaves by.
struct tagVisEntry
{
    bool reachable = false;
    float distance = 3.402823466e38f;
    std::int32_t firstPortal = -1;
};
static_assert(sizeof(tagVisEntry) == 12);

// The path tables of one section: one entry per section and per portal of the level. visible is
// the level's per-frame mark of a section in view.
struct tagSectionPaths
{
    std::vector<tagVisEntry> toSection;
    std::vector<tagVisEntry> toPortal;
    bool visible = false;
};

class LUDEX_EXPORT CIndoorScene
{
public:
    CIndoorScene();
    ~CIndoorScene();
    CIndoorScene(const CIndoorScene&) = delete;
    CIndoorScene& operator=(const CIndoorScene&) = delete;

    // Loads a level file through the runtime's file manager; false leaves the scene empty.
    bool Create(const char* name);
    void Destroy();

    void SetupShaders();
    void SetupShadersFromTextures();
    void ClearShaders();
    static void ParseTextureName(const char* name, CTextureInfoExt& info, std::string& shaderName);

    // The portal frames and the section path tables, computed once when a level is loaded: every
    // section traced through chains of portals with a fixed camera placed at each of its portals,
    // then the distances relaxed over the sections that reach each other.
    void BuildPortalPaths();
    void ClearPortalPaths();
    void TracePortalPaths(const CRECamera& camera, std::uint32_t section, std::uint32_t enteredPortal,
                          std::uint32_t previousSection, std::uint32_t origin, std::uint32_t depth = 0);
    // Improves section b's tables through section a's; true when anything changed.
    bool RelaxPaths(std::uint32_t a, std::uint32_t b);
    // The frame of a portal: centre as translation, the polygon's normal as y axis.
    static _CCoordSystem<float> PortalFrame(const tagPortalVertex* points, std::uint32_t count);
    // Chains of portals longer than this are not followed when the tables are built.
    static constexpr std::uint32_t MaxPortalTraceDepth = 256;

    void PrepareTexture(std::uint32_t index, std::int32_t priority);
    void CloseTextureFile(std::uint32_t index);
    bool LoadTexture(std::uint32_t index);
    bool CreateTexture(const char* path, CTextureInfoExt& info);
    void ReleaseTexture(std::uint32_t index);
    void ReleaseTextureInfo(CTextureInfoExt& info);

    bool IsLoaded() const { return header != nullptr; }
    std::uint32_t Version() const { return m_uiVersion; }
    bool HasTextureRecords() const { return textureRecords != nullptr; }
    // The name at a string block offset; the loader checked every offset it hands out.
    const char* String(std::uint32_t offset) const { return strings ? strings + offset : ""; }
    const tagIGPPolygon& Polygon(std::uint32_t i) const { return polygons[i]; }

    IAktenhof* fileManager = nullptr;
    IMFile* file = nullptr;
    const std::uint8_t* image = nullptr;
    const tagIGPHeader* header = nullptr;
    const CLVertex2* vertices = nullptr;
    const tagIGPPolygon* polygons = nullptr;
    const tagIGPTexture* textureRecords = nullptr;
    const tagIGPGroup* groups = nullptr;
    const CAnimationInfo* animations = nullptr;
    const tagIGPKeyframe* keyframes = nullptr;
    const std::uint32_t* polygonList = nullptr;
    const char* strings = nullptr;
    const tagIGPSection* sections = nullptr;
    const tagIGPPortal* portals = nullptr;
    const tagIGPPlane* planes = nullptr;
    const tagPortalVertex* portalVertices = nullptr;
    const std::uint32_t* groupList = nullptr;
    const std::uint8_t* array112 = nullptr;
    const std::uint8_t* array104 = nullptr;
    const std::uint32_t* sectionList = nullptr;
    const std::uint32_t* sectionPolygonList = nullptr;
    const CLVertex2* meshVertices = nullptr;
    const std::uint16_t* meshIndices = nullptr;
    const tagIGPMesh* meshes = nullptr;
    const tagIGPLightmapLayer* layers = nullptr;
    const tagIGPLight* lights = nullptr;
    const std::uint32_t* textureNameOffsets = nullptr; // before version 8
    const std::uint32_t* shaderNameOffsets = nullptr;  // version 8

    std::uint32_t textureCount = 0, vertexCount = 0, polygonCount = 0, groupCount = 0, polygonListCount = 0,
                  animationCount = 0, keyframeCount = 0, sectionCount = 0, portalCount = 0, planeCount = 0,
                  portalVertexCount = 0, groupListCount = 0, count116 = 0, count108 = 0, sectionListCount = 0,
                  sectionPolygonListCount = 0;
    std::uint32_t rootSectionCount = 0, firstRootSection = 0;
    std::uint32_t staticGroupCount = 0, firstStaticGroup = 0;
    std::uint32_t staticPolygonListCount = 0, firstStaticPolygonListEntry = 0;
    std::uint32_t staticVertexCount = 0, firstStaticVertex = 0;
    std::uint32_t surfaceTextureCount = 0;
    std::uint32_t meshVertexCount = 0, meshIndexCount = 0, meshCount = 0, layerCount = 0, lightCount = 0;
    std::uint32_t shaderNameCount = 0;
    float boundsMin[3] = {0, 0, 0}, boundsMax[3] = {0, 0, 0};

    // The level's folder, with its closing separator; texture names are relative to it.
    std::string folder;

    std::vector<tagPolygonState> polygonStates;
    std::vector<std::uint32_t> lightColors;
    std::vector<CTextureInfoExt> textures;
    std::vector<_CCoordSystem<float>> portalFrames;
    std::vector<tagSectionPaths> sectionPaths;
    std::vector<std::unique_ptr<CShader>> shaders;
    std::vector<tagTransparentPolygon> transparentPolygons;

private:
    // The header table turned into pointers and counts; an error text when the image lies.
    std::string Resolve(std::size_t length);
    std::string CheckIndices() const;
    void AppendTransparentAndLights();

    std::uint32_t m_uiVersion = 0;
    std::size_t m_StringsLength = 0;
    tagIGPHeader m_Header{};                  // the header as the version has it (missing fields zero)
    std::vector<std::uint8_t> m_PrivateImage; // editing mode: a copy, the file is closed at once
    // Arrays of the image that do not start aligned for their records, read through copies.
    std::vector<std::vector<std::uint64_t>> m_AlignedCopies;
    std::vector<tagIGPPolygon> m_WidenedPolygons;
    std::vector<CAnimationInfo> m_ConvertedAnimations;

public:
    // Object shadows and lightmap sampling (ObjectShadows.cpp). Projects an object's shadow
    // texture straight down onto the polygons below it and answers the object's colour (0x00RRGGBB),
    // the average of the lightmap texels straight below four points near its centre.
    std::uint32_t RenderObjectShadow(const CRECamera& camera, const _Point3<float>& centre, float radius,
                                     std::int32_t shadowTexture);
    // A ray from origin along direction meets the front side of the convex polygon within reach;
    // t is the distance along the (unit) direction.
    static bool IntersectRayPolygon(const _Point3<float>& origin, float& t, const CLVertex2* vertices,
                                    std::uint32_t vertexCount, const _Point3<float>& direction, float reach);
    // Writes the lightmap u and v of point, interpolated over the plane of the first three vertices.
    static void GetLightmapCoordinates(const CLVertex2* vertices, CLVertex2& point);
    // The texel of a device texture under point's lightmap coordinates as 0xAARRGGBB; 0 without one.
    static std::uint32_t ReadTexel(std::int32_t texture, const CLVertex2& point);
};
