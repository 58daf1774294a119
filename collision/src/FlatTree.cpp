#include "FlatTree.h"

#include "CCollScn.h"
#include "Geometry.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace CollSys
{

namespace
{
constexpr int kMaxCrossDepth = 64;
} // namespace

bool CFlatTree::Build(const CCollScn& scene, const CBinVolumeNode* root)
{
    m_ready = false;
    m_nodes.clear();
    m_sweepNodes.clear();
    m_sweepTreeNodes.clear();
    m_ownEntries.clear();
    m_entryBounds.clear();
    m_entryKeys.clear();
    m_entryCorners.clear();
    m_entryOrder.clear();
    m_cross.clear();
    m_triangles.clear();
    if (!root)
        return false;
    try {
        m_ready = Add(scene, root, 0, -1) == 0;
    } catch (const std::bad_alloc&) {
        m_ready = false;
    }
    if (!m_ready) {
        m_nodes = {};
        m_sweepNodes = {};
        m_sweepTreeNodes = {};
        m_ownEntries = {};
        m_entryBounds = {};
        m_entryKeys = {};
        m_entryCorners = {};
        m_entryOrder = {};
        m_cross = {};
        m_triangles = {};
    }
    return m_ready;
}

int CFlatTree::Add(const CCollScn& scene, const CBinVolumeNode* node, int depth, int parent)
{
    if (depth >= kMaxDepth)
        return -1;
    const int self = static_cast<int>(m_nodes.size());
    m_nodes.emplace_back();
    {
        CNode& n = m_nodes.back();
        n.ownVertexBox = node->m_ownVertexBox;
        n.ownBounds = node->m_ownBounds;
        n.child[0].index = n.child[1].index = -1;
        n.child[0].open = n.child[1].open = 0;
        n.hasOwnBounds = node->m_hasOwnBounds;
        n.triangleFirst = static_cast<std::int32_t>(m_triangles.size());
        n.triangleCount = static_cast<std::int32_t>(node->m_entries.size());
        n.crossFirst = -1;
    }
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
        if (!AddOwnEntries(scene, *node))
            return -1;
    }
    // With a box tree the triangles lie in its order, so that its leaves name runs of them.
    const bool crossed = !node->m_crossTree.empty();
    const int first = static_cast<int>(m_triangles.size());
    for (std::size_t i = 0; i < node->m_entries.size(); ++i) {
        const std::size_t e = crossed ? static_cast<std::size_t>(node->m_crossOrder[i]) : i;
        const CTriangle* t = scene.Triangle(node->m_entries[e]->triangle);
        CFlatTriangle f;
        f.bound = node->m_bounds[e];
        for (int k = 0; k < 3; ++k) {
            const CVertex3d* v = scene.TriangleVertex(t, k);
            if (!v)
                return -1;
            f.v[k] = *v;
        }
        m_triangles.push_back(f);
    }
    if (crossed) {
        const int base = static_cast<int>(m_cross.size());
        m_nodes[self].crossFirst = base;
        for (const auto& c : node->m_crossTree)
            m_cross.push_back(CCross{c.box, c.count ? first + c.first : 0, c.count, c.count ? 0 : base + c.second});
    }
    for (int c = 0; c < 2; ++c)
        if (node->m_child[c]) {
            const int index = Add(scene, node->m_child[c], depth + 1, self);
            if (index < 0)
                return -1;
            const CBinVolumeNode* child = node->m_child[c];
            CSegmentChild& to = m_nodes[self].child[c];
            to.index = index;
            to.treeVertexBox = child->m_treeVertexBox;
            to.sphere = child->m_sphere;
            to.open = child->HasSphere() && child->m_hasTreeBounds;
            CSweepNode& down = m_sweepNodes[self];
            down.child[c] = index;
            const float sphere[4] = {child->m_sphere.centre.x, child->m_sphere.centre.y, child->m_sphere.centre.z,
                                     child->m_sphere.radius};
            std::copy(sphere, sphere + 4, down.childSphere[c]);
            down.childBounds[c] = child->m_treeBounds;
            if (child->HasSphere() && child->m_hasTreeBounds)
                down.flags |= static_cast<std::uint8_t>(kOpen0 << c);
        }
    return self;
}

