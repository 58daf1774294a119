#include "RecordingDevice.h"

#include <algorithm>
#include <cstring>

CREImage CRecordingDevice::CTexture::View()
{
    CREImage image;
    image.uiWidth = width;
    image.uiHeight = height;
    image.format.SetCode(PF_A8R8G8B8);
    image.iPitch = std::int32_t(width * 4);
    image.pPixels = pixels.data();
    return image;
}

CRecordingDevice::CRecordingDevice()
{
    CREDisplayMode windowed;
    windowed.uiWidth = 640;
    windowed.uiHeight = 480;
    windowed.uiDepth = 32;
    modes.push_back(windowed);
    CREDisplayMode full = windowed;
    full.bFullscreen = true;
    modes.push_back(full);
}

void CRecordingDevice::OpenForTest(std::uint32_t width, std::uint32_t height)
{
    m_bOpen = true;
    m_width = width;
    m_height = height;
    m_screen.assign(std::size_t(width) * height, 0);
}

void CRecordingDevice::FillScreen(std::uint32_t colour)
{
    std::fill(m_screen.begin(), m_screen.end(), colour);
}

CRecordingDevice::CTexture* CRecordingDevice::Texture(int handle)
{
    if (!m_bOpen || handle < 0 || std::size_t(handle) >= textures.size() || textures[handle].refs == 0)
        return nullptr;
    return &textures[handle];
}

CREImage CRecordingDevice::ScreenView()
{
    CREImage image;
    image.uiWidth = m_width;
    image.uiHeight = m_height;
    image.format.SetCode(PF_X8R8G8B8);
    image.iPitch = std::int32_t(m_width * 4);
    image.pPixels = m_screen.data();
    return image;
}

int CRecordingDevice::GetDisplayModes(CREDisplayMode* list, std::uint32_t max)
{
    Record("GetDisplayModes");
    for (std::uint32_t i = 0; list && i < max && i < modes.size(); ++i)
        list[i] = modes[i];
    return int(modes.size());
}

bool CRecordingDevice::Open(HWND, const CREDisplayMode* mode, const CRERenderQuality*)
{
    Record("Open");
    Close();
    if (!mode || std::find(modes.begin(), modes.end(), *mode) == modes.end())
        return false;
    const std::uint32_t w = mode->bFullscreen ? mode->uiWidth : 640;
    const std::uint32_t h = mode->bFullscreen ? mode->uiHeight : 480;
    OpenForTest(w, h);
    return true;
}

void CRecordingDevice::Close()
{
    Record("Close");
    textures.clear();
    for (int& t : states.stageTexture)
        t = -1;
    m_bOpen = false;
}

bool CRecordingDevice::OpenDefault(HWND window, std::uintptr_t)
{
    CREDisplayMode windowed;
    return Open(window, &windowed, nullptr);
}

void CRecordingDevice::Shutdown()
{
    Record("Shutdown");
    Close();
}

bool CRecordingDevice::SetWindow(HWND window)
{
    Record("SetWindow");
    return m_bOpen && window != nullptr;
}

bool CRecordingDevice::Present()
{
    Record("Present");
    return m_bOpen;
}

void CRecordingDevice::GetDisplaySize(std::uint32_t* width, std::uint32_t* height)
{
    GetTargetSize(width, height);
}

void CRecordingDevice::GetTargetSize(std::uint32_t* width, std::uint32_t* height)
{
    Record("GetTargetSize");
    if (!m_bOpen)
        return;
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
}

HDC CRecordingDevice::GetWindowDC()
{
    return nullptr;
}
void CRecordingDevice::ReleaseWindowDC(HDC) {}
HDC CRecordingDevice::GetBackBufferDC()
{
    return nullptr;
}
void CRecordingDevice::ReleaseBackBufferDC(HDC) {}

void* CRecordingDevice::LockBackBuffer(std::int32_t* pitch)
{
    Record("LockBackBuffer");
    if (!m_bOpen)
        return nullptr;
    if (pitch)
        *pitch = std::int32_t(m_width * 4);
    return m_screen.data();
}

void CRecordingDevice::UnlockBackBuffer()
{
    Record("UnlockBackBuffer");
}

CREPixelFormat CRecordingDevice::GetScreenFormat()
{
    return CREPixelFormat(m_bOpen || !m_screen.empty() ? PF_X8R8G8B8 : PF_R5G6B5);
}

void CRecordingDevice::Clear(std::uint32_t flags, const float* colour, float)
{
    Record("Clear");
    if (!m_bOpen)
        return;
    ++clears;
    if ((flags & RECLEAR_TARGET) && colour)
        FillScreen(REPackColor(colour[0], colour[1], colour[2], 0) & 0x00FFFFFF);
}

