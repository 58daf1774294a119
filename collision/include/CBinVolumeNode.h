// A node of a scene's sphere tree: an axis-aligned box, the sphere that bounds the triangles of
// its subtree, the triangles that cross its cut and, for the extended node every scene uses, the
// members whose sweep sphere it is the smallest home of.
#pragma once

#include "plat/Export.h"

#include "CCollSection.h"
#include "CollTypes.h"
#include "PooledList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace CollSys
{

struct CBox
{
    float min[3];
    float max[3];
};

// A segment prepared for many box tests: whether it reaches a box, by clipping it to the box's
// slabs. A segment with an end that is not a finite number reaches every box.
struct CSegmentReach
{
    CSegmentReach(const CVertex3d& a, const CVertex3d& b);
    bool Touches(const CBox& box) const
    {
        float enter;
        return Touches(box, &enter);
    }
    // Also gives the segment's parameter where it enters the box.
    bool Touches(const CBox& box, float* enter) const
    {
        *enter = 0;
        if (all)
            return true;
        float t0 = 0, t1 = 1;
        for (int k = 0; k < 3; ++k)
        {
            if (flat[k])
            {
                if (origin[k] < box.min[k] || origin[k] > box.max[k])
                    return false;
                continue;
            }
            float ta = (box.min[k] - origin[k]) * inverse[k], tb = (box.max[k] - origin[k]) * inverse[k];
            if (ta > tb)
                std::swap(ta, tb);
            // The boxes' own margins lie far beyond the rounding of the clip.
            t0 = std::max(t0, ta - 1e-6f);
            t1 = std::min(t1, tb + 1e-6f);
            if (t0 > t1)
                return false;
        }
        *enter = t0;
        return true;
    }

    float origin[3];
    float inverse[3];
    bool flat[3];
    bool all;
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

    // Calls f(entry position) for every entry whose bound overlaps q, in entry order, until f
    // returns false. Large nodes (the triangles crossing a cut lie along a plane) are searched
    // through an index sorted along one axis instead of one by one.
    template <class F> void ForEachOverlapping(const CSphere3d& q, F&& f) const;
    // Whether any triangle bound in the subtree can overlap q; false lets a search that looks
    // only for triangles skip the subtree.
    bool SubtreeMayOverlap(const CSphere3d& q) const { return m_hasTreeBounds && Touches(q, m_treeBounds); }
    // Whether a segment can cross any triangle of the node's own entries, or of its whole
    // subtree: the boxes around their vertices, widened well beyond rounding, must be reached.
    bool OwnMayCross(const CSegmentReach& s) const { return m_hasOwnBounds && s.Touches(m_ownVertexBox); }
    bool SubtreeMayCross(const CSegmentReach& s) const { return m_hasTreeBounds && s.Touches(m_treeVertexBox); }
    bool SubtreeMayCross(const CSegmentReach& s, float* enter) const
    {
        return m_hasTreeBounds && s.Touches(m_treeVertexBox, enter);
    }
    // Calls f(entry position), in entry order until f returns false, for every entry whose bound
    // overlaps q and whose triangle the segment a-b may cross; the others could never be crossed.
    template <class F> void ForEachCrossing(const CSegmentReach& s, const CSphere3d& q, F&& f) const;

    // Numbers the subtree in walk order (each node before its children, child 0 first): a node's
    // subtree holds the numbers from its own up to, not including, its end.
    void Number(int depth, int* next);

    // How far from the origin the subtree's triangle bounds reach at most: the scale of the
    // rounding in its overlap tests.
    float TreeBoundsScale() const
    {
        if (!m_hasTreeBounds)
            return 0;
        float s = 0;
        for (int k = 0; k < 3; ++k)
            s = std::max({s, std::fabs(m_treeBounds.min[k]), std::fabs(m_treeBounds.max[k])});
        return s;
    }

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
    int m_number = 0;
    int m_end = 0;
    int m_depth = 0;
    // What the last search that asked found: whether its walk comes down to this node.
    mutable std::uint32_t m_walkStamp = 0;
    mutable bool m_walkReached = false;

private:
    friend class CFlatTree;
    void BuildIndex();
    static bool Touches(const CSphere3d& q, const CBox& box)
    {
        const float c[3] = {q.centre.x, q.centre.y, q.centre.z};
        float dSq = 0;
        for (int k = 0; k < 3; ++k)
        {
            const float d = c[k] < box.min[k] ? box.min[k] - c[k] : (c[k] > box.max[k] ? c[k] - box.max[k] : 0.0f);
            dSq += d * d;
        }
        const float r = q.radius;
        return !(dSq > r * r * 1.0001f + 1e-6f) || !(r >= 0);
    }

    // The boxes around the bounds of the node's own entries and of its whole subtree, a little
    // wider than the bounds so that rounding never drops an entry the exact test would take.
    CBox m_ownBounds{};
    CBox m_treeBounds{};
    bool m_hasOwnBounds = false;
    bool m_hasTreeBounds = false;

    // The same around the triangles' vertices.
    CBox m_ownVertexBox{};
    CBox m_treeVertexBox{};

    // A small tree of boxes over the node's own entries for segment searches: node k of it
    // holds the box around its entries' vertices (widened like the vertex boxes) and either the
    // range [first, first + count) of m_crossOrder (a leaf) or its two children at k + 1 and
    // m_crossTree[k].second.
    struct CCrossNode
    {
        CBox box;
        int first;
        int count;
        int second;
    };
    std::vector<CCrossNode> m_crossTree;
    std::vector<int> m_crossOrder;
    void BuildCrossTree(const std::vector<CBox>& boxes, int first, int count);

    // Entry positions ordered by their bound's centre along m_indexAxis, and those centres.
    std::vector<int> m_order;
    std::vector<float> m_keys;
    int m_indexAxis = 0;
    float m_maxBoundRadius = 0;

public:
private:
    void ComputeVertexBoxes();
    void ComputeNodeSphere();
    bool EntryInside(const CCollSectionEntry* e, const CBox& box) const;
};

// Calls f for the entries found, in entry order as a plain walk of the entries would meet them,
// until f returns false.
template <class F> void CallInEntryOrder(int* found, int count, F&& f)
{
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && found[j - 1] > found[j]; --j)
            std::swap(found[j - 1], found[j]);
    for (int i = 0; i < count; ++i)
        if (!f(found[i]))
            return;
}

