#include "PortalView.h"

#include <PixelwerkCore.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// Clip-space points of the stack for small polygons, of the heap only for unusually long ones.
class CPointScratch
{
public:
    explicit CPointScratch(std::uint32_t points)
    {
        if (points > InlinePoints)
        {
            m_heap.reset(new float[std::size_t(points) * 4]);
            m_data = m_heap.get();
        }
    }
    CPointScratch(const CPointScratch&) = delete;
    CPointScratch& operator=(const CPointScratch&) = delete;
    float* Data() { return m_data; }

private:
    static constexpr std::uint32_t InlinePoints = 32;
    float m_inline[InlinePoints * 4];
    std::unique_ptr<float[]> m_heap;
    float* m_data = m_inline;
};

// A plane clip adds one point to a convex polygon; a damaged, non-convex one can grow by half its
// count at each of the five planes, which this room also holds.
std::uint32_t ClipRoom(std::uint32_t count)
{
    return count * 8 + 6;
}

CREVertexStream Stream(std::uint32_t fvf, float* memory, std::uint32_t count)
{
    CREVertexStream s;
    s.Set(fvf, memory, count);
    return s;
}

// The window coordinate of a viewport edge, at the camera's own scale (screen y grows downward,
// the window's upward).
struct CWindowMap
{
    float sx, sy, x0, y0, left, top;
    explicit CWindowMap(const CRECamera& c)
        : sx((c.fRight - c.fLeft) / float(c.uiWidth)), sy((c.fTop - c.fBottom) / float(c.uiHeight)), x0(float(c.uiX)),
          y0(float(c.uiY)), left(c.fLeft), top(c.fTop)
    {
    }
    float X(float screenX) const { return (screenX - x0) * sx + left; }
    float Y(float screenY) const { return (y0 - screenY) * sy + top; }
};
} // namespace

int ClipPolygonToFrustum(const CREVertexStream& in, CREVertexStream& out)
{
    const std::uint32_t n = in.uiCount;
    std::uint32_t any = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        any |= pw::ClipOutcode(in.position.At<float>(i));
    if (!any)
    {
        for (std::uint32_t i = 0; i < n; ++i)
            std::memcpy(out.position.At<float>(i), in.position.At<float>(i), 16);
        out.uiCount = n;
        return RECLIP_INSIDE;
    }
    const std::uint32_t room = ClipRoom(n);
    CPointScratch a(room), b(room);
    CREVertexStream scratch[2] = {Stream(REFVF_XYZRHW_CLIP, a.Data(), room), Stream(REFVF_XYZRHW_CLIP, b.Data(), room)};
    const CREVertexStream* source = &in;
    // Far, left, right, bottom, top; the last clip writes into out.
    for (std::uint32_t plane = 1; plane <= 5; ++plane)
    {
        CREVertexStream& target = plane == 5 ? out : scratch[plane % 2];
        if (pw::ClipPolygonByFrustumPlane(plane, *source, target) == RECLIP_OUTSIDE || target.uiCount == 0)
        {
            out.uiCount = 0;
            return RECLIP_OUTSIDE;
        }
        source = &target;
    }
    for (std::uint32_t i = 0; i < out.uiCount; ++i)
        if (out.position.At<float>(i)[2] < 0)
            return KAMVIS_CLIP_NEAR_CROSSED;
    return RECLIP_CUT;
}

bool NarrowCameraToPolygon(const CRECamera& camera, CRECamera* out, const _Point3<float>* points, std::uint32_t count,
                           bool moveNear)
{
    if (!points || !out || count < 3)
        return false;
    *out = camera;

    static_assert(sizeof(_Point3<float>) == 12, "portal points are three floats");
    CREVertexStream positions;
    positions.Set(REFVF_XYZ, const_cast<_Point3<float>*>(points), count);
    CPointScratch clipMemory(count), clippedMemory(ClipRoom(count)), screenMemory(ClipRoom(count));
    CREVertexStream clip = Stream(REFVF_XYZRHW_CLIP, clipMemory.Data(), count);
    pw::TransformVertices(camera.combined.matrix, positions, clip);
    CREVertexStream clipped = Stream(REFVF_XYZRHW_CLIP, clippedMemory.Data(), ClipRoom(count));
    const int result = ClipPolygonToFrustum(clip, clipped);
    if (result == RECLIP_OUTSIDE)
        return false;
    if (result == KAMVIS_CLIP_NEAR_CROSSED)
        return true;

    CREVertexStream screen = Stream(REFVF_XYZRHW, screenMemory.Data(), clipped.uiCount);
    pw::ProjectToScreen(camera, clipped, screen);
    // A polygon seen edge-on covers no pixel: nothing can be seen through it.
    pw::CScreenRect rect;
    if (!pw::CoveredScreenRect(camera, screen, &rect))
        return false;
    const float left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom, maxRhw = rect.maxRhw;

    const CWindowMap map(camera);
    const float l = map.X(left), r = map.X(right), t = map.Y(top), b = map.Y(bottom);
    out->SetViewport(std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left), std::uint32_t(bottom - top));
    if (!moveNear)
        out->SetFrustum(l, r, b, t, camera.fNear, camera.fFar);
    else
    {
        // The near plane moves to the depth of the polygon's nearest point; the side planes keep
        // their angles.
        const float k = 1.0f / (maxRhw * camera.fNear);
        out->SetFrustum(l * k, r * k, b * k, t * k, 1.0f / maxRhw, camera.fFar);
    }
    return true;
}

bool ExtendPortalView(CRECamera& view, const CRECamera& other)
{
    const std::uint32_t left = std::min(view.uiX, other.uiX);
    const std::uint32_t top = std::min(view.uiY, other.uiY);
    const std::uint32_t right = std::max(view.uiX + view.uiWidth, other.uiX + other.uiWidth);
    const std::uint32_t bottom = std::max(view.uiY + view.uiHeight, other.uiY + other.uiHeight);
    if (left == view.uiX && top == view.uiY && right == view.uiX + view.uiWidth && bottom == view.uiY + view.uiHeight)
        return false;
    const CWindowMap map(view);
    const float l = map.X(float(left)), r = map.X(float(right)), t = map.Y(float(top)), b = map.Y(float(bottom));
    const float n = view.fNear, f = view.fFar;
    view.SetViewport(left, top, right - left, bottom - top);
    view.SetFrustum(l, r, b, t, n, f);
    return true;
}
