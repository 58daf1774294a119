/*
 * Turns window events into per-frame arrays of input events, and can record them to a file or play
 * them back in place of live input. Live events gather in m_pending under the mutex; the first
 * GetEvents of a frame moves them to m_frame, which then stays fixed until the next frame closes.
 * While a recording plays, live events are dropped and the frame is filled from the stored stamps
 * instead. Stamps count from the time of the first GetEvents after Init, so Init must come first
 * and a recording does not depend on absolute game time.
 */
#include "CEingabor.h"

#include <plat/Clock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr HRESULT kNoInput = HRESULT(0x80004005); // E_FAIL

void EventWatch(void* context, const plat::WindowEvent& event)
{
    static_cast<CEingabor*>(context)->OnEvent(event);
}

// Returns 0 for other buttons, which no INPUTSUB value uses, so OnEvent can take it as "ignore".
DWORD MouseButtonSub(std::int32_t button, bool down)
{
    switch (button)
    {
    case plat::MouseLeft:
        return down ? INPUTSUB_LEFTDOWN : INPUTSUB_LEFTUP;
    case plat::MouseRight:
        return down ? INPUTSUB_RIGHTDOWN : INPUTSUB_RIGHTUP;
    case plat::MouseMiddle:
        return down ? INPUTSUB_MIDDLEDOWN : INPUTSUB_MIDDLEUP;
    default:
        return 0;
    }
}
} // namespace

CEingabor::~CEingabor()
{
    Uninit();
}

HRESULT CEingabor::Init(HWND, HINSTANCE, int)
{
    const char* play = std::getenv("LUDEX_INPUT_PLAY");
    const char* record = std::getenv("LUDEX_INPUT_RECORD");
    const bool playing = play && *play;
    std::vector<SRecordedEvent> played;
    std::string error;
    // Read before anything is changed, so an unreadable recording leaves a running handler as it
    // was.
    if (playing && !CInputRecording::Read(play, &played, &error))
    {
        std::fprintf(stderr, "Eingabor: %s\n", error.c_str());
        return kNoInput;
    }
    // Init may be called again: the watch is registered once, while the state below is reset each
    // time.
    if (!m_bWatching)
    {
        if (!plat::Window::AddEventWatch(EventWatch, this))
            return kNoInput;
        m_bWatching = true;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_recorder.Close();
    if (record && *record)
    {
        if (playing)
            std::fprintf(stderr, "Eingabor: playing %s, so nothing is recorded into %s\n", play, record);
        else if (!m_recorder.Open(record, &error))
        {
            std::fprintf(stderr, "Eingabor: %s\n", error.c_str());
            return kNoInput;
        }
    }
    m_bInitialized = true;
    m_bFocus = true;
    m_pending.clear();
    m_frame.clear();
    m_heldKeys.clear();
    m_bHaveFrame = false;
    m_bFrameBegun = false;
    m_bHaveStart = false;
    m_lastSince = 0;
    m_bPlaying = playing;
    m_played = std::move(played);
    m_nextPlayed = 0;
    return S_OK;
}

// Also run by the destructor; without a registered watch it does nothing, so repeated calls are
// harmless.
void CEingabor::Uninit()
{
    if (!m_bWatching)
        return;
    // The library may be unloaded while the windows live on: the watch must not outlive it.
    plat::Window::RemoveEventWatch(EventWatch, this);
    m_bWatching = false;
    m_bInitialized = false;
    m_recorder.Close();
}

void CEingabor::SetFocus(bool focus)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A recording being played holds its own key-ups.
    if (m_bFocus && !focus && !m_bPlaying)
    {
        // The key-up events go to the window that has the focus now; without them a key held
        // when the focus went would stay down for the game.
        const std::set<DWORD> held = m_heldKeys;
        for (const DWORD key : held)
            Add(INPUTKIND_KEY, INPUTSUB_KEYUP, key, 0);
        m_heldKeys.clear();
    }
    m_bFocus = focus;
}

