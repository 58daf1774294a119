// The flat tree's segment search: a tree of eight boxes a node over runs of triangles, searched
// with the box tests four side by side; a crossed triangle counts when the spheres on its node's
// way up to the root let the tree's own walk come to it.
#include "FlatTree.h"

#include "CCollScn.h"
#include "Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace CollSys
{

namespace
{
// A segment prepared for testing four boxes at once, with the arithmetic of CSegmentReach::Touches
// lane by lane, so that a box is reached here exactly when it is there.
struct CReach4
{
    explicit CReach4(const CSegmentReach& r) : reach(r) {}
    const CSegmentReach& reach;

    // Bit k for lane k of the boxes (rows min x, y, z, max x, y, z) that the segment reaches;
    // enter[k] is where it enters them.
    int Touches(const float (&box)[6][4], float* enter) const
    {
        if (reach.all)
        {
            for (int k = 0; k < 4; ++k)
                enter[k] = 0;
            return 0xF;
        }
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 margin = _mm_set1_ps(1e-6f);
        __m128 outside = zero;
        __m128 t0k[3], t1k[3];
        for (int k = 0; k < 3; ++k)
        {
            const __m128 min = _mm_load_ps(box[k]), max = _mm_load_ps(box[k + 3]);
            const __m128 origin = _mm_set1_ps(reach.origin[k]);
            if (reach.flat[k])
            {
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
        for (int lane = 0; lane < 4; ++lane)
        {
            const CBox b{{box[0][lane], box[1][lane], box[2][lane]}, {box[3][lane], box[4][lane], box[5][lane]}};
            if (reach.Touches(b, &enter[lane]))
                mask |= 1 << lane;
        }
        return mask;
#endif
    }
};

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

// The box around both; a bound that is not a number stays one, since the segment's test takes
// such a bound as reached.
CBox Union(const CBox& a, const CBox& b)
{
    CBox u;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < 3; ++k)
    {
        u.min[k] = std::isnan(a.min[k]) || std::isnan(b.min[k]) ? nan : std::min(a.min[k], b.min[k]);
        u.max[k] = std::isnan(a.max[k]) || std::isnan(b.max[k]) ? nan : std::max(a.max[k], b.max[k]);
    }
    return u;
}

void SetBox(float (&to)[6][4], int lane, const CBox& box)
{
    for (int k = 0; k < 3; ++k)
    {
        to[k][lane] = box.min[k];
        to[k + 3][lane] = box.max[k];
    }
}

constexpr int kLanes = 8; // CFlatTree::kSegLanes

// A run of triangles before the tree is made: where its triangles lie in the list being made.
struct CRunDraft
{
    CBox box;
    float centre[3];
    int first;
    int count;
};
} // namespace

bool CFlatTree::AddSegmentTree(const CCollScn& scene, const CBinVolumeNode* root)
{
    m_segNodes.clear();
    m_path.clear();
    m_triangles.clear();
    // The runs: each node's own triangles, or the leaves of their box tree, for the nodes the
    // tree's walk can come to at all (each on the way down has a sphere and bounds).
    std::vector<CRunDraft> runs;
    std::vector<CFlatTriangle> triangles;
    struct CVisit
    {
        const CBinVolumeNode* node;
        int parent;
        bool reached;
    };
    std::vector<CVisit> todo{{root, -1, true}};
    while (!todo.empty())
    {
        const CVisit v = todo.back();
        todo.pop_back();
        const CBinVolumeNode* node = v.node;
        const int self = node->m_number;
        if (self < 0)
            return false;
        if (static_cast<std::size_t>(self) >= m_path.size())
            m_path.resize(static_cast<std::size_t>(self) + 1, CPathNode{{{0, 0, 0}, 0, 0}, -1});
        m_path[self] = CPathNode{node->m_sphere, v.parent};
        const bool reached = v.reached && (v.parent < 0 || (node->HasSphere() && node->m_hasTreeBounds));
        for (int c = 1; c >= 0; --c)
            if (node->m_child[c])
                todo.push_back({node->m_child[c], self, reached});
        if (!reached || !node->m_hasOwnBounds || node->m_entries.empty())
            continue;
        // With a box tree the triangles lie in its order, so that its leaves name runs of them.
        const bool crossed = !node->m_crossTree.empty();
        const int first = static_cast<int>(triangles.size());
        for (std::size_t i = 0; i < node->m_entries.size(); ++i)
        {
            const std::size_t e = crossed ? static_cast<std::size_t>(node->m_crossOrder[i]) : i;
            const CTriangle* t = scene.Triangle(node->m_entries[e]->triangle);
            CFlatTriangle f;
            f.bound = node->m_bounds[e];
            f.node = self;
            for (int k = 0; k < 3; ++k)
            {
                const CVertex3d* p = scene.TriangleVertex(t, k);
                if (!p)
                    return false;
                f.v[k] = *p;
            }
            triangles.push_back(f);
        }
        auto run = [&](const CBox& box, int from, int count)
        {
            CRunDraft r{box, {0, 0, 0}, from, count};
            for (int k = 0; k < 3; ++k)
            {
                const float c = box.min[k] * 0.5f + box.max[k] * 0.5f;
                r.centre[k] = std::isfinite(c) ? c : 0.0f;
            }
            runs.push_back(r);
        };
        if (!crossed)
        {
            run(node->m_ownVertexBox, first, static_cast<int>(node->m_entries.size()));
            continue;
        }
        for (const auto& c : node->m_crossTree)
            if (c.count > 0)
            {
                if (c.first < 0 || c.first + c.count > static_cast<int>(node->m_entries.size()))
                    return false;
                run(c.box, first + c.first, c.count);
            }
    }
    if (runs.empty())
        return true;
    // Up to kLanes parts a node, each as full as the levels below it can hold, cut across the
    // widest spread of the runs' centres so that the parts are compact; the runs' triangles are
    // laid out in the order the nodes are made.
    auto cutAt = [&](int from, int to, int at)
    {
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (int i = from; i < to; ++i)
            for (int k = 0; k < 3; ++k)
            {
                lo[k] = std::min(lo[k], runs[i].centre[k]);
                hi[k] = std::max(hi[k], runs[i].centre[k]);
            }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[axis] - lo[axis])
                axis = k;
        std::nth_element(runs.begin() + from, runs.begin() + at, runs.begin() + to,
                         [axis](const CRunDraft& x, const CRunDraft& y) { return x.centre[axis] < y.centre[axis]; });
    };
    // Cuts [from, to) into `parts` parts of at most `size` runs, the last taking what is left.
    auto split = [&](auto& self, int from, int to, int parts, int size, int* cut) -> void
    {
        if (parts <= 1)
        {
            cut[0] = from;
            return;
        }
        const int left = (parts + 1) / 2;
        const int at = std::min(to - 1, from + left * size);
        cutAt(from, to, at);
        self(self, from, at, left, size, cut);
        self(self, at, to, parts - left, size, cut + left);
    };
    // Fills node `slot` with the runs [from, to); the runs' triangles are laid out in the order
    // the runs are met.
    bool deep = false;
    auto make = [&](auto& self, int slot, int from, int to, int depth) -> CBox
    {
        int cut[kLanes + 1];
        for (int p = 0; p <= kLanes; ++p)
            cut[p] = from + p;
        int parts = to - from;
        if (parts > kLanes)
        {
            // The runs a part may hold: a full subtree of the height the rest needs.
            long long size = 1;
            while (size * kLanes < parts)
                size *= kLanes;
            parts = static_cast<int>((to - from + size - 1) / size);
            split(split, from, to, parts, static_cast<int>(size), cut);
            cut[parts] = to;
        }
        CSegNode n{}; // unused lanes have no child, whatever their box lets through
        CBox all{};
        for (int p = 0; p < parts; ++p)
        {
            CBox box;
            if (cut[p + 1] - cut[p] == 1)
            {
                const CRunDraft& r = runs[cut[p]];
                n.child[p] = -r.count;
                n.first[p] = static_cast<std::int32_t>(m_triangles.size());
                m_triangles.insert(m_triangles.end(), triangles.begin() + r.first,
                                   triangles.begin() + r.first + r.count);
                box = r.box;
            }
            else if (depth + 1 < kMaxSegDepth)
            {
                const int child = static_cast<int>(m_segNodes.size());
                m_segNodes.emplace_back();
                n.child[p] = child;
                box = self(self, child, cut[p], cut[p + 1], depth + 1);
            }
            else
            {
                deep = true; // cutting at medians never comes near
                return all;
            }
            SetBox(n.box[p / 4], p % 4, box);
            all = p == 0 ? box : Union(all, box);
        }
        m_segNodes[slot] = n;
        return all;
    };
    m_segNodes.emplace_back();
    make(make, 0, 0, static_cast<int>(runs.size()), 0);
    return !deep;
}

bool CFlatTree::OnWalk(int node, const CSphere3d& q) const
{
    for (int n = node; m_path[n].parent >= 0; n = m_path[n].parent)
        if (!SpheresOverlap(m_path[n].sphere, q))
            return false;
    return true;
}

bool CFlatTree::TestRun(int first, int count, const CVertex3d& a, const CVertex3d& b, const CSphere3d& q) const
{
    const CFlatTriangle* tri = m_triangles.data();
    for (int i = first; i < first + count; ++i)
    {
        const CFlatTriangle& t = tri[i];
        const float dx = t.bound.centre.x - q.centre.x, dy = t.bound.centre.y - q.centre.y,
                    dz = t.bound.centre.z - q.centre.z;
        const float r = t.bound.radius + q.radius;
        if (!(dx * dx + dy * dy + dz * dz <= r * r))
            continue;
        float time = 0;
        if (IntersectSegmentTriangle(a, b, t.v[0], t.v[1], t.v[2], &time) && OnWalk(t.node, q))
            return true;
    }
    return false;
}

bool CFlatTree::AnySegmentHit(const CVertex3d& a, const CVertex3d& b, const CSegmentReach& reach,
                              const CSphere3d& q) const
{
    static_assert(kLanes == kSegLanes && kLanes % 4 == 0);
    if (m_segNodes.empty())
        return false;
    const CReach4 reach4(reach);
    const CSegNode* nodes = m_segNodes.data();
    const CFlatTriangle* tri = m_triangles.data();
    // A node adds at most kLanes and takes one off.
    std::int32_t stack[(kLanes - 1) * kMaxSegDepth + kLanes];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0)
    {
        const CSegNode& n = nodes[stack[--depth]];
        float enter[kLanes];
        int lanes = 0;
        for (int batch = 0; batch < kLanes / 4; ++batch)
            lanes |= reach4.Touches(n.box[batch], enter + 4 * batch) << (4 * batch);
        // The nodes to go down to, the nearer last so that it comes off the stack first; they
        // and the runs' triangles are fetched while the runs are tested.
        int order[kLanes];
        int count = 0;
        int runs = 0;
        for (int lane = 0; lane < kLanes; ++lane)
        {
            if (!((lanes >> lane) & 1))
                continue;
            const std::int32_t c = n.child[lane];
            if (c > 0)
            {
                int i = count++;
                for (; i > 0 && enter[order[i - 1]] < enter[lane]; --i)
                    order[i] = order[i - 1];
                order[i] = lane;
                Prefetch(&nodes[c], sizeof(CSegNode));
            }
            else if (c < 0)
            {
                runs |= 1 << lane;
                Prefetch(&tri[n.first[lane]], sizeof(CFlatTriangle) * static_cast<std::size_t>(std::min(-c, 8)));
            }
        }
        for (int lane = 0; lane < kLanes; ++lane)
            if (((runs >> lane) & 1) && TestRun(n.first[lane], -n.child[lane], a, b, q))
                return true;
        for (int i = 0; i < count; ++i)
            stack[depth++] = n.child[order[i]];
    }
    return false;
}

} // namespace CollSys
