// The device's own state, shared with its surfaces.
#pragma once

#include "GfxGL.h"

#include <set>

namespace plat::gfx
{
constexpr DWORD kMaxStages = 8;

struct StageRecord
{
    DWORD values[DWORD(StageState::Count)] = {};
    Surface* texture = nullptr;
};

struct Device::Impl
{
    Window* window = nullptr;
    DeviceSettings settings;
    Caps caps;
    PixelFormat backFormat;
    GLFormat backGL;
    GLuint fbo = 0, colour = 0, depth = 0, scratchFbo = 0;
    GLuint samplers[kMaxStages] = {};
    std::set<Surface::Impl*> surfaces;

    float world[16], view[16], projection[16];
    Viewport viewport;
    bool matricesDirty = true;
    StageRecord stages[kMaxStages];
    bool stagesDirty = true;
    DWORD renderStates[32] = {};
    std::vector<float> scratch; // positions of pre-transformed vertices
    std::vector<std::uint8_t> backLock;
    bool backLocked = false;

    bool MakeCurrent() { return window->MakeCurrent(); }
    void BindTarget() { Gl().BindFramebuffer(GL_FRAMEBUFFER, fbo); }
    void UploadMatrices();
    void LoadPixelMatrices();
    void ApplyStages();
    void ApplyStage(DWORD unit, bool enabled);
    void ApplySampler(DWORD unit);
    // Stages, matrices and vertex arrays for one draw.
    void PrepareDraw(DWORD fvf, const void* vertices, DWORD count);
    void BindArrays(DWORD fvf, const void* vertices, DWORD count);
    void UnbindArrays(DWORD fvf);
    void DrawTexturedQuad(GLuint texture, LONG x, LONG y, LONG w, LONG h, float u0, float v0, float u1, float v1,
                          bool alphaTest, bool blend);
    void AfterBlit();
    GLint GLRowOf(LONG top, LONG height) const { return GLint(settings.height) - top - height; }
};
} // namespace plat::gfx
