// The graphics device: a render target (colour and depth) of its own on a window's OpenGL
// context, the fixed-function states, texture stages and drawing of Direct3D 7 as the render
// device uses them, blits between surfaces and the back buffer, and presentation.
//
// Direct3D's conventions hold: matrices are given for row vectors, view space looks along +z,
// depth runs 0..1, pixel centres lie on integer coordinates, rows are counted from the top, and
// clockwise culling removes triangles that are clockwise on the screen.
#pragma once

#include "plat/Font.h"
#include "plat/GfxSurface.h"
#include "plat/GfxTypes.h"
#include "plat/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace plat::gfx
{
struct DisplayMode
{
    DWORD width = 0, height = 0, depth = 0;
};

struct DisplayInfo
{
    std::string name;
    std::string description;
    DisplayMode desktop;
    std::vector<DisplayMode> modes; // every size at each render depth
};

struct DeviceSettings
{
    DWORD width = 0;
    DWORD height = 0;
    DWORD depth = 32; // 16, 24 or 32 bits of colour
    DWORD zBits = 16; // 16, 24 or 32
    bool fullscreen = false;
};

class PLAT_API Device
{
public:
    // The displays the video system offers; empty without one.
    static std::vector<DisplayInfo> EnumerateDisplays();
    // The render depths and limits of the layer before any context exists.
    static DWORD RenderBitDepths();
    static std::vector<PixelFormat> TextureFormats();
    static std::vector<PixelFormat> ZBufferFormats();
    // Local video memory the layer claims; generous, the back buffer's own checks decide.
    static DWORD AvailableVideoMemory();

    // Makes the window's context current and builds the render target.
    static std::unique_ptr<Device> Create(Window& window, const DeviceSettings& settings, HRESULT* result);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const Caps& GetCaps() const;
    const PixelFormat& BackBufferFormat() const;
    DWORD Width() const;
    DWORD Height() const;
    Window& GetWindow() const;

    HRESULT CreateTexture(DWORD width, DWORD height, const PixelFormat& format, DWORD levels,
                          std::unique_ptr<Surface>& out);
    // A plain surface in the back buffer's format, zero-filled.
    HRESULT CreatePlain(DWORD width, DWORD height, std::unique_ptr<Surface>& out);

    HRESULT SetRenderState(RenderState state, DWORD value);
    HRESULT SetTextureStageState(DWORD stage, StageState state, DWORD value);
    // Null unbinds; plain surfaces cannot be bound.
    HRESULT SetTexture(DWORD stage, Surface* texture);
    HRESULT SetTransform(TransformKind kind, const float matrix[16]);
    HRESULT SetViewport(const Viewport& viewport);
    HRESULT GetViewport(Viewport& viewport) const;
    HRESULT SetLight(DWORD index, const Light& light);
    HRESULT LightEnable(DWORD index, bool enable);
    HRESULT SetMaterial(const Material& material);

    // Clears the rectangle (null: the viewport) regardless of the write masks.
    HRESULT Clear(const Rect* rect, bool target, bool zbuffer, DWORD colour, float z);
    HRESULT BeginScene();
    HRESULT EndScene();
    // Null vertices, too many vertices for a primitive or an index beyond the vertices are
    // refused with GFXERR_INVALIDPARAMS before anything is drawn.
    HRESULT DrawPrimitive(Primitive type, DWORD fvf, const void* vertices, DWORD count);
    HRESULT DrawIndexedPrimitive(Primitive type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                 const std::uint16_t* indices, DWORD indexCount);

    // Copies a plain surface's rectangle 1:1 onto the back buffer; with a key, pixels whose
    // colour bits equal it stay untouched. No render state is used or changed.
    HRESULT BltToBackBuffer(Surface& source, const Rect& sourceRect, LONG x, LONG y, const DWORD* colourKey);
    // Copies a back-buffer rectangle onto a surface's rectangle; textures stretch, plain
    // surfaces take it at its own size.
    HRESULT BltFromBackBuffer(Surface& target, DWORD level, const Rect& targetRect, const Rect& sourceRect);
    // The whole back buffer in its own format, top row first.
    HRESULT LockBackBuffer(void** pixels, LONG* pitch);
    HRESULT UnlockBackBuffer();
    // Text at (x, y), the top left of its cell, in colour 0xRRGGBB; the background stays.
    HRESULT DrawText(const Font& font, const std::u16string& text, LONG x, LONG y, DWORD rgb);
    // Shows the back buffer's top-left rectangle of the window's client size (windowed), or the
    // whole back buffer over the window (fullscreen). Fails when the client area is larger than
    // the back buffer.
    HRESULT Present();

    struct Impl;

private:
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
} // namespace plat::gfx
