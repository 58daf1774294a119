/*
 * Opens windows on SDL and turns SDL's events into WindowEvents. A window takes a hold on the
 * video system when created and gives it back when destroyed; its GL context comes with the first
 * use. PollEvent drains SDL's queue through Translate, updates the key state and stores the
 * results in one queue shared by the windows, from which callers take one event at a time. Event
 * watches get the same translation straight from SDL, past that queue. The window table, the queue
 * and the key state are process-wide and guarded by g_lock, which is not recursive.
 */
#include "plat/Window.h"

#include "KeyTable.h"
#include "plat/Keys.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

namespace plat
{
namespace
{
std::mutex g_lock;
// Holds on the video system, one per live Window; SDL video runs while this is above zero.
int g_videoUsers = 0;
// Non-owning. A handle is valid exactly while its window is in this set.
std::set<Window*> g_windows;
std::deque<WindowEvent> g_events;
std::string g_lastError;
// Keys as KeyFromScancode gives them, not virtual keys. Zero is never stored.
std::set<std::int32_t> g_keysDown;

// The key state follows the events in the order the system delivered them.
void TrackKeys(const WindowEvent& event)
{
    // Auto-repeat sends KeyDown again for a held key; the set takes it once, so a single KeyUp
    // clears it. Losing the focus empties the set, so that no key stays down because its release
    // went elsewhere.
    if (event.type == WindowEventType::KeyDown && event.a != 0)
        g_keysDown.insert(event.a);
    else if (event.type == WindowEventType::KeyUp)
        g_keysDown.erase(event.a);
    else if (event.type == WindowEventType::FocusLost)
        g_keysDown.clear();
}
} // namespace

struct Window::Impl
{
    SDL_Window* window = nullptr;
    // Null until GLContext() first succeeds.
    SDL_GLContext context = nullptr;
};

// Each success must be paired with one ReleaseVideo. When video itself fails to start, the count
// stays as it was and nothing is owed. A GL library that does not load is only noted in
// g_lastError: the hold still counts and the call succeeds.
bool AcquireVideo()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_videoUsers == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        g_lastError = SDL_GetError();
        return false;
    }
    // Held for as long as the video system is: SDL would otherwise unload the GL driver with
    // every last window, and load it again with the next.
    if (g_videoUsers == 0 && SDL_GL_LoadLibrary(nullptr) != 0)
        g_lastError = SDL_GetError();
    ++g_videoUsers;
    return true;
}

void ReleaseVideo()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // With two windows the first release takes the count from 2 to 1 and leaves SDL running; the
    // second reaches 0 and shuts it down. A call at 0 does nothing. GL goes first, as it belongs
    // to the video driver.
    if (g_videoUsers > 0 && --g_videoUsers == 0)
    {
        SDL_GL_UnloadLibrary();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

namespace
{
// Centres the outer frame, not the client area, while SDL takes the client area's position, hence
// the added left and top. Client 800x600 with borders of 8 left, 8 right, 30 top and 8 bottom on a
// 1920x1080 screen at 0,0: the frame is 816x638, so the client area goes to 552 + 8 = 560 and 221
// + 30 = 251.
void PlaceOnScreen(SDL_Window* window, int width, int height)
{
    // SDL answers a negative index on failure; the first display is used then.
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(display, &screen) != 0 || screen.w <= 0 || screen.h <= 0)
        return;
    // The frame is known once the window exists, and only where the window system tells.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // A frame larger than the screen is cut to it and the client area pays for the borders: with
    // the same borders, a 1920x1080 client shrinks to 1904x1042. The lower limit of 1 keeps the
    // size valid for SDL.
    const int outerWidth = std::min(width + left + right, screen.w);
    const int outerHeight = std::min(height + top + bottom, screen.h);
    const int clientWidth = std::max(outerWidth - left - right, 1);
    const int clientHeight = std::max(outerHeight - top - bottom, 1);
    if (clientWidth != width || clientHeight != height)
        SDL_SetWindowSize(window, clientWidth, clientHeight);
    SDL_SetWindowPosition(window, screen.x + (screen.w - outerWidth) / 2 + left,
                          screen.y + (screen.h - outerHeight) / 2 + top);
}
} // namespace

