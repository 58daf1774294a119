// A particle system drawn on the real OpenGL device: its quad lands where the projection puts it
// by hand and shows its texture the right way round.
#include "ParticleEmitters.h"
#include "SparkfallRandom.h"
#include "SparkfallRender.h"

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
class ParticleRts : public FakeRts
{
public:
    DWORD now = 0;
    IAktenhof* files = nullptr;
    DWORD GetTime() override { return now; }
    IAktenhof* GetFileManager() override { return files; }
};

// A 2 x 2 24-bit BMP: red and green on the top row, blue and white below.
std::vector<std::uint8_t> QuadrantBmp()
{
    std::vector<std::uint8_t> b(54 + 16, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    // Rows are stored bottom-up, each pixel as blue, green, red, each row padded to 4 bytes.
    const std::uint8_t bottom[6] = {0xFF, 0, 0, 0xFF, 0xFF, 0xFF};
    const std::uint8_t top[6] = {0, 0, 0xFF, 0, 0xFF, 0};
    std::memcpy(&b[54], bottom, 6);
    std::memcpy(&b[62], top, 6);
    return b;
}

class ParticlePixels : public DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        rts.SetAsRuntime();
        rts.files = &files;
        files.Add("Fx\\quadrants.bmp", QuadrantBmp());
        RE = dev;
        sparkfall::Srand(1);
    }
    void TearDown() override
    {
        spray.reset();
        RE = nullptr;
        DeviceFixture::TearDown();
    }

    ParticleRts rts;
    aktenhof_test::MemFileManager files;
    FakeDescriptor descriptor;
    std::unique_ptr<RtsObject> spray;
};

TEST_F(ParticlePixels, AParticleIsDrawnAsItsTexturedQuadAtTheProjectedPlace)
{
    spray.reset(SCOParticleEmitterSpray::Make(CGUID::Create(), CGUID(), &descriptor));
    rts.Add(spray.get(), "spray");
    auto* system = static_cast<SCOParticleEmitterSpray*>(spray.get());
    ASSERT_TRUE(system->SetFileName("Fx\\quadrants.bmp"));
    ASSERT_TRUE(system->TextureValid());
    DWORD blend = 1, colour = 0xFFFFFFFFu;
    ASSERT_TRUE(system->SetBlendMode(&blend));
    ASSERT_TRUE(system->SetColor(&colour));
    rts.now = 1000;
    // Size 40 at depth 100, near 1, a window 2 wide over 160 pixels: a half size of 32 pixels
    // about the centre (80, 60), so the quad covers 48..112 by 28..92.
    ASSERT_TRUE(system->EmitParticle({0, 100, 0}, {0, 0, 0}, 1000, 1000));
    float size = 40.0f;
    ASSERT_TRUE(system->SetParticleSize(&size));

    CRECamera camera;
    camera.SetViewport(0, 0, std::uint32_t(m_width), std::uint32_t(m_height));
    camera.SetFrustum(-1, 1, -0.75f, 0.75f, 1, 1000);
    Frame(0, 0, 0);
    dev->BeginScene();
    system->RenderTransparent(camera);
    dev->EndScene();

    const std::vector<Rgb> pixels = Snapshot();
    ASSERT_EQ(pixels.size(), std::size_t(m_width) * m_height);
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * m_width + x]; };
    // The quadrant centres sample the texel centres: the texture's top left is the quad's.
    EXPECT_TRUE(Near(at(64, 44), {255, 0, 0}, 8)) << "top left";
    EXPECT_TRUE(Near(at(96, 44), {0, 255, 0}, 8)) << "top right";
    EXPECT_TRUE(Near(at(64, 76), {0, 0, 255}, 8)) << "bottom left";
    EXPECT_TRUE(Near(at(96, 76), {255, 255, 255}, 8)) << "bottom right";
    // Just inside and just outside each edge.
    for (int y : {30, 60, 90})
    {
        EXPECT_TRUE(Near(at(46, y), {0, 0, 0})) << "left of the quad at " << y;
        EXPECT_TRUE(Near(at(113, y), {0, 0, 0})) << "right of the quad at " << y;
        EXPECT_FALSE(Near(at(49, y), {0, 0, 0}, 8)) << "inside the left edge at " << y;
        EXPECT_FALSE(Near(at(110, y), {0, 0, 0}, 8)) << "inside the right edge at " << y;
    }
    for (int x : {50, 80, 110})
    {
        EXPECT_TRUE(Near(at(x, 26), {0, 0, 0})) << "above the quad at " << x;
        EXPECT_TRUE(Near(at(x, 93), {0, 0, 0})) << "below the quad at " << x;
        EXPECT_FALSE(Near(at(x, 29), {0, 0, 0}, 8)) << "inside the top edge at " << x;
        EXPECT_FALSE(Near(at(x, 90), {0, 0, 0}, 8)) << "inside the bottom edge at " << x;
    }
    EXPECT_TRUE(Near(at(5, 5), {0, 0, 0}));
}
} // namespace
