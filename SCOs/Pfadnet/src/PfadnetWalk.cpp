// Walking a slave: a circle through every inner waypoint, straight tangents between them; each
// frame the slave gets a heading and, when its gait changes, its standard phase.
#include "Pfadnet.h"

#include <IRTS.h>
#include <ISCO_MotionControl.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>

#include <cmath>

namespace
{
// Lengths below this count as zero before a division, so no direction is taken from two points
// that practically coincide.
constexpr float kEpsilon = 1e-4f;

float PlaneLength(float x, float y)
{
    return std::sqrt(x * x + y * y);
}

// Writes out only on success: an object without the interface or without a position gives false,
// and the caller's value stays as it was.
bool PositionOf(Handle object, _Point3<float>& out)
{
    CSCOInterfacePtr<ISCO_RtsObject> rts(object);
    if (!rts || !rts->GetPos())
        return false;
    out = rts->GetPos()->m_Translation;
    return true;
}

// Never null, because the result goes to a %s in RtsMessage.
const char* SlaveName(Handle slave)
{
    const char* name = g_pRTS ? g_pRTS->GetName(slave) : nullptr;
    return name ? name : "unknown";
}

// The gait sits in bits 3 and 4 of the mode: 0x10 masks to 0x10 and shifts to 2, which sneaks.
// Gaits 0 and 3 both take the default and run.
ePHASETYPE PhaseOfGait(DWORD mode)
{
    switch ((mode & tagWayGraphEntry_mt::GaitMask) >> tagWayGraphEntry_mt::GaitShift)
    {
    case 1:
        return ePT_WALK;
    case 2:
        return ePT_SNEAK;
    default:
        return ePT_RUN;
    }
}
} // namespace

// A waypoint whose neighbours lie in opposite directions (or on it) has no bend: the waypoint
// itself stands in as the centre.
_Point3<float> Pfadnet::CalcMidPoint(const _Point3<float>& previous, const _Point3<float>& point,
                                     const _Point3<float>& next, float radius)
{
    // The two unit vectors add up to the bisector of the bend, and the centre lies |radius| along
    // it, so the circle passes through the waypoint. For (0,0), (100,0), (100,100) and radius 20
    // the sum is (-1,1) and the centre (85.86,14.14).
    float ux = previous.x - point.x, uy = previous.y - point.y;
    float wx = next.x - point.x, wy = next.y - point.y;
    const float lu = PlaneLength(ux, uy), lw = PlaneLength(wx, wy);
    if (lu < kEpsilon || lw < kEpsilon)
        return point;
    ux /= lu;
    uy /= lu;
    wx /= lw;
    wy /= lw;
    const float sx = ux + wx, sy = uy + wy;
    const float ls = PlaneLength(sx, sy);
    if (ls < kEpsilon)
        return point;
    const float r = std::fabs(radius);
    return _Point3<float>(point.x + r * sx / ls, point.y + r * sy / ls, point.z);
}

// The sign of a radius picks the side of contact: positive lies left of the direction c1 to c2,
// negative right of it, and opposite signs give the crossing tangent. With both radii 10 and the
// centres 100 apart along x, s is 0, the normal is (0,1) and the line runs from (0,10) to
// (100,10). Contacts are cut to whole units towards zero. Equal centres have no direction: false,
// with t1 and t2 untouched.
bool Pfadnet::CalcTangentCircleCircle(const _Point3<float>& c1, float r1, const _Point3<float>& c2, float r2,
                                      _Point3<float>& t1, _Point3<float>& t2)
{
    const float dx = c2.x - c1.x, dy = c2.y - c1.y;
    const float d = PlaneLength(dx, dy);
    if (d == 0)
        return false;
    float s = (r1 - r2) / d;
    // Circles that overlap so far that no outer tangent exists: the nearest one, not NaN.
    s = s > 1 ? 1 : (s < -1 ? -1 : s);
    const float c = std::sqrt(1 - s * s);
    const float ux = dx / d, uy = dy / d;
    const float nx = ux * s - uy * c;
    const float ny = uy * s + ux * c;
    t1 = _Point3<float>(std::trunc(c1.x + r1 * nx), std::trunc(c1.y + r1 * ny), c1.z);
    t2 = _Point3<float>(std::trunc(c2.x + r2 * nx), std::trunc(c2.y + r2 * ny), c2.z);
    return true;
}

