// A copy of a scene's tree for the searches that ask only whether a segment crosses any
// triangle, and for the frame's first walk of a sweep down the tree: the nodes in walk order, the small box trees over their triangles and the
// triangles' bounds and vertices, each in one array, so that a search reads memory in order
// instead of chasing nodes and entry lists made one by one. It is made once the tree is
// complete and finds exactly what a walk of the tree finds.
#pragma once

#include "CBinVolumeNode.h"
#include "CollTypes.h"
#include "Geometry.h"

#include <cstdint>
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
    bool AnySegmentHit(const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                       const CSphere3d& q) const;

    // The frame's triangle walk from the node numbered `number` (numbers are the tree's walk
    // order): its ancestors from the parent up, the node, then every child whose sphere meets
    // the bound and whose subtree's triangle bounds may, child 0 first, and so on down.
    // test(node) is called for the nodes the walk meets whose own triangle bounds may meet the
    // bound, and always for the first; the others hold nothing it could find.
    template <class F>
    void WalkForSweep(int number, const CSphere3d& bound, F&& test) const;

private:
    // For the frame's walk: each node holds the tests for going down to its children, so that
    // the walk reads only the nodes it enters.
    struct CSweepChild
    {
        CSphere3d sphere;
        CBox treeBounds;
        std::int32_t index; // -1: no child
        std::uint8_t open;  // the child has a sphere and triangle bounds
    };
    struct CSweepNode
    {
        CSweepChild child[2];
        CBox ownBounds;
        std::int32_t parent;
        std::uint8_t hasOwnBounds;
        CBinVolumeNode* node;
    };

    // The segment search's own tree over runs of triangles (a node's own triangles, or a leaf
    // of their box tree), eight boxes a node. Its boxes only keep away what the segment cannot
    // cross; a triangle it crosses counts when the tree's walk would come to the triangle's node,
    // which the spheres on the way up from that node decide (m_path).
    static constexpr int kSegLanes = 8; // a segment tree node's children, tested four at a time
    struct alignas(64) CSegNode
    {
        float box[kSegLanes / 4][6][4];  // rows min x, y, z, max x, y, z of four lanes each
        std::int32_t child[kSegLanes];   // a node (never the first), 0: none, -count: a run of triangles
        std::int32_t first[kSegLanes];   // a run's first triangle in m_triangles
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

    std::vector<CSegNode> m_segNodes;
    std::vector<CPathNode> m_path;
    std::vector<CSweepNode> m_sweepNodes;
    std::vector<CFlatTriangle> m_triangles;
    bool m_ready = false;
};

template <class F>
void CFlatTree::WalkForSweep(int number, const CSphere3d& bound, F&& test) const
{
    const CSweepNode* nodes = m_sweepNodes.data();
    for (std::int32_t a = nodes[number].parent; a >= 0; a = nodes[a].parent)
        if (nodes[a].hasOwnBounds && CBinVolumeNode::Touches(bound, nodes[a].ownBounds))
            test(nodes[a].node);
    std::int32_t stack[kMaxDepth + 2];
    int top = 0;
    stack[top++] = number;
    bool first = true;
    while (top > 0) {
        const CSweepNode& n = nodes[stack[--top]];
        if (first || (n.hasOwnBounds && CBinVolumeNode::Touches(bound, n.ownBounds)))
            test(n.node);
        first = false;
        for (int c = 1; c >= 0; --c) {
            const CSweepChild& child = n.child[c];
            if (child.open && SpheresOverlap(child.sphere, bound) && CBinVolumeNode::Touches(bound, child.treeBounds))
                stack[top++] = child.index;
        }
    }
}

} // namespace CollSys
