// The input handler on SDL2: an event watch sees every event as it enters SDL's queue, so the
// handler needs no share of the program's own event loop.
#pragma once

#include "IEingabor.h"

#include <mutex>
#include <set>
#include <vector>

union SDL_Event;

class CEingabor : public IEingabor
{
public:
    CEingabor() = default;
    ~CEingabor();
    CEingabor(const CEingabor&) = delete;
    CEingabor& operator=(const CEingabor&) = delete;

    HRESULT Init(HWND window, HINSTANCE instance, int exclusive) override;
    void SetFocus(bool focus) override;
    const SInputEvent* GetEvents(DWORD time, DWORD* count) override;
    bool GetInputState() override;

    // Called by the event watch for every event; public for the watch only.
    void OnEvent(const SDL_Event& event);

private:
    void Uninit();
    void Add(DWORD kind, DWORD sub, DWORD data1, DWORD data2);

    std::mutex m_mutex; // the watch runs on whichever thread pushes or pumps events
    bool m_bInitialized = false;
    bool m_bFocus = false;
    std::vector<SInputEvent> m_pending;
    std::vector<SInputEvent> m_frame;
    DWORD m_frameTime = 0;
    bool m_bHaveFrame = false;
    std::set<DWORD> m_heldKeys;
};
