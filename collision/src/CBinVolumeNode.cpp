/*
 * Sorts a scene's triangles into a binary tree of boxes and prepares the bounds that let queries
 * skip nodes. Split hands each triangle that fits into one half of the box down to a child, while
 * one that straddles the cut stays where it is. RefreshBounds works on the tree Split has made: it
 * collects bounds for the node's own entries and, bottom up, for its whole subtree, and builds two
 * search structures over large entry lists. Number then labels the nodes in depth-first order.
 */
#include "CBinVolumeNode.h"

#include "CCollScn.h"
#include "Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace CollSys
{

namespace
{
// Deep enough for any real geometry; only guards the stack against pathological input.
constexpr int kMaxDepth = 200;

// The faces count as inside. A null vertex, or one with a coordinate that is not a number, is
// outside any box.
bool Inside(const CVertex3d* v, const CBox& box)
{
    return v && v->x >= box.min[0] && v->x <= box.max[0] && v->y >= box.min[1] && v->y <= box.max[1] &&
           v->z >= box.min[2] && v->z <= box.max[2];
}
} // namespace

CBinVolumeNode::CBinVolumeNode(CCollScn* scene, CBinVolumeNode* parent, const CBox& box)
    : m_parent(parent), m_box(box), m_scene(scene)
{
}

// The children are owned and go with the node; the entries are only pointed to and are not deleted
// here.
CBinVolumeNode::~CBinVolumeNode()
{
    delete m_child[0];
    delete m_child[1];
}

CVertex3d* CBinVolumeNode::GetFirst(int* cursor, CVertex3d* base, int a, int b)
{
    *cursor = 0;
    return GetNext(cursor, base, a, b);
}

// The cursor counts corners, three to an entry: 7 means corner 1 of entry 2. A vertex shared by
// several triangles is yielded once for each of them. The base and the two integers go unused
// because the scene finds the vertices.
CVertex3d* CBinVolumeNode::GetNext(int* cursor, CVertex3d*, int, int)
{
    const std::size_t entry = static_cast<std::size_t>(*cursor / 3);
    if (entry >= m_entries.size())
        return nullptr;
    const int k = *cursor % 3;
    ++*cursor;
    return m_scene->TriangleVertex(m_scene->Triangle(m_entries[entry]->triangle), k);
}

// The node serves as its own vertex iterator here. Split calls this before it hands entries down,
// so the sphere of an inner node covers its whole subtree and not just the entries that stay.
void CBinVolumeNode::ComputeNodeSphere()
{
    m_sphereCount = m_entries.empty() ? 0 : 1;
    if (m_sphereCount)
        ComputeSphere(&m_sphere, this, m_scene->m_vertexBase, m_scene->m_vertexStride, 0);
}

bool CBinVolumeNode::EntryInside(const CCollSectionEntry* e, const CBox& box) const
{
    const CTriangle* t = m_scene->Triangle(e->triangle);
    for (int k = 0; k < 3; ++k)
        if (!Inside(m_scene->TriangleVertex(t, k), box))
            return false;
    return true;
}

// Returns false for a negative leaf size or when a child cannot be allocated; the node where that
// happens keeps all its entries and no children, so no triangle is lost.
bool CBinVolumeNode::Split(int leafSize, int depth)
{
    if (leafSize < 0)
        return false;
    ComputeNodeSphere();
    if (static_cast<int>(m_entries.size()) <= leafSize || depth >= kMaxDepth)
        return true;
    int axis = 0;
    const float ext[3] = {m_box.max[0] - m_box.min[0], m_box.max[1] - m_box.min[1], m_box.max[2] - m_box.min[2]};
    if (ext[1] > ext[0])
        axis = 1;
    if (ext[2] > (ext[0] > ext[1] ? ext[0] : ext[1]))
        axis = 2;
    const float mid = (m_box.min[axis] + m_box.max[axis]) * 0.5f;
    // A cut that cannot shrink the box (coincident vertices) would hand every entry down for ever.
    if (!(mid > m_box.min[axis] && mid < m_box.max[axis]))
        return true;
    CBox lower = m_box, upper = m_box;
    lower.max[axis] = mid;
    upper.min[axis] = mid;
    // Both children are made before any entry moves, so a failure can be undone by deleting them.
    m_child[0] = CreateNode(this, lower);
    m_child[1] = CreateNode(this, upper);
    if (!m_child[0] || !m_child[1])
    {
        delete m_child[0];
        delete m_child[1];
        m_child[0] = m_child[1] = nullptr;
        return false;
    }
    // With a box from 0 to 10 along the axis the cut is at 5: a triangle spanning 2 to 4 goes down
    // to the lower child, one spanning 4 to 6 stays. A triangle lying exactly in the cut plane
    // fits both halves and goes to the lower one, which is tested first.
    std::vector<CCollSectionEntry*> stay;
    for (CCollSectionEntry* e : m_entries)
    {
        if (EntryInside(e, lower))
            m_child[0]->m_entries.push_back(e);
        else if (EntryInside(e, upper))
            m_child[1]->m_entries.push_back(e);
        else
            stay.push_back(e);
    }
    m_entries.swap(stay);
    bool ok = true;
    // The recursive call stands before the && so that the second child is still split after the
    // first has failed. A child without entries is kept but not split.
    for (CBinVolumeNode* child : m_child)
        if (!child->m_entries.empty())
            ok = child->Split(leafSize, depth + 1) && ok;
    return ok;
}

// m_bounds runs parallel to m_entries, so an index into one is valid for the other; BuildIndex
// relies on this and must come after the fill.
void CBinVolumeNode::RefreshBounds()
{
    m_bounds.clear();
    m_bounds.reserve(m_entries.size());
    for (const CCollSectionEntry* e : m_entries)
        m_bounds.push_back(m_scene->TriangleInfo(e->triangle).bound);
    BuildIndex();
    m_hasOwnBounds = false;
    // Each sphere is widened a little before it is boxed, to absorb float rounding: a radius of 10
    // becomes about 10.001.
    for (const CSphere3d& b : m_bounds)
    {
        // A bound that is not a number could never be ordered into a box: take everything.
        const float r = b.radius * 1.0001f + 1e-5f;
        const float c[3] = {b.centre.x, b.centre.y, b.centre.z};
        if (!(r >= 0) || c[0] != c[0] || c[1] != c[1] || c[2] != c[2])
        {
            m_ownBounds = CBox{{-FLT_MAX, -FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX, FLT_MAX}};
            m_hasOwnBounds = true;
            break;
        }
        for (int k = 0; k < 3; ++k)
        {
            if (!m_hasOwnBounds || c[k] - r < m_ownBounds.min[k])
                m_ownBounds.min[k] = c[k] - r;
            if (!m_hasOwnBounds || c[k] + r > m_ownBounds.max[k])
                m_ownBounds.max[k] = c[k] + r;
        }
        if (!m_hasOwnBounds)
            for (int k = 0; k < 3; ++k)
            {
                m_ownBounds.min[k] = c[k] - r;
                m_ownBounds.max[k] = c[k] + r;
            }
        m_hasOwnBounds = true;
    }
    // The subtree's boxes start as the node's own and take in the children's below. When the node
    // has no entries they hold nothing usable yet, which m_hasTreeBounds tells.
    m_treeBounds = m_ownBounds;
    ComputeVertexBoxes();
    m_treeVertexBox = m_ownVertexBox;
    m_hasTreeBounds = m_hasOwnBounds;
    for (CBinVolumeNode* child : m_child)
    {
        if (!child)
            continue;
        child->RefreshBounds();
        if (!child->m_hasTreeBounds)
            continue;
        // The first child with bounds replaces the boxes instead of being merged: an entryless
        // node's vertex box holds everything, and merging into that would never narrow it.
        if (!m_hasTreeBounds)
        {
            m_treeBounds = child->m_treeBounds;
            m_treeVertexBox = child->m_treeVertexBox;
        }
        for (int k = 0; k < 3; ++k)
        {
            m_treeBounds.min[k] = std::min(m_treeBounds.min[k], child->m_treeBounds.min[k]);
            m_treeBounds.max[k] = std::max(m_treeBounds.max[k], child->m_treeBounds.max[k]);
            m_treeVertexBox.min[k] = std::min(m_treeVertexBox.min[k], child->m_treeVertexBox.min[k]);
            m_treeVertexBox.max[k] = std::max(m_treeVertexBox.max[k], child->m_treeVertexBox.max[k]);
        }
        m_hasTreeBounds = true;
    }
}

namespace
{
constexpr CBox kEverything{{-FLT_MAX, -FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX, FLT_MAX}};
// An inverted box, the neutral start for a union: the first box included replaces all its limits.
constexpr CBox kNothing{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};

void Include(CBox& box, const CBox& other)
{
    for (int j = 0; j < 3; ++j)
    {
        box.min[j] = std::min(box.min[j], other.min[j]);
        box.max[j] = std::max(box.max[j], other.max[j]);
    }
}

// The box around a triangle's vertices. The segment test of a triangle decides in floats, so
// it can take a triangle a few units in the last place away from the segment; the margin lies
// far beyond that. A vertex that is missing or not a finite number cannot be boxed: the box
// then holds everything.
CBox VertexBox(const CCollScn* scene, const CTriangle* t)
{
    CBox box = kNothing;
    for (int k = 0; k < 3; ++k)
    {
        const CVertex3d* v = scene->TriangleVertex(t, k);
        if (!v || !std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
            return kEverything;
        const float c[3] = {v->x, v->y, v->z};
        for (int j = 0; j < 3; ++j)
        {
            box.min[j] = std::min(box.min[j], c[j]);
            box.max[j] = std::max(box.max[j], c[j]);
        }
    }
    float scale = 0;
    for (int j = 0; j < 3; ++j)
        scale = std::max({scale, std::fabs(box.min[j]), std::fabs(box.max[j])});
    // The margin grows with the largest coordinate because float spacing does: at 100 it is
    // 0.0101. The constant part keeps it above zero for a triangle at the origin.
    const float margin = scale * 1e-4f + 1e-4f;
    for (int j = 0; j < 3; ++j)
    {
        box.min[j] -= margin;
        box.max[j] += margin;
    }
    return box;
}
} // namespace

// Boxes the triangles by their vertices rather than by their bounding spheres. From 8 entries on,
// it also builds a tree over these boxes; with fewer, m_crossTree stays empty.
void CBinVolumeNode::ComputeVertexBoxes()
{
    m_crossTree.clear();
    m_crossOrder.clear();
    if (m_entries.empty())
    {
        m_ownVertexBox = kEverything;
        return;
    }
    std::vector<CBox> boxes;
    boxes.reserve(m_entries.size());
    CBox box = kNothing;
    for (const CCollSectionEntry* e : m_entries)
    {
        boxes.push_back(VertexBox(m_scene, m_scene->Triangle(e->triangle)));
        Include(box, boxes.back());
    }
    m_ownVertexBox = box;
    constexpr std::size_t kCrossTreeFrom = 8;
    if (m_entries.size() < kCrossTreeFrom)
        return;
    m_crossOrder.resize(m_entries.size());
    for (std::size_t e = 0; e < m_crossOrder.size(); ++e)
        m_crossOrder[e] = static_cast<int>(e);
    // Room for every node: a range is halved only from 5 entries up, so leaves hold at least 2 and
    // there are fewer nodes than entries.
    m_crossTree.reserve(2 * m_entries.size() / 2 + 1);
    BuildCrossTree(boxes, 0, static_cast<int>(m_crossOrder.size()));
}

// Stores the tree in depth-first order: the first child follows its parent directly, and only the
// second child's index is recorded. A count of 0 marks an inner node. Nine entries give a root at
// 0, a leaf of 4 at 1 and an inner node at 2, whose leaves of 2 and 3 are at 3 and 4; the root's
// second is 2.
void CBinVolumeNode::BuildCrossTree(const std::vector<CBox>& boxes, int first, int count)
{
    const int self = static_cast<int>(m_crossTree.size());
    m_crossTree.push_back(CCrossNode{kNothing, first, count, 0});
    CBox box = kNothing;
    for (int i = first; i < first + count; ++i)
        Include(box, boxes[m_crossOrder[i]]);
    m_crossTree[self].box = box;
    constexpr int kLeaf = 4;
    if (count <= kLeaf)
        return;
    // Halves at the median of the boxes' centres along the axis of their widest spread.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Halving before adding keeps large coordinates from overflowing; a box that holds everything
    // gets centre 0 and can still be ordered.
    auto centre = [&](int e, int k) { return boxes[e].min[k] * 0.5f + boxes[e].max[k] * 0.5f; };
    for (int i = first; i < first + count; ++i)
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], centre(m_crossOrder[i], k));
            hi[k] = std::max(hi[k], centre(m_crossOrder[i], k));
        }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[axis] - lo[axis])
            axis = k;
    const int half = count / 2;
    // A partition around the median is enough, as order within the halves does not matter. Cutting
    // by count shrinks both halves even when all centres coincide, so the recursion ends.
    std::nth_element(m_crossOrder.begin() + first, m_crossOrder.begin() + first + half,
                     m_crossOrder.begin() + first + count,
                     [&](int a, int b) { return centre(a, axis) < centre(b, axis); });
    m_crossTree[self].count = 0;
    BuildCrossTree(boxes, first, half);
    m_crossTree[self].second = static_cast<int>(m_crossTree.size());
    BuildCrossTree(boxes, first + half, count - half);
}

