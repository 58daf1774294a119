/*
 * Carries out a Direct3D-style fixed-function device on OpenGL. Drawing goes to an off-screen
 * framebuffer of the requested size, which Present copies to the window. Render states go to GL at
 * once and are also recorded, while stage and matrix changes set dirty flags that the next draw
 * resolves through PrepareDraw. Blits, text and back-buffer locks bypass those records, then call
 * AfterBlit so that they are sent again. Callers count rows from the top and GL from the bottom,
 * so rectangles are converted on the way, and most GL calls rely on the window's context being
 * current.
 */
#include "GfxDeviceImpl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::gfx
{
namespace
{
// GL counts rows upward, so its rule for pixels whose centre lies exactly on a horizontal edge is
// Direct3D's upside down; a nudge of a fraction of a pixel puts such centres on Direct3D's side.
constexpr float kTieNudge = 1.0f / 256;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Indexed by blend value minus one, so the order has to follow the BLEND_ values. Check with
// ValidBlend before indexing.
constexpr GLenum kBlend[] = {GL_ZERO,
                             GL_ONE,
                             GL_SRC_COLOR,
                             GL_ONE_MINUS_SRC_COLOR,
                             GL_SRC_ALPHA,
                             GL_ONE_MINUS_SRC_ALPHA,
                             GL_DST_ALPHA,
                             GL_ONE_MINUS_DST_ALPHA,
                             GL_DST_COLOR,
                             GL_ONE_MINUS_DST_COLOR,
                             GL_SRC_ALPHA_SATURATE};

bool ValidCmp(DWORD v)
{
    return v >= CMP_NEVER && v <= CMP_ALWAYS;
}
GLenum ToGLCmp(DWORD v)
{
    // GL numbers its eight comparisons consecutively from GL_NEVER to GL_ALWAYS in the same order,
    // so an offset is enough. The value must have passed ValidCmp.
    return GL_NEVER + (v - CMP_NEVER);
}
bool ValidBlend(DWORD v)
{
    return v >= BLEND_ZERO && v <= BLEND_SRCALPHASAT;
}
float FloatOf(DWORD bits)
{
    float f;
    // Float states travel as raw bits in a DWORD, so they are copied and not converted: 0x3F800000
    // becomes 1.0, where a cast would give about a billion.
    std::memcpy(&f, &bits, 4);
    return f;
}
void Unpack(DWORD argb, float out[4])
{
    // Turns packed ARGB into red, green, blue, alpha from 0 to 1: 0x80FF0000 gives 1, 0, 0 and
    // about 0.5.
    out[0] = float((argb >> 16) & 255) / 255.0f;
    out[1] = float((argb >> 8) & 255) / 255.0f;
    out[2] = float(argb & 255) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Byte offsets of a vertex's parts, its total size, and the number of texture coordinate sets. An
// absent part's offset is simply where the next one starts, so test the FVF flag before using it.
struct VertexLayout
{
    DWORD size = 0, normal = 0, diffuse = 0, specular = 0, tex = 0, sets = 0;
};
VertexLayout LayoutOf(DWORD fvf)
{
    // Adds up the parts in their fixed memory order. A screen-space vertex with diffuse, specular
    // and one texture set has its position at 0, diffuse at 16, specular at 20 and texture at 24,
    // 32 bytes in all. Each set counts as two floats.
    VertexLayout l;
    l.size = (fvf & FVF_XYZ) ? 12 : (fvf & FVF_XYZRHW) ? 16 : 0;
    l.normal = l.size;
    l.size += (fvf & FVF_NORMAL) ? 12 : 0;
    l.diffuse = l.size;
    l.size += (fvf & FVF_DIFFUSE) ? 4 : 0;
    l.specular = l.size;
    l.size += (fvf & FVF_SPECULAR) ? 4 : 0;
    l.tex = l.size;
    l.sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    l.size += 8 * l.sets;
    return l;
}

bool ToGLPrimitive(Primitive type, GLenum& mode)
{
    switch (type)
    {
    case PT_POINTLIST:
        mode = GL_POINTS;
        return true;
    case PT_LINELIST:
        mode = GL_LINES;
        return true;
    case PT_LINESTRIP:
        mode = GL_LINE_STRIP;
        return true;
    case PT_TRIANGLELIST:
        mode = GL_TRIANGLES;
        return true;
    case PT_TRIANGLESTRIP:
        mode = GL_TRIANGLE_STRIP;
        return true;
    case PT_TRIANGLEFAN:
        mode = GL_TRIANGLE_FAN;
        return true;
    }
    return false;
}

PixelFormat BackFormatOf(DWORD depth)
{
    // The last mask is alpha, which is 0 throughout: the back buffer stores none.
    if (depth == 16)
        return {16, 0xF800, 0x07E0, 0x001F, 0};
    if (depth == 24)
        return {24, 0xFF0000, 0xFF00, 0xFF, 0};
    return {32, 0xFF0000, 0xFF00, 0xFF, 0};
}

bool InsideBackBuffer(const Rect& r, DWORD w, DWORD h)
{
    // The sign tests come first, so the casts to DWORD cannot turn a negative edge into a huge
    // one. Empty and inverted rectangles are refused. The blits also use this for surface
    // rectangles, with the surface's size.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && DWORD(r.right) <= w &&
           DWORD(r.bottom) <= h;
}

// Rows of a GL read (bottom-up) into a top-down buffer, or back.
void FlipRows(const std::uint8_t* from, std::uint8_t* to, std::size_t pitch, std::size_t rows)
{
    // The two buffers must not overlap, since rows are copied straight across and not swapped.
    for (std::size_t y = 0; y < rows; ++y)
        std::memcpy(to + y * pitch, from + (rows - 1 - y) * pitch, pitch);
}
} // namespace

// ---- displays -------------------------------------------------------------------------------

std::vector<DisplayInfo> Device::EnumerateDisplays()
{
    std::vector<DisplayInfo> displays;
    // Video is held just while the displays are queried, and the ReleaseVideo at the end pairs
    // with this call. If it cannot be had, the list is empty.
    if (!AcquireVideo())
        return displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int d = 0; d < count; ++d)
    {
        DisplayInfo info;
        const char* name = SDL_GetDisplayName(d);
        info.name = name ? name : "display";
        info.description = std::string("OpenGL on ") + SDL_GetCurrentVideoDriver();
        SDL_DisplayMode desk{};
        if (SDL_GetDesktopDisplayMode(d, &desk) == 0)
        {
            // 32-bit pixels of 24 colour bits are a 32-bit desktop, as Windows counts them.
            const int bytes = SDL_BYTESPERPIXEL(desk.format);
            info.desktop = {DWORD(desk.w), DWORD(desk.h), DWORD(bytes == 4 ? 32 : SDL_BITSPERPIXEL(desk.format))};
        }
        // Some video drivers list no modes of their own; the desktop's size always works.
        std::vector<SDL_DisplayMode> sizes(1, desk);
        // SDL returns a negative count on failure, in which case the loop does not run and the
        // desktop size is left as the sole candidate.
        const int modes = SDL_GetNumDisplayModes(d);
        for (int m = 0; m < modes; ++m)
        {
            SDL_DisplayMode mode{};
            if (SDL_GetDisplayMode(d, m, &mode) == 0)
                sizes.push_back(mode);
        }
        for (const SDL_DisplayMode& mode : sizes)
        {
            if (mode.w <= 0 || mode.h <= 0)
                continue;
            for (DWORD depth : {16u, 24u, 32u})
            {
                // Each size is offered at three depths, whatever depth SDL reports. SDL lists a
                // size again for each refresh rate, and the search below folds those repeats into
                // one entry.
                const DisplayMode entry{DWORD(mode.w), DWORD(mode.h), depth};
                const bool seen =
                    std::any_of(info.modes.begin(), info.modes.end(),
                                [&](const DisplayMode& e) {
                                    return e.width == entry.width && e.height == entry.height && e.depth == entry.depth;
                                });
                if (!seen)
                    info.modes.push_back(entry);
            }
        }
        displays.push_back(std::move(info));
    }
    ReleaseVideo();
    return displays;
}

DWORD Device::RenderBitDepths()
{
    return GFX_DEPTH16 | GFX_DEPTH24 | GFX_DEPTH32;
}

std::vector<PixelFormat> Device::TextureFormats()
{
    // Each entry is a bit count followed by the red, green, blue and alpha masks; an alpha mask of
    // 0 marks a format without alpha.
    return {{16, 0xF800, 0x07E0, 0x001F, 0},         {16, 0x7C00, 0x03E0, 0x001F, 0},
            {16, 0x7C00, 0x03E0, 0x001F, 0x8000},    {16, 0x0F00, 0x00F0, 0x000F, 0xF000},
            {24, 0xFF0000, 0xFF00, 0xFF, 0},         {32, 0xFF0000, 0xFF00, 0xFF, 0},
            {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
}

std::vector<PixelFormat> Device::ZBufferFormats()
{
    std::vector<PixelFormat> formats;
    for (DWORD bits : {16u, 24u, 32u})
    {
        PixelFormat f;
        f.bitCount = bits;
        f.zBits = bits;
        formats.push_back(f);
    }
    return formats;
}

DWORD Device::AvailableVideoMemory()
{
    // A fixed 256 MiB, not a figure asked of the driver.
    return 256u << 20;
}

// ---- creation -------------------------------------------------------------------------------

Device::Device(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<Device> Device::Create(Window& window, const DeviceSettings& settings, HRESULT* result)
{
    // The caller may pass no result pointer; the dummy lets the rest write hr regardless. The code
    // is set before each group of checks, so a plain return of null already carries the right
    // reason.
    HRESULT dummy;
    HRESULT& hr = result ? *result : dummy;
    hr = GFXERR_INVALIDPARAMS;
    if (settings.width == 0 || settings.height == 0 || settings.width > 16384 || settings.height > 16384 ||
        (settings.depth != 16 && settings.depth != 24 && settings.depth != 32) ||
        (settings.zBits != 16 && settings.zBits != 24 && settings.zBits != 32))
        return nullptr;
    hr = GFXERR_UNSUPPORTED;
    if (!window.MakeCurrent() || !Gl().Load())
        return nullptr;
    GL& gl = Gl();
    auto impl = std::make_unique<Impl>();
    Impl& d = *impl;
    // Kept as a bare pointer, so the window has to outlive the device.
    d.window = &window;
    d.settings = settings;
    d.backFormat = BackFormatOf(settings.depth);
    ToGLFormat(d.backFormat, d.backGL);

    gl.GenFramebuffers(1, &d.fbo);
    gl.GenFramebuffers(1, &d.scratchFbo);
    gl.GenRenderbuffers(1, &d.colour);
    gl.GenRenderbuffers(1, &d.depth);
    gl.BindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    gl.BindRenderbuffer(GL_RENDERBUFFER, d.colour);
    gl.RenderbufferStorage(GL_RENDERBUFFER, settings.depth == 16 ? GL_RGB565 : GL_RGB8, GLsizei(settings.width),
                           GLsizei(settings.height));
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d.colour);
    // If the framebuffer is not complete with the requested depth format, 24 bits is tried before
    // giving up. The settings still hold the requested zBits afterwards.
    const GLenum depthFormats[] = {settings.zBits == 16   ? GLenum(GL_DEPTH_COMPONENT16)
                                   : settings.zBits == 24 ? GLenum(GL_DEPTH_COMPONENT24)
                                                          : GLenum(GL_DEPTH_COMPONENT32),
                                   GL_DEPTH_COMPONENT24};
    bool complete = false;
    for (GLenum depthFormat : depthFormats)
    {
        gl.BindRenderbuffer(GL_RENDERBUFFER, d.depth);
        gl.RenderbufferStorage(GL_RENDERBUFFER, depthFormat, GLsizei(settings.width), GLsizei(settings.height));
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d.depth);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        {
            complete = true;
            break;
        }
    }
    // The device takes over the Impl before the completeness test, so on failure its destructor
    // deletes the framebuffers and renderbuffers made above. The reference d stays valid, as the
    // move passes on the pointer and leaves the object in place.
    std::unique_ptr<Device> device(new Device(std::move(impl)));
    if (!complete)
    {
        hr = GFXERR_OUTOFVIDEOMEMORY;
        return nullptr;
    }

    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    d.caps.maxTextureWidth = d.caps.maxTextureHeight = DWORD(value);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &value);
    // Limited to kMaxStages, the size of the sampler array; loops over texture units in this
    // device run up to this count.
    d.caps.maxSimultaneousTextures = DWORD(std::min<GLint>(value, GLint(kMaxStages)));
    // Operation n is reported as bit n of the mask.
    for (DWORD op : {TOP_DISABLE, TOP_SELECTARG1, TOP_MODULATE, TOP_MODULATE2X, TOP_ADD, TOP_ADDSIGNED, TOP_ADDSIGNED2X,
                     TOP_SUBTRACT, TOP_ADDSMOOTH, TOP_BLENDTEXTUREALPHA})
        d.caps.textureOpCaps |= 1u << op;
    d.caps.renderBitDepths = RenderBitDepths();
    if (gl.anisotropic)
    {
        GLfloat maxAniso = 1;
        glGetFloatv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY */, &maxAniso);
        d.caps.maxAnisotropy = maxAniso;
    }

    gl.GenSamplers(GLsizei(kMaxStages), d.samplers);
    const GLfloat white[4] = {1, 1, 1, 1};
    for (DWORD i = 0; i < d.caps.maxSimultaneousTextures; ++i)
    {
        gl.BindSampler(i, d.samplers[i]);
        gl.ActiveTexture(GL_TEXTURE0 + i);
        // TOP_ADDSMOOTH uses this constant as its factor of one, so SetupCombine relies on it
        // staying white on every unit in use.
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
        StageRecord& s = d.stages[i];
        // Stage 0 starts by modulating its texture and the later stages start disabled, so the
        // cascade ends after the first one until the caller sets more.
        s.values[DWORD(StageState::ColorOp)] = i == 0 ? TOP_MODULATE : TOP_DISABLE;
        s.values[DWORD(StageState::ColorArg1)] = TA_TEXTURE;
        s.values[DWORD(StageState::ColorArg2)] = TA_CURRENT;
        s.values[DWORD(StageState::AlphaOp)] = i == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        s.values[DWORD(StageState::AlphaArg1)] = TA_TEXTURE;
        s.values[DWORD(StageState::AlphaArg2)] = TA_CURRENT;
        s.values[DWORD(StageState::TexCoordIndex)] = i;
        s.values[DWORD(StageState::AddressU)] = TADDRESS_WRAP;
        s.values[DWORD(StageState::AddressV)] = TADDRESS_WRAP;
        s.values[DWORD(StageState::MagFilter)] = TFG_POINT;
        s.values[DWORD(StageState::MinFilter)] = TFN_POINT;
        s.values[DWORD(StageState::MipFilter)] = TFP_NONE;
        s.values[DWORD(StageState::MaxAnisotropy)] = 1;
        d.ApplySampler(i);
    }
    gl.ActiveTexture(GL_TEXTURE0);
    // Rows are exchanged with GL without padding. GL's default alignment of 4 would misread some
    // widths: three 24-bit pixels take 9 bytes, and GL would step 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_MULTISAMPLE);
    // Flat shading in Direct3D takes a primitive's colour from its first vertex, while GL takes
    // the last by default.
    if (gl.ProvokingVertex)
        gl.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    std::memcpy(d.world, kIdentity, sizeof d.world);
    std::memcpy(d.view, kIdentity, sizeof d.view);
    std::memcpy(d.projection, kIdentity, sizeof d.projection);

    // GL starts from its own defaults; Direct3D's are set here so that both agree.
    const std::pair<RenderState, DWORD> defaults[] = {
        {RenderState::ZEnable, 1},
        {RenderState::FillMode, FILL_SOLID},
        {RenderState::ShadeMode, SHADE_GOURAUD},
        {RenderState::ZWriteEnable, 1},
        {RenderState::AlphaTestEnable, 0},
        {RenderState::SrcBlend, BLEND_ONE},
        {RenderState::DestBlend, BLEND_ZERO},
        {RenderState::CullMode, CULL_CCW},
        {RenderState::ZFunc, CMP_LESSEQUAL},
        {RenderState::AlphaRef, 0},
        {RenderState::AlphaFunc, CMP_ALWAYS},
        {RenderState::DitherEnable, 0},
        {RenderState::AlphaBlendEnable, 0},
        {RenderState::FogEnable, 0},
        {RenderState::SpecularEnable, 0},
        {RenderState::FogColor, 0},
        {RenderState::FogTableMode, FOG_NONE},
        {RenderState::FogStart, 0},
        {RenderState::FogEnd, 0x3F800000},
        {RenderState::FogDensity, 0x3F800000},
        {RenderState::FogVertexMode, FOG_NONE},
        {RenderState::Lighting, 1},
        {RenderState::NormalizeNormals, 0},
        {RenderState::Ambient, 0},
    };
    // Going through SetRenderState fills the device's records and GL's state together. Later calls
    // read those records, for example to pair a blend factor with its partner.
    for (const auto& [state, v] : defaults)
        device->SetRenderState(state, v);
    device->SetViewport({0, 0, settings.width, settings.height, 0, 1});
    device->SetMaterial(Material{});
    d.surfaces.clear();
    hr = GFX_OK;
    return device;
}

