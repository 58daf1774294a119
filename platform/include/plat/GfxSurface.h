// A surface of the graphics layer: a texture with its mip levels, or a plain surface (a bitmap in
// the back buffer's format that is copied to the picture). A lock hands out the level's pixels in
// the surface's own format, top row first; the unlock sends them back.
#pragma once

#include "plat/GfxTypes.h"

#include <memory>

namespace plat::gfx
{
class Device;

class PLAT_API Surface
{
public:
    enum class Kind
    {
        Texture,
        Plain
    };

    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    Kind GetKind() const;
    DWORD Width() const;
    DWORD Height() const;
    DWORD LevelWidth(DWORD level) const;
    DWORD LevelHeight(DWORD level) const;
    const PixelFormat& Format() const;
    DWORD Levels() const;

    // One lock at a time per surface. GFXERR_INVALIDPARAMS for a level beyond the chain,
    // GFXERR_SURFACEBUSY while locked, GFXERR_SURFACELOST once its device is gone.
    HRESULT Lock(DWORD level, void** pixels, LONG* pitch);
    HRESULT Unlock();
    // The first level sampled (textures only); kept within the chain.
    HRESULT SetLOD(DWORD lod);

    struct Impl;
    Impl& Internals() { return *m_impl; }

private:
    friend class Device;
    explicit Surface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
} // namespace plat::gfx
