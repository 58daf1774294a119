// The abstract render device. Every library that draws reaches the current device through the
// global RE (Pixelwerk.h) and calls these operations; a device library creates its one device in
// CreateRenderDevice and destroys it in DestroyRenderDevice.
//
// Clients in separately built libraries call the operations by their place in the table, so the
// order of the declarations below is fixed. There is deliberately no virtual destructor: only
// the device's own library destroys it.
//
// Common contract: unless noted, an operation acts only while the device is open; on a closed
// device it does nothing, returns false, 0 or null and leaves its out-arguments unwritten.
// Failures are reported by results only.
#pragma once

#include "RECamera.h"
#include "REImage.h"
#include "RELight.h"
#include "REMaterial.h"
#include "REPixelFormat.h"
#include "RERect.h"
#include "RETransform.h"
#include "REVertex.h"

#include "plat/WinTypes.h"

#include <cstdint>

// Opaque device-context and font handles of the text layer.
struct HDC__;
using HDC = HDC__*;
struct HFONT__;
using HFONT = HFONT__*;

// One display mode of the device's list; also the mode argument of Open.
struct CREDisplayMode
{
    bool bFullscreen = false;
    std::uint32_t uiWidth = 0;
    std::uint32_t uiHeight = 0;
    std::uint32_t uiDepth = 0;
    std::uint32_t uiDisplay = 0;

    // Two windowed records are always equal: windowed rendering follows the desktop.
    bool operator==(const CREDisplayMode& o) const
    {
        if (!bFullscreen && !o.bFullscreen)
            return true;
        return bFullscreen == o.bFullscreen && uiDisplay == o.uiDisplay && uiWidth == o.uiWidth &&
               uiHeight == o.uiHeight && uiDepth == o.uiDepth;
    }
    bool operator!=(const CREDisplayMode& o) const { return !(*this == o); }
};

// The quality record given to Open.
struct CRERenderQuality
{
    bool bTripleBuffer = false;    // fullscreen only
    std::uint32_t uiZDepth = 0;    // 0 prefers 16 bits; otherwise 32, then 24
    std::uint32_t uiTexDepth = 0;  // 0 16-bit, 1 8 bits a channel, 2 16-bit unless several alpha bits
    std::uint32_t uiTexFilter = 0; // 0 bilinear, 1 trilinear, 2 anisotropic
    std::uint32_t uiTexDetail = 0; // times mipmapped textures are halved at creation
};

// One texture stage as drawing applies it. The texture is pointer-sized in memory.
struct CREStageState
{
    void* pTexture = nullptr;
    std::uint32_t uiWrapU = 1;
    std::uint32_t uiWrapV = 1;
    std::uint32_t uiMagFilter = 2;
    std::uint32_t uiMinFilter = 2;
    std::uint32_t uiMipFilter = 1;
    std::uint32_t uiAnisotropy = 1;
    std::uint32_t uiCoordSet = 0;
    std::uint32_t uiOperation = 0; // 0 switches the stage off
};

// A mesh of one vertex array for DrawMeshes.
struct tagREMesh
{
    std::uint32_t uiFirstVertex;
    std::uint32_t uiVertexCount;
};
static_assert(sizeof(tagREMesh) == 8, "mesh records are two 32-bit words");

// An indexed mesh for DrawIndexedMeshes; its 16-bit indices count from its first vertex.
struct tagREIndexedMesh
{
    std::uint32_t uiFirstVertex;
    std::uint32_t uiVertexCount;
    std::uint32_t uiFirstIndex;
    std::uint32_t uiIndexCount;
};
static_assert(sizeof(tagREIndexedMesh) == 16, "indexed mesh records are four 32-bit words");

