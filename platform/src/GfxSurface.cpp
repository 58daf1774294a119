/*
 * Implements surfaces whose pixels live either in a vector in memory (plain ones) or in an OpenGL
 * texture. Lock hands out a pointer to the pixels and Unlock makes the edit count: a plain surface
 * is marked dirty, a texture level is read back into a temporary buffer and uploaded again. Work
 * that binds a texture here also sets the device's stagesDirty, because it disturbs the bindings
 * the device set up. Once Release has cut the link to the device, operations that need it report a
 * lost surface.
 */
#include "GfxDeviceImpl.h"

namespace plat::gfx
{
Surface::Surface(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Surface::~Surface()
{
    m_impl->Release();
}

void Surface::Impl::Release()
{
    // A null device means the release has already happened, so a second call does nothing.
    if (!device)
        return;
    if (texture && device->MakeCurrent())
        glDeleteTextures(1, &texture);
    // Stages hold plain pointers to surfaces; any that point here must be cleared, or they would
    // dangle.
    for (StageRecord& stage : device->stages)
        if (stage.texture && &stage.texture->Internals() == this)
            stage.texture = nullptr;
    device->stagesDirty = true;
    device->surfaces.erase(this);
    texture = 0;
    device = nullptr;
}

DWORD Surface::Impl::Pitch(DWORD level) const
{
    const DWORD w = width >> level;
    // A level never gets narrower than one pixel: width 4 at level 3 shifts to 0 and counts as 1.
    return (w ? w : 1) * gl.bytes;
}

Surface::Kind Surface::GetKind() const
{
    return m_impl->kind;
}
DWORD Surface::Width() const
{
    return m_impl->width;
}
DWORD Surface::Height() const
{
    return m_impl->height;
}
DWORD Surface::LevelWidth(DWORD level) const
{
    // Shifting a 32-bit value by 32 or more is undefined, so such levels go straight to the
    // minimum of 1.
    const DWORD w = level < 32 ? m_impl->width >> level : 0;
    return w ? w : 1;
}
DWORD Surface::LevelHeight(DWORD level) const
{
    const DWORD h = level < 32 ? m_impl->height >> level : 0;
    return h ? h : 1;
}
const PixelFormat& Surface::Format() const
{
    return m_impl->format;
}
DWORD Surface::Levels() const
{
    return m_impl->levels;
}

HRESULT Surface::Lock(DWORD level, void** pixels, LONG* pitch)
{
    Impl& s = *m_impl;
    if (!pixels || !pitch || level >= s.levels)
        return GFXERR_INVALIDPARAMS;
    if (!s.device)
        return GFXERR_SURFACELOST;
    if (s.locked)
        return GFXERR_SURFACEBUSY;
    *pitch = LONG(s.Pitch(level));
    if (s.kind == Kind::Plain)
    {
        *pixels = s.pixels.data();
    }
    else
    {
        if (!s.device->MakeCurrent())
            return GFXERR_SURFACELOST;
        // Sized for this one level and filled from the texture, so pixels the caller leaves alone
        // go back unchanged.
        s.lockBuffer.assign(std::size_t(s.Pitch(level)) * LevelHeight(level), 0);
        glBindTexture(GL_TEXTURE_2D, s.texture);
        glGetTexImage(GL_TEXTURE_2D, GLint(level), s.gl.format, s.gl.type, s.lockBuffer.data());
        s.device->stagesDirty = true;
        *pixels = s.lockBuffer.data();
    }
    s.locked = true;
    s.lockedLevel = level;
    return GFX_OK;
}

HRESULT Surface::Unlock()
{
    Impl& s = *m_impl;
    if (!s.locked)
        return GFXERR_NOTLOCKED;
    // Cleared before the checks below, so a surface whose device is gone does not stay locked.
    s.locked = false;
    if (!s.device)
        return GFXERR_SURFACELOST;
    if (s.kind == Kind::Plain)
    {
        s.plainDirty = true;
        return GFX_OK;
    }
    if (!s.device->MakeCurrent())
        return GFXERR_SURFACELOST;
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(s.lockedLevel), 0, 0, GLsizei(LevelWidth(s.lockedLevel)),
                    GLsizei(LevelHeight(s.lockedLevel)), s.gl.format, s.gl.type, s.lockBuffer.data());
    s.device->stagesDirty = true;
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<std::uint8_t>().swap(s.lockBuffer);
    return GFX_OK;
}

HRESULT Surface::SetLOD(DWORD lod)
{
    Impl& s = *m_impl;
    if (s.kind != Kind::Texture)
        return GFXERR_INVALIDOBJECT;
    if (!s.device || !s.device->MakeCurrent())
        return GFXERR_SURFACELOST;
    glBindTexture(GL_TEXTURE_2D, s.texture);
    // A level past the end is clamped to the smallest one: 9 with 4 levels selects 3.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(lod < s.levels ? lod : s.levels - 1));
    s.device->stagesDirty = true;
    return GFX_OK;
}
} // namespace plat::gfx
