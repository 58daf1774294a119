// The host's services on the platform layers: its window and the keyboard, the render
// engine's device selection, the error box. The window's events become the window messages
// the host's window procedure handles.
#include "CHostServices.h"
#include "CHostSettings.h"
#include "CStatusList.h"

#include "Pixelwerk.h"

#include <plat/Canvas.h>
#include <plat/Font.h>
#include <plat/MessageQueue.h>
#include <plat/Window.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#ifdef LUDEX_HAVE_DIALOG
#include "CLauncher.h"

#include <plat/Dialog.h>
#endif

namespace
{
std::map<HWND, std::unique_ptr<plat::Window>>& Windows()
{
    static std::map<HWND, std::unique_ptr<plat::Window>> windows;
    return windows;
}

void PostWindowEvent(const plat::WindowEvent& event)
{
    plat::MessageQueue& queue = plat::MessageQueue::Current();
    using plat::WindowEventType;
    switch (event.type)
    {
    case WindowEventType::Close:
        queue.Post(event.window, plat::WM_CLOSE, 0, 0);
        break;
    case WindowEventType::Resized:
        queue.Post(event.window, plat::WM_SIZE, plat::SIZE_RESTORED, LPARAM((event.b << 16) | (event.a & 0xFFFF)));
        break;
    case WindowEventType::Hidden:
        queue.Post(event.window, plat::WM_SIZE, plat::SIZE_MINIMIZED, 0);
        break;
    case WindowEventType::Shown:
        queue.Post(event.window, plat::WM_SIZE, plat::SIZE_RESTORED, 0);
        queue.Post(event.window, plat::WM_PAINT, 0, 0);
        break;
    case WindowEventType::FocusGained:
        queue.Post(event.window, plat::WM_SETFOCUS, 0, 0);
        break;
    case WindowEventType::FocusLost:
        queue.Post(event.window, plat::WM_KILLFOCUS, 0, 0);
        break;
    case WindowEventType::KeyDown:
        queue.Post(event.window, plat::WM_KEYDOWN, WPARAM(event.b), 0);
        break;
    case WindowEventType::Quit:
        // The system asks to end: the host's window closes as when its close box is clicked.
        for (const auto& entry : Windows())
            queue.Post(entry.first, plat::WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

void PumpWindowEvents(bool wait)
{
    if (wait)
        plat::Window::WaitEvent(100);
    plat::WindowEvent event;
    while (plat::Window::PollEvent(event))
        PostWindowEvent(event);
}

HWND CreateHostWindow(const char* title, bool fullscreen, int width, int height)
{
    std::unique_ptr<plat::Window> window =
        plat::Window::Create(title, width, height, fullscreen ? plat::Window::Fullscreen : plat::Window::Centred);
    if (!window)
    {
        std::fprintf(stderr, "Ludex: the window cannot be made: %s\n", plat::Window::LastError().c_str());
        return nullptr;
    }
    const HWND handle = window->Handle();
    // The cursor is invisible over a fullscreen window. A windowed one is shown at once, erased
    // with its black background until the status list paints on it.
    if (fullscreen)
        plat::Window::ShowCursor(false);
    else
        window->Paint(plat::Canvas(width, height, CStatusList::kBackground));
    Windows()[handle] = std::move(window);
    plat::MessageQueue::Current().SetSource(PumpWindowEvents);
    return handle;
}

void DestroyHostWindow(HWND handle)
{
    Windows().erase(handle);
    if (Windows().empty())
        plat::MessageQueue::Current().SetSource(nullptr);
}

bool KeyDown(int virtualKey)
{
    return plat::Window::IsVirtualKeyDown(virtualKey);
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text)
    {
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        else
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
    return out;
}

void ShowErrorBox(const std::u16string& text, const std::u16string& title)
{
    const std::string message = Utf8(text);
    std::fprintf(stderr, "%s: %s\n", Utf8(title).c_str(), message.c_str());
#ifdef LUDEX_HAVE_DIALOG
    if (!plat::AutomaticRun())
        plat::Dialog::MessageBox(Utf8(title).c_str(), message.c_str(), plat::Dialog::IconStop);
#endif
}

// The lines also go to the debug output, once for each change.
void PrintStatus(const CStatusList& list)
{
    static std::string printed;
    std::string line;
    for (int i = 0; i < CStatusList::kLineCount; ++i)
        line += std::string(list.IsGreen(i) ? "[+]" : "[ ]") + list.Name(i) + " ";
    if (line == printed)
        return;
    printed = line;
    std::fprintf(stderr, "Ludex: %s\n", line.c_str());
}

// The window erased with its black background and the names written on it with the system
// font, green once their step succeeded and grey before.
void PaintStatus(const CStatusList& list)
{
    plat::Window* window = plat::Window::FromHandle(list.window);
    const plat::Font* font = plat::Font::System();
    if (!window || !font)
        return;
    int width = 0, height = 0;
    window->ClientSize(width, height);
    plat::Canvas canvas(width, height, CStatusList::kBackground);
    for (int i = 0; i < CStatusList::kLineCount; ++i)
    {
        canvas.DrawText(*font, plat::Font::FromCp1252(list.Name(i)), CStatusList::LineX(), CStatusList::LineY(i),
                        list.IsGreen(i) ? CStatusList::kGreen : CStatusList::kGrey);
    }
    window->Paint(canvas);
}

void ShowStatus(const CStatusList& list)
{
    PrintStatus(list);
    PaintStatus(list);
}

bool RunLauncher(CHostDialogData& data)
{
#ifdef LUDEX_HAVE_DIALOG
    return plat::AutomaticRun() || RunLauncherDialog(data, [](int id) { return RESelectDevice(id); });
#else
    (void)data;
    return true;
#endif
}
} // namespace

CHostServices CHostServices::Platform()
{
    CHostServices services;
    services.createWindow = CreateHostWindow;
    services.destroyWindow = DestroyHostWindow;
    services.selectDevice = [](int id) { return RESelectDevice(id); };
    services.utility = [] { return REU; };
    services.keyDown = KeyDown;
    services.errorBox = ShowErrorBox;
    services.launcher = RunLauncher;
    services.showStatus = ShowStatus;
    return services;
}