Device::~Device()
{
    Impl& d = *m_impl;
    const bool current = d.MakeCurrent();
    // Works on a copy of the set, so a Release that alters the set cannot upset the loop.
    for (Surface::Impl* s : std::vector<Surface::Impl*>(d.surfaces.begin(), d.surfaces.end()))
        s->Release();
    // GL names can be deleted just in their own context. Without it the surfaces are still
    // released, but the GL deletions below are skipped.
    if (!current)
        return;
    d.DropTexts(true);
    GL& gl = Gl();
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &d.fbo);
    gl.DeleteFramebuffers(1, &d.scratchFbo);
    gl.DeleteRenderbuffers(1, &d.colour);
    gl.DeleteRenderbuffers(1, &d.depth);
    gl.DeleteSamplers(GLsizei(kMaxStages), d.samplers);
}

const Caps& Device::GetCaps() const
{
    return m_impl->caps;
}
const PixelFormat& Device::BackBufferFormat() const
{
    return m_impl->backFormat;
}
DWORD Device::Width() const
{
    return m_impl->settings.width;
}
DWORD Device::Height() const
{
    return m_impl->settings.height;
}
Window& Device::GetWindow() const
{
    return *m_impl->window;
}

// ---- surfaces -------------------------------------------------------------------------------

HRESULT Device::CreateTexture(DWORD width, DWORD height, const PixelFormat& format, DWORD levels,
                              std::unique_ptr<Surface>& out)
{
    Impl& d = *m_impl;
    GLFormat glf;
    if (!ToGLFormat(format, glf))
        return GFXERR_INVALIDPIXELFORMAT;
    // Counts the full mip chain down to 1 by 1: for 256 by 64, shifting by 8 leaves 1 and by 9
    // leaves 0, so 9 levels are allowed.
    DWORD maxLevels = 1;
    while ((std::max(width, height) >> maxLevels) != 0)
        ++maxLevels;
    if (width == 0 || height == 0 || width > d.caps.maxTextureWidth || height > d.caps.maxTextureHeight ||
        levels == 0 || levels > maxLevels)
        return GFXERR_INVALIDPARAMS;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    auto s = std::make_unique<Surface::Impl>();
    s->device = &d;
    s->kind = Surface::Kind::Texture;
    s->width = width;
    s->height = height;
    s->levels = levels;
    s->format = format;
    s->gl = glf;
    // Old errors are drained first, so that the check after the allocations reports a failure of
    // this texture alone.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glGenTextures(1, &s->texture);
    glBindTexture(GL_TEXTURE_2D, s->texture);
    // Reserves storage for each level without filling it, so the contents are undefined until
    // written. A side never drops below 1: a 256 by 64 texture has a level 7 of 2 by 1.
    for (DWORD level = 0; level < levels; ++level)
        glTexImage2D(GL_TEXTURE_2D, GLint(level), glf.internal, GLsizei(std::max(width >> level, 1u)),
                     GLsizei(std::max(height >> level, 1u)), 0, glf.format, glf.type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this limit GL would expect the chain to go down to 1 by 1 and treat a shorter one as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    // The new texture has replaced whatever was bound to the active unit, so the stages must be
    // bound again before drawing.
    d.stagesDirty = true;
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &s->texture);
        return GFXERR_OUTOFVIDEOMEMORY;
    }
    d.surfaces.insert(s.get());
    out.reset(new Surface(std::move(s)));
    return GFX_OK;
}

