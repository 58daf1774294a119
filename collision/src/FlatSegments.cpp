// The flat tree's segment search: wide nodes that decide two levels of the tree at a time, their
// box tests four at once, and the triangles of each node in the order of its own box tree.
#include "FlatTree.h"

#include "CCollScn.h"
#include "Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace CollSys
{

namespace
{
constexpr int kMaxCrossDepth = 64;

// A box coordinate kept as q steps of scale from lo. The same arithmetic serves the search and
// the rounding that makes the kept box hold the real one.
#if defined(__SSE2__)
inline __m128 Unpack(const std::uint8_t (&row)[4], float lo, float scale)
{
    std::int32_t bits;
    std::memcpy(&bits, row, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i q = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
    return _mm_add_ps(_mm_set1_ps(lo), _mm_mul_ps(_mm_cvtepi32_ps(q), _mm_set1_ps(scale)));
}
#endif

float UnpackOne(int q, float lo, float scale)
{
#if defined(__SSE2__)
    const std::uint8_t row[4] = {static_cast<std::uint8_t>(q), 0, 0, 0};
    return _mm_cvtss_f32(Unpack(row, lo, scale));
#else
    volatile float step = static_cast<float>(q) * scale;
    return lo + step;
#endif
}

// A segment prepared for testing four boxes at once, with the arithmetic of CSegmentReach::Touches
// lane by lane: a box that holds another is reached whenever the other is.
struct CReach4
{
    explicit CReach4(const CSegmentReach& r) : reach(r) {}
    const CSegmentReach& reach;

    // Bit k for lane k of the boxes that the segment reaches; enter[k] is where it enters them.
    int Touches(const std::uint8_t (&box)[6][4], const float (&lo)[3], const float (&scale)[3], bool whole,
                float* enter) const
    {
        if (reach.all || whole) {
            for (int k = 0; k < 4; ++k)
                enter[k] = 0;
            return 0xF;
        }
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 margin = _mm_set1_ps(1e-6f);
        __m128 outside = zero;
        __m128 t0k[3], t1k[3];
        for (int k = 0; k < 3; ++k) {
            const __m128 min = Unpack(box[k], lo[k], scale[k]), max = Unpack(box[k + 3], lo[k], scale[k]);
            const __m128 origin = _mm_set1_ps(reach.origin[k]);
            if (reach.flat[k]) {
                outside = _mm_or_ps(outside, _mm_or_ps(_mm_cmplt_ps(origin, min), _mm_cmpgt_ps(origin, max)));
                t0k[k] = zero;
                t1k[k] = one;
                continue;
            }
            const __m128 inverse = _mm_set1_ps(reach.inverse[k]);
            const __m128 ta = _mm_mul_ps(_mm_sub_ps(min, origin), inverse);
            const __m128 tb = _mm_mul_ps(_mm_sub_ps(max, origin), inverse);
            // The nearer and the farther slab plane, as a swap when ta > tb gives them.
            const __m128 near = _mm_min_ps(tb, ta), far = _mm_max_ps(ta, tb);
            // Against 0 and 1 first, which drops a value that is not a number as std::max and
            // std::min with the kept value first do; what is left is taken in any order.
            t0k[k] = _mm_max_ps(_mm_sub_ps(near, margin), zero);
            t1k[k] = _mm_min_ps(_mm_add_ps(far, margin), one);
        }
        const __m128 t0 = _mm_max_ps(_mm_max_ps(t0k[0], t0k[1]), t0k[2]);
        const __m128 t1 = _mm_min_ps(_mm_min_ps(t1k[0], t1k[1]), t1k[2]);
        _mm_storeu_ps(enter, t0);
        // t0 is the largest and t1 the smallest of the three, so a lane that is empty after one
        // slab stays empty after all.
        return ~_mm_movemask_ps(_mm_or_ps(outside, _mm_cmpgt_ps(t0, t1))) & 0xF;
#else
        int mask = 0;
        for (int lane = 0; lane < 4; ++lane) {
            CBox b;
            for (int k = 0; k < 3; ++k) {
                b.min[k] = UnpackOne(box[k][lane], lo[k], scale[k]);
                b.max[k] = UnpackOne(box[k + 3][lane], lo[k], scale[k]);
            }
            if (reach.Touches(b, &enter[lane]))
                mask |= 1 << lane;
        }
        return mask;
#endif
    }
};

// Bit k for lane k of the spheres (rows centre x, y, z, radius) that q overlaps, as
// SpheresOverlap decides it.
template <int kLanes>
int SpheresOverlap4(const float (&sphere)[4][kLanes], const CSphere3d& q)
{
#if defined(__SSE2__)
    auto row = [&](int k) {
        if constexpr (kLanes == 4)
            return _mm_load_ps(sphere[k]);
        else
            return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(sphere[k]));
    };
    const __m128 dx = _mm_sub_ps(_mm_set1_ps(q.centre.x), row(0));
    const __m128 dy = _mm_sub_ps(_mm_set1_ps(q.centre.y), row(1));
    const __m128 dz = _mm_sub_ps(_mm_set1_ps(q.centre.z), row(2));
    const __m128 r = _mm_add_ps(row(3), _mm_set1_ps(q.radius));
    const __m128 dSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    return _mm_movemask_ps(_mm_cmple_ps(dSq, _mm_mul_ps(r, r))) & ((1 << kLanes) - 1);
#else
    int mask = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
        const CSphere3d s = MakeSphere({sphere[0][lane], sphere[1][lane], sphere[2][lane]}, sphere[3][lane]);
        if (SpheresOverlap(s, q))
            mask |= 1 << lane;
    }
    return mask;
#endif
}

// Asks for the cache lines of an object that is about to be read.
inline void Prefetch(const void* p, std::size_t size)
{
#if defined(__SSE2__)
    const char* c = static_cast<const char*>(p);
    for (std::size_t at = 0; at < size; at += 64)
        _mm_prefetch(c + at, _MM_HINT_T0);
#else
    (void)p;
    (void)size;
#endif
}

template <int kLanes>
void SetSphere(float (&to)[4][kLanes], int lane, const CSphere3d& s)
{
    to[0][lane] = s.centre.x;
    to[1][lane] = s.centre.y;
    to[2][lane] = s.centre.z;
    to[3][lane] = s.radius;
}

// The boxes of a wide node before they are kept in steps: which lanes are tested, and their boxes.
struct CLaneBoxes
{
    CBox box[4];
    int used = 0; // bit k: lane k is tested
};

// Finds a frame that all tested boxes lie in and keeps every box as steps rounded outwards;
// false when the boxes are not finite numbers, and then they cannot be kept.
bool KeepBoxes(const CLaneBoxes* sets, std::uint8_t (*const rows[])[4], int count, float (&lo)[3],
               float (&scale)[3])
{
    float hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = FLT_MAX;
        hi[k] = -FLT_MAX;
        scale[k] = 0;
    }
    bool any = false;
    for (int s = 0; s < count; ++s)
        for (int lane = 0; lane < 4; ++lane) {
            if (!((sets[s].used >> lane) & 1))
                continue;
            any = true;
            for (int k = 0; k < 3; ++k) {
                const float a = sets[s].box[lane].min[k], b = sets[s].box[lane].max[k];
                if (!std::isfinite(a) || !std::isfinite(b) || a > b)
                    return false;
                lo[k] = std::min(lo[k], a);
                hi[k] = std::max(hi[k], b);
            }
        }
    if (!any) {
        for (int k = 0; k < 3; ++k)
            lo[k] = 0;
        return true;
    }
    constexpr int kTop = 255;
    for (int k = 0; k < 3; ++k) {
        const float span = hi[k] - lo[k];
        if (!std::isfinite(span))
            return false;
        scale[k] = span / kTop;
        for (int tries = 0; UnpackOne(kTop, lo[k], scale[k]) < hi[k]; ++tries) {
            if (tries > 64)
                return false;
            scale[k] = std::nextafter(scale[k], FLT_MAX);
        }
        if (!std::isfinite(scale[k]))
            return false;
    }
    for (int s = 0; s < count; ++s)
        for (int lane = 0; lane < 4; ++lane) {
            std::uint8_t (*row)[4] = rows[s];
            for (int k = 0; k < 3; ++k) {
                row[k][lane] = 0;
                row[k + 3][lane] = 0;
            }
            if (!((sets[s].used >> lane) & 1))
                continue;
            for (int k = 0; k < 3; ++k) {
                const float a = sets[s].box[lane].min[k], b = sets[s].box[lane].max[k];
                int qa = 0, qb = kTop;
                if (scale[k] > 0) {
                    qa = static_cast<int>(std::clamp(std::floor((a - lo[k]) / scale[k]), 0.0f, float(kTop)));
                    qb = static_cast<int>(std::clamp(std::ceil((b - lo[k]) / scale[k]), 0.0f, float(kTop)));
                }
                while (qa > 0 && UnpackOne(qa, lo[k], scale[k]) > a)
                    --qa;
                while (qb < kTop && UnpackOne(qb, lo[k], scale[k]) < b)
                    ++qb;
                // Step 0 is lo itself and step kTop reaches hi, so both hold by now.
                if (UnpackOne(qa, lo[k], scale[k]) > a || UnpackOne(qb, lo[k], scale[k]) < b)
                    return false;
                row[k][lane] = static_cast<std::uint8_t>(qa);
                row[k + 3][lane] = static_cast<std::uint8_t>(qb);
            }
        }
    return true;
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
    CLaneBoxes boxes[3]; // the grandchildren's subtrees and own triangles, the children's
    for (int c = 0; c < 2; ++c) {
        const CBinVolumeNode* child = node->m_child[c];
        if (!open(child))
            continue;
        CWideNode& w = m_wide[self];
        SetSphere(w.childSphere, c, child->m_sphere);
        w.open |= static_cast<std::uint8_t>(1 << (4 + c));
        boxes[2].box[c] = child->m_treeVertexBox;
        boxes[2].used |= 1 << c;
        if (!AddOwn(scene, child, &w.own[4 + c]))
            return -1;
        if (child->m_hasOwnBounds && w.own[4 + c].count > 0) {
            w.hasOwn |= static_cast<std::uint8_t>(1 << (4 + c));
            boxes[2].box[2 + c] = child->m_ownVertexBox;
            boxes[2].used |= 1 << (2 + c);
        }
        for (int g = 0; g < 2; ++g) {
            const int lane = 2 * c + g;
            const CBinVolumeNode* gc = child->m_child[g];
            if (!open(gc))
                continue;
            grand[lane] = gc;
            SetSphere(w.sphere, lane, gc->m_sphere);
            w.open |= static_cast<std::uint8_t>(1 << lane);
            boxes[0].box[lane] = gc->m_treeVertexBox;
            boxes[0].used |= 1 << lane;
            if (!AddOwn(scene, gc, &w.own[lane]))
                return -1;
            if (gc->m_hasOwnBounds && w.own[lane].count > 0) {
                w.hasOwn |= static_cast<std::uint8_t>(1 << lane);
                boxes[1].box[lane] = gc->m_ownVertexBox;
                boxes[1].used |= 1 << lane;
            }
        }
    }
    {
        CWideNode& w = m_wide[self];
        std::uint8_t (*const rows[3])[4] = {w.box, w.ownBox, w.childBox};
        w.wholeBoxes = !KeepBoxes(boxes, rows, 3, w.lo, w.scale);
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

void CFlatTree::PrefetchOwn(const COwnSet& own) const
{
    if (own.crossFirst >= 0)
        Prefetch(&m_cross[own.crossFirst], sizeof(CCross));
    Prefetch(&m_triangles[own.first], sizeof(CFlatTriangle));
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
        const bool whole = w.wholeBoxes;
        const int childLanes = reach4.Touches(w.childBox, w.lo, w.scale, whole, childEnter);
        const int children = childLanes & SpheresOverlap4(w.childSphere, q) & (w.open >> 4) & 3;
        if (!children)
            continue;
        const int childOwn = (childLanes >> 2) & children & (w.hasOwn >> 4);
        // A grandchild is entered only through its parent.
        const int under = ((children & 1) ? 3 : 0) | ((children & 2) ? 12 : 0);
        int grand = under & w.open & 0xF;
        if (grand)
            grand &= reach4.Touches(w.box, w.lo, w.scale, whole, enter) & SpheresOverlap4(w.sphere, q);
        int grandOwn = 0;
        if (grand & w.hasOwn) {
            float ownEnter[4];
            grandOwn = grand & w.hasOwn & reach4.Touches(w.ownBox, w.lo, w.scale, whole, ownEnter);
        }
        // The subtrees to go down to, the nearer last so that it comes off the stack first; they
        // and the triangles to test are fetched while the triangles are tested.
        int order[4];
        int count = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (((grand >> lane) & 1) && w.next[lane] >= 0) {
                int i = count++;
                for (; i > 0 && enter[order[i - 1]] < enter[lane]; --i)
                    order[i] = order[i - 1];
                order[i] = lane;
                Prefetch(&wide[w.next[lane]], sizeof(CWideNode));
            }
        const int owns = (childOwn << 4) | grandOwn;
        for (int lane = 0; lane < 6; ++lane)
            if ((owns >> lane) & 1)
                PrefetchOwn(w.own[lane]);
        for (int lane = 5; lane >= 0; --lane)
            if ((owns >> lane) & 1)
                if (TestOwn(w.own[lane], a, b, reach, q))
                    return true;
        for (int i = 0; i < count; ++i)
            stack[depth++] = w.next[order[i]];
    }
    return false;
}

} // namespace CollSys