bool Pfadnet::CalcTangentCirclePoint(const _Point3<float>& centre, float radius, const _Point3<float>& point,
                                     _Point3<float>& t)
{
    const float px = point.x - centre.x, py = point.y - centre.y;
    const float d = PlaneLength(px, py);
    if (d <= radius || d == 0)
        return false;
    // a is the distance from the centre to the chord through both contacts, h half that chord.
    // Radius 60 and a point 100 away give a = 36 and h = 48, so the contacts are (36,-48) and
    // (36,48).
    const float a = radius * radius / d;
    const float h = std::sqrt(std::fmax(0.0f, radius * radius - a * a));
    const float ux = px / d, uy = py / d;
    const float x1 = std::trunc(ux * a + uy * h), y1 = std::trunc(uy * a - ux * h);
    const float x2 = std::trunc(ux * a - uy * h), y2 = std::trunc(uy * a + ux * h);
    const float s = py * x1 - px * y1;
    // The cross product tells on which side of the line to the point the first contact lies, and
    // the radius sign then selects: for +60 above, s is 4800 and the second contact (36,48) is
    // taken, for -60 the first.
    const bool second = radius > 0 ? s >= 0 : s <= 0;
    t = _Point3<float>(centre.x + (second ? x2 : x1), centre.y + (second ? y2 : y1), centre.z);
    return true;
}

// The first and last waypoints have no bend, so they are their own centre. For inner ones the
// centre is rebuilt from the stored radius, which keeps only radii in the entry.
void Pfadnet::CalcMidPoint(const tagWayGraphEntry_mt& e, std::uint32_t k, _Point3<float>& centre, float& radius) const
{
    radius = e.radii[k];
    if (k == 0 || k + 1 >= e.pointCount)
    {
        centre = ToPoint(e.waypoints[k]);
        return;
    }
    centre = CalcMidPoint(ToPoint(e.waypoints[k - 1]), ToPoint(e.waypoints[k]), ToPoint(e.waypoints[k + 1]), radius);
}

void Pfadnet::CalcMidPoints(const tagWayGraphEntry_mt& e, std::uint32_t k, _Point3<float>& c1, _Point3<float>& c2,
                            float& r1, float& r2) const
{
    CalcMidPoint(e, k, c1, r1);
    // Circle k + 1 would lie past the arrays. Returning the same circle twice makes the tangent
    // calculation fail on distance 0, so the callers take their fallback.
    if (k + 1 >= tagWayGraphEntry_mt::MaxPoints)
    {
        c2 = c1;
        r2 = r1;
        return;
    }
    r2 = e.radii[k + 1];
    if (k + 2 >= e.pointCount)
        c2 = ToPoint(e.waypoints[k + 1]);
    else
        c2 = CalcMidPoint(ToPoint(e.waypoints[k]), ToPoint(e.waypoints[k + 1]), ToPoint(e.waypoints[k + 2]), r2);
}

