// One-off intersection queries of a sphere, a segment or a moving sphere against a scene.
#include "CCollObj.h"
#include "CCollScn.h"
#include "DescBuilder.h"
#include "FlatTree.h"
#include "Geometry.h"
#include "Walks.h"

#include <cmath>
#include <utility>

namespace CollSys
{

namespace
{
// Merges what a query of a brush's scene found into the description of the outer query.
class CCollScnDescRecorder : public IOnCollision
{
public:
    explicit CCollScnDescRecorder(CCollObjCollDesc* target) : m_target(target) {}

    // Takes ownership of the first scene description in r. Every way out then either links it into
    // the target's list or deletes it. An empty list leaves the target untouched.
    void OnCollision(CCollObjCollDesc* r) override
    {
        auto* first = r->scenes.GetFirstNode();
        if (!first)
            return;
        CCollScnDesc* in = first->element;
        // Detaching it here keeps it alive: the inner query destroys r as soon as this call
        // returns.
        DataTypes::CPooledList<CCollScnDesc>::Remove(first);
        Lower(m_target->time, in->time);
        CCollScnDesc* mine = nullptr;
        DataTypes::TCDblNode<CCollScnDesc>* mineNode = nullptr;
        // The list ends in a tail node whose next is null, so testing n->next stops the loop
        // before an element is read from it.
        for (auto* n = m_target->scenes.GetFirstNode(); n && n->next; n = n->next)
            if (n->element->scene->GetHandle() == in->scene->GetHandle())
            {
                mine = n->element;
                mineNode = n;
                break;
            }
        if (!mine)
        {
            // If the node cannot be added, nobody else holds the description, so it has to be
            // deleted here.
            if (!m_target->scenes.PushBack(in, &in->scene->Pools().scnDescNodes))
                MemoryManagement::PoolDelete(in);
            return;
        }
        // One description per scene is kept, and the earlier contact wins. With mine at 0.2 and in
        // at 0.5, in is dropped; with the times swapped, in takes over; at equal times the two are
        // merged.
        if (mine->time < in->time)
        {
            MemoryManagement::PoolDelete(in);
        }
        else if (mine->time == in->time)
        {
            MoveMissing(in->sections, mine->sections,
                        [](CCollSectionDesc* a, CCollSectionDesc* b) { return a->section == b->section; });
            MoveMissing(in->partners, mine->partners,
                        [](CCollPartnerDesc* a, CCollPartnerDesc* b) { return a->object == b->object; });
            MemoryManagement::PoolDelete(in);
        }
        else
        {
            // The list node stays where it is and only its element is exchanged, so no node has to
            // be allocated and this step cannot fail.
            mineNode->element = in;
            MemoryManagement::PoolDelete(mine);
        }
    }

private:
    // Moves from one list to the other those elements for which same finds no match in the target.
    // Matches stay behind in from, whose owner the caller then deletes. Nodes are moved rather
    // than copied, so nothing is allocated.
    template <class T, class Same> static void MoveMissing(COwningList<T>& from, COwningList<T>& to, Same same)
    {
        for (auto* n = from.GetFirstNode(); n && n->next;)
        {
            // Read before the move, because relinking makes n->next point at the target's tail.
            auto* next = n->next;
            bool known = false;
            to.ForEach([&](T* x) { known = known || same(x, n->element); });
            if (!known)
            {
                DataTypes::CPooledList<T>::Unlink(n);
                // Relink the same node before the target's tail.
                n->previous = to.Tail()->previous;
                n->next = to.Tail();
                // This must come before the tail's previous is overwritten, since that pointer is
                // the only way to the old last node.
                to.Tail()->previous->next = n;
                to.Tail()->previous = n;
            }
            n = next;
        }
    }

