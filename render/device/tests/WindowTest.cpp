#include "DeviceFixture.h"

#include "plat/Canvas.h"
#include "plat/Font.h"
#include "plat/Window.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Window, EventsArriveInOrderForTheirWindowAndHandlesAreChecked)
{
    auto window = plat::Window::Create("events", 100, 80, plat::Window::Resizable);
    ASSERT_TRUE(window) << plat::Window::LastError();
    EXPECT_EQ(plat::Window::FromHandle(window->Handle()), window.get());
    EXPECT_EQ(plat::Window::FromHandle(reinterpret_cast<HWND>(window.get() + 1)), nullptr);
    EXPECT_EQ(plat::Window::FromHandle(nullptr), nullptr);
    EXPECT_FALSE(plat::Window::Create("bad", 0, 10));

    window->SetClientSize(200, 150);
    std::vector<plat::WindowEvent> events;
    plat::WindowEvent e;
    while (plat::Window::PollEvent(e))
        events.push_back(e);
    const plat::WindowEvent* resized = nullptr;
    for (const plat::WindowEvent& ev : events)
        if (ev.type == plat::WindowEventType::Resized)
            resized = &ev;
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->window, window->Handle());
    EXPECT_EQ(resized->a, 200);
    EXPECT_EQ(resized->b, 150);
    int w = 0, h = 0;
    window->ClientSize(w, h);
    EXPECT_EQ(w, 200);

    // Events of a window that is gone are dropped with it.
    window->SetClientSize(120, 90);
    const HWND stale = window->Handle();
    window.reset();
    while (plat::Window::PollEvent(e))
        EXPECT_NE(e.window, stale);
    EXPECT_EQ(plat::Window::FromHandle(stale), nullptr);
}

// A window painted from memory while a device draws on its context: the picture shows exactly,
// and the device's target and states are as they were, so its next frame is the same as before.
TEST_F(DeviceFixture, APictureFromMemoryShowsExactlyAndLeavesTheDeviceAsItWas)
{
    const auto drawFrame = [this]
    {
        Frame(0, 0, 1);
        dev->SetZBufferState(true, true, 4);
        dev->SetAlphaBlend(true, 5, 6); // source alpha, one minus source alpha
        Quad(20, 20, 60, 40, 0x80FF0000, 0.5f);
        Quad(40, 30, 60, 40, 0xFF00FF00, 0.9f); // behind the first quad where they overlap
    };
    drawFrame();
    const std::vector<Rgb> before = Snapshot();
    ASSERT_FALSE(before.empty());

    plat::Canvas picture(m_width, m_height, 0x102030);
    const plat::Font* font = plat::Font::System();
    ASSERT_NE(font, nullptr);
    picture.DrawText(*font, u"Ludex", 5, 5, 0xFFFFFF);
    for (int y = 60; y < 70; ++y)
        for (int x = 100; x < 120; ++x)
            picture.Pixels()[y * m_width + x] = 0xFF8000;
    ASSERT_TRUE(m_window->Paint(picture));
    plat::Canvas shown(0, 0);
    ASSERT_TRUE(m_window->ReadPicture(shown));
    ASSERT_EQ(shown.Width(), m_width);
    ASSERT_EQ(shown.Height(), m_height);
    int differences = 0;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            differences += shown.Pixel(x, y) != picture.Pixel(x, y);
    EXPECT_EQ(differences, 0);
    EXPECT_NE(shown.Pixel(6, 12), 0x102030u) << "the text";

    // The device's target was not disturbed, and the same frame drawn again comes out the same.
    EXPECT_EQ(Snapshot().size(), before.size());
    drawFrame();
    const std::vector<Rgb> after = Snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_TRUE(Near(after[i], before[i], 0)) << "pixel " << i % m_width << "," << i / m_width;
    ASSERT_TRUE(dev->Present());
    ASSERT_TRUE(m_window->ReadPicture(shown));
    const Rgb blended = before[std::size_t(25) * m_width + 25];
    const std::uint32_t want =
        std::uint32_t(blended.r) << 16 | std::uint32_t(blended.g) << 8 | std::uint32_t(blended.b);
    EXPECT_EQ(shown.Pixel(25, 25), want);
    EXPECT_EQ(shown.Pixel(2, 2), 0x0000FFu);
}