bool CFlatTree::AddOwnEntries(const CCollScn& scene, const CBinVolumeNode& node)
{
    COwnEntries own{};
    own.first = static_cast<std::int32_t>(m_entryBounds.size() / 4);
    own.count = static_cast<std::int32_t>(node.m_bounds.size());
    own.indexFirst = -1;
    const int runs = (own.count + 3) / 4;
    m_entryBounds.resize(m_entryBounds.size() + static_cast<std::size_t>(runs) * 16,
                         std::numeric_limits<float>::quiet_NaN());
    float* rows = m_entryBounds.data() + own.first * 4;
    for (int e = 0; e < own.count; ++e) {
        const CSphere3d& b = node.m_bounds[static_cast<std::size_t>(e)];
        float* row = rows + (e & ~3) * 4 + (e & 3);
        row[0] = b.centre.x;
        row[4] = b.centre.y;
        row[8] = b.centre.z;
        row[12] = b.radius;
    }
    if (!node.m_order.empty()) {
        own.indexFirst = static_cast<std::int32_t>(m_entryKeys.size());
        own.indexAxis = node.m_indexAxis;
        own.maxBoundRadius = node.m_maxBoundRadius;
        m_entryKeys.insert(m_entryKeys.end(), node.m_keys.begin(), node.m_keys.end());
        m_entryOrder.insert(m_entryOrder.end(), node.m_order.begin(), node.m_order.end());
    }
    own.cornersFirst = static_cast<std::int32_t>(m_entryCorners.size() / 3);
    for (const CCollSectionEntry* e : node.m_entries) {
        const CTriangle* t = scene.Triangle(e->triangle);
        for (int k = 0; k < 3; ++k) {
            const CVertex3d* v = t ? scene.TriangleVertex(t, k) : nullptr;
            if (!v)
                return false;
            m_entryCorners.push_back(*v);
        }
    }
    m_ownEntries.push_back(own);
    return true;
}

bool CFlatTree::TestOwn(const CNode& n, const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                        const CSphere3d& q) const
{
    if (!n.hasOwnBounds || !reach.Touches(n.ownVertexBox))
        return false;
    auto hits = [&](const CFlatTriangle& t) {
        const float dx = t.bound.centre.x - q.centre.x, dy = t.bound.centre.y - q.centre.y,
                    dz = t.bound.centre.z - q.centre.z;
        const float r = t.bound.radius + q.radius;
        if (!(dx * dx + dy * dy + dz * dz <= r * r))
            return false;
        float time = 0;
        return IntersectSegmentTriangle(a, b, t.v[0], t.v[1], t.v[2], &time);
    };
    const CFlatTriangle* tri = m_triangles.data();
    if (n.crossFirst < 0) {
        if (!CBinVolumeNode::Touches(q, n.ownBounds))
            return false;
        for (int i = n.triangleFirst; i < n.triangleFirst + n.triangleCount; ++i)
            if (hits(tri[i]))
                return true;
        return false;
    }
    int stack[kMaxCrossDepth];
    int depth = 0;
    stack[depth++] = n.crossFirst;
    while (depth > 0) {
        const int self = stack[--depth];
        const CCross& c = m_cross[self];
        if (!reach.Touches(c.box))
            continue;
        if (c.count == 0) {
            if (depth + 2 > kMaxCrossDepth) {
                // Deeper than any real box tree: every triangle of the node, as without one.
                for (int i = n.triangleFirst; i < n.triangleFirst + n.triangleCount; ++i)
                    if (hits(tri[i]))
                        return true;
                return false;
            }
            stack[depth++] = c.second;
            stack[depth++] = self + 1;
            continue;
        }
        for (int i = c.first; i < c.first + c.count; ++i)
            if (hits(tri[i]))
                return true;
    }
    return false;
}

bool CFlatTree::AnySegmentHit(const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                              const CSphere3d& q) const
{
    const CNode* nodes = m_nodes.data();
    int stack[kMaxDepth + 2];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const CNode& n = nodes[stack[--depth]];
        if (TestOwn(n, a, b, reach, q))
            return true;
        int next[2];
        float enter[2];
        int count = 0;
        for (const CSegmentChild& child : n.child)
            if (child.open && reach.Touches(child.treeVertexBox, &enter[count]) && SpheresOverlap(child.sphere, q))
                next[count++] = child.index;
        if (count == 2 && enter[1] < enter[0])
            std::swap(next[0], next[1]);
        // The nearer child comes off the stack first.
        for (int i = count - 1; i >= 0; --i)
            stack[depth++] = next[i];
    }
    return false;
}

} // namespace CollSys