HRESULT Device::CreatePlain(DWORD width, DWORD height, std::unique_ptr<Surface>& out)
{
    Impl& d = *m_impl;
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return GFXERR_INVALIDPARAMS;
    // A plain surface lives in main memory in the back buffer's format. It gets a GL texture when
    // BltToBackBuffer first needs one, so no context is required here.
    auto s = std::make_unique<Surface::Impl>();
    s->device = &d;
    s->kind = Surface::Kind::Plain;
    s->width = width;
    s->height = height;
    s->format = d.backFormat;
    s->gl = d.backGL;
    try
    {
        s->pixels.assign(std::size_t(s->Pitch(0)) * height, 0);
    }
    catch (const std::bad_alloc&)
    {
        return GFXERR_OUTOFMEMORY;
    }
    d.surfaces.insert(s.get());
    out.reset(new Surface(std::move(s)));
    return GFX_OK;
}

// ---- states ---------------------------------------------------------------------------------

HRESULT Device::SetRenderState(RenderState state, DWORD v)
{
    // The value goes to GL first and into the record at the end, so a rejected one returns early
    // and leaves the old record standing.
    Impl& d = *m_impl;
    DWORD* rs = d.renderStates;
    auto enable = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    auto updateFog = [&]
    {
        // Fog needs both its switch and a mode other than FOG_NONE. Whichever mode is chosen, GL
        // runs linear fog.
        const bool on = rs[DWORD(RenderState::FogEnable)] && (rs[DWORD(RenderState::FogTableMode)] != FOG_NONE ||
                                                              rs[DWORD(RenderState::FogVertexMode)] != FOG_NONE);
        enable(GL_FOG, on);
        glFogi(GL_FOG_MODE, GL_LINEAR);
    };
    switch (state)
    {
    case RenderState::ZEnable:
        enable(GL_DEPTH_TEST, v != 0);
        break;
    case RenderState::FillMode:
        if (v < FILL_POINT || v > FILL_SOLID)
            return GFXERR_INVALIDPARAMS;
        glPolygonMode(GL_FRONT_AND_BACK, v == FILL_POINT ? GL_POINT : v == FILL_WIREFRAME ? GL_LINE : GL_FILL);
        break;
    case RenderState::ShadeMode:
        glShadeModel(v == SHADE_FLAT ? GL_FLAT : GL_SMOOTH);
        break;
    case RenderState::ZWriteEnable:
        glDepthMask(v ? GL_TRUE : GL_FALSE);
        break;
    case RenderState::AlphaTestEnable:
        enable(GL_ALPHA_TEST, v != 0);
        break;
    case RenderState::AlphaRef:
    case RenderState::AlphaFunc:
    {
        // GL sets the comparison and its reference in one call, so the half not being changed
        // comes from the records. References above 255 count as 255.
        const DWORD func = state == RenderState::AlphaFunc ? v : rs[DWORD(RenderState::AlphaFunc)];
        const DWORD ref = state == RenderState::AlphaRef ? v : rs[DWORD(RenderState::AlphaRef)];
        if (!ValidCmp(func))
            return GFXERR_INVALIDPARAMS;
        glAlphaFunc(ToGLCmp(func), float(std::min<DWORD>(ref, 255)) / 255.0f);
        break;
    }
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
    {
        const DWORD src = state == RenderState::SrcBlend ? v : rs[DWORD(RenderState::SrcBlend)];
        const DWORD dst = state == RenderState::DestBlend ? v : rs[DWORD(RenderState::DestBlend)];
        if (!ValidBlend(v))
            return GFXERR_INVALIDPARAMS;
        // GL takes both factors at once. Until the other one has been given a valid value, this
        // one is just recorded, and the pair is sent when the second arrives.
        if (ValidBlend(src) && ValidBlend(dst))
            glBlendFunc(kBlend[src - 1], kBlend[dst - 1]);
        break;
    }
    case RenderState::CullMode:
        if (v == CULL_NONE)
            glDisable(GL_CULL_FACE);
        else if (v == CULL_CW || v == CULL_CCW)
        {
            // The state names the winding to remove and GL the winding to keep as front: CULL_CCW
            // makes clockwise faces the front, so counter-clockwise ones are culled as back faces.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(v == CULL_CW ? GL_CCW : GL_CW);
        }
        else
            return GFXERR_INVALIDPARAMS;
        break;
    case RenderState::ZFunc:
        if (!ValidCmp(v))
            return GFXERR_INVALIDPARAMS;
        glDepthFunc(ToGLCmp(v));
        break;
    case RenderState::DitherEnable:
        enable(GL_DITHER, v != 0);
        break;
    case RenderState::AlphaBlendEnable:
        enable(GL_BLEND, v != 0);
        break;
    case RenderState::FogEnable:
    case RenderState::FogTableMode:
    case RenderState::FogVertexMode:
        // Recorded before the common store below, because updateFog reads all three fog states
        // from the records.
        rs[DWORD(state)] = v;
        updateFog();
        break;
    case RenderState::FogColor:
    {
        float c[4];
        Unpack(v, c);
        glFogfv(GL_FOG_COLOR, c);
        break;
    }
    case RenderState::FogStart:
        glFogf(GL_FOG_START, FloatOf(v));
        break;
    case RenderState::FogEnd:
        glFogf(GL_FOG_END, FloatOf(v));
        break;
    case RenderState::FogDensity:
        glFogf(GL_FOG_DENSITY, FloatOf(v));
        break;
    case RenderState::SpecularEnable:
        // The colour sum adds the vertices' specular colour when lighting is off. The light model
        // setting does the same for lit vertices, adding their specular light after texturing so
        // that the texture does not tint it.
        enable(GL_COLOR_SUM, v != 0);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, v ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        break;
    case RenderState::Lighting:
        enable(GL_LIGHTING, v != 0);
        break;
    case RenderState::NormalizeNormals:
        enable(GL_NORMALIZE, v != 0);
        break;
    case RenderState::Ambient:
    {
        float c[4];
        Unpack(v, c);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
        break;
    }
    default:
        break; // states with nothing to do in GL: always perspective-correct, always clipped
    }
    rs[DWORD(state)] = v;
    return GFX_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, StageState state, DWORD value)
{
    Impl& d = *m_impl;
    // States of stages beyond the texture units are kept: such stages are never reached.
    if (stage >= kMaxStages || state >= StageState::Count)
        return GFXERR_INVALIDPARAMS;
    DWORD& slot = d.stages[stage].values[DWORD(state)];
    // Setting the same value again costs nothing at the next draw. A change is sent by
    // ApplyStages, together with the other stages.
    if (slot != value)
    {
        slot = value;
        d.stagesDirty = true;
    }
    return GFX_OK;
}

