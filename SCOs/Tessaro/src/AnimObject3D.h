// The in-memory animation model of one TANM file: categories of phases of cells (key meshes),
// levels of detail, texture lists, texture animation phases, the texture pool and the cell
// events. The file stays mapped while the model lives: vertex positions and triangle corners are
// read in place, through unaligned-safe accessors; normal indices, triangle entries and the
// surface tables are copied.
#pragma once

#include <plat/WinTypes.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IMFile;
class CAnimObject3D;

constexpr DWORD kNoPhase = 0xFFFFFFFF;
constexpr DWORD kNoTexture = 0xFFFFFFFF;

inline DWORD MakePhaseId(DWORD category, DWORD phase, DWORD cell = 0)
{
    return category << 28 | (phase & 0xFFF) << 16 | (cell & 0xFFFF);
}
inline DWORD PhaseIdCategory(DWORD id)
{
    return id >> 28;
}
inline DWORD PhaseIdPhase(DWORD id)
{
    return (id >> 16) & 0xFFF;
}
inline DWORD PhaseIdCell(DWORD id)
{
    return id & 0xFFFF;
}

// One surface entry of a texture list.
struct CTexListEntry
{
    std::string name;
    float values[3] = {0, 0, 0};
    int textureClass = 0; // 0 plain, 1 body, 2 face
    DWORD handle = kNoTexture;
};
using CTexList = std::vector<CTexListEntry>;

struct CSurfaceRange
{
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    const CTexListEntry* texture = nullptr;
    std::uint8_t doubleSided = 0;
};

struct CTexGroup
{
    DWORD singleSided = 0;
    std::vector<std::uint16_t> ranges; // indices into the surface ranges
};

struct CCorner
{
    std::uint16_t vertex;
    float u, v;
};

// The triangles of a mesh: entries into the corner array, the surfaces and their texture groups.
struct CTopology
{
    std::vector<std::uint16_t> entries;
    const std::uint8_t* corners = nullptr; // 12 bytes each, in the mapped file
    DWORD cornerCount = 0;
    std::vector<CSurfaceRange> ranges;
    std::vector<CTexGroup> groups;
    const CTexList* textureList = nullptr;
    std::vector<std::uint16_t> doubleSided;
    // The highest vertex index a corner uses, +1: a mesh with fewer vertices cannot take it.
    DWORD vertexSpan = 0;

    CCorner Corner(DWORD i) const
    {
        CCorner c;
        std::memcpy(&c.vertex, corners + 12 * std::size_t(i), 2);
        std::memcpy(&c.u, corners + 12 * std::size_t(i) + 4, 4);
        std::memcpy(&c.v, corners + 12 * std::size_t(i) + 8, 4);
        return c;
    }
};

struct CVec3
{
    float x = 0, y = 0, z = 0;
};

// A cell: one key mesh of a phase, or the base mesh of a category.
class CObject3D
{
public:
    std::string name;
    DWORD vertexCount = 0;
    const std::uint8_t* positions = nullptr; // in the mapped file
    bool packed = false;
    std::vector<std::uint8_t> normals;
    CTopology topology;
    // A cell without topology of its own draws with the base mesh's.
    const CTopology* shared = nullptr;
    float min[3] = {0, 0, 0}, max[3] = {0, 0, 0}, step[3] = {0, 0, 0};
    CVec3 centre, half;
    float radius = 0.0f;
    float savedMinY = 0.0f;
    std::uint8_t mirrored = 0;
    CVec3 extra;
    DWORD endTime = 0;

    const CTopology& Topology() const { return shared ? *shared : topology; }
    // Vertex i in model units, from the box minimum.
    CVec3 Vertex(DWORD i) const
    {
        CVec3 v;
        if (packed)
        {
            std::uint32_t w;
            std::memcpy(&w, positions + 4 * std::size_t(i), 4);
            v.x = float((w >> 20) & 0x3FF) * step[0];
            v.y = float((w >> 10) & 0x3FF) * step[1];
            v.z = float(w & 0x3FF) * step[2];
        }
        else
            std::memcpy(&v, positions + 12 * std::size_t(i), 12);
        return v;
    }
};

