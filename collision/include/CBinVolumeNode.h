// A node of a scene's sphere tree: an axis-aligned box, the sphere that bounds the triangles of
// its subtree, the triangles that cross its cut and, for the extended node every scene uses, the
// members whose sweep sphere it is the smallest home of.
#pragma once

#include "plat/Export.h"

#include "CCollSection.h"
#include "CollTypes.h"
#include "PooledList.h"

#include <vector>

namespace CollSys
{

struct CBox
{
    float min[3];
    float max[3];
};

class LUDEX_EXPORT CBinVolumeNode : public IVertex3dIterator
{
public:
    CBinVolumeNode(CCollScn* scene, CBinVolumeNode* parent, const CBox& box);
    CBinVolumeNode(const CBinVolumeNode&) = delete;
    CBinVolumeNode& operator=(const CBinVolumeNode&) = delete;
    virtual ~CBinVolumeNode();

    // The vertices of the node's own triangles: three for each entry.
    CVertex3d* GetFirst(int* cursor, CVertex3d* base, int a, int b) override;
    CVertex3d* GetNext(int* cursor, CVertex3d* base, int a, int b) override;
    virtual CBinVolumeNode* CreateNode(CBinVolumeNode* parent, const CBox& box) = 0;

    // Splits the node until no leaf holds more than leafSize entries; false when a child could
    // not be made.
    bool Split(int leafSize, int depth = 0);

    // Copies the entries' bounds into the node, once the triangle records exist.
    void RefreshBounds();

    bool HasSphere() const { return m_sphereCount > 0; }
    bool HasChildren() const { return m_child[0] != nullptr; }

    CBinVolumeNode* m_parent;
    CBinVolumeNode* m_child[2] = {nullptr, nullptr};
    CBox m_box;
    int m_sphereCount = 0;
    CSphere3d m_sphere{};
    std::vector<CCollSectionEntry*> m_entries;
    // The entries' bounds side by side, so the overlap tests that reject most triangles read
    // memory in order.
    std::vector<CSphere3d> m_bounds;
    CCollScn* m_scene;

private:
    void ComputeNodeSphere();
    bool EntryInside(const CCollSectionEntry* e, const CBox& box) const;
};

class LUDEX_EXPORT CExtBinVolNode : public CBinVolumeNode
{
public:
    using CBinVolumeNode::CBinVolumeNode;
    CBinVolumeNode* CreateNode(CBinVolumeNode* parent, const CBox& box) override;

    DataTypes::CPooledList<CCollObj> m_members;
};

} // namespace CollSys
