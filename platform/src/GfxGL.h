// OpenGL entry points beyond 1.1, loaded once through the window layer, and the pieces of
// surface handling that the device and the surfaces share.
#pragma once

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#include "plat/GfxDevice.h"

#include <vector>

namespace plat::gfx
{
struct GL
{
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    void(APIENTRYP ClientActiveTexture)(GLenum) = nullptr;
    void(APIENTRYP MultiTexCoord2f)(GLenum, GLfloat, GLfloat) = nullptr;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    PFNGLGENSAMPLERSPROC GenSamplers = nullptr;
    PFNGLDELETESAMPLERSPROC DeleteSamplers = nullptr;
    PFNGLBINDSAMPLERPROC BindSampler = nullptr;
    PFNGLSAMPLERPARAMETERIPROC SamplerParameteri = nullptr;
    PFNGLSAMPLERPARAMETERFPROC SamplerParameterf = nullptr;
    PFNGLSECONDARYCOLORPOINTERPROC SecondaryColorPointer = nullptr;
    PFNGLSECONDARYCOLOR3FPROC SecondaryColor3f = nullptr;
    PFNGLPROVOKINGVERTEXPROC ProvokingVertex = nullptr;
    PFNGLWINDOWPOS2IPROC WindowPos2i = nullptr;
    bool anisotropic = false;

    // False when a required entry point is missing.
    bool Load();
};

GL& Gl();

// How a pixel format travels to and from OpenGL.
struct GLFormat
{
    GLint internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    DWORD bytes = 0;
};
// False for a layout the layer does not carry.
bool ToGLFormat(const PixelFormat& format, GLFormat& out);

// A pixel of a layout as 8-bit channels, and back.
void DecodePixel(const PixelFormat& format, DWORD value, std::uint8_t rgba[4]);
DWORD ReadPixelValue(const std::uint8_t* p, DWORD bytes);

struct Surface::Impl
{
    Device::Impl* device = nullptr; // null once the device is gone
    Kind kind = Kind::Texture;
    DWORD width = 0, height = 0, levels = 1;
    PixelFormat format;
    GLFormat gl;
    GLuint texture = 0;
    // Plain surfaces keep their pixels here; the texture that draws them follows lazily.
    std::vector<std::uint8_t> pixels;
    bool plainDirty = true;
    DWORD plainKey = 0;
    bool plainKeyed = false;
    // The lock of a texture level lives only while locked.
    std::vector<std::uint8_t> lockBuffer;
    bool locked = false;
    DWORD lockedLevel = 0;

    DWORD Pitch(DWORD level) const;
    void Release();
};
} // namespace plat::gfx