// Prepares a segment for tests against box planes by doing the divisions once. From x = 2 to x = 6
// the inverse is 0.25, so the plane x = 3 is met at (3 - 2) * 0.25 = 0.25 of the way. An axis
// without movement is marked flat instead of dividing by zero, and a coordinate that is not finite
// sets all.
CSegmentReach::CSegmentReach(const CVertex3d& a, const CVertex3d& b)
{
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    all = false;
    for (int k = 0; k < 3; ++k)
    {
        all = all || !std::isfinite(pa[k]) || !std::isfinite(pb[k]);
        const float d = pb[k] - pa[k];
        origin[k] = pa[k];
        flat[k] = d == 0;
        inverse[k] = flat[k] ? 0.0f : 1.0f / d;
    }
}

// Sorts the entries by their bounds' centres along one axis: m_order holds entry indices, m_keys
// the matching coordinates. Centres at 5, 1 and 3 would give order 1, 2, 0 and keys 1, 3, 5. Every
// early return leaves both empty, so an empty m_order means there is no index.
void CBinVolumeNode::BuildIndex()
{
    m_order.clear();
    m_keys.clear();
    constexpr std::size_t kIndexFrom = 32;
    if (m_bounds.size() < kIndexFrom)
        return;
    // The axis along which the bounds spread most.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    m_maxBoundRadius = 0;
    for (const CSphere3d& b : m_bounds)
    {
        const float c[3] = {b.centre.x, b.centre.y, b.centre.z};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
        if (!(b.radius <= m_maxBoundRadius))
            m_maxBoundRadius = b.radius;
    }
    if (!(m_maxBoundRadius < FLT_MAX))
        return;
    m_indexAxis = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[m_indexAxis] - lo[m_indexAxis])
            m_indexAxis = k;
    auto key = [this](int e)
    {
        const CVertex3d& c = m_bounds[e].centre;
        return m_indexAxis == 0 ? c.x : (m_indexAxis == 1 ? c.y : c.z);
    };
    for (int e = 0; e < static_cast<int>(m_bounds.size()); ++e)
        if (key(e) != key(e)) // a bound that is not a number cannot be ordered
            return;
    m_order.resize(m_bounds.size());
    for (int e = 0; e < static_cast<int>(m_order.size()); ++e)
        m_order[e] = e;
    // The comparison is a valid ordering only because keys that are not numbers were ruled out
    // above.
    std::sort(m_order.begin(), m_order.end(), [&](int a, int b) { return key(a) < key(b); });
    m_keys.resize(m_order.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_keys[i] = key(m_order[i]);
}

// Numbers the subtree parent first from a counter shared by the whole walk, so its nodes have the
// numbers from m_number up to but not including m_end. A root with two leaves gets 0 with end 3,
// the leaves 1 with end 2 and 2 with end 3; a subtree can thus be recognised or skipped by
// comparing numbers.
void CBinVolumeNode::Number(int depth, int* next)
{
    m_depth = depth;
    m_number = (*next)++;
    for (CBinVolumeNode* child : m_child)
        if (child)
            child->Number(depth + 1, next);
    m_end = *next;
}

// Gives null instead of throwing when memory runs out, which Split checks for. The new node
// belongs to the parent that stores it as a child.
CBinVolumeNode* CExtBinVolNode::CreateNode(CBinVolumeNode* parent, const CBox& box)
{
    return new (std::nothrow) CExtBinVolNode(m_scene, parent, box);
}

} // namespace CollSys
