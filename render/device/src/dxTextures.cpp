// Textures and bitmaps of the render device: one table of named, counted records.
#include "CDXDevice.h"

#include "PixelwerkCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace plat::gfx;

namespace
{
constexpr const char* kFile = "dxTextures";

// Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, but 6 & 5 is 4. Zero
// itself is refused by the first test.
bool PowerOfTwo(std::uint32_t v)
{
    return v && !(v & (v - 1));
}

CREPixelFormat FormatOf(const PixelFormat& f)
{
    CREPixelFormat out;
    out.SetMasks(f.bitCount, f.rMask, f.gMask, f.bMask, f.aMask);
    return out;
}

// A locked level as an image.
CREImage LevelImage(Surface& s, std::uint32_t level, const CREPixelFormat& format, void* pixels, LONG pitch)
{
    // The image borrows the locked memory, so it must not be used after the level is unlocked.
    CREImage image;
    image.uiWidth = s.LevelWidth(level);
    image.uiHeight = s.LevelHeight(level);
    image.bTopDown = true;
    image.format = format;
    image.iPitch = pitch;
    image.pPixels = pixels;
    return image;
}

// Halves a top-down A8R8G8B8 buffer in place with a 2 x 2 box; rows keep the full pitch.
void HalveInPlace(std::uint8_t* pixels, std::uint32_t pitch, std::uint32_t width, std::uint32_t height)
{
    // Working in place is sound because a pixel's four sources never lie before it in the buffer,
    // so no source is overwritten before it is read.
    const std::uint32_t w = std::max(width / 2, 1u), h = std::max(height / 2, 1u);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
        {
            // The clamps matter when a side is 1: both samples then fall on the same pixel, and a
            // 4 x 1 row still halves to 2 x 1.
            const std::uint32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            const std::uint32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            for (int c = 0; c < 4; ++c)
            {
                // The average rounds down: 10, 20, 30 and 41 add up to 101 and give 25.
                const unsigned sum = pixels[y0 * pitch + x0 * 4 + c] + pixels[y0 * pitch + x1 * 4 + c] +
                                     pixels[y1 * pitch + x0 * 4 + c] + pixels[y1 * pitch + x1 * 4 + c];
                pixels[y * pitch + x * 4 + c] = std::uint8_t(sum / 4);
            }
        }
}
} // namespace

// Checks the range only. Unlike Live, it also returns a record whose count is zero, and it does
// not ask whether the device is open.
const CDXTexture* CDXDevice::Record(int handle) const
{
    return handle >= 0 && std::size_t(handle) < m_vTextures.size() ? &m_vTextures[std::size_t(handle)] : nullptr;
}

// Gives null for a closed device, a handle out of range or a freed slot, so callers need just one
// test. The pointer goes into the vector and holds only until Store makes the table grow.
CDXTexture* CDXDevice::Live(int handle)
{
    if (!m_bOpen || handle < 0 || std::size_t(handle) >= m_vTextures.size())
        return nullptr;
    CDXTexture& t = m_vTextures[std::size_t(handle)];
    return t.uiRefCount ? &t : nullptr;
}

// A match takes a reference on behalf of the caller, who owes one release for it.
int CDXDevice::FindShared(const char* name)
{
    const char* n = name ? name : "";
    // The count is tested before the name because DestroyRecord leaves the old name in a freed
    // slot.
    for (std::size_t i = 0; i < m_vTextures.size(); ++i)
        if (m_vTextures[i].uiRefCount && std::strcmp(m_vTextures[i].szName, n) == 0)
        {
            ++m_vTextures[i].uiRefCount;
            return int(i);
        }
    return -1;
}

// The handle is the record's index. Freed slots are refilled, lowest first, and not erased, so
// other handles stay valid: with 0, 1 and 2 in use, releasing 1 makes the next record 1 again.
int CDXDevice::Store(CDXTexture&& record, const char* name)
{
    // A name longer than the field is cut to fit and still terminated.
    std::snprintf(record.szName, sizeof record.szName, "%s", name ? name : "");
    record.uiRefCount = 1;
    for (std::size_t i = 0; i < m_vTextures.size(); ++i)
        if (m_vTextures[i].uiRefCount == 0)
        {
            m_vTextures[i] = std::move(record);
            return int(i);
        }
    m_vTextures.push_back(std::move(record));
    return int(m_vTextures.size() - 1);
}