const SInputEvent* CEingabor::GetEvents(DWORD time, DWORD* count)
{
    // Gives callers a valid pointer when the frame is empty, since data() of an empty vector may
    // be null.
    static const SInputEvent kNone{};
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bHaveFrame || m_bFrameBegun || time != m_frameTime)
    {
        if (!m_bHaveStart)
        {
            m_startTime = time;
            m_bHaveStart = true;
        }
        // Unsigned subtraction, so the distance stays right when the game time wraps past its
        // 32-bit limit.
        const DWORD since = time - m_startTime;
        if (m_bPlaying)
            TakePlayedEvents(since);
        else
        {
            // New events go to m_pending, so the array handed out is not reallocated while callers
            // read it. Swapping also lets the two vectors reuse their memory.
            m_frame.swap(m_pending);
            m_pending.clear();
            RecordFrame(since);
        }
        m_lastSince = since;
        m_frameTime = time;
        m_bHaveFrame = true;
        m_bFrameBegun = false;
    }
    if (count)
        *count = DWORD(m_frame.size());
    return m_frame.empty() ? &kNone : m_frame.data();
}

void CEingabor::BeginFrame()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bFrameBegun = true;
}

bool CEingabor::GetInputState()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Playback counts as having input even without focus, because its events do not come from the
    // window.
    return m_bInitialized && (m_bFocus || m_bPlaying);
}

void CEingabor::TakePlayedEvents(DWORD since)
{
    m_frame.clear();
    const DWORD now = plat::Clock::Milliseconds();
    // Takes the events due by now and stops at the first later stamp, so the recording must be in
    // stamp order. With since 100, stamp 90 and a clock of 5000, the event gets time 4990.
    while (m_nextPlayed < m_played.size() && m_played[m_nextPlayed].stamp <= since)
    {
        SInputEvent event = m_played[m_nextPlayed].event;
        // On the clock the event is as far before the frame as its stamp is in the recording.
        event.time = now - (since - m_played[m_nextPlayed].stamp);
        m_frame.push_back(event);
        ++m_nextPlayed;
    }
}

void CEingabor::RecordFrame(DWORD since)
{
    if (!m_recorder.IsOpen() || m_frame.empty())
        return;
    // Each event is stamped as long before the frame as it arrived, but never as early as the
    // frame before, so that a run with the same frame times hands it out in the same frame.
    const DWORD now = plat::Clock::Milliseconds();
    // The largest age that still falls after the previous frame. With frames at 100 and 116 it is
    // 15, so an event 40 ms old is stamped 101, not 76. If the time has not advanced it is 0, and
    // the stamp equals the frame's.
    const DWORD room = since > m_lastSince ? since - m_lastSince - 1 : 0;
    std::vector<SRecordedEvent> lines;
    lines.reserve(m_frame.size());
    for (const SInputEvent& event : m_frame)
    {
        const DWORD age = std::min(DWORD(now - event.time), room);
        lines.push_back(SRecordedEvent{since - age, event});
    }
    m_recorder.Write(lines);
}

void CEingabor::OnEvent(const plat::WindowEvent& event)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bFocus || m_bPlaying)
        return;
    using plat::WindowEventType;
    switch (event.type)
    {
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp:
    {
        const DWORD key = DWORD(event.a);
        if (!key)
            return;
        const bool down = event.type == WindowEventType::KeyDown;
        // A repeated key-down leaves the set unchanged but still adds an event, so losing the
        // focus releases the key once.
        if (down)
            m_heldKeys.insert(key);
        else
            m_heldKeys.erase(key);
        Add(INPUTKIND_KEY, down ? INPUTSUB_KEYDOWN : INPUTSUB_KEYUP, key, 0);
        return;
    }
    case WindowEventType::MouseMove:
        // Negative deltas pass through DWORD unchanged in their bits: -3 becomes 0xFFFFFFFD and
        // reads back as -3 when taken as signed.
        Add(INPUTKIND_MOUSE, INPUTSUB_MOVE, DWORD(event.dx), DWORD(event.dy));
        return;
    case WindowEventType::MouseDown:
    case WindowEventType::MouseUp:
        if (const DWORD sub = MouseButtonSub(event.c, event.type == WindowEventType::MouseDown))
            Add(INPUTKIND_MOUSE, sub, DWORD(event.a), DWORD(event.b));
        return;
    case WindowEventType::MouseWheel:
        Add(INPUTKIND_MOUSE, INPUTSUB_WHEEL, DWORD(event.b), 0);
        return;
    default:
        return;
    }
}

// The caller must hold m_mutex. Locking it here would deadlock, since both callers already own it
// and std::mutex is not recursive.
void CEingabor::Add(DWORD kind, DWORD sub, DWORD data1, DWORD data2)
{
    m_pending.push_back(SInputEvent{kind, sub, data1, data2, plat::Clock::Milliseconds()});
}
