// The GUI's dimming drawn on the real OpenGL device: over a white picture, an active child GUI
// halves the game's GUI to grey 0.5, and the open console darkens its band over the top 120 GUI
// units to 0.35 and leaves the rest white.
#include "GuiTestObjects.h"
#include "GuiWriter.h"
#include "Panelor.h"

#include "DeviceFixture.h"

#include <Pixelwerk.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
class GuiPixels : public DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        if (HasFatalFailure())
            return;
        rts.SetAsRuntime();
        RE = dev;
        gui = std::make_unique<Panelor>(NewGuid(), CLSID_Panelor, nullptr);
        rts.Track(gui.get(), "gloGUI");
        gui->SetLoading(false);
        // A tree that draws nothing: one hidden text.
        const std::string ini = guiwriter::Description({{"Hidden", {{"type", "text"}, {"rect", "0,0,10,10"}}}});
        rts.files.Add("gui.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()));
        char desc[] = "gui.ini";
        ASSERT_TRUE(gui->SetDescFile(desc));
        gui->AfterLoad();
    }
    void TearDown() override
    {
        gui.reset();
        RE = nullptr;
        DeviceFixture::TearDown();
    }
    // The GUI drawn over a white picture.
    std::vector<Rgb> DrawOverWhite()
    {
        Frame(1, 1, 1);
        dev->BeginScene();
        EXPECT_TRUE(gui->DrawGUI());
        dev->EndScene();
        return Snapshot();
    }
    static int Grey(double level) { return int(std::lround(255 * level)); }

    GuiRts rts;
    std::unique_ptr<Panelor> gui;
};

TEST_F(GuiPixels, AnActiveChildGuiHalvesThePictureUnderIt)
{
    Panelor child(NewGuid(), CLSID_Panelor, nullptr);
    rts.Add(&child, "Inventory", gui->GetHandle());
    child.SetLoading(false);
    rts.SetActive(child.GetHandle(), true);
    const std::vector<Rgb> pixels = DrawOverWhite();
    ASSERT_EQ(pixels.size(), std::size_t(m_width) * m_height);
    const int half = Grey(0.5);
    for (auto [x, y] : {std::pair{1, 1}, {158, 1}, {80, 60}, {1, 118}, {158, 118}})
        EXPECT_TRUE(Near(pixels[std::size_t(y) * m_width + x], {half, half, half}, 2)) << x << "," << y;
    rts.Remove(child.GetHandle());
}

TEST_F(GuiPixels, TheOpenConsoleDarkensItsBandOnly)
{
    gui->OnKey(41, false);
    gui->OnKey(41, true);
    ASSERT_TRUE(gui->IsConsoleOpen());
    const std::vector<Rgb> pixels = DrawOverWhite();
    ASSERT_EQ(pixels.size(), std::size_t(m_width) * m_height);
    // 120 of 768 GUI units are the top 18.75 rows of 120; the lines' text starts 20 units in.
    const int band = Grey(0.35);
    for (auto [x, y] : {std::pair{1, 1}, {1, 10}, {2, 17}})
        EXPECT_TRUE(Near(pixels[std::size_t(y) * m_width + x], {band, band, band}, 2)) << x << "," << y;
    for (auto [x, y] : {std::pair{1, 20}, {80, 60}, {158, 118}})
        EXPECT_TRUE(Near(pixels[std::size_t(y) * m_width + x], {255, 255, 255}, 2)) << x << "," << y;
}
} // namespace