// Must be called with i ascending, since it reads radius[i - 1] and builds the previous circle
// from it. The result is positive for a left bend and negative for a right one; ends, and bends
// whose next waypoint is in no triangle, get 0.
void Pfadnet::CalcCircleRadius(const tagVector* wp, float* radius, std::uint32_t i, std::uint32_t count) const
{
    if (i == 0 || i + 1 >= count)
    {
        radius[i] = 0;
        return;
    }
    const _Point3<float> a = ToPoint(wp[i - 1]), p = ToPoint(wp[i]), b = ToPoint(wp[i + 1]);
    const float rp = radius[i - 1];
    const _Point3<float> cp = i >= 2 ? CalcMidPoint(ToPoint(wp[i - 2]), a, p, rp) : a;
    std::uint32_t nb = CWGGraph::NoNode;
    if (!m_Graph.FindContainingNode(b.x, b.y, b.z, nb))
    {
        radius[i] = 0;
        return;
    }
    float r0 = std::fmin(160.0f, std::fmin((a - p).Length() / 2 - rp, (b - p).Length() / 2));
    if ((a.x - p.x) * (b.y - p.y) - (a.y - p.y) * (b.x - p.x) > 0)
        r0 = -r0;
    // Three halvings of the step search for a wide circle that stays on the graph. From r0 / 2 the
    // steps are r0 / 4, r0 / 8 and r0 / 16, so the result runs from r0 / 16 when no trial passes
    // to 15 / 16 of r0 when all do.
    float r = r0 / 2, step = r0 / 2;
    for (int n = 0; n < 3; ++n)
    {
        const _Point3<float> c = CalcMidPoint(a, p, b, r);
        step /= 2;
        _Point3<float> t1, t2, t3;
        std::uint32_t n1 = CWGGraph::NoNode, n2 = CWGGraph::NoNode, n3 = CWGGraph::NoNode;
        // Follows the walk in order: tangent from the previous circle, arc, tangent to the next
        // waypoint, taken as a point because its radius is not known yet. Each lookup must precede
        // the test that uses its node. Radii are negated since a left bend has its centre on the
        // left and is touched on its right side.
        const bool passed = CalcTangentCircleCircle(cp, -rp, c, -r, t1, t2) &&
                            m_Graph.FindContainingNode(t1.x, t1.y, t1.z, n1) &&
                            m_Graph.FindContainingNode(t2.x, t2.y, t2.z, n2) &&
                            m_Graph.Test2DLineWayGraph(t1.x, t1.y, n1, t2.x, t2.y, n2) &&
                            m_Graph.Test2DArcWayGraph(c.x, c.y, c.z, r, t1.x, t1.y, n1, t2.x, t2.y, n2) &&
                            CalcTangentCirclePoint(c, -r, b, t3) && m_Graph.FindContainingNode(t3.x, t3.y, t3.z, n3) &&
                            m_Graph.Test2DLineWayGraph(t3.x, t3.y, n3, b.x, b.y, nb);
        r += passed ? step : -step;
    }
    radius[i] = r;
}

