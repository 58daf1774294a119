// 100,000 textured triangles a frame through the render device, in batches of the sizes its
// clients draw: small objects, room meshes and a full particle frame (8000 quads). Beside it the
// reference: the same triangles, texture and states drawn with plain OpenGL calls, in a window
// and context of their own, in the same run.
#include "CDXDevice.h"

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr std::uint32_t kTriangles = 100000;
constexpr float kWhite[4] = {1, 1, 1, 1};

struct Scene
{
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<CDXDevice> device;
    int texture = -1;
    int probe = -1;
    std::uint32_t width = 0, height = 0;
    std::uint32_t backWidth = 0, backHeight = 0;

    bool Open()
    {
        window = plat::Window::Create("bench", 1280, 720, plat::Window::Hidden);
        if (!window)
            return false;
        device = std::make_unique<CDXDevice>();
        device->EnumerateDrivers();
        CREDisplayMode mode{};
        CRERenderQuality quality{};
        quality.uiTexDepth = 1;
        if (!device->Open(window->Handle(), &mode, &quality))
            return false;
        // The windowed back buffer follows the desktop: render at what both allow.
        device->GetDisplaySize(&backWidth, &backHeight);
        width = std::min(backWidth, 1280u);
        height = std::min(backHeight, 720u);
        device->SetViewportEx(0, 0, width, height, 0, 1);
        std::vector<std::uint32_t> pixels(64 * 64);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = ((i / 64 + i) & 8) ? 0xFFFFFFFF : 0xFF808080;
        CREImage image;
        image.uiWidth = image.uiHeight = 64;
        image.format.SetCode(PF_A8R8G8B8);
        image.iPitch = 256;
        image.pPixels = pixels.data();
        const CREPixelFormat hint(PF_X8R8G8B8);
        texture = device->CreateTexture("checker", image, true, &hint);
        image.uiWidth = image.uiHeight = 4;
        probe = device->CreateTexture("probe", image, false, &hint);
        return texture >= 0 && probe >= 0;
    }
};

Scene& TheScene()
{
    static Scene scene;
    static const bool ok = scene.Open();
    (void)ok;
    return scene;
}

// Small triangles spread over the picture, in front of a camera at the origin.
std::vector<CLVertex> Triangles(std::uint32_t count)
{
    std::vector<CLVertex> vertices(std::size_t(count) * 3);
    std::srand(7);
    for (std::uint32_t t = 0; t < count; ++t)
    {
        const float x = float(std::rand() % 2000) / 1000.0f - 1, z = float(std::rand() % 2000) / 1000.0f - 1;
        const float y = 2.0f + float(std::rand() % 100) / 100.0f;
        const float s = 0.02f;
        vertices[3 * t] = CLVertex(_Point3<float>(x, y, z), kWhite, 0, 0);
        vertices[3 * t + 1] = CLVertex(_Point3<float>(x + s, y, z), kWhite, 1, 0);
        vertices[3 * t + 2] = CLVertex(_Point3<float>(x, y, z + s), kWhite, 0, 1);
    }
    return vertices;
}

// One frame through the device: clear, the batches, and the wait for the picture (a tiny read,
// without copying the whole of it).
struct DeviceFrame
{
    Scene& scene;
    std::vector<CLVertex> vertices;
    std::uint32_t perBatch, batches;
    std::uint32_t texel = 0;

    DeviceFrame(Scene& s, std::uint32_t n)
        : scene(s), vertices(Triangles(n)), perBatch(n), batches((kTriangles + n - 1) / n)
    {
    }
    void Draw()
    {
        CDXDevice* dev = scene.device.get();
        const float clear[4] = {0, 0, 0, 1};
        CREImage one;
        one.uiWidth = one.uiHeight = 1;
        one.format.SetCode(PF_A8R8G8B8);
        one.iPitch = 4;
        one.pPixels = &texel;
        dev->Clear(RECLEAR_TARGET | RECLEAR_ZBUFFER, clear, 1);
        dev->BeginScene();
        dev->SetCullMode(0);
        dev->SetTexture(0, scene.texture);
        dev->SetStageOperation(0, 3);
        for (std::uint32_t b = 0; b < batches; ++b)
            dev->DrawPrimitive(2, 0x1C2, vertices.data(), perBatch * 3);
        dev->EndScene();
        dev->CopyScreenToTexture(scene.probe, {0, 0, 4, 4}, 0, 0);
        const tagREPoint origin{0, 0};
        dev->ReadTexture(scene.probe, one, 0, &origin);
        benchmark::DoNotOptimize(texel);
    }
};

