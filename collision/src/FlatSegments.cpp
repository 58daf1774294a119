// The flat tree's segment search: wide nodes that decide two levels of the tree at a time, their
// box tests four at once, and the triangles of each node in the order of its own box tree.
#include "FlatTree.h"

#include "CCollScn.h"
#include "Geometry.h"

#include <cfloat>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace CollSys
{

namespace
{
constexpr int kMaxCrossDepth = 64;

// A segment prepared for testing four boxes at once, with the very arithmetic of
// CSegmentReach::Touches lane by lane, so that a box is reached here exactly when it is there.
struct CReach4
{
    explicit CReach4(const CSegmentReach& r) : reach(r) {}
    const CSegmentReach& reach;

    // Bit k for lane k of the boxes that the segment reaches; enter[k] is where it enters them.
    int Touches(const float (&box)[6][4], float* enter) const
    {
#if defined(__SSE2__)
        if (reach.all) {
            _mm_storeu_ps(enter, _mm_setzero_ps());
            return 0xF;
        }
        __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(1.0f);
        __m128 outside = _mm_setzero_ps();
        const __m128 margin = _mm_set1_ps(1e-6f);
        for (int k = 0; k < 3; ++k) {
            const __m128 lo = _mm_load_ps(box[k]), hi = _mm_load_ps(box[k + 3]);
            const __m128 origin = _mm_set1_ps(reach.origin[k]);
            if (reach.flat[k]) {
                outside = _mm_or_ps(outside, _mm_or_ps(_mm_cmplt_ps(origin, lo), _mm_cmpgt_ps(origin, hi)));
                continue;
            }
            const __m128 inverse = _mm_set1_ps(reach.inverse[k]);
            const __m128 ta = _mm_mul_ps(_mm_sub_ps(lo, origin), inverse);
            const __m128 tb = _mm_mul_ps(_mm_sub_ps(hi, origin), inverse);
            // The nearer and the farther slab plane, as a swap when ta > tb gives them.
            const __m128 near = _mm_min_ps(tb, ta), far = _mm_max_ps(ta, tb);
            // max(t0, x) and min(t1, x) keep t0 and t1 when x is not a number, as std::max and
            // std::min do with the kept value first.
            t0 = _mm_max_ps(_mm_sub_ps(near, margin), t0);
            t1 = _mm_min_ps(_mm_add_ps(far, margin), t1);
        }
        _mm_storeu_ps(enter, t0);
        // t0 only grows and t1 only shrinks, so a lane that was ever empty stays empty.
        return ~_mm_movemask_ps(_mm_or_ps(outside, _mm_cmpgt_ps(t0, t1))) & 0xF;
#else
        int mask = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const CBox b{{box[0][lane], box[1][lane], box[2][lane]}, {box[3][lane], box[4][lane], box[5][lane]}};
            if (reach.Touches(b, &enter[lane]))
                mask |= 1 << lane;
        }
        return mask;
#endif
    }
};

// Bit k for lane k of the spheres that q overlaps, as SpheresOverlap decides it.
int SpheresOverlap4(const float (&sphere)[4][4], const CSphere3d& q)
{
#if defined(__SSE2__)
    const __m128 dx = _mm_sub_ps(_mm_set1_ps(q.centre.x), _mm_load_ps(sphere[0]));
    const __m128 dy = _mm_sub_ps(_mm_set1_ps(q.centre.y), _mm_load_ps(sphere[1]));
    const __m128 dz = _mm_sub_ps(_mm_set1_ps(q.centre.z), _mm_load_ps(sphere[2]));
    const __m128 r = _mm_add_ps(_mm_load_ps(sphere[3]), _mm_set1_ps(q.radius));
    const __m128 dSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    return _mm_movemask_ps(_mm_cmple_ps(dSq, _mm_mul_ps(r, r)));
#else
    int mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const CSphere3d s = MakeSphere({sphere[0][lane], sphere[1][lane], sphere[2][lane]}, sphere[3][lane]);
        if (SpheresOverlap(s, q))
            mask |= 1 << lane;
    }
    return mask;
#endif
}

void SetBox(float (&to)[6][4], int lane, const CBox& box)
{
    for (int k = 0; k < 3; ++k) {
        to[k][lane] = box.min[k];
        to[k + 3][lane] = box.max[k];
    }
}

