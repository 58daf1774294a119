// Creation, opening, presentation, states, transforms and drawing of the render device.
#include "CDXDevice.h"

#include "plat/Export.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace plat::gfx;

namespace
{
// Tag handed to Check as the file name, so reports carry this short name instead of a build path.
constexpr const char* kFile = "dxRender";

// The one device this library owns. Both exports below delete the current object, so a pointer
// obtained from an earlier CreateRenderDevice is dead once either of them runs.
CDXDevice* g_pDevice = nullptr;

void StderrSink(const char* line)
{
    std::fputs(line, stderr);
}
DXDebugSink g_sink = StderrSink;

// The array size is deduced from the destination, so a name that is too long is cut and still
// terminated. A null source gives an empty string.
template <std::size_t N> void CopyName(char (&to)[N], const char* from)
{
    std::snprintf(to, N, "%s", from ? from : "");
}

// The position in each of these tables is the number callers pass in, so the order of entries is
// part of the interface. Index 1 of the cull table, for example, selects CULL_CW.
constexpr DWORD aD3DCULL[] = {CULL_NONE, CULL_CW, CULL_CCW};
constexpr DWORD aD3DSHADE[] = {SHADE_FLAT, SHADE_GOURAUD};
constexpr DWORD aD3DFILL[] = {FILL_POINT, FILL_WIREFRAME, FILL_SOLID};
// Seven caller values map to six primitive kinds: indexes 1 and 6 both draw a triangle fan.
constexpr Primitive aD3DPT[] = {PT_TRIANGLESTRIP, PT_TRIANGLEFAN, PT_TRIANGLELIST, PT_LINESTRIP,
                                PT_LINELIST,      PT_POINTLIST,   PT_TRIANGLEFAN};

// Indexes the callers give are not theirs to check; one beyond a table becomes a value the
// graphics layer refuses (and the refusal is reported) rather than a read past the table.
template <typename T, std::size_t N> DWORD Lookup(const T (&table)[N], std::uint32_t index)
{
    return index < N ? DWORD(table[index]) : 0xFFFFFFFFu;
}
DWORD CmpOf(std::uint32_t index)
{
    // Adds the index to the first constant, which relies on the eight comparison constants being
    // consecutive from CMP_NEVER. Index 0 gives CMP_NEVER itself, and 8 or more gives the value
    // that is refused.
    return index < 8 ? CMP_NEVER + index : 0xFFFFFFFFu;
}
DWORD BlendOf(std::uint32_t index)
{
    // Works like CmpOf, over eleven blend factors that have to be consecutive from BLEND_ZERO.
    return index < 11 ? BLEND_ZERO + index : 0xFFFFFFFFu;
}

// Packs four floats in the order red, green, blue, alpha into one word with alpha in the top byte.
// {1, 0.5, 0, 1} becomes 0xFFFF7F00, as 127.5 is truncated to 127. A null colour gives 0, that is,
// black with zero alpha.
DWORD Pack(const float* c)
{
    if (!c)
        return 0;
    // Channels are expected between 0 and 1. Nothing is clamped here: only the low byte of the
    // scaled value is kept, so 2.0 gives 510 and from that 254.
    auto ch = [](float f) { return DWORD(std::int64_t(f * 255.0f)) & 0xFF; };
    return ch(c[3]) << 24 | ch(c[0]) << 16 | ch(c[1]) << 8 | ch(c[2]);
}

// Describes one stage operation in two ways. colour and alpha are the texture stage operations
// used when several stages share a draw; src and dst are the frame blend factors used when the
// stage is drawn as a pass of its own.
struct StageOp
{
    DWORD colour, alpha, src, dst;
};
// Indexed by uiOperation, 0 to 10. The blend pair imitates the stage operation in the frame
// buffer: for MODULATE2X, DESTCOLOR and SRCCOLOR give src*dst + dst*src, which is twice the
// product. Where a pair is edited, both halves of the row have to keep describing the same mix.
constexpr StageOp kStageOps[11] = {
    {TOP_DISABLE, TOP_DISABLE, BLEND_ZERO, BLEND_ONE},
    {TOP_DISABLE, TOP_DISABLE, BLEND_ZERO, BLEND_ONE},
    {TOP_SELECTARG1, TOP_SELECTARG1, BLEND_ONE, BLEND_ZERO},
    {TOP_MODULATE, TOP_MODULATE, BLEND_DESTCOLOR, BLEND_ZERO},
    {TOP_MODULATE2X, TOP_MODULATE2X, BLEND_DESTCOLOR, BLEND_SRCCOLOR},
    {TOP_ADD, TOP_MODULATE, BLEND_ONE, BLEND_ONE},
    {TOP_ADDSIGNED, TOP_MODULATE, BLEND_ONE, BLEND_ONE},
    {TOP_ADDSIGNED2X, TOP_MODULATE, BLEND_ONE, BLEND_ONE},
    {TOP_ADDSMOOTH, TOP_MODULATE, BLEND_ONE, BLEND_INVSRCCOLOR},
    {TOP_SUBTRACT, TOP_MODULATE, BLEND_INVDESTCOLOR, BLEND_ZERO},
    {TOP_BLENDTEXTUREALPHA, TOP_MODULATE, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
};

// Engine matrices act on column vectors; the graphics layer takes row-vector matrices.
void Transposed(const CREMatrix& m, float out[16])
{
    // Element 3 of the engine matrix, the x translation for column vectors, lands in out[12],
    // where a row-vector matrix keeps it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = m.m[4 * c + r];
}

constexpr float m4Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Maps (x, y, z) to (x, z, y). It is symmetric, so it reads the same in either matrix convention
// and needs no transposing.
constexpr float m4XchgYZ[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Render state values are plain 32-bit words, so a float state travels as its bit pattern: 1.0f is
// sent as 0x3F800000. memcpy makes the copy without breaking the aliasing rules.
DWORD FloatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Adds up the bytes of one vertex from the format bits. For 0x112 that is 12 + 12 + 8 = 32, and
// for 0x244 it is 16 + 4 + 16 = 36. DrawMeshPass steps through the vertex buffer with this size,
// so it has to agree with the layout the callers fill in.
DWORD VertexSize(DWORD fvf)
{
    DWORD size = (fvf & 0x2) ? 12 : (fvf & 0x5) ? 16 : 0;
    size += (fvf & 0x10) ? 12 : 0;
    size += (fvf & 0x40) ? 4 : 0;
    size += (fvf & 0x80) ? 4 : 0;
    return size + 8 * ((fvf >> 8) & 0xF);
}
} // namespace

void DXSetDebugSink(DXDebugSink sink)
{
    // Null restores the default, which keeps g_sink non-null. Check depends on that, because it
    // calls the sink without testing it.
    g_sink = sink ? sink : StderrSink;
}

// Returns string literals, so the result needs no freeing and outlives the call. Unlisted codes
// get a fixed text instead of null, which lets Check pass the result straight to a %s.
const char* DXErrorName(HRESULT hr)
{
    switch (hr)
    {
    case GFX_OK:
        return "DD_OK";
    case GFXERR_GENERIC:
        return "DDERR_GENERIC";
    case GFXERR_UNSUPPORTED:
        return "DDERR_UNSUPPORTED";
    case GFXERR_OUTOFMEMORY:
        return "DDERR_OUTOFMEMORY";
    case GFXERR_INVALIDPARAMS:
        return "DDERR_INVALIDPARAMS";
    case GFXERR_INVALIDOBJECT:
        return "DDERR_INVALIDOBJECT";
    case GFXERR_INVALIDPIXELFORMAT:
        return "DDERR_INVALIDPIXELFORMAT";
    case GFXERR_INVALIDRECT:
        return "DDERR_INVALIDRECT";
    case GFXERR_NOTFOUND:
        return "DDERR_NOTFOUND";
    case GFXERR_OUTOFVIDEOMEMORY:
        return "DDERR_OUTOFVIDEOMEMORY";
    case GFXERR_SURFACELOST:
        return "DDERR_SURFACELOST";
    case GFXERR_NOTLOCKED:
        return "DDERR_NOTLOCKED";
    case GFXERR_NOHWND:
        return "DDERR_NOHWND";
    case GFXERR_SURFACEBUSY:
        return "DDERR_SURFACEBUSY";
    default:
        return "Unknown Error Code";
    }
}

// Hands hr back unchanged, so a call can be wrapped and its result still compared, as Present does
// when it looks for a lost surface. Only non-zero codes are reported.
HRESULT CDXDevice::Check(HRESULT hr, const char* file, unsigned line, const char* expression)
{
    if (hr == 0)
        return hr;
    static const char kFormat[] = "DirectX-Error in File %s, Line %u\n\tExpression: %s\n\tError-Code: %08X (%s)";
    char buffer[1024];
    int used = std::snprintf(buffer, sizeof buffer, "Glimmhaus: ");
    if (sizeof kFormat < 800)
        used += std::snprintf(buffer + used, sizeof buffer - used, kFormat, file, line, expression, unsigned(hr),
                              DXErrorName(hr));
    // snprintf returns the length the full text would have had, which can exceed the buffer.
    // Limiting used to 1022 leaves the last two bytes, 1022 and 1023, for the newline and the
    // terminator.
    if (used > int(sizeof buffer) - 2)
        used = int(sizeof buffer) - 2;
    buffer[used] = '\n';
    buffer[used + 1] = 0;
    g_sink(buffer);
    return hr;
}

// ---- library exports ------------------------------------------------------------------------

LUDEX_EXPORT_C void DestroyRenderDevice()
{
    // Deleting null does nothing and the pointer is cleared afterwards, so this may be called
    // repeatedly or before any device exists.
    delete g_pDevice;
    g_pDevice = nullptr;
}

LUDEX_EXPORT_C CRenderEngine* CreateRenderDevice()
{
    // The old device goes first, so two never exist together and its video hold is given back
    // before the new one asks for it.
    DestroyRenderDevice();
    g_pDevice = new (std::nothrow) CDXDevice();
    // Enumeration has to happen before the caller can open anything, because Open accepts only
    // modes found in the list it fills. When memory runs out the caller receives null.
    if (g_pDevice)
        g_pDevice->EnumerateDrivers();
    return g_pDevice;
}

namespace
{
// Destroys the device when the library's static objects are torn down, in case the host never
// called DestroyRenderDevice. If it did, the pointer is already null and nothing happens.
struct LibraryLifetime
{
    ~LibraryLifetime() { DestroyRenderDevice(); }
} g_lifetime;
} // namespace

// ---- creation and enumeration ---------------------------------------------------------------

CDXDevice::CDXDevice()
{
    // A starting value for GetScreenFormat; Open replaces it with the masks of the real back
    // buffer.
    m_screenFormat.SetCode(PF_R5G6B5);
}

CDXDevice::~CDXDevice()
{
    // Close touches the device and possibly the window, so it has to run while the video system is
    // still held. The release is made only if the acquire succeeded, which keeps the two balanced.
    Close();
    if (m_bVideo)
        plat::ReleaseVideo();
}

// Fills the driver and mode lists that Open validates against. Entries are appended, so this is
// meant to run once per device, as CreateRenderDevice does. Without video both lists stay empty
// and Open refuses whatever mode it is given.
void CDXDevice::EnumerateDrivers()
{
    m_bVideo = plat::AcquireVideo();
    if (!m_bVideo)
        return;
    const std::vector<DisplayInfo> displays = plat::gfx::Device::EnumerateDisplays();
    const DWORD depths = plat::gfx::Device::RenderBitDepths();
    // Accepts a mode only if its depth is 16, 24 or 32 and the matching capability bit is set.
    auto renderDepth = [depths](DWORD depth)
    {
        return (depth == 32 && (depths & GFX_DEPTH32)) || (depth == 24 && (depths & GFX_DEPTH24)) ||
               (depth == 16 && (depths & GFX_DEPTH16));
    };
    for (std::size_t i = 0; i < displays.size(); ++i)
    {
        const DisplayInfo& d = displays[i];
        CDXDriverInfo info;
        info.bPrimary = i == 0;
        if (!info.bPrimary)
            info.guidDriver.Data1 = std::uint32_t(i); // a stable id per display
        CopyName(info.szDriverName, d.name.c_str());
        CopyName(info.szDriverDesc, d.description.c_str());
        info.guidDevice.Data1 = 0x1;
        CopyName(info.szDeviceName, "OpenGL hardware device");
        CopyName(info.szDeviceDesc, d.description.c_str());
        info.d3dDevDesc.renderBitDepths = depths;
        // Taken before the push, so it is the index the new driver record is about to get. Modes
        // refer back to their driver through it.
        const auto display = std::uint32_t(m_vDrivers.size());
        m_vDrivers.push_back(info);
        // The windowed entry (bFullscreen false) comes from the primary display alone and carries
        // the desktop's size and depth. A desktop depth that cannot be rendered leaves no windowed
        // entry.
        if (info.bPrimary && renderDepth(d.desktop.depth))
            m_vDisplayModes.push_back({false, d.desktop.width, d.desktop.height, d.desktop.depth, display});
        for (const DisplayMode& m : d.modes)
            if (m.width >= 640 && m.height >= 480 && renderDepth(m.depth))
                m_vDisplayModes.push_back({true, m.width, m.height, m.depth, display});
    }
}

// Returns the full number of modes however many were copied. A caller can pass null to learn the
// count, allocate, and call again.
int CDXDevice::GetDisplayModes(CREDisplayMode* modes, std::uint32_t max)
{
    if (modes)
        std::copy_n(m_vDisplayModes.begin(), std::min<std::size_t>(max, m_vDisplayModes.size()), modes);
    return int(m_vDisplayModes.size());
}

plat::Window* CDXDevice::TargetWindow() const
{
    return plat::Window::FromHandle(m_hWnd);
}

// Opens the device in two stages: first the mode is looked up, then everything that can fail runs
// inside the try block. Each refusal there throws a bool, and the handler calls Close to undo
// whatever was reached. An already open device is closed first, so a failed Open leaves nothing
// open.
bool CDXDevice::Open(HWND window, const CREDisplayMode* mode, const CRERenderQuality* quality)
{
    if (m_bOpen)
        Close();
    if (!mode)
        return false;
    const auto found = std::find(m_vDisplayModes.begin(), m_vDisplayModes.end(), *mode);
    if (found == m_vDisplayModes.end() || found->uiDisplay >= m_vDrivers.size())
        return false;
    // From here on the values come from the enumerated record and not from the caller's structure.
    const CREDisplayMode record = *found;
    m_settings = quality ? *quality : CRERenderQuality{};
    try
    {
        // The graphics layer draws through the window's context: there must be a window.
        plat::Window* target = plat::Window::FromHandle(window);
        if (!target)
            throw false;
        m_vZBufferFormats = plat::gfx::Device::ZBufferFormats();
        if (m_vZBufferFormats.empty())
            throw false;
        auto pick = [this](DWORD bits)
        {
            return std::find_if(m_vZBufferFormats.begin(), m_vZBufferFormats.end(),
                                [bits](const PixelFormat& f) { return f.zBits == bits; });
        };
        // A non-zero uiZDepth asks for 32 depth bits and falls back to 24; zero asks for 16. If
        // the wanted depth is missing, the first format in the list is taken, which exists because
        // an empty list was refused above.
        auto z = m_settings.uiZDepth ? pick(32) : pick(16);
        if (m_settings.uiZDepth && z == m_vZBufferFormats.end())
            z = pick(24);
        const PixelFormat zFormat = z != m_vZBufferFormats.end() ? *z : m_vZBufferFormats.front();

        DeviceSettings settings;
        settings.zBits = zFormat.zBits;
        if (record.bFullscreen)
        {
            m_hWnd = window; // so that a failure below gives the window its desktop back
            if (!target->SetFullscreen(true, int(record.uiWidth), int(record.uiHeight)))
            {
                Check(GFXERR_UNSUPPORTED, kFile, __LINE__, "m_pDD->SetDisplayMode( w, h, bpp, 0, 0)");
                throw false;
            }
            // Set as soon as the switch has succeeded, because Close looks at this flag to decide
            // whether the window has to leave fullscreen if a later step fails.
            m_bFullscreen = true;
            m_uiWidth = record.uiWidth;
            m_uiHeight = record.uiHeight;
            settings.depth = record.uiDepth;
        }
        else
        {
            const DWORD depth = record.uiDepth;
            const DWORD free = plat::gfx::Device::AvailableVideoMemory();
            // Finds the largest 4:3 picture that fits in video memory with one megabyte held back.
            // b is the bytes per pixel for colour plus depth and p the pixels that fit; w * 3w/4 =
            // p gives w = sqrt(4p/3). With 16 + 16 bits and 2277376 bytes free, b is 4, p is
            // 307200, and the result is 640 by 480.
            const DWORD b = (depth + zFormat.zBits) / 8;
            const DWORD p = (free - 1048576u) / b;
            auto w = DWORD(std::sqrt(double(p) * 4.0 / 3.0));
            DWORD h = (3 * w) / 4;
            // Each side is capped on its own, so with ample memory the size is simply that of the
            // mode record, whatever its shape.
            w = std::min(w, record.uiWidth);
            h = std::min(h, record.uiHeight);
            m_bFullscreen = false;
            m_uiWidth = w;
            m_uiHeight = h;
            settings.depth = depth;
        }
        settings.width = m_uiWidth;
        settings.height = m_uiHeight;
        settings.fullscreen = m_bFullscreen;
        HRESULT hr = GFX_OK;
        // Has to be set before SetWindow is called below, which refuses a window other than this
        // one.
        m_hDeviceWindow = window;
        m_pD3DDevice = plat::gfx::Device::Create(*target, settings, &hr);
        if (!m_pD3DDevice)
        {
            Check(hr, kFile, __LINE__, "m_pD3D->CreateDevice( guidDevice, m_pBackBuffer, &m_pD3DDevice)");
            throw false;
        }
        // Only for windowed mode, since SetWindow refuses while fullscreen is set.
        if (!m_bFullscreen && !SetWindow(window))
            throw false;
        m_hWnd = window;
        // The pixel layout is read from the created device, so GetScreenFormat describes the
        // actual back buffer and not the depth that was asked for.
        const PixelFormat& back = m_pD3DDevice->BackBufferFormat();
        m_screenFormat.SetMasks(back.bitCount, back.rMask, back.gMask, back.bMask, back.aMask);
        m_d3dDevDesc = m_pD3DDevice->GetCaps();
        m_vTextureFormats = plat::gfx::Device::TextureFormats();
        if (m_vTextureFormats.empty())
            throw false;
    }
    catch (bool)
    {
        Close();
        return false;
    }
    // Must precede SetDefaultStates: the viewport and projection setters it calls return at once
    // while m_bOpen is false, and their defaults would be lost.
    m_bOpen = true;
    SetDefaultStates();
    return true;
}

// Ignores its second argument. The fixed windowed mode goes through the same lookup in Open as a
// caller's own, so it succeeds only if it matches an enumerated mode.
bool CDXDevice::OpenDefault(HWND window, std::uintptr_t)
{
    const CREDisplayMode mode{false, 640, 480, 16, 0};
    const CRERenderQuality quality{};
    return Open(window, &mode, &quality);
}

// Also serves as the cleanup for a half-finished Open, so each step has to cope with things that
// were never created.
void CDXDevice::Close()
{
    // Texture records are destroyed while the device still exists. Those with a zero count are
    // skipped, being no longer in use.
    for (CDXTexture& t : m_vTextures)
        if (t.uiRefCount > 0)
            DestroyRecord(t);
    m_vTextures.clear();
    // Stages hold plain pointers to texture surfaces. Cleared here, they cannot be bound by
    // ApplyStage after a reopening; the stages' other settings are kept.
    for (CREStageState& s : m_aStages)
        s.pTexture = nullptr;
    m_pD3DDevice.reset();
    // Runs after the device is gone, so the window is not resized under a live device. The handle
    // is looked up again because the window may no longer exist.
    if (m_bFullscreen)
        if (plat::Window* w = TargetWindow())
            w->SetFullscreen(false);
    m_bBackDCOut = false;
    m_bOpen = false;
}

void CDXDevice::Shutdown()
{
    Close();
}

bool CDXDevice::SetWindow(HWND window)
{
    // The device draws into the window it was created on; another window would never show it.
    if (m_bFullscreen || !window || !m_pD3DDevice || window != m_hDeviceWindow)
        return false;
    // The handle matches the one used at creation, but the window behind it may have been
    // destroyed since then.
    if (!plat::Window::FromHandle(window))
    {
        Check(GFXERR_NOHWND, kFile, __LINE__, "pClipper->SetHWnd( 0, hWnd)");
        return false;
    }
    m_hWnd = window;
    return true;
}

bool CDXDevice::Present()
{
    if (!m_bOpen)
        return false;
    const HDC dc = GetBackBufferDC();
    if (!dc)
        return false;
    // The device draws one character through the text path each frame, as it always has.
    auto* text = reinterpret_cast<CDXTextDC*>(dc);
    text->colour = 0x000001;
    text->transparent = true;
    ReleaseBackBufferDC(dc);
    if (!m_bFullscreen && !m_hWnd)
        return false;
    HRESULT hr = DXCHECK(kFile, m_pD3DDevice->Present());
    // A lost surface gets exactly one more attempt. A second loss makes the call return false
    // instead of looping.
    if (hr == GFXERR_SURFACELOST)
        hr = DXCHECK(kFile, m_pD3DDevice->Present());
    return hr == GFX_OK;
}

void CDXDevice::GetDisplaySize(std::uint32_t* width, std::uint32_t* height)
{
    // On refusal the outputs keep their old contents, so callers should give them a value
    // beforehand. GetTargetSize behaves the same way.
    if (!m_bOpen || !width || !height)
        return;
    *width = m_uiWidth;
    *height = m_uiHeight;
}

void CDXDevice::GetTargetSize(std::uint32_t* width, std::uint32_t* height)
{
    if (!m_bOpen || !width || !height)
        return;
    if (m_bFullscreen)
    {
        *width = m_uiWidth;
        *height = m_uiHeight;
        return;
    }
    // In windowed mode the client area is reported, which can differ from the back buffer size
    // given by GetDisplaySize. The zeros stand if the window is gone, and negative sizes are
    // raised to 0 before the unsigned conversion.
    int w = 0, h = 0;
    if (plat::Window* window = TargetWindow())
        window->ClientSize(w, h);
    *width = std::uint32_t(std::max(w, 0));
    *height = std::uint32_t(std::max(h, 0));
}

HDC CDXDevice::GetWindowDC()
{
    // The handle is really the address of m_backDC, a CDXTextDC, so it is meaningful only to code
    // that casts it back. GetBackBufferDC returns the same address and resets the contents, which
    // a holder of this handle sees too.
    return m_bOpen && TargetWindow() ? reinterpret_cast<HDC>(&m_backDC) : nullptr;
}

// Nothing to undo: GetWindowDC hands out a member's address and sets no flag.
void CDXDevice::ReleaseWindowDC(HDC) {}

HDC CDXDevice::GetBackBufferDC()
{
    if (!m_bOpen || !m_pD3DDevice)
        return nullptr;
    // A fresh context each time, as GDI hands one out.
    m_backDC = CDXTextDC{};
    m_bBackDCOut = true;
    return reinterpret_cast<HDC>(&m_backDC);
}

void CDXDevice::ReleaseBackBufferDC(HDC)
{
    m_bBackDCOut = false;
}

// A non-null result has to be matched by UnlockBackBuffer. If the lock itself fails, pitch is set
// to 0; if the device is not open, pitch is left as it was.
void* CDXDevice::LockBackBuffer(std::int32_t* pitch)
{
    if (!m_bOpen || !pitch)
        return nullptr;
    void* pixels = nullptr;
    LONG p = 0;
    if (DXCHECK(kFile, m_pD3DDevice->LockBackBuffer(&pixels, &p)) != GFX_OK)
    {
        *pitch = 0;
        return nullptr;
    }
    *pitch = p;
    return pixels;
}

void CDXDevice::UnlockBackBuffer()
{
    if (m_bOpen)
        DXCHECK(kFile, m_pD3DDevice->UnlockBackBuffer());
}

CREPixelFormat CDXDevice::GetScreenFormat()
{
    return m_screenFormat;
}

// ---- states, transforms and lighting --------------------------------------------------------

void CDXDevice::SetRS(RenderState state, std::uint32_t value, unsigned line, const char* expression)
{
    // The line and expression come from the RS macro, so a report points at the statement that set
    // the state and not at this shared helper. The device pointer is not tested here, so callers
    // check m_bOpen first.
    Check(m_pD3DDevice->SetRenderState(state, value), kFile, line, expression);
}

void CDXDevice::SetTSS(std::uint32_t stage, StageState state, std::uint32_t value, unsigned line,
                       const char* expression)
{
    Check(m_pD3DDevice->SetTextureStageState(stage, state, value), kFile, line, expression);
}

// Stringizing keeps the argument as written, so a report shows text such as "Lookup(aD3DCULL,
// mode)" next to the state name. The number that was sent does not appear.
#define RS(state, value)                                                                                               \
    SetRS(RenderState::state, (value), __LINE__, "m_pD3DDevice->SetRenderState( " #state ", " #value ")")
#define TSS(stage, state, value)                                                                                       \
    SetTSS((stage), StageState::state, (value), __LINE__,                                                              \
           "m_pD3DDevice->SetTextureStageState( " #stage ", " #state ", " #value ")")

// Puts the device into a known state after Open. The camera record is brought into line as well,
// through SetViewportEx and SetFrustumProjection.
void CDXDevice::SetDefaultStates()
{
    RS(Antialias, 0);
    RS(TexturePerspective, 1);
    RS(ZEnable, 1);
    RS(FillMode, FILL_SOLID);
    RS(ShadeMode, SHADE_GOURAUD);
    RS(LinePattern, 0);
    RS(ZWriteEnable, 1);
    RS(AlphaTestEnable, 0);
    RS(LastPixel, 1);
    RS(SrcBlend, BLEND_ONE);
    RS(DestBlend, BLEND_ZERO);
    RS(CullMode, CULL_CW);
    RS(ZFunc, CMP_LESS);
    RS(AlphaRef, 0);
    RS(AlphaFunc, CMP_ALWAYS);
    RS(DitherEnable, 1);
    RS(AlphaBlendEnable, 0);
    RS(FogEnable, 0);
    RS(SpecularEnable, 1);
    RS(StippledAlpha, 0);
    RS(FogColor, 0);
    RS(FogTableMode, FOG_NONE);
    // Zero can be passed without FloatBits, because 0.0f has an all-zero bit pattern; the density
    // below cannot.
    RS(FogStart, 0);
    RS(FogEnd, 0);
    RS(FogDensity, FloatBits(1.0f));
    RS(FogVertexMode, FOG_NONE);
    RS(Lighting, 0);
    RS(Clipping, 1);
    RS(NormalizeNormals, 0);
    DXCHECK(kFile, m_pD3DDevice->SetTransform(TransformKind::World, m4Identity));
    // View holds only this axis swap, and nothing later in these methods changes it. Camera and
    // object placement together go into World, so World has to contain the complete model-view
    // matrix.
    DXCHECK(kFile, m_pD3DDevice->SetTransform(TransformKind::View, m4XchgYZ));
    SetViewportEx(0, 0, m_uiWidth, m_uiHeight, 0.0f, 1.0f);
    SetFrustumProjection(-1, 1, -1, 1, 1, 10, 0);
    DXCHECK(kFile, m_pD3DDevice->SetTexture(0, nullptr));
    TSS(0, ColorOp, TOP_DISABLE);
    TSS(0, AlphaOp, TOP_DISABLE);
    TSS(0, MagFilter, TFG_LINEAR);
    TSS(0, MinFilter, TFN_LINEAR);
    TSS(0, MipFilter, TFP_NONE);
    TSS(0, MaxAnisotropy, 1);
    TSS(0, AddressU, TADDRESS_WRAP);
    TSS(0, AddressV, TADDRESS_WRAP);
    TSS(0, TexCoordIndex, 0);

    // The limit of 4 matches the stages that RecountStages walks through. Fewer are used when the
    // hardware combines fewer textures in one draw.
    m_uiMaxStages = std::min<std::uint32_t>(m_d3dDevDesc.maxSimultaneousTextures, 4);
    // Operation 1 is left out although it shares its row with 0. RecountStages counts it as a used
    // stage, but one that cannot join the combined draw.
    for (std::uint32_t op = 0; op < 11; ++op)
        if (op != 1 && (m_d3dDevDesc.textureOpCaps & (1u << kStageOps[op].colour)))
            m_abOpSupported[op] = true;
}

void CDXDevice::SetViewport(const CRECamera& camera)
{
    SetViewportEx(camera.uiX, camera.uiY, camera.uiWidth, camera.uiHeight, 0.0f, 1.0f);
}

void CDXDevice::SetViewportEx(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, float minZ,
                              float maxZ)
{
    if (!m_bOpen)
        return;
    DXCHECK(kFile, m_pD3DDevice->SetViewport({x, y, width, height, minZ, maxZ}));
    // The record is kept in step with the device because SetCameraProjection later takes a window
    // height from it.
    m_camera.SetViewport(x, y, width, height);
}

void CDXDevice::SetCameraTransform(const CRECamera& camera)
{
    // The camera's model-view matrix goes to World, as View is reserved for the axis swap.
    SetWorldTransform(CRETransform(camera.modelView.matrix));
}

void CDXDevice::SetWorldTransform(const CRETransform& transform)
{
    if (!m_bOpen)
        return;
    float world[16];
    Transposed(transform.matrix, world);
    DXCHECK(kFile, m_pD3DDevice->SetTransform(TransformKind::World, world));
    // Remembered for GetWorldTransform and for SetLight, which converts lights with it.
    m_camera.SetTransform(transform);
}

void CDXDevice::GetWorldTransform(CRETransform* out)
{
    if (m_bOpen && out)
        *out = m_camera.modelView;
}

// Builds a perspective matrix whose depth is q * (1 - (n + o) / z). With n = 1, f = 10 and o = 0,
// z = 1 gives 0 and z = 10 gives 1. A positive o lowers the depth of every point: with o = 0.1, z
// = 10 gives about 0.989, drawing the geometry slightly in front. l and r, b and t, and n and f
// must differ, since their differences are divisors.
void CDXDevice::SetFrustumProjection(float l, float r, float b, float t, float n, float f, float o)
{
    if (!m_bOpen)
        return;
    const float q = f / (f - n);
    const float m[16] = {2 * n / (r - l),    0, 0, 0, 0, 2 * n / (t - b), 0, 0, -(l + r) / (r - l),
                         -(b + t) / (t - b), q, 1, 0, 0, -(n + o) * q,    0};
    DXCHECK(kFile, m_pD3DDevice->SetTransform(TransformKind::Projection, m));
    // The record receives the planes without the offset, so it describes the true frustum even
    // while depth is being shifted.
    m_camera.SetFrustum(l, r, b, t, n, f);
}

void CDXDevice::SetCameraProjection(const CRECamera& camera, float nearOffset)
{
    if (!m_bOpen)
        return;
    // A positive near distance means perspective. Zero or less selects the parallel projection
    // below, which does not use nearOffset.
    if (camera.fNear > 0)
    {
        SetFrustumProjection(camera.fLeft, camera.fRight, camera.fBottom, camera.fTop, camera.fNear, camera.fFar,
                             nearOffset);
        return;
    }
    const float w = camera.fRight - camera.fLeft, farPlane = camera.fFar;
    m_camera.SetParallel(w, farPlane);
    // The matrix draws what the camera record's window and planes bound: x from -w/2 to w/2 and
    // the height the record takes from its viewport's aspect (the camera's own window height
    // when the record keeps its old view).
    const float h = w > 0 && farPlane > 0 ? m_camera.fTop - m_camera.fBottom : camera.fTop - camera.fBottom;
    // A window without width or height, or no depth, would divide by zero: that projection is
    // not sent.
    if (w != 0 && h != 0 && farPlane != 0)
    {
        // Depth is z / farPlane, so it starts at the eye and not at a near plane. With w = 4, h =
        // 3 and farPlane = 100, the point (2, 1.5, 50) maps to (1, 1, 0.5).
        const float m[16] = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / farPlane, 0, 0, 0, 0, 1};
        DXCHECK(kFile, m_pD3DDevice->SetTransform(TransformKind::Projection, m));
    }
}

void CDXDevice::SetCullMode(std::uint32_t mode)
{
    if (m_bOpen)
        RS(CullMode, Lookup(aD3DCULL, mode));
}

void CDXDevice::SetShadeMode(std::uint32_t mode)
{
    if (m_bOpen)
        RS(ShadeMode, Lookup(aD3DSHADE, mode));
}

void CDXDevice::SetFillMode(std::uint32_t mode)
{
    if (m_bOpen)
        RS(FillMode, Lookup(aD3DFILL, mode));
}

void CDXDevice::SetZBufferState(bool test, bool write, std::uint32_t compare)
{
    if (!m_bOpen)
        return;
    RS(ZEnable, test ? 1u : 0u);
    RS(ZWriteEnable, write ? 1u : 0u);
    RS(ZFunc, CmpOf(compare));
}

void CDXDevice::SetAlphaTest(bool enable, std::uint32_t reference, std::uint32_t compare)
{
    if (!m_bOpen)
        return;
    RS(AlphaTestEnable, enable ? 1u : 0u);
    RS(AlphaRef, reference);
    RS(AlphaFunc, CmpOf(compare));
}

void CDXDevice::SetAlphaBlend(bool enable, std::uint32_t source, std::uint32_t destination)
{
    if (!m_bOpen)
        return;
    // The factors are sent even when blending is switched off. The extra passes in DrawMeshPasses
    // set all three of these states again, so a caller cannot count on them surviving a mesh call.
    RS(AlphaBlendEnable, enable ? 1u : 0u);
    RS(SrcBlend, BlendOf(source));
    RS(DestBlend, BlendOf(destination));
}

void CDXDevice::SetFog(bool enable, const float* colour, float start, float end)
{
    if (!m_bOpen)
        return;
    RS(FogEnable, enable ? 1u : 0u);
    RS(FogColor, Pack(colour));
    // Fog is computed linearly from the table mode, with vertex fog off, so start and end are what
    // shape it. They are floats and go through FloatBits; a null colour gives black.
    RS(FogTableMode, FOG_LINEAR);
    RS(FogStart, FloatBits(start));
    RS(FogEnd, FloatBits(end));
    RS(FogVertexMode, FOG_NONE);
}

void CDXDevice::EnableLighting(bool enable)
{
    if (m_bOpen)
        RS(Lighting, enable ? 1u : 0u);
}

// Converts the light with the transform current at the time of the call, so SetWorldTransform has
// to come first. Changing the transform later does not move a light that was already sent.
void CDXDevice::SetLight(std::uint32_t index, bool enable, const CRELight* light)
{
    if (!m_bOpen || !light)
        return;
    static constexpr LightType kTypes[] = {LIGHT_POINT, LIGHT_DIRECTIONAL, LIGHT_SPOT};
    CRELight converted = *light;
    converted.position = m_camera.modelView.matrix.TransformPoint(light->position);
    // Directions go through the transposed inverse, unlike positions, which use the matrix itself.
    converted.direction = m_camera.modelView.inverse.TransformByTranspose(light->direction);
    plat::gfx::Light l;
    l.type = light->type < 3 ? kTypes[light->type] : LightType(0);
    std::copy_n(light->diffuse, 4, l.diffuse);
    std::copy_n(light->specular, 4, l.specular);
    std::copy_n(light->ambient, 4, l.ambient);
    l.position[0] = converted.position.x;
    l.position[1] = converted.position.y;
    l.position[2] = converted.position.z;
    l.direction[0] = converted.direction.x;
    l.direction[1] = converted.direction.y;
    l.direction[2] = converted.direction.z;
    // A negative range stands for unlimited. The square root of FLT_MAX, about 1.8e19, is used
    // because its square still fits in a float.
    l.range = light->range < 0 ? std::sqrt(FLT_MAX) : light->range;
    l.falloff = light->falloff;
    l.attenuation0 = light->attenuation0;
    l.attenuation1 = light->attenuation1;
    l.attenuation2 = light->attenuation2;
    l.theta = light->theta;
    l.phi = light->phi;
    // With an unknown type no description is sent, but the enable flag still applies to whatever
    // the index already holds.
    if (light->type < 3)
        DXCHECK(kFile, m_pD3DDevice->SetLight(index, l));
    DXCHECK(kFile, m_pD3DDevice->LightEnable(index, enable));
    // Keeps the converted position and direction; the remaining fields, a negative range included,
    // stay as the caller gave them.
    m_light = converted;
}

void CDXDevice::SetAmbientLight(const float* colour)
{
    if (m_bOpen)
        RS(Ambient, Pack(colour));
}

void CDXDevice::SetMaterial(const CREMaterial* material)
{
    if (!m_bOpen || !material)
        return;
    plat::gfx::Material m;
    std::copy_n(material->diffuse, 4, m.diffuse);
    std::copy_n(material->ambient, 4, m.ambient);
    std::copy_n(material->specular, 4, m.specular);
    std::copy_n(material->emissive, 4, m.emissive);
    m.power = material->power;
    DXCHECK(kFile, m_pD3DDevice->SetMaterial(m));
    m_material = *material;
}

// ---- texture stages and drawing -------------------------------------------------------------

void CDXDevice::RecountStages()
{
    // Counts stages from 0 up to the first one with operation 0, so a gap hides everything after
    // it. The second count is the leading part that fits into one draw. With operations {3, 5, 10,
    // 0}, all supported, and a limit of 2, the counts are 3 and 2, and stage 2 needs its own pass.
    // Must run again whenever an operation or the limit changes.
    m_uiUsedStages = 0;
    while (m_uiUsedStages < 4 && m_aStages[m_uiUsedStages].uiOperation != 0)
        ++m_uiUsedStages;
    m_uiUsedStagesMT = 0;
    while (m_uiUsedStagesMT < m_uiUsedStages && m_uiUsedStagesMT < m_uiMaxStages &&
           m_abOpSupported[m_aStages[m_uiUsedStagesMT].uiOperation])
        ++m_uiUsedStagesMT;
}

void CDXDevice::LimitStages(std::uint32_t stages)
{
    // Lowering the limit moves work from the combined draw into extra passes: with a limit of 1,
    // stages 1 and up are each drawn separately by the mesh calls.
    m_uiMaxStages = std::min<std::uint32_t>(stages, 4);
    RecountStages();
    m_bStagesDirty = true;
}

bool CDXDevice::HasMultiTexture()
{
    return m_uiMaxStages > 1;
}

void CDXDevice::SetStageOperation(std::uint32_t stage, std::uint32_t operation)
{
    // These bounds protect later indexing: operation selects a row of kStageOps and an entry of
    // m_abOpSupported without another check in RecountStages.
    if (!m_bOpen || stage > 3 || operation > 10)
        return;
    m_aStages[stage].uiOperation = operation;
    // Nothing is sent to the device yet. The flag makes the next DrawPrimitive or
    // DrawIndexedPrimitive apply the stages, so several changes cost one update.
    m_bStagesDirty = true;
    RecountStages();
}

void CDXDevice::SetStageTexCoordSet(std::uint32_t stage, std::uint32_t set)
{
    if (!m_bOpen || stage > 3 || set > 7)
        return;
    m_aStages[stage].uiCoordSet = set;
    m_bStagesDirty = true;
}

// Sends everything stage i needs to take part in a combined draw, where device stage and engine
// stage have the same number.
void CDXDevice::ApplyStage(std::uint32_t i)
{
    const CREStageState& s = m_aStages[i];
    DXCHECK(kFile, m_pD3DDevice->SetTexture(i, static_cast<Surface*>(s.pTexture)));
    TSS(i, MagFilter, s.uiMagFilter);
    TSS(i, MinFilter, s.uiMinFilter);
    TSS(i, MipFilter, s.uiMipFilter);
    TSS(i, MaxAnisotropy, s.uiAnisotropy);
    TSS(i, AddressU, s.uiWrapU);
    TSS(i, AddressV, s.uiWrapV);
    TSS(i, TexCoordIndex, s.uiCoordSet);
    const std::uint32_t op = s.uiOperation;
    // Operation 2 passes the texture through alone, so only the first argument is set. Operations
    // 3 to 10 mix the texture with the result of the stages before it and need both.
    if (op == 2)
    {
        TSS(i, ColorOp, kStageOps[op].colour);
        TSS(i, ColorArg1, TA_TEXTURE);
        TSS(i, AlphaOp, kStageOps[op].alpha);
        TSS(i, AlphaArg1, TA_TEXTURE);
    }
    else if (op >= 3 && op <= 10)
    {
        TSS(i, ColorOp, kStageOps[op].colour);
        TSS(i, ColorArg1, TA_TEXTURE);
        TSS(i, ColorArg2, TA_CURRENT);
        TSS(i, AlphaOp, kStageOps[op].alpha);
        TSS(i, AlphaArg1, TA_TEXTURE);
        TSS(i, AlphaArg2, TA_CURRENT);
    }
    else
    {
        TSS(i, ColorOp, TOP_DISABLE);
        TSS(i, AlphaOp, TOP_DISABLE);
    }
}

// Prepares stage s as a separate pass. Its texture and addressing go to device stage 0, and the
// mixing with earlier stages is done by the frame blend factors. The colour and alpha operations
// are not set here; DrawMeshPasses has to have set them to plain texture.
void CDXDevice::ApplyStageSinglePass(std::uint32_t s)
{
    const CREStageState& st = m_aStages[s];
    DXCHECK(kFile, m_pD3DDevice->SetTexture(0, static_cast<Surface*>(st.pTexture)));
    TSS(0, MagFilter, st.uiMagFilter);
    TSS(0, MinFilter, st.uiMinFilter);
    TSS(0, MipFilter, st.uiMipFilter);
    TSS(0, MaxAnisotropy, st.uiAnisotropy);
    TSS(0, AddressU, st.uiWrapU);
    TSS(0, AddressV, st.uiWrapV);
    TSS(0, TexCoordIndex, st.uiCoordSet);
    const std::uint32_t op = st.uiOperation <= 10 ? st.uiOperation : 0;
    RS(SrcBlend, kStageOps[op].src);
    RS(DestBlend, kStageOps[op].dst);
}

void CDXDevice::ApplyStagesOnce()
{
    // Disabling the first stage after the used ones ends the chain, so the stages beyond it need
    // no change. With no usable stage this disables stage 0 and the geometry is drawn untextured.
    TSS(m_uiUsedStagesMT, ColorOp, TOP_DISABLE);
    TSS(m_uiUsedStagesMT, AlphaOp, TOP_DISABLE);
    for (std::uint32_t i = 0; i < m_uiUsedStagesMT; ++i)
        ApplyStage(i);
}

// Draws once, with the stages that fit into one draw. Any further stages are left out here; only
// the mesh calls give them passes of their own.
void CDXDevice::DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t count)
{
    if (!m_bOpen)
        return;
    if (m_bStagesDirty)
    {
        ApplyStagesOnce();
        m_bStagesDirty = false;
    }
    DXCHECK(kFile, m_pD3DDevice->DrawPrimitive(Primitive(Lookup(aD3DPT, type)), fvf, vertices, count));
}

void CDXDevice::DrawIndexedPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices,
                                     std::uint32_t vertexCount, const std::uint16_t* indices, std::uint32_t indexCount)
{
    if (!m_bOpen)
        return;
    if (m_bStagesDirty)
    {
        ApplyStagesOnce();
        m_bStagesDirty = false;
    }
    DXCHECK(kFile, m_pD3DDevice->DrawIndexedPrimitive(Primitive(Lookup(aD3DPT, type)), fvf, vertices, vertexCount,
                                                      indices, indexCount));
}

// Draws the flagged meshes once with whatever states are set. A non-null indexed selects indexed
// records, otherwise meshes is read. The pointers are used unchecked, so callers have to establish
// that the arrays exist.
void CDXDevice::DrawMeshPass(std::uint32_t type, std::uint32_t fvf, const void* vertices, const std::uint16_t* indices,
                             const tagREMesh* meshes, const tagREIndexedMesh* indexed, const bool* drawFlags,
                             std::uint32_t meshCount)
{
    const Primitive pt = Primitive(Lookup(aD3DPT, type));
    const std::size_t size = VertexSize(fvf);
    const auto* base = static_cast<const std::uint8_t*>(vertices);
    for (std::uint32_t j = 0; j < meshCount; ++j)
    {
        if (!drawFlags[j])
            continue;
        if (indexed)
        {
            const tagREIndexedMesh& m = indexed[j];
            // The vertex pointer is moved to the mesh's first vertex, so its indices count from
            // there and not from the start of the buffer. With 32-byte vertices and uiFirstVertex
            // 100, the offset is 3200 bytes.
            DXCHECK(kFile, m_pD3DDevice->DrawIndexedPrimitive(pt, fvf, base + m.uiFirstVertex * size, m.uiVertexCount,
                                                              indices + m.uiFirstIndex, m.uiIndexCount));
        }
        else
        {
            const tagREMesh& m = meshes[j];
            DXCHECK(kFile, m_pD3DDevice->DrawPrimitive(pt, fvf, base + m.uiFirstVertex * size, m.uiVertexCount));
        }
    }
}

void CDXDevice::DrawMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices, const tagREMesh* meshes,
                           const bool* drawFlags, std::uint32_t meshCount)
{
    // Without vertices, records or flags there is nothing that could be drawn safely.
    const bool drawable = vertices && meshes && drawFlags;
    // Incomplete input is passed on as null records instead of returning here, so the stages and
    // render states are still set as for a real draw.
    DrawMeshPasses(type, fvf, vertices, nullptr, drawable ? meshes : nullptr, nullptr, drawFlags, meshCount);
}

