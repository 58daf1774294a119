// A billboard drawn on the real OpenGL device: a screen overlay textured from a file covers the
// render target from its corner, and a textured quad in space lands where the camera puts it.
#include "Plakat.h"

#include "DeviceFixture.h"
#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemFileManager.h"

#include <Pixelwerk.h>
#include <RECamera.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
class PixelRts : public FakeRts
{
public:
    // Null until the fixture sets it; Plakat::Init reads its texture files through this.
    IAktenhof* files = nullptr;
    IAktenhof* GetFileManager() override { return files; }
};

// A 2 x 2 24-bit BMP of one colour.
std::vector<std::uint8_t> SolidBmp(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // A 54-byte header and 16 bytes of pixels. Two pixels take 6 bytes, and BMP rows are padded to
    // a multiple of four, so each row takes 8.
    std::vector<std::uint8_t> f(54 + 16, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, std::uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    f[26] = 1;
    f[28] = 24;
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t x = 0; x < 2; ++x)
        {
            // BMP stores blue, green, red. The two padding bytes of the row keep their zero.
            f[54 + row * 8 + x * 3] = b;
            f[54 + row * 8 + x * 3 + 1] = g;
            f[54 + row * 8 + x * 3 + 2] = r;
        }
    return f;
}

class BillboardPixels : public DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // If the base fixture failed there may be no device to use, and a fatal failure in a
        // called function does not leave this one by itself.
        if (HasFatalFailure())
            return;
        rts.SetAsRuntime();
        rts.files = &files;
        files.Add("Fx\\green.bmp", SolidBmp(0, 255, 0));
        RE = dev;
        descriptor.active = 1;
    }
    void TearDown() override
    {
        // The billboard goes first, while RE still points at an open device; then the pointer is
        // cleared before the device itself is torn down.
        board.reset();
        RE = nullptr;
        DeviceFixture::TearDown();
    }

    PixelRts rts;
    aktenhof_test::MemFileManager files;
    FakeDescriptor descriptor;
    std::unique_ptr<RtsObject> board;
};

TEST_F(BillboardPixels, AScreenOverlayCoversTheLeftHalfOfTheTarget)
{
    board.reset(Plakat::Make(CGUID::Create(), CGUID(), &descriptor));
    rts.Add(board.get(), "overlay");
    auto* b = static_cast<Plakat*>(board.get());
    char name[256] = "Fx\\green.bmp";
    ASSERT_TRUE(b->SetTexture(name));
    // Loading comes before the preset, because a billboard that is not initialised merely stores a
    // preset's number.
    b->AfterLoad();
    ASSERT_TRUE(b->IsInitialised());
    ASSERT_NE(b->Layer(0).m_iTexture, -1);
    std::int32_t preset = 4;
    ASSERT_TRUE(b->SetShapePreset(&preset));
    // Half the width, the full height.
    float scale[3] = {0.5f, 1.0f, 1.0f};
    ASSERT_TRUE(b->SetScale(scale));
    std::int32_t replace = 1;
    ASSERT_TRUE(b->SetTextureBlend(&replace));

    CRECamera camera;
    camera.SetViewport(0, 0, std::uint32_t(m_width), std::uint32_t(m_height));
    camera.SetFrustum(-1, 1, -0.75f, 0.75f, 1, 1000);
    // The target starts out blue, so the pixels outside the overlay can be told from the green
    // ones it draws.
    Frame(0, 0, 1.0f);
    dev->BeginScene();
    b->Render(camera);
    dev->EndScene();

    const std::vector<Rgb> pixels = Snapshot();
    ASSERT_EQ(pixels.size(), std::size_t(m_width) * m_height);
    // Snapshot holds whole rows one after another, so a pixel is found at y times the width plus
    // x.
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * m_width + x]; };
    // On a target 160 pixels wide the scale of 0.5 puts the overlay's edge at column 80. Columns
    // 77 and 82 lie on either side of it with a little room for rounding, and the three heights
    // show that it spans the target from top to bottom.
    for (int y : {2, 60, 117})
    {
        EXPECT_TRUE(Near(at(2, y), {0, 255, 0}, 8)) << "left edge at " << y;
        EXPECT_TRUE(Near(at(77, y), {0, 255, 0}, 8)) << "inside the middle at " << y;
        EXPECT_TRUE(Near(at(82, y), {0, 0, 255}, 8)) << "right of the overlay at " << y;
        EXPECT_TRUE(Near(at(157, y), {0, 0, 255}, 8)) << "right edge at " << y;
    }
}
} // namespace
