/*
 * Fetches OpenGL functions beyond 1.1 into one shared table and translates pixel layouts, given as
 * bit masks, into OpenGL's format values. Load fills the table that Gl hands out, and has to run
 * before code calls through those pointers. The other functions change no shared state: ToGLFormat
 * searches a fixed list of layouts, while ReadPixelValue assembles raw bytes into the pixel value
 * that DecodePixel splits into 8-bit channels.
 */
#include "GfxGL.h"

#include "plat/Window.h"

#include <cstring>

namespace plat::gfx
{
namespace
{
template <typename F> bool LoadOne(F& slot, const char* name)
{
    // The slot's own type drives the cast, so each pointer in the table must be declared with the
    // exact signature of the function it is loaded with.
    slot = reinterpret_cast<F>(Window::GLProcAddress(name));
    return slot != nullptr;
}
} // namespace

bool GL::Load()
{
    if (BlitFramebuffer)
        return true;
    // The &= does not short-circuit, so the later functions are still looked up after one is
    // missing.
    bool ok = true;
    ok &= LoadOne(ActiveTexture, "glActiveTexture");
    ok &= LoadOne(ClientActiveTexture, "glClientActiveTexture");
    ok &= LoadOne(MultiTexCoord2f, "glMultiTexCoord2f");
    ok &= LoadOne(GenFramebuffers, "glGenFramebuffers");
    ok &= LoadOne(DeleteFramebuffers, "glDeleteFramebuffers");
    ok &= LoadOne(BindFramebuffer, "glBindFramebuffer");
    ok &= LoadOne(FramebufferTexture2D, "glFramebufferTexture2D");
    ok &= LoadOne(FramebufferRenderbuffer, "glFramebufferRenderbuffer");
    ok &= LoadOne(CheckFramebufferStatus, "glCheckFramebufferStatus");
    ok &= LoadOne(GenRenderbuffers, "glGenRenderbuffers");
    ok &= LoadOne(DeleteRenderbuffers, "glDeleteRenderbuffers");
    ok &= LoadOne(BindRenderbuffer, "glBindRenderbuffer");
    ok &= LoadOne(RenderbufferStorage, "glRenderbufferStorage");
    ok &= LoadOne(GenSamplers, "glGenSamplers");
    ok &= LoadOne(DeleteSamplers, "glDeleteSamplers");
    ok &= LoadOne(BindSampler, "glBindSampler");
    ok &= LoadOne(SamplerParameteri, "glSamplerParameteri");
    ok &= LoadOne(SamplerParameterf, "glSamplerParameterf");
    ok &= LoadOne(SecondaryColorPointer, "glSecondaryColorPointer");
    ok &= LoadOne(SecondaryColor3f, "glSecondaryColor3f");
    ok &= LoadOne(WindowPos2i, "glWindowPos2i");
    LoadOne(ProvokingVertex, "glProvokingVertex"); // optional: flat shading then takes GL's vertex
    // This needs a current context, and the result may be null, which leaves anisotropic false.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    anisotropic = extensions && std::strstr(extensions, "GL_EXT_texture_filter_anisotropic");
    // Loaded last, so that a partial load is tried again.
    ok &= LoadOne(BlitFramebuffer, "glBlitFramebuffer");
    return ok;
}

GL& Gl()
{
    static GL gl;
    return gl;
}

bool ToGLFormat(const PixelFormat& f, GLFormat& out)
{
    struct Row
    {
        DWORD bits, r, g, b, a;
        GLFormat gl;
    };
    // Layouts with and without an alpha mask are separate rows: 32 bits without alpha are stored
    // as GL_RGB8, yet still travel as four bytes per pixel.
    static const Row rows[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0, {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}},
        {16, 0x7C00, 0x03E0, 0x001F, 0, {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2}},
        {16, 0x7C00, 0x03E0, 0x001F, 0x8000, {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2}},
        {16, 0x0F00, 0x00F0, 0x000F, 0xF000, {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2}},
        {24, 0xFF0000, 0xFF00, 0xFF, 0, {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3}},
        {32, 0xFF0000, 0xFF00, 0xFF, 0, {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4}},
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4}},
    };
    // Bit count and all four masks must match exactly; out stays untouched when no row does.
    for (const Row& r : rows)
        if (f.bitCount == r.bits && f.rMask == r.r && f.gMask == r.g && f.bMask == r.b && f.aMask == r.a)
        {
            out = r.gl;
            return true;
        }
    return false;
}

namespace
{
std::uint8_t Channel(DWORD value, DWORD mask)
{
    // A layout without this channel reads as full, so a pixel without alpha comes out opaque.
    if (!mask)
        return 255;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const DWORD max = mask >> shift;
    // Scales to 0..255 with rounding. For mask 0xF800 and value 0x8000 the channel is 16 of 31,
    // giving (16 * 255 + 15) / 31 = 132.
    return std::uint8_t((((value & mask) >> shift) * 255 + max / 2) / max);
}
} // namespace

void DecodePixel(const PixelFormat& f, DWORD value, std::uint8_t rgba[4])
{
    rgba[0] = Channel(value, f.rMask);
    rgba[1] = Channel(value, f.gMask);
    rgba[2] = Channel(value, f.bMask);
    rgba[3] = Channel(value, f.aMask);
}

DWORD ReadPixelValue(const std::uint8_t* p, DWORD bytes)
{
    // The lowest address holds the lowest byte, whatever the host's order: 11 22 33 (hex) becomes
    // 0x332211. At most four bytes fit.
    DWORD v = 0;
    for (DWORD i = 0; i < bytes; ++i)
        v |= DWORD(p[i]) << (8 * i);
    return v;
}
} // namespace plat::gfx
