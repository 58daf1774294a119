// Proofs that a member's later searches in a frame can find nothing, so that they are skipped.
//
// A frame searches every pending mover again in each pass, from the time of the pass's
// contact on; most movers met nothing in the pass before and go on along the same path. Two
// facts, once shown for such a member, hold until its sweep leaves the region they were shown
// for:
// - triangles: every triangle the walk could meet lies, with room to spare, on one side of a
//   capsule around the sweep's path, farther from it than any sample sphere reaches; a sweep
//   whose start and end spheres lie in the capsule takes all its samples inside it, so none
//   of them touches a triangle;
// - partners: no other member's sweep comes near a sphere around the member's sweep; members
//   whose sweeps grow afterwards are logged and looked at again, and the others only shrink
//   (or creep by less than the growth room a pass), so they stay clear.
// The rooms cover the rounding of the float tests and the drift of the sampling steps; where
// they might not (slivers, many samples, far-away members), no proof is made.
#include "CCollObj.h"
#include "CCollScn.h"
#include "CCollSys.h"
#include "FlatTree.h"
#include "Geometry.h"
#include "MemberGrid.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace CollSys
{

namespace
{
constexpr int kMaxSamples = 1024;

struct CPoint
{
    double x, y, z;
};

CPoint P(const CVertex3d& v)
{
    return {v.x, v.y, v.z};
}
CPoint Sub(const CPoint& a, const CPoint& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const CPoint& a, const CPoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
CPoint Cross(const CPoint& a, const CPoint& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const CPoint& a)
{
    return std::sqrt(Dot(a, a));
}
double Magnitude(const CPoint& a)
{
    return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
}
bool Finite(const CPoint& a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// The radius the tests may take the sphere to have: its radius or the root of its square.
double Reach(const CSphere3d& s)
{
    const double r = s.radius;
    const double q = s.radiusSq > 0 ? std::sqrt(double(s.radiusSq)) : 0.0;
    return std::max(r, q);
}

// Distance from p to the segment a-b.
double DistanceToSegment(const CPoint& p, const CPoint& a, const CPoint& b)
{
    const CPoint ab = Sub(b, a);
    const double len = Dot(ab, ab);
    double t = len > 0 ? Dot(Sub(p, a), ab) / len : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return Length(Sub(p, {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t}));
}

} // namespace

bool CCollScn::SearchesRepeat() const
{
    return m_system && m_system->SearchesRepeat();
}

void CCollScn::GrowthLogOfThisFrame()
{
    const std::uint32_t frame = m_system ? m_system->FrameNumber() : 0;
    if (m_growthFrame != frame)
    {
        m_growthLog.clear();
        m_growthFrame = frame;
    }
}

void CCollScn::NoteSweepGrown(int memberHandle)
{
    GrowthLogOfThisFrame();
    m_growthLog.push_back(memberHandle);
}

CCollScn::CRememberedSweep* CCollScn::ProofRecord(int memberHandle)
{
    if (!m_system || memberHandle < 0)
        return nullptr;
    if (static_cast<std::size_t>(memberHandle) >= m_sweeps.size())
        m_sweeps.resize(static_cast<std::size_t>(memberHandle) + 1);
    return &m_sweeps[static_cast<std::size_t>(memberHandle)];
}

bool CCollScn::TrianglesProvenClear(const CCollMembership& m, const CCollObj* obj) const
{
    const int h = m.memberHandle;
    if (!m_system || h < 0 || static_cast<std::size_t>(h) >= m_sweeps.size())
        return false;
    const CRememberedSweep& memo = m_sweeps[h];
    if (memo.trianglesClearFrame == 0 || memo.trianglesClearFrame != m_system->FrameNumber() ||
        memo.clearStep != obj->m_stepLength)
        return false;
    const CPoint c1{memo.capsule[0], memo.capsule[1], memo.capsule[2]};
    const CPoint c2{memo.capsule[3], memo.capsule[4], memo.capsule[5]};
    const double radius = memo.capsule[6];
    for (const CSphere3d* s : {&m.start, &m.end})
    {
        const CPoint c = P(s->centre);
        if (!Finite(c) || !(DistanceToSegment(c, c1, c2) + Reach(*s) <= radius))
            return false;
    }
    return true;
}

void CCollScn::ProveTrianglesClear(const CCollMembership& m, const CCollObj* obj)
{
    CRememberedSweep* record = m_flat ? ProofRecord(m.memberHandle) : nullptr;
    const std::uint32_t frame = record ? m_system->FrameNumber() : 0;
    if (!record || record->trianglesTried == frame)
        return;
    CRememberedSweep& memo = *record;
    memo.trianglesTried = frame;
    memo.trianglesClearFrame = 0;

    const CPoint c1 = P(m.start.centre), c2 = P(m.end.centre);
    if (!Finite(c1) || !Finite(c2))
        return;
    const double scale = m_boundScale;
    const double r = std::max(Reach(m.start), Reach(m.end));
    if (!std::isfinite(r))
        return;
    // Room for the member to slow down or turn a little in later passes.
    const double radius = r * 1.1 + 1e-4 * (scale + r) + 1e-6;
    const double length = Length(Sub(c2, c1));
    const double step = obj->m_stepLength;
    const double samples = step > 0 ? (length + 2 * radius) / step + 2 : 2;
    if (!(samples <= kMaxSamples))
        return;
    const double size = std::max({Magnitude(c1), Magnitude(c2), scale});
    // Float tests of a sample against a triangle's plane, and the sampling's running sums.
    const double slack = 1e-4 * (size + radius + length) + samples * 4e-7 * (size + length + radius) + 1e-6;

    // Every entry of the tree whose bound comes near the capsule: whatever node a later
    // walk starts from, the entries it tests that a sample can touch are among them.
    const CPoint mid{(c1.x + c2.x) / 2, (c1.y + c2.y) / 2, (c1.z + c2.z) / 2};
    const double around = (length / 2 + radius) * (1 + 1e-6) + 1e-4 * (size + length + radius) + 1e-6;
    if (!(around < 1e30))
        return;
    const float ar = static_cast<float>(around);
    const CSphere3d near{
        {static_cast<float>(mid.x), static_cast<float>(mid.y), static_cast<float>(mid.z)}, ar, ar * ar};
    if (m_proofPlanes.empty() && !MakeProofPlanes())
        return;
    const double clear = radius + slack;
    bool proved = true;
    m_flat->WalkForSweep(
        0, near,
        [&](CBinVolumeNode* node, int number)
        {
            if (!proved)
                return;
            m_flat->ForEachOverlapping(
                number, near,
                [&](int e)
                {
                    const int i = node->m_entries[e]->triangle;
                    if (i < 0 || static_cast<std::size_t>(i) >= m_proofPlanes.size() || !m_proofPlanes[i].usable)
                        return proved = false;
                    const CProofPlane& p = m_proofPlanes[i];
                    const double d1 =
                        double(p.normal[0]) * c1.x + double(p.normal[1]) * c1.y + double(p.normal[2]) * c1.z - p.offset;
                    const double d2 =
                        double(p.normal[0]) * c2.x + double(p.normal[1]) * c2.y + double(p.normal[2]) * c2.z - p.offset;
                    if (!((d1 > clear && d2 > clear) || (d1 < -clear && d2 < -clear)))
                        return proved = false;
                    return true;
                });
        });
    if (!proved)
        return;
    memo.trianglesClearFrame = frame;
    memo.clearStep = obj->m_stepLength;
    const double capsule[7] = {c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, radius};
    std::copy(capsule, capsule + 7, memo.capsule);
}

bool CCollScn::MakeProofPlanes()
{
    try
    {
        m_proofPlanes.assign(static_cast<std::size_t>(m_triangleCount > 0 ? m_triangleCount : 0), CProofPlane{});
    }
    catch (const std::bad_alloc&)
    {
        m_proofPlanes.clear();
        return false;
    }
    for (int i = 0; i < m_triangleCount; ++i)
    {
        const CTriangle* t = Triangle(i);
        const CVertex3d* v[3] = {TriangleVertex(t, 0), TriangleVertex(t, 1), TriangleVertex(t, 2)};
        CProofPlane& p = m_proofPlanes[static_cast<std::size_t>(i)];
        if (!v[0] || !v[1] || !v[2])
            continue;
        const CPoint a = P(*v[0]);
        const CPoint e1 = Sub(P(*v[1]), a), e2 = Sub(P(*v[2]), a);
        const CPoint n = Cross(e1, e2);
        const double nl = Length(n);
        if (!(nl > 1e-2 * Length(e1) * Length(e2)) || !std::isfinite(nl))
            continue;
        const CPoint u{n.x / nl, n.y / nl, n.z / nl};
        p.normal[0] = static_cast<float>(u.x);
        p.normal[1] = static_cast<float>(u.y);
        p.normal[2] = static_cast<float>(u.z);
        p.offset = static_cast<float>(Dot(u, a));
        p.usable = true;
    }
    return true;
}

bool CCollScn::PartnersProvenClear(const CCollMembership& m)
{
    const int h = m.memberHandle;
    if (!m_system || h < 0 || static_cast<std::size_t>(h) >= m_sweeps.size())
        return false;
    CRememberedSweep& memo = m_sweeps[h];
    const std::uint32_t frame = m_system->FrameNumber();
    if (memo.partnersClearFrame == 0 || memo.partnersClearFrame != frame || m_growthFrame != frame ||
        m_passes - memo.partnersPass > kMaxProofPasses)
        return false;
    const CPoint centre{memo.partnerReach[0], memo.partnerReach[1], memo.partnerReach[2]};
    const double reach = memo.partnerReach[3];
    const CPoint own = P(m.sweep.centre);
    if (!Finite(own) || !(Length(Sub(own, centre)) + m.sweep.radius <= reach))
        return false;
    for (std::size_t i = memo.partnersLogMark; i < m_growthLog.size(); ++i)
    {
        const int g = m_growthLog[i];
        if (g == h)
            continue;
        const auto* node = m_members.Get<DataTypes::TCDblNode<CCollObj>>(g);
        const CCollMembership* om = node && node->element ? node->element->Membership(this) : nullptr;
        if (!om || om->memberHandle != g)
            continue;
        const CPoint c = P(om->sweep.centre);
        if (!Finite(c) || !(Magnitude(c) + om->sweep.radius <= memo.partnerExtent) ||
            !(Length(Sub(c, centre)) > double(om->sweep.radius) + reach + memo.partnerMargin))
        {
            memo.partnersClearFrame = 0;
            return false;
        }
    }
    memo.partnersLogMark = m_growthLog.size();
    return true;
}

void CCollScn::ProvePartnersClear(const CCollMembership& m)
{
    const int h = m.memberHandle;
    CRememberedSweep* record = m_grid ? ProofRecord(h) : nullptr;
    const std::uint32_t frame = record ? m_system->FrameNumber() : 0;
    if (!record || record->partnersTried == frame)
        return;
    CRememberedSweep& memo = *record;
    memo.partnersTried = frame;
    memo.partnersClearFrame = 0;
    FileMembers();
    GrowthLogOfThisFrame();
    const CPoint own = P(m.sweep.centre);
    const double r = m.sweep.radius;
    if (!Finite(own) || !(r >= 0) || !std::isfinite(r))
        return;
    const double scale = m_boundScale;
    const double extent = scale + Magnitude(own) + r;
    const double creep = kMaxProofPasses * GrowthRoom();
    // Room for the member's own sweep to creep, and for every other's.
    const double reach = r + 1e-4 * extent + creep + 1e-6;
    const double margin = 2e-4 * extent + creep + 1e-6;
    const double limit = 4 * (extent + reach);
    const float query = static_cast<float>((reach + margin) * (1 + 1e-6) + 1e-6);
    bool clear = true;
    m_grid->ForEachNear(CSphere3d{m.sweep.centre, query, query * query},
                        [&](int g)
                        {
                            if (!clear || g == h)
                                return;
                            const auto* node = m_members.Get<DataTypes::TCDblNode<CCollObj>>(g);
                            const CCollMembership* om =
                                node && node->element ? node->element->Membership(this) : nullptr;
                            if (!om || om->memberHandle != g)
                                return;
                            const CPoint c = P(om->sweep.centre);
                            if (!Finite(c) || !(Magnitude(c) + om->sweep.radius <= limit) ||
                                !(Length(Sub(c, own)) > double(om->sweep.radius) + reach + margin))
                                clear = false;
                        });
    if (!clear)
        return;
    memo.partnersClearFrame = frame;
    memo.partnersPass = m_passes;
    memo.partnersLogMark = m_growthLog.size();
    memo.partnerReach[0] = own.x;
    memo.partnerReach[1] = own.y;
    memo.partnerReach[2] = own.z;
    memo.partnerReach[3] = reach;
    memo.partnerMargin = margin;
    memo.partnerExtent = limit;
}

} // namespace CollSys