void CRecordingDevice::BeginScene()
{
    Record("BeginScene");
}
void CRecordingDevice::EndScene()
{
    Record("EndScene");
}

void CRecordingDevice::AddDraw(const char* op, std::uint32_t type, std::uint32_t fvf, const void* vertices,
                               std::uint32_t count, const std::uint16_t* indices, std::uint32_t indexCount)
{
    Record(op);
    if (!m_bOpen)
        return;
    CDraw d;
    d.op = op;
    d.type = type;
    d.fvf = fvf;
    d.vertexCount = count;
    const std::size_t bytes = std::size_t(count) * REVertexSize(fvf);
    if (vertices)
        d.vertices.assign(static_cast<const std::uint8_t*>(vertices),
                          static_cast<const std::uint8_t*>(vertices) + bytes);
    if (indices)
        d.indices.assign(indices, indices + indexCount);
    d.world = world;
    std::copy(std::begin(states.stageTexture), std::end(states.stageTexture), d.textures);
    draws.push_back(std::move(d));
}

void CRecordingDevice::DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t count)
{
    AddDraw("DrawPrimitive", type, fvf, vertices, count, nullptr, 0);
}

void CRecordingDevice::DrawIndexedPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices,
                                            std::uint32_t vertexCount, const std::uint16_t* indices,
                                            std::uint32_t indexCount)
{
    AddDraw("DrawIndexedPrimitive", type, fvf, vertices, vertexCount, indices, indexCount);
}

void CRecordingDevice::DrawMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices, const tagREMesh* meshes,
                                  const bool* drawFlags, std::uint32_t meshCount)
{
    const std::uint8_t* base = static_cast<const std::uint8_t*>(vertices);
    const std::size_t size = REVertexSize(fvf);
    for (std::uint32_t i = 0; i < meshCount; ++i)
        if (drawFlags[i])
            AddDraw("DrawMeshes", type, fvf, base + meshes[i].uiFirstVertex * size, meshes[i].uiVertexCount, nullptr,
                    0);
}

void CRecordingDevice::DrawIndexedMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices,
                                         const std::uint16_t* indices, const tagREIndexedMesh* meshes,
                                         const bool* drawFlags, std::uint32_t meshCount)
{
    const std::uint8_t* base = static_cast<const std::uint8_t*>(vertices);
    const std::size_t size = REVertexSize(fvf);
    for (std::uint32_t i = 0; i < meshCount; ++i)
        if (drawFlags[i])
            AddDraw("DrawIndexedMeshes", type, fvf, base + meshes[i].uiFirstVertex * size, meshes[i].uiVertexCount,
                    indices + meshes[i].uiFirstIndex, meshes[i].uiIndexCount);
}

void CRecordingDevice::SetViewport(const CRECamera& cam)
{
    SetViewportEx(cam.uiX, cam.uiY, cam.uiWidth, cam.uiHeight, 0, 1);
}

void CRecordingDevice::SetViewportEx(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, float,
                                     float)
{
    Record("SetViewportEx");
    if (m_bOpen)
        camera.SetViewport(x, y, width, height);
}

void CRecordingDevice::SetCameraTransform(const CRECamera& cam)
{
    CRETransform t;
    t.matrix = cam.modelView.matrix;
    t.inverse.SetRigidInverse(cam.modelView.matrix);
    SetWorldTransform(t);
}

void CRecordingDevice::SetWorldTransform(const CRETransform& transform)
{
    Record("SetWorldTransform");
    if (!m_bOpen)
        return;
    world = transform;
    camera.SetTransform(transform);
}

void CRecordingDevice::SetCameraProjection(const CRECamera& cam, float nearOffset)
{
    SetFrustumProjection(cam.fLeft, cam.fRight, cam.fBottom, cam.fTop, cam.fNear, cam.fFar, nearOffset);
}

void CRecordingDevice::SetFrustumProjection(float left, float right, float bottom, float top, float nearPlane,
                                            float farPlane, float nearOffset)
{
    Record("SetFrustumProjection");
    if (!m_bOpen)
        return;
    const float f[7] = {left, right, bottom, top, nearPlane, farPlane, nearOffset};
    std::copy(f, f + 7, states.frustum);
    camera.SetFrustum(left, right, bottom, top, nearPlane, farPlane);
}

void CRecordingDevice::SetCullMode(std::uint32_t mode)
{
    if (Recorded("SetCullMode"))
    {
        states.cull = mode;
    }
}
void CRecordingDevice::SetShadeMode(std::uint32_t mode)
{
    if (Recorded("SetShadeMode"))
    {
        states.shade = mode;
    }
}
void CRecordingDevice::SetFillMode(std::uint32_t mode)
{
    if (Recorded("SetFillMode"))
    {
        states.fill = mode;
    }
}

