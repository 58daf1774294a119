// Painting a window from memory through its own OpenGL context. A render device may own a
// target on the same context (its framebuffer object, its states): everything touched here is
// saved first and put back afterwards, so the device never notices.
#include "GfxGL.h"
#include "plat/Canvas.h"
#include "plat/Window.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

namespace plat
{
namespace
{
// The window's own framebuffer and the buffer that holds what it shows, the binding of a
// render device's target and every state a pixel transfer depends on, saved for one paint or
// one read and given back when it ends.
class CWindowFramebuffer
{
public:
    explicit CWindowFramebuffer(gfx::GL& gl) : m_gl(gl)
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeTexture);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        m_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetIntegerv(GL_READ_BUFFER, &m_windowReadBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // The draw and read buffers are kept per framebuffer: the device's are given back while
    // its own framebuffer is bound again, the window's before that.
    ~CWindowFramebuffer()
    {
        glReadBuffer(GLenum(m_windowReadBuffer));
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_draw));
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_read));
        glPopClientAttrib();
        glPopAttrib();
        m_gl.ActiveTexture(GLenum(m_activeTexture));
    }
    CWindowFramebuffer(const CWindowFramebuffer&) = delete;
    CWindowFramebuffer& operator=(const CWindowFramebuffer&) = delete;

    // A picture drawn with glDrawPixels passes the texture stages and the fragment tests: none
    // of them may change it.
    void PlainFragments() const
    {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        for (GLint unit = 0; unit < units; ++unit)
        {
            m_gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glDisable(GL_TEXTURE_1D);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_CUBE_MAP);
        }
        for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND, GL_ALPHA_TEST, GL_FOG, GL_DITHER, GL_SCISSOR_TEST,
                           GL_COLOR_SUM, GL_COLOR_LOGIC_OP})
            glDisable(cap);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPixelZoom(1.0f, 1.0f);
    }

    // A double-buffered window shows its front buffer; a single-buffered one (the headless
    // driver's) has one buffer only, the one drawn to.
    static GLenum ShownBuffer()
    {
        GLboolean doubleBuffered = GL_FALSE;
        glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
        return doubleBuffered ? GL_FRONT : GL_BACK;
    }

private:
    gfx::GL& m_gl;
    GLint m_draw = 0;
    GLint m_read = 0;
    GLint m_activeTexture = GL_TEXTURE0;
    GLint m_windowReadBuffer = GL_BACK;
};
} // namespace

bool Window::Paint(const Canvas& picture)
{
    if (!MakeCurrent() || !gfx::Gl().Load())
        return false;
    int width = 0, height = 0;
    DrawableSize(width, height);
    {
        CWindowFramebuffer target(gfx::Gl());
        target.PlainFragments();
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // GL counts rows from the bottom: the picture goes in bottom row first, its top row at
        // the top of the window.
        const int w = picture.Width(), h = picture.Height();
        if (w > 0 && h > 0)
        {
            std::vector<std::uint32_t> rows(std::size_t(w) * std::size_t(h));
            for (int y = 0; y < h; ++y)
                std::memcpy(rows.data() + std::size_t(h - 1 - y) * std::size_t(w),
                            picture.Pixels() + std::size_t(y) * std::size_t(w), std::size_t(w) * 4);
            gfx::Gl().WindowPos2i(0, height - h);
            glDrawPixels(w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        }
    }
    // Shown at once, as a paint on the window always was, without waiting for the display's
    // refresh.
    const int interval = SDL_GL_GetSwapInterval();
    SDL_GL_SetSwapInterval(0);
    SwapBuffers();
    SDL_GL_SetSwapInterval(interval);
    return true;
}

bool Window::ReadPicture(Canvas& picture)
{
    if (!MakeCurrent() || !gfx::Gl().Load())
        return false;
    int width = 0, height = 0;
    DrawableSize(width, height);
    Canvas shown(width, height);
    {
        CWindowFramebuffer source(gfx::Gl());
        glReadBuffer(CWindowFramebuffer::ShownBuffer());
        std::vector<std::uint32_t> rows(std::size_t(width) * std::size_t(height));
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shown.Pixels()[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    rows[std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)] & 0xFFFFFF;
    }
    picture = std::move(shown);
    return true;
}
} // namespace plat
