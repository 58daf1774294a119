// Portal views (the camera through which a portal's destination is drawn) and shadow polygons
// projected from a light onto a receiver polygon.
#include "PixelwerkCore.h"
#include "Scratch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace pw
{
namespace
{
using P3 = _Point3<float>;

float Dot(const P3& a, const P3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
P3 PositionOf(const CREVertexStream& s, std::uint32_t i)
{
    const float* p = s.position.At<float>(i);
    return P3(p[0], p[1], p[2]);
}

// The plane of a polygon's first three corners, through p1.
CREPlane PolygonPlane(const CREVertexStream& polygon)
{
    // Corners (0,0,0), (1,0,0) and (1,1,0) give (0,-1,0) x (-1,0,0) = (0,0,-1): the normal points
    // to the side from which the corners run clockwise.
    const P3 p0 = PositionOf(polygon, 0), p1 = PositionOf(polygon, 1), p2 = PositionOf(polygon, 2);
    return CREPlane(p1, (p1 - p2).Cross(p0 - p1));
}

// ClipPortal returns this beside the RECLIP_ codes, so it must differ from each of them.
constexpr int kNearPlaneCrossed = 777;

// Clips the clip-space portal against every frustum plane but the near one.
int ClipPortal(CREVertexStream& polygon, CREVertexStream* scratch, CREVertexStream*& result)
{
    std::uint32_t any = 0;
    for (std::uint32_t i = 0; i < polygon.uiCount; ++i)
        any |= ClipOutcode(polygon.position.At<float>(i));
    result = &polygon;
    if (!any)
        return RECLIP_INSIDE;
    const std::uint32_t planes[5] = {1, 2, 3, 4, 5};
    for (int k = 0; k < 5; ++k)
    {
        // The two scratch streams take turns so that a pass does not overwrite the polygon it
        // reads: k = 0 writes scratch[0], k = 1 reads that and writes scratch[1].
        CREVertexStream& target = scratch[k % 2];
        if (ClipPolygonByFrustumPlane(planes[k], *result, target) == RECLIP_OUTSIDE)
            return RECLIP_OUTSIDE;
        result = &target;
    }
    // What is left with z below 0 lies before the near plane, where dividing by w gives no usable
    // screen rectangle.
    for (std::uint32_t i = 0; i < result->uiCount; ++i)
        if (result->position.At<float>(i)[2] < 0)
            return kNearPlaneCrossed;
    return RECLIP_CUT;
}

// Narrows viewport and window to the screen rectangle the projected portal covers. False when
// the portal covers no pixel.
bool NarrowToPortal(const CRECamera& source, const CREVertexStream& clipped, CRECamera& out, std::uint32_t mode)
{
    const std::uint32_t n = clipped.uiCount;
    CScratch<> memory(std::size_t(n) * 16);
    CREVertexStream screen;
    screen.Set(REFVF_XYZRHW, memory.Data(), n);
    ProjectToScreen(source, clipped, screen);

    CScreenRect rect;
    if (!CoveredScreenRect(source, screen, &rect))
        return false;
    const float left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom, maxRhw = rect.maxRhw;
    const float vx = float(source.uiX), vy = float(source.uiY);
    const float vw = float(source.uiWidth), vh = float(source.uiHeight);

    // Window units per pixel: a window from -1 to 1 over 800 pixels gives dx = 0.0025, so a portal
    // starting 200 pixels in gets newLeft = -1 + 0.5 = -0.5. Rows count downwards from fTop, hence
    // the minus there.
    const float dx = (source.fRight - source.fLeft) / vw;
    const float dy = (source.fTop - source.fBottom) / vh;
    float newLeft = source.fLeft + dx * (left - vx);
    float newRight = source.fLeft + dx * (right - vx);
    float newTop = source.fTop - dy * (top - vy);
    float newBottom = source.fTop - dy * (bottom - vy);
    out.SetViewport(std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left), std::uint32_t(bottom - top));
    if (mode == REPORTAL_APPEND || mode == REPORTAL_ROTATE)
    {
        out.SetFrustum(newLeft, newRight, newBottom, newTop, source.fNear, source.fFar);
        return true;
    }
    // The near plane moves to the portal's nearest point; the window scales with it so that the
    // view angles stay those of the narrowed window.
    const float s = 1.0f / (source.fNear * maxRhw);
    // s is the new near distance over the old one. With fNear = 1 and maxRhw = 0.25 the distance
    // becomes 4, and an edge at -0.5 moves to -2. CoveredScreenRect has already refused a maxRhw
    // of 0.
    newLeft *= s;
    newRight *= s;
    newTop *= s;
    newBottom *= s;
    out.SetFrustum(newLeft, newRight, newBottom, newTop, 1.0f / maxRhw, source.fFar);
    return true;
}

CREMatrix Translation(const P3& v)
{
    CREMatrix m;
    m.m[3] = v.x;
    m.m[7] = v.y;
    m.m[11] = v.z;
    return m;
}

// this = T(v) x this, with the inverse kept in step.
void PreTranslate(CRECamera& camera, const P3& v)
{
    float* m = camera.modelView.matrix.m;
    const float by[3] = {v.x, v.y, v.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            m[4 * row + col] += by[row] * m[12 + col];
    // The inverse of T(v) x M is M^-1 x T(-v), so the opposite translation goes on the right.
    camera.modelView.inverse *= Translation(-v);
    camera.Update();
}

// Reflects in the portal's plane in camera space: the new matrix is T(c) x R x T(-c) x modelView,
// built up from the right.
void Mirror(const CRECamera& source, const CREVertexStream& polygon, CRECamera& out)
{
    const CREPlane plane = PolygonPlane(polygon);
    const P3 c = source.modelView.matrix.TransformPoint(plane.point);
    const P3 n = source.modelView.inverse.TransformByTranspose(plane.normal);
    PreTranslate(out, -c);
    CREMatrix reflect;
    // With n = (0,0,1) this is the diagonal 1, 1, -1, 1. For a unit n the matrix undoes itself, so
    // the same one serves for the inverse below.
    reflect.Set(1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.z, 0, //
                -2 * n.x * n.y, 1 - 2 * n.y * n.y, -2 * n.y * n.z, 0, //
                -2 * n.x * n.z, -2 * n.y * n.z, 1 - 2 * n.z * n.z, 0, //
                0, 0, 0, 1);
    out.modelView.matrix.PreMultiply(reflect);
    out.modelView.inverse *= reflect;
    out.Update();
    PreTranslate(out, c);
    // A reflection reverses the winding of triangles, so the cull direction must flip with it.
    out.bCullClockwise = !out.bCullClockwise;
}

void ApplyMode(const CRECamera& source, const CREVertexStream& polygon, CRECamera& out, std::uint32_t mode,
               const CRETransform& t)
{
    if (mode == REPORTAL_APPEND || mode == REPORTAL_APPEND_NEAR)
        out.ApplyTransform(t);
    else if (mode == REPORTAL_ROTATE)
    {
        // The translation is cleared before t is applied, so the result turns with the source
        // camera but does not depend on where that camera stands.
        CREMatrix rotation = source.modelView.matrix;
        rotation.m[3] = rotation.m[7] = rotation.m[11] = 0;
        out.modelView.matrix = rotation;
        out.modelView.inverse.SetRigidInverse(rotation);
        out.Update();
        out.ApplyTransform(t);
    }
    else if (mode == REPORTAL_MIRROR)
        Mirror(source, polygon, out);
}

// The parts a shadow polygon shares: the caster clipped in turn by a list of planes.
class CShadowClip
{
public:
    // A plane adds at most one corner to a convex polygon, and a shadow uses two planes besides
    // the receiver's edges: a triangle on a four-sided receiver needs 3 + 2 + 4 = 9 vertices.
    // m_room must stay declared before the buffers sized from it.
    CShadowClip(const CREVertexStream& caster, std::uint32_t extraPlanes)
        : m_room(caster.uiCount + 2 + extraPlanes), m_a(std::size_t(m_room) * REVertexSize(caster.uiFVF)),
          m_b(std::size_t(m_room) * REVertexSize(caster.uiFVF)), m_current(&caster)
    {
        m_scratch[0].Set(caster.uiFVF, m_a.Data(), m_room);
        m_scratch[1].Set(caster.uiFVF, m_b.Data(), m_room);
    }
    // No further Clip may follow a false: m_next has moved on but m_current has not, so the next
    // pass could write over its own source. Both callers return at once.
    bool Clip(const CREPlane& plane)
    {
        CREVertexStream& target = m_scratch[m_next];
        m_next ^= 1;
        target.uiCount = m_room;
        if (ClipPolygonByPlane(plane, *m_current, target) == RECLIP_OUTSIDE)
            return false;
        m_current = &target;
        return true;
    }
    const CREVertexStream& Result() const { return *m_current; }

private:
    std::uint32_t m_room;
    CScratch<> m_a, m_b;
    CREVertexStream m_scratch[2];
    const CREVertexStream* m_current;
    int m_next = 0;
};

// Writes the shadow vertices: each clipped caster vertex moved along its ray onto the receiver,
// grey by its distance (t in units of range), opaque.
template <typename Project>
void WriteShadow(const CREVertexStream& clipped, CREVertexStream& out, float range, Project project)
{
    const std::uint32_t common = RECommonFormat(clipped.uiFVF, out.uiFVF);
    const float scale = 255.0f / range;
    for (std::uint32_t i = 0; i < clipped.uiCount; ++i)
    {
        float t = 0;
        const P3 s = project(PositionOf(clipped, i), t);
        float* o = out.position.At<float>(i);
        o[0] = s.x;
        o[1] = s.y;
        o[2] = s.z;
        if (common & REFVF_DIFFUSE)
        {
            // With range = 510 the scale is 0.5, so t = 110 gives 255 - 55 = 200, stored as
            // 0xFFC8C8C8. The 64-bit sum lets a large t be clamped instead of overflowing 32 bits.
            const std::int32_t grey = std::clamp<std::int64_t>(255 - std::int64_t(t * scale), 0, 255);
            *out.diffuse.At<std::uint32_t>(i) = 0xFF000000u | std::uint32_t(grey) * 0x010101u;
        }
        if (common & REFVF_SPECULAR)
            *out.specular.At<std::uint32_t>(i) = 0;
        for (std::uint32_t k = 0; k < REFVFTexCount(common); ++k)
        {
            float* uv = out.texCoords[k].At<float>(i);
            const float* from = clipped.texCoords[k].At<float>(i);
            uv[0] = from[0];
            uv[1] = from[1];
        }
    }
    out.uiCount = clipped.uiCount;
}

bool ShadowInputsUsable(const CREVertexStream& caster, const CREVertexStream& receiver, const CREVertexStream& out)
{
    return (caster.uiFVF & REFVF_XYZ) && (receiver.uiFVF & REFVF_XYZ) && (out.uiFVF & REFVF_XYZ) &&
           receiver.uiCount >= 3;
}
} // namespace

// Copies source, narrows the copy to the portal's screen rectangle, then lets ApplyMode change the
// view. On false, out equals source, or is untouched if the polygon itself was unusable.
bool SetupPortalView(const CRECamera& source, const CREVertexStream& polygon, CRECamera& out, std::uint32_t mode,
                     const CRETransform& t)
{
    if (!(polygon.uiFVF & REFVF_XYZ) || polygon.uiCount < 3)
        return false;
    out = source;
    const std::uint32_t room = polygon.uiCount + 5;
    CScratch<> clipMemory(std::size_t(room) * 16), a(std::size_t(room) * 16), b(std::size_t(room) * 16);
    CREVertexStream clip;
    clip.Set(REFVF_XYZRHW_CLIP, clipMemory.Data(), polygon.uiCount);
    TransformVertices(source.combined.matrix, polygon, clip);
    CREVertexStream scratch[2];
    scratch[0].Set(REFVF_XYZRHW_CLIP, a.Data(), room);
    scratch[1].Set(REFVF_XYZRHW_CLIP, b.Data(), room);

    CREVertexStream* clipped = nullptr;
    const int result = ClipPortal(clip, scratch, clipped);
    if (result == RECLIP_OUTSIDE)
        return false;
    // A portal that reaches past the near plane keeps the full viewport and window: more is drawn
    // than needed, but nothing visible through it is lost.
    if (result != kNearPlaneCrossed && !NarrowToPortal(source, *clipped, out, mode))
    {
        out = source;
        return false;
    }
    ApplyMode(source, polygon, out, mode, t);
    return true;
}

// L is the direction in which the light travels. On success out may receive up to caster.uiCount +
// receiver.uiCount + 2 vertices, and the caller must provide that room.
bool CastShadowDirectional(const _Point3<float>& L, const CREVertexStream& caster, const CREVertexStream& receiver,
                           CREVertexStream& out, float range)
{
    if (!ShadowInputsUsable(caster, receiver, out))
        return false;
    const CREPlane plane = PolygonPlane(receiver);
    const float d = Dot(plane.normal, L);
    if (std::fabs(d) <= FLT_EPSILON)
        return false;
    CShadowClip clip(caster, receiver.uiCount);
    // Keeps the caster between the receiver and a parallel plane, range steps of L back: for a
    // receiver at z = 0 with normal (0,0,1), L = (0,0,-1) and range = 100, that is z from 0 to
    // 100. If d is positive, the second plane lies behind the receiver and nothing is left.
    if (!clip.Clip(plane) || !clip.Clip(CREPlane(plane.point - L * range, -plane.normal)))
        return false;
    for (std::uint32_t i = 0, previous = receiver.uiCount - 1; i < receiver.uiCount; previous = i++)
    {
        // The plane holds a receiver edge and is parallel to L. It faces inwards when L runs
        // against the receiver's normal; the receiver must be convex for this to bound it.
        const P3 a = PositionOf(receiver, previous), b = PositionOf(receiver, i);
        if (!clip.Clip(CREPlane(a, L.Cross(b - a))))
            return false;
    }
    WriteShadow(clip.Result(), out, range,
                [&](const P3& q, float& t)
                {
                    // A point q at z = 20 above that receiver gives t = -20 / -1 = 20, and q + 20
                    // L lands on z = 0.
                    t = Dot(plane.normal, plane.point - q) / d;
                    return q + L * t;
                });
    return true;
}

bool CastShadowPoint(const _Point3<float>& light, const CREVertexStream& caster, const CREVertexStream& receiver,
                     CREVertexStream& out, float range)
{
    if (!ShadowInputsUsable(caster, receiver, out))
        return false;
    const CREPlane plane = PolygonPlane(receiver);
    const float d = plane.GetDistance(light);
    // The limit is just above the 0.1 used below, so the second plane stays in front of the
    // receiver. A light behind the receiver passes this test, but the two clips then leave
    // nothing.
    if (std::fabs(d) < 0.10000012f)
        return false;
    CShadowClip clip(caster, receiver.uiCount);
    // Kept points are at least 0.1 closer to the receiver's plane than the light is, which holds
    // the divisor of t away from 0.
    if (!clip.Clip(plane) || !clip.Clip(CREPlane(plane.point + plane.normal * (d - 0.1f), -plane.normal)))
        return false;
    for (std::uint32_t i = 0, previous = receiver.uiCount - 1; i < receiver.uiCount; previous = i++)
    {
        const P3 a = PositionOf(receiver, previous), b = PositionOf(receiver, i);
        if (!clip.Clip(CREPlane(a, (a - light).Cross(b - a))))
            return false;
    }
    WriteShadow(clip.Result(), out, range,
                [&](const P3& q, float& t)
                {
                    // A light 10 above the receiver and q 5 above it give t = -5 / -5 = 1: the ray
                    // from light to q is extended by its own length.
                    t = Dot(plane.normal, plane.point - q) / Dot(plane.normal, q - light);
                    return q + (q - light) * t;
                });
    return true;
}
} // namespace pw