HRESULT Device::SetTexture(DWORD stage, Surface* texture)
{
    Impl& d = *m_impl;
    // The limit is the number of usable units, stricter than the one for stage states. Null is
    // accepted and leaves the stage without a texture.
    if (stage >= d.caps.maxSimultaneousTextures)
        return GFXERR_INVALIDPARAMS;
    if (texture && (texture->GetKind() != Surface::Kind::Texture || texture->Internals().device != &d))
        return GFXERR_INVALIDOBJECT;
    if (d.stages[stage].texture != texture)
    {
        // A bare pointer that the device does not own; ApplyStage follows it at the next draw that
        // finds the stages dirty.
        d.stages[stage].texture = texture;
        d.stagesDirty = true;
    }
    return GFX_OK;
}

HRESULT Device::SetTransform(TransformKind kind, const float matrix[16])
{
    if (!matrix)
        return GFXERR_INVALIDPARAMS;
    Impl& d = *m_impl;
    float* slot = kind == TransformKind::World ? d.world : kind == TransformKind::View ? d.view : d.projection;
    // The matrix is copied, so the caller's array is free afterwards. It takes effect at the next
    // draw with untransformed vertices.
    std::memcpy(slot, matrix, 16 * sizeof(float));
    d.matricesDirty = true;
    return GFX_OK;
}

HRESULT Device::SetViewport(const Viewport& vp)
{
    Impl& d = *m_impl;
    // The second line catches sums that wrap round: x = 0xFFFFFFFF with width 2 adds up to 1,
    // which would pass the size test but is smaller than x.
    if (vp.width == 0 || vp.height == 0 || vp.x + vp.width > d.settings.width || vp.y + vp.height > d.settings.height ||
        vp.x + vp.width < vp.x || vp.y + vp.height < vp.y)
        return GFXERR_INVALIDPARAMS;
    d.viewport = vp;
    glViewport(GLint(vp.x), d.GLRowOf(LONG(vp.y), LONG(vp.height)), GLsizei(vp.width), GLsizei(vp.height));
    glDepthRange(vp.minZ, vp.maxZ);
    // The half-pixel shift in UploadMatrices depends on the viewport's size, so the matrices must
    // be rebuilt.
    d.matricesDirty = true;
    return GFX_OK;
}

HRESULT Device::GetViewport(Viewport& viewport) const
{
    viewport = m_impl->viewport;
    return GFX_OK;
}

HRESULT Device::SetLight(DWORD index, const Light& light)
{
    Impl& d = *m_impl;
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    if (index >= DWORD(maxLights))
        return GFXERR_INVALIDPARAMS;
    const GLenum l = GL_LIGHT0 + index;
    // Lights are given in world space: GL carries them through the view alone.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The same z flip that UploadMatrices puts in front of the view, so lights and vertices meet
    // in one eye space. GL transforms a light's position when it is set, so the view current at
    // this call is the one that counts.
    glScalef(1, 1, -1);
    glMultMatrixf(d.view);
    if (light.type == LIGHT_DIRECTIONAL)
    {
        // GL wants the direction towards the light, with w = 0 marking it as infinitely far away;
        // the caller gives the direction the light travels, hence the signs.
        const float pos[4] = {-light.direction[0], -light.direction[1], -light.direction[2], 0};
        glLightfv(l, GL_POSITION, pos);
        glLightf(l, GL_SPOT_CUTOFF, 180);
    }
    else
    {
        const float pos[4] = {light.position[0], light.position[1], light.position[2], 1};
        glLightfv(l, GL_POSITION, pos);
        if (light.type == LIGHT_SPOT)
        {
            glLightfv(l, GL_SPOT_DIRECTION, light.direction);
            // The caller's angle is the full cone in radians and GL's is half of it in degrees:
            // 1.0472 becomes 30. GL accepts 0 to 90 here, with 180 reserved for lights that are no
            // spots.
            const float cutoff = std::clamp(light.phi * 0.5f * 57.29578f, 0.0f, 90.0f);
            glLightf(l, GL_SPOT_CUTOFF, cutoff);
            glLightf(l, GL_SPOT_EXPONENT, std::clamp(light.falloff, 0.0f, 128.0f));
        }
        else
            glLightf(l, GL_SPOT_CUTOFF, 180);
    }
    // Restores the modelview matrix of the last draw, which is why matricesDirty can stay as it
    // is.
    glPopMatrix();
    glLightfv(l, GL_DIFFUSE, light.diffuse);
    glLightfv(l, GL_SPECULAR, light.specular);
    glLightfv(l, GL_AMBIENT, light.ambient);
    glLightf(l, GL_CONSTANT_ATTENUATION, light.attenuation0);
    glLightf(l, GL_LINEAR_ATTENUATION, light.attenuation1);
    glLightf(l, GL_QUADRATIC_ATTENUATION, light.attenuation2);
    return GFX_OK;
}

HRESULT Device::LightEnable(DWORD index, bool enable)
{
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    if (index >= DWORD(maxLights))
        return GFXERR_INVALIDPARAMS;
    enable ? glEnable(GL_LIGHT0 + index) : glDisable(GL_LIGHT0 + index);
    return GFX_OK;
}

HRESULT Device::SetMaterial(const Material& m)
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m.emissive);
    // GL raises an error for a shininess outside 0 to 128 and would keep the previous one, so the
    // power is clamped.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.power, 0.0f, 128.0f));
    return GFX_OK;
}

// ---- frame ----------------------------------------------------------------------------------