void TexturedTriangles(benchmark::State& state)
{
    Scene& scene = TheScene();
    if (!scene.device || scene.texture < 0)
    {
        state.SkipWithError("no device");
        return;
    }
    DeviceFrame frame(scene, std::uint32_t(state.range(0)));
    for (auto _ : state)
        frame.Draw();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["width"] = scene.width;
    state.counters["height"] = scene.height;
}
// The reference: what the device's frame comes to in plain OpenGL 2.1, as a program that knows
// its one state set would write it. Its own hidden window and context (the device's GL state is
// its own business); an off-screen target like the device's back buffer (RGB8 colour, 16-bit
// depth, the device's size, drawn and cleared in the same viewport at its top); the same 64 x 64
// checker with its mipmaps and bilinear filtering, modulated by the vertex colour; the default
// states the device opens with (depth test less, depth writes, dithering, the specular colour
// added, no lighting, no culling) and its default projection (the frustum -1..1 at depth 1, far
// 10, depth along the vertices' y). The vertices are the device's, handed over from client
// memory at every draw as the device is given them, and the frame waits for its picture as the
// device's does.
struct PlainGL
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint fbo = 0, colour = 0, depth = 0, texture = 0;
    std::uint32_t width = 0, height = 0;         // the viewport
    std::uint32_t backWidth = 0, backHeight = 0; // the target
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLSECONDARYCOLORPOINTERPROC SecondaryColorPointer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer = nullptr;
    GLuint probeFbo = 0, probe = 0;

    template <class F> bool Load(F& f, const char* name)
    {
        f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
        return f != nullptr;
    }

    bool Open(std::uint32_t bw, std::uint32_t bh, std::uint32_t w, std::uint32_t h)
    {
        backWidth = bw;
        backHeight = bh;
        width = w;
        height = h;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("plain", 0, 0, int(w), int(h), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context || SDL_GL_MakeCurrent(window, context) != 0)
            return false;
        if (!Load(GenFramebuffers, "glGenFramebuffers") || !Load(BindFramebuffer, "glBindFramebuffer") ||
            !Load(GenRenderbuffers, "glGenRenderbuffers") || !Load(BindRenderbuffer, "glBindRenderbuffer") ||
            !Load(RenderbufferStorage, "glRenderbufferStorage") ||
            !Load(FramebufferRenderbuffer, "glFramebufferRenderbuffer") ||
            !Load(CheckFramebufferStatus, "glCheckFramebufferStatus") ||
            !Load(SecondaryColorPointer, "glSecondaryColorPointer") ||
            !Load(FramebufferTexture2D, "glFramebufferTexture2D") || !Load(BlitFramebuffer, "glBlitFramebuffer"))
            return false;
        GenFramebuffers(1, &fbo);
        BindFramebuffer(GL_FRAMEBUFFER, fbo);
        GenRenderbuffers(1, &colour);
        BindRenderbuffer(GL_RENDERBUFFER, colour);
        RenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, GLsizei(bw), GLsizei(bh));
        FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        GenRenderbuffers(1, &depth);
        BindRenderbuffer(GL_RENDERBUFFER, depth);
        RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GLsizei(bw), GLsizei(bh));
        FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;

        std::vector<std::uint32_t> pixels(64 * 64);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = ((i / 64 + i) & 8) ? 0xFFFFFFFF : 0xFF808080;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // The probe that the frame's corner is copied into and read back from, as the device
        // benchmark waits for its picture.
        glGenTextures(1, &probe);
        glBindTexture(GL_TEXTURE_2D, probe);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        GenFramebuffers(1, &probeFbo);
        return glGetError() == GL_NO_ERROR;
    }

    // The device benchmark's wait: the 4 x 4 corner copied into the probe texture and read back.
    std::uint32_t Probe() const
    {
        BindFramebuffer(GL_DRAW_FRAMEBUFFER, probeFbo);
        FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, probe, 0);
        BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        const GLint top = GLint(backHeight);
        BlitFramebuffer(0, top - 4, 4, top, 0, 4, 4, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        BindFramebuffer(GL_FRAMEBUFFER, fbo);
        std::uint32_t texels[16];
        glBindTexture(GL_TEXTURE_2D, probe);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
        glBindTexture(GL_TEXTURE_2D, texture);
        return texels[0];
    }

    void States() const
    {
        // GL's rows count from the bottom: the device's viewport at the top of its target.
        glViewport(0, GLint(backHeight - height), GLsizei(width), GLsizei(height));
        glScissor(0, GLint(backHeight - height), GLsizei(width), GLsizei(height));
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glEnable(GL_DITHER);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_FOG);
        glShadeModel(GL_SMOOTH);
        glEnable(GL_COLOR_SUM);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // Depth y in 2..3 maps to GL's depth range from the frustum n = 1, f = 10.
        const float q = 10.0f / 9.0f;
        const float projection[16] = {1, 0, 0, 0, 0, 0, 2 * q - 1, 1, 0, 1, 0, 0, 0, 0, -2 * q, 0};
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    void Arrays(const CLVertex* v) const
    {
        const GLsizei stride = sizeof(CLVertex);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, &v->x);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, &v->diffuse);
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        SecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, &v->specular);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
    }
};

