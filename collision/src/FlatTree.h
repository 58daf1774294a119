// A copy of a scene's tree for the searches that ask only whether a segment crosses any
// triangle: the nodes in walk order, the small box trees over their triangles and the
// triangles' bounds and vertices, each in one array, so that a search reads memory in order
// instead of chasing nodes and entry lists made one by one. It is made once the tree is
// complete and finds exactly what a walk of the tree finds.
#pragma once

#include "CBinVolumeNode.h"
#include "CollTypes.h"

#include <cstdint>
#include <vector>

namespace CollSys
{

class CCollScn;

class CFlatTree
{
public:
    // False when the tree is too deep for the search's stack or memory runs out; the search
    // then stays with the tree itself.
    bool Build(const CCollScn& scene, const CBinVolumeNode* root);
    bool Ready() const { return m_ready; }

    // Whether the segment a-b, bounded by q, crosses any triangle of the tree, walking each
    // node's nearer child first as the tree's own search does.
    bool AnySegmentHit(const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                       const CSphere3d& q) const;

private:
    // What a search tests before it goes down to a node, then what it looks at in the node.
    struct CNode
    {
        CBox treeVertexBox;
        CSphere3d sphere;
        CBox ownVertexBox;
        CBox ownBounds; // only for nodes without a box tree over their triangles
        std::int32_t child[2];
        std::int32_t crossFirst; // the node's box tree in m_cross, or -1
        std::int32_t triangleFirst;
        std::int32_t triangleCount;
        std::uint8_t hasSphere;
        std::uint8_t hasTreeBounds;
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
    int Add(const CCollScn& scene, const CBinVolumeNode* node, int depth);

    std::vector<CNode> m_nodes;
    std::vector<CCross> m_cross;
    std::vector<CFlatTriangle> m_triangles;
    bool m_ready = false;
};

} // namespace CollSys
