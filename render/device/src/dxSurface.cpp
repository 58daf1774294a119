// Text on the back buffer, through the device context the device hands out.
#include "CDXDevice.h"

#include "plat/Font.h"

namespace
{
constexpr const char* kFile = "dxSurface";
}

void CDXDevice::DrawText(HFONT font, const float* colour, const char* text, int x, int y)
{
    if (!m_bOpen || !text)
        return;
    const HDC dc = GetBackBufferDC();
    if (!dc)
        return;
    // The handle is itself a pointer to a CDXTextDC, so font, colour and transparency are set by
    // writing its fields.
    auto* state = reinterpret_cast<CDXTextDC*>(dc);
    state->font = font ? reinterpret_cast<const plat::Font*>(font) : plat::Font::System();
    if (colour)
    {
        // The fraction is dropped, so 0.5 gives 127; a null colour leaves the context's colour as
        // it was.
        auto ch = [](float f) { return std::uint32_t(std::int64_t(f * 255.0f)) & 0xFF; };
        state->colour = ch(colour[0]) << 16 | ch(colour[1]) << 8 | ch(colour[2]);
    }
    state->transparent = true;
    if (state->font)
        DXCHECK(kFile, m_pD3DDevice->DrawText(*state->font, plat::Font::FromCp1252(text), x, y, state->colour));
    ReleaseBackBufferDC(dc);
}
