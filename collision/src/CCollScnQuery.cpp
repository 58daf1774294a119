// One-off intersection queries of a sphere, a segment or a moving sphere against a scene.
#include "CCollObj.h"
#include "CCollScn.h"
#include "DescBuilder.h"
#include "Geometry.h"

#include <cmath>

namespace CollSys
{

namespace
{
// Merges what a query of a brush's scene found into the description of the outer query.
class CCollScnDescRecorder : public IOnCollision
{
public:
    explicit CCollScnDescRecorder(CCollObjCollDesc* target) : m_target(target) {}

    void OnCollision(CCollObjCollDesc* r) override
    {
        auto* first = r->scenes.GetFirstNode();
        if (!first)
            return;
        CCollScnDesc* in = first->element;
        DataTypes::CPooledList<CCollScnDesc>::Remove(first);
        Lower(m_target->time, in->time);
        CCollScnDesc* mine = nullptr;
        DataTypes::TCDblNode<CCollScnDesc>* mineNode = nullptr;
        for (auto* n = m_target->scenes.GetFirstNode(); n && n->next; n = n->next)
            if (n->element->scene->GetHandle() == in->scene->GetHandle()) {
                mine = n->element;
                mineNode = n;
                break;
            }
        if (!mine) {
            if (!m_target->scenes.PushBack(in, &in->scene->Pools().scnDescNodes))
                MemoryManagement::PoolDelete(in);
            return;
        }
        if (mine->time < in->time) {
            MemoryManagement::PoolDelete(in);
        } else if (mine->time == in->time) {
            MoveMissing(in->sections, mine->sections, [](CCollSectionDesc* a, CCollSectionDesc* b) { return a->section == b->section; });
            MoveMissing(in->partners, mine->partners, [](CCollPartnerDesc* a, CCollPartnerDesc* b) { return a->object == b->object; });
            MemoryManagement::PoolDelete(in);
        } else {
            mineNode->element = in;
            MemoryManagement::PoolDelete(mine);
        }
    }

private:
    template <class T, class Same>
    static void MoveMissing(COwningList<T>& from, COwningList<T>& to, Same same)
    {
        for (auto* n = from.GetFirstNode(); n && n->next;) {
            auto* next = n->next;
            bool known = false;
            to.ForEach([&](T* x) { known = known || same(x, n->element); });
            if (!known) {
                DataTypes::CPooledList<T>::Unlink(n);
                // Relink the same node before the target's tail.
                n->previous = to.Tail()->previous;
                n->next = to.Tail();
                to.Tail()->previous->next = n;
                to.Tail()->previous = n;
            }
            n = next;
        }
    }

