// The render device Blitzhaus: CRenderEngine on the graphics layer (plat::gfx), which takes the
// place of DirectDraw 7 and Direct3D 7.
#pragma once

#include "RenderEngine.h"

#include "plat/GfxDevice.h"
#include "plat/Window.h"

#include <array>
#include <memory>
#include <vector>

// One display of the machine that has a hardware device.
struct CDXDriverInfo
{
    // A record counts as the primary display unless it is marked otherwise.
    bool bPrimary = true;
    GUID guidDriver{};
    // The zeroed arrays start as empty strings and hold at most 255 characters plus the NUL.
    char szDriverName[256] = {};
    char szDriverDesc[256] = {};
    GUID guidDevice{};
    char szDeviceName[256] = {};
    char szDeviceDesc[256] = {};
    plat::gfx::Caps d3dDevDesc;
};

// Needed here because CDXTexture points to the device, while the device keeps CDXTexture records
// by value and so needs their full definition first.
class CDXDevice;

// One texture or bitmap; a handle is its index in the device's table.
struct CDXTexture
{
    char szName[256] = {};
    std::uint32_t uiRefCount = 0;
    // Points back to the device without owning it.
    CDXDevice* m_pDrv = nullptr;
    // Sole owner of the surface, which makes a record movable but not copyable. Moving it leaves
    // the surface at its address, so pointers to the surface stay good when the table grows.
    std::unique_ptr<plat::gfx::Surface> m_pSurface;
    // A second, non-owning pointer, so it has to be cleared whenever m_pSurface lets the surface
    // go. A move copies it and does not null it in the old record.
    plat::gfx::Surface* pTexture = nullptr; // the surface for textures, null for bitmaps
    std::uint32_t uiWidth = 0, uiHeight = 0;
    CREPixelFormat format;
    std::uint32_t uiMipLevels = 0;
    bool bColorKey = false;
    std::uint32_t dwColorKey = 0;
    std::uint32_t uiWrapU = 1, uiWrapV = 1;
    std::uint32_t uiMagFilter = 2, uiMinFilter = 2, uiMipFilter = 1, uiAnisotropy = 1;

    // Lends the surface without giving up ownership; null if the record has none.
    plat::gfx::Surface* GetDXSurface() const { return m_pSurface.get(); }
};

// The text state of a device context on the back buffer.
struct CDXTextDC
{
    // Borrowed: the font must outlive its use here.
    const plat::Font* font = nullptr;
    std::uint32_t colour = 0;
    bool transparent = false;
};

// Where failing calls are written; stderr unless replaced (tests catch the lines).
using DXDebugSink = void (*)(const char* line);
// Takes a plain function pointer, so a lambda with captures does not fit and a sink has to keep
// what it catches in static or global storage.
void DXSetDebugSink(DXDebugSink sink);
// The name of a result code as the debug line shows it.
const char* DXErrorName(HRESULT hr);

// Implements the engine's interface on one graphics device that it owns. Textures and bitmaps
// share a table and are passed around as int handles, while the stages, camera, light and material
// are also kept as records on this side. The object can be neither copied nor moved, which suits
// the back pointers in the texture records: they would still point at the old place.
class CDXDevice final : public CRenderEngine
{
public:
    CDXDevice();
    ~CDXDevice();

    void EnumerateDrivers();

