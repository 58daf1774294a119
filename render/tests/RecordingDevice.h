// A render device without a GPU for tests: it keeps states, textures and bitmaps in memory and
// records every draw, so that a client can check what it drew. Textures and bitmaps hold their
// pixels as top-down A8R8G8B8; the back buffer is a top-down X8R8G8B8 array that tests may fill.
//
// Use: link the target render_testdevice, make a CRecordingDevice, OpenForTest(width, height),
// and point the client at it: a module that links Pixelwerk sets the exported RE to it (and back
// to null after the test). Then check draws, textures, states and calls.
#pragma once

#include "PixelwerkCore.h"
#include "RenderEngine.h"

#include <cstdint>
#include <string>
#include <vector>

class CRecordingDevice : public CRenderEngine
{
public:
    struct CDraw
    {
        std::string op; // "DrawPrimitive", "DrawIndexedPrimitive", "DrawMeshes", "DrawIndexedMeshes"
        std::uint32_t type = 0;
        std::uint32_t fvf = 0;
        std::uint32_t vertexCount = 0;
        std::vector<std::uint8_t> vertices;
        std::vector<std::uint16_t> indices;
        CRETransform world;
        int textures[4] = {-1, -1, -1, -1};

        // Vertex i viewed as a record of the draw's format.
        template <typename T> const T& Vertex(std::uint32_t i) const
        {
            return *reinterpret_cast<const T*>(vertices.data() + std::size_t(i) * REVertexSize(fvf));
        }
    };

    struct CTexture
    {
        std::string name;
        std::uint32_t refs = 0;
        bool bitmap = false;
        bool mipmaps = false;
        bool colourKey = false;
        std::uint32_t width = 0, height = 0;
        std::uint32_t updates = 0;
        std::vector<std::uint32_t> pixels;
        bool clampU = false, clampV = false;
        std::uint32_t filter = 1;

        CREImage View();
    };

    struct CStates
    {
        std::uint32_t cull = 0, shade = 1, fill = 2;
        bool zTest = true, zWrite = true;
        std::uint32_t zFunc = 3;
        bool alphaTest = false;
        std::uint32_t alphaRef = 0, alphaFunc = 7;
        bool blend = false;
        std::uint32_t blendSrc = 1, blendDst = 0;
        bool fog = false;
        float fogStart = 0, fogEnd = 0;
        bool lighting = false;
        std::uint32_t stageOp[4] = {0, 0, 0, 0};
        std::uint32_t stageSet[4] = {0, 0, 0, 0};
        int stageTexture[4] = {-1, -1, -1, -1};
        float frustum[7] = {0, 0, 0, 0, 0, 0, 0}; // left, right, bottom, top, near, far, near offset
    };

    CRecordingDevice();

    // Opens the device at once without a window, with a target of the given size.
    void OpenForTest(std::uint32_t width, std::uint32_t height);
    void FillScreen(std::uint32_t colour);
    std::uint32_t& ScreenPixel(std::uint32_t x, std::uint32_t y) { return m_screen[std::size_t(y) * m_width + x]; }
    bool IsOpen() const { return m_bOpen; }
    // The live texture or bitmap of a handle, or null.
    CTexture* Texture(int handle);

    std::vector<std::string> calls; // every operation in call order
    std::vector<CDraw> draws;
    std::vector<CTexture> textures;
    std::vector<std::string> texts;
    std::vector<CREDisplayMode> modes;
    CStates states;
    CRETransform world;
    CRECamera camera; // the viewport mirror
    CRELight lights[8];
    CREMaterial material;
    std::uint32_t clears = 0;

    int GetDisplayModes(CREDisplayMode* list, std::uint32_t max) override;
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
    void* LockBackBuffer(std::int32_t* pitch) override;
    void UnlockBackBuffer() override;
    CREPixelFormat GetScreenFormat() override;
    void Clear(std::uint32_t flags, const float* colour, float z) override;
    void BeginScene() override;
    void EndScene() override;
    void DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t count) override;
    void DrawIndexedPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t vertexCount,
                              const std::uint16_t* indices, std::uint32_t indexCount) override;
    void DrawMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices, const tagREMesh* meshes,
                    const bool* drawFlags, std::uint32_t meshCount) override;
    void DrawIndexedMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices, const std::uint16_t* indices,
                           const tagREIndexedMesh* meshes, const bool* drawFlags, std::uint32_t meshCount) override;
    void SetViewport(const CRECamera& cam) override;
    void SetViewportEx(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, float minZ,
                       float maxZ) override;
    void SetCameraTransform(const CRECamera& cam) override;
    void SetWorldTransform(const CRETransform& transform) override;
    void SetCameraProjection(const CRECamera& cam, float nearOffset) override;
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
    void SetMaterial(const CREMaterial* mat) override;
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

private:
    int Create(const char* name, const CREImage& image, bool bitmap, bool mipmaps);
    CREImage ScreenView();
    void Record(const char* op) { calls.emplace_back(op); }
    // Records the call; true when the device is open and the call should act.
    bool Recorded(const char* op)
    {
        Record(op);
        return m_bOpen;
    }
    void AddDraw(const char* op, std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t count,
                 const std::uint16_t* indices, std::uint32_t indexCount);

    bool m_bOpen = false;
    std::uint32_t m_width = 0, m_height = 0;
    std::vector<std::uint32_t> m_screen;
};
