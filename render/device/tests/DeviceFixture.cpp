/*
 * Gives each test a freshly opened device on a hidden window, with helpers to draw and to read
 * pixels back. SetUp starts collecting debug lines, creates the window and opens the device on its
 * windowed mode; TearDown takes them down in reverse order. Pixel checks lock the back buffer
 * through Snapshot and turn any screen format into 8-bit channels. The collected lines sit in one
 * static list, emptied before each test.
 */
#include "DeviceFixture.h"

#include <cstdlib>

std::vector<std::string>& DeviceFixture::Lines()
{
    // The list is static because the debug sink is a plain function that has no fixture to refer
    // to.
    static std::vector<std::string> lines;
    return lines;
}

namespace
{
void Collect(const char* line)
{
    DeviceFixture::Lines().push_back(line);
}
} // namespace

void DeviceFixture::SetUp()
{
    DXSetDebugSink(Collect);
    Lines().clear();
    m_window = plat::Window::Create("device test", m_width, m_height, plat::Window::Hidden);
    ASSERT_TRUE(m_window) << plat::Window::LastError();
    m_device = std::make_unique<CDXDevice>();
    dev = m_device.get();
    dev->EnumerateDrivers();
    // The first call only asks for the number of modes; the second fills the list.
    std::vector<CREDisplayMode> modes(std::size_t(dev->GetDisplayModes(nullptr, 0)));
    ASSERT_FALSE(modes.empty());
    dev->GetDisplayModes(modes.data(), std::uint32_t(modes.size()));
    ASSERT_FALSE(modes[0].bFullscreen);
    CRERenderQuality quality{};
    quality.uiTexDepth = 1; // 8 bits a channel, so that colours compare within one step
    ASSERT_TRUE(dev->Open(m_window->Handle(), &modes[0], &quality));
    dev->SetViewportEx(0, 0, std::uint32_t(m_width), std::uint32_t(m_height), 0, 1);
    dev->SetCullMode(0);
}

void DeviceFixture::TearDown()
{
    // The device goes before the window it draws in, and the sink stays until both are gone.
    m_device.reset();
    m_window.reset();
    DXSetDebugSink(nullptr);
}

std::vector<Rgb> DeviceFixture::Snapshot()
{
    std::vector<Rgb> out;
    std::int32_t pitch = 0;
    auto* p = static_cast<const std::uint8_t*>(dev->LockBackBuffer(&pitch));
    if (!p)
        return out;
    const CREPixelFormat f = dev->GetScreenFormat();
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            // Pitch is signed and can be wider than the pixels, so the row offset is computed in a
            // signed type.
            const std::uint8_t* px = p + std::ptrdiff_t(y) * pitch + std::ptrdiff_t(x) * f.bytesPerPixel;
            std::uint32_t v = 0;
            for (std::uint32_t i = 0; i < f.bytesPerPixel; ++i)
                v |= std::uint32_t(px[i]) << (8 * i);
            auto ch = [v](std::uint32_t mask, std::uint32_t shift, std::uint32_t bits)
            {
                const std::uint32_t c = (v & mask) >> shift;
                // Stretches a channel to 0..255: with 5 bits, 31 gives 255 and 16 gives 131. A
                // channel of no bits would divide by zero, so it reads as 0.
                return bits ? int(c * 255 / ((1u << bits) - 1)) : 0;
            };
            out.push_back({ch(f.redMask, f.redShift, f.redBits), ch(f.greenMask, f.greenShift, f.greenBits),
                           ch(f.blueMask, f.blueShift, f.blueBits)});
        }
    dev->UnlockBackBuffer();
    return out;
}

Rgb DeviceFixture::Pixel(int x, int y)
{
    const std::vector<Rgb> all = Snapshot();
    // The -1 channels mark a failed lock, as no real pixel has them. Each call reads the whole
    // buffer, so checks of many pixels do better with one Snapshot.
    return all.empty() ? Rgb{-1, -1, -1} : all[std::size_t(y) * m_width + x];
}

void DeviceFixture::Frame(float r, float g, float b)
{
    const float c[4] = {r, g, b, 1};
    dev->Clear(RECLEAR_TARGET | RECLEAR_ZBUFFER, c, 1.0f);
}

CREImage DeviceFixture::Image(std::vector<std::uint32_t>& store, std::uint32_t w, std::uint32_t h, std::uint32_t argb)
{
    // The pixels belong to the caller's vector, which must stay alive and unchanged in size while
    // the image is used.
    store.assign(std::size_t(w) * h, argb);
    CREImage image;
    image.uiWidth = w;
    image.uiHeight = h;
    image.format.SetCode(PF_A8R8G8B8);
    image.iPitch = std::int32_t(w * 4);
    image.pPixels = store.data();
    return image;
}

void DeviceFixture::Quad(float x, float y, float w, float h, std::uint32_t diffuse, float z)
{
    // The corners run round the quad from the top left; x, y and z are already in screen space,
    // with rhw 1.
    const ScreenVertex v[4] = {{x, y, z, 1, diffuse, 0, 0, 0, 0, 0},
                               {x + w, y, z, 1, diffuse, 0, 1, 0, 1, 0},
                               {x + w, y + h, z, 1, diffuse, 0, 1, 1, 1, 1},
                               {x, y + h, z, 1, diffuse, 0, 0, 1, 0, 1}};
    dev->DrawPrimitive(1, 0x2C4, v, 4);
}

::testing::AssertionResult Near(const Rgb& got, const Rgb& want, int tolerance)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ") want (" << want.r
                                         << ", " << want.g << ", " << want.b << ")";
}

namespace
{
// The video system stays up until the process ends, so that the drivers' libraries are still
// loaded when the leak check runs and what they keep until exit is matched by the suppressions.
class VideoEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { plat::AcquireVideo(); }
};
// The test framework takes ownership of the environment, so nothing here deletes it.
const auto* const g_video = ::testing::AddGlobalTestEnvironment(new VideoEnvironment);
} // namespace