PlainGL& ThePlainGL()
{
    static PlainGL plain;
    static const bool ok = []
    {
        // The device's picture size, so that both fill the same pixels.
        Scene& scene = TheScene();
        return scene.device && scene.width && scene.height &&
               plain.Open(scene.backWidth, scene.backHeight, scene.width, scene.height);
    }();
    if (!ok)
        plain.context = nullptr;
    return plain;
}

// The same frame in plain OpenGL.
struct PlainFrame
{
    PlainGL& gl;
    std::vector<CLVertex> vertices;
    std::uint32_t perBatch, batches;
    std::uint32_t texel = 0;

    PlainFrame(PlainGL& g, std::uint32_t n)
        : gl(g), vertices(Triangles(n)), perBatch(n), batches((kTriangles + n - 1) / n)
    {
    }
    void Draw()
    {
        SDL_GL_MakeCurrent(gl.window, gl.context);
        gl.BindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        gl.States();
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glEnable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        gl.Arrays(vertices.data());
        for (std::uint32_t b = 0; b < batches; ++b)
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(perBatch * 3));
        texel = gl.Probe();
        benchmark::DoNotOptimize(texel);
    }
};

void PlainGLTriangles(benchmark::State& state)
{
    PlainGL& gl = ThePlainGL();
    if (!gl.context)
    {
        state.SkipWithError("no plain OpenGL context");
        return;
    }
    PlainFrame frame(gl, std::uint32_t(state.range(0)));
    for (auto _ : state)
        frame.Draw();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["width"] = gl.width;
    state.counters["height"] = gl.height;
}

// Both frames in turn, each iteration one of each, so that both meet the same load of a busy
// machine: the minimum and the median of each, and what the device adds to the plain frame.
void DeviceAgainstPlainGL(benchmark::State& state)
{
    Scene& scene = TheScene();
    PlainGL& gl = ThePlainGL();
    if (!scene.device || scene.texture < 0 || !gl.context)
    {
        state.SkipWithError("no device or no plain OpenGL context");
        return;
    }
    DeviceFrame device(scene, std::uint32_t(state.range(0)));
    PlainFrame plain(gl, std::uint32_t(state.range(0)));
    std::vector<double> deviceMs, plainMs;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        device.Draw();
        const auto t1 = Clock::now();
        plain.Draw();
        const auto t2 = Clock::now();
        deviceMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        plainMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double deviceMin = *std::min_element(deviceMs.begin(), deviceMs.end());
    const double plainMin = *std::min_element(plainMs.begin(), plainMs.end());
    state.counters["device_min_ms"] = deviceMin;
    state.counters["plain_min_ms"] = plainMin;
    state.counters["device_median_ms"] = median(deviceMs);
    state.counters["plain_median_ms"] = median(plainMs);
    state.counters["added_pct_min"] = plainMin > 0 ? 100.0 * (deviceMin - plainMin) / plainMin : 0.0;
    state.counters["added_pct_median"] =
        median(plainMs) > 0 ? 100.0 * (median(deviceMs) - median(plainMs)) / median(plainMs) : 0.0;
}
} // namespace

// Each batch size through the device and then in plain OpenGL, one after the other in one run.
BENCHMARK(TexturedTriangles)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainGLTriangles)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TexturedTriangles)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainGLTriangles)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TexturedTriangles)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainGLTriangles)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeviceAgainstPlainGL)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);
BENCHMARK_MAIN();