HRESULT Device::Clear(const Rect* rect, bool target, bool zbuffer, DWORD colour, float z)
{
    Impl& d = *m_impl;
    const Viewport& vp = d.viewport;
    // Without a rectangle the viewport is cleared, not the whole back buffer.
    const Rect r = rect ? *rect : Rect{LONG(vp.x), LONG(vp.y), LONG(vp.x + vp.width), LONG(vp.y + vp.height)};
    if (!InsideBackBuffer(r, d.settings.width, d.settings.height))
        return GFXERR_INVALIDRECT;
    GLbitfield mask = (target ? GL_COLOR_BUFFER_BIT : 0) | (zbuffer ? GL_DEPTH_BUFFER_BIT : 0);
    if (!mask)
        return GFX_OK;
    // Direct3D clears ignore the write masks; GL's obey them.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT);
    // glClear ignores the viewport but respects the scissor box, so that is what confines the
    // clear to the rectangle. The saved attributes bring back the scissor, masks, dithering and
    // clear values afterwards.
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    glScissor(r.left, d.GLRowOf(r.top, r.Height()), r.Width(), r.Height());
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    float c[4];
    Unpack(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    glClear(mask);
    glPopAttrib();
    return GFX_OK;
}

HRESULT Device::BeginScene()
{
    Impl& d = *m_impl;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    // Draw calls do not bind the back buffer themselves; they rely on this and on the functions
    // that bind another framebuffer putting it back.
    d.BindTarget();
    return GFX_OK;
}

HRESULT Device::EndScene()
{
    // Nothing is held back for the end of a scene; Present is what shows the frame.
    return GFX_OK;
}

void Device::Impl::UploadMatrices()
{
    if (!matricesDirty)
        return;
    glMatrixMode(GL_PROJECTION);
    // Direct3D's pixel centres lie half a pixel up and left of GL's.
    float bias[16] = {1,
                      0,
                      0,
                      0,
                      0,
                      1,
                      0,
                      0,
                      0,
                      0,
                      1,
                      0,
                      1.0f / float(viewport.width),
                      -(1.0f - 2 * kTieNudge) / float(viewport.height),
                      0,
                      1};
    // Direct3D's clip depth 0..w becomes GL's -w..w.
    const float depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
    // GL applies these to a vertex in reverse order of loading: the z flip, the projection, the
    // depth remapping, then the shift. Clip space is 2 units wide, so half a pixel is 1 / width,
    // and after the divide by w it is the same shift at every distance.
    glLoadMatrixf(bias);
    glMultMatrixf(depth);
    glMultMatrixf(projection); // a row-vector matrix read column-major is its transpose
    glScalef(1, 1, -1);        // GL's eye space looks along -z
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // This flip and the one behind the projection cancel out for positions. What remains is that
    // lighting, which works in between, sees the viewer looking along -z as GL assumes.
    glScalef(1, 1, -1);
    glMultMatrixf(view);
    glMultMatrixf(world);
    matricesDirty = false;
}

void Device::Impl::LoadPixelMatrices()
{
    const float w = float(settings.width), h = float(settings.height);
    // Screen positions count from the back buffer's corner, not the viewport's, so the full area
    // is used. UnbindArrays restores the caller's viewport and depth range after the draw.
    glViewport(0, 0, GLsizei(settings.width), GLsizei(settings.height));
    glDepthRange(0, 1);
    // Maps pixels to clip space with y turned over and the same half-pixel shift as
    // UploadMatrices. For a width of 640, x = 0 lands at -1 + 1/640, the centre of the first
    // column. Depth 0 to 1 becomes -1 to 1.
    const float m[16] = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, 2, 0, 1 / w - 1, 1 - (1 - 2 * kTieNudge) / h, -1, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // These matrices have replaced the ones for untransformed vertices, which must be loaded again
    // before the next such draw.
    matricesDirty = true;
}

void Device::Impl::ApplySampler(DWORD unit)
{
    GL& gl = Gl();
    const DWORD* v = stages[unit].values;
    const DWORD mag = v[DWORD(StageState::MagFilter)];
    const DWORD min = v[DWORD(StageState::MinFilter)];
    const DWORD mip = v[DWORD(StageState::MipFilter)];
    const bool linearMin = min != TFN_POINT;
    // GL folds the minify and mip filters into one value. With TFP_NONE it stays a plain filter
    // and the smaller levels are not used.
    GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    if (mip == TFP_POINT)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (mip == TFP_LINEAR)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    auto address = [](DWORD a) -> GLint {
        return a == TADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : a == 2 ? GL_MIRRORED_REPEAT : GL_REPEAT;
    };
    const GLuint s = samplers[unit];
    gl.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, mag == TFG_POINT ? GL_NEAREST : GL_LINEAR);
    gl.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.SamplerParameteri(s, GL_TEXTURE_WRAP_S, address(v[DWORD(StageState::AddressU)]));
    gl.SamplerParameteri(s, GL_TEXTURE_WRAP_T, address(v[DWORD(StageState::AddressV)]));
    if (gl.anisotropic)
    {
        const bool aniso = mag == TFG_ANISOTROPIC || min == TFN_ANISOTROPIC;
        // A degree of 1 switches anisotropy off. With an anisotropic filter chosen, a request for
        // 16 on hardware that offers 8 gives 8, and a request of 0 counts as 1.
        const float amount = aniso ? float(std::max<DWORD>(v[DWORD(StageState::MaxAnisotropy)], 1)) : 1.0f;
        gl.SamplerParameterf(s, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, std::min(amount, caps.maxAnisotropy));
    }
}