    CCollObjCollDesc* m_target;
};

struct CSphereQuery
{
    CSphere3d sphere;
    static constexpr bool kMadeAtZero = true;
    CSphere3d Bound() const { return sphere; }
    bool Triangle(const CSphere3d&, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c, float* time) const
    {
        bool e[3], v[3];
        *time = 0;
        return IntersectSphereTriangle(sphere, a, b, c, e, v);
    }
    bool Member(const CSphere3d&, float* time) const
    {
        *time = kNoContactTime;
        return true;
    }
    bool Sub(CCollScn* scn, CCollScnDescRecorder* rec) const
    {
        CSphere3d s = sphere;
        scn->GetQueryScn()->TransformWorldSpaceSphereToScnSpace(&s);
        return scn->ProcessIntersectionsWithSphere(s, 1, rec, false);
    }
};

struct CEdgeQuery
{
    CVertex3d a, b;
    static constexpr bool kMadeAtZero = false;
    CSphere3d Bound() const { return MakeSphere((a + b) * 0.5f, std::sqrt(DistanceSq(a, b)) * 0.5f); }
    bool Triangle(const CSphere3d&, const CVertex3d& p, const CVertex3d& q, const CVertex3d& r, float* time) const
    {
        return IntersectSegmentTriangle(a, b, p, q, r, time);
    }
    bool Member(const CSphere3d& s, float* time) const { return SegmentPointDistanceSq(s.centre, a, b, time) <= s.radiusSq; }
    bool Sub(CCollScn* scn, CCollScnDescRecorder* rec) const
    {
        CVertex3d p = a, q = b;
        scn->GetQueryScn()->TransformWorldSpaceEdgeToScnSpace(&p, &q);
        return scn->ProcessIntersectionsWithEdge(p, q, 1, rec, false);
    }
};

struct CMovingQuery
{
    CSphere3d s0, s1;
    float step, minStep;
    static constexpr bool kMadeAtZero = false;
    CSphere3d Bound() const { return MergeSpheres(s0, s1); }
    bool Triangle(const CSphere3d& bound, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c, float* time) const
    {
        bool e[3], v[3];
        return SweepSphereTriangle(s0, s1, bound, a, b, c, step, minStep, time, e, v);
    }
    bool Member(const CSphere3d& s, float* time) const
    {
        *time = SweepSphereSphere(s, s0, s1);
        return *time >= 0;
    }
    bool Sub(CCollScn* scn, CCollScnDescRecorder* rec) const
    {
        CSphere3d a = s0, b = s1;
        scn->GetQueryScn()->TransformWorldSpaceSphereToScnSpace(&a);
        scn->GetQueryScn()->TransformWorldSpaceSphereToScnSpace(&b);
        return scn->ProcessIntersectionsWithMovingSphere(a, b, step, minStep, 1, rec, false);
    }
};

// Without member bits only triangles are looked for, and subtrees whose triangles lie out of
// reach can be left out without changing what is found.
template <class F>
void QueryDescend(CBinVolumeNode* node, const CSphere3d& q, bool trianglesOnly, F& test)
{
    test(node);
    for (CBinVolumeNode* child : node->m_child)
        if (child && child->HasSphere() && SpheresOverlap(child->m_sphere, q) &&
            (!trianglesOnly || child->SubtreeMayOverlap(q)))
            QueryDescend(child, q, trianglesOnly, test);
}
} // namespace

template <class Query>
bool CCollScn::RunQuery(Query& query, std::uint32_t mask, IOnCollision* receiver, bool trim)
{
    if (!m_root)
        return false;
    const CSphere3d q = query.Bound();
    CExtBinVolNode* home = FindNode(q);
    CDescBuilder build(this);
    CCollObjCollDesc* d = build.NewDesc(nullptr);
    if (!d)
        return false;
    bool found = false;
    const float made = Query::kMadeAtZero ? 0.0f : -1.0f;
    auto test = [&](CBinVolumeNode* node) {
        if (mask & 1u) {
            node->ForEachOverlapping(q, [&](int e) {
                const CSphere3d& bound = node->m_bounds[e];
                const int i = node->m_entries[e]->triangle;
                CTriangle* tri = Triangle(i);
                CVertex3d* v[3] = {Vertex(tri->index[0]), Vertex(tri->index[1]), Vertex(tri->index[2])};
                float time = 0;
                if (!query.Triangle(bound, *v[0], *v[1], *v[2], &time))
                    return true;
                found = true;
                const float at = made >= 0 ? made : time;
                CCollScnDesc* sd = build.SceneDesc(d, this, at);
                CCollSectionDesc* sec = sd ? build.SectionDesc(sd, Section(m_triangleInfo[i].section), at) : nullptr;
                return sec && build.AddTriangle(sec, time, tri, v);
            });
        }
        if (mask & ~1u) {
            static_cast<CExtBinVolNode*>(node)->m_members.ForEach([&](CCollObj* other) {
                if ((other->GetGroup() & mask) == 0)
                    return;
                const CCollMembership* om = other->Membership(this);
                if (!om || !SpheresOverlap(om->current, q))
                    return;
                float time = 0;
                if (!query.Member(om->current, &time))
                    return;
                if (CCollScn* own = other->GetCollScn()) {
                    if ((mask & 1u) && own->GetQueryScn()) {
                        CCollScnDescRecorder rec(d);
                        found = query.Sub(own, &rec) || found;
                    }
                    return;
                }
                found = true;
                CCollScnDesc* sd = build.SceneDesc(d, this, made >= 0 ? made : time);
                if (sd)
                    build.AddPartner(sd, time, other);
            });
        }
    };
    for (CBinVolumeNode* a = home->m_parent; a; a = a->m_parent)
        test(a);
    QueryDescend(home, q, (mask & ~1u) == 0, test);
    if (found) {
        const float t = EarliestTime(d);
        Lower(d->time, t);
        if (trim)
            TrimDesc(d, d->time);
        if (receiver && !d->scenes.IsEmpty())
            receiver->OnCollision(d);
    }
    DestroyDesc(d);
    return found;
}

bool CCollScn::ProcessIntersectionsWithSphere(const CSphere3d& sphere, std::uint32_t mask, IOnCollision* receiver,
                                              bool trim)
{
    CSphereQuery query{sphere};
    return RunQuery(query, mask, receiver, trim);
}

bool CCollScn::ProcessIntersectionsWithEdge(const CVertex3d& a, const CVertex3d& b, std::uint32_t mask,
                                            IOnCollision* receiver, bool trim)
{
    CEdgeQuery query{a, b};
    return RunQuery(query, mask, receiver, trim);
}

bool CCollScn::ProcessIntersectionsWithMovingSphere(const CSphere3d& start, const CSphere3d& end, float step,
                                                    float minStep, std::uint32_t mask, IOnCollision* receiver,
                                                    bool trim)
{
    CMovingQuery query{start, end, step, minStep};
    return RunQuery(query, mask, receiver, trim);
}

} // namespace CollSys