// A vector that is not finite or practically zero has no heading, so the slave keeps its old one.
void Pfadnet::TurnSlaveTo(ISCO_MotionControl* control, float dx, float dy) const
{
    if (!control || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    if (std::fabs(dx) >= 0.001f || std::fabs(dy) >= 0.001f)
        control->Turn(std::atan2(dy, dx));
}

// A dot product, not a length: it is scaled by the length of (dx, dy), and callers use its sign.
// Positive means the point is still ahead, zero or less that the slave has reached or passed it,
// even off the line.
float Pfadnet::GetDistanceToPoint(Handle object, float px, float py, float dx, float dy) const
{
    _Point3<float> s;
    if (!PositionOf(object, s))
        return 0;
    return (px - s.x) * dx + (py - s.y) * dy;
}

void Pfadnet::StartWalking(Entry& entry, ISCO_MotionControl* control, DWORD mode)
{
    const ePHASETYPE phase = PhaseOfGait(mode);
    if (entry.phase != static_cast<DWORD>(phase) && control && !control->SetStdPhase(phase, 1.0f, 1.0f))
        RtsMessage(2, "Pfadnet::StartWalking", "Can't set standardphase %d in object %s.", static_cast<int>(phase),
                   SlaveName(Handle(entry.record.slave)));
    // Stored even when SetStdPhase failed, so a refused phase is reported once and not again on
    // each call with the same gait.
    entry.phase = static_cast<DWORD>(phase);
    m_dwCurStdPhase = entry.phase;
}

// Phase 0 marks an entry that has no gait set, so a second Stop leaves the object alone.
void Pfadnet::Stop(Entry& entry, ISCO_MotionControl* control)
{
    if (entry.phase != 0 && control && !control->SetStdPhase(ePT_DEFAULT, 0.0f, 1.0f))
        RtsMessage(2, "Pfadnet::Stop", "Can't set default phase in object %s.", SlaveName(Handle(entry.record.slave)));
    entry.phase = 0;
    m_dwCurStdPhase = 0;
}

// An even step 2k is the straight from circle k to circle k + 1, an odd step 2k + 1 the arc round
// waypoint k + 1. One call advances by one step at most, then DoNextMovement sets the heading for
// the step now current.
void Pfadnet::PlanNextMovement(Entry& entry)
{
    tagWayGraphEntry_mt& e = entry.record;
    if (e.pointCount == 0)
    {
        DoNextMovement(entry);
        return;
    }
    const Handle slave(e.slave);
    if (!slave.QueryInterface(ID_ISCO_RtsObject, nullptr))
        return;
    const std::uint32_t k = e.step >> 1;
    if (k + 1 >= e.pointCount)
    {
        DoNextMovement(entry);
        return;
    }
    const _Point3<float> a = ToPoint(e.waypoints[k]), b = ToPoint(e.waypoints[k + 1]);
    _Point3<float> c1, c2, t1, t2;
    float r1 = 0, r2 = 0;
    if (e.step % 2 == 0)
    {
        CalcMidPoints(e, k, c1, c2, r1, r2);
        if (!CalcTangentCircleCircle(c1, -r1, c2, -r2, t1, t2))
            t2 = b;
        if (GetDistanceToPoint(slave, t2.x, t2.y, b.x - a.x, b.y - a.y) <= 0)
            ++e.step;
    }
    else
    {
        // The arc ends where the tangent to the following circle begins, so the pair starts at
        // waypoint k + 1 here.
        CalcMidPoints(e, (e.step + 1) >> 1, c1, c2, r1, r2);
        if (!CalcTangentCircleCircle(c1, -r1, c2, -r2, t1, t2))
        {
            t1 = c1;
            t2 = c2;
        }
        if (GetDistanceToPoint(slave, t1.x, t1.y, t2.x - t1.x, t2.y - t1.y) <= 0)
            ++e.step;
    }
    DoNextMovement(entry);
}

void Pfadnet::DoNextMovement(Entry& entry)
{
    tagWayGraphEntry_mt& e = entry.record;
    const Handle slave(e.slave);
    _Point3<float> s;
    if (!PositionOf(slave, s))
        return;
    CSCOInterfacePtr<ISCO_MotionControl> control(slave);
    if (!control)
    {
        RtsMessage(2, "Pfadnet::DoNextMovement", "SCO has no Motion interface");
        return;
    }
    // With 3 points, steps 0, 1 and 2 are walked and step 3 gives 2 + 1 >= 3, the end. A count of
    // 0 also lands here, but ended is then false, so clearing the count silences later calls.
    if (((e.step + 1) >> 1) + 1 >= e.pointCount)
    {
        // The activator learns of the arrival once, when a walk really ends.
        // A walk cut at the path limit goes on from where it ended, so it is no arrival.
        const bool ended = e.pointCount != 0 && !(e.mode & tagWayGraphEntry_mt::Cut);
        e.pointCount = 0;
        if (ended && !Handle(e.activator).IsNull())
            g_pRTS->Activate(slave, Handle(e.activator), true, true);
        return;
    }
    if (e.step % 2 == 0)
    {
        const std::uint32_t k = e.step >> 1;
        _Point3<float> c1, c2, t1, t2;
        float r1 = 0, r2 = 0;
        CalcMidPoints(e, k, c1, c2, r1, r2);
        if (!CalcTangentCircleCircle(c1, -r1, c2, -r2, t1, t2))
            t2 = ToPoint(e.waypoints[k + 1]);
        // Aimed from the present position on each call, so a slave that drifted off the line still
        // heads for the contact point.
        TurnSlaveTo(control, t2.x - s.x, t2.y - s.y);
        return;
    }
    _Point3<float> c;
    float r = 0;
    CalcMidPoint(e, (e.step >> 1) + 1, c, r);
    const float vx = s.x - c.x, vy = s.y - c.y;
    const float lv = PlaneLength(vx, vy);
    if (lv < kEpsilon)
    {
        // On the centre itself: aim at the next waypoint.
        const tagVector& next = e.waypoints[(e.step >> 1) + 2 < e.pointCount ? (e.step >> 1) + 2 : e.pointCount - 1];
        TurnSlaveTo(control, next.x - s.x, next.y - s.y);
        return;
    }
    // q is the point of the circle nearest the slave and t the tangent there, counter-clockwise
    // for r >= 0, clockwise otherwise. With centre (0,0), r = 50 and the slave at (60,0), q is
    // (50,0) and t (0,50), so it turns along (-10,50000). A radius of 0 makes t vanish and leaves
    // the centre as the aim.
    const float f = std::fabs(r) / lv;
    const float qx = c.x + f * vx, qy = c.y + f * vy;
    const float tx = r >= 0 ? -vy * f : vy * f;
    const float ty = r >= 0 ? vx * f : -vx * f;
    TurnSlaveTo(control, qx + 1000 * tx - s.x, qy + 1000 * ty - s.y);
}
