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

    // Whether the segment a-b, bounded by q, crosses any triangle of the tree, walking each
    // node's nearer child first as the tree's own search does.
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

    // The segment search's tree: each wide node stands for a node of the tree that the search
    // has entered and holds, side by side for four at a time, the tests of its two children
    // (lanes 0-1) and of their children (lanes 0-3, child 0's first), so that one node read
    // decides two levels. A lane's own triangles are tested from the node that holds the lane;
    // only the grandchildren with children of their own have a wide node.
    struct COwnSet
    {
        std::int32_t crossFirst; // the node's box tree in m_cross, or -1
        std::int32_t first;      // into m_triangles
        std::int32_t count;
    };
    struct alignas(64) CWideNode
    {
        // The grandchildren's spheres (centre x, y, z, radius) and the children's (lanes 0-1).
        float sphere[4][4];
        float childSphere[4][2];
        // The boxes are kept as steps of scale from lo, rounded outwards, so that each holds
        // the box it stands for; with wholeBoxes set they say nothing and every lane is reached.
        float lo[3];
        float scale[3];
        std::uint8_t open;   // bits 0-3: grandchildren, 4-5: children that have a sphere and bounds
        std::uint8_t hasOwn; // the same bits: the lane has own triangles with bounds
        std::uint8_t wholeBoxes;
        std::int32_t next[4]; // the grandchildren's wide nodes, -1: none
        // Rows min x, y, z, max x, y, z of four lanes: the boxes around the grandchildren's
        // subtrees and own triangles; the children's subtrees (lanes 0-1) and own triangles (2-3).
        std::uint8_t box[6][4];
        std::uint8_t ownBox[6][4];
        std::uint8_t childBox[6][4];
        COwnSet own[6]; // 0-3 the grandchildren's, 4-5 the children's
    };
    struct CCross
    {
        CBox box;
        std::int32_t first; // into m_triangles, already offset by the node's first triangle
        std::int32_t count; // 0 for an inner node
        std::int32_t second;
    };
    struct CFlatTriangle
    {
        CSphere3d bound;
        CVertex3d v[3];
    };

    // The deepest wide node the segment search's stack has room for.
    static constexpr int kMaxWideDepth = kMaxDepth / 2 + 2;

    bool TestOwn(const COwnSet& own, const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                 const CSphere3d& q) const;
    void PrefetchOwn(const COwnSet& own) const;
    bool AddSegmentTree(const CCollScn& scene, const CBinVolumeNode* root);
    int AddWide(const CCollScn& scene, const CBinVolumeNode* node, int depth);
    bool AddOwn(const CCollScn& scene, const CBinVolumeNode* node, COwnSet* own);
    int Add(const CCollScn& scene, const CBinVolumeNode* node, int depth, int parent);

    std::vector<CWideNode> m_wide;
    COwnSet m_rootOwn{};
    CBox m_rootOwnBox{};
    bool m_rootHasOwn = false;
    std::vector<CSweepNode> m_sweepNodes;
    std::vector<CCross> m_cross;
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