void CDXDevice::DestroyRecord(CDXTexture& t)
{
    // A stage must not go on drawing with a surface that is gone.
    for (CREStageState& s : m_aStages)
        if (s.pTexture && s.pTexture == t.m_pSurface.get())
        {
            s.pTexture = nullptr;
            m_bStagesDirty = true;
        }
    // This must follow the loop over the stages, which recognises its texture by the surface
    // pointer that is cleared here.
    t.m_pSurface.reset();
    t.pTexture = nullptr;
    t.uiRefCount = 0;
}

// The row comes from the texture depth setting and the column from the alpha bits: none, one, or
// more. Setting 2 with 4 alpha bits gives PF_A8R8G8B8, with 1 bit PF_A1R5G5B5. A setting above 2
// gives PF_R5G6B5 whatever the alpha.
CREPixelFormat CDXDevice::DesiredFormat(std::uint32_t alphaBits) const
{
    static const std::int32_t table[3][3] = {{PF_R5G6B5, PF_A1R5G5B5, PF_A4R4G4B4},
                                             {PF_R8G8B8, PF_A8R8G8B8, PF_A8R8G8B8},
                                             {PF_R5G6B5, PF_A1R5G5B5, PF_A8R8G8B8}};
    const std::uint32_t column = alphaBits == 0 ? 0 : alphaBits == 1 ? 1 : 2;
    return CREPixelFormat(m_settings.uiTexDepth < 3 ? table[m_settings.uiTexDepth][column] : PF_R5G6B5);
}

