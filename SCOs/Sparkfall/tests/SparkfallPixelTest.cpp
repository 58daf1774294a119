// A particle system drawn on the real OpenGL device: its quad lands where the projection puts it
// by hand and shows its texture the right way round, and overlapping quads of one system blend
// as each blend mode's factors say.
#include "ParticleEmitters.h"
#include "SparkfallRandom.h"
#include "SparkfallRender.h"

#include "DeviceFixture.h"
#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemFileManager.h"

#include <Pixelwerk.h>
#include <RECamera.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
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

// A 2 x 2 24-bit BMP of the four colours (0xRRGGBB): top left, top right, bottom left, bottom
// right.
std::vector<std::uint8_t> Bmp(std::uint32_t topLeft, std::uint32_t topRight, std::uint32_t bottomLeft,
                              std::uint32_t bottomRight)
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
    const std::uint32_t rows[2][2] = {{bottomLeft, bottomRight}, {topLeft, topRight}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            for (int channel = 0; channel < 3; ++channel)
                b[54 + 8 * row + 3 * col + channel] = std::uint8_t(rows[row][col] >> (8 * channel));
    return b;
}

// Red and green on the top row, blue and white below.
std::vector<std::uint8_t> QuadrantBmp()
{
    return Bmp(0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF);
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
        files.Add("Fx\\white.bmp", Bmp(0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF));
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

TEST_F(ParticlePixels, OverlappingQuadsOfOneSystemBlendOncePerQuadAtEachBlendMode)
{
    // Two particles of size 40 at depth 100, 10 units left and right of the axis: quads of half
    // size 32 pixels about (72, 60) and (88, 60), so x 40..104 and 56..120 over y 28..92. Their
    // colour (alpha 0x80, 0x60 0x20 0xA0) times the white texture is what reaches the blend.
    struct Case
    {
        DWORD mode;
        float background[3];
    } const cases[] = {{0, {0.125f, 0.25f, 0.0625f}},
                       {1, {0.125f, 0.25f, 0.0625f}},
                       {2, {0.125f, 0.25f, 0.0625f}},
                       {3, {1.0f, 0.75f, 0.5f}}};
    const double colour[3] = {0x60, 0x20, 0xA0}, alpha = 0x80 / 255.0;
    // One quad, then a second over it, by the factors of each mode, from the background's bytes.
    auto blend = [&](DWORD mode, double destination, double source)
    {
        double out = 0;
        switch (mode)
        {
        case 0: // one, one
            out = source + destination;
            break;
        case 1: // source alpha, inverse source alpha
            out = alpha * source + (1 - alpha) * destination;
            break;
        case 2: // source alpha, one
            out = alpha * source + destination;
            break;
        default: // zero, source colour
            out = destination * source / 255.0;
            break;
        }
        return std::min(out, 255.0);
    };
    for (const Case& c : cases)
    {
        spray.reset(SCOParticleEmitterSpray::Make(CGUID::Create(), CGUID(), &descriptor));
        rts.Add(spray.get(), "spray");
        auto* system = static_cast<SCOParticleEmitterSpray*>(spray.get());
        ASSERT_TRUE(system->SetFileName("Fx\\white.bmp"));
        DWORD mode = c.mode, argb = 0x806020A0u;
        ASSERT_TRUE(system->SetBlendMode(&mode));
        ASSERT_TRUE(system->SetColor(&argb));
        float size = 40.0f;
        ASSERT_TRUE(system->SetParticleSize(&size));
        rts.now = 1000;
        ASSERT_TRUE(system->EmitParticle({-10, 100, 0}, {0, 0, 0}, 1000, 1000));
        ASSERT_TRUE(system->EmitParticle({10, 100, 0}, {0, 0, 0}, 1000, 1000));

        CRECamera camera;
        camera.SetViewport(0, 0, std::uint32_t(m_width), std::uint32_t(m_height));
        camera.SetFrustum(-1, 1, -0.75f, 0.75f, 1, 1000);
        Frame(c.background[0], c.background[1], c.background[2]);
        dev->BeginScene();
        system->RenderTransparent(camera);
        dev->EndScene();

        Rgb background{}, once{}, twice{};
        int* channels[3][3] = {
            {&background.r, &once.r, &twice.r}, {&background.g, &once.g, &twice.g}, {&background.b, &once.b, &twice.b}};
        for (int k = 0; k < 3; ++k)
        {
            const double b = std::floor(c.background[k] * 255.0);
            const double one = blend(c.mode, b, colour[k]);
            *channels[k][0] = int(b);
            *channels[k][1] = int(std::lround(one));
            *channels[k][2] = int(std::lround(blend(c.mode, one, colour[k])));
        }
        const std::vector<Rgb> pixels = Snapshot();
        ASSERT_EQ(pixels.size(), std::size_t(m_width) * m_height);
        auto at = [&](int x, int y) { return pixels[std::size_t(y) * m_width + x]; };
        const std::string name = "blend mode " + std::to_string(c.mode);
        EXPECT_TRUE(Near(at(5, 5), background, 2)) << name;
        EXPECT_TRUE(Near(at(47, 60), once, 2)) << name << ": the left quad alone";
        EXPECT_TRUE(Near(at(113, 60), once, 2)) << name << ": the right quad alone";
        EXPECT_TRUE(Near(at(80, 60), twice, 2)) << name << ": both";
        // On the diagonal that splits each quad into its two triangles: drawn once by each quad.
        EXPECT_TRUE(Near(at(50, 82), once, 2)) << name << ": the left quad's diagonal";
        EXPECT_TRUE(Near(at(72, 60), twice, 2)) << name << ": the left quad's diagonal over the right quad";
        EXPECT_TRUE(Near(at(110, 38), once, 2)) << name << ": the right quad's diagonal";
        rts.Remove(spray->GetHandle());
        spray.reset();
    }
}
} // namespace