// Returns null on failure, with the reason in LastError(). Once AcquireVideo has succeeded, a
// failure must give the hold back; on success the new Window owns it and its destructor releases
// it.
std::unique_ptr<Window> Window::Create(const char* title, int width, int height, std::uint32_t flags)
{
    if (width <= 0 || height <= 0)
    {
        g_lastError = "window size must be positive";
        return nullptr;
    }
    if (!AcquireVideo())
        return nullptr;
    // The context is asked for before the window exists: SDL reads these at creation.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 sdlFlags = SDL_WINDOW_OPENGL;
    sdlFlags |= (flags & Hidden) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (flags & Resizable)
        sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (flags & Fullscreen)
        sdlFlags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* w =
        SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, sdlFlags);
    if (!w)
    {
        g_lastError = SDL_GetError();
        ReleaseVideo();
        return nullptr;
    }
    if (flags & Centred)
        PlaceOnScreen(w, width, height);
    auto impl = std::make_unique<Impl>();
    impl->window = w;
    std::unique_ptr<Window> window(new Window(std::move(impl)));
    // The way back from an SDL window to ours: HandleOf looks up this same name to find the window
    // of an event.
    SDL_SetWindowData(w, "plat", window.get());
    // Locked only now: AcquireVideo and ReleaseVideo take the same mutex, and holding it across
    // them would deadlock.
    std::lock_guard<std::mutex> guard(g_lock);
    g_windows.insert(window.get());
    return window;
}

Window::Window(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// The window leaves the table and the queue first, so neither FromHandle nor PollEvent can hand
// out its handle afterwards. Then the context goes before the window it was made for, and the
// video hold last, since both need SDL video running.
Window::~Window()
{
    {
        // The inner block ends this lock before ReleaseVideo takes it again.
        std::lock_guard<std::mutex> guard(g_lock);
        g_windows.erase(this);
        // Events without a window, such as Quit, stay queued.
        for (auto it = g_events.begin(); it != g_events.end();)
            it = it->window == Handle() ? g_events.erase(it) : it + 1;
    }
    if (m_impl->context)
        SDL_GL_DeleteContext(m_impl->context);
    SDL_DestroyWindow(m_impl->window);
    ReleaseVideo();
}

Window* Window::FromHandle(HWND handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The pointer is only compared, not followed, until the set confirms it, so a null or outdated
    // handle gives null.
    auto* window = reinterpret_cast<Window*>(handle);
    return g_windows.count(window) ? window : nullptr;
}

std::string Window::LastError()
{
    return g_lastError;
}

HWND Window::Handle() const
{
    return reinterpret_cast<HWND>(const_cast<Window*>(this));
}

void Window::ClientSize(int& width, int& height) const
{
    SDL_GetWindowSize(m_impl->window, &width, &height);
}

// Gives the corner of the outer frame. SDL reports the client area's corner, so the borders are
// taken off: a client area at 560,251 with borders of 8 and 30 gives 552,221. Where the borders
// are unknown, both corners count as the same.
void Window::Position(int& x, int& y) const
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m_impl->window, &top, &left, &bottom, &right) != 0)
        top = left = 0;
    SDL_GetWindowPosition(m_impl->window, &x, &y);
    x -= left;
    y -= top;
}

void Window::CursorPosition(int& x, int& y) const
{
    x = y = 0;
    // Over the window the system's own record of the cursor is in its client coordinates. A
    // display that knows the pointer anywhere on the screen answers elsewhere; one that does not
    // (offscreen, Wayland) knows the cursor only as last seen over a window, in that window's
    // client coordinates, which is its answer then.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool wholeScreen = driver && (SDL_strcmp(driver, "x11") == 0 || SDL_strcmp(driver, "windows") == 0 ||
                                        SDL_strcmp(driver, "cocoa") == 0);
    if (SDL_GetMouseFocus() == m_impl->window || !wholeScreen)
    {
        SDL_GetMouseState(&x, &y);
        return;
    }
    int screenX = 0, screenY = 0, clientX = 0, clientY = 0;
    // Screen coordinates less the client area's corner: a cursor at 700,400 over a client area at
    // 560,251 gives 140,149. Left of or above the client area the result is negative.
    SDL_GetGlobalMouseState(&screenX, &screenY);
    SDL_GetWindowPosition(m_impl->window, &clientX, &clientY);
    x = screenX - clientX;
    y = screenY - clientY;
}

void Window::MoveCursor(int x, int y)
{
    SDL_WarpMouseInWindow(m_impl->window, x, y);
}

void Window::SetClientSize(int width, int height)
{
    SDL_SetWindowSize(m_impl->window, width, height);
}

