// The input handler on the platform's windows: an event watch sees every event as it enters the
// system's queue, so the handler needs no share of the program's own event loop. In place of the devices it can play an
// input recording (LUDEX_INPUT_PLAY names the file), and it can write one of what a person plays
// (LUDEX_INPUT_RECORD); both are chosen anew by each Init.
#pragma once

#include "CInputRecording.h"
#include "IEingabor.h"

#include <plat/Window.h>

#include <mutex>
#include <set>
#include <vector>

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
    void BeginFrame() override;

    // Called by the event watch for every event; public for the watch only.
    void OnEvent(const plat::WindowEvent& event);

private:
    void Uninit();
    void Add(DWORD kind, DWORD sub, DWORD data1, DWORD data2);
    // The events of a new frame at the given time since the first frame.
    void TakePlayedEvents(DWORD since);
    void RecordFrame(DWORD since);

    std::mutex m_mutex; // the watch runs on whichever thread pushes or pumps events
    bool m_bInitialized = false;
    bool m_bFocus = false;
    std::vector<SInputEvent> m_pending;
    std::vector<SInputEvent> m_frame;
    DWORD m_frameTime = 0;
    bool m_bHaveFrame = false;
    bool m_bFrameBegun = false; // the runtime began a frame that has not been handed out
    std::set<DWORD> m_heldKeys;
    bool m_bWatching = false;
    // The first frame's time, from which the stamps of a recording count, and the last frame's.
    bool m_bHaveStart = false;
    DWORD m_startTime = 0;
    DWORD m_lastSince = 0;
    bool m_bPlaying = false;
    std::vector<SRecordedEvent> m_played;
    std::size_t m_nextPlayed = 0;
    CInputRecorder m_recorder;
};
