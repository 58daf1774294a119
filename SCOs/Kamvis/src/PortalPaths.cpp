// The portal frames and section path tables of an indoor level, computed once at load time. The
// trace looks through the level's portals with a fixed 640 by 480 camera placed at every portal,
// so the tables hold a conservative answer that does not depend on where the player looks.
#include "IndoorScene.h"
#include "PortalView.h"

#include <RECamera.h>

#include <cmath>

namespace
{
using P3 = _Point3<float>;

// A vector of zero length comes back as zero instead of being divided; PortalFrame relies on this
// to recognise a polygon without area.
P3 Unit(const P3& v)
{
    const float length = v.Length();
    return length > 0 ? v / length : P3(0, 0, 0);
}

P3 PointOf(const tagPortalVertex& v)
{
    return P3(v.x, v.y, v.z);
}

// The vertices are reinterpreted in place, not copied, so the result is only valid as long as
// scene.portalVertices. The assertion checks the size alone; both types must also keep x, y, z in
// the same order.
const _Point3<float>* PortalPoints(const CIndoorScene& scene, const tagIGPPortal& portal)
{
    static_assert(sizeof(tagPortalVertex) == sizeof(_Point3<float>));
    return reinterpret_cast<const _Point3<float>*>(scene.portalVertices + portal.firstVertex);
}

// The trace camera at a portal's centre, looking along direction with the frame's z axis up.
CRECamera TraceCamera(const _CCoordSystem<float>& frame, const P3& direction)
{
    CRECamera camera;
    camera.SetViewport(0, 0, 640, 480);
    camera.SetPerspective(0.75f, 1.5f, 0.1f, 10000.0f);
    camera.modelView.SetViewFromFrame(frame.m_Translation, direction, frame.GetUp());
    camera.Update();
    return camera;
}
} // namespace