void CDXDevice::DrawIndexedMeshes(std::uint32_t type, std::uint32_t fvf, const void* vertices,
                                  const std::uint16_t* indices, const tagREIndexedMesh* meshes, const bool* drawFlags,
                                  std::uint32_t meshCount)
{
    const bool drawable = vertices && indices && meshes && drawFlags;
    DrawMeshPasses(type, fvf, vertices, indices, nullptr, drawable ? meshes : nullptr, drawFlags, meshCount);
}

void CDXDevice::DrawMeshPasses(std::uint32_t type, std::uint32_t fvf, const void* vertices,
                               const std::uint16_t* indices, const tagREMesh* meshes, const tagREIndexedMesh* indexed,
                               const bool* drawFlags, std::uint32_t meshCount)
{
    if (!m_bOpen)
        return;
    // Applied without looking at m_bStagesDirty: the extra passes of an earlier call reprogram
    // stage 0 without setting that flag, so it cannot tell whether the device still matches.
    ApplyStagesOnce();
    const bool drawable = meshes || indexed;
    if (drawable)
        DrawMeshPass(type, fvf, vertices, indices, meshes, indexed, drawFlags, meshCount);
    // Equal counts mean the single draw covered all used stages, and the render states stay as the
    // caller set them.
    if (m_uiUsedStagesMT == m_uiUsedStages)
        return;
    // Later passes redraw the same geometry over the first. Blending merges them with the frame,
    // equal depths have to pass because CMP_LESS would reject every repeated pixel, and depth need
    // not be written twice.
    RS(AlphaBlendEnable, 1);
    RS(ZWriteEnable, 0);
    RS(ZFunc, CMP_LESSEQUAL);
    // Stage 0 outputs the bare texture and stage 1 ends the chain, so the only mixing is the frame
    // blend that ApplyStageSinglePass chooses for each stage.
    TSS(0, ColorOp, TOP_SELECTARG1);
    TSS(0, ColorArg1, TA_TEXTURE);
    TSS(0, AlphaOp, TOP_SELECTARG1);
    TSS(0, AlphaArg1, TA_TEXTURE);
    TSS(1, ColorOp, TOP_DISABLE);
    TSS(1, AlphaOp, TOP_DISABLE);
    // Starts at the first stage the combined draw could not take and keeps the order, since each
    // pass blends with the result of those before it. In the example of operations {3, 5, 10, 0}
    // with a limit of 2, this runs once, for stage 2.
    for (std::uint32_t s = m_uiUsedStagesMT; s < m_uiUsedStages; ++s)
    {
        ApplyStageSinglePass(s);
        if (drawable)
            DrawMeshPass(type, fvf, vertices, indices, meshes, indexed, drawFlags, meshCount);
    }
}

void CDXDevice::Clear(std::uint32_t flags, const float* colour, float z)
{
    if (!m_bOpen)
        return;
    // Bits 0 and 1 of flags become two separate switches, and higher bits are ignored. A null
    // colour is packed as 0.
    DXCHECK(kFile, m_pD3DDevice->Clear(nullptr, flags & 1, flags & 2, Pack(colour), z));
}

void CDXDevice::BeginScene()
{
    // As in Present, a lost surface is retried once. The result is not returned, so a second
    // failure shows up only in the report.
    if (m_bOpen && DXCHECK(kFile, m_pD3DDevice->BeginScene()) == GFXERR_SURFACELOST)
        DXCHECK(kFile, m_pD3DDevice->BeginScene());
}

void CDXDevice::EndScene()
{
    if (m_bOpen && DXCHECK(kFile, m_pD3DDevice->EndScene()) == GFXERR_SURFACELOST)
        DXCHECK(kFile, m_pD3DDevice->EndScene());
}
