// 100,000 textured triangles a frame through the render device, in batches of the sizes its
// clients draw: small objects, room meshes and a full particle frame (8000 quads).
#include "CDXDevice.h"

#include <benchmark/benchmark.h>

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
        device->GetDisplaySize(&width, &height);
        width = std::min(width, 1280u);
        height = std::min(height, 720u);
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

void TexturedTriangles(benchmark::State& state)
{
    Scene& scene = TheScene();
    CDXDevice* dev = scene.device.get();
    if (!dev || scene.texture < 0)
    {
        state.SkipWithError("no device");
        return;
    }
    const auto perBatch = std::uint32_t(state.range(0));
    // Small triangles spread over the picture, in front of a camera at the origin.
    std::vector<CLVertex> vertices(std::size_t(perBatch) * 3);
    std::srand(7);
    for (std::uint32_t t = 0; t < perBatch; ++t)
    {
        const float x = float(std::rand() % 2000) / 1000.0f - 1, z = float(std::rand() % 2000) / 1000.0f - 1;
        const float y = 2.0f + float(std::rand() % 100) / 100.0f;
        const float s = 0.02f;
        vertices[3 * t] = CLVertex(_Point3<float>(x, y, z), kWhite, 0, 0);
        vertices[3 * t + 1] = CLVertex(_Point3<float>(x + s, y, z), kWhite, 1, 0);
        vertices[3 * t + 2] = CLVertex(_Point3<float>(x, y, z + s), kWhite, 0, 1);
    }
    const std::uint32_t batches = (kTriangles + perBatch - 1) / perBatch;
    const float clear[4] = {0, 0, 0, 1};
    // A tiny read of the picture waits for it to be finished, without copying the whole of it.
    std::uint32_t texel = 0;
    CREImage one;
    one.uiWidth = one.uiHeight = 1;
    one.format.SetCode(PF_A8R8G8B8);
    one.iPitch = 4;
    one.pPixels = &texel;
    for (auto _ : state)
    {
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
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["width"] = scene.width;
    state.counters["height"] = scene.height;
}
} // namespace

BENCHMARK(TexturedTriangles)->Arg(100)->Arg(1000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
