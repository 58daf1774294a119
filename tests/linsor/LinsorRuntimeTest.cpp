// The camera in the running runtime: a world from the database with a camera and a level whose
// drawing is one red triangle; frames run by the runtime's own run list render through the real
// OpenGL device under the offscreen video driver, and the pixels show the triangle before and
// after the world is saved and loaded back; the camera's record comes back byte for byte and a
// damaged one is refused with the runtime's message.
#include "IRTS.h"
#include "ISCO_Camera.h"
#include "ISCO_RtsObject.h"
#include "Pixelwerk.h"
#include "RuntimeWorld.h"

#include <plat/Window.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace rtworld;

// The camera at the origin looking along +y, the triangle's level 100 units ahead.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object TriLevel lvl RtsBaseObject\n"
                           "object Linsor cam RtsBaseObject\n"
                           "set cam ObjectPos 0 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set cam Fov 1.0\n"
                           "activate cam\n";

struct Rgb
{
    int r, g, b;
};

class CameraInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "LINSOR_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            Load("TH");
    }

    void Load(const char* name, bool frame = true)
    {
        LoadAndStart(name);
        // The camera's first frame makes it the runtime's camera.
        if (frame && !HasFatalFailure())
            s_rts->Run(20);
    }

    // The real device on a hidden window of its own, made the render engine's device. Window and
    // device stay open until the process ends: closing the last GL window unloads the driver,
    // whose exit-time leaks could then no longer be told apart from ours.
    void OpenDevice()
    {
        if (RE && s_window)
            return;
        s_window = plat::Window::Create("camera test", kWidth, kHeight, plat::Window::Hidden).release();
        ASSERT_TRUE(s_window) << plat::Window::LastError();
        CRenderEngine* device = RESelectDevice(REDEVICE_BLITZHAUS);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device, RE);
        std::vector<CREDisplayMode> modes(std::size_t(RE->GetDisplayModes(nullptr, 0)));
        ASSERT_FALSE(modes.empty());
        RE->GetDisplayModes(modes.data(), std::uint32_t(modes.size()));
        CRERenderQuality quality{};
        quality.uiTexDepth = 1;
        ASSERT_TRUE(RE->Open(s_window->Handle(), &modes[0], &quality));
    }

    Rgb Pixel(int x, int y)
    {
        std::int32_t pitch = 0;
        auto* p = static_cast<const std::uint8_t*>(RE->LockBackBuffer(&pitch));
        if (!p)
            return {-1, -1, -1};
        const CREPixelFormat f = RE->GetScreenFormat();
        const std::uint8_t* px = p + std::ptrdiff_t(y) * pitch + std::ptrdiff_t(x) * f.bytesPerPixel;
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < f.bytesPerPixel; ++i)
            v |= std::uint32_t(px[i]) << (8 * i);
        RE->UnlockBackBuffer();
        auto ch = [v](std::uint32_t mask, std::uint32_t shift, std::uint32_t bits)
        { return bits ? int(((v & mask) >> shift) * 255 / ((1u << bits) - 1)) : 0; };
        return {ch(f.redMask, f.redShift, f.redBits), ch(f.greenMask, f.greenShift, f.greenBits),
                ch(f.blueMask, f.blueShift, f.blueBits)};
    }

    // The triangle fills the middle of the picture and leaves the corners black.
    void ExpectTriangle(const char* when)
    {
        SCOPED_TRACE(when);
        const Rgb centre = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_GT(centre.r, 200);
        EXPECT_LT(centre.g, 30);
        EXPECT_LT(centre.b, 30);
        for (const auto& [x, y] : {std::pair{2, 2}, std::pair{kWidth - 3, 2}, std::pair{2, kHeight - 3}})
        {
            const Rgb corner = Pixel(x, y);
            EXPECT_LT(corner.r, 30) << x << "," << y;
        }
    }

    void PutCameraIntoLevel()
    {
        void* part = nullptr;
        ASSERT_TRUE(Object("cam").QueryInterface(ID_ISCO_RtsObject, &part));
        auto* cam = static_cast<ISCO_RtsObject*>(part);
        cam->SetLevel(Object("lvl"));
        cam->ReleaseInterface();
    }

    static constexpr int kWidth = 160, kHeight = 120;
    static inline plat::Window* s_window = nullptr;
};
} // namespace

TEST_F(CameraInTheRuntime, FramesShowTheLevelsTriangleBeforeAndAfterSavingAndLoading)
{
    OpenDevice();
    EXPECT_EQ(*s_rts->GetCamera(), Object("cam")) << m_messages.All();
    // Without a level the frame is only cleared.
    s_rts->Run(20);
    EXPECT_LT(Pixel(kWidth / 2, kHeight / 2).r, 30);
    PutCameraIntoLevel();
    for (int i = 0; i < 3; ++i)
        s_rts->Run(20);
    ExpectTriangle("in the built world");
    EXPECT_TRUE(m_messages.Has("0 Linsor::AfterLoad: Can't find standard GUI (gloGUI) for camera cam."))
        << m_messages.All();

    const CGUID cam = Object("cam");
    SaveAndClose("Saved");
    const std::vector<Bytes> stored = Records("Saved", {cam});
    ASSERT_EQ(stored.size(), 1u);
    const Bytes& b = stored[0];
    // After the 32-bit count: version 1, Fov, ZNear, ZFar, two null handles, ShowFPS, the last
    // eye as a coordinate system (the origin looking along +y), the empty master stack.
    ASSERT_GE(b.size(), 4u + 4 + 12 + 40 + 4 + 52 + 8);
    EXPECT_EQ(U32(b, 4), 1u);
    EXPECT_EQ(F32(b, 8), 1.0f);
    EXPECT_EQ(F32(b, 12), 4.0f);
    EXPECT_EQ(F32(b, 16), 3200.0f);
    EXPECT_EQ(U32(b, 20), 1u);
    EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 40), Bytes(16, 0));
    EXPECT_EQ(U32(b, 60), 0u);
    EXPECT_EQ(U32(b, 64), 1u);
    EXPECT_EQ(F32(b, 68 + 16), 1.0f) << "rotation row 1, column 1";
    EXPECT_EQ(U32(b, 116), 1u);
    EXPECT_EQ(U32(b, 120), 0u);

    Load("Saved");
    ExpectTriangle("after loading");
    s_rts->Run(20);
    ExpectTriangle("a frame later");
    SaveAndClose("Again");
    const std::vector<Bytes> again = Records("Again", {cam});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], b);
}

TEST_F(CameraInTheRuntime, ADamagedCameraRecordIsRefusedWithAMessage)
{
    const CGUID cam = Object("cam");
    SaveAndClose("Saved");
    Bytes record = Records("Saved", {cam})[0];
    ASSERT_GT(record.size(), 8u);
    record[4] = 2;
    Replace("Saved", cam, record);
    m_messages.list.clear();
    Load("Saved");
    EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'cam' failed")) << m_messages.All();
    void* part = nullptr;
    EXPECT_FALSE(Object("cam").QueryInterface(ID_ISCO_Camera, &part));
}