// Scores each format by the sum of its differences in bits per channel and returns the lowest
// score. The list must hold at least one format, since the result is a reference into it.
const PixelFormat& CDXDevice::ClosestTextureFormat(const CREPixelFormat& desired) const
{
    std::size_t best = 0;
    std::uint32_t bestDistance = ~0u;
    for (std::size_t i = 0; i < m_vTextureFormats.size(); ++i)
    {
        const CREPixelFormat c = FormatOf(m_vTextureFormats[i]);
        auto diff = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
        std::uint32_t d = diff(c.redBits, desired.redBits) + diff(c.greenBits, desired.greenBits) +
                          diff(c.blueBits, desired.blueBits) + diff(c.alphaBits, desired.alphaBits);
        // The penalty outweighs the channel differences, so alpha is not lost to a nearer opaque
        // format. For A4R4G4B4, R5G6B5 scores 1 + 2 + 1 + 4 and then 1000 more, while A8R8G8B8
        // wins with 16.
        if (desired.alphaBits && !c.alphaBits)
            d += 1000;
        // The strict comparison keeps the earlier format on a tie, so the order of the list
        // matters.
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return m_vTextureFormats[best];
}

// Mode 0 sets fixed filters; other modes follow the quality setting, and a setting above 2 leaves
// the record's filters as they are. The level count must already be set, because a texture with
// one level gets mip filter 1.
void CDXDevice::ApplyFilterMode(CDXTexture& t, int mode)
{
    const bool mips = t.uiMipLevels > 1;
    if (mode == 0)
    {
        t.uiMagFilter = 1;
        t.uiMinFilter = 1;
        t.uiMipFilter = mips ? 2 : 1;
        t.uiAnisotropy = 1;
        return;
    }
    switch (m_settings.uiTexFilter)
    {
    case 0:
        t.uiMagFilter = 2, t.uiMinFilter = 2, t.uiMipFilter = mips ? 2 : 1, t.uiAnisotropy = 1;
        break;
    case 1:
        t.uiMagFilter = 2, t.uiMinFilter = 2, t.uiMipFilter = mips ? 3 : 1, t.uiAnisotropy = 1;
        break;
    case 2:
        t.uiMagFilter = 5, t.uiMinFilter = 3, t.uiMipFilter = mips ? 3 : 1, t.uiAnisotropy = 2;
        break;
    default:
        break;
    }
}

// Settles the size and format, creates the surface, brings the image into a 32-bit working buffer
// and fills the levels from it, halving the buffer between them. When it returns false, the record
// holds no surface.
bool CDXDevice::CreateTextureSurface(CDXTexture& t, const CREImage& image, bool mipmaps, const CREPixelFormat& hint)
{
    if (!PowerOfTwo(image.uiWidth) || !PowerOfTwo(image.uiHeight))
        return false;
    std::uint32_t w = image.uiWidth, h = image.uiHeight;
    // The detail setting drops whole halvings, and only for textures with mipmaps: 256 at detail 2
    // becomes 64.
    if (mipmaps && m_settings.uiTexDetail > 0)
    {
        // Shifting a 32-bit value by 32 or more is undefined, hence the limit of 31; the lower
        // bound below keeps each side at least 1.
        const std::uint32_t shift = std::min<std::uint32_t>(m_settings.uiTexDetail, 31);
        w = std::max(w >> shift, 1u);
        h = std::max(h >> shift, 1u);
    }
    w = std::min(w, m_d3dDevDesc.maxTextureWidth);
    h = std::min(h, m_d3dDevDesc.maxTextureHeight);
    // The shorter side wins, so 256 x 64 becomes 64 x 64.
    if (m_d3dDevDesc.squareOnly)
        w = h = std::min(w, h);
    const bool resized = w != image.uiWidth || h != image.uiHeight;

    const PixelFormat& chosen = ClosestTextureFormat(DesiredFormat(hint.alphaBits));
    // The count follows the shorter side: 64 x 16 gives log2(16) + 1 = 5 levels, and the last one
    // is 4 x 1.
    const std::uint32_t levels = mipmaps ? std::uint32_t(std::floor(std::log2(double(std::min(w, h))))) + 1 : 1;
    if (DXCHECK(kFile, D3D()->CreateTexture(w, h, chosen, levels, t.m_pSurface)) != GFX_OK)
        return false;
    Surface& s = *t.m_pSurface;
    t.pTexture = &s;
    // Size and format are read back from the surface, so the record describes what was created and
    // not what was asked for.
    t.uiWidth = s.Width();
    t.uiHeight = s.Height();
    t.uiMipLevels = mipmaps ? s.Levels() : 1;
    t.format = FormatOf(s.Format());

    // The working copy lives only while the levels are filled.
    std::vector<std::uint8_t> work(std::size_t(w) * 4 * h, 0);
    CREImage working;
    working.uiWidth = w;
    working.uiHeight = h;
    // HalveInPlace averages four separate bytes a pixel, so the buffer has this format whatever
    // the texture's own is.
    working.format.SetCode(PF_A8R8G8B8);
    working.iPitch = std::int32_t(w * 4);
    working.pPixels = work.data();
    // The plain copy serves only when the size is unchanged; otherwise the image is scaled down to
    // the working size.
    const bool copied = resized ? pw::ReduceImage(image, working)
                                : pw::BlitImage(image, {0, 0, std::int32_t(w), std::int32_t(h)}, working, {0, 0});
    // An image the copy refuses would leave the texture undefined: no texture is made.
    if (!copied)
    {
        t.m_pSurface.reset();
        t.pTexture = nullptr;
        return false;
    }
    for (std::uint32_t level = 0; level < t.uiMipLevels; ++level)
    {
        void* pixels = nullptr;
        LONG pitch = 0;
        if (DXCHECK(kFile, s.Lock(level, &pixels, &pitch)) != GFX_OK)
        {
            // Without its first level the texture is dropped; a failure further down only ends the
            // filling and keeps the texture.
            if (level == 0)
            {
                t.m_pSurface.reset();
                t.pTexture = nullptr;
                return false;
            }
            break;
        }
        // Level 0 takes the buffer as it is. Each later level halves the one before it: for 64 x
        // 16, level 1 turns 64 x 16 into 32 x 8. The row pitch stays w * 4 throughout.
        if (level > 0)
            HalveInPlace(work.data(), w * 4, std::max(w >> (level - 1), 1u), std::max(h >> (level - 1), 1u));
        CREImage target = LevelImage(s, level, t.format, pixels, pitch);
        // Only the top left part of the buffer is current after a halving, so its stated size
        // shrinks with the level.
        working.uiWidth = target.uiWidth;
        working.uiHeight = target.uiHeight;
        pw::BlitImage(working, {0, 0, std::int32_t(target.uiWidth), std::int32_t(target.uiHeight)}, target, {0, 0});
        DXCHECK(kFile, s.Unlock());
    }
    ApplyFilterMode(t, 1);
    return true;
}

// The name is looked up before the image is examined: a known name returns the existing handle
// with one more reference and ignores the new image. A new name needs both pixels and a hint;
// failure gives -1.
int CDXDevice::CreateTexture(const char* name, const CREImage& image, bool mipmaps, const CREPixelFormat* hint)
{
    if (!m_bOpen)
        return -1;
    const int shared = FindShared(name);
    if (shared >= 0)
        return shared;
    if (!image.HasPixels() || !hint)
        return -1;
    CDXTexture record;
    record.m_pDrv = this;
    if (!CreateTextureSurface(record, image, mipmaps, *hint))
        return -1;
    // The record enters the table only once its surface is filled, so a failed creation takes no
    // slot.
    return Store(std::move(record), name);
}

// Makes a texture with one level and no alpha, as large as the screen area, and copies the area
// into it. As in CreateTexture, a known name is shared and nothing is copied.
int CDXDevice::CreateTextureFromScreen(const char* name, const tagRERect& rect, bool setLod, std::uintptr_t)
{
    if (!m_bOpen)
        return -1;
    const int shared = FindShared(name);
    if (shared >= 0)
        return shared;
    if (rect.width <= 0 || rect.height <= 0)
        return -1;
    CDXTexture record;
    record.m_pDrv = this;
    const PixelFormat& chosen = ClosestTextureFormat(DesiredFormat(0));
    if (DXCHECK(kFile, D3D()->CreateTexture(DWORD(rect.width), DWORD(rect.height), chosen, 1, record.m_pSurface)) !=
        GFX_OK)
        return -1;
    Surface& s = *record.m_pSurface;
    record.pTexture = &s;
    record.uiWidth = s.Width();
    record.uiHeight = s.Height();
    record.uiMipLevels = 1;
    record.format = FormatOf(s.Format());
    // Rect holds edges and not sizes: x 10 with width 30 ends at 40.
    const Rect source{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    if (DXCHECK(kFile, D3D()->BltFromBackBuffer(s, 0, {0, 0, LONG(s.Width()), LONG(s.Height())}, source)) != GFX_OK)
        return -1;
    if (setLod)
        DXCHECK(kFile, s.SetLOD(m_settings.uiTexDetail));
    ApplyFilterMode(record, 1);
    return Store(std::move(record), name);
}

// Writes the whole image into one level, at the given point or at the top left corner. A level the
// texture does not have is ignored.
void CDXDevice::UpdateTexture(int handle, const CREImage& image, std::uint32_t level, const tagREPoint* at)
{
    CDXTexture* t = Live(handle);
    if (!t || !image.HasPixels() || level >= t->uiMipLevels)
        return;
    Surface& s = *t->m_pSurface;
    void* pixels = nullptr;
    LONG pitch = 0;
    if (DXCHECK(kFile, s.Lock(level, &pixels, &pitch)) != GFX_OK)
        return;
    CREImage target = LevelImage(s, level, t->format, pixels, pitch);
    pw::BlitImage(image, {0, 0, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)}, target,
                  at ? *at : tagREPoint{0, 0});
    DXCHECK(kFile, s.Unlock());
}

void CDXDevice::UpdateBitmap(int handle, const CREImage& image, const tagREPoint* at)
{
    UpdateTexture(handle, image, 0, at);
}

// The size of the caller's image decides how much is read. The area must lie wholly inside the
// level, or the image is left untouched: in a 64 wide level, 24 pixels from x 40 fit and 25 do
// not.
void CDXDevice::ReadTexture(int handle, CREImage& image, std::uint32_t level, const tagREPoint* from)
{
    CDXTexture* t = Live(handle);
    if (!t || !image.HasPixels() || level >= t->uiMipLevels)
        return;
    Surface& s = *t->m_pSurface;
    const tagREPoint p = from ? *from : tagREPoint{0, 0};
    // The sums are made in 64 bits so that a large offset or size cannot wrap round and pass the
    // test.
    const std::int64_t right = std::int64_t(p.x) + image.uiWidth, bottom = std::int64_t(p.y) + image.uiHeight;
    if (p.x < 0 || p.y < 0 || right > s.LevelWidth(level) || bottom > s.LevelHeight(level))
        return;
    void* pixels = nullptr;
    LONG pitch = 0;
    if (DXCHECK(kFile, s.Lock(level, &pixels, &pitch)) != GFX_OK)
        return;
    const CREImage source = LevelImage(s, level, t->format, pixels, pitch);
    pw::BlitImage(source, {p.x, p.y, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)}, image, {0, 0});
    DXCHECK(kFile, s.Unlock());
}