void SetSphere(float (&to)[4][4], int lane, const CSphere3d& s)
{
    to[0][lane] = s.centre.x;
    to[1][lane] = s.centre.y;
    to[2][lane] = s.centre.z;
    to[3][lane] = s.radius;
}
} // namespace

bool CFlatTree::AddSegmentTree(const CCollScn& scene, const CBinVolumeNode* root)
{
    m_wide.clear();
    m_rootOwn = COwnSet{-1, 0, 0};
    m_rootHasOwn = false;
    if (!AddOwn(scene, root, &m_rootOwn))
        return false;
    m_rootOwnBox = root->m_ownVertexBox;
    m_rootHasOwn = root->m_hasOwnBounds && m_rootOwn.count > 0;
    return AddWide(scene, root, 0) == 0;
}

bool CFlatTree::AddOwn(const CCollScn& scene, const CBinVolumeNode* node, COwnSet* own)
{
    // With a box tree the triangles lie in its order, so that its leaves name runs of them.
    const bool crossed = !node->m_crossTree.empty();
    const int first = static_cast<int>(m_triangles.size());
    own->first = first;
    own->count = static_cast<std::int32_t>(node->m_entries.size());
    own->crossFirst = -1;
    for (std::size_t i = 0; i < node->m_entries.size(); ++i) {
        const std::size_t e = crossed ? static_cast<std::size_t>(node->m_crossOrder[i]) : i;
        const CTriangle* t = scene.Triangle(node->m_entries[e]->triangle);
        CFlatTriangle f;
        f.bound = node->m_bounds[e];
        for (int k = 0; k < 3; ++k) {
            const CVertex3d* v = scene.TriangleVertex(t, k);
            if (!v)
                return false;
            f.v[k] = *v;
        }
        m_triangles.push_back(f);
    }
    if (crossed) {
        const int base = static_cast<int>(m_cross.size());
        own->crossFirst = base;
        for (const auto& c : node->m_crossTree)
            m_cross.push_back(CCross{c.box, c.count ? first + c.first : 0, c.count, c.count ? 0 : base + c.second});
    }
    return true;
}

int CFlatTree::AddWide(const CCollScn& scene, const CBinVolumeNode* node, int depth)
{
    if (depth >= kMaxWideDepth)
        return -1;
    // A node the search may go down to: it has a sphere and bounds around its subtree's triangles.
    auto open = [](const CBinVolumeNode* n) { return n && n->HasSphere() && n->m_hasTreeBounds; };
    const int self = static_cast<int>(m_wide.size());
    {
        CWideNode w;
        std::memset(&w, 0, sizeof w);
        for (std::int32_t& n : w.next)
            n = -1;
        for (COwnSet& o : w.own)
            o = COwnSet{-1, 0, 0};
        m_wide.push_back(w);
    }
    // The lanes' own triangles first, so that those a node tests lie side by side.
    const CBinVolumeNode* grand[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int c = 0; c < 2; ++c) {
        const CBinVolumeNode* child = node->m_child[c];
        if (!open(child))
            continue;
        CWideNode& w = m_wide[self];
        SetBox(w.childBox, c, child->m_treeVertexBox);
        SetBox(w.childBox, 2 + c, child->m_ownVertexBox);
        SetSphere(w.childSphere, c, child->m_sphere);
        w.open |= static_cast<std::uint8_t>(1 << (4 + c));
        if (!AddOwn(scene, child, &w.own[4 + c]))
            return -1;
        if (child->m_hasOwnBounds && w.own[4 + c].count > 0)
            w.hasOwn |= static_cast<std::uint8_t>(1 << (4 + c));
        for (int g = 0; g < 2; ++g) {
            const int lane = 2 * c + g;
            const CBinVolumeNode* gc = child->m_child[g];
            if (!open(gc))
                continue;
            grand[lane] = gc;
            SetBox(w.box, lane, gc->m_treeVertexBox);
            SetBox(w.ownBox, lane, gc->m_ownVertexBox);
            SetSphere(w.sphere, lane, gc->m_sphere);
            w.open |= static_cast<std::uint8_t>(1 << lane);
            if (!AddOwn(scene, gc, &w.own[lane]))
                return -1;
            if (gc->m_hasOwnBounds && w.own[lane].count > 0)
                w.hasOwn |= static_cast<std::uint8_t>(1 << lane);
        }
    }
    for (int lane = 0; lane < 4; ++lane)
        if (grand[lane] && (grand[lane]->m_child[0] || grand[lane]->m_child[1])) {
            const int next = AddWide(scene, grand[lane], depth + 1);
            if (next < 0)
                return -1;
            m_wide[self].next[lane] = next;
        }
    return self;
}