    int GetDisplayModes(CREDisplayMode* modes, std::uint32_t max) override;
    bool Open(HWND window, const CREDisplayMode* mode, const CRERenderQuality* quality) override;
    void Close() override;
    bool OpenDefault(HWND window, std::uintptr_t unused) override;
    void Shutdown() override;
    bool SetWindow(HWND window) override;
    bool Present() override;
    void GetDisplaySize(std::uint32_t* width, std::uint32_t* height) override;
    void GetTargetSize(std::uint32_t* width, std::uint32_t* height) override;
    HDC GetWindowDC() override;
    void ReleaseWindowDC(HDC dc) override;
    HDC GetBackBufferDC() override;
    void ReleaseBackBufferDC(HDC dc) override;
    // Rows lie pitch bytes apart, which need not equal width times pixel size, so step from row to
    // row by pitch. Each lock is to be paired with UnlockBackBuffer.
    void* LockBackBuffer(std::int32_t* pitch) override;
    void UnlockBackBuffer() override;
    CREPixelFormat GetScreenFormat() override;
    void Clear(std::uint32_t flags, const float* colour, float z) override;
    void BeginScene() override;
    void EndScene() override;
    void DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t count) override;
    // Indices have 16 bits, so one call reaches vertices 0 to 65535 at most; larger meshes have to
    // be split.
    void DrawIndexedPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t vertexCount,
                              const std::uint16_t* indices, std::uint32_t indexCount) override;
    void DrawMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices, const tagREMesh* meshes,
                    const bool* drawFlags, std::uint32_t meshCount) override;
    void DrawIndexedMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices, const std::uint16_t* indices,
                           const tagREIndexedMesh* meshes, const bool* drawFlags, std::uint32_t meshCount) override;
    void SetViewport(const CRECamera& camera) override;
    void SetViewportEx(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, float minZ,
                       float maxZ) override;
    void SetCameraTransform(const CRECamera& camera) override;
    void SetWorldTransform(const CRETransform& transform) override;
    void SetCameraProjection(const CRECamera& camera, float nearOffset) override;
    void SetFrustumProjection(float left, float right, float bottom, float top, float nearPlane, float farPlane,
                              float nearOffset) override;
    void SetCullMode(std::uint32_t mode) override;
    void SetShadeMode(std::uint32_t mode) override;
    void SetFillMode(std::uint32_t mode) override;
    void SetZBufferState(bool test, bool write, std::uint32_t compare) override;
    void SetAlphaTest(bool enable, std::uint32_t reference, std::uint32_t compare) override;
    void SetAlphaBlend(bool enable, std::uint32_t sourceFactor, std::uint32_t destFactor) override;
    void SetFog(bool enable, const float* colour, float start, float end) override;
    void SetStageOperation(std::uint32_t stage, std::uint32_t operation) override;
    void SetStageTexCoordSet(std::uint32_t stage, std::uint32_t set) override;
    void EnableLighting(bool enable) override;
    void SetLight(std::uint32_t index, bool enable, const CRELight* light) override;
    void SetAmbientLight(const float* colour) override;
    void SetMaterial(const CREMaterial* material) override;
    int CreateTexture(const char* name, const CREImage& image, bool mipmaps, const CREPixelFormat* hint) override;
    int CreateTextureFromScreen(const char* name, const tagRERect& rect, bool setLod, std::uintptr_t unused) override;
    void UpdateTexture(int handle, const CREImage& image, std::uint32_t level, const tagREPoint* at) override;
    void CopyScreenToTexture(int handle, const tagRERect& rect, std::uint32_t level, std::uintptr_t unused) override;
    void ReadTexture(int handle, CREImage& image, std::uint32_t level, const tagREPoint* from) override;
    void ReleaseTexture(int handle) override;
    std::uint32_t GetTextureWidth(int handle) override;
    std::uint32_t GetTextureHeight(int handle) override;
    bool HasMultiTexture() override;
    void SetTexture(std::uint32_t stage, int handle) override;
    void SetTextureFilter(int handle, std::uint32_t mode) override;
    void SetTextureWrap(int handle, bool clampU, bool clampV) override;
    int CreateBitmap(const char* name, const CREImage& image, bool colourKey, const float* keyColour) override;
    void UpdateBitmap(int handle, const CREImage& image, const tagREPoint* at) override;
    void ReadBitmap(int handle, CREImage& image) override;
    void ReleaseBitmap(int handle) override;
    void DrawBitmapRect(int handle, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                        std::uint32_t sourceX, std::uint32_t sourceY) override;
    void DrawBitmap(int handle, std::uint32_t x, std::uint32_t y) override;
    void CopyScreenToBitmap(int handle, const tagRERect& rect, const tagREPoint* at) override;
    void DrawText(HFONT font, const float* colour, const char* text, int x, int y) override;
    std::uint32_t GetBitmapWidth(int handle) override;
    std::uint32_t GetBitmapHeight(int handle) override;
    void GetWorldTransform(CRETransform* out) override;

    // State the tests look at.
    std::uint32_t UsedStages() const { return m_uiUsedStages; }
    std::uint32_t UsedStagesMT() const { return m_uiUsedStagesMT; }
    std::uint32_t MaxStages() const { return m_uiMaxStages; }
    // Not range-checked: i must be 0 to 3. The reference shows later changes too, so copy the
    // state to compare before and after.
    const CREStageState& Stage(std::uint32_t i) const { return m_aStages[i]; }
    const CDXTexture* Record(int handle) const;
    // Refers to the device's own record, so it follows later changes and must not outlive the
    // device.
    const CRERenderQuality& Settings() const { return m_settings; }
    // Limits the stages one pass draws, as a device with fewer texture units would.
    void LimitStages(std::uint32_t stages);

    // The camera record the device keeps of its viewport, transforms and projection.
    const CRECamera& CameraRecord() const { return m_camera; }

    // Writes the debug line for a failing call and hands the result back.
    static HRESULT Check(HRESULT hr, const char* file, unsigned line, const char* expression);