    CCollObjCollDesc* m_target;
};

// A query type supplies RunQuery with its geometry: a bounding sphere for the walk, exact tests
// for triangles and members, pruning tests for subtrees, and Sub to repeat the query inside
// another object's scene.
struct CSphereQuery
{
    template <class F> void ForEachEntry(const CBinVolumeNode* node, const CSphere3d& q, F&& f) const
    {
        node->ForEachOverlapping(q, f);
    }
    CSphere3d sphere;
    static constexpr bool kMadeAtZero = true;
    CSphere3d Bound() const { return sphere; }
    bool Triangle(const CSphere3d&, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c, float* time) const
    {
        // The test reports the edges and vertices touched, but only its yes or no is used here.
        bool e[3], v[3];
        *time = 0;
        return IntersectSphereTriangle(sphere, a, b, c, e, v);
    }
    // RunQuery has already checked the member's sphere against Bound(), which is this very sphere,
    // so nothing is left to test.
    bool Member(const CSphere3d&, float* time) const
    {
        *time = kNoContactTime;
        return true;
    }
    bool MayCrossOwn(const CBinVolumeNode*) const { return true; }
    bool MayCrossSubtree(const CBinVolumeNode* n, const CSphere3d& q) const { return n->SubtreeMayOverlap(q); }
    static constexpr bool kNearFirst = false;
    bool Reaches(const CBinVolumeNode*, float*) const { return true; }
    bool Sub(CCollScn* scn, CCollScnDescRecorder* rec) const
    {
        // Works on a copy because the transform changes the sphere in place. Mask 1 asks for
        // triangles only, and trimming is left to the outer query, which sees the merged result.
        CSphere3d s = sphere;
        scn->GetQueryScn()->TransformWorldSpaceSphereToScnSpace(&s);
        return scn->ProcessIntersectionsWithSphere(s, 1, rec, false);
    }
};

struct CEdgeQuery
{
    template <class F> void ForEachEntry(const CBinVolumeNode* node, const CSphere3d& q, F&& f) const
    {
        node->ForEachCrossing(reach, q, f);
    }
    CVertex3d a, b;
    CSegmentReach reach;
    static constexpr bool kMadeAtZero = false;
    // The smallest sphere around the segment: its midpoint and half its length. From (0,0,0) to
    // (6,8,0) that is centre (3,4,0) and radius 5.
    CSphere3d Bound() const { return MakeSphere((a + b) * 0.5f, std::sqrt(DistanceSq(a, b)) * 0.5f); }
    bool Triangle(const CSphere3d&, const CVertex3d& p, const CVertex3d& q, const CVertex3d& r, float* time) const
    {
        return IntersectSegmentTriangle(a, b, p, q, r, time);
    }
    bool Member(const CSphere3d& s, float* time) const
    {
        // Comparing squared values avoids a root, and a segment that just touches the sphere
        // counts as a hit.
        return SegmentPointDistanceSq(s.centre, a, b, time) <= s.radiusSq;
    }
    // A triangle the segment crosses lies within reach of the segment itself, which for a long
    // segment is far less than its bounding sphere.
    bool MayCrossOwn(const CBinVolumeNode* n) const { return n->OwnMayCross(reach); }
    bool MayCrossSubtree(const CBinVolumeNode* n, const CSphere3d&) const { return n->SubtreeMayCross(reach); }
    static constexpr bool kNearFirst = true;
    // Where the segment reaches the subtree's triangles, or false when it cannot.
    bool Reaches(const CBinVolumeNode* n, float* enter) const { return n->SubtreeMayCross(reach, enter); }
    bool Sub(CCollScn* scn, CCollScnDescRecorder* rec) const
    {
        CVertex3d p = a, q = b;
        scn->GetQueryScn()->TransformWorldSpaceEdgeToScnSpace(&p, &q);
        return scn->ProcessIntersectionsWithEdge(p, q, 1, rec, false);
    }
};

struct CMovingQuery
{
    template <class F> void ForEachEntry(const CBinVolumeNode* node, const CSphere3d& q, F&& f) const
    {
        node->ForEachOverlapping(q, f);
    }
    CSphere3d s0, s1;
    float step, minStep;
    static constexpr bool kMadeAtZero = false;
    // A sphere that holds both end positions also holds the straight path between them, so one
    // bound serves the whole movement.
    CSphere3d Bound() const { return MergeSpheres(s0, s1); }
    bool Triangle(const CSphere3d& bound, const CVertex3d& a, const CVertex3d& b, const CVertex3d& c, float* time) const
    {
        bool e[3], v[3];
        return SweepSphereTriangle(s0, s1, bound, a, b, c, step, minStep, time, e, v);
    }
    bool Member(const CSphere3d& s, float* time) const
    {
        *time = SweepSphereSphere(s, s0, s1);
        // A negative time means no contact; 0 is a contact at the start and counts.
        return *time >= 0;
    }
    bool MayCrossOwn(const CBinVolumeNode*) const { return true; }
    bool MayCrossSubtree(const CBinVolumeNode* n, const CSphere3d& q) const { return n->SubtreeMayOverlap(q); }
    static constexpr bool kNearFirst = false;
    bool Reaches(const CBinVolumeNode*, float*) const { return true; }
    bool Sub(CCollScn* scn, CCollScnDescRecorder* rec) const
    {
        CSphere3d a = s0, b = s1;
        scn->GetQueryScn()->TransformWorldSpaceSphereToScnSpace(&a);
        scn->GetQueryScn()->TransformWorldSpaceSphereToScnSpace(&b);
        return scn->ProcessIntersectionsWithMovingSphere(a, b, step, minStep, 1, rec, false);
    }
};

// Without member bits only triangles are looked for, and subtrees whose triangles lie out of
// reach can be left out without changing what is found. The test returns false to end the walk.
template <class Query, class F>
bool QueryDescend(CBinVolumeNode* node, const CSphere3d& q, const Query& query, bool trianglesOnly, F& test)
{
    // The node is tested before its children, and a false from any depth ends the whole walk. A
    // child that is merely pruned does not: its sibling is still visited.
    if (!test(node))
        return false;
    const bool plain = Detail::g_plainWalks;
    for (CBinVolumeNode* child : node->m_child)
        if (child && child->HasSphere() &&
            (!trianglesOnly || (plain ? child->SubtreeMayOverlap(q) : query.MayCrossSubtree(child, q))) &&
            SpheresOverlap(child->m_sphere, q))
            if (!QueryDescend(child, q, query, trianglesOnly, test))
                return false;
    return true;
}

// The same set of nodes for a search whose order does not matter, the nearer child first so
// that a segment meets its first triangle early.
template <class Query, class F>
bool AnyOrderDescend(CBinVolumeNode* node, const CSphere3d& q, const Query& query, F& test)
{
    if (!test(node))
        return false;
    CBinVolumeNode* next[2];
    float enter[2];
    int count = 0;
    for (CBinVolumeNode* child : node->m_child)
        if (child && child->HasSphere() && query.Reaches(child, &enter[count]) && SpheresOverlap(child->m_sphere, q))
            next[count++] = child;
    // Entries at 0.6 and 0.2 are swapped so that the child at 0.2 goes first. The enter values are
    // not read again and need no swap.
    if (count == 2 && enter[1] < enter[0])
        std::swap(next[0], next[1]);
    for (int i = 0; i < count; ++i)
        if (!AnyOrderDescend(next[i], q, query, test))
            return false;
    return true;
}
} // namespace

// Bit 1 of the mask asks for this scene's triangles, the other bits select member groups. The walk
// gathers hits in one description, which is trimmed if asked, shown to the receiver and destroyed.
// The result tells whether anything was hit.
template <class Query> bool CCollScn::RunQuery(Query& query, std::uint32_t mask, IOnCollision* receiver, bool trim)
{
    if (!m_root)
        return false;
    const CSphere3d q = query.Bound();
    // True when no bit but the lowest is set: mask 1 gives true, mask 6 gives false.
    const bool trianglesOnly = (mask & ~1u) == 0;
    // Looking only for triangles with nobody to tell, the first one found is the whole answer,
    // and the order of the walk does not matter. The home node's ancestors and the subtrees
    // below it whose spheres q overlaps are what a walk down from the root meets as well: q
    // does not overlap the sphere of any subtree that the way down to the home leaves aside.
    const bool plain = Detail::g_plainWalks;
    const bool anyHit = trianglesOnly && !receiver && !plain;
    // Starting at the root leaves the ancestor loop below with nothing to do.
    CExtBinVolNode* home = anyHit ? m_root : FindNode(q);
    CDescBuilder build(this);
    CCollObjCollDesc* d = build.NewDesc(nullptr);
    if (!d)
        return false;
    bool found = false;
    // A value of -1 marks that scene descriptions take the time of the hit itself; otherwise they
    // are all filed under 0.
    const float made = Query::kMadeAtZero ? 0.0f : -1.0f;
    auto test = [&](CBinVolumeNode* node)
    {
        if ((mask & 1u) && (plain || query.MayCrossOwn(node)))
        {
            auto entry = [&](int e)
            {
                const CSphere3d& bound = node->m_bounds[e];
                const int i = node->m_entries[e]->triangle;
                CTriangle* tri = Triangle(i);
                CVertex3d* v[3] = {Vertex(tri->index[0]), Vertex(tri->index[1]), Vertex(tri->index[2])};
                float time = 0;
                // Returning true asks for the next entry, false stops this node's entries.
                if (!query.Triangle(bound, *v[0], *v[1], *v[2], &time))
                    return true;
                // Set before the description is built, so the answer does not depend on whether
                // building succeeds.
                found = true;
                if (anyHit)
                    return false;
                // The scene and section are filed under this time, while the triangle keeps its
                // own.
                const float at = made >= 0 ? made : time;
                CCollScnDesc* sd = build.SceneDesc(d, this, at);
                CCollSectionDesc* sec = sd ? build.SectionDesc(sd, Section(m_triangleInfo[i].section), at) : nullptr;
                return sec && build.AddTriangle(sec, time, tri, v);
            };
            if (plain)
                node->ForEachOverlapping(q, entry);
            else
                query.ForEachEntry(node, q, entry);
        }
        if (mask & ~1u)
        {
            static_cast<CExtBinVolNode*>(node)->m_members.ForEach(
                [&](CCollObj* other)
                {
                    // One shared bit is enough: group 4 passes mask 6, group 8 does not.
                    if ((other->GetGroup() & mask) == 0)
                        return;
                    // The sphere tested is the one the object has in this scene; without a
                    // membership here it is skipped.
                    const CCollMembership* om = other->Membership(this);
                    if (!om || !SpheresOverlap(om->current, q))
                        return;
                    float time = 0;
                    if (!query.Member(om->current, &time))
                        return;
                    // An object with a scene of its own is never reported as a partner. Its
                    // triangles are searched instead, and only if the mask asks for triangles.
                    if (CCollScn* own = other->GetCollScn())
                    {
                        if ((mask & 1u) && own->GetQueryScn())
                        {
                            CCollScnDescRecorder rec(d);
                            // Sub stands on the left so that it runs even when something was
                            // already found; otherwise later objects' hits would be missing from
                            // the description.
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
        return !(anyHit && found);
    };
    bool going = true;
    // Triangles and members held above the home node can overlap q as well, so each ancestor is
    // tested on its own, without going into its other children.
    for (CBinVolumeNode* a = home->m_parent; a && going; a = a->m_parent)
        going = test(a);
    if (going && anyHit && Query::kNearFirst)
        AnyOrderDescend(home, q, query, test);
    else if (going)
        QueryDescend(home, q, query, trianglesOnly, test);
    if (found)
    {
        // Taken after the walk, when hits from inner scenes have been merged, so trimming compares
        // against the earliest time of all.
        const float t = EarliestTime(d);
        Lower(d->time, t);
        if (trim)
            TrimDesc(d, d->time);
        // A hit can be found and still leave no scene description, in which case the receiver is
        // not called although the result is true.
        if (receiver && !d->scenes.IsEmpty())
            receiver->OnCollision(d);
    }
    // The description lives only until here, so a receiver must detach what it wants to keep
    // during its call.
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
    // The reach is computed once and shared by all node tests of the walk and by the flat tree.
    CEdgeQuery query{a, b, CSegmentReach(a, b)};
    // Only whether a triangle is crossed, with nobody to tell: the walk's answer alone, which
    // the tree's flat copy gives without a description.
    if (m_root && (mask & ~1u) == 0 && !receiver && !Detail::g_plainWalks && m_flat)
        return (mask & 1u) && m_flat->AnySegmentHit(a, b, query.reach, query.Bound());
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
