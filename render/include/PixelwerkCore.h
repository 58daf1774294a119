// The render engine's utilities as plain functions. Pixelwerk's CREUtility hands them out through
// REU; the device library and tests link them directly (static library Pixelwerk_core). The
// functions that touch a device take it as their first argument.
#pragma once

#include "IRenderEngineUtility.h"
#include "RenderEngine.h"

#include <cstddef>
#include <cstdint>

namespace pw
{
// Image blit, conversion and reduction.
bool BlitImage(const CREImage& source, const tagRERect& sourceRect, CREImage& target, const tagREPoint& at);
bool ReduceImage(const CREImage& source, CREImage& target);

// Codecs. A size of kUnknownSize trusts the headers, as the unsized interface operations do.
constexpr std::size_t kUnknownSize = ~std::size_t(0);
bool DecodeBMP(const void* file, std::size_t size, CREImage& out);
bool DecodeTGA(const void* file, std::size_t size, CREImage& out);
bool EncodeBMPHeader(void* buffer, CREImage& image);
bool EncodeTGAHeader(void* buffer, CREImage& image);
std::uint32_t GetBMPFileSize(const CREImage& image);
std::uint32_t GetTGAFileSize(const CREImage& image);
// True when the name's last three characters are exactly "tga".
bool IsTGAName(const char* name);
// Decodes by the name's extension.
bool DecodeByName(const char* name, const void* file, std::size_t size, CREImage& out);

// Texture, bitmap and screenshot files through a device.
int LoadTexture(CRenderEngine* device, const char* path, bool mipmaps, const CREPixelFormat* hint);
int LoadTextureFromMemory(CRenderEngine* device, const char* name, const void* file, std::size_t size, bool mipmaps,
                          const CREPixelFormat* hint);
void ReloadTexture(CRenderEngine* device, int handle, const char* path, std::uint32_t level, const tagREPoint* at);
void ReloadTextureFromMemory(CRenderEngine* device, int handle, const char* name, const void* file, std::size_t size,
                             std::uint32_t level, const tagREPoint* at);
int LoadBitmap(CRenderEngine* device, const char* path, bool colourKey, const float* keyColour);
int LoadBitmapFromMemory(CRenderEngine* device, const char* name, const void* file, std::size_t size, bool colourKey,
                         const float* keyColour);
void ReloadBitmap(CRenderEngine* device, int handle, const char* path, const tagREPoint* at);
void ReloadBitmapFromMemory(CRenderEngine* device, int handle, const char* name, const void* file, std::size_t size,
                            const tagREPoint* at);
bool SaveScreenshot(CRenderEngine* device, const char* path);

// Software vertex pipeline and clipping.
void TransformVertices(const CREMatrix& matrix, const CREVertexStream& in, CREVertexStream& out);
void TransformNormals(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out);
void ProjectToScreen(const CRECamera& camera, const CREVertexStream& in, CREVertexStream& out);
// The whole pixels of the camera's viewport that projected points cover, and the points'
// largest rhw; false when they cover no pixel (a polygon seen edge-on) or none lies in front.
struct CScreenRect
{
    float left, top, right, bottom, maxRhw;
};
bool CoveredScreenRect(const CRECamera& camera, const CREVertexStream& screen, CScreenRect* rect);
void LightVertices(const CRELight& light, const CREMaterial& material, const CREVertexStream& in, CREVertexStream& out);
void GenerateSphereMapCoords(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out,
                             std::uint32_t set);
int ClipPolygonByPlane(const CREPlane& plane, const CREVertexStream& in, CREVertexStream& out);
int ClipPolygonByFrustumPlane(std::uint32_t plane, const CREVertexStream& in, CREVertexStream& out);
int ClipPolygonByFrustum(const CREVertexStream& in, CREVertexStream& out);
int ClipPrimitives(int& type, const CREVertexStream& in, CREVertexStream& out);
bool ProcessVerticesLit(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                        CREVertexStream& out, const CRELight& light, const CREMaterial& material);
bool ProcessVertices(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                     CREVertexStream& out);
// Outcode bits of a clip-space position: 0x01 z < 0, 0x02 w - z < 0, 0x04 w + x < 0,
// 0x08 w - x < 0, 0x10 w + y < 0, 0x20 w - y < 0.
std::uint32_t ClipOutcode(const float* p);

// Portal views and projected shadows.
bool SetupPortalView(const CRECamera& source, const CREVertexStream& polygon, CRECamera& out, std::uint32_t mode,
                     const CRETransform& transform);
bool CastShadowDirectional(const _Point3<float>& direction, const CREVertexStream& caster,
                           const CREVertexStream& receiver, CREVertexStream& out, float range);
bool CastShadowPoint(const _Point3<float>& light, const CREVertexStream& caster, const CREVertexStream& receiver,
                     CREVertexStream& out, float range);

// Debug geometry; nothing is drawn without a device.
void DrawLitBox(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& half);
void DrawBox(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& half, const float* colour);
void DrawEnvMappedBox(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& half,
                      const float* colour, float bevel);
void DrawEllipsoidMesh(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& radii,
                       std::uint32_t detail);
void DrawEllipsoid(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& radii,
                   const float* colour, std::uint32_t detail);
void DrawEnvMappedEllipsoid(CRenderEngine* device, const _Point3<float>& centre, const _Point3<float>& radii,
                            const float* colour, std::uint32_t detail);
void DrawCylinder(CRenderEngine* device, const _Point3<float>& p0, const _Point3<float>& p1, float r0, float r1,
                  std::uint32_t detail);
void DrawColoredCylinder(CRenderEngine* device, const _Point3<float>& p0, const _Point3<float>& p1, float r0, float r1,
                         const float* colour, std::uint32_t detail);
void DrawArrow(CRenderEngine* device, const _Point3<float>& from, const _Point3<float>& to, float headRadius,
               float shaftRadius, float headFraction, std::uint32_t detail);
void DrawColoredArrow(CRenderEngine* device, const _Point3<float>& from, const _Point3<float>& to, float headRadius,
                      float shaftRadius, float headFraction, const float* headColour, const float* shaftColour,
                      std::uint32_t detail);
void DrawFlag(CRenderEngine* device, const _Point3<float>& base, float height, const float* flagColour,
              const float* poleColour);
void DrawCoordinateFrame(CRenderEngine* device, const CRETransform& frame, float size, const float* xColour,
                         const float* yColour, const float* zColour);
void DrawViewFrustum(CRenderEngine* device, const _CCoordSystem<float>& placement, float nearPlane, float farPlane,
                     float halfAngleX, float halfAngleZ, const float* colour);
} // namespace pw