// Bits of Clear.
enum eRECLEAR : std::uint32_t
{
    RECLEAR_TARGET = 1,
    RECLEAR_ZBUFFER = 2,
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CRenderEngine
{
public:
    // Copies min(max, list size) modes (none when modes is null); returns the list size. Works
    // on a closed device.
    virtual int GetDisplayModes(CREDisplayMode* modes, std::uint32_t max) = 0;
    // Closes an open device first; the mode must equal a record of the list.
    virtual bool Open(HWND window, const CREDisplayMode* mode, const CRERenderQuality* quality) = 0;
    // Releases every texture, bitmap and surface; safe on a closed device.
    virtual void Close() = 0;
    virtual bool OpenDefault(HWND window, std::uintptr_t unused) = 0;
    // The same as Close; called before the device library is unloaded.
    virtual void Shutdown() = 0;
    virtual bool SetWindow(HWND window) = 0;
    virtual bool Present() = 0;
    virtual void GetDisplaySize(std::uint32_t* width, std::uint32_t* height) = 0;
    // The size to render at: the mode's size fullscreen, the window's client size windowed.
    virtual void GetTargetSize(std::uint32_t* width, std::uint32_t* height) = 0;
    virtual HDC GetWindowDC() = 0;
    virtual void ReleaseWindowDC(HDC dc) = 0;
    virtual HDC GetBackBufferDC() = 0;
    virtual void ReleaseBackBufferDC(HDC dc) = 0;
    // The whole back buffer; null with pitch 0 when the lock fails.
    virtual void* LockBackBuffer(std::int32_t* pitch) = 0;
    virtual void UnlockBackBuffer() = 0;
    // R5G6B5 until an Open reached its back buffer; works on a closed device.
    virtual CREPixelFormat GetScreenFormat() = 0;
    // Clears the current viewport: RECLEAR_TARGET to colour (RGBA), RECLEAR_ZBUFFER to z.
    virtual void Clear(std::uint32_t flags, const float* colour, float z) = 0;
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual void DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t count) = 0;
    virtual void DrawIndexedPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices,
                                      std::uint32_t vertexCount, const std::uint16_t* indices,
                                      std::uint32_t indexCount) = 0;
    virtual void DrawMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices, const tagREMesh* meshes,
                            const bool* drawFlags, std::uint32_t meshCount) = 0;
    virtual void DrawIndexedMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices,
                                   const std::uint16_t* indices, const tagREIndexedMesh* meshes, const bool* drawFlags,
                                   std::uint32_t meshCount) = 0;
    virtual void SetViewport(const CRECamera& camera) = 0;
    virtual void SetViewportEx(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, float minZ,
                               float maxZ) = 0;
    // The camera's model-view with its rigid inverse becomes the world transform.
    virtual void SetCameraTransform(const CRECamera& camera) = 0;
    virtual void SetWorldTransform(const CRETransform& transform) = 0;
    // Perspective from the camera's window, or parallel when its near plane is not positive.
    virtual void SetCameraProjection(const CRECamera& camera, float nearOffset) = 0;
    virtual void SetFrustumProjection(float left, float right, float bottom, float top, float nearPlane, float farPlane,
                                      float nearOffset) = 0;
    virtual void SetCullMode(std::uint32_t mode) = 0;  // 0 none, 1 clockwise, 2 counter-clockwise
    virtual void SetShadeMode(std::uint32_t mode) = 0; // 0 flat, 1 Gouraud
    virtual void SetFillMode(std::uint32_t mode) = 0;  // 0 points, 1 wireframe, 2 solid
    virtual void SetZBufferState(bool test, bool write, std::uint32_t compare) = 0;
    virtual void SetAlphaTest(bool enable, std::uint32_t reference, std::uint32_t compare) = 0;
    virtual void SetAlphaBlend(bool enable, std::uint32_t sourceFactor, std::uint32_t destFactor) = 0;
    virtual void SetFog(bool enable, const float* colour, float start, float end) = 0;
    virtual void SetStageOperation(std::uint32_t stage, std::uint32_t operation) = 0;
    virtual void SetStageTexCoordSet(std::uint32_t stage, std::uint32_t set) = 0;
    virtual void EnableLighting(bool enable) = 0;
    // The light is given in the space of the current world transform.
    virtual void SetLight(std::uint32_t index, bool enable, const CRELight* light) = 0;
    virtual void SetAmbientLight(const float* colour) = 0;
    virtual void SetMaterial(const CREMaterial* material) = 0;
    // A named texture; a live texture of that name is shared (one more reference), and an image
    // without pixels only shares. -1 on failure.
    virtual int CreateTexture(const char* name, const CREImage& image, bool mipmaps, const CREPixelFormat* hint) = 0;
    virtual int CreateTextureFromScreen(const char* name, const tagRERect& rect, bool setLod,
                                        std::uintptr_t unused) = 0;
    virtual void UpdateTexture(int handle, const CREImage& image, std::uint32_t level, const tagREPoint* at) = 0;
    virtual void CopyScreenToTexture(int handle, const tagRERect& rect, std::uint32_t level, std::uintptr_t unused) = 0;
    virtual void ReadTexture(int handle, CREImage& image, std::uint32_t level, const tagREPoint* from) = 0;
    // Drops one reference; the texture is destroyed at zero.
    virtual void ReleaseTexture(int handle) = 0;
    virtual std::uint32_t GetTextureWidth(int handle) = 0;
    virtual std::uint32_t GetTextureHeight(int handle) = 0;
    // Works on a closed device (false before the first Open).
    virtual bool HasMultiTexture() = 0;
    // An invalid or released handle unbinds the stage.
    virtual void SetTexture(std::uint32_t stage, int handle) = 0;
    virtual void SetTextureFilter(int handle, std::uint32_t mode) = 0;
    virtual void SetTextureWrap(int handle, bool clampU, bool clampV) = 0;
    // A named off-screen bitmap in the display's format; shares the handle space of textures.
    virtual int CreateBitmap(const char* name, const CREImage& image, bool colourKey, const float* keyColour) = 0;
    virtual void UpdateBitmap(int handle, const CREImage& image, const tagREPoint* at) = 0;
    virtual void ReadBitmap(int handle, CREImage& image) = 0;
    virtual void ReleaseBitmap(int handle) = 0;
    virtual void DrawBitmapRect(int handle, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                std::uint32_t sourceX, std::uint32_t sourceY) = 0;
    virtual void DrawBitmap(int handle, std::uint32_t x, std::uint32_t y) = 0;
    virtual void CopyScreenToBitmap(int handle, const tagRERect& rect, const tagREPoint* at) = 0;
    // Text on the back buffer with a transparent background; a null font is the system font.
    virtual void DrawText(HFONT font, const float* colour, const char* text, int x, int y) = 0;
    virtual std::uint32_t GetBitmapWidth(int handle) = 0;
    virtual std::uint32_t GetBitmapHeight(int handle) = 0;
    virtual void GetWorldTransform(CRETransform* out) = 0;

protected:
    CRenderEngine() = default;
    ~CRenderEngine() = default;
};
#pragma GCC diagnostic pop

// The entry points of a device library, bound by name.
using RECreateRenderDeviceFn = CRenderEngine* (*)();
using REDestroyRenderDeviceFn = void (*)();