class CAnimObjectLOD
{
public:
    std::uint16_t identity = 0;
    DWORD reserved = 0;
    double switchDistance = 0.0;
    CTopology topology;
};

class CAnimObjectPhase
{
public:
    std::string name;
    std::vector<std::unique_ptr<CObject3D>> cells;
    std::vector<DWORD> durations;
    DWORD length = 0;
    std::int32_t sideways = 0;
    std::int32_t forward = 0;
    std::uint8_t mirrored = 0;
    std::uint8_t keepVerticalOffset = 0;
};

class CAnimObjectCategory
{
public:
    std::string name;
    std::shared_ptr<CObject3D> baseMesh;
    std::vector<std::unique_ptr<CAnimObjectPhase>> phases;
    std::vector<std::shared_ptr<CAnimObjectLOD>> lods;
    std::vector<const CTexList*> textureLists;
};

struct CTexAnimFrame
{
    std::string texture;
    DWORD handle = kNoTexture;
    DWORD secondHandle = kNoTexture;
    std::int8_t value = 0;
};

class CTexAnimPhase
{
public:
    std::string name;
    std::int8_t value = 0;
    std::vector<CTexAnimFrame> frames;
};

// Upper-cased texture names to render-engine handles; releases them when destroyed.
class CATTTexturePool
{
public:
    ~CATTTexturePool();
    CATTTexturePool() = default;
    CATTTexturePool(const CATTTexturePool&) = delete;
    CATTTexturePool& operator=(const CATTTexturePool&) = delete;
    // Keeps the first handle of a name and answers it.
    DWORD Add(std::string& name, DWORD handle);
    DWORD Find(std::string name) const;
    std::size_t Size() const { return m_textures.size(); }
    void Clear();

private:
    std::map<std::string, DWORD> m_textures;
};

class CAnimObject3D
{
public:
    CAnimObject3D() = default;
    CAnimObject3D(const CAnimObject3D&) = delete;
    CAnimObject3D& operator=(const CAnimObject3D&) = delete;
    virtual ~CAnimObject3D();

    // 0 on success, 1 on failure; a damaged file is refused with a message.
    int Load(const char* fileName);
    // Binds the texture handles of the pool to surfaces and texture animation frames.
    void BindTextures();

    // Lookups that fall back to the first element, with the messages the animation uses.
    CAnimObjectCategory* Category(DWORD index);
    CAnimObjectPhase* Phase(CAnimObjectCategory* category, DWORD index);
    CObject3D* Cell(CAnimObjectPhase* phase, DWORD index);
    DWORD CategoryIndex(const char* name) const;
    DWORD PhaseIndex(const CAnimObjectCategory* category, const char* name) const;
    DWORD NumPhases() const;
    bool SelectCategory(DWORD index);
    bool SelectPhase(DWORD index);

    void Free();

    IMFile* m_pFile = nullptr;
    DWORD m_dwVersion = 0;
    std::string m_BaseName;
    std::vector<std::unique_ptr<CAnimObjectCategory>> m_Categories;
    CAnimObjectCategory* m_pCurrentCategory = nullptr;
    std::deque<CTexList> m_TexLists;
    std::vector<CTexAnimPhase> m_TexAnimPhases;
    CATTTexturePool m_TexturePool;
    std::multimap<DWORD, DWORD> m_CellEvents;
    float m_fScale = 1.0f;
    float m_fScale2 = 1.0f;
    DWORD m_dwSharedBaseMeshes = 0;
    bool m_bAlternative = false;
    bool m_bPacked = false;
    bool m_bTransparent = false;
    bool m_bFarLOD = false;
    DWORD m_dwSelectedPhase = 0;
    std::string m_SelectedPhaseName;
    std::vector<DWORD> m_SelectedDurations;
    DWORD m_dwColor = 0xFFFFFFFF;

private:
    friend class CTanmReader;
    CAnimObjectPhase* m_pPendingPhase = nullptr;
    std::vector<std::unique_ptr<CObject3D>> m_PendingCells;
};

// The 216 unit normals the stored normal indices refer to.
const CVec3* LitNormalTable();
