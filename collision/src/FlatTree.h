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

    // What a segment search tests before it goes down to a child, kept in the parent so that
    // the search reads only the nodes it enters; then what it looks at in the node.
    struct CSegmentChild
    {
        CBox treeVertexBox;
        CSphere3d sphere;
        std::int32_t index; // -1: no child
        std::uint8_t open;  // the child has a sphere and triangle bounds
    };
    struct CNode
    {
        CSegmentChild child[2];
        CBox ownVertexBox;
        CBox ownBounds; // only for nodes without a box tree over their triangles
        std::int32_t crossFirst; // the node's box tree in m_cross, or -1
        std::int32_t triangleFirst;
        std::int32_t triangleCount;
        std::uint8_t hasOwnBounds;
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

    bool TestOwn(const CNode& n, const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                 const CSphere3d& q) const;
    int Add(const CCollScn& scene, const CBinVolumeNode* node, int depth, int parent);

    std::vector<CNode> m_nodes;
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
