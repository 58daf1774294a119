// The frame loop's search of one scene: moving members are re-homed and swept against the
// scene's triangles and its other members.
#include "CCollObj.h"
#include "CCollScn.h"
#include "CCollSys.h"
#include "DescBuilder.h"
#include "Geometry.h"

namespace CollSys
{

namespace
{
// Each walk tests the ancestors of the home node from its parent up to the root, then the home
// node, then every child below it whose sphere overlaps the bound, child 0 first. A walk that
// looks only for triangles, or only for members, leaves out the subtrees that hold none of
// them within reach, which changes nothing found.

template <class Keep, class F>
void Descend(CBinVolumeNode* node, const CSphere3d& bound, Keep& keep, F& test)
{
    test(node);
    for (CBinVolumeNode* child : node->m_child)
        if (child && child->HasSphere() && SpheresOverlap(child->m_sphere, bound) && keep(child))
            Descend(child, bound, keep, test);
}

template <class Keep, class F>
void Traverse(CBinVolumeNode* home, const CSphere3d& bound, Keep keep, F&& test)
{
    for (CBinVolumeNode* a = home->m_parent; a; a = a->m_parent)
        test(a);
    Descend(home, bound, keep, test);
}
} // namespace

void CCollScn::UpdateMovingMembers()
{
    for (auto* n = m_moving.GetFirstNode(); n && n->next; n = n->next) {
        CCollObj* obj = n->element;
        CCollMembership* m = obj->Membership(this);
        if (!m)
            continue;
        if (!obj->m_owner)
            return;
        obj->m_owner->GetStartSphere(&m->start, this);
        obj->m_owner->GetEndSphere(&m->end, this);
        m->current = m->end;
        m->sweep = MergeSpheres(m->start, m->end);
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
    }
}

void CCollScn::FindEarliestCollisions(DataTypes::CPooledList<CCollObjCollDesc>& result, float t, std::uint32_t filter)
{
    UpdateMovingMembers();
    for (auto* n = m_moving.GetFirstNode(); n && n->next; n = n->next) {
        CCollObj* obj = n->element;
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

    if (mask & 1u) {
        const CSphere3d sweep = m.sweep;
        auto trianglesInReach = [&sweep](const CBinVolumeNode* n) { return n->SubtreeMayOverlap(sweep); };
        Traverse(m.home, m.sweep, trianglesInReach, [&](CBinVolumeNode* node) {
            node->ForEachOverlapping(m.sweep, [&](int e) {
                const CSphere3d& bound = node->m_bounds[e];
                const int i = node->m_entries[e]->triangle;
                CTriangle* tri = Triangle(i);
                CVertex3d* v[3] = {Vertex(tri->index[0]), Vertex(tri->index[1]), Vertex(tri->index[2])};
                float th = 0;
                bool edgeFlags[3], vertexFlags[3];
                if (!obj->SweepTriangle(m, bound, *v[0], *v[1], *v[2], t, &th, edgeFlags, vertexFlags) || th > d->time)
                    return true;
                const CTriangleInfo& info = m_triangleInfo[i];
                const bool faceOff = obj->IsTriangleDisabled(this, tri);
                bool edgeOff[3], vertexOff[3];
                bool allOff = faceOff;
                for (int k = 0; k < 3; ++k) {
                    edgeOff[k] = obj->IsEdgeDisabled(this, info.edges[k]);
                    vertexOff[k] = obj->IsVertexDisabled(this, v[k]);
                    allOff = allOff && edgeOff[k] && vertexOff[k];
                }
                if (allOff)
                    return true;
                bool edgeHit[3], vertexHit[3], any = false;
                for (int k = 0; k < 3; ++k) {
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
                for (int k = 0; k < 3 && ok; ++k) {
                    if (edgeHit[k] && Edge(info.edges[k]))
                        ok = build.AddEdge(sec, th, i, Edge(info.edges[k]));
                    if (ok && vertexHit[k])
                        ok = build.AddVertex(sec, th, i, v[k], tri->index[k]);
                }
                TrimDesc(d, th);
                return ok;
            });
        });
    }

    if ((mask & ~1u) && !m_query) {
        auto holdsMembers = [](const CBinVolumeNode* n) {
            return static_cast<const CExtBinVolNode*>(n)->SubtreeHasMembers();
        };
        Traverse(m.home, m.sweep, holdsMembers, [&](CBinVolumeNode* node) {
            auto& members = static_cast<CExtBinVolNode*>(node)->m_members;
            members.ForEach([&](CCollObj* other) {
                if (other == obj)
                    return;
                const CCollMembership* om = other->Membership(this);
                if (om && SpheresOverlap(om->sweep, m.sweep) && !obj->IsCollObjDisabled(this, other))
                    obj->SweepPartner(d, t, this, other);
            });
        });
    }

    if (d->scenes.IsEmpty()) {
        DestroyDesc(d);
        return;
    }
    if (result.IsEmpty() || result.GetFirst()->time >= d->time) {
        for (auto* n = result.GetFirstNode(); n && n->next;) {
            auto* next = n->next;
            if (n->element->time > d->time) {
                CCollObjCollDesc* late = n->element;
                DataTypes::CPooledList<CCollObjCollDesc>::Remove(n);
                DestroyDesc(late);
            }
            n = next;
        }
        if (!build.PushDesc(result, d))
            DestroyDesc(d);
    } else {
        DestroyDesc(d);
    }
}

void CCollObj::SweepPartner(CCollObjCollDesc* desc, float t, CCollScn* scene, CCollObj* other)
{
    if ((m_mask & other->GetGroup()) == 0)
        return;
    if (CCollScn* own = other->GetCollScn()) {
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
    auto frameTime = [&] {
        const float tl = a.T() - a.Dt() > 0 ? a.T() - a.Dt() : 0.0f;
        return tl * (1 - t) + t;
    };
    for (;;) {
        if (SpheresOverlap(a.Current(), b.Current()))
            break;
        if (!a.Next() || !b.Next())
            return;
    }
    float time = a.T() > 0 ? frameTime() : t;
    a.Back();
    b.Back();
    for (float s = step;;) {
        s *= 0.5f;
        a.Halve();
        b.Halve();
        a.Advance();
        b.Advance();
        if (SpheresOverlap(a.Current(), b.Current())) {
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