void Window::DrawableSize(int& width, int& height) const
{
    SDL_GL_GetDrawableSize(m_impl->window, &width, &height);
}

void Window::Show(bool visible)
{
    if (visible)
        SDL_ShowWindow(m_impl->window);
    else
        SDL_HideWindow(m_impl->window);
}

bool Window::IsVisible() const
{
    return (SDL_GetWindowFlags(m_impl->window) & SDL_WINDOW_SHOWN) != 0;
}

void Window::SetTitle(const char* title)
{
    SDL_SetWindowTitle(m_impl->window, title ? title : "");
}

int Window::DisplayIndex() const
{
    return SDL_GetWindowDisplayIndex(m_impl->window);
}

// The size matters only when entering full screen with both values positive; otherwise the window
// keeps the display mode it had.
bool Window::SetFullscreen(bool fullscreen, int width, int height)
{
    if (fullscreen && width > 0 && height > 0)
    {
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        SDL_DisplayMode closest{};
        // The mode has to be set before the switch, which applies it. If no mode fits or it is
        // refused, the call returns with the full-screen state untouched.
        if (!SDL_GetClosestDisplayMode(DisplayIndex() < 0 ? 0 : DisplayIndex(), &want, &closest) ||
            SDL_SetWindowDisplayMode(m_impl->window, &closest) != 0)
        {
            g_lastError = SDL_GetError();
            return false;
        }
    }
    if (SDL_SetWindowFullscreen(m_impl->window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0)
    {
        g_lastError = SDL_GetError();
        return false;
    }
    return true;
}

bool Window::IsFullscreen() const
{
    return (SDL_GetWindowFlags(m_impl->window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Created once and kept until the window is destroyed. A failed attempt leaves the context null,
// so the next call tries again.
GLContextHandle Window::GLContext()
{
    if (!m_impl->context)
    {
        m_impl->context = SDL_GL_CreateContext(m_impl->window);
        if (!m_impl->context)
            g_lastError = SDL_GetError();
    }
    return static_cast<GLContextHandle>(m_impl->context);
}

bool Window::MakeCurrent()
{
    return GLContext() && SDL_GL_MakeCurrent(m_impl->window, m_impl->context) == 0;
}

void Window::SwapBuffers()
{
    SDL_GL_SwapWindow(m_impl->window);
}

void* Window::GLProcAddress(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

namespace
{
HWND HandleOf(Uint32 windowId)
{
    // The dialogs' windows are SDL's own, without a window of ours.
    SDL_Window* w = SDL_GetWindowFromID(windowId);
    auto* window = w ? static_cast<Window*>(SDL_GetWindowData(w, "plat")) : nullptr;
    return window ? window->Handle() : nullptr;
}

// A button without a match gives 0; its event is still delivered.
std::int32_t ButtonOf(Uint8 button)
{
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return MouseLeft;
    case SDL_BUTTON_MIDDLE:
        return MouseMiddle;
    case SDL_BUTTON_RIGHT:
        return MouseRight;
    case SDL_BUTTON_X1:
        return MouseX1;
    case SDL_BUTTON_X2:
        return MouseX2;
    default:
        return 0;
    }
}

// Returns false for events that have no counterpart here; out may be partly filled then and must
// not be used. It touches no shared state, so both PollEvent and the watches can call it without
// g_lock.
bool Translate(const SDL_Event& e, WindowEvent& out)
{
    switch (e.type)
    {
    case SDL_QUIT:
        out = {WindowEventType::Quit, nullptr};
        return true;
    case SDL_WINDOWEVENT:
        out.window = HandleOf(e.window.windowID);
        switch (e.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE:
            out.type = WindowEventType::Close;
            break;
        // SDL sends this one for size changes made by the program as well as by the user.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.type = WindowEventType::Resized;
            out.a = e.window.data1;
            out.b = e.window.data2;
            break;
        case SDL_WINDOWEVENT_SHOWN:
            out.type = WindowEventType::Shown;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            out.type = WindowEventType::Hidden;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.type = WindowEventType::FocusGained;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.type = WindowEventType::FocusLost;
            break;
        default:
            return false;
        }
        // A window event needs a window of ours. Key and mouse events below pass even with a null
        // handle.
        return out.window != nullptr;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        // The scancode names the key's place on the keyboard, whatever the layout. The event
        // carries the key in a, which TrackKeys uses, and its virtual key next to it.
        const DWORD key = KeyFromScancode(e.key.keysym.scancode);
        out = {e.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp, HandleOf(e.key.windowID),
               std::int32_t(key), std::int32_t(VirtualKeyOf(key))};
        return true;
    }
    // Position, the buttons held, then the movement since the last event. The buttons are SDL's
    // own bit mask, not the values of ButtonOf.
    case SDL_MOUSEMOTION:
        out = {WindowEventType::MouseMove,
               HandleOf(e.motion.windowID),
               e.motion.x,
               e.motion.y,
               std::int32_t(e.motion.state),
               e.motion.xrel,
               e.motion.yrel};
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out = {e.type == SDL_MOUSEBUTTONDOWN ? WindowEventType::MouseDown : WindowEventType::MouseUp,
               HandleOf(e.button.windowID), e.button.x, e.button.y, ButtonOf(e.button.button)};
        return true;
    case SDL_MOUSEWHEEL:
        out = {WindowEventType::MouseWheel, HandleOf(e.wheel.windowID), e.wheel.x, e.wheel.y};
        return true;
    default:
        return false;
    }
}
} // namespace

// Empties SDL's queue before handing out one event: with three waiting, the first call stores
// three and returns the first. The key state is therefore ahead of the events returned: if a press
// and its release arrive together, the key already reads as up when its KeyDown is handed out.
bool Window::PollEvent(WindowEvent& event)
{
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        WindowEvent translated;
        if (Translate(e, translated))
        {
            // Locked per event and not around SDL_PollEvent, which can run the watches: one that
            // asked IsKeyDown would deadlock.
            std::lock_guard<std::mutex> guard(g_lock);
            TrackKeys(translated);
            g_events.push_back(translated);
        }
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_events.empty())
        return false;
    event = g_events.front();
    g_events.pop_front();
    return true;
}

// A null event leaves what arrived in SDL's queue for PollEvent. Events already in g_events do not
// end the wait, so drain PollEvent first. True does not promise an event from PollEvent, as
// Translate may drop what came.
bool Window::WaitEvent(int milliseconds)
{
    return SDL_WaitEventTimeout(nullptr, milliseconds) == 1;
}

namespace
{
struct SEventWatch
{
    EventWatch watch;
    void* context;
};

// The watches SDL holds; their records live until the watch ends. Guarded by its own lock, as
// the watches are added and ended outside the window table's.
std::mutex g_watchLock;
// Held by pointer because SDL keeps the record's address, which must not move when the vector
// grows.
std::vector<std::unique_ptr<SEventWatch>> g_watches;

// Runs on the thread that adds the event to SDL, before PollEvent sees it, so the key state does
// not include it yet.
int DeliverToWatch(void* record, SDL_Event* e)
{
    WindowEvent translated;
    if (Translate(*e, translated))
    {
        const auto* watch = static_cast<const SEventWatch*>(record);
        watch->watch(watch->context, translated);
    }
    // SDL ignores the result of a watch.
    return 1;
}
} // namespace

bool Window::AddEventWatch(EventWatch watch, void* context)
{
    // Each watch holds the event subsystem, so it can be added before any window exists;
    // RemoveEventWatch gives the hold back.
    if (!watch || SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return false;
    std::lock_guard<std::mutex> guard(g_watchLock);
    g_watches.push_back(std::make_unique<SEventWatch>(SEventWatch{watch, context}));
    SDL_AddEventWatch(DeliverToWatch, g_watches.back().get());
    return true;
}

// Ends one watch per call: a pair added twice is delivered twice and needs two removals. An
// unknown pair is ignored.
void Window::RemoveEventWatch(EventWatch watch, void* context)
{
    std::lock_guard<std::mutex> guard(g_watchLock);
    for (auto it = g_watches.begin(); it != g_watches.end(); ++it)
    {
        if ((*it)->watch != watch || (*it)->context != context)
            continue;
        // SDL ends a delivery under way before it lets the watch go.
        SDL_DelEventWatch(DeliverToWatch, it->get());
        g_watches.erase(it);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return;
    }
}

bool Window::IsKeyDown(std::int32_t key)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return key != 0 && g_keysDown.count(key) != 0;
}

bool Window::IsVirtualKeyDown(std::int32_t virtualKey)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The set holds keys, so each one held is converted and compared; different keys may share a
    // virtual key.
    for (const std::int32_t key : g_keysDown)
        if (virtualKey != 0 && std::int32_t(VirtualKeyOf(DWORD(key))) == virtualKey)
            return true;
    return false;
}

void Window::ShowCursor(bool shown)
{
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}
} // namespace plat
