// Every operation forwards to the render engine's functions, with the current device for those
// that draw or load.
#include "CREUtility.h"

#include "Pixelwerk.h"
#include "PixelwerkCore.h"

namespace
{
// Stands in the size argument for the entry points that receive a bare pointer. The Buffer methods
// further down call the same engine functions with the caller's byte count, so this value is the
// only difference between the two families. A change to how either family decodes belongs in the
// shared engine function, not here.
constexpr std::size_t kUnknown = pw::kUnknownSize;
}

// The rectangle, the point and both images go on unchecked, and the engine's answer comes back as
// it is. Any clipping or format rule has to be looked for in the pw function of the same name.
bool CREUtility::BlitImage(const CREImage& source, const tagRERect& sourceRect, CREImage& target,
                           const tagREPoint& targetPoint)
{
    return pw::BlitImage(source, sourceRect, target, targetPoint);
}

bool CREUtility::ReduceImage(const CREImage& source, CREImage& target)
{
    return pw::ReduceImage(source, target);
}

// Shares its parameter list with BlitImage but leaves them all unnamed and unread. The target is
// never touched and the answer is false for any input, so a caller must be ready to take its
// failure path.
bool CREUtility::AlwaysFails(const CREImage&, const tagRERect&, CREImage&, const tagREPoint&)
{
    return false;
}

// Shares its decoder with DecodeBMPBuffer. Since the length is passed as unknown, the extent of
// the data behind the pointer is something only the caller can vouch for.
bool CREUtility::DecodeBMP(const void* file, CREImage& out)
{
    return pw::DecodeBMP(file, kUnknown, out);
}

// The buffer comes without a capacity, so its room must be settled before the call. The image is
// passed as a non-const reference, unlike in GetBMPFileSize, so do not assume here that it stays
// unchanged.
bool CREUtility::EncodeBMPHeader(void* buffer, CREImage& image)
{
    return pw::EncodeBMPHeader(buffer, image);
}

std::uint32_t CREUtility::GetBMPFileSize(const CREImage& image)
{
    return pw::GetBMPFileSize(image);
}

// Follows the same pattern as the BMP decoder: the pointer goes on with an unknown length, and
// DecodeTGABuffer is the variant that states it.
bool CREUtility::DecodeTGA(const void* file, CREImage& out)
{
    return pw::DecodeTGA(file, kUnknown, out);
}

bool CREUtility::EncodeTGAHeader(void* buffer, CREImage& image)
{
    return pw::EncodeTGAHeader(buffer, image);
}

std::uint32_t CREUtility::GetTGAFileSize(const CREImage& image)
{
    return pw::GetTGAFileSize(image);
}

// RE is named at the call and not kept in the object, so a later call uses whatever device is
// current by then. The hint is a pointer and goes on as given, null included.
int CREUtility::LoadTexture(const char* path, bool mipmaps, const CREPixelFormat* hint)
{
    return pw::LoadTexture(RE, path, mipmaps, hint);
}

// Here the name takes the place that the path has in LoadTexture, and the data comes from the
// pointer. The unknown size sits between the data and the mipmap flag, so keep that order when
// editing.
int CREUtility::LoadTextureFromMemory(const char* name, const void* file, bool mipmaps, const CREPixelFormat* hint)
{
    return pw::LoadTextureFromMemory(RE, name, file, kUnknown, mipmaps, hint);
}

// Returns nothing, so success or failure cannot be learned from this call. The handle is not
// checked here before it goes to the engine.
void CREUtility::ReloadTexture(int handle, const char* path, std::uint32_t level, const tagREPoint* at)
{
    pw::ReloadTexture(RE, handle, path, level, at);
}

void CREUtility::ReloadTextureFromMemory(int handle, const char* name, const void* file, std::uint32_t level,
                                         const tagREPoint* at)
{
    pw::ReloadTextureFromMemory(RE, handle, name, file, kUnknown, level, at);
}

// Bitmaps have their own engine functions, separate from those for textures, and take a colour key
// where textures take mipmaps and a format hint. The flag and the key colour are passed side by
// side with no check that they agree.
int CREUtility::LoadBitmap(const char* path, bool colourKey, const float* keyColour)
{
    return pw::LoadBitmap(RE, path, colourKey, keyColour);
}

int CREUtility::LoadBitmapFromMemory(const char* name, const void* file, bool colourKey, const float* keyColour)
{
    return pw::LoadBitmapFromMemory(RE, name, file, kUnknown, colourKey, keyColour);
}

void CREUtility::ReloadBitmap(int handle, const char* path, const tagREPoint* at)
{
    pw::ReloadBitmap(RE, handle, path, at);
}

