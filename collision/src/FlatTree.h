// A copy of a scene's tree, made once the tree is complete, for the searches that run most:
// - the frame's walk of a sweep down the tree: the nodes in walk order, two cache lines each,
//   with their own entries' bounds, index and triangle corners in arrays of their own;
// - the searches that ask only whether a segment crosses any triangle: a wide box tree of its
//   own over runs of the nodes' triangles, each crossed triangle checked against the spheres
//   on its node's way up to the root.
// Both read memory in order instead of chasing nodes and entry lists made one by one, and find
// exactly what a walk of the tree finds.
#pragma once

#include "CBinVolumeNode.h"
#include "CollTypes.h"
#include "Geometry.h"

#include <cstdint>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace CollSys
{

class CCollScn;

class CFlatTree
{
public:
    // Room for the walks' stacks: a walk holds at most one waiting child a level.
    static constexpr int kMaxDepth = 300;

    // False when the tree is too deep for the search's stack or memory runs out; the search
    // then stays with the tree itself.
    bool Build(const CCollScn& scene, const CBinVolumeNode* root);
    bool Ready() const { return m_ready; }

    // Whether the segment a-b, bounded by q, crosses any triangle that the tree's own search,
    // walking down from the root, would test and find.
    bool AnySegmentHit(const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach, const CSphere3d& q) const;

    // The frame's triangle walk from the node numbered `number` (numbers are the tree's walk
    // order): its ancestors from the parent up, the node, then every child whose sphere meets
    // the bound and whose subtree's triangle bounds may, child 0 first, and so on down.
    // test(node) is called for the nodes the walk meets whose own triangle bounds may meet the
    // bound, and always for the first; the others hold nothing it could find.
    template <class F> void WalkForSweep(int number, const CSphere3d& bound, F&& test) const;

    // As CBinVolumeNode::ForEachOverlapping for the node numbered `number`, over the copy.
    template <class F> void ForEachOverlapping(int number, const CSphere3d& q, F&& f) const;
    // Copies of own entry e's bound (centre and radius) and its triangle's corners.
    CSphere3d EntryBound(int number, int e) const
    {
        const float* row = m_entryBounds.data() + (m_ownEntries[number].first + (e & ~3)) * 4 + (e & 3);
        return {{row[0], row[4], row[8]}, row[12], row[12] * row[12]};
    }
    const CVertex3d* EntryCorners(int number, int e) const
    {
        return m_entryCorners.data() + (m_ownEntries[number].cornersFirst + e) * 3;
    }

private:
    // For the frame's walk: each node holds the tests for going down to its children, so that
    // the walk reads only the nodes it enters, two cache lines a node.
    struct alignas(64) CSweepNode
    {
        CSphere3d childSphere[2];
        CBox childBounds[2];
        CBox ownBounds;
        std::int32_t child[2];
        std::int32_t parent;
        std::uint8_t flags; // kOpen0, kOpen1: the child has a sphere and triangle bounds
    };
    static_assert(sizeof(CSweepNode) == 128);
    static constexpr std::uint8_t kOpen0 = 1, kOpen1 = 2, kHasOwnBounds = 4;
    // A node's own entries for the frame's searches: their bounds in entry order, a row for
    // each coordinate and the radius, and the node's index by one axis when it has one.
    struct COwnEntries
    {
        std::int32_t first; // into m_entryBounds, padded to a multiple of four
        std::int32_t count;
        std::int32_t cornersFirst; // into m_entryCorners, three a triangle
        std::int32_t indexFirst;   // into m_entryKeys and m_entryOrder, or -1
        std::int32_t indexAxis;
        float maxBoundRadius;
    };

    // The segment search's own tree over runs of triangles (a node's own triangles, or a leaf
    // of their box tree), eight boxes a node. Its boxes only keep away what the segment cannot
    // cross; a triangle it crosses counts when the tree's walk would come to the triangle's node,
    // which the spheres on the way up from that node decide (m_path).
    static constexpr int kSegLanes = 8; // a segment tree node's children, tested four at a time
    struct alignas(64) CSegNode
    {
        float box[kSegLanes / 4][6][4]; // rows min x, y, z, max x, y, z of four lanes each
        std::int32_t child[kSegLanes];  // a node (never the first), 0: none, -count: a run of triangles
        std::int32_t first[kSegLanes];  // a run's first triangle in m_triangles
    };
    struct CPathNode
    {
        CSphere3d sphere;
        std::int32_t parent; // -1 for the root
    };
    struct CFlatTriangle
    {
        CSphere3d bound;
        CVertex3d v[3];
        std::int32_t node; // the tree node whose own triangle it is, into m_path
    };

    // The deepest node the segment search's stack has room for.
    static constexpr int kMaxSegDepth = 64;

    bool OnWalk(int node, const CSphere3d& q) const;
    bool TestRun(int first, int count, const CVertex3d& a, const CVertex3d& b, const CSphere3d& q) const;
    bool AddSegmentTree(const CCollScn& scene, const CBinVolumeNode* root);
    int Add(const CCollScn& scene, const CBinVolumeNode* node, int depth, int parent);
    bool AddOwnEntries(const CCollScn& scene, const CBinVolumeNode& node);

    std::vector<CSegNode> m_segNodes;
    std::vector<CPathNode> m_path;
    std::vector<CSweepNode> m_sweepNodes;
    std::vector<CBinVolumeNode*> m_sweepTreeNodes;
    std::vector<COwnEntries> m_ownEntries;
    std::vector<float> m_entryBounds; // for each run of four entries: x[4], y[4], z[4], radius[4]
    std::vector<float> m_entryKeys;
    std::vector<CVertex3d> m_entryCorners;
    std::vector<std::int32_t> m_entryOrder;
    std::vector<CFlatTriangle> m_triangles;
    bool m_ready = false;
};

template <class F> void CFlatTree::WalkForSweep(int number, const CSphere3d& bound, F&& test) const
{
    const CSweepNode* nodes = m_sweepNodes.data();
    CBinVolumeNode* const* tree = m_sweepTreeNodes.data();
    for (std::int32_t a = nodes[number].parent; a >= 0; a = nodes[a].parent)
        if ((nodes[a].flags & kHasOwnBounds) && CBinVolumeNode::Touches(bound, nodes[a].ownBounds))
            test(tree[a], a);
    std::int32_t stack[kMaxDepth + 2];
    int top = 0;
    stack[top++] = number;
    bool first = true;
    while (top > 0)
    {
        const std::int32_t self = stack[--top];
        const CSweepNode& n = nodes[self];
        // The children are fetched while this node's tests run: the walk most often goes on
        // into one of them.
        for (int c = 0; c < 2; ++c)
            if (n.child[c] >= 0)
            {
                __builtin_prefetch(&nodes[n.child[c]]);
                __builtin_prefetch(reinterpret_cast<const char*>(&nodes[n.child[c]]) + 64);
            }
        if (first || ((n.flags & kHasOwnBounds) && CBinVolumeNode::Touches(bound, n.ownBounds)))
            test(tree[self], self);
        first = false;
        for (int c = 1; c >= 0; --c)
        {
            if (!(n.flags & (kOpen0 << c)))
                continue;
            if (SpheresOverlap(n.childSphere[c], bound) && CBinVolumeNode::Touches(bound, n.childBounds[c]))
                stack[top++] = n.child[c];
        }
    }
}

template <class F> void CFlatTree::ForEachOverlapping(int number, const CSphere3d& q, F&& f) const
{
    const CSweepNode& node = m_sweepNodes[number];
    if (!(node.flags & kHasOwnBounds) || !CBinVolumeNode::Touches(q, node.ownBounds))
        return;
    const COwnEntries& own = m_ownEntries[number];
    const int n = own.count;
    const float* bounds = m_entryBounds.data() + own.first * 4;
    // Whether entry e overlaps q, as the node's own test decides.
    auto overlaps = [&](int e)
    {
        const float* row = bounds + (e & ~3) * 4 + (e & 3);
        const float dx = row[0] - q.centre.x, dy = row[4] - q.centre.y, dz = row[8] - q.centre.z;
        const float r = row[12] + q.radius;
        return dx * dx + dy * dy + dz * dz <= r * r;
    };
    // Bit k of the result: entry `from + k` overlaps q.
    auto overlapsFour = [&](int from)
    {
#if defined(__SSE2__)
        const float* row = bounds + from * 4;
        const __m128 dx = _mm_sub_ps(_mm_load_ps(row), _mm_set1_ps(q.centre.x));
        const __m128 dy = _mm_sub_ps(_mm_load_ps(row + 4), _mm_set1_ps(q.centre.y));
        const __m128 dz = _mm_sub_ps(_mm_load_ps(row + 8), _mm_set1_ps(q.centre.z));
        const __m128 r = _mm_add_ps(_mm_load_ps(row + 12), _mm_set1_ps(q.radius));
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        return _mm_movemask_ps(_mm_cmple_ps(d, _mm_mul_ps(r, r)));
#else
        int bits = 0;
        for (int k = 0; k < 4; ++k)
            bits |= overlaps(from + k) << k;
        return bits;
#endif
    };
    if (own.indexFirst >= 0)
    {
        const float c = own.indexAxis == 0 ? q.centre.x : (own.indexAxis == 1 ? q.centre.y : q.centre.z);
        if (ForEachIndexedOverlap(m_entryKeys.data() + own.indexFirst, m_entryOrder.data() + own.indexFirst, n, c,
                                  q.radius + own.maxBoundRadius, overlaps, f))
            return;
    }
    for (int from = 0; from < n; from += 4)
    {
        // Padding lanes past the last entry hold bounds that overlap nothing.
        for (int bits = overlapsFour(from); bits; bits &= bits - 1)
            if (!f(from + __builtin_ctz(static_cast<unsigned>(bits))))
                return;
    }
}

} // namespace CollSys