namespace
{
GLenum ArgSource(DWORD arg)
{
    // The low four bits select the source; higher bits are ignored. Sources not listed fall back
    // to the previous stage's result, which on unit 0 is the vertex colour.
    switch (arg & 0xF)
    {
    case TA_TEXTURE:
        return GL_TEXTURE;
    case TA_DIFFUSE:
        return GL_PRIMARY_COLOR;
    default:
        return GL_PREVIOUS;
    }
}

// One half (colour or alpha) of a stage's combiner.
void SetupCombine(bool alpha, DWORD op, DWORD arg1, DWORD arg2)
{
    // GL combines up to three sources, each with an operand that picks its colour or alpha. The
    // switch chooses the mode and changes sources where the operation needs it, then everything is
    // sent at once, so no setting from an earlier operation lingers.
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum src[3] = {GLenum(alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB), GLenum(alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB),
                           GLenum(alpha ? GL_SRC2_ALPHA : GL_SRC2_RGB)};
    const GLenum operand[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
                               GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                               GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
    const GLint plain = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    GLint mode = GL_MODULATE;
    GLenum s0 = ArgSource(arg1), s1 = ArgSource(arg2), s2 = GL_TEXTURE;
    GLint o2 = plain;
    float scale = 1;
    switch (op)
    {
    case TOP_SELECTARG1:
        mode = GL_REPLACE;
        break;
    case TOP_MODULATE:
        break;
    case TOP_MODULATE2X:
        scale = 2;
        break;
    case TOP_ADD:
        mode = GL_ADD;
        break;
    case TOP_ADDSIGNED:
        mode = GL_ADD_SIGNED;
        break;
    case TOP_ADDSIGNED2X:
        mode = GL_ADD_SIGNED;
        scale = 2;
        break;
    case TOP_SUBTRACT:
        mode = GL_SUBTRACT;
        break;
    case TOP_ADDSMOOTH: // a1 + a2 - a1 a2 = 1 * a1 + a2 * (1 - a1)
        // GL's interpolation is s0 * s2 + s1 * (1 - s2). With the white constant as s0 and the
        // first argument as s2, inputs of 0.5 and 0.5 give 0.5 + 0.25 = 0.75.
        mode = GL_INTERPOLATE;
        s2 = s0;
        s0 = GL_CONSTANT;
        break;
    case TOP_BLENDTEXTUREALPHA:
        // Mixes by the texture's alpha, which is why the third operand reads alpha even in the
        // colour half: at 0.25 the result is a quarter of the first argument and three quarters of
        // the second.
        mode = GL_INTERPOLATE;
        s2 = GL_TEXTURE;
        o2 = GL_SRC_ALPHA;
        break;
    default: // a disabled alpha half under a live colour half passes the alpha on
        mode = GL_REPLACE;
        s0 = GL_PREVIOUS;
        break;
    }
    glTexEnvi(GL_TEXTURE_ENV, combine, mode);
    glTexEnvi(GL_TEXTURE_ENV, src[0], GLint(s0));
    glTexEnvi(GL_TEXTURE_ENV, src[1], GLint(s1));
    glTexEnvi(GL_TEXTURE_ENV, src[2], GLint(s2));
    glTexEnvi(GL_TEXTURE_ENV, operand[0], plain);
    glTexEnvi(GL_TEXTURE_ENV, operand[1], plain);
    glTexEnvi(GL_TEXTURE_ENV, operand[2], o2);
    // Sent even when it is 1, or a doubling left by an earlier operation would persist. GL scales
    // before the final clamp: 0.4 * 0.8 doubled is 0.64.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}
} // namespace

void Device::Impl::ApplyStage(DWORD unit, bool enabled)
{
    GL& gl = Gl();
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    const StageRecord& s = stages[unit];
    // A disabled unit hands the previous colour on unchanged. A live stage with no texture is
    // therefore skipped, and the stages after it still run.
    if (!enabled || !s.texture || !s.texture->Internals().texture)
    {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.texture->Internals().texture);
    // While a sampler is bound GL ignores the texture's own filter and wrap settings, so these
    // come from the stage and not from the surface.
    gl.BindSampler(unit, samplers[unit]);
    ApplySampler(unit);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    const DWORD* v = s.values;
    SetupCombine(false, v[DWORD(StageState::ColorOp)], v[DWORD(StageState::ColorArg1)],
                 v[DWORD(StageState::ColorArg2)]);
    SetupCombine(true, v[DWORD(StageState::AlphaOp)], v[DWORD(StageState::AlphaArg1)], v[DWORD(StageState::AlphaArg2)]);
}

void Device::Impl::ApplyStages()
{
    if (!stagesDirty)
        return;
    // Direct3D's cascade ends at the first disabled stage.
    bool enabled = true;
    for (DWORD unit = 0; unit < caps.maxSimultaneousTextures; ++unit)
    {
        // With colour operations of modulate, disable and add, units 1 and 2 are both switched
        // off, whatever stage 2 holds. The alpha operation has no say in this.
        enabled = enabled && stages[unit].values[DWORD(StageState::ColorOp)] != TOP_DISABLE;
        ApplyStage(unit, enabled);
    }
    // The rest of the device expects unit 0 to be active, for instance when a texture is created
    // or uploaded.
    Gl().ActiveTexture(GL_TEXTURE0);
    stagesDirty = false;
}

void Device::Impl::BindArrays(DWORD fvf, const void* vertices, DWORD count)
{
    GL& gl = Gl();
    // Points GL at the caller's own memory, which is read when the draw is issued. The vertices
    // must therefore stay valid until then, and hold at least count times the layout's size in
    // bytes.
    const VertexLayout l = LayoutOf(fvf);
    const auto* base = static_cast<const std::uint8_t*>(vertices);
    const GLsizei stride = GLsizei(l.size);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (fvf & FVF_XYZ)
    {
        glVertexPointer(3, GL_FLOAT, stride, base);
    }
    else
    {
        // Screen positions go in as (x w, y w, z w, w), so that texturing stays perspective-correct.
        scratch.resize(std::size_t(count) * 4);
        for (DWORD i = 0; i < count; ++i)
        {
            float p[4];
            // Copied out because nothing guarantees that the caller's vertices are aligned for
            // floats.
            std::memcpy(p, base + std::size_t(i) * l.size, sizeof p);
            // The fourth value is 1 / w. With 0.5 there and x = 100, w is 2 and x goes in as 200,
            // which GL's divide turns back into 100. Zero, negative or non-finite values count as
            // w = 1.
            const float w = (p[3] > 0 && std::isfinite(p[3])) ? 1.0f / p[3] : 1.0f;
            float* out = &scratch[std::size_t(i) * 4];
            out[0] = p[0] * w;
            out[1] = p[1] * w;
            out[2] = p[2] * w;
            out[3] = w;
        }
        // GL reads this array at the draw, after the function has returned, so it has to be a
        // member and not a local.
        glVertexPointer(4, GL_FLOAT, 0, scratch.data());
    }
    if (fvf & FVF_NORMAL)
    {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, base + l.normal);
    }
    else
        glDisableClientState(GL_NORMAL_ARRAY);
    const bool lit = renderStates[DWORD(RenderState::Lighting)] && (fvf & FVF_XYZ);
    if (fvf & FVF_DIFFUSE)
    {
        glEnableClientState(GL_COLOR_ARRAY);
        // An ARGB DWORD lies in little-endian memory as blue, green, red, alpha, which GL_BGRA
        // reads directly.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.diffuse);
    }
    else
    {
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4f(1, 1, 1, 1);
    }
    // Direct3D takes the diffuse material from the vertex colour when there is one.
    if (lit && (fvf & FVF_DIFFUSE))
    {
        // The tracked material is chosen before tracking is enabled, because enabling it copies
        // the current colour at once, and GL's default would overwrite the ambient material too.
        glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
        glEnable(GL_COLOR_MATERIAL);
    }
    else
        glDisable(GL_COLOR_MATERIAL);
    // Vertices in screen space arrive already lit. UnbindArrays turns lighting back on if the
    // render state asks for it.
    if (!(fvf & FVF_XYZ))
        glDisable(GL_LIGHTING);
    if (fvf & FVF_SPECULAR)
    {
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        gl.SecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, base + l.specular);
    }
    else
    {
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        // With no specular in the vertices, black keeps the colour sum from adding a value left
        // over from an earlier draw.
        gl.SecondaryColor3f(0, 0, 0);
    }
    for (DWORD unit = 0; unit < caps.maxSimultaneousTextures; ++unit)
    {
        gl.ClientActiveTexture(GL_TEXTURE0 + unit);
        // A stage may read any of the vertex's sets, so two stages can share one. Set 1 starts 8
        // bytes after set 0. If the vertices lack the chosen set, the unit samples at 0, 0.
        const DWORD set = stages[unit].values[DWORD(StageState::TexCoordIndex)] & 7;
        if (set < l.sets)
        {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, stride, base + l.tex + 8 * set);
        }
        else
        {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.MultiTexCoord2f(GL_TEXTURE0 + unit, 0, 0);
        }
    }
    gl.ClientActiveTexture(GL_TEXTURE0);
}

void Device::Impl::UnbindArrays(DWORD fvf)
{
    // Undoes what a screen-space draw changed: lighting, viewport and depth range. The matrices
    // come back through matricesDirty. The arrays may stay enabled, since BindArrays sets or
    // disables each of them anew.
    if (!(fvf & FVF_XYZ))
    {
        if (renderStates[DWORD(RenderState::Lighting)])
            glEnable(GL_LIGHTING);
        const Viewport& vp = viewport;
        glViewport(GLint(vp.x), GLRowOf(LONG(vp.y), LONG(vp.height)), GLsizei(vp.width), GLsizei(vp.height));
        glDepthRange(vp.minZ, vp.maxZ);
    }
}

namespace
{
bool ValidDraw(DWORD fvf, const void* vertices, DWORD count)
{
    // Null vertices are refused even for a count of 0. A position of either kind is required, as
    // the choice of matrices hangs on it, and the count may reach 16,777,216.
    return vertices && (fvf & (FVF_XYZ | FVF_XYZRHW)) && count <= (1u << 24);
}
} // namespace

void Device::Impl::PrepareDraw(DWORD fvf, const void* vertices, DWORD count)
{
    // Used by both draw calls, which must follow it with UnbindArrays. The kind of position
    // decides which matrices are loaded.
    ApplyStages();
    if (fvf & FVF_XYZ)
        UploadMatrices();
    else
        LoadPixelMatrices();
    BindArrays(fvf, vertices, count);
}

HRESULT Device::DrawPrimitive(Primitive type, DWORD fvf, const void* vertices, DWORD count)
{
    Impl& d = *m_impl;
    GLenum mode;
    if (!ToGLPrimitive(type, mode) || !ValidDraw(fvf, vertices, count))
        return GFXERR_INVALIDPARAMS;
    // The count is of vertices, not primitives. Nothing has been sent to GL by this point, so an
    // empty draw leaves the dirty flags set for the next one.
    if (count == 0)
        return GFX_OK;
    d.PrepareDraw(fvf, vertices, count);
    glDrawArrays(mode, 0, GLsizei(count));
    d.UnbindArrays(fvf);
    return GFX_OK;
}

