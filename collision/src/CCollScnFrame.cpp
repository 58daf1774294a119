// The frame loop's search of one scene: moving members are re-homed and swept against the
// scene's triangles and its other members.
#include "CCollObj.h"
#include "CCollScn.h"
#include "CCollSys.h"
#include "DescBuilder.h"
#include "FlatTree.h"
#include "Geometry.h"
#include "MemberGrid.h"
#include "Walks.h"

#include <algorithm>
#include <cmath>

namespace CollSys
{

namespace
{
// Each walk tests the ancestors of the home node from its parent up to the root, then the home
// node, then every child below it whose sphere overlaps the bound, child 0 first. A walk that
// looks only for triangles, or only for members, leaves out the subtrees that hold none of
// them within reach, which changes nothing found.

template <class Keep, class F> void Descend(CBinVolumeNode* node, const CSphere3d& bound, Keep& keep, F& test)
{
    test(node);
    for (CBinVolumeNode* child : node->m_child)
        if (child && child->HasSphere() && SpheresOverlap(child->m_sphere, bound) && keep(child))
            Descend(child, bound, keep, test);
}

template <class Keep, class F> void Traverse(CBinVolumeNode* home, const CSphere3d& bound, Keep keep, F&& test)
{
    for (CBinVolumeNode* a = home->m_parent; a; a = a->m_parent)
        test(a);
    Descend(home, bound, keep, test);
}
// The moving list's objects lie apart in memory: while one is worked on, the record of the
// one after next and the memberships of the next one (whose record came the turn before) are
// fetched.
template <class Node> void PrefetchNext(const Node* n)
{
    const Node* next = n->next;
    if (!next || !next->next)
        return;
    __builtin_prefetch(next->element->m_memberships);
    const Node* after = next->next;
    if (after->next)
        __builtin_prefetch(after->element);
}
} // namespace

void CCollScn::UpdateMovingMembers()
{
    ++m_passes;
    const double growthRoom = GrowthRoom();
    for (auto* n = m_moving.GetFirstNode(); n && n->next; n = n->next)
    {
        CCollObj* obj = n->element;
        PrefetchNext(n);
        CCollMembership* m = obj->Membership(this);
        if (!m)
            continue;
        if (!obj->m_owner)
            return;
        obj->m_owner->GetStartSphere(&m->start, this);
        obj->m_owner->GetEndSphere(&m->end, this);
        m->current = m->end;
        const CSphere3d before = m->sweep;
        m->sweep = MergeSpheres(m->start, m->end);
        const double dx = double(m->sweep.centre.x) - before.centre.x, dy = double(m->sweep.centre.y) - before.centre.y,
                     dz = double(m->sweep.centre.z) - before.centre.z;
        if (!(std::sqrt(dx * dx + dy * dy + dz * dz) + m->sweep.radius <= before.radius + growthRoom))
            NoteSweepGrown(m->memberHandle);
        Refile(m->memberHandle);
        CExtBinVolNode* home = FindNode(m->sweep);
        if (home == m->home)
            continue;
        auto* old = m_members.Get<DataTypes::TCDblNode<CCollObj>>(m->memberHandle);
        auto* fresh = home->LinkMember(obj, &m_pools.memberNodes);
        if (!fresh)
            continue;
        if (old)
            m->home->UnlinkMember(old);
        m_members.Store(m->memberHandle, fresh);
        m->home = home;
        NoteLinked(m->memberHandle);
    }
}

void CCollScn::FindEarliestCollisions(DataTypes::CPooledList<CCollObjCollDesc>& result, float t, std::uint32_t filter)
{
    UpdateMovingMembers();
    for (auto* n = m_moving.GetFirstNode(); n && n->next; n = n->next)
    {
        CCollObj* obj = n->element;
        PrefetchNext(n);
        if (!obj->Membership(this))
            continue;
        const std::uint32_t group = obj->GetGroup();
        if (group != 0 && (group & filter) == 0)
            continue;
        if (obj->GetMask() != 0)
            CollideObject(result, obj, t);
    }
}

void CCollScn::CollideObject(DataTypes::CPooledList<CCollObjCollDesc>& result, CCollObj* obj, float t)
{
    CDescBuilder build(this);
    CCollObjCollDesc* d = build.NewDesc(obj);
    if (!d)
        return;
    // Copies: a brush handover below may grow the object's membership array.
    const CCollMembership m = *obj->Membership(this);
    const std::uint32_t mask = obj->GetMask();

    if (mask & 1u)
    {
        const CSphere3d sweep = m.sweep;
        auto trianglesInReach = [&sweep](const CBinVolumeNode* n) { return n->SubtreeMayOverlap(sweep); };
        // What the sweep of entry e of the node met at frame time th, recorded into the
        // description unless disabled; false when a record cannot be had.
        auto contact = [&](CBinVolumeNode* node, int e, float th, const bool edgeFlags[3], const bool vertexFlags[3])
        {
            const int i = node->m_entries[e]->triangle;
            CTriangle* tri = Triangle(i);
            CVertex3d* v[3] = {Vertex(tri->index[0]), Vertex(tri->index[1]), Vertex(tri->index[2])};
            const CTriangleInfo& info = m_triangleInfo[i];
            const bool faceOff = obj->IsTriangleDisabled(this, tri);
            bool edgeOff[3], vertexOff[3];
            bool allOff = faceOff;
            for (int k = 0; k < 3; ++k)
            {
                edgeOff[k] = obj->IsEdgeDisabled(this, info.edges[k]);
                vertexOff[k] = obj->IsVertexDisabled(this, v[k]);
                allOff = allOff && edgeOff[k] && vertexOff[k];
            }
            if (allOff)
                return true;
            bool edgeHit[3], vertexHit[3], any = false;
            for (int k = 0; k < 3; ++k)
            {
                edgeHit[k] = edgeFlags[k] && !edgeOff[k];
                vertexHit[k] = vertexFlags[k] && !vertexOff[k];
                any = any || edgeHit[k] || vertexHit[k];
            }
            const bool face = !faceOff && !any;
            if (!face && !any)
                return true;
            CCollScnDesc* sd = build.SceneDesc(d, this, th);
            CCollSectionDesc* sec = sd ? build.SectionDesc(sd, Section(info.section), th) : nullptr;
            if (!sec)
                return false;
            bool ok = !face || build.AddTriangle(sec, th, tri, v);
            for (int k = 0; k < 3 && ok; ++k)
            {
                if (edgeHit[k] && Edge(info.edges[k]))
                    ok = build.AddEdge(sec, th, i, Edge(info.edges[k]));
                if (ok && vertexHit[k])
                    ok = build.AddVertex(sec, th, i, v[k], tri->index[k]);
            }
            TrimDesc(d, th);
            return ok;
        };
        auto entry = [&](CBinVolumeNode* node, int e)
        {
            const CTriangle* tri = Triangle(node->m_entries[e]->triangle);
            float th = 0;
            bool edgeFlags[3], vertexFlags[3];
            if (!obj->SweepTriangle(m, node->m_bounds[e], *Vertex(tri->index[0]), *Vertex(tri->index[1]),
                                    *Vertex(tri->index[2]), t, &th, edgeFlags, vertexFlags) ||
                th > d->time)
                return true;
            return contact(node, e, th, edgeFlags, vertexFlags);
        };
        auto test = [&](CBinVolumeNode* node)
        { node->ForEachOverlapping(m.sweep, [&](int e) { return entry(node, e); }); };
        if (Detail::g_plainWalks)
        {
            Traverse(m.home, m.sweep, trianglesInReach, test);
        }
        else
        {
            // In a frame of several passes, showing once that the member's path stays clear of
            // the triangles spares its searches now and in the later passes.
            if (SearchesRepeat())
                ProveTrianglesClear(m, obj);
            if (TrianglesProvenClear(m, obj))
            {
                // nothing to find
            }
            else if (!CollideTrianglesRemembered(m, entry))
            {
                if (m_flat)
                    m_flat->WalkForSweep(m.home->m_number, m.sweep,
                                         [&](CBinVolumeNode* node, int number)
                                         {
                                             m_flat->ForEachOverlapping(
                                                 number, m.sweep,
                                                 [&](int e)
                                                 {
                                                     // Swept on the flat copies of the triangle's bound and corners:
                                                     // most sweeps that come this far pass it by without the scene's
                                                     // records.
                                                     const CVertex3d* v = m_flat->EntryCorners(number, e);
                                                     float th = 0;
                                                     bool edgeFlags[3], vertexFlags[3];
                                                     if (!obj->SweepTriangle(m, m_flat->EntryBound(number, e), v[0],
                                                                             v[1], v[2], t, &th, edgeFlags,
                                                                             vertexFlags) ||
                                                         th > d->time)
                                                         return true;
                                                     return contact(node, e, th, edgeFlags, vertexFlags);
                                                 });
                                         });
                else
                    Traverse(m.home, m.sweep, trianglesInReach, test);
            }
        }
    }

    if ((mask & ~1u) && !m_query && m_grid && !Detail::g_plainWalks)
    {
        if (SearchesRepeat())
            ProvePartnersClear(m);
        if (!PartnersProvenClear(m))
            CollidePartners(d, obj, m, t);
    }
    else if ((mask & ~1u) && !m_query)
    {
        auto holdsMembers = [](const CBinVolumeNode* n)
        { return static_cast<const CExtBinVolNode*>(n)->SubtreeHasMembers(); };
        Traverse(m.home, m.sweep, holdsMembers,
                 [&](CBinVolumeNode* node)
                 {
                     auto& members = static_cast<CExtBinVolNode*>(node)->m_members;
                     members.ForEach(
                         [&](CCollObj* other)
                         {
                             if (other == obj)
                                 return;
                             const CCollMembership* om = other->Membership(this);
                             if (om && SpheresOverlap(om->sweep, m.sweep) && !obj->IsCollObjDisabled(this, other))
                                 obj->SweepPartner(d, t, this, other);
                         });
                 });
    }

    if (d->scenes.IsEmpty())
    {
        DestroyDesc(d);
        return;
    }
    if (result.IsEmpty() || result.GetFirst()->time >= d->time)
    {
        for (auto* n = result.GetFirstNode(); n && n->next;)
        {
            auto* next = n->next;
            if (n->element->time > d->time)
            {
                CCollObjCollDesc* late = n->element;
                DataTypes::CPooledList<CCollObjCollDesc>::Remove(n);
                DestroyDesc(late);
            }
            n = next;
        }
        if (!build.PushDesc(result, d))
            DestroyDesc(d);
    }
    else
    {
        DestroyDesc(d);
    }
}

namespace
{
// Where the partner walk from home meets a member at home node x: first the ancestors from the
// parent up, then home and the nodes below it in walk order; -1 when the walk never gets there
// (a node on the way down whose sphere the bound misses or whose subtree holds no member).
std::int64_t VisitOrder(const CBinVolumeNode* home, const CBinVolumeNode* x, const CSphere3d& bound)
{
    if (x->m_number <= home->m_number && home->m_number < x->m_end)
        return x == home ? home->m_depth : home->m_depth - x->m_depth - 1;
    if (!(home->m_number < x->m_number && x->m_number < home->m_end))
        return -1;
    for (const CBinVolumeNode* n = x; n != home; n = n->m_parent)
        if (!n->HasSphere() || !SpheresOverlap(n->m_sphere, bound) ||
            !static_cast<const CExtBinVolNode*>(n)->SubtreeHasMembers())
            return -1;
    return static_cast<std::int64_t>(home->m_depth) + (x->m_number - home->m_number);
}

// Where the triangle walk from home meets node x, as for the partner walk, but going down only
// into subtrees whose triangle bounds may reach the bound. What is found on the way down is
// kept in the nodes under the stamp of the search, for the next node of the same search.
std::int64_t TriangleVisitOrder(const CBinVolumeNode* home, const CBinVolumeNode* x, const CSphere3d& bound,
                                std::uint32_t stamp)
{
    if (x->m_number <= home->m_number && home->m_number < x->m_end)
        return x == home ? home->m_depth : home->m_depth - x->m_depth - 1;
    if (!(home->m_number < x->m_number && x->m_number < home->m_end))
        return -1;
    const CBinVolumeNode* path[256];
    int count = 0;
    bool reached = true;
    for (const CBinVolumeNode* n = x; n != home; n = n->m_parent)
    {
        if (n->m_walkStamp == stamp)
        {
            reached = n->m_walkReached;
            break;
        }
        if (count == 256)
            return -1; // deeper than any tree is built
        path[count++] = n;
    }
    while (count > 0)
    {
        const CBinVolumeNode* n = path[--count];
        reached = reached && n->HasSphere() && SpheresOverlap(n->m_sphere, bound) && n->SubtreeMayOverlap(bound);
        n->m_walkStamp = stamp;
        n->m_walkReached = reached;
    }
    return reached ? static_cast<std::int64_t>(home->m_depth) + (x->m_number - home->m_number) : -1;
}

// Whether sphere q lies inside r with room to spare for the rounding of the overlap tests at
// the scene's scale, so that every bound q overlaps is one that r overlaps too.
bool InsideWithRoom(const CSphere3d& q, const CSphere3d& r, float scale)
{
    const double dx = double(q.centre.x) - r.centre.x, dy = double(q.centre.y) - r.centre.y,
                 dz = double(q.centre.z) - r.centre.z;
    const double room = 1e-4 * (double(scale) + r.radius) + 1e-6;
    return std::sqrt(dx * dx + dy * dy + dz * dz) + q.radius + room <= r.radius;
}

// The entries of node and its ancestors whose bounds overlap reach, the root's first.
void GatherAncestors(CBinVolumeNode* node, const CSphere3d& reach, std::vector<std::pair<CBinVolumeNode*, int>>& out)
{
    if (!node)
        return;
    GatherAncestors(node->m_parent, reach, out);
    node->ForEachOverlapping(reach,
                             [&](int e)
                             {
                                 out.emplace_back(node, e);
                                 return true;
                             });
}

// The entries of node's subtree whose bounds overlap reach, in walk order.
void Gather(CBinVolumeNode* node, const CSphere3d& reach, std::vector<std::pair<CBinVolumeNode*, int>>& out)
{
    node->ForEachOverlapping(reach,
                             [&](int e)
                             {
                                 out.emplace_back(node, e);
                                 return true;
                             });
    for (CBinVolumeNode* child : node->m_child)
        if (child && child->SubtreeMayOverlap(reach))
            Gather(child, reach, out);
}
} // namespace

// The triangle walk of a sweep, from the entries remembered around an earlier sweep sphere of
// the member: those the walk from the present home would meet, in the order it would meet
// them (ancestors from the parent up, then home and below in walk order, each node's entries in
// order). False when the sweep sphere cannot be remembered; the caller then walks the tree.
template <class F> bool CCollScn::CollideTrianglesRemembered(const CCollMembership& m, F& entry)
{
    const int h = m.memberHandle;
    const CSphere3d& sweep = m.sweep;
    if (h < 0 || !m.home || !m_root || !(sweep.radius >= 0) || !std::isfinite(sweep.radius) ||
        !std::isfinite(sweep.centre.x) || !std::isfinite(sweep.centre.y) || !std::isfinite(sweep.centre.z))
        return false;
    if (static_cast<std::size_t>(h) >= m_sweeps.size())
        m_sweeps.resize(static_cast<std::size_t>(h) + 1);
    CRememberedSweep& memo = m_sweeps[h];
    auto below = [](const CBinVolumeNode* a, const CBinVolumeNode* x)
    { return a->m_number <= x->m_number && x->m_number < a->m_end; };
    if (!memo.valid || !InsideWithRoom(sweep, memo.reach, m_boundScale) || !below(memo.home, m.home))
    {
        // A member searched once a frame gains nothing from remembering: the tree is walked
        // as ever, and only a second search in the same frame remembers.
        const std::uint32_t frame = m_system ? m_system->FrameNumber() : 0;
        if (!memo.walkedOnce || memo.walked != frame)
        {
            memo.walked = frame;
            memo.walkedOnce = true;
            memo.valid = false;
            return false;
        }
        // Room for the next few sweeps of a member that keeps moving at its pace.
        const float r = sweep.radius * 1.5f + 1e-3f * (m_boundScale + sweep.radius) + 1e-4f;
        memo.trianglesClearFrame = 0;
        memo.reach = CSphere3d{sweep.centre, r, r * r};
        memo.home = FindNode(memo.reach);
        memo.entries.clear();
        GatherAncestors(memo.home->m_parent, memo.reach, memo.entries);
        Gather(const_cast<CBinVolumeNode*>(memo.home), memo.reach, memo.entries);
        memo.valid = InsideWithRoom(sweep, memo.reach, m_boundScale) && below(memo.home, m.home);
        if (!memo.valid)
            return false;
    }
    m_visits.clear();
    if (++m_walkStamp == 0)
    {
        ForEachNode([](CBinVolumeNode* n) { n->m_walkStamp = 0; });
        m_walkStamp = 1;
    }
    const CBinVolumeNode* last = nullptr;
    std::int64_t visit = -1;
    for (int i = 0; i < static_cast<int>(memo.entries.size()); ++i)
    {
        const auto& [node, e] = memo.entries[i];
        const CSphere3d& b = node->m_bounds[e];
        const float dx = b.centre.x - sweep.centre.x, dy = b.centre.y - sweep.centre.y,
                    dz = b.centre.z - sweep.centre.z;
        const float r = b.radius + sweep.radius;
        if (!(dx * dx + dy * dy + dz * dz <= r * r))
            continue;
        if (node != last)
        {
            last = node;
            visit = TriangleVisitOrder(m.home, node, sweep, m_walkStamp);
        }
        if (visit >= 0)
            m_visits.push_back({visit, i});
    }
    // Entries of one node stay in their order. Mostly in order already, and few.
    for (std::size_t i = 1; i < m_visits.size(); ++i)
        for (std::size_t j = i; j > 0 && m_visits[j - 1].visit > m_visits[j].visit; --j)
            std::swap(m_visits[j - 1], m_visits[j]);
    const CBinVolumeNode* abandoned = nullptr;
    for (const CVisit& v : m_visits)
    {
        const auto& [node, e] = memo.entries[v.index];
        if (node == abandoned)
            continue;
        if (!entry(node, e))
            abandoned = node;
    }
    return true;
}

// The members the partner walk would meet, found through the grid and put in the walk's order:
// node by node as the walk visits them, and in each node's list in the order they were linked.
void CCollScn::FileMembers()
{
    for (int h : m_refiles)
    {
        m_refile[h] = false;
        const auto* node = m_members.Get<DataTypes::TCDblNode<CCollObj>>(h);
        const CCollMembership* om = node && node->element ? node->element->Membership(this) : nullptr;
        if (om && om->memberHandle == h)
            m_grid->Place(h, om->sweep);
    }
    m_refiles.clear();
}

void CCollScn::CollidePartners(CCollObjCollDesc* d, CCollObj* obj, const CCollMembership& m, float t)
{
    // Filed only once somebody searches, so that scenes whose movers look for no partners
    // never keep the grid.
    FileMembers();
    m_candidates.clear();
    m_grid->ForEachNear(m.sweep,
                        [&](int handle)
                        {
                            const auto* node = m_members.Get<DataTypes::TCDblNode<CCollObj>>(handle);
                            CCollObj* other = node ? node->element : nullptr;
                            if (!other || other == obj)
                                return;
                            const CCollMembership* om = other->Membership(this);
                            if (!om || !om->home || !SpheresOverlap(om->sweep, m.sweep))
                                return;
                            const std::int64_t visit = VisitOrder(m.home, om->home, m.sweep);
                            if (visit >= 0)
                                m_candidates.push_back({visit, m_linkOrder[handle], other});
                        });
    std::sort(m_candidates.begin(), m_candidates.end(),
              [](const CPartnerCandidate& a, const CPartnerCandidate& b)
              { return a.visit != b.visit ? a.visit < b.visit : a.link < b.link; });
    for (const CPartnerCandidate& c : m_candidates)
    {
        const CCollMembership* om = c.object->Membership(this);
        if (om && SpheresOverlap(om->sweep, m.sweep) && !obj->IsCollObjDisabled(this, c.object))
            obj->SweepPartner(d, t, this, c.object);
    }
}

void CCollObj::SweepPartner(CCollObjCollDesc* desc, float t, CCollScn* scene, CCollObj* other)
{
    if ((m_mask & other->GetGroup()) == 0)
        return;
    if (CCollScn* own = other->GetCollScn())
    {
        // Meeting a brush hands the object into the brush's scene, where it meets the brush's
        // triangles; the link lasts until the object has moved clear of the brush.
        CSphere3d start;
        m_owner->GetStartSphere(&start, own);
        if (own->AddMember(this, start) >= 0)
            own->MovingList().PushBack(this, &own->Pools().movingNodes);
        DisableCollObj(scene, other, 0);
        return;
    }
    const CCollMembership* mine = Membership(scene);
    const CCollMembership* theirs = other->Membership(scene);
    if (!mine || !theirs)
        return;
    const float step = m_stepLength < other->m_stepLength ? m_stepLength : other->m_stepLength;
    const float minStep = m_minStep < other->m_minStep ? m_minStep : other->m_minStep;
    CSweepStepper a, b;
    a.Start(mine->start, mine->end, step);
    b.Start(theirs->start, theirs->end, step);
    if (a.Count() < b.Count())
        a.SetCount(b.Count());
    else if (b.Count() < a.Count())
        b.SetCount(a.Count());
    auto frameTime = [&]
    {
        const float tl = a.T() - a.Dt() > 0 ? a.T() - a.Dt() : 0.0f;
        return tl * (1 - t) + t;
    };
    for (;;)
    {
        if (SpheresOverlap(a.Current(), b.Current()))
            break;
        if (!a.Next() || !b.Next())
            return;
    }
    float time = a.T() > 0 ? frameTime() : t;
    a.Back();
    b.Back();
    for (float s = step;;)
    {
        s *= 0.5f;
        a.Halve();
        b.Halve();
        a.Advance();
        b.Advance();
        if (SpheresOverlap(a.Current(), b.Current()))
        {
            time = frameTime();
            a.Back();
            b.Back();
        }
        if (!(s > minStep) || s < step * 1e-6f)
            break;
    }
    if (time > desc->time)
        return;
    CDescBuilder build(scene);
    if (CCollScnDesc* sd = build.SceneDesc(desc, scene, time); sd && build.AddPartner(sd, time, other))
        Lower(desc->time, time);
}

} // namespace CollSys
