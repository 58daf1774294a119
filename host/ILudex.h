// ILudex: what the window procedure and outside components call of the host. The slot order is
// the binary interface: never reorder.
#pragma once

#include <plat/WinTypes.h>

// Returns non-zero while the game is to stay suspended.
using LudexSuspendCallback = BYTE (*)(void* context);

class ILudex
{
public:
    // One step of the host: a frame, a test-mode frame or the suspend callback.
    virtual void Tick() = 0;
    // Asks for a suspension; the game resumes at the tick after the callback returns 0 and then
    // activates the resume object (unless null). Returns the host window.
    virtual HWND SetSuspendCallback(LudexSuspendCallback callback, GUID resumeObject, void* context) = 0;
    virtual void SetActive(bool active) = 0;
    virtual void SetFocus(bool focus) = 0;
    virtual void Screenshot() = 0;
    virtual void Quit() = 0;
    virtual DWORD StoreValue(DWORD value) = 0;
    // Restarts the game with another start object; the game's progress is discarded.
    virtual bool Restart(const char* startObject) = 0;

protected:
    ~ILudex() = default;
};