void CREUtility::ReloadBitmapFromMemory(int handle, const char* name, const void* file, const tagREPoint* at)
{
    pw::ReloadBitmapFromMemory(RE, handle, name, file, kUnknown, at);
}

bool CREUtility::SaveScreenshot(const char* path)
{
    return pw::SaveScreenshot(RE, path);
}

void CREUtility::TransformVertices(const CREMatrix& matrix, const CREVertexStream& in, CREVertexStream& out)
{
    pw::TransformVertices(matrix, in, out);
}

void CREUtility::TransformNormals(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out)
{
    pw::TransformNormals(transform, in, out);
}

void CREUtility::ProjectToScreen(const CRECamera& camera, const CREVertexStream& in, CREVertexStream& out)
{
    pw::ProjectToScreen(camera, in, out);
}

void CREUtility::LightVertices(const CRELight& light, const CREMaterial& material, const CREVertexStream& in,
                               CREVertexStream& out)
{
    pw::LightVertices(light, material, in, out);
}

void CREUtility::GenerateSphereMapCoords(const CRETransform& transform, const CREVertexStream& in, CREVertexStream& out,
                                         std::uint32_t set)
{
    pw::GenerateSphereMapCoords(transform, in, out, set);
}

// Calls REVertexSize, which is outside the pw namespace, unlike its neighbours. The format code
// alone decides the answer, so neither a stream nor a device is needed.
std::uint32_t CREUtility::GetVertexSize(std::uint32_t fvf)
{
    return REVertexSize(fvf);
}

int CREUtility::ClipPolygonByPlane(const CREPlane& plane, const CREVertexStream& in, CREVertexStream& out)
{
    return pw::ClipPolygonByPlane(plane, in, out);
}

int CREUtility::ClipPolygonByFrustumPlane(std::uint32_t plane, const CREVertexStream& in, CREVertexStream& out)
{
    return pw::ClipPolygonByFrustumPlane(plane, in, out);
}

int CREUtility::ClipPolygonByFrustum(const CREVertexStream& in, CREVertexStream& out)
{
    return pw::ClipPolygonByFrustum(in, out);
}

// The primitive type is passed by reference, so the engine can replace it along with the output
// vertices. A local copy made here would lose that change.
int CREUtility::ClipPrimitives(int& type, const CREVertexStream& in, CREVertexStream& out)
{
    return pw::ClipPrimitives(type, in, out);
}

// Adds a light and a material to what ProcessVertices takes, and calls a separate engine function
// instead of that method. A change to one path therefore does not reach the other through this
// class.
bool CREUtility::ProcessVerticesLit(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                                    CREVertexStream& out, const CRELight& light, const CREMaterial& material)
{
    return pw::ProcessVerticesLit(stages, type, camera, in, out, light, material);
}

bool CREUtility::ProcessVertices(std::uint32_t stages, int& type, const CRECamera& camera, const CREVertexStream& in,
                                 CREVertexStream& out)
{
    return pw::ProcessVertices(stages, type, camera, in, out);
}

bool CREUtility::CastShadowDirectional(const _Point3<float>& direction, const CREVertexStream& caster,
                                       const CREVertexStream& receiver, CREVertexStream& out, float range)
{
    return pw::CastShadowDirectional(direction, caster, receiver, out, range);
}

bool CREUtility::CastShadowPoint(const _Point3<float>& lightPosition, const CREVertexStream& caster,
                                 const CREVertexStream& receiver, CREVertexStream& out, float range)
{
    return pw::CastShadowPoint(lightPosition, caster, receiver, out, range);
}

// The primitive type is left out of the engine call, so two calls that differ only in that
// argument give the same result. The parameter stays because the override must match the
// interface's signature.
bool CREUtility::SetupPortalView(const CRECamera& source, std::uint32_t /*primitiveType*/,
                                 const CREVertexStream& polygon, CRECamera& out, std::uint32_t mode,
                                 const CRETransform& transform)
{
    return pw::SetupPortalView(source, polygon, out, mode, transform);
}

// The engine function returns at once when the device is null, so with no current device this
// draws nothing and reports nothing. The same holds for the other solids below.
void CREUtility::DrawLitBox(const _Point3<float>& centre, const _Point3<float>& halfExtents)
{
    pw::DrawLitBox(RE, centre, halfExtents);
}

void CREUtility::DrawBox(const _Point3<float>& centre, const _Point3<float>& halfExtents, const float* colour)
{
    pw::DrawBox(RE, centre, halfExtents, colour);
}

// A null colour or device makes the engine function return before drawing, so the bevel then has
// no effect.
void CREUtility::DrawEnvMappedBox(const _Point3<float>& centre, const _Point3<float>& halfExtents, const float* colour,
                                  float bevel)
{
    pw::DrawEnvMappedBox(RE, centre, halfExtents, colour, bevel);
}

