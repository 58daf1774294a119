// CWGGraph: the navigation graph of one level, a mesh of triangles on the walkable floor read in
// place from the mapped image of a way graph file (.grd). Directed edges join neighbouring
// triangles; named areas are lists of triangles. The graph keeps pointers into the image, which
// must stay mapped while the graph is used. Geometry works in the x, y plane; z is height.
#pragma once

#include "Point3.h"

#include <cstdint>
#include <vector>

class IRenderEngineUtility;

struct tagWGSearchNode
{
    std::uint8_t done;
    std::uint32_t predecessor;
    std::uint32_t index;
    float distance;
};
static_assert(sizeof(tagWGSearchNode) == 16);

class CWGGraph
{
public:
    static constexpr std::uint32_t NoNode = 0xFFFFFFFF;
    static constexpr std::uint32_t MaxPath = 32;

    CWGGraph() = default;
    CWGGraph(const CWGGraph&) = delete;
    CWGGraph& operator=(const CWGGraph&) = delete;

    // Reads an image of length bytes. A wrong magic or version, and a file whose offsets or
    // indices reach past its end, are reported and refused, leaving the graph empty. A chunk
    // other than the graph's loads as an empty graph.
    bool LoadFromMemMapped(const char* image, std::uint32_t length);
    void Clear();

    std::uint32_t GetNodeCount() const { return m_dwCount; }
    bool IsPointInNode(std::uint32_t node, float x, float y) const;
    bool FindContainingNode(float x, float y, float z, std::uint32_t& node) const;
    bool FindNearestNode(float x, float y, float z, std::uint32_t& node, _Point3<float>& point) const;
    bool LocatePoint(const _Point3<float>& p, std::uint32_t& node, _Point3<float>& point) const;
    bool Test2DLineWayGraph(float sx, float sy, std::uint32_t start, float gx, float gy, std::uint32_t goal) const;
    bool Test2DArcWayGraph(float cx, float cy, float cz, float radius, float x1, float y1, std::uint32_t n1, float x2,
                           float y2, std::uint32_t n2) const;
    // The area's triangle indices (count of them), or null; a query that starts with a stored
    // name matches it.
    const std::uint16_t* FindArea(const char* name, std::uint32_t& count);
    _Point3<float> GetRandomPointInNode(std::uint32_t node) const;
    _Point3<float> GetNodeCentre(std::uint32_t node) const;
    void DrawGraph(IRenderEngineUtility* utility) const;

    bool FindPath(std::uint32_t start, std::uint32_t goal, std::uint32_t* path, std::uint32_t max, std::uint32_t& count,
                  float& cost);
    void ShortenPath(std::uint32_t* path, std::uint32_t& count, float sx, float sy, float gx, float gy) const;
    void PullPathTight(_Point3<float>* points, const std::uint32_t* path, std::uint32_t count) const;
    _Point3<float> PullPoint(const _Point3<float>& previous, std::uint32_t previousNode, const _Point3<float>& point,
                             const _Point3<float>& next, std::uint32_t nextNode) const;

    _Point3<float> Corner(std::uint32_t node, int k) const;
    const tagWGSearchNode& SearchNode(std::uint32_t node) const { return m_Search[node]; }

private:
    struct Node
    {
        std::uint16_t firstEdge;
        std::uint16_t edgeCount;
        std::uint16_t corners[3];
    };
    struct Edge
    {
        float cost;
        std::uint16_t target;
        std::uint16_t side;
    };

    Node ReadNode(std::uint32_t node) const;
    Edge ReadEdge(std::uint32_t edge) const;
    bool Validate(const char* image, std::uint32_t length) const;
    void RelaxNode(std::uint32_t node);
    // Corner sum times the float nearest one third, in the plane.
    void ExactCentre(std::uint32_t node, float& x, float& y) const;

    const char* m_pNodes = nullptr;
    const char* m_pCorners = nullptr;
    std::vector<tagWGSearchNode> m_Search;
    std::uint32_t m_dwCount = 0;
    const char* m_pAreas = nullptr;
    std::uint32_t m_dwAreaSize = 0;
    const char* m_pEdges = nullptr;
    const char* m_pEnd = nullptr;
};

// The 15-bit random numbers (0 to 32767) the way graph draws its random points from.
int WGRand();
void WGSeed(std::uint32_t seed);