void CDXDevice::ReadBitmap(int handle, CREImage& image)
{
    const tagREPoint origin{0, 0};
    ReadTexture(handle, image, 0, &origin);
}

void CDXDevice::CopyScreenToTexture(int handle, const tagRERect& rect, std::uint32_t level, std::uintptr_t)
{
    CDXTexture* t = Live(handle);
    if (!t || level >= t->uiMipLevels)
        return;
    Surface& s = *t->m_pSurface;
    const Rect source{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    // The target is the whole level, whatever the size of the screen area.
    const Rect target{0, 0, LONG(s.LevelWidth(level)), LONG(s.LevelHeight(level))};
    DXCHECK(kFile, D3D()->BltFromBackBuffer(s, level, target, source));
}

void CDXDevice::CopyScreenToBitmap(int handle, const tagRERect& rect, const tagREPoint* at)
{
    CDXTexture* t = Live(handle);
    if (!t)
        return;
    const tagREPoint p = at ? *at : tagREPoint{0, 0};
    const Rect source{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    // Target and source have the same size here: a 30 x 40 area placed at (5, 5) fills up to (35,
    // 45).
    const Rect target{p.x, p.y, p.x + rect.width, p.y + rect.height};
    DXCHECK(kFile, D3D()->BltFromBackBuffer(*t->m_pSurface, 0, target, source));
}

// Each successful create call counts as one reference, even when it returned a shared handle, so a
// name created twice needs two releases before the surface goes.
void CDXDevice::ReleaseTexture(int handle)
{
    CDXTexture* t = Live(handle);
    if (t && --t->uiRefCount == 0)
        DestroyRecord(*t);
}

void CDXDevice::ReleaseBitmap(int handle)
{
    ReleaseTexture(handle);
}

// Reports the size of the surface, which can be smaller than the image it was made from; a handle
// that is not live gives 0.
std::uint32_t CDXDevice::GetTextureWidth(int handle)
{
    const CDXTexture* t = Live(handle);
    return t ? t->uiWidth : 0;
}

std::uint32_t CDXDevice::GetTextureHeight(int handle)
{
    const CDXTexture* t = Live(handle);
    return t ? t->uiHeight : 0;
}

std::uint32_t CDXDevice::GetBitmapWidth(int handle)
{
    return GetTextureWidth(handle);
}

std::uint32_t CDXDevice::GetBitmapHeight(int handle)
{
    return GetTextureHeight(handle);
}

// Modes 0 and 2 choose the fixed filters, all others the quality setting. Only the record changes;
// SetTexture copies filters and wrapping to a stage when it binds, so both should be set before
// that.
void CDXDevice::SetTextureFilter(int handle, std::uint32_t mode)
{
    if (CDXTexture* t = Live(handle))
        ApplyFilterMode(*t, mode == 0 || mode == 2 ? 0 : 1);
}

void CDXDevice::SetTextureWrap(int handle, bool clampU, bool clampV)
{
    if (CDXTexture* t = Live(handle))
    {
        t->uiWrapU = clampU ? 3 : 1;
        t->uiWrapV = clampV ? 3 : 1;
    }
}

// Binds a live texture to one of the stages 0 to 3. A handle that is not live unbinds the stage.
void CDXDevice::SetTexture(std::uint32_t stage, int handle)
{
    if (!m_bOpen || stage > 3)
        return;
    CREStageState& s = m_aStages[stage];
    const CDXTexture* t = Live(handle);
    if (t && t->pTexture)
    {
        // The stage already holds this surface, so nothing is copied and the stages are not marked
        // dirty.
        if (s.pTexture == t->pTexture)
            return;
        s.pTexture = t->pTexture;
        s.uiWrapU = t->uiWrapU;
        s.uiWrapV = t->uiWrapV;
        s.uiMagFilter = t->uiMagFilter;
        s.uiMinFilter = t->uiMinFilter;
        s.uiMipFilter = t->uiMipFilter;
        s.uiAnisotropy = t->uiAnisotropy;
        m_bStagesDirty = true;
        return;
    }
    if (!s.pTexture)
        return;
    s.pTexture = nullptr;
    s.uiOperation = 0;
    // The stages in use end before the emptied one: with 3 in use, clearing stage 1 leaves 1. The
    // second count is kept from exceeding the first.
    m_uiUsedStages = std::min(m_uiUsedStages, stage);
    m_uiUsedStagesMT = std::min(m_uiUsedStagesMT, m_uiUsedStages);
    m_bStagesDirty = true;
}

// Takes any size other than zero, unlike a texture, since it uses a plain surface with one level.
// Sharing by name works as in CreateTexture.
int CDXDevice::CreateBitmap(const char* name, const CREImage& image, bool colourKey, const float* keyColour)
{
    if (!m_bOpen)
        return -1;
    const int shared = FindShared(name);
    if (shared >= 0)
        return shared;
    if (!image.HasPixels() || image.uiWidth == 0 || image.uiHeight == 0)
        return -1;
    CDXTexture record;
    record.m_pDrv = this;
    if (DXCHECK(kFile, D3D()->CreatePlain(image.uiWidth, image.uiHeight, record.m_pSurface)) != GFX_OK)
        return -1;
    Surface& s = *record.m_pSurface;
    record.uiWidth = s.Width();
    record.uiHeight = s.Height();
    record.uiMipLevels = 1;
    record.format = FormatOf(s.Format());
    record.bColorKey = colourKey;
    if (keyColour)
    {
        // Scaling the mask scales the channel in its place, and masking drops the bits that fall
        // below it: 0xFF0000 at 0.5 is 0x7F8000, which leaves 0x7F0000.
        auto part = [](std::uint32_t mask, float c) { return std::uint32_t(std::int64_t(double(mask) * c)) & mask; };
        record.dwColorKey = part(record.format.redMask, keyColour[0]) | part(record.format.greenMask, keyColour[1]) |
                            part(record.format.blueMask, keyColour[2]);
    }
    void* pixels = nullptr;
    LONG pitch = 0;
    if (DXCHECK(kFile, s.Lock(0, &pixels, &pitch)) != GFX_OK)
        return -1;
    CREImage target = LevelImage(s, 0, record.format, pixels, pitch);
    const bool copied =
        pw::BlitImage(image, {0, 0, std::int32_t(image.uiWidth), std::int32_t(image.uiHeight)}, target, {0, 0});
    // Unlocking comes before the result is examined, so the surface is not left locked on either
    // path.
    DXCHECK(kFile, s.Unlock());
    // An image the copy refuses (1- and 4-bit palettes) makes no bitmap, as for a texture.
    if (!copied)
        return -1;
    return Store(std::move(record), name);
}

// Clips at the right and bottom edges of the target only; the coordinates are unsigned, so a start
// beyond either edge draws nothing. The source area shrinks along with it.
void CDXDevice::DrawBitmapRect(int handle, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                               std::uint32_t sourceX, std::uint32_t sourceY)
{
    CDXTexture* t = Live(handle);
    if (!t)
        return;
    std::uint32_t tw = 0, th = 0;
    GetTargetSize(&tw, &th);
    if (x >= tw || x + width == 0 || y >= th || y + height == 0)
        return;
    // At x 150 on a 160 wide target, a width of 20 becomes 10.
    if (x + width > tw)
        width = tw - x;
    if (y + height > th)
        height = th - y;
    const Rect source{LONG(sourceX), LONG(sourceY), LONG(sourceX + width), LONG(sourceY + height)};
    const DWORD key = t->dwColorKey;
    // The key is handed over only for a bitmap created with colour keying.
    DXCHECK(kFile, D3D()->BltToBackBuffer(*t->m_pSurface, source, LONG(x), LONG(y), t->bColorKey ? &key : nullptr));
}

void CDXDevice::DrawBitmap(int handle, std::uint32_t x, std::uint32_t y)
{
    DrawBitmapRect(handle, x, y, GetBitmapWidth(handle), GetBitmapHeight(handle), 0, 0);
}
