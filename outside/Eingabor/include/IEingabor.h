// IEingabor: the input handler's interface, registered into the runtime as its input device.
// Keyboard and mouse input arrive as time-stamped events; each frame's callers (the GUI, the
// input dispatcher, the motion master) ask for the events of the frame's game time and all see
// the same array. The runtime marks the start of each of its frames, so that frames whose game
// time stands still (a pause) still get their own events. The order of the operations is the
// binary interface: never reorder them.
#pragma once

#include <plat/WinTypes.h>

#include <cstdint>

// One input event: five 32-bit values, in this order.
struct SInputEvent
{
    DWORD kind; // 1 mouse, 2 key
    DWORD sub;  // see below
    DWORD data1;
    DWORD data2;
    DWORD time; // the millisecond clock when the event arrived
};
static_assert(sizeof(SInputEvent) == 20, "an input event is five 32-bit values");

enum eINPUTKIND : DWORD
{
    INPUTKIND_MOUSE = 1,
    INPUTKIND_KEY = 2,
};

// Mouse moves carry their x and y deltas (as signed values) in data1 and data2, the wheel its
// delta in data1; key events the DirectInput key code in data1.
enum eINPUTSUB : DWORD
{
    INPUTSUB_MOVE = 1,
    INPUTSUB_LEFTDOWN = 2,
    INPUTSUB_LEFTUP = 3,
    INPUTSUB_RIGHTDOWN = 4,
    INPUTSUB_RIGHTUP = 5,
    INPUTSUB_KEYDOWN = 6,
    INPUTSUB_KEYUP = 7,
    INPUTSUB_WHEEL = 8,
    INPUTSUB_MIDDLEDOWN = 9,
    INPUTSUB_MIDDLEUP = 10,
};

class IEingabor
{
public:
    // Starts collecting input of the window; exclusive is accepted and not used. Negative on
    // failure (no input system).
    virtual HRESULT Init(HWND window, HINSTANCE instance, int exclusive) = 0;
    // Without focus no input is collected, and keys held when the focus went are released.
    virtual void SetFocus(bool focus) = 0;
    // The events of the frame of the given game time: a new time, or the first call after
    // BeginFrame, closes the frame and hands out everything that arrived since the last frame;
    // the same time again within the frame gives the same array, which stays valid until the
    // frame closes. Never null; count may be null.
    virtual const SInputEvent* GetEvents(DWORD time, DWORD* count) = 0;
    // True while the handler has the focus and collects input.
    virtual bool GetInputState() = 0;
    // Called by the runtime at the start of every frame, paused or not: the next GetEvents
    // closes the frame even when the game time has not moved. A device that is never told
    // groups by game time alone.
    virtual void BeginFrame() {}

protected:
    ~IEingabor() = default;
};

// The module's export, bound by name.
using GetEingaborFn = IEingabor* (*)();