HRESULT Device::DrawIndexedPrimitive(Primitive type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                     const std::uint16_t* indices, DWORD indexCount)
{
    Impl& d = *m_impl;
    GLenum mode;
    if (!ToGLPrimitive(type, mode) || !ValidDraw(fvf, vertices, vertexCount) || (indexCount && !indices))
        return GFXERR_INVALIDPARAMS;
    // An index beyond the vertices would read outside the caller's array.
    for (DWORD i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return GFXERR_INVALIDPARAMS;
    // Tested after the other arguments, so bad ones are reported even for an empty draw. Indices
    // have 16 bits, so vertices past the first 65536 cannot be reached.
    if (indexCount == 0)
        return GFX_OK;
    d.PrepareDraw(fvf, vertices, vertexCount);
    glDrawElements(mode, GLsizei(indexCount), GL_UNSIGNED_SHORT, indices);
    d.UnbindArrays(fvf);
    return GFX_OK;
}

// ---- blits ----------------------------------------------------------------------------------

void Device::Impl::DrawTexturedQuad(GLuint texture, LONG x, LONG y, LONG w, LONG h, float u0, float v0, float u1,
                                    float v1, bool alphaTest, bool blend)
{
    GL& gl = Gl();
    // Saves the render states, which the calls below change freely. Matrix contents are not part
    // of the attribute stack, which is one reason AfterBlit has to mark them dirty.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (DWORD unit = 1; unit < caps.maxSimultaneousTextures; ++unit)
    {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_2D);
    }
    gl.ActiveTexture(GL_TEXTURE0);
    // Without a sampler the texture's own settings apply, the nearest filtering and edge clamping
    // given by MakeQuadTexture.
    gl.BindSampler(0, 0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_SUM);
    glDisable(GL_DITHER);
    glDisable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (alphaTest)
    {
        glEnable(GL_ALPHA_TEST);
        // BltToBackBuffer writes alpha as 0 or 255, so any threshold in between separates keyed
        // pixels from the others.
        glAlphaFunc(GL_GREATER, 0.5f);
    }
    else
        glDisable(GL_ALPHA_TEST);
    if (blend)
    {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
        glDisable(GL_BLEND);
    glViewport(0, 0, GLsizei(settings.width), GLsizei(settings.height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, with no half-pixel shift: the quad's edges lie on pixel borders, so
    // at equal size each pixel centre falls on a texel centre.
    glOrtho(0, settings.width, 0, settings.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Rows are turned to GL's direction: in a back buffer 480 high, y = 10 with h = 20 runs from
    // 470 down to 450. The first texture row goes to the top edge.
    const float top = float(LONG(settings.height) - y), bottom = float(LONG(settings.height) - y - h);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2f(float(x), top);
    glTexCoord2f(u0, v1);
    glVertex2f(float(x), bottom);
    glTexCoord2f(u1, v1);
    glVertex2f(float(x + w), bottom);
    glTexCoord2f(u1, v0);
    glVertex2f(float(x + w), top);
    glEnd();
    glPopAttrib();
    AfterBlit();
}

void Device::Impl::AfterBlit()
{
    // The blit went around the device's own records: they are sent again at the next draw.
    stagesDirty = true;
    matricesDirty = true;
    Gl().ActiveTexture(GL_TEXTURE0);
    // DrawTexturedQuad unbinds the sampler of unit 0, so the stage samplers are put back here.
    for (DWORD unit = 0; unit < caps.maxSimultaneousTextures; ++unit)
        Gl().BindSampler(unit, samplers[unit]);
}

namespace
{
GLuint MakeQuadTexture(DWORD width, DWORD height, const std::uint8_t* rgba)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // There is a single level, and the limit makes the texture complete without others. The caller
    // owns the name returned and must delete it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return texture;
}
} // namespace

HRESULT Device::BltToBackBuffer(Surface& source, const Rect& sourceRect, LONG x, LONG y, const DWORD* colourKey)
{
    Impl& d = *m_impl;
    Surface::Impl& s = source.Internals();
    if (s.kind != Surface::Kind::Plain || s.device != &d)
        return GFXERR_INVALIDOBJECT;
    if (!InsideBackBuffer(sourceRect, s.width, s.height))
        return GFXERR_INVALIDRECT;
    // Nothing is clipped: a copy that would reach over an edge of the back buffer is refused
    // whole.
    const Rect target{x, y, x + sourceRect.Width(), y + sourceRect.Height()};
    if (!InsideBackBuffer(target, d.settings.width, d.settings.height))
        return GFXERR_INVALIDRECT;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    const DWORD key = colourKey ? *colourKey : 0;
    // The surface keeps an RGBA copy as a texture and remakes it when its pixels, the presence of
    // a key or the key itself has changed. Presence is compared separately because a key of 0 and
    // no key give the same value here.
    if (s.plainDirty || !s.texture || s.plainKeyed != (colourKey != nullptr) || s.plainKey != key)
    {
        // The key is compared on colour bits alone, so in a 32-bit format 0xFF00FF00 matches a key
        // of 0x0000FF00.
        const DWORD colourBits = s.format.rMask | s.format.gMask | s.format.bMask;
        std::vector<std::uint8_t> rgba(std::size_t(s.width) * s.height * 4);
        for (DWORD row = 0; row < s.height; ++row)
            for (DWORD col = 0; col < s.width; ++col)
            {
                const DWORD v = ReadPixelValue(&s.pixels[std::size_t(row) * s.Pitch(0) + col * s.gl.bytes], s.gl.bytes);
                std::uint8_t* out = &rgba[(std::size_t(row) * s.width + col) * 4];
                DecodePixel(s.format, v, out);
                out[3] = (colourKey && (v & colourBits) == (key & colourBits)) ? 0 : 255;
            }
        if (s.texture)
            glDeleteTextures(1, &s.texture);
        s.texture = MakeQuadTexture(s.width, s.height, rgba.data());
        s.plainDirty = false;
        s.plainKeyed = colourKey != nullptr;
        s.plainKey = key;
    }
    // Texture coordinates are fractions of the whole surface: columns 64 to 128 of 256 become 0.25
    // to 0.5.
    const float fw = float(s.width), fh = float(s.height);
    d.DrawTexturedQuad(s.texture, x, y, sourceRect.Width(), sourceRect.Height(), float(sourceRect.left) / fw,
                       float(sourceRect.top) / fh, float(sourceRect.right) / fw, float(sourceRect.bottom) / fh,
                       colourKey != nullptr, false);
    return GFX_OK;
}

HRESULT Device::BltFromBackBuffer(Surface& target, DWORD level, const Rect& targetRect, const Rect& sourceRect)
{
    Impl& d = *m_impl;
    Surface::Impl& s = target.Internals();
    if (s.device != &d)
        return GFXERR_INVALIDOBJECT;
    if (level >= s.levels)
        return GFXERR_INVALIDPARAMS;
    if (!InsideBackBuffer(sourceRect, d.settings.width, d.settings.height) ||
        !InsideBackBuffer(targetRect, target.LevelWidth(level), target.LevelHeight(level)))
        return GFXERR_INVALIDRECT;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    GL& gl = Gl();
    if (s.kind == Surface::Kind::Plain)
    {
        // Plain surfaces get a straight copy of pixels, so the sizes must agree. Textures, handled
        // further down, may be stretched.
        if (targetRect.Width() != sourceRect.Width() || targetRect.Height() != sourceRect.Height())
            return GFXERR_INVALIDRECT;
        const std::size_t pitch = std::size_t(sourceRect.Width()) * s.gl.bytes;
        std::vector<std::uint8_t> rows(pitch * sourceRect.Height());
        d.BindTarget();
        glReadPixels(sourceRect.left, d.GLRowOf(sourceRect.top, sourceRect.Height()), sourceRect.Width(),
                     sourceRect.Height(), s.gl.format, s.gl.type, rows.data());
        // GL delivers the bottom row first. In a copy 3 rows high, row 0 of the target comes from
        // row 2 of the data read.
        for (LONG y = 0; y < sourceRect.Height(); ++y)
            std::memcpy(&s.pixels[std::size_t(targetRect.top + y) * s.Pitch(0) + targetRect.left * s.gl.bytes],
                        &rows[std::size_t(sourceRect.Height() - 1 - y) * pitch], pitch);
        // The texture kept by BltToBackBuffer no longer matches the pixels and must be remade.
        s.plainDirty = true;
        return GFX_OK;
    }
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, d.scratchFbo);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.texture, GLint(level));
    HRESULT hr = GFX_OK;
    if (gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        hr = GFXERR_UNSUPPORTED;
    else
    {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
        // At equal size nearest filtering copies the pixels exactly; linear filtering is for
        // stretching.
        const bool same = targetRect.Width() == sourceRect.Width() && targetRect.Height() == sourceRect.Height();
        // Texture rows run top-down, the back buffer's bottom-up: the copy turns them over.
        gl.BlitFramebuffer(sourceRect.left, d.GLRowOf(sourceRect.top, sourceRect.Height()), sourceRect.right,
                           GLint(d.settings.height) - sourceRect.top, targetRect.left, targetRect.bottom,
                           targetRect.right, targetRect.top, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    }
    // Detaches the texture, so that the scratch framebuffer holds no reference to it between
    // copies. This runs on failure too.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, d.scratchFbo);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    d.BindTarget();
    return hr;
}

HRESULT Device::LockBackBuffer(void** pixels, LONG* pitch)
{
    Impl& d = *m_impl;
    if (!pixels || !pitch)
        return GFXERR_INVALIDPARAMS;
    // One lock at a time, since there is a single buffer to hand out.
    if (d.backLocked)
        return GFXERR_SURFACEBUSY;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    // The caller gets a top-down copy in the back buffer's format, not GL's memory. The pointer is
    // valid until UnlockBackBuffer, which writes the whole copy back, so anything drawn in between
    // is overwritten.
    const std::size_t rowBytes = std::size_t(d.settings.width) * d.backGL.bytes;
    std::vector<std::uint8_t> rows(rowBytes * d.settings.height);
    d.BindTarget();
    glReadPixels(0, 0, GLsizei(d.settings.width), GLsizei(d.settings.height), d.backGL.format, d.backGL.type,
                 rows.data());
    d.backLock.resize(rows.size());
    FlipRows(rows.data(), d.backLock.data(), rowBytes, d.settings.height);
    d.backLocked = true;
    *pixels = d.backLock.data();
    *pitch = LONG(rowBytes);
    return GFX_OK;
}

HRESULT Device::UnlockBackBuffer()
{
    Impl& d = *m_impl;
    if (!d.backLocked)
        return GFXERR_NOTLOCKED;
    // The lock ends even if the context cannot be made current. In that case the caller's changes
    // are not written.
    d.backLocked = false;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    const std::size_t rowBytes = std::size_t(d.settings.width) * d.backGL.bytes;
    std::vector<std::uint8_t> rows(d.backLock.size());
    FlipRows(d.backLock.data(), rows.data(), rowBytes, d.settings.height);
    // Swapping with an empty vector gives the memory back, where clear would keep a full frame
    // allocated.
    std::vector<std::uint8_t>().swap(d.backLock);
    GL& gl = Gl();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Pixels drawn by glDrawPixels pass through texturing, blending, fog and the tests like any
    // others, so these are switched off to store the values as they are.
    for (DWORD unit = 0; unit < d.caps.maxSimultaneousTextures; ++unit)
    {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        glDisable(GL_TEXTURE_2D);
    }
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_FOG, GL_DITHER, GL_SCISSOR_TEST, GL_COLOR_SUM})
        glDisable(cap);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Sets the raster position directly in window coordinates, so the current matrices have no
    // influence. The rows were flipped above because drawing goes upward from here.
    gl.WindowPos2i(0, 0);
    glDrawPixels(GLsizei(d.settings.width), GLsizei(d.settings.height), d.backGL.format, d.backGL.type, rows.data());
    glPopAttrib();
    d.AfterBlit();
    return GFX_OK;
}

void Device::Impl::DropTexts(bool all)
{
    for (auto it = texts.begin(); it != texts.end();)
    {
        // A mark and sweep: entries not marked since the last pass are deleted, the others lose
        // their mark. A text drawn from the store in one frame thus survives that Present and goes
        // at the next unless it is drawn again.
        if (all || !it->second.drawn)
        {
            glDeleteTextures(1, &it->second.texture);
            it = texts.erase(it);
        }
        else
        {
            it->second.drawn = false;
            ++it;
        }
    }
}

HRESULT Device::DrawText(const Font& font, const std::u16string& text, LONG x, LONG y, DWORD rgb)
{
    Impl& d = *m_impl;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    if (text.empty())
        return GFX_OK;
    d.BindTarget();
    // A text drawn again (the GUI's, every frame) is drawn with the texture made the first time.
    TextKey key{font.Serial(), rgb & 0xFFFFFF, text};
    // The key holds the font's serial, the colour without its top byte, and the text. The same
    // words in another colour are a separate texture, since the colour is stored in the texels.
    if (const auto found = d.texts.find(key); found != d.texts.end())
    {
        TextTexture& kept = found->second;
        // Saves the entry from the DropTexts call in the coming Present.
        kept.drawn = true;
        d.DrawTexturedQuad(kept.texture, x, y, kept.width, kept.height, 0, 0, 1, 1, false, true);
        return GFX_OK;
    }
    const TextCoverage coverage = font.Render(text);
    if (coverage.width <= 0 || coverage.height <= 0)
        return GFX_OK;
    std::vector<std::uint8_t> rgba(std::size_t(coverage.width) * coverage.height * 4);
    // Every texel gets the text's colour, and the coverage becomes its alpha. Blending then leaves
    // the background untouched where the coverage is 0.
    for (std::size_t i = 0; i < coverage.pixels.size(); ++i)
    {
        rgba[4 * i] = std::uint8_t(rgb >> 16);
        rgba[4 * i + 1] = std::uint8_t(rgb >> 8);
        rgba[4 * i + 2] = std::uint8_t(rgb);
        rgba[4 * i + 3] = coverage.pixels[i];
    }
    GLuint texture = MakeQuadTexture(DWORD(coverage.width), DWORD(coverage.height), rgba.data());
    d.DrawTexturedQuad(texture, x, y, coverage.width, coverage.height, 0, 0, 1, 1, false, true);
    // A full store does not stop drawing: the text has already been drawn, and its texture is
    // deleted instead of kept, to be rendered again next time.
    if (d.texts.size() < Impl::kMaxTexts)
        d.texts.emplace(std::move(key), TextTexture{texture, coverage.width, coverage.height});
    else
        glDeleteTextures(1, &texture);
    return GFX_OK;
}

HRESULT Device::Present()
{
    Impl& d = *m_impl;
    if (!d.MakeCurrent())
        return GFXERR_SURFACELOST;
    // Presenting marks the end of a frame, so texts not drawn during it are let go here.
    d.DropTexts(false);
    int dw = 0, dh = 0;
    d.window->DrawableSize(dw, dh);
    GL& gl = Gl();
    const GLint bw = GLint(d.settings.width), bh = GLint(d.settings.height);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Full screen stretches the entire back buffer over the window. Both sides count rows from the
    // bottom, so nothing is turned over.
    if (d.settings.fullscreen)
        gl.BlitFramebuffer(0, 0, bw, bh, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    else
    {
        int cw = 0, ch = 0;
        d.window->ClientSize(cw, ch);
        // A client area larger than the back buffer could not be filled at its own size. The back
        // buffer is bound again before leaving, as later draws expect it.
        if (cw > bw || ch > bh)
        {
            d.BindTarget();
            return GFXERR_INVALIDRECT;
        }
        // The window shows the back buffer's top-left corner at its own size.
        gl.BlitFramebuffer(0, bh - ch, cw, bh, 0, dh - ch, cw, dh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Comes after the copy, which goes to the window's hidden buffer.
    d.window->SwapBuffers();
    // Lets drawing go on in the off-screen buffer. The copy did not change its contents, so the
    // next frame starts on top of this one until it is cleared.
    d.BindTarget();
    return GFX_OK;
}
} // namespace plat::gfx
