// The editor drawing and the bounds of camera paths and their waypoints. Everything is drawn in
// world coordinates through the render utilities; the drawing parameter is not needed.
#include "SCOOkularisPath.h"
#include "SCOOkularisWaypoint.h"

#include <Pixelwerk.h>

#include <cmath>

namespace
{
// Serves both as the per-axis tolerance for equal points and as the small step back from a part's
// end.
constexpr float kEpsilon = 0.000001f;

bool Agree(const _Point3<float>& a, const _Point3<float>& b)
{
    // Each axis is tested on its own, so the points agree within a small cube, not within a
    // distance.
    return std::fabs(a.x - b.x) <= kEpsilon && std::fabs(a.y - b.y) <= kEpsilon && std::fabs(a.z - b.z) <= kEpsilon;
}
} // namespace

// ---- the path --------------------------------------------------------------------------------

void SCOOkularisPath::DrawPathSegment(const _Point3<float>& from, const _Point3<float>& to)
{
    static const float grey[4] = {0.4f, 0.4f, 0.4f, 0.8f};
    // Without render utilities this does nothing, so the path's Draw3D needs no check of its own.
    if (REU)
        REU->DrawColoredCylinder(from, to, 2.0f, 2.0f, grey, 0);
}

// Draws each unbroken part of the path as a chain of straight cylinders, sampled from the splines
// every 32 units of path distance.
void SCOOkularisPath::Draw3D(ISZ_DrawSelfParameter*)
{
    if (!m_bShowPath)
        return;
    const CWayPoints list(this);
    const std::size_t n = list.size();
    std::size_t i = 0;
    while (i < n)
    {
        // A part ends at the first waypoint whose Time2Next is 0: nothing is drawn across a cut.
        std::size_t j = i;
        while (j + 1 < n && list[j]->GetTime2Next() != 0)
            ++j;
        const float start = list[i]->GetDistanceSum();
        const float end = list[j]->GetDistanceSum();
        _Point3<float> last = OrientationAt(list, start).position;
        // With start 0 and end 100 the samples are 32 and 64, since 96 is not below 68. The
        // closing piece from 64 to the end follows the loop, and stopping early keeps it from
        // becoming a tiny stub.
        for (float s = start + 32.0f; s < end - 32.0f - kEpsilon; s += 32.0f)
        {
            const _Point3<float> p = OrientationAt(list, s).position;
            DrawPathSegment(last, p);
            last = p;
        }
        // In a part with one waypoint start equals end, so the loop above does not run and only
        // this closing piece is left to test.
        const _Point3<float> close = OrientationAt(list, end - kEpsilon).position;
        if (!Agree(last, close))
            DrawPathSegment(last, close);
        // The next part starts at the waypoint after the cut, so i grows by at least one each
        // round.
        i = j + 1;
    }
}

void SCOOkularisPath::Draw2D(ISZ_DrawSelfParameter*) {}

void SCOOkularisPath::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    if (min)
        *min = m_MinBound;
    if (max)
        *max = m_MaxBound;
}

void SCOOkularisPath::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (centre)
        *centre = (m_MinBound + m_MaxBound) * 0.5f;
    // Half the box diagonal, so the sphere around the centre reaches all eight corners.
    if (radius)
        *radius = (m_MaxBound - m_MinBound).Length() * 0.5f;
}

void SCOOkularisPath::PotentiallyVisible() {}

// ---- the waypoint ----------------------------------------------------------------------------

void SCOOkularisWaypoint::Draw3D(ISZ_DrawSelfParameter*)
{
    if (!m_bIsOn || !REU)
        return;
    static const float cone[4] = {0.5f, 0.5f, 0.5f, 0.6f};
    static const float green[4] = {0.0f, 0.4f, 0.0f, 0.8f};
    static const float blue[4] = {0.0f, 0.0f, 0.4f, 0.8f};
    const _Point3<float> p = m_Pos.m_Translation;
    const _Point3<float> f = m_Pos.GetForward();
    const _Point3<float> u = m_Pos.GetUp();
    // The end sizes 0 and 16 turn the cylinder into a cone with its tip at the waypoint, opening
    // along the view.
    REU->DrawColoredCylinder(p, p + f * 16.0f, 0.0f, 16.0f, cone, 1);
    REU->DrawColoredArrow(p, p + f * 32.0f, 3.2f, 1.6f, 0.4f, green, green, 1);
    REU->DrawColoredArrow(p, p + u * 32.0f, 3.2f, 1.6f, 0.4f, blue, blue, 1);
}

void SCOOkularisWaypoint::Draw2D(ISZ_DrawSelfParameter*) {}

void SCOOkularisWaypoint::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    const _Point3<float>& t = m_Pos.m_Translation;
    if (min)
        *min = t - _Point3<float>(4, 4, 4);
    if (max)
        *max = t + _Point3<float>(4, 4, 4);
}

void SCOOkularisWaypoint::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    // Half the diagonal of the 8-unit cube from GetBBox: 3 * 8 * 8 is 192, and half its root is
    // about 6.93.
    if (radius)
        *radius = std::sqrt(192.0f) / 2.0f;
}

void SCOOkularisWaypoint::PotentiallyVisible() {}