void CRecordingDevice::SetZBufferState(bool test, bool write, std::uint32_t compare)
{
    if (Recorded("SetZBufferState"))
    {
        states.zTest = test;
        states.zWrite = write;
        states.zFunc = compare;
    }
}

void CRecordingDevice::SetAlphaTest(bool enable, std::uint32_t reference, std::uint32_t compare)
{
    if (Recorded("SetAlphaTest"))
    {
        states.alphaTest = enable;
        states.alphaRef = reference;
        states.alphaFunc = compare;
    }
}

void CRecordingDevice::SetAlphaBlend(bool enable, std::uint32_t sourceFactor, std::uint32_t destFactor)
{
    if (Recorded("SetAlphaBlend"))
    {
        states.blend = enable;
        states.blendSrc = sourceFactor;
        states.blendDst = destFactor;
    }
}

void CRecordingDevice::SetFog(bool enable, const float*, float start, float end)
{
    if (Recorded("SetFog"))
    {
        states.fog = enable;
        states.fogStart = start;
        states.fogEnd = end;
    }
}

void CRecordingDevice::SetStageOperation(std::uint32_t stage, std::uint32_t operation)
{
    if (Recorded("SetStageOperation"))
    {
        if (stage < 4)
            states.stageOp[stage] = operation;
    }
}

void CRecordingDevice::SetStageTexCoordSet(std::uint32_t stage, std::uint32_t set)
{
    if (Recorded("SetStageTexCoordSet"))
    {
        if (stage < 4)
            states.stageSet[stage] = set;
    }
}

void CRecordingDevice::EnableLighting(bool enable)
{
    if (Recorded("EnableLighting"))
    {
        states.lighting = enable;
    }
}

void CRecordingDevice::SetLight(std::uint32_t index, bool, const CRELight* light)
{
    if (Recorded("SetLight"))
    {
        if (index < 8 && light)
            lights[index] = *light;
    }
}

void CRecordingDevice::SetAmbientLight(const float*)
{
    Record("SetAmbientLight");
}

void CRecordingDevice::SetMaterial(const CREMaterial* mat)
{
    if (Recorded("SetMaterial"))
    {
        if (mat)
            material = *mat;
    }
}

int CRecordingDevice::Create(const char* name, const CREImage& image, bool bitmap, bool mipmaps)
{
    if (!m_bOpen || !name)
        return -1;
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i].refs && textures[i].name == name)
        {
            ++textures[i].refs;
            return int(i);
        }
    if (!image.HasPixels() || image.uiWidth == 0 || image.uiHeight == 0)
        return -1;
    CTexture t;
    t.name = std::string(name).substr(0, 255);
    t.refs = 1;
    t.bitmap = bitmap;
    t.mipmaps = mipmaps;
    t.width = image.uiWidth;
    t.height = image.uiHeight;
    t.pixels.assign(std::size_t(t.width) * t.height, 0);
    CREImage view = t.View();
    const tagRERect all = {0, 0, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)};
    // An image the blit refuses (1- and 4-bit palettes) makes no texture rather than an empty one.
    if (!pw::BlitImage(image, all, view, tagREPoint{0, 0}))
        return -1;
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i].refs == 0)
        {
            textures[i] = std::move(t);
            return int(i);
        }
    textures.push_back(std::move(t));
    return int(textures.size() - 1);
}

int CRecordingDevice::CreateTexture(const char* name, const CREImage& image, bool mipmaps, const CREPixelFormat*)
{
    Record("CreateTexture");
    return Create(name, image, false, mipmaps);
}

int CRecordingDevice::CreateTextureFromScreen(const char* name, const tagRERect& rect, bool, std::uintptr_t)
{
    Record("CreateTextureFromScreen");
    if (!m_bOpen || rect.width <= 0 || rect.height <= 0)
        return -1;
    std::vector<std::uint32_t> block(std::size_t(rect.width) * rect.height);
    CREImage image;
    image.uiWidth = std::uint32_t(rect.width);
    image.uiHeight = std::uint32_t(rect.height);
    image.format.SetCode(PF_X8R8G8B8);
    image.iPitch = rect.width * 4;
    image.pPixels = block.data();
    if (!pw::BlitImage(ScreenView(), rect, image, tagREPoint{0, 0}))
        return -1;
    return Create(name, image, false, false);
}

void CRecordingDevice::UpdateTexture(int handle, const CREImage& image, std::uint32_t, const tagREPoint* at)
{
    Record("UpdateTexture");
    CTexture* t = Texture(handle);
    if (!t || !image.HasPixels())
        return;
    CREImage view = t->View();
    const tagRERect all = {0, 0, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)};
    if (pw::BlitImage(image, all, view, at ? *at : tagREPoint{0, 0}))
        ++t->updates;
}

