#include "CBinVolumeNode.h"

#include "CCollScn.h"
#include "Geometry.h"

#include <new>

namespace CollSys
{

namespace
{
// Deep enough for any real geometry; only guards the stack against pathological input.
constexpr int kMaxDepth = 200;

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

CVertex3d* CBinVolumeNode::GetNext(int* cursor, CVertex3d*, int, int)
{
    const std::size_t entry = static_cast<std::size_t>(*cursor / 3);
    if (entry >= m_entries.size())
        return nullptr;
    const int k = *cursor % 3;
    ++*cursor;
    return m_scene->TriangleVertex(m_scene->Triangle(m_entries[entry]->triangle), k);
}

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
    m_child[0] = CreateNode(this, lower);
    m_child[1] = CreateNode(this, upper);
    if (!m_child[0] || !m_child[1]) {
        delete m_child[0];
        delete m_child[1];
        m_child[0] = m_child[1] = nullptr;
        return false;
    }
    std::vector<CCollSectionEntry*> stay;
    for (CCollSectionEntry* e : m_entries) {
        if (EntryInside(e, lower))
            m_child[0]->m_entries.push_back(e);
        else if (EntryInside(e, upper))
            m_child[1]->m_entries.push_back(e);
        else
            stay.push_back(e);
    }
    m_entries.swap(stay);
    bool ok = true;
    for (CBinVolumeNode* child : m_child)
        if (!child->m_entries.empty())
            ok = child->Split(leafSize, depth + 1) && ok;
    return ok;
}

void CBinVolumeNode::RefreshBounds()
{
    m_bounds.clear();
    m_bounds.reserve(m_entries.size());
    for (const CCollSectionEntry* e : m_entries)
        m_bounds.push_back(m_scene->TriangleInfo(e->triangle).bound);
    for (CBinVolumeNode* child : m_child)
        if (child)
            child->RefreshBounds();
}

CBinVolumeNode* CExtBinVolNode::CreateNode(CBinVolumeNode* parent, const CBox& box)
{
    return new (std::nothrow) CExtBinVolNode(m_scene, parent, box);
}

} // namespace CollSys
