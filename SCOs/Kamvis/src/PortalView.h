// Narrowing a render camera to what can be seen through a portal polygon. The level's visibility
// trace uses these to decide whether a portal between two sections is in view, to give the section
// behind it the camera narrowed to the portal's screen rectangle and to merge two such views when
// a section is reached through two portals; the portal path tables use the first at load time.
//
// Nothing here allocates for the usual portal of a few points: the clip and screen streams live on
// the stack.
#pragma once

#include <RECamera.h>
#include <REVertex.h>

#include <plat/Export.h>

#include <cstdint>

// Results of ClipPolygonToFrustum beyond those of the render utilities (1 inside, 2 nothing left,
// 3 clipped): something is left and a point of it lies in front of the near plane.
constexpr int KAMVIS_CLIP_NEAR_CROSSED = 777;

// True when the polygon (count points in the space the camera's model-view takes) can be seen
// with the camera. Then *out holds the camera narrowed to the polygon's screen rectangle: viewport
// and window (and with moveNear the near plane, moved to the polygon's nearest point) replaced,
// model-view kept. A polygon that reaches in front of the near plane leaves *out the unchanged
// copy. Fewer than three points or no point array: false, *out untouched; any other false leaves
// *out the unchanged copy.
LUDEX_EXPORT bool NarrowCameraToPolygon(const CRECamera& camera, CRECamera* out, const _Point3<float>* points,
                                        std::uint32_t count, bool moveNear);

// Clips clip-space points (x, y, z, w) against the far and the four side planes; the near plane is
// never clipped. out needs room for in's count + 6 points (count × 8 + 6 for a polygon that is
// not convex).
LUDEX_EXPORT int ClipPolygonToFrustum(const CREVertexStream& in, CREVertexStream& out);

// Enlarges view to the union of both viewports (the window follows at view's own scale). False
// when view already covers other's viewport; view is then unchanged.
LUDEX_EXPORT bool ExtendPortalView(CRECamera& view, const CRECamera& other);