void CRecordingDevice::CopyScreenToTexture(int handle, const tagRERect& rect, std::uint32_t, std::uintptr_t)
{
    CopyScreenToBitmap(handle, rect, nullptr);
}

void CRecordingDevice::ReadTexture(int handle, CREImage& image, std::uint32_t, const tagREPoint* from)
{
    Record("ReadTexture");
    CTexture* t = Texture(handle);
    if (!t)
        return;
    const tagREPoint origin = from ? *from : tagREPoint{0, 0};
    const tagRERect rect = {origin.x, origin.y, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)};
    pw::BlitImage(t->View(), rect, image, tagREPoint{0, 0});
}

void CRecordingDevice::ReleaseTexture(int handle)
{
    Record("ReleaseTexture");
    CTexture* t = Texture(handle);
    if (!t)
        return;
    if (--t->refs == 0)
    {
        t->pixels.clear();
        for (int& bound : states.stageTexture)
            if (bound == handle)
                bound = -1;
    }
}

std::uint32_t CRecordingDevice::GetTextureWidth(int handle)
{
    const CTexture* t = Texture(handle);
    return t ? t->width : 0;
}

std::uint32_t CRecordingDevice::GetTextureHeight(int handle)
{
    const CTexture* t = Texture(handle);
    return t ? t->height : 0;
}

bool CRecordingDevice::HasMultiTexture()
{
    return m_bOpen;
}

void CRecordingDevice::SetTexture(std::uint32_t stage, int handle)
{
    if (Recorded("SetTexture"))
    {
        if (stage < 4)
            states.stageTexture[stage] = Texture(handle) ? handle : -1;
    }
}

void CRecordingDevice::SetTextureFilter(int handle, std::uint32_t mode)
{
    Record("SetTextureFilter");
    if (CTexture* t = Texture(handle))
        t->filter = (mode == 0 || mode == 2) ? 0 : 1;
}

void CRecordingDevice::SetTextureWrap(int handle, bool clampU, bool clampV)
{
    Record("SetTextureWrap");
    if (CTexture* t = Texture(handle))
    {
        t->clampU = clampU;
        t->clampV = clampV;
    }
}

int CRecordingDevice::CreateBitmap(const char* name, const CREImage& image, bool colourKey, const float*)
{
    Record("CreateBitmap");
    const int handle = Create(name, image, true, false);
    if (CTexture* t = Texture(handle))
        t->colourKey = t->colourKey || colourKey;
    return handle;
}

void CRecordingDevice::UpdateBitmap(int handle, const CREImage& image, const tagREPoint* at)
{
    UpdateTexture(handle, image, 0, at);
}

void CRecordingDevice::ReadBitmap(int handle, CREImage& image)
{
    ReadTexture(handle, image, 0, nullptr);
}

void CRecordingDevice::ReleaseBitmap(int handle)
{
    ReleaseTexture(handle);
}

void CRecordingDevice::DrawBitmapRect(int handle, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t sourceX, std::uint32_t sourceY)
{
    Record("DrawBitmapRect");
    CTexture* t = Texture(handle);
    if (!t || x >= m_width || y >= m_height)
        return;
    width = std::min(width, m_width - x);
    height = std::min(height, m_height - y);
    CREImage screen = ScreenView();
    const tagRERect rect = {std::int32_t(sourceX), std::int32_t(sourceY), std::int32_t(width), std::int32_t(height)};
    pw::BlitImage(t->View(), rect, screen, tagREPoint{std::int32_t(x), std::int32_t(y)});
}

void CRecordingDevice::DrawBitmap(int handle, std::uint32_t x, std::uint32_t y)
{
    DrawBitmapRect(handle, x, y, GetBitmapWidth(handle), GetBitmapHeight(handle), 0, 0);
}

void CRecordingDevice::CopyScreenToBitmap(int handle, const tagRERect& rect, const tagREPoint* at)
{
    Record("CopyScreenToBitmap");
    CTexture* t = Texture(handle);
    if (!t)
        return;
    CREImage view = t->View();
    pw::BlitImage(ScreenView(), rect, view, at ? *at : tagREPoint{0, 0});
}

void CRecordingDevice::DrawText(HFONT, const float*, const char* text, int, int)
{
    Record("DrawText");
    if (m_bOpen && text)
        texts.emplace_back(text);
}

std::uint32_t CRecordingDevice::GetBitmapWidth(int handle)
{
    return GetTextureWidth(handle);
}
std::uint32_t CRecordingDevice::GetBitmapHeight(int handle)
{
    return GetTextureHeight(handle);
}

void CRecordingDevice::GetWorldTransform(CRETransform* out)
{
    Record("GetWorldTransform");
    if (m_bOpen && out)
        *out = world;
}
