// The render utilities behind the global REU: image conversion, BMP and TGA files, textures and
// bitmaps from files, the software vertex pipeline and clipping, portal views, projected shadows
// and debug drawing through the current device.
//
// Clients call the operations by their place in the table: the order is fixed, and new
// operations are only ever added at the end. No virtual destructor: REU is never freed by clients.
#pragma once

#include "RECamera.h"
#include "REImage.h"
#include "RELight.h"
#include "REMaterial.h"
#include "RERect.h"
#include "REVertex.h"

#include "CoordSystem.h"
#include "Point3.h"

#include <cstddef>
#include <cstdint>

// Results of the clip operations.
enum eRECLIP : int
{
    RECLIP_INSIDE = 1,  // wholly inside, copied unchanged
    RECLIP_OUTSIDE = 2, // nothing left
    RECLIP_CUT = 3,
};

// Stages of ProcessVertices.
enum eRESTAGE : std::uint32_t
{
    RESTAGE_LIGHT = 1,
    RESTAGE_TRANSFORM = 2,
    RESTAGE_CLIP = 4,
    RESTAGE_PROJECT = 8,
};

// Modes of SetupPortalView.
enum eREPORTALMODE : std::uint32_t
{
    REPORTAL_APPEND = 0,      // window narrowed, transform appended
    REPORTAL_APPEND_NEAR = 1, // as 0, near plane moved to the portal
    REPORTAL_ROTATE = 2,      // rotation only, then the transform appended
    REPORTAL_MIRROR = 3,      // mirrored across the portal's plane
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class IRenderEngineUtility
{
public:
    // Copies a rectangle of source to a point of target, converting formats and expanding
    // palettes; the part outside the target is cut off. False when refused.
    virtual bool BlitImage(const CREImage& source, const tagRERect& sourceRect, CREImage& target,
                           const tagREPoint& targetPoint) = 0;
    // Shrinks all of source into all of target by power-of-two factors with a box filter.
    virtual bool ReduceImage(const CREImage& source, CREImage& target) = 0;
    // Kept for its place in the table; always false.
    virtual bool AlwaysFails(const CREImage& source, const tagRERect& sourceRect, CREImage& target,
                             const tagREPoint& targetPoint) = 0;

    // The decoders make a view into the file image, which must outlive it. These forms trust the
    // headers; the ...Buffer forms below also check everything against the buffer's length.
    virtual bool DecodeBMP(const void* file, CREImage& out) = 0;
    // Writes a header at the start of buffer (GetBMPFileSize bytes) and points the image's pixels
    // behind it. Formats X1R5G5B5, R8G8B8 and X8R8G8B8 only.
    virtual bool EncodeBMPHeader(void* buffer, CREImage& image) = 0;
    virtual std::uint32_t GetBMPFileSize(const CREImage& image) = 0;
    virtual bool DecodeTGA(const void* file, CREImage& out) = 0;
    virtual bool EncodeTGAHeader(void* buffer, CREImage& image) = 0;
    virtual std::uint32_t GetTGAFileSize(const CREImage& image) = 0;

    // Texture and bitmap files: TGA when the name ends in "tga" (case-sensitive), else BMP.
    // Handles are the device's; -1 is none.
    virtual int LoadTexture(const char* path, bool mipmaps, const CREPixelFormat* hint) = 0;
    virtual int LoadTextureFromMemory(const char* name, const void* file, bool mipmaps, const CREPixelFormat* hint) = 0;
    virtual void ReloadTexture(int handle, const char* path, std::uint32_t level, const tagREPoint* at) = 0;
    virtual void ReloadTextureFromMemory(int handle, const char* name, const void* file, std::uint32_t level,
                                         const tagREPoint* at) = 0;
    virtual int LoadBitmap(const char* path, bool colourKey, const float* keyColour) = 0;
    virtual int LoadBitmapFromMemory(const char* name, const void* file, bool colourKey, const float* keyColour) = 0;
    virtual void ReloadBitmap(int handle, const char* path, const tagREPoint* at) = 0;
    virtual void ReloadBitmapFromMemory(int handle, const char* name, const void* file, const tagREPoint* at) = 0;
    // Writes the back buffer as a bottom-up 24-bit BMP, or a 24-bit TGA for a name ending in "tga".
    virtual bool SaveScreenshot(const char* path) = 0;

    virtual void TransformVertices(const CREMatrix& matrix, const CREVertexStream& in, CREVertexStream& out) = 0;
    virtual void TransformNormals(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out) = 0;
    virtual void ProjectToScreen(const CRECamera& camera, const CREVertexStream& in, CREVertexStream& out) = 0;
    // One point light without attenuation or specular; full light gives 0xE1 a channel.
    virtual void LightVertices(const CRELight& light, const CREMaterial& material, const CREVertexStream& in,
                               CREVertexStream& out) = 0;
    virtual void GenerateSphereMapCoords(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out,
                                         std::uint32_t set) = 0;
    virtual std::uint32_t GetVertexSize(std::uint32_t fvf) = 0;
    // Convex polygon clips; out needs room for in count + 1 (plane) or + 6 (frustum) vertices.
    virtual int ClipPolygonByPlane(const CREPlane& plane, const CREVertexStream& in, CREVertexStream& out) = 0;
    virtual int ClipPolygonByFrustumPlane(std::uint32_t plane, const CREVertexStream& in, CREVertexStream& out) = 0;
    virtual int ClipPolygonByFrustum(const CREVertexStream& in, CREVertexStream& out) = 0;
    // Strips and lists come back as lists; out needs room for 21 vertices per input triangle.
    virtual int ClipPrimitives(int& type, const CREVertexStream& in, CREVertexStream& out) = 0;
    virtual bool ProcessVerticesLit(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                                    CREVertexStream& out, const CRELight& light, const CREMaterial& material) = 0;
    virtual bool ProcessVertices(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                                 CREVertexStream& out) = 0;

    // Shadow polygons of a caster on a receiver. out needs room for caster count + receiver count + 2
    // vertices (each clipping plane can add one): caster count + 6 for a triangle or quad receiver.
    virtual bool CastShadowDirectional(const _Point3<float>& direction, const CREVertexStream& caster,
                                       const CREVertexStream& receiver, CREVertexStream& out, float range) = 0;
    virtual bool CastShadowPoint(const _Point3<float>& lightPosition, const CREVertexStream& caster,
                                 const CREVertexStream& receiver, CREVertexStream& out, float range) = 0;
    // The camera through which a portal's destination is drawn; false when it is not visible.
    virtual bool SetupPortalView(const CRECamera& source, std::uint32_t primitiveType, const CREVertexStream& polygon,
                                 CRECamera& out, std::uint32_t mode, const CRETransform& transform) = 0;

    // Debug solids through the current device with its current states; colours are RGBA floats.
    virtual void DrawLitBox(const _Point3<float>& centre, const _Point3<float>& halfExtents) = 0;
    virtual void DrawBox(const _Point3<float>& centre, const _Point3<float>& halfExtents, const float* colour) = 0;
    virtual void DrawEnvMappedBox(const _Point3<float>& centre, const _Point3<float>& halfExtents, const float* colour,
                                  float bevel) = 0;
    virtual void DrawEllipsoidMesh(const _Point3<float>& centre, const _Point3<float>& radii, std::uint32_t detail) = 0;
    virtual void DrawEllipsoid(const _Point3<float>& centre, const _Point3<float>& radii, const float* colour,
                               std::uint32_t detail) = 0;
    virtual void DrawEnvMappedEllipsoid(const _Point3<float>& centre, const _Point3<float>& radii, const float* colour,
                                        std::uint32_t detail) = 0;
    virtual void DrawCylinder(const _Point3<float>& p0, const _Point3<float>& p1, float radius0, float radius1,
                              std::uint32_t detail) = 0;
    virtual void DrawColoredCylinder(const _Point3<float>& p0, const _Point3<float>& p1, float radius0, float radius1,
                                     const float* colour, std::uint32_t detail) = 0;
    virtual void DrawArrow(const _Point3<float>& from, const _Point3<float>& to, float headRadius, float shaftRadius,
                           float headFraction, std::uint32_t detail) = 0;
    virtual void DrawColoredArrow(const _Point3<float>& from, const _Point3<float>& to, float headRadius,
                                  float shaftRadius, float headFraction, const float* headColour,
                                  const float* shaftColour, std::uint32_t detail) = 0;
    virtual void DrawFlag(const _Point3<float>& base, float height, const float* flagColour,
                          const float* poleColour) = 0;
    virtual void DrawCoordinateFrame(const CRETransform& frame, float size, const float* xColour, const float* yColour,
                                     const float* zColour) = 0;
    virtual void DrawViewFrustum(const _CCoordSystem<float>& placement, float nearPlane, float farPlane,
                                 float halfAngleX, float halfAngleZ, const float* colour) = 0;

    // Length-checked forms for file images read through the file manager: a truncated or damaged
    // image is refused instead of being read past its end.
    virtual bool DecodeBMPBuffer(const void* file, std::size_t size, CREImage& out) = 0;
    virtual bool DecodeTGABuffer(const void* file, std::size_t size, CREImage& out) = 0;
    virtual int LoadTextureFromBuffer(const char* name, const void* file, std::size_t size, bool mipmaps,
                                      const CREPixelFormat* hint) = 0;
    virtual void ReloadTextureFromBuffer(int handle, const char* name, const void* file, std::size_t size,
                                         std::uint32_t level, const tagREPoint* at) = 0;
    virtual int LoadBitmapFromBuffer(const char* name, const void* file, std::size_t size, bool colourKey,
                                     const float* keyColour) = 0;
    virtual void ReloadBitmapFromBuffer(int handle, const char* name, const void* file, std::size_t size,
                                        const tagREPoint* at) = 0;

protected:
    IRenderEngineUtility() = default;
    ~IRenderEngineUtility() = default;
};
#pragma GCC diagnostic pop
