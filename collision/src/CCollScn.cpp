/*
 * Builds a searchable scene from a triangle array and manages the objects that are its members.
 * Building runs in one fixed order: Open, AddSection, AddTriangle, then Close, which makes the
 * edge and bound records, the tree and its flat copy. Only then can AddMember link objects, each
 * at the deepest node that FindNode picks for its sphere. A member is known by a handle to its
 * list node, while its own membership slot holds that handle, its home node and its spheres.
 * RemoveMember undoes all of this and releases records that other objects hold about the leaver.
 */
#include "CCollScn.h"
#include "FlatTree.h"
#include "MemberGrid.h"

#include "CCollObj.h"
#include "CCollSys.h"
#include "Geometry.h"

#include <new>
#include <vector>

namespace CollSys
{

using MemoryManagement::PoolFree;

// The vertex and triangle arrays are kept by pointer and not freed here, so they must outlive the
// scene.
CCollScn::CCollScn(int vertexCount, CVertex3d* vertexBase, int vertexStride, int triangleCount, CTriangle* triangleBase,
                   int triangleStride, int maxSections, IQueryCollScn* query, int leafSize)
    : m_query(query), m_maxSections(maxSections), m_vertexCount(vertexCount),
      m_triangleCount(triangleCount > 0 ? triangleCount : 0), m_leafSize(leafSize), m_vertexBase(vertexBase),
      m_vertexStride(vertexStride), m_triangleBase(triangleBase), m_triangleStride(triangleStride)
{
    if (maxSections < 1 || vertexCount < 3)
        return;
    // The slots start as null, which lets the destructor delete all m_maxSections of them, even
    // those that never got a section.
    m_sections = new (std::nothrow) CCollSection*[maxSections]();
    if (!m_sections)
        return;
    m_triangleInfo = new (std::nothrow) CTriangleInfo[m_triangleCount > 0 ? m_triangleCount : 1]();
    if (!m_triangleInfo)
    {
        // A scene has both arrays or neither, so a null m_sections tells of a failed construction.
        delete[] m_sections;
        m_sections = nullptr;
    }
}

CCollScn::~CCollScn()
{
    if (m_system)
        m_system->RemoveScene(m_handle);
    // The list's nodes come from m_pools, so they are given back while the pools still exist.
    m_moving.Clear();
    // The tree's entries point into the sections, so the tree goes before them.
    delete m_root;
    if (m_sections)
        for (int i = 0; i < m_maxSections; ++i)
            delete m_sections[i];
    delete[] m_sections;
    delete m_edges;
    delete[] m_triangleInfo;
}

// With GetNext this lets the scene serve as a vertex iterator, as BuildTree uses it for the box.
// The last argument matters only by its sign; the end is set by m_vertexCount.
CVertex3d* CCollScn::GetFirst(int* cursor, CVertex3d*, int, int last)
{
    if (!cursor || last < 0)
        return nullptr;
    *cursor = 0;
    return m_vertexCount > 0 ? m_vertexBase : nullptr;
}

CVertex3d* CCollScn::GetNext(int* cursor, CVertex3d*, int, int last)
{
    if (!cursor || last < 0)
        return nullptr;
    ++*cursor;
    return *cursor < m_vertexCount ? Vertex(*cursor) : nullptr;
}

// The handle table stores list nodes, not objects, so a member can be unlinked from its node's
// list without a search.
CCollObj* CCollScn::LookupHandle(int memberHandle) const
{
    auto* node = m_members.Get<DataTypes::TCDblNode<CCollObj>>(memberHandle);
    return node ? node->element : nullptr;
}

bool CCollScn::TriangleValid(const CTriangle* t) const
{
    for (int k = 0; k < 3; ++k)
        if (t->index[k] < 0 || t->index[k] >= m_vertexCount)
            return false;
    return true;
}

// Works once: a scene that is open or has been closed refuses, so its triangles cannot change
// under the finished tree.
bool CCollScn::Open()
{
    if (m_open || m_closed)
        return false;
    m_open = true;
    return true;
}

// Returns the new section's index, or -1 when the scene is not open, the limit is reached or
// memory runs out. AddTriangle fills the newest section, so starting another ends the previous
// one.
int CCollScn::AddSection(int count)
{
    if (count < 1 || !m_open || m_sectionCount >= m_maxSections)
        return -1;
    auto* section = new (std::nothrow) CCollSection(count, m_sectionCount);
    if (!section || !section->IsValid())
    {
        delete section;
        return -1;
    }
    m_sections[m_sectionCount] = section;
    return m_sectionCount++;
}

int CCollScn::AddTriangle(int index)
{
    if (!m_open || index < 0 || index >= m_triangleCount)
        return -1;
    // A triangle naming vertices outside the array would be read past its end.
    if (!TriangleValid(Triangle(index)))
        return -1;
    // Without a section the index is still returned, but the triangle is filed nowhere and never
    // enters the tree.
    if (m_sectionCount > 0)
    {
        CCollSection* section = m_sections[m_sectionCount - 1];
        section->Append(index);
        m_triangleInfo[index].section = section->m_index;
    }
    return index;
}

// Covers the whole triangle array, including triangles that were not added to a section. Triangles
// with a bad vertex index get edges of -1 and a bound of radius -1.
void CCollScn::ComputeTriangleRecords()
{
    for (int i = 0; i < m_triangleCount; ++i)
    {
        CTriangle* t = Triangle(i);
        CTriangleInfo& info = m_triangleInfo[i];
        if (!TriangleValid(t))
        {
            info.edges[0] = info.edges[1] = info.edges[2] = -1;
            info.bound = CSphere3d{{0, 0, 0}, -1, 0};
            continue;
        }
        // Edge k runs from corner k to the next one, giving the pairs 0-1, 1-2 and 2-0. Edge flags
        // from a sweep are matched to these indices by the same k.
        for (int k = 0; k < 3; ++k)
            info.edges[k] = m_edges->AddUniqueEdge(t->index[k], t->index[(k + 1) % 3]);
        CTriangleInfo::CVertexIterator it(t);
        ComputeSphere(&info.bound, &it, m_vertexBase, m_vertexStride, 0);
    }
}

// The scene counts as closed even when a later step fails, so a false result cannot be retried.
bool CCollScn::Close()
{
    if (!m_open)
        return false;
    m_open = false;
    m_closed = true;
    m_edges = new (std::nothrow) CEdgeRefContainer(&m_pools.edges, &m_pools.edgeListNodes);
    if (!m_edges)
        return false;
    ComputeTriangleRecords();
    BuildTree();
    m_edges->ForgetPairs();
    return m_treeBuilt;
}

bool CCollScn::BuildTree()
{
    if (!m_closed || m_treeBuilt)
        return false;
    CBox box;
    ComputeBox(&box, this, m_vertexBase, m_vertexStride, 0);
    m_root = new (std::nothrow) CExtBinVolNode(this, nullptr, box);
    if (!m_root)
        return false;
    for (int s = 0; s < m_sectionCount; ++s)
    {
        CCollSection* section = m_sections[s];
        // These are addresses inside the sections' arrays. They hold because AddTriangle refuses
        // to append once the scene is closed.
        for (int e = 0; e < section->m_count; ++e)
            m_root->m_entries.push_back(&section->m_entries[e]);
    }
    m_root->Split(m_leafSize);
    m_root->RefreshBounds();
    int numbers = 0;
    // Numbering needs the final shape from Split and must precede Flatten: searches use the
    // numbers to tell whether one node lies below another and to start in the flat copy.
    m_root->Number(0, &numbers);
    // The grid may be missing after a failed allocation; partner searches then walk the tree
    // instead.
    m_grid.reset(new (std::nothrow) CMemberGrid);
    m_boundScale = m_root->TreeBoundsScale();
    Flatten();
    m_treeBuilt = true;
    return true;
}

void CCollScn::Flatten()
{
    m_flat.reset(new (std::nothrow) CFlatTree);
    // The flat copy is optional. A partly built one is thrown away, and triangle searches fall
    // back to the tree.
    if (m_flat && !m_flat->Build(*this, m_root))
        m_flat.reset();
}

CExtBinVolNode* CCollScn::FindNode(const CSphere3d& s) const
{
    CBinVolumeNode* node = m_root;
    if (!node)
        return nullptr;
    while (node->HasChildren())
    {
        const CBinVolumeNode* c0 = node->m_child[0];
        const CBinVolumeNode* c1 = node->m_child[1];
        const bool in0 = c0->HasSphere() && SphereContains(c0->m_sphere, s);
        const bool in1 = c1->HasSphere() && SphereContains(c1->m_sphere, s);
        const bool touches0 = c0->HasSphere() && SpheresOverlap(s, c0->m_sphere);
        const bool touches1 = c1->HasSphere() && SpheresOverlap(s, c1->m_sphere);
        // Goes down only if the sphere lies in one child and does not touch the other. With child
        // spheres of radius 8 at x = -6 and 6, a sphere of radius 1 at x = 1 lies inside the
        // second but touches the first (7 <= 9), so it stays at the parent.
        if (in1 && !touches0)
            node = node->m_child[1];
        else if (in0 && !touches1)
            node = node->m_child[0];
        else
            break;
    }
    return static_cast<CExtBinVolNode*>(node);
}

// Returns the member handle, or -1 if the tree is not built, the scene has no system or handle,
// the object is already a member, or a step fails.
int CCollScn::AddMember(CCollObj* obj, const CSphere3d& sphere)
{
    if (!m_root || !m_system || m_handle < 0 || obj->IsMemberOf(this))
        return -1;
    // This must come before the slot is fetched, since it may move the whole membership array.
    if (!obj->ReserveMembership(m_handle))
        return -1;
    CCollMembership& m = *obj->MembershipSlot(m_handle);
    obj->NoteMembershipUsed(m_handle);
    CExtBinVolNode* home = FindNode(sphere);
    auto* node = home->LinkMember(obj, &m_pools.memberNodes);
    if (!node)
        return -1;
    const int h = m_members.Add(node);
    if (h < 0)
    {
        home->UnlinkMember(node);
        return -1;
    }
    // All four spheres start equal, so a member that has not moved yet has a sweep without length.
    m.current = m.sweep = m.start = m.end = sphere;
    m.memberHandle = h;
    m.scene = this;
    m.home = home;
    NoteLinked(h);
    // Searches are remembered by handle, so anything kept under this one must not answer for the
    // new member.
    ForgetSweep(h);
    Refile(h);
    NoteSweepGrown(h);
    // Registration comes last, when the slot is complete enough for RemoveMember to undo the
    // linking.
    if (!m_system->RegisterObject(obj))
    {
        RemoveMember(h, false);
        return -1;
    }
    return h;
}

// Takes a member out; an unknown handle is ignored. With drop set, the object's own records naming
// this scene are released as well, which may call its owner.
void CCollScn::RemoveMember(int memberHandle, bool drop)
{
    auto* node = m_members.Get<DataTypes::TCDblNode<CCollObj>>(memberHandle);
    if (!node)
        return;
    CCollObj* obj = node->element;
    m_members.Remove(memberHandle);
    if (m_grid)
        m_grid->Remove(memberHandle);
    ForgetSweep(memberHandle);
    CCollMembership* slot = obj->MembershipSlot(m_handle);
    if (slot && slot->home)
        slot->home->UnlinkMember(node);
    else
        DataTypes::CPooledList<CCollObj>::Remove(node);
    // A mover that leaves must not stay on the moving list it can no longer be updated from.
    for (auto* n = m_moving.GetFirstNode(); n && n->next;)
    {
        // Fetched before the node may be removed. The loop runs on after a hit, so an object
        // listed twice is taken off completely.
        auto* next = n->next;
        if (n->element == obj)
            DataTypes::CPooledList<CCollObj>::Remove(n);
        n = next;
    }
    CCollMembership* m = obj->MembershipSlot(m_handle);
    // Read before the slot is cleared, because InUse could not tell afterwards.
    const bool registered = m && m->InUse();
    if (m)
    {
        m->memberHandle = -1;
        m->scene = nullptr;
        m->home = nullptr;
    }
    if (m_system)
    {
        // Nobody else may go on naming the object as a partner here: their release checks would
        // read it after it is gone. Such records come from this scene's pool, so while it has
        // none out there is nobody to ask.
        std::vector<CCollObj*> others;
        // The holders are gathered first and released afterwards, since EnableCollObj can take an
        // object out of another scene and so change the registrations being walked.
        if (m_pools.disabledCollObjs.InUse() > 0)
            m_system->ForEachRegistered(
                [&](CCollObj* other)
                {
                    if (other != obj && other->FindDisabledCollObj(this, obj))
                        others.push_back(other);
                });
        // The record is looked up again, because releasing an earlier holder may already have
        // removed it.
        for (CCollObj* other : others)
            if (const CDisabledCollObj* record = other->FindDisabledCollObj(this, obj))
                other->EnableCollObj(CDisabledCollObj(*record));
        if (registered)
            m_system->UnregisterObject(obj);
    }
    if (drop)
        obj->DropScene(this);
}

} // namespace CollSys
