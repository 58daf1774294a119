// The thread's message queue in place of the Win32 one: posted messages, messages registered by
// name, PeekMessage/GetMessage, the quit message and window procedures that Dispatch calls.
//
// The queue itself knows no windowing system. A program with windows installs a source that
// moves the system's events into the queue (and can block until one arrives); without a source
// the queue is a plain in-process queue, which is what tests use.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <functional>

namespace plat
{
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
// Registered messages take ids from this range, as on Windows.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM SIZE_MAXHIDE = 4;

struct Message
{
    HWND window = nullptr;
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0; // the millisecond clock when the message was posted
};

using WindowProc = std::function<LRESULT(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;

class PLAT_API MessageQueue
{
public:
    // Moves waiting system events into the queue. With wait set it blocks until at least one
    // event arrived (or returns at once when it cannot wait).
    using Source = std::function<void(bool wait)>;

    // The process's queue (the host runs on one thread).
    static MessageQueue& Current();

    // RegisterWindowMessage: the same name (any letter case) gives the same id in the range
    // 0xC000..0xFFFF; 0 for a null or empty name or when the range is used up.
    static UINT RegisterMessage(const char* name);

    // Thread-safe; a waiting Get wakes up.
    void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_QUIT with the exit code, handed out once every message posted before it has been taken.
    void PostQuit(int exitCode);

    // PeekMessage: false when no message waits; remove takes it out of the queue.
    bool Peek(Message& out, bool remove);
    // GetMessage: waits for a message; false for WM_QUIT (which is still written to out).
    bool Get(Message& out);

    void SetSource(Source source);

    // The window procedure of a window; an empty procedure removes it.
    void SetWindowProc(HWND window, WindowProc proc);
    // Calls the message's window procedure; 0 for a message without window or procedure.
    LRESULT Dispatch(const Message& message);
    // SendMessage: calls the window procedure at once.
    LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Messages waiting, the quit message not counted.
    std::size_t Size() const;
    // Drops every waiting message, the quit message and the source (between tests).
    void Clear();

    struct Impl;

private:
    MessageQueue();
    ~MessageQueue();
    Impl* m_impl;
};
} // namespace plat