// Calls f(e), in entry order until f returns false, for each entry e = order[i] of an index by
// one axis (keys[i] ascending, the bound centres' coordinate c is compared with) whose bound
// overlaps the searched sphere, `reach` being the sphere's radius and the largest bound's
// together; false, having called nothing, when more entries are in range than it keeps, and the
// caller then walks the entries in order.
template <class Overlaps, class F>
bool ForEachIndexedOverlap(const float* keys, const int* order, int n, float c, float reach, Overlaps&& overlaps, F&& f)
{
    constexpr int kFound = 128;
    int found[kFound];
    int count = 0;
    // Widened a little so that rounding never drops an entry the exact test would take.
    reach = reach * 1.00001f + 1e-6f;
    int lo = 0, hi = n;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (keys[mid] < c - reach)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < n && keys[i] <= c + reach; ++i)
        if (overlaps(order[i]))
        {
            if (count == kFound)
                return false;
            found[count++] = order[i];
        }
    CallInEntryOrder(found, count, f);
    return true;
}

template <class F> void CBinVolumeNode::ForEachOverlapping(const CSphere3d& q, F&& f) const
{
    const int n = static_cast<int>(m_bounds.size());
    if (!m_hasOwnBounds || !Touches(q, m_ownBounds))
        return;
    auto overlaps = [&](int e)
    {
        const CSphere3d& b = m_bounds[e];
        const float dx = b.centre.x - q.centre.x, dy = b.centre.y - q.centre.y, dz = b.centre.z - q.centre.z;
        const float r = b.radius + q.radius;
        return dx * dx + dy * dy + dz * dz <= r * r;
    };
    if (!m_order.empty())
    {
        const float c = m_indexAxis == 0 ? q.centre.x : (m_indexAxis == 1 ? q.centre.y : q.centre.z);
        if (ForEachIndexedOverlap(m_keys.data(), m_order.data(), n, c, q.radius + m_maxBoundRadius, overlaps, f))
            return;
    }
    for (int e = 0; e < n; ++e)
        if (overlaps(e) && !f(e))
            return;
}

template <class F> void CBinVolumeNode::ForEachCrossing(const CSegmentReach& s, const CSphere3d& q, F&& f) const
{
    if (m_crossTree.empty())
    {
        ForEachOverlapping(q, f);
        return;
    }
    constexpr int kFound = 128;
    int found[kFound];
    int count = 0;
    int stack[64];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0)
    {
        const CCrossNode& n = m_crossTree[stack[--depth]];
        if (!s.Touches(n.box))
            continue;
        if (n.count == 0)
        {
            const int self = static_cast<int>(&n - m_crossTree.data());
            if (depth + 2 > 64)
            {
                ForEachOverlapping(q, f);
                return;
            }
            stack[depth++] = n.second;
            stack[depth++] = self + 1;
            continue;
        }
        for (int i = n.first; i < n.first + n.count; ++i)
        {
            const int e = m_crossOrder[i];
            const CSphere3d& bound = m_bounds[e];
            const float dx = bound.centre.x - q.centre.x, dy = bound.centre.y - q.centre.y,
                        dz = bound.centre.z - q.centre.z;
            const float r = bound.radius + q.radius;
            if (!(dx * dx + dy * dy + dz * dz <= r * r))
                continue;
            if (count == kFound)
            {
                ForEachOverlapping(q, f);
                return;
            }
            found[count++] = e;
        }
    }
    CallInEntryOrder(found, count, f);
}

class LUDEX_EXPORT CExtBinVolNode : public CBinVolumeNode
{
public:
    using CBinVolumeNode::CBinVolumeNode;
    CBinVolumeNode* CreateNode(CBinVolumeNode* parent, const CBox& box) override;

    using MemberNode = DataTypes::TCDblNode<CCollObj>;
    // Member list changes go through these, so that every node knows whether its subtree holds
    // any member and searches for partners can pass empty subtrees by.
    MemberNode* LinkMember(CCollObj* obj, MemoryManagement::TCMemPool<MemberNode>* pool)
    {
        MemberNode* node = m_members.PushBack(obj, pool);
        if (node)
            CountMembers(1);
        return node;
    }
    void UnlinkMember(MemberNode* node)
    {
        DataTypes::CPooledList<CCollObj>::Remove(node);
        CountMembers(-1);
    }
    bool SubtreeHasMembers() const { return m_subtreeMembers > 0; }

    DataTypes::CPooledList<CCollObj> m_members;

private:
    void CountMembers(int delta)
    {
        for (CBinVolumeNode* p = this; p; p = p->m_parent)
            static_cast<CExtBinVolNode*>(p)->m_subtreeMembers += delta;
    }

    int m_subtreeMembers = 0;
};

} // namespace CollSys