void CREUtility::DrawEllipsoidMesh(const _Point3<float>& centre, const _Point3<float>& radii, std::uint32_t detail)
{
    pw::DrawEllipsoidMesh(RE, centre, radii, detail);
}

void CREUtility::DrawEllipsoid(const _Point3<float>& centre, const _Point3<float>& radii, const float* colour,
                               std::uint32_t detail)
{
    pw::DrawEllipsoid(RE, centre, radii, colour, detail);
}

void CREUtility::DrawEnvMappedEllipsoid(const _Point3<float>& centre, const _Point3<float>& radii, const float* colour,
                                        std::uint32_t detail)
{
    pw::DrawEnvMappedEllipsoid(RE, centre, radii, colour, detail);
}

void CREUtility::DrawCylinder(const _Point3<float>& p0, const _Point3<float>& p1, float radius0, float radius1,
                              std::uint32_t detail)
{
    pw::DrawCylinder(RE, p0, p1, radius0, radius1, detail);
}

void CREUtility::DrawColoredCylinder(const _Point3<float>& p0, const _Point3<float>& p1, float radius0, float radius1,
                                     const float* colour, std::uint32_t detail)
{
    pw::DrawColoredCylinder(RE, p0, p1, radius0, radius1, colour, detail);
}

// The engine function draws two cylinders, the head first and then the shaft, so one call here
// leads to several primitives on the device.
void CREUtility::DrawArrow(const _Point3<float>& from, const _Point3<float>& to, float headRadius, float shaftRadius,
                           float headFraction, std::uint32_t detail)
{
    pw::DrawArrow(RE, from, to, headRadius, shaftRadius, headFraction, detail);
}

void CREUtility::DrawColoredArrow(const _Point3<float>& from, const _Point3<float>& to, float headRadius,
                                  float shaftRadius, float headFraction, const float* headColour,
                                  const float* shaftColour, std::uint32_t detail)
{
    pw::DrawColoredArrow(RE, from, to, headRadius, shaftRadius, headFraction, headColour, shaftColour, detail);
}

// The two colours are not equal in effect: a null flag colour cancels the whole marker, while a
// null pole colour leaves just the pennant.
void CREUtility::DrawFlag(const _Point3<float>& base, float height, const float* flagColour, const float* poleColour)
{
    pw::DrawFlag(RE, base, height, flagColour, poleColour);
}

void CREUtility::DrawCoordinateFrame(const CRETransform& frame, float size, const float* xColour, const float* yColour,
                                     const float* zColour)
{
    pw::DrawCoordinateFrame(RE, frame, size, xColour, yColour, zColour);
}

// This solid changes the device's world transform while it draws and puts the earlier one back
// before it returns, so later draws see the transform they had.
void CREUtility::DrawViewFrustum(const _CCoordSystem<float>& placement, float nearPlane, float farPlane,
                                 float halfAngleX, float halfAngleZ, const float* colour)
{
    pw::DrawViewFrustum(RE, placement, nearPlane, farPlane, halfAngleX, halfAngleZ, colour);
}

// Passes the caller's count where DecodeBMP passes kUnknown, so both run the same decoder.
bool CREUtility::DecodeBMPBuffer(const void* file, std::size_t size, CREImage& out)
{
    return pw::DecodeBMP(file, size, out);
}

bool CREUtility::DecodeTGABuffer(const void* file, std::size_t size, CREImage& out)
{
    return pw::DecodeTGA(file, size, out);
}

// Reaches the engine's LoadTextureFromMemory, not a function of its own name. The size goes
// directly after the data pointer, in the slot that LoadTextureFromMemory above fills with
// kUnknown.
int CREUtility::LoadTextureFromBuffer(const char* name, const void* file, std::size_t size, bool mipmaps,
                                      const CREPixelFormat* hint)
{
    return pw::LoadTextureFromMemory(RE, name, file, size, mipmaps, hint);
}

void CREUtility::ReloadTextureFromBuffer(int handle, const char* name, const void* file, std::size_t size,
                                         std::uint32_t level, const tagREPoint* at)
{
    pw::ReloadTextureFromMemory(RE, handle, name, file, size, level, at);
}

int CREUtility::LoadBitmapFromBuffer(const char* name, const void* file, std::size_t size, bool colourKey,
                                     const float* keyColour)
{
    return pw::LoadBitmapFromMemory(RE, name, file, size, colourKey, keyColour);
}

// As with the other reloads nothing is returned, so knowing the size of the data does not give the
// caller a way to see a failure.
void CREUtility::ReloadBitmapFromBuffer(int handle, const char* name, const void* file, std::size_t size,
                                        const tagREPoint* at)
{
    pw::ReloadBitmapFromMemory(RE, handle, name, file, size, at);
}