bool CFlatTree::TestOwn(const COwnSet& own, const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                        const CSphere3d& q) const
{
    auto hits = [&](const CFlatTriangle& t) {
        const float dx = t.bound.centre.x - q.centre.x, dy = t.bound.centre.y - q.centre.y,
                    dz = t.bound.centre.z - q.centre.z;
        const float r = t.bound.radius + q.radius;
        if (!(dx * dx + dy * dy + dz * dz <= r * r))
            return false;
        float time = 0;
        return IntersectSegmentTriangle(a, b, t.v[0], t.v[1], t.v[2], &time);
    };
    const CFlatTriangle* tri = m_triangles.data();
    auto all = [&] {
        for (int i = own.first; i < own.first + own.count; ++i)
            if (hits(tri[i]))
                return true;
        return false;
    };
    if (own.crossFirst < 0)
        return all();
    int stack[kMaxCrossDepth];
    int depth = 0;
    stack[depth++] = own.crossFirst;
    while (depth > 0) {
        const int self = stack[--depth];
        const CCross& c = m_cross[self];
        if (!reach.Touches(c.box))
            continue;
        if (c.count == 0) {
            // Deeper than any real box tree: every triangle of the node, as without one.
            if (depth + 2 > kMaxCrossDepth)
                return all();
            stack[depth++] = c.second;
            stack[depth++] = self + 1;
            continue;
        }
        for (int i = c.first; i < c.first + c.count; ++i)
            if (hits(tri[i]))
                return true;
    }
    return false;
}

bool CFlatTree::AnySegmentHit(const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                              const CSphere3d& q) const
{
    if (m_rootHasOwn && reach.Touches(m_rootOwnBox) && TestOwn(m_rootOwn, a, b, reach, q))
        return true;
    const CReach4 reach4(reach);
    const CWideNode* wide = m_wide.data();
    // A node adds at most four and takes one off, at most kMaxWideDepth deep.
    std::int32_t stack[3 * kMaxWideDepth + 4];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const CWideNode& w = wide[stack[--depth]];
        float enter[4] = {0, 0, 0, 0}, childEnter[4];
        const int childLanes = reach4.Touches(w.childBox, childEnter);
        const int children = childLanes & SpheresOverlap4(w.childSphere, q) & (w.open >> 4) & 3;
        if (!children)
            continue;
        const int childOwn = (childLanes >> 2) & children & (w.hasOwn >> 4);
        // A grandchild is entered only through its parent.
        const int under = ((children & 1) ? 3 : 0) | ((children & 2) ? 12 : 0);
        int grand = under & w.open & 0xF;
        if (grand)
            grand &= reach4.Touches(w.box, enter) & SpheresOverlap4(w.sphere, q);
        int grandOwn = 0;
        if (grand & w.hasOwn) {
            float ownEnter[4];
            grandOwn = grand & w.hasOwn & reach4.Touches(w.ownBox, ownEnter);
        }
        for (int c = 0; c < 2; ++c)
            if ((childOwn >> c) & 1)
                if (TestOwn(w.own[4 + c], a, b, reach, q))
                    return true;
        for (int lane = 0; lane < 4; ++lane)
            if ((grandOwn >> lane) & 1)
                if (TestOwn(w.own[lane], a, b, reach, q))
                    return true;
        // The nearer subtrees come off the stack first.
        int order[4];
        int count = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (((grand >> lane) & 1) && w.next[lane] >= 0) {
                int i = count++;
                for (; i > 0 && enter[order[i - 1]] < enter[lane]; --i)
                    order[i] = order[i - 1];
                order[i] = lane;
            }
        for (int i = 0; i < count; ++i)
            stack[depth++] = w.next[order[i]];
    }
    return false;
}

} // namespace CollSys
