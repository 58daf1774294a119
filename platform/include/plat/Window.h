// Top-level windows on SDL2, with their OpenGL context and a queue of the events they received.
// A window is handed to other modules as an HWND; FromHandle turns it back and refuses handles
// that name no live window.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat
{
class Canvas;

enum class WindowEventType : std::uint32_t
{
    Close,
    Resized,
    Shown,
    Hidden,
    FocusGained,
    FocusLost,
    KeyDown,
    KeyUp,
    MouseMove,
    MouseDown,
    MouseUp,
    MouseWheel,
    Quit,
};

// The mouse buttons of MouseDown and MouseUp events.
enum MouseButton : std::int32_t
{
    MouseLeft = 1,
    MouseMiddle = 2,
    MouseRight = 3,
    MouseX1 = 4,
    MouseX2 = 5,
};

struct WindowEvent
{
    WindowEventType type = WindowEventType::Quit;
    // Null for events of the application (Quit) and for those that name no live window.
    HWND window = nullptr;
    std::int32_t a = 0; // width, key code (plat/Keys.h), x or wheel x
    std::int32_t b = 0; // height, virtual key code, y or wheel y
    // The MouseButton (MouseDown, MouseUp), or the buttons held (MouseMove: bit button - 1 each).
    std::int32_t c = 0;
    // MouseMove: how far the mouse moved since the last move event.
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// Sees each event as it enters the system's queue (below).
using EventWatch = void (*)(void* context, const WindowEvent& event);

struct GLContext__;
using GLContextHandle = GLContext__*;

class PLAT_API Window
{
public:
    enum Flags : std::uint32_t
    {
        Hidden = 1,
        Resizable = 2,
        Fullscreen = 4,
        // With its frame, the window is cut to the size of the screen and centred on it.
        Centred = 8,
    };

    // Null when the windowing system refuses (the reason is in LastError).
    static std::unique_ptr<Window> Create(const char* title, int width, int height, std::uint32_t flags = 0);
    static Window* FromHandle(HWND handle);
    static std::string LastError();

    // Takes the next event of any window (PeekMessage); the system's queue is pumped first.
    // False when none.
    static bool PollEvent(WindowEvent& event);
    // Waits until the system's queue holds an event, at most the given time in milliseconds
    // (MsgWaitForMultipleObjects); false when none came.
    static bool WaitEvent(int milliseconds);
    // Calls the watch with each event as it enters the system's queue, on the thread that puts
    // it there (pumping or pushing), before PollEvent hands it out; a handler of input sees the
    // events without a share of the program's own loop. The event system is held while a watch
    // is. False when the event system cannot be started.
    static bool AddEventWatch(EventWatch watch, void* context);
    // Ends a watch added with the same two arguments; once it returns the watch is not called.
    static void RemoveEventWatch(EventWatch watch, void* context);
    // Whether a key (its key code, plat/Keys.h) is held down, as the events pumped so far tell:
    // down from its key-down event to its key-up event, up again for every key when a window
    // loses focus.
    static bool IsKeyDown(std::int32_t key);
    // GetAsyncKeyState: whether a key of this virtual key code is held down, as IsKeyDown tells.
    static bool IsVirtualKeyDown(std::int32_t virtualKey);
    // ShowCursor: whether the system's mouse cursor shows over the windows.
    static void ShowCursor(bool shown);

    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const;
    void ClientSize(int& width, int& height) const;
    // The top left of the window's frame on the screen.
    void Position(int& x, int& y) const;
    void SetClientSize(int width, int height);
    // Where the system's mouse cursor is, in client coordinates of this window: below 0 or past
    // the client size when the cursor is outside.
    void CursorPosition(int& x, int& y) const;
    // Puts the system's mouse cursor at a client position of this window.
    void MoveCursor(int x, int y);
    // The drawable size of the context in pixels (equal to the client size without scaling).
    void DrawableSize(int& width, int& height) const;
    void Show(bool visible);
    bool IsVisible() const;
    void SetTitle(const char* title);
    int DisplayIndex() const;
    // Fullscreen at the given mode of the window's display; false when the system refuses.
    bool SetFullscreen(bool fullscreen, int width = 0, int height = 0);
    bool IsFullscreen() const;

    // The window's OpenGL 2.1 compatibility context, made on first use and kept for the life
    // of the window; null when it cannot be made.
    GLContextHandle GLContext();
    bool MakeCurrent();
    void SwapBuffers();
    // Entry points beyond OpenGL 1.1.
    static void* GLProcAddress(const char* name);

    // Shows a picture made in memory at the client area's top left, the rest black, as a window
    // paints itself while no render device draws in it. Goes through the window's context and
    // leaves its state and bindings (a render device's target among them) as they were. False
    // when the context cannot be made current.
    bool Paint(const Canvas& picture);
    // What the window shows now, at its drawable size.
    bool ReadPicture(Canvas& picture);

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The video system is shared; each user holds it while it needs displays or windows.
PLAT_API bool AcquireVideo();
PLAT_API void ReleaseVideo();
} // namespace plat
