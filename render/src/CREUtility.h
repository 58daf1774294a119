// The one implementation of the render utilities; every operation works on the current device RE.
#pragma once

#include "IRenderEngineUtility.h"

// Gives users of the IRenderEngineUtility interface a virtual front to the engine's free
// functions. It declares no data, so no call leaves state in the object and one instance behaves
// like another. Image coding, vertex processing and clipping work from their arguments, while
// loading, screenshots and debug solids also receive the device that is current at the call.
// Operations on file data in memory come in pairs: one takes a bare pointer, and its partner with
// Buffer in the name adds the byte count and reaches the same engine function.
class CREUtility final : public IRenderEngineUtility
{
public:
    bool BlitImage(const CREImage& source, const tagRERect& sourceRect, CREImage& target,
                   const tagREPoint& targetPoint) override;
    bool ReduceImage(const CREImage& source, CREImage& target) override;
    bool AlwaysFails(const CREImage&, const tagRERect&, CREImage&, const tagREPoint&) override;
    // No length travels with the pointer, so a whole file image must lie behind it. When the
    // length is known, DecodeBMPBuffer can pass it on.
    bool DecodeBMP(const void* file, CREImage& out) override;
    bool EncodeBMPHeader(void* buffer, CREImage& image) override;
    std::uint32_t GetBMPFileSize(const CREImage& image) override;
    bool DecodeTGA(const void* file, CREImage& out) override;
    bool EncodeTGAHeader(void* buffer, CREImage& image) override;
    std::uint32_t GetTGAFileSize(const CREImage& image) override;
    int LoadTexture(const char* path, bool mipmaps, const CREPixelFormat* hint) override;
    // The data pointer comes without a length; LoadTextureFromBuffer takes the same arguments plus
    // the size.
    int LoadTextureFromMemory(const char* name, const void* file, bool mipmaps, const CREPixelFormat* hint) override;
    // The void return means that a caller who needs to know whether the reload worked must find
    // out in another way.
    void ReloadTexture(int handle, const char* path, std::uint32_t level, const tagREPoint* at) override;
    void ReloadTextureFromMemory(int handle, const char* name, const void* file, std::uint32_t level,
                                 const tagREPoint* at) override;
    int LoadBitmap(const char* path, bool colourKey, const float* keyColour) override;
    int LoadBitmapFromMemory(const char* name, const void* file, bool colourKey, const float* keyColour) override;
    void ReloadBitmap(int handle, const char* path, const tagREPoint* at) override;
    void ReloadBitmapFromMemory(int handle, const char* name, const void* file, const tagREPoint* at) override;
    bool SaveScreenshot(const char* path) override;
    void TransformVertices(const CREMatrix& matrix, const CREVertexStream& in, CREVertexStream& out) override;
    void TransformNormals(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out) override;
    void ProjectToScreen(const CRECamera& camera, const CREVertexStream& in, CREVertexStream& out) override;
    void LightVertices(const CRELight& light, const CREMaterial& material, const CREVertexStream& in,
                       CREVertexStream& out) override;
    void GenerateSphereMapCoords(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out,
                                 std::uint32_t set) override;
    std::uint32_t GetVertexSize(std::uint32_t fvf) override;
    int ClipPolygonByPlane(const CREPlane& plane, const CREVertexStream& in, CREVertexStream& out) override;
    int ClipPolygonByFrustumPlane(std::uint32_t plane, const CREVertexStream& in, CREVertexStream& out) override;
    int ClipPolygonByFrustum(const CREVertexStream& in, CREVertexStream& out) override;
    // Set type before the call and use the value it holds afterwards when working with out, since
    // the call can change it.
    int ClipPrimitives(int& type, const CREVertexStream& in, CREVertexStream& out) override;
    // As in ClipPrimitives, type is both input and output, so pass a variable that may be
    // overwritten and not one that still describes the input stream later.
    bool ProcessVerticesLit(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                            CREVertexStream& out, const CRELight& light, const CREMaterial& material) override;
    bool ProcessVertices(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                         CREVertexStream& out) override;
    bool CastShadowDirectional(const _Point3<float>& direction, const CREVertexStream& caster,
                               const CREVertexStream& receiver, CREVertexStream& out, float range) override;
    bool CastShadowPoint(const _Point3<float>& lightPosition, const CREVertexStream& caster,
                         const CREVertexStream& receiver, CREVertexStream& out, float range) override;
    // primitiveType has no influence on the result; the polygon stream, the mode and the two
    // transforms of view and portal carry the input.
    bool SetupPortalView(const CRECamera& source, std::uint32_t primitiveType, const CREVertexStream& polygon,
                         CRECamera& out, std::uint32_t mode, const CRETransform& transform) override;
    void DrawLitBox(const _Point3<float>& centre, const _Point3<float>& halfExtents) override;
    void DrawBox(const _Point3<float>& centre, const _Point3<float>& halfExtents, const float* colour) override;
    // bevel tilts the corner normals away from the face direction. At 0 the four corners of a face
    // share one normal, and larger values spread the reflection over the face.
    void DrawEnvMappedBox(const _Point3<float>& centre, const _Point3<float>& halfExtents, const float* colour,
                          float bevel) override;
    // detail counts in doublings and stops at 4: 0 gives 6 vertices, 1 gives 26 and 4 gives 1986.
    // Larger values give the same mesh as 4.
    void DrawEllipsoidMesh(const _Point3<float>& centre, const _Point3<float>& radii, std::uint32_t detail) override;
    void DrawEllipsoid(const _Point3<float>& centre, const _Point3<float>& radii, const float* colour,
                       std::uint32_t detail) override;
    void DrawEnvMappedEllipsoid(const _Point3<float>& centre, const _Point3<float>& radii, const float* colour,
                                std::uint32_t detail) override;
    // radius0 belongs to p0 and radius1 to p1. A zero radius at one end gives a cone, and equal
    // end points draw nothing.
    void DrawCylinder(const _Point3<float>& p0, const _Point3<float>& p1, float radius0, float radius1,
                      std::uint32_t detail) override;
    void DrawColoredCylinder(const _Point3<float>& p0, const _Point3<float>& p1, float radius0, float radius1,
                             const float* colour, std::uint32_t detail) override;
    // headFraction is the share of the length taken by the head, measured back from to. With 0.25
    // on an arrow of length 8, the head covers the last 2 units.
    void DrawArrow(const _Point3<float>& from, const _Point3<float>& to, float headRadius, float shaftRadius,
                   float headFraction, std::uint32_t detail) override;
    // Each part is skipped on its own when its colour is null, so a head or a shaft can be drawn
    // alone.
    void DrawColoredArrow(const _Point3<float>& from, const _Point3<float>& to, float headRadius, float shaftRadius,
                          float headFraction, const float* headColour, const float* shaftColour,
                          std::uint32_t detail) override;
    // The pole rises from base along +z, and the widths of pole and pennant follow from height.
    void DrawFlag(const _Point3<float>& base, float height, const float* flagColour, const float* poleColour) override;
    void DrawCoordinateFrame(const CRETransform& frame, float size, const float* xColour, const float* yColour,
                             const float* zColour) override;
    // The half angles are in radians and are measured from the middle axis, so the full opening is
    // twice as wide. Keep them below a quarter turn, where the tangent grows without bound.
    void DrawViewFrustum(const _CCoordSystem<float>& placement, float nearPlane, float farPlane, float halfAngleX,
                         float halfAngleZ, const float* colour) override;
    // size is the number of bytes at file, passed on to the same decoder that DecodeBMP uses.
    bool DecodeBMPBuffer(const void* file, std::size_t size, CREImage& out) override;
    bool DecodeTGABuffer(const void* file, std::size_t size, CREImage& out) override;
    int LoadTextureFromBuffer(const char* name, const void* file, std::size_t size, bool mipmaps,
                              const CREPixelFormat* hint) override;
    void ReloadTextureFromBuffer(int handle, const char* name, const void* file, std::size_t size, std::uint32_t level,
                                 const tagREPoint* at) override;
    // Takes the name, data and size in the same order as LoadTextureFromBuffer, followed by the
    // colour key arguments of LoadBitmap.
    int LoadBitmapFromBuffer(const char* name, const void* file, std::size_t size, bool colourKey,
                             const float* keyColour) override;
    void ReloadBitmapFromBuffer(int handle, const char* name, const void* file, std::size_t size,
                                const tagREPoint* at) override;
};
