/*
 * Reads a triangle mesh straight from a file image and plans ways over it. LoadFromMemMapped
 * checks the stored indices once, and the later readers follow them without testing again.
 * LocatePoint turns a position into a triangle, FindPath finds the cheapest chain of triangles,
 * ShortenPath drops those a straight line can skip, and PullPathTight straightens a row of points.
 * The last two rest on Test2DLineWayGraph, which walks the mesh along a line. FindPath keeps its
 * working state in m_Search, so a graph can run one search at a time.
 */
#include "CWGGraph.h"

#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <RtsMessage.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
constexpr std::uint32_t kMagic = 0x57475048;
constexpr std::uint32_t kChunkHead = 0x48454144;
constexpr std::uint32_t kHeaderSize = 40;
// The distance between node records in the file. ReadNode takes just the first 10 of these bytes,
// so sizeof(Node) would be the wrong stride.
constexpr std::uint32_t kNodeSize = 16;
constexpr std::uint32_t kEdgeSize = 8;
constexpr std::uint32_t kCornerSize = 12;
constexpr float kPi = 3.14159265358979f;

const char* const kLoadSource = "Pfadnet::LoadFromMemMapped";

std::uint32_t U32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Copies instead of casting, because a value in the image may lie at an odd address, for example
// after an area name of odd length.
std::uint16_t U16(const char* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

float Cross(float ux, float uy, float wx, float wy)
{
    return ux * wy - uy * wx;
}

float PlaneLength(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

std::uint32_t s_Random = 1;
} // namespace

// A linear congruential generator: unsigned arithmetic wraps modulo 2^32, and bits 16 to 30 are
// the result. From the initial state 1 the state becomes 2745024 and the first number is 41.
int WGRand()
{
    s_Random = s_Random * 214013u + 2531011u;
    return static_cast<int>((s_Random >> 16) & 0x7FFF);
}

void WGSeed(std::uint32_t seed)
{
    s_Random = seed;
}

void CWGGraph::Clear()
{
    m_Search.clear();
    m_Search.shrink_to_fit();
    m_pNodes = m_pCorners = m_pAreas = m_pEdges = m_pEnd = nullptr;
    m_dwCount = 0;
    m_dwAreaSize = 0;
}

// The file gives no counts of corners and edges, so every index is checked against the image.
bool CWGGraph::Validate(const char* image, std::uint32_t length) const
{
    // The sums are 64-bit, so a huge offset cannot wrap round and pass the test.
    auto within = [&](std::uint64_t offset, std::uint64_t size) { return offset + size <= length; };
    const std::uint64_t corners = std::uint64_t(U32(image + 16)) + 8;
    const std::uint64_t edges = std::uint64_t(U32(image + 20)) + 8;
    const std::uint64_t nodes = std::uint64_t(U32(image + 24)) + 8;
    const std::uint64_t count = U32(image + 28);
    const std::uint64_t areas = std::uint64_t(U32(image + 32)) + 8;
    if (count > 0xFFFF + 1ull || !within(nodes, count * kNodeSize))
        return false;
    for (std::uint32_t n = 0; n < count; ++n)
    {
        const char* p = image + nodes + n * kNodeSize;
        const std::uint32_t first = U16(p);
        const std::uint32_t edgeCount = U16(p + 2);
        for (int k = 0; k < 3; ++k)
            if (!within(corners + std::uint64_t(U16(p + 4 + 2 * k)) * kCornerSize, kCornerSize))
                return false;
        if (edgeCount && !within(edges + std::uint64_t(first) * kEdgeSize, std::uint64_t(edgeCount) * kEdgeSize))
            return false;
        for (std::uint32_t e = 0; e < edgeCount; ++e)
        {
            const char* q = image + edges + (first + e) * kEdgeSize;
            if (U16(q + 4) >= count || U16(q + 6) > 3)
                return false;
        }
    }
    // The area list must end with a zero count inside the image.
    std::uint64_t at = areas;
    // An area is a count, that many triangle indices, a name length and the name without a
    // terminator. Two triangles and a 5-byte name take 2 + 4 + 2 + 5 = 13 bytes, so the next area
    // starts at an odd distance.
    for (;;)
    {
        if (!within(at, 2))
            return false;
        const std::uint32_t areaCount = U16(image + at);
        if (areaCount == 0)
            return true;
        if (!within(at + 2, std::uint64_t(areaCount) * 2 + 2))
            return false;
        for (std::uint32_t i = 0; i < areaCount; ++i)
            if (U16(image + at + 2 + 2 * i) >= count)
                return false;
        const std::uint64_t nameAt = at + 2 + std::uint64_t(areaCount) * 2;
        const std::uint32_t nameLength = U16(image + nameAt);
        if (!within(nameAt + 2, nameLength))
            return false;
        at = nameAt + 2 + nameLength;
    }
}

// Clears first, so a refusal leaves an empty graph. The length is tested in stages, each before
// the bytes it covers are read: 4 for the magic, 12 for version and chunk, then the whole header.
bool CWGGraph::LoadFromMemMapped(const char* image, std::uint32_t length)
{
    Clear();
    if (!image || length < 4 || U32(image) != kMagic)
    {
        RtsMessage(2, kLoadSource, "wrong FileFormat");
        return false;
    }
    if (length < 12)
    {
        RtsMessage(2, kLoadSource, "malformed or truncated file");
        return false;
    }
    if (U32(image + 4) != 1)
    {
        RtsMessage(2, kLoadSource, "wrong Version");
        return false;
    }
    if (U32(image + 8) != kChunkHead)
        return true;
    if (length < kHeaderSize || !Validate(image, length))
    {
        RtsMessage(2, kLoadSource, "malformed or truncated file");
        return false;
    }
    m_pCorners = image + U32(image + 16) + 8;
    m_pEdges = image + U32(image + 20) + 8;
    m_pNodes = image + U32(image + 24) + 8;
    m_dwCount = U32(image + 28);
    m_pAreas = image + U32(image + 32) + 8;
    m_dwAreaSize = U32(image + 36);
    m_pEnd = image + length;
    m_Search.assign(m_dwCount, tagWGSearchNode{0, NoNode, 0, 0.0f});
    return true;
}

CWGGraph::Node CWGGraph::ReadNode(std::uint32_t node) const
{
    const char* p = m_pNodes + node * kNodeSize;
    return Node{U16(p), U16(p + 2), {U16(p + 4), U16(p + 6), U16(p + 8)}};
}

CWGGraph::Edge CWGGraph::ReadEdge(std::uint32_t edge) const
{
    const char* p = m_pEdges + edge * kEdgeSize;
    float cost;
    std::memcpy(&cost, p, 4);
    return Edge{cost, U16(p + 4), U16(p + 6)};
}

_Point3<float> CWGGraph::Corner(std::uint32_t node, int k) const
{
    const char* p = m_pCorners + std::size_t(ReadNode(node).corners[k]) * kCornerSize;
    float v[3];
    std::memcpy(v, p, sizeof(v));
    return _Point3<float>(v[0], v[1], v[2]);
}

// Expects corners stored clockwise: an inside point then lies to the right of all three sides.
// With corners (0,0), (0,1), (1,0) the point (0.25,0.25) gives -0.25, -0.5 and -0.25. A point on a
// side gives 0 and counts as inside, so both neighbours contain it.
bool CWGGraph::IsPointInNode(std::uint32_t node, float x, float y) const
{
    if (node >= m_dwCount)
        return false;
    for (int k = 0; k < 3; ++k)
    {
        const _Point3<float> p = Corner(node, k);
        const _Point3<float> q = Corner(node, (k + 1) % 3);
        if (Cross(q.x - p.x, q.y - p.y, x - p.x, y - p.y) > 0)
            return false;
    }
    return true;
}

// Tries every triangle, since several may cover the same x, y. Equal values keep the lower index,
// and node is left unchanged when no triangle contains the point.
bool CWGGraph::FindContainingNode(float x, float y, float z, std::uint32_t& node) const
{
    bool found = false;
    float best = 0;
    for (std::uint32_t n = 0; n < m_dwCount; ++n)
    {
        if (!IsPointInNode(n, x, y))
            continue;
        const float lowest = std::fmin(Corner(n, 0).z, std::fmin(Corner(n, 1).z, Corner(n, 2).z));
        const float value = z - lowest;
        if (!found || value < best)
        {
            best = value;
            node = n;
            found = true;
        }
    }
    return found;
}

bool CWGGraph::FindNearestNode(float x, float y, float z, std::uint32_t& node, _Point3<float>& point) const
{
    node = NoNode;
    float best = 0;
    int bestSide = 0;
    for (std::uint32_t n = 0; n < m_dwCount; ++n)
        for (int k = 0; k < 3; ++k)
        {
            const _Point3<float> p = Corner(n, k);
            const _Point3<float> q = Corner(n, (k + 1) % 3);
            // Zero on the side itself and larger away from it: for (5,12) and the side (0,0) to
            // (10,0) it is 13 + 13 - 10 = 16.
            const float value =
                PlaneLength(x - p.x, y - p.y) + PlaneLength(x - q.x, y - q.y) - PlaneLength(q.x - p.x, q.y - p.y);
            if (node == NoNode || value < best)
            {
                best = value;
                node = n;
                bestSide = k;
            }
        }
    if (node == NoNode)
        return false;
    const _Point3<float> b = Corner(node, bestSide);
    const _Point3<float> a = Corner(node, (bestSide + 1) % 3);
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float len2 = dx * dx + dy * dy;
    // Projects the point onto the chosen side; a side of no length gives 0 instead of a division
    // by zero. The clamp keeps the result between the corners: for (12,3) and the side (0,0) to
    // (10,0), 1.2 becomes 1 and yields (10,0).
    float t = len2 > 0 ? ((x - b.x) * dx + (y - b.y) * dy) / len2 : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    point = b + (a - b) * t;
    (void)z;
    return true;
}

// Inside the mesh the point comes back as given, height included; outside, it moves onto the
// chosen side and takes its height there. A graph without triangles gives false and NoNode.
bool CWGGraph::LocatePoint(const _Point3<float>& p, std::uint32_t& node, _Point3<float>& point) const
{
    point = p;
    if (FindContainingNode(p.x, p.y, p.z, node))
        return true;
    return FindNearestNode(p.x, p.y, p.z, node, point);
}

// Walks from start along the line, leaving each triangle through the side the line crosses, until
// it reaches goal. The two points are expected to lie in the triangles named with them; that is
// not tested.
bool CWGGraph::Test2DLineWayGraph(float sx, float sy, std::uint32_t start, float gx, float gy, std::uint32_t goal) const
{
    if (start == goal)
        return true;
    if (start >= m_dwCount || goal >= m_dwCount)
        return false;
    const float dx = gx - sx;
    const float dy = gy - sy;
    std::uint32_t current = start;
    std::uint32_t left = NoNode;
    // A line along a side or through a corner meets the crossing test of both triangles at that
    // side; never stepping back into the triangle just left, and walking at most one visit per
    // triangle, keeps the walk finite.
    for (std::uint32_t steps = 0; current != goal; ++steps)
    {
        if (steps > m_dwCount)
            return false;
        const Node n = ReadNode(current);
        std::uint32_t next = NoNode;
        for (std::uint32_t e = 0; e < n.edgeCount && next == NoNode; ++e)
        {
            const Edge edge = ReadEdge(n.firstEdge + e);
            // Edges with side 0 are no use to the line walk, but FindPath still follows them, so
            // two triangles can be joined for a path and yet fail here.
            if (edge.side == 0 || edge.target == left)
                continue;
            const _Point3<float> a = Corner(current, edge.side % 3);
            const _Point3<float> b = Corner(current, (edge.side + 2) % 3);
            // Side s runs from corner s - 1 to corner s, modulo 3, so side 3 goes from corner 2 to
            // corner 0. With clockwise corners, its first corner left of the line and its second
            // right means the line leaves here; an entry side has them the other way round.
            if (Cross(dx, dy, b.x - sx, b.y - sy) >= 0 && Cross(dx, dy, a.x - sx, a.y - sy) <= 0)
                next = edge.target;
        }
        if (next == NoNode)
            return false;
        left = current;
        current = next;
    }
    return true;
}

// Follows the arc counter-clockwise from point 1 to point 2. Each sample on it must lie in a
// triangle and be reachable from point 1 in a straight line, and so must point 2 at the end.
bool CWGGraph::Test2DArcWayGraph(float cx, float cy, float cz, float radius, float x1, float y1, std::uint32_t n1,
                                 float x2, float y2, std::uint32_t n2) const
{
    const float d1x = x1 - cx, d1y = y1 - cy;
    const float d2x = x2 - cx, d2y = y2 - cy;
    if (d1x == 0 || d2x == 0)
    {
        RtsMessage(2, "CWGGraph::Test2DArcWayGraph", "Internal error: v1.x==0 || v2.x==0");
        return false;
    }
    const float a1 = std::atan2(d1y, d1x);
    float a2 = std::atan2(d2y, d2x);
    while (a2 < a1)
        a2 += 2 * kPi;
    const float span = a2 - a1;
    // Whole eighths of a circle, each sampled in its middle. An arc of 100 degrees gives 2 sectors
    // of 50 and samples at 25 and 75; below 45 degrees there is one sample, halfway.
    const int sectors = static_cast<int>(span / (kPi / 4));
    const float step = sectors > 0 ? span / sectors : span;
    if (step > 0)
        for (int i = 0;; ++i)
        {
            const float a = a1 + step / 2 + i * step;
            if (!(a < a2))
                break;
            const float qx = cx + radius * std::cos(a);
            const float qy = cy + radius * std::sin(a);
            std::uint32_t q = NoNode;
            if (!FindContainingNode(qx, qy, cz, q) || !Test2DLineWayGraph(x1, y1, n1, qx, qy, q))
                return false;
        }
    return Test2DLineWayGraph(x1, y1, n1, x2, y2, n2);
}

// Returns the first area whose stored name begins the query, so "Hall" stored before "Hall2" also
// answers for "Hall2". The result points into the image, and count is not written on null. The
// loop relies on the closing zero count that Validate has found.
const std::uint16_t* CWGGraph::FindArea(const char* name, std::uint32_t& count)
{
    if (!m_pAreas || !name)
        return nullptr;
    const std::size_t queryLength = std::strlen(name);
    const char* at = m_pAreas;
    for (;;)
    {
        const std::uint32_t n = U16(at);
        if (n == 0)
            return nullptr;
        const char* nameAt = at + 2 + 2 * n;
        const std::uint32_t length = U16(nameAt);
        if (length <= queryLength && std::memcmp(name, nameAt + 2, length) == 0)
        {
            count = n;
            // The list may sit at an odd offset after an earlier name: callers read it with memcpy.
            return reinterpret_cast<const std::uint16_t*>(at + 2);
        }
        at = nameAt + 2 + length;
    }
}

_Point3<float> CWGGraph::GetRandomPointInNode(std::uint32_t node) const
{
    float a = WGRand() / 32768.0f;
    float b = WGRand() / 32768.0f;
    // Folds the far half of the square back, so no weight goes negative and the spread stays even:
    // 0.75 and 0.5 become 0.25 and 0.5, leaving 0.25 for corner 0.
    if (a + b > 1)
    {
        a = 1 - a;
        b = 1 - b;
    }
    return Corner(node, 0) * (1 - a - b) + Corner(node, 1) * a + Corner(node, 2) * b;
}

_Point3<float> CWGGraph::GetNodeCentre(std::uint32_t node) const
{
    return (Corner(node, 0) + Corner(node, 1) + Corner(node, 2)) * 0.333333f;
}

void CWGGraph::ExactCentre(std::uint32_t node, float& x, float& y) const
{
    const _Point3<float> sum = Corner(node, 0) + Corner(node, 1) + Corner(node, 2);
    x = sum.x * (1.0f / 3.0f);
    y = sum.y * (1.0f / 3.0f);
}

void CWGGraph::DrawGraph(IRenderEngineUtility* utility) const
{
    if (!utility)
        return;
    static const float colour[4] = {0.7f, 0.7f, 0.7f, 0.7f};
    for (std::uint32_t n = 0; n < m_dwCount; ++n)
    {
        for (int k = 0; k < 3; ++k)
            utility->DrawCylinder(Corner(n, k), Corner(n, (k + 1) % 3), 2.0f, 2.0f, 0);
        utility->DrawBox(GetNodeCentre(n), _Point3<float>(4, 4, 4), colour);
    }
}

// Dijkstra with a linear minimum scan; it settles every reachable triangle.
bool CWGGraph::FindPath(std::uint32_t start, std::uint32_t goal, std::uint32_t* path, std::uint32_t max,
                        std::uint32_t& count, float& cost)
{
    if (start >= m_dwCount || goal >= m_dwCount || !path || max == 0)
        return false;
    if (start == goal)
    {
        path[0] = start;
        if (max > 1)
            path[1] = goal;
        count = max > 1 ? 2 : 1;
        cost = 0;
        return true;
    }
    // Distance and index may stay stale, because they are read only where this search has set a
    // predecessor, or at the start.
    for (tagWGSearchNode& s : m_Search)
    {
        s.done = 0;
        s.predecessor = NoNode;
    }
    m_Search[start] = tagWGSearchNode{1, NoNode, start, 0.0f};
    std::uint32_t current = start;
    for (;;)
    {
        RelaxNode(current);
        float best = FLT_MAX;
        std::uint32_t chosen = NoNode;
        for (std::uint32_t n = 0; n < m_dwCount; ++n)
        {
            const tagWGSearchNode& s = m_Search[n];
            if (s.predecessor != NoNode && !s.done && s.distance < best)
            {
                best = s.distance;
                chosen = n;
            }
        }
        // The search does not stop at the goal, so afterwards SearchNode gives the cost from start
        // for each triangle that can be reached.
        if (chosen == NoNode)
            break;
        m_Search[chosen].done = 1;
        current = m_Search[chosen].index;
    }
    if (m_Search[goal].predecessor == NoNode)
        return false;
    std::uint32_t length = 1;
    for (std::uint32_t n = goal; n != start; n = m_Search[n].predecessor)
        ++length;
    std::uint32_t position = length;
    // Predecessors lead backwards, so the path is filled from its end. If it is too long, the part
    // nearest the start is kept: of 40 triangles with max 32, positions 32 to 39 are skipped,
    // while cost still covers the whole way.
    for (std::uint32_t n = goal;; n = m_Search[n].predecessor)
    {
        --position;
        if (position < max)
            path[position] = n;
        if (n == start)
            break;
    }
    cost = m_Search[goal].distance;
    count = length > max ? max : length;
    return true;
}

void CWGGraph::RelaxNode(std::uint32_t node)
{
    const float d = m_Search[node].distance;
    const Node n = ReadNode(node);
    for (std::uint32_t e = 0; e < n.edgeCount; ++e)
    {
        const Edge edge = ReadEdge(n.firstEdge + e);
        tagWGSearchNode& t = m_Search[edge.target];
        if (t.done)
            continue;
        if (t.predecessor != NoNode && d + edge.cost > t.distance)
            continue;
        t.predecessor = node;
        t.index = edge.target;
        t.distance = d + edge.cost;
    }
}

// Drops path[i] when a straight line from the last kept triangle reaches path[i + 1]. For A, B, C,
// D where A sees C but not D, B goes and C stays, leaving A, C, D. The first and last entries
// stay, and the array is rewritten in place.
void CWGGraph::ShortenPath(std::uint32_t* path, std::uint32_t& count, float sx, float sy, float gx, float gy) const
{
    const std::uint32_t n = count;
    if (n <= 2)
        return;
    float ax = sx, ay = sy;
    std::uint32_t anchor = path[0];
    std::uint32_t kept = 1;
    for (std::uint32_t i = 1; i + 1 < n; ++i)
    {
        float tx = gx, ty = gy;
        // The last triangle is normally aimed at through the goal point. A path of MaxPath entries
        // may have been cut off before the goal, so there the centre of its last triangle is used.
        if (i < n - 2 || n == MaxPath)
            ExactCentre(path[i + 1], tx, ty);
        if (Test2DLineWayGraph(ax, ay, anchor, tx, ty, path[i + 1]))
        {
            --count;
            continue;
        }
        path[kept++] = path[i];
        anchor = path[i];
        ExactCentre(anchor, ax, ay);
    }
    path[kept] = path[n - 1];
    count = kept + 1;
}

// One pass from front to back: each point is pulled between a predecessor that has already moved
// and a successor that has not. Both ends stay fixed, and points[i] belongs to path[i].
void CWGGraph::PullPathTight(_Point3<float>* points, const std::uint32_t* path, std::uint32_t count) const
{
    for (std::uint32_t i = 1; i + 1 < count; ++i)
        points[i] = PullPoint(points[i - 1], path[i - 1], points[i], points[i + 1], path[i + 1]);
}

// Moves the point towards next as far as previous can still reach it in a straight line, then
// towards previous as far as it can still reach next. Each stage is a three-step bisection.
_Point3<float> CWGGraph::PullPoint(const _Point3<float>& previous, std::uint32_t previousNode,
                                   const _Point3<float>& point, const _Point3<float>& next,
                                   std::uint32_t nextNode) const
{
    auto blend = [](float x, const _Point3<float>& a, const _Point3<float>& b) { return a * x + b * (1 - x); };
    float t = 0.5f, step = 0.5f;
    for (int i = 0; i < 3; ++i)
    {
        step *= 0.5f;
        const _Point3<float> q = blend(t, next, point);
        std::uint32_t qn = NoNode;
        const bool passed = FindContainingNode(q.x, q.y, q.z, qn) &&
                            Test2DLineWayGraph(previous.x, previous.y, previousNode, q.x, q.y, qn);
        t += passed ? step : -step;
    }
    // Takes back the last step, which leaves the largest share that passed. If 0.5, 0.75 and 0.875
    // all pass, t stands at 0.9375 and returns to 0.875; if none passes, it returns to 0, the
    // unmoved point.
    t -= step;
    const _Point3<float> q1 = blend(t, next, point);

    float u = 0.5f;
    step = 0.5f;
    for (int i = 0; i < 3; ++i)
    {
        step *= 0.5f;
        const _Point3<float> r = blend(u, previous, q1);
        std::uint32_t rn = NoNode;
        const bool passed =
            FindContainingNode(r.x, r.y, r.z, rn) && Test2DLineWayGraph(r.x, r.y, rn, next.x, next.y, nextNode);
        u += passed ? step : -step;
    }
    u -= step;
    return blend(u, previous, q1);
}
