#include "FlatTree.h"

#include "CCollScn.h"
#include "Geometry.h"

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
    m_triangles.clear();
    if (!root)
        return false;
    try {
        m_ready = Add(scene, root, 0, -1) == 0 && AddSegmentTree(scene, root);
    } catch (const std::bad_alloc&) {
        m_ready = false;
    }
    if (!m_ready) {
        m_segNodes = {};
        m_path = {};
        m_sweepNodes = {};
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
        w.child[0].index = w.child[1].index = -1;
        w.ownBounds = node->m_ownBounds;
        w.hasOwnBounds = node->m_hasOwnBounds;
        w.parent = parent;
        w.node = const_cast<CBinVolumeNode*>(node);
        m_sweepNodes.push_back(w);
        // The walk finds nodes by their numbers.
        if (node->m_number != self)
            return -1;
    }
    for (int c = 0; c < 2; ++c)
        if (node->m_child[c]) {
            const int index = Add(scene, node->m_child[c], depth + 1, self);
            if (index < 0)
                return -1;
            const CBinVolumeNode* child = node->m_child[c];
            CSweepChild& down = m_sweepNodes[self].child[c];
            down.index = index;
            down.sphere = child->m_sphere;
            down.treeBounds = child->m_treeBounds;
            down.open = child->HasSphere() && child->m_hasTreeBounds;
        }
    return self;
}

} // namespace CollSys
