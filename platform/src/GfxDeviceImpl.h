// The device's own state, shared with its surfaces.
#pragma once

#include "GfxGL.h"

#include <functional>
#include <set>
#include <string>
#include <unordered_map>

namespace plat::gfx
{
constexpr DWORD kMaxStages = 8;

struct StageRecord
{
    DWORD values[DWORD(StageState::Count)] = {};
    Surface* texture = nullptr;
};

// A text as it was drawn: font, colour and characters.
struct TextKey
{
    std::uint64_t font = 0;
    DWORD rgb = 0;
    std::u16string text;
    bool operator==(const TextKey& other) const { return font == other.font && rgb == other.rgb && text == other.text; }
};

struct TextKeyHash
{
    std::size_t operator()(const TextKey& key) const
    {
        return std::hash<std::u16string>()(key.text) ^ (std::hash<std::uint64_t>()(key.font) * 31 + key.rgb);
    }
};

// The texture a text was drawn with, kept while the text is drawn frame after frame.
struct TextTexture
{
    GLuint texture = 0;
    LONG width = 0, height = 0;
    bool drawn = true; // drawn since the last Present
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
    std::unordered_map<TextKey, TextTexture, TextKeyHash> texts;

    // At most this many texts keep their textures; further ones are made for each draw.
    static constexpr std::size_t kMaxTexts = 256;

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
    // Gives back the textures of texts that were not drawn since the last call (at each Present),
    // or of all texts.
    void DropTexts(bool all);
    GLint GLRowOf(LONG top, LONG height) const { return GLint(settings.height) - top - height; }
};
} // namespace plat::gfx
