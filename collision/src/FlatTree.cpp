/*
 * Copies a finished tree into arrays that lie in walk order. Build empties the arrays, lets Add go
 * down the tree depth first, child 0 before child 1, and then has AddSegmentTree make the segment
 * search's part. Add and AddOwnEntries append one element a node, so a node's m_number finds it in
 * the sweep nodes, the tree pointers and the own entries alike. A step that fails or a bad_alloc
 * makes Build empty everything and return false.
 */
#include "FlatTree.h"

#include "CCollScn.h"
#include "Geometry.h"

#include <limits>
#include <new>
#include <utility>

namespace CollSys
{

bool CFlatTree::Build(const CCollScn& scene, const CBinVolumeNode* root)
{
    m_ready = false;
    m_segNodes.clear();
    m_path.clear();
    m_sweepNodes.clear();
    m_sweepTreeNodes.clear();
    m_ownEntries.clear();
    m_entryBounds.clear();
    m_entryKeys.clear();
    m_entryCorners.clear();
    m_entryOrder.clear();
    m_triangles.clear();
    if (!root)
        return false;
    try
    {
        // The root's index must come back as 0; a -1 stops here before the segment tree is begun.
        m_ready = Add(scene, root, 0, -1) == 0 && AddSegmentTree(scene, root);
    }
    catch (const std::bad_alloc&)
    {
        m_ready = false;
    }
    if (!m_ready)
    {
        m_segNodes = {};
        m_path = {};
        m_sweepNodes = {};
        m_sweepTreeNodes = {};
        m_ownEntries = {};
        m_entryBounds = {};
        m_entryKeys = {};
        m_entryCorners = {};
        m_entryOrder = {};
        m_triangles = {};
    }
    return m_ready;
}

int CFlatTree::Add(const CCollScn& scene, const CBinVolumeNode* node, int depth, int parent)
{
    if (depth >= kMaxDepth)
        return -1;
    const int self = static_cast<int>(m_sweepNodes.size());
    {
        CSweepNode w{};
        w.child[0] = w.child[1] = -1;
        w.ownBounds = node->m_ownBounds;
        w.flags = node->m_hasOwnBounds ? kHasOwnBounds : 0;
        w.parent = parent;
        m_sweepNodes.push_back(w);
        m_sweepTreeNodes.push_back(const_cast<CBinVolumeNode*>(node));
        // The walk finds nodes by their numbers.
        if (node->m_number != self)
            return -1;
        // Called for a node without entries too, since skipping one would shift m_ownEntries
        // against m_sweepNodes.
        if (!AddOwnEntries(scene, *node))
            return -1;
    }
    for (int c = 0; c < 2; ++c)
        if (node->m_child[c])
        {
            const int index = Add(scene, node->m_child[c], depth + 1, self);
            if (index < 0)
                return -1;
            const CBinVolumeNode* child = node->m_child[c];
            // Taken only after the recursion, whose push_back can move the array and leave an
            // earlier reference dangling.
            CSweepNode& down = m_sweepNodes[self];
            down.child[c] = index;
            down.childSphere[c] = child->m_sphere;
            down.childBounds[c] = child->m_treeBounds;
            // The shift gives 1 for child 0 and 2 for child 1. A child left unmarked is still
            // copied, but WalkForSweep does not go down to it.
            if (child->HasSphere() && child->m_hasTreeBounds)
                down.flags |= static_cast<std::uint8_t>(kOpen0 << c);
        }
    return self;
}

bool CFlatTree::AddOwnEntries(const CCollScn& scene, const CBinVolumeNode& node)
{
    if (node.m_bounds.size() != node.m_entries.size())
        return false;
    COwnEntries own{};
    // Counted in entries of four floats, in whole runs of four: five entries take two runs, 32
    // floats, so the next node's first is 8 higher.
    own.first = static_cast<std::int32_t>(m_entryBounds.size() / 4);
    own.count = static_cast<std::int32_t>(node.m_bounds.size());
    own.indexFirst = -1;
    const int runs = (own.count + 3) / 4;
    // Comparisons with the padding are false, so an unused lane never counts as an overlap.
    m_entryBounds.resize(m_entryBounds.size() + static_cast<std::size_t>(runs) * 16,
                         std::numeric_limits<float>::quiet_NaN());
    float* rows = m_entryBounds.data() + own.first * 4;
    for (int e = 0; e < own.count; ++e)
    {
        const CSphere3d& b = node.m_bounds[static_cast<std::size_t>(e)];
        // Entry 5 is lane 1 of the second run: 16 + 1 = 17, so its x, y, z and radius go to 17,
        // 21, 25 and 29.
        float* row = rows + (e & ~3) * 4 + (e & 3);
        row[0] = b.centre.x;
        row[4] = b.centre.y;
        row[8] = b.centre.z;
        row[12] = b.radius;
    }
    if (!node.m_order.empty())
    {
        // One offset serves both keys and order, so the two must be equally long.
        own.indexFirst = static_cast<std::int32_t>(m_entryKeys.size());
        own.indexAxis = node.m_indexAxis;
        own.maxBoundRadius = node.m_maxBoundRadius;
        m_entryKeys.insert(m_entryKeys.end(), node.m_keys.begin(), node.m_keys.end());
        m_entryOrder.insert(m_entryOrder.end(), node.m_order.begin(), node.m_order.end());
    }
    own.cornersFirst = static_cast<std::int32_t>(m_entryCorners.size() / 3);
    for (const CCollSectionEntry* e : node.m_entries)
    {
        const CTriangle* t = scene.Triangle(e->triangle);
        for (int k = 0; k < 3; ++k)
        {
            const CVertex3d* v = t ? scene.TriangleVertex(t, k) : nullptr;
            // A missing corner cannot be skipped, because EntryCorners counts on three for each
            // entry.
            if (!v)
                return false;
            m_entryCorners.push_back(*v);
        }
    }
    m_ownEntries.push_back(own);
    return true;
}

} // namespace CollSys