_CCoordSystem<float> CIndoorScene::PortalFrame(const tagPortalVertex* points, std::uint32_t count)
{
    P3 c(0, 0, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        c += PointOf(points[i]);
    if (count)
        c /= float(count);
    // The normal comes from the centre and the first edge. With two points the centre lies on that
    // edge, so the cross product vanishes and the fallback below applies.
    const P3 n = count >= 2 ? Unit((c - PointOf(points[0])).Cross(PointOf(points[1]) - c)) : P3(0, 0, 0);
    if (n.LengthSquared() == 0)
        // A polygon without area has no normal: the frame keeps the level's axes.
        return _CCoordSystem<float>(_CMatrix3<float>(), c);
    // Picks an axis that cannot be parallel to n. If z and y both reach 0.5774, their squares sum
    // to about 0.667, which leaves x below 0.5774.
    const P3 up = std::fabs(n.z) < 0.5774f ? P3(0, 0, 1) : std::fabs(n.y) < 0.5774f ? P3(0, 1, 0) : P3(1, 0, 0);
    const P3 s = Unit((-n).Cross(up));
    const P3 t = (-s).Cross(n);
    return _CCoordSystem<float>(_CMatrix3<float>(s.x, n.x, t.x, s.y, n.y, t.y, s.z, n.z, t.z), c);
}

// Frames for all portals must exist before the first trace, which measures distances between their
// centres. Relaxing comes last because it combines the finished tables of different sections.
void CIndoorScene::BuildPortalPaths()
{
    ClearPortalPaths();
    sectionPaths.assign(sectionCount, tagSectionPaths{});
    portalFrames.reserve(portalCount);
    for (std::uint32_t p = 0; p < portalCount; ++p)
        portalFrames.push_back(PortalFrame(portalVertices + portals[p].firstVertex, portals[p].vertexCount));
    for (std::uint32_t i = 0; i < sectionCount; ++i)
    {
        sectionPaths[i].toSection.assign(sectionCount, tagVisEntry{});
        sectionPaths[i].toPortal.assign(portalCount, tagVisEntry{});
        // The -1 marks a path that crosses no portal; RelaxPaths skips such entries.
        sectionPaths[i].toSection[i] = {true, 0.0f, -1};
    }
    for (std::uint32_t s = 0; s < sectionCount; ++s)
    {
        const tagIGPSection& section = sections[s];
        for (std::uint32_t p = section.firstPortal; p < section.firstPortal + section.portalCount; ++p)
        {
            tagSectionPaths& own = sectionPaths[s];
            // A section's own portal starts at distance 0 with itself as first portal. The trace
            // reads this entry as its starting point, so it must be written before the calls
            // below.
            own.toPortal[p] = {true, 0.0f, std::int32_t(p)};
            const tagIGPPortal& portal = portals[p];
            if (portal.destination == -1 || portal.nameLength > 0)
                continue;
            const std::uint32_t d = std::uint32_t(portal.destination);
            own.toSection[d] = {true, 0.0f, std::int32_t(p)};
            const _CCoordSystem<float>& frame = portalFrames[p];
            // The sign of the normal depends on the vertex order, so the trace looks both ways
            // through the portal.
            TracePortalPaths(TraceCamera(frame, frame.GetForward()), d, p, s, s);
            TracePortalPaths(TraceCamera(frame, -frame.GetForward()), d, p, s, s);
        }
    }
    for (std::uint32_t i = 0; i < sectionCount; ++i)
        for (std::uint32_t j = 0; j < sectionCount; ++j)
            if (i != j && sectionPaths[i].toSection[j].reachable)
                RelaxPaths(j, i);
}

void CIndoorScene::ClearPortalPaths()
{
    for (tagSectionPaths& paths : sectionPaths)
    {
        paths.toSection.clear();
        paths.toPortal.clear();
    }
    sectionPaths.clear();
    portalFrames.clear();
}

void CIndoorScene::TracePortalPaths(const CRECamera& camera, std::uint32_t section, std::uint32_t enteredPortal,
                                    std::uint32_t previousSection, std::uint32_t origin, std::uint32_t depth)
{
    // The trace ends where the narrowed view no longer shows a portal; the depth limit only
    // guards the stack against levels whose portal chains never narrow.
    if (depth >= MaxPortalTraceDepth)
        return;
    tagSectionPaths& o = sectionPaths[origin];
    // A copy, since deeper calls may rewrite this entry while the loop still needs the distance it
    // started with.
    const tagVisEntry entered = o.toPortal[enteredPortal];
    const P3 from = portalFrames[enteredPortal].m_Translation;
    const tagIGPSection& s = sections[section];
    for (std::uint32_t q = s.firstPortal; q < s.firstPortal + s.portalCount; ++q)
    {
        const tagIGPPortal& portal = portals[q];
        CRECamera narrowed;
        const bool visible =
            NarrowCameraToPolygon(camera, &narrowed, PortalPoints(*this, portal), portal.vertexCount, false);
        // Distances add up from centre to centre: a portal 5 from the entered one, itself at 3,
        // gets 8.
        const float d = (portalFrames[q].m_Translation - from).Length() + entered.distance;
        tagVisEntry& e = o.toPortal[q];
        // A portal once seen stays reachable, even if another route fails to show it.
        if (e.reachable && !visible)
            continue;
        // Going on only for a shorter path or a first sighting also stops the trace from circling
        // through portals it has already reached.
        if (!(d < e.distance) && e.reachable == visible)
            continue;
        e = {visible, d, entered.firstPortal};
        if (!visible)
            continue;
        const std::int32_t t = portal.destination;
        if (t != -1 && std::uint32_t(t) != previousSection && portal.nameLength <= 0)
        {
            o.toSection[t] = {true, 0.0f, o.toSection[section].firstPortal};
            TracePortalPaths(narrowed, std::uint32_t(t), q, section, origin, depth + 1);
        }
    }
}

// Shortens b's paths with those of a. If a reaches portal k at 4 through its portal 7, and b
// reaches 7 at 3 through portal 2, b gets k at 7 through 2. The reachable flags stay as traced.
bool CIndoorScene::RelaxPaths(std::uint32_t a, std::uint32_t b)
{
    const tagSectionPaths& from = sectionPaths[a];
    tagSectionPaths& to = sectionPaths[b];
    bool changed = false;
    for (std::uint32_t k = 0; k < portalCount; ++k)
    {
        const tagVisEntry& e = from.toPortal[k];
        if (!e.reachable || e.firstPortal == -1)
            continue;
        const tagVisEntry& via = to.toPortal[e.firstPortal];
        const float c = via.distance + e.distance;
        if (c < to.toPortal[k].distance)
        {
            to.toPortal[k].distance = c;
            to.toPortal[k].firstPortal = via.firstPortal;
            changed = true;
        }
    }
    // Runs after the portal loop so that it uses the shortened distances. A section counts only
    // the distance to the portal where a's path starts.
    for (std::uint32_t m = 0; m < sectionCount; ++m)
    {
        const tagVisEntry& e = from.toSection[m];
        if (!e.reachable || e.firstPortal == -1)
            continue;
        const tagVisEntry& via = to.toPortal[e.firstPortal];
        if (via.distance < to.toSection[m].distance)
        {
            to.toSection[m].distance = via.distance;
            to.toSection[m].firstPortal = via.firstPortal;
            changed = true;
        }
    }
    return changed;
}
