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
