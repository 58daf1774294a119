// The sky drawn on the real OpenGL device: the universe cube around an eye away from the origin
// shows each face where its direction lands on the screen, whatever the eye's position.
#include "Himmelo.h"

#include "DeviceFixture.h"
#include "FakeRts.h"
#include "MemFileManager.h"

#include <Pixelwerk.h>
#include <RECamera.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
class SkyRts : public FakeRts
{
public:
    IAktenhof* files = nullptr;
    IAktenhof* GetFileManager() override { return files; }
};

// A 4 x 4 24-bit BMP of one colour (0xRRGGBB).
std::vector<std::uint8_t> SolidBmp(std::uint32_t rgb)
{
    std::vector<std::uint8_t> b(54 + 48, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    b[26] = 1;
    b[28] = 24;
    for (int i = 0; i < 16; ++i)
    {
        b[54 + 3 * i] = std::uint8_t(rgb);
        b[54 + 3 * i + 1] = std::uint8_t(rgb >> 8);
        b[54 + 3 * i + 2] = std::uint8_t(rgb >> 16);
    }
    return b;
}

class SkyPixels : public DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        rts.files = &files;
        RE = dev;
    }
    void TearDown() override
    {
        if (sky)
            sky->OnBeforeDelete();
        sky.reset();
        RE = nullptr;
        Stratovis::ResetClassState();
        DeviceFixture::TearDown();
    }

    SkyRts rts;
    aktenhof_test::MemFileManager files;
    std::unique_ptr<Himmelo> sky;
};

TEST_F(SkyPixels, TheUniverseCubeShowsEachFaceInItsDirectionAroundTheEye)
{
    // Faces: top, bottom, +x, -x, +y (ahead), -y.
    const Rgb colours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};
    for (int k = 0; k < 6; ++k)
        files.Add("space\\deep0" + std::to_string(k) + ".bmp",
                  SolidBmp(std::uint32_t(colours[k].r) << 16 | std::uint32_t(colours[k].g) << 8 | colours[k].b));
    sky = std::make_unique<Himmelo>(CGUID::Create(), CLSID_Himmelo, nullptr);
    rts.Add(sky.get(), "Heaven");
    char name[] = "space\\deep00.bmp";
    Attribute row{};
    ASSERT_TRUE(sky->GetAttributeInfo(20, &row, nullptr, false));
    ASSERT_TRUE(row.set(sky.get(), name));
    sky->AfterLoad();
    ASSERT_TRUE(sky->HasUniverse());
    for (int k = 0; k < 6; ++k)
        ASSERT_NE(sky->GetUniverseTexture(k), -1) << k;

    // A window of 4 by 3 at near 1 looking along +y from an eye far from the origin: directions
    // with |x| > y land on the side faces (screen x below 40 or above 120), |z| > y on the top
    // and bottom (screen y below 20 or above 100).
    CRECamera camera;
    camera.SetViewport(0, 0, std::uint32_t(m_width), std::uint32_t(m_height));
    camera.SetFrustum(-2, 2, -1.5f, 1.5f, 1, 1000);
    CREMatrix view;
    view.Set(1, 0, 0, -700, 0, 1, 0, 300, 0, 0, 1, -50, 0, 0, 0, 1);
    camera.modelView = CRETransform(view);
    Frame(0, 0, 0);
    dev->BeginScene();
    sky->Render(camera);
    dev->EndScene();

    const struct
    {
        int x, y, face;
    } probes[] = {{80, 60, 4}, {70, 50, 4}, {10, 60, 3}, {150, 60, 2}, {80, 5, 0}, {80, 115, 1}, {30, 60, 3}};
    for (const auto& p : probes)
        EXPECT_TRUE(Near(Pixel(p.x, p.y), colours[p.face], 8)) << p.x << "," << p.y << " face " << p.face;
}
} // namespace