private:
    std::vector<CDXDriverInfo> m_vDrivers;
    std::vector<CREDisplayMode> m_vDisplayModes;
    std::vector<plat::gfx::PixelFormat> m_vZBufferFormats;
    std::vector<plat::gfx::PixelFormat> m_vTextureFormats;
    // The braces zero the settings, so they have defined values before a caller supplies any.
    CRERenderQuality m_settings{};
    CRECamera m_camera;
    CRELight m_light;
    CREMaterial m_material;
    bool m_bOpen = false;
    std::uint32_t m_uiWidth = 0, m_uiHeight = 0;
    CREPixelFormat m_screenFormat;
    // Kept apart from m_hDeviceWindow because the two can differ.
    HWND m_hWnd = nullptr;
    // The window the device was created on: the only one its Present can show the picture in.
    HWND m_hDeviceWindow = nullptr;
    bool m_bFullscreen = false;
    // Declared before m_vTextures on purpose of order: members are destroyed last to first, so
    // surfaces still in the table go before the device. Moving this line below the table would
    // reverse that.
    std::unique_ptr<plat::gfx::Device> m_pD3DDevice;
    plat::gfx::Caps m_d3dDevDesc;
    // Held by value, so adding a record may move all of them: do not keep a pointer or reference
    // to a record across a call that can add one. Keep the handle, which stays the same.
    std::vector<CDXTexture> m_vTextures;
    // Four entries, so a stage number must stay below 4 whatever limit the device reports.
    CREStageState m_aStages[4];

    // Every entry starts false. Valid indexes are 0 to 10 and operator[] does not check them, so
    // test an operation's number before using it here.
    std::array<bool, 11> m_abOpSupported{};
    std::uint32_t m_uiUsedStages = 0;
    std::uint32_t m_uiUsedStagesMT = 0;
    std::uint32_t m_uiMaxStages = 0;
    // Starts true, so the stage settings count as not yet handed to the device before the first
    // draw.
    bool m_bStagesDirty = true;
    bool m_bVideo = false;
    // One text state and one flag: the device keeps track of a single back buffer context, not one
    // for each caller.
    CDXTextDC m_backDC;
    bool m_bBackDCOut = false;

    // Lends the pointer, which is null while there is no device; m_pD3DDevice keeps the ownership.
    plat::gfx::Device* D3D() const { return m_pD3DDevice.get(); }
    plat::Window* TargetWindow() const;
    void SetDefaultStates();
    void RecountStages();
    void ApplyStage(std::uint32_t i);
    void ApplyStageSinglePass(std::uint32_t s);
    void ApplyStagesOnce();
    // The signature has room for both mesh kinds, plain in meshes and indexed in indexed, so one
    // routine can serve DrawMeshes and DrawIndexedMeshes.
    void DrawMeshPasses(std::uint32_t type, std::uint32_t fvf, const void* vertices, const std::uint16_t* indices,
                        const tagREMesh* meshes, const tagREIndexedMesh* indexed, const bool* drawFlags,
                        std::uint32_t meshCount);
    void DrawMeshPass(std::uint32_t type, std::uint32_t fvf, const void* vertices, const std::uint16_t* indices,
                      const tagREMesh* meshes, const tagREIndexedMesh* indexed, const bool* drawFlags,
                      std::uint32_t meshCount);
    // Line and expression come in as arguments, as for Check, so that a debug line can name the
    // place of the call and not a line inside this helper.
    void SetRS(plat::gfx::RenderState state, std::uint32_t value, unsigned line, const char* expression);
    void SetTSS(std::uint32_t stage, plat::gfx::StageState state, std::uint32_t value, unsigned line,
                const char* expression);

    // Textures and bitmaps.
    CDXTexture* Live(int handle);
    // Returns a handle, not a pointer, so the result survives growth of the table.
    int FindShared(const char* name);
    // Takes an rvalue because records cannot be copied: a named record needs std::move and should
    // not be used afterwards.
    int Store(CDXTexture&& record, const char* name);
    // The hint is a reference here, whereas CreateTexture takes a pointer that can be null, so a
    // format has to be settled before this call.
    bool CreateTextureSurface(CDXTexture& t, const CREImage& image, bool mipmaps, const CREPixelFormat& hint);
    void ApplyFilterMode(CDXTexture& t, int mode);
    // Returns a reference and so has no way to say "none": there must be at least one format to
    // choose from.
    const plat::gfx::PixelFormat& ClosestTextureFormat(const CREPixelFormat& desired) const;
    CREPixelFormat DesiredFormat(std::uint32_t alphaBits) const;
    // Works on the record, not on the table. Handles are indexes, so erasing an entry from the
    // vector would shift each handle after it.
    void DestroyRecord(CDXTexture& t);
};

// Evaluates expr once and yields its result; the second use only turns it into text. DXCHECK(f,
// Draw(1)) becomes CDXDevice::Check((Draw(1)), f, __LINE__, "Draw(1)"). It has to be a macro,
// since a function could see neither the caller's line nor the expression's text.
#define DXCHECK(file, expr) CDXDevice::Check((expr), file, __LINE__, #expr)
