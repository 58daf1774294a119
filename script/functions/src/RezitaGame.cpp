// Game control goes to the runtime's window through the message queue; the window's owner (the
// host program or the editing tool) ends or restarts the game.
#include "RezitaGame.h"

#include "RezitaFrame.h"
#include "RezitaObjects.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISystemValue.h>

#include <plat/Clock.h>
#include <plat/MessageQueue.h>

#include <cstdlib>
#include <cstring>

namespace
{
constexpr DWORD EditorMode = 0x1;
// The runtime flag that rz_PauseFlags sets and clears to halt game time.
constexpr DWORD TimeStandsStill = 0x8;
constexpr UINT WM_COMMAND = 0x0111;
constexpr WPARAM EditorExitCommand = 0x8005;
constexpr DWORD DefaultFrameTime = 50;
constexpr GUID FrameDelta = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

DWORD Flags(IRTS* rts)
{
    // Starts at 0, so flags the runtime does not fill in read as not set.
    DWORD flags = 0;
    rts->GetFlags(&flags);
    return flags;
}

bool InEditor(IRTS* rts)
{
    return (Flags(rts) & EditorMode) != 0;
}

// The generator scripts have always had: the range 0..32767 whatever the C library's is.
class ScriptRandom
{
public:
    void Seed(DWORD seed)
    {
        m_state = seed;
        m_bSeeded = true;
    }
    bool IsSeeded() const { return m_bSeeded; }
    rzInt Next()
    {
        // The state wraps around as an unsigned number, and the result is taken from bits 16 to
        // 30. Seed 1 gives 2745024, which shifted by 16 is 41.
        m_state = m_state * 214013u + 2531011u;
        return static_cast<rzInt>((m_state >> 16) & 0x7FFFu);
    }

private:
    DWORD m_state = 1;
    bool m_bSeeded = false;
};

// One generator serves all scripts, so each call to rz_Random moves the sequence on for the others
// too.
ScriptRandom g_random;

// The host takes the buffer with the message and frees it.
void PostRestart(IRTS* rts, const char* name)
{
    // On the heap because the message is only queued here: a local buffer would be gone by the
    // time the host reads it.
    char* buffer = static_cast<char*>(std::malloc(256));
    if (!buffer)
    {
        ReportScriptError("RestartRTS: out of memory");
        return;
    }
    std::strncpy(buffer, name ? name : "", 255);
    // strncpy adds no NUL to a name of 255 or more characters, so the last byte is set by hand.
    buffer[255] = '\0';
    plat::MessageQueue::Current().Post(rts->GetHWND(), rts->GetResetMessage(), reinterpret_cast<WPARAM>(buffer), 0);
}

// In the editor the tool owns the world: it is restarted in place, from its root.
template <class F> void Restart(const char* name, F activateInEditor)
{
    // activateInEditor runs only in the editor. Outside it the name travels with a message, and
    // the game keeps running until the window's owner handles it.
    IRTS* rts = RezitaRuntime();
    if (!rts)
        return;
    if (!InEditor(rts))
    {
        PostRestart(rts, name);
        return;
    }
    Handle root;
    rts->GetObjectByName(&root, "RtsBaseObject");
    // The old tree goes down before the new object is activated; the other way round, the
    // deactivation would also hit a new object lying in that tree.
    rz_DeactivateTree(root.ToSCO());
    activateInEditor();
}
} // namespace

extern "C"
{
    // Only posts a message, so the calling script carries on after this returns. In the editor a
    // command is sent instead of the close message, which is kept for the game's own window.
    void rz_ExitGame()
    {
        IRTS* rts = RezitaRuntime();
        if (!rts)
            return;
        if (InEditor(rts))
            plat::MessageQueue::Current().Post(rts->GetHWND(), WM_COMMAND, EditorExitCommand, 0);
        else
            plat::MessageQueue::Current().Post(rts->GetHWND(), plat::WM_CLOSE, 0, 0);
    }

    void rz_RestartString(const ScriptStringValue* name)
    {
        Restart(name ? name->text : nullptr, [name] { rz_ActivateString(name); });
    }

    // A buffer is read no further than its 256 bytes.
    void rz_RestartText(const char* name)
    {
        char text[256] = {};
        // The array starts zeroed and at most 255 bytes are copied, so the text is terminated even
        // if the script's buffer is not. A null name restarts with an empty text.
        if (name)
            std::memcpy(text, name, strnlen(name, 255));
        Restart(text, [name] { rz_Activate256(name); });
    }

    void rz_ClearRW() {}

    void rz_PauseFeedback(rzBool paused)
    {
        if (ISCOFeedback* feedback = RezitaFeedback())
            feedback->Pause(paused != 0);
    }

    void rz_PauseFlags(rzBool paused)
    {
        IRTS* rts = RezitaRuntime();
        if (!rts)
            return;
        const DWORD flags = Flags(rts);
        // Touches a single bit and leaves the others alone: flags 0x9 become 0x1 on resuming.
        // Pauses are not counted, so one resume ends several of them.
        rts->SetFlags(paused ? flags | TimeStandsStill : flags & ~TimeStandsStill);
    }

    void rz_Pause(rzBool paused)
    {
        IRTS* rts = RezitaRuntime();
        // In the editor the feedback channel is paused and the time flag stays as it is. Without a
        // runtime the other branch is taken, and rz_PauseFlags then does nothing.
        if (rts && InEditor(rts))
            rz_PauseFeedback(paused);
        else
            rz_PauseFlags(paused);
    }

    DWORD rz_GetFrameTime()
    {
        IRTS* rts = RezitaRuntime();
        ISystemValue* value = rts ? rts->FindSystemValue(FrameDelta) : nullptr;
        // The value is copied only if it exists and holds at least a DWORD; otherwise the default
        // keeps scripts that scale by frame time moving.
        if (!value || value->GetSize() < sizeof(DWORD) || !value->GetDataPtr())
            return DefaultFrameTime;
        DWORD delta;
        std::memcpy(&delta, value->GetDataPtr(), sizeof delta);
        return delta;
    }

    DWORD rz_GetGameTime()
    {
        IRTS* rts = RezitaRuntime();
        return rts ? rts->GetTime() : 0;
    }

    // Reads the platform clock and needs no runtime, so it does not follow the game time of
    // rz_GetGameTime.
    DWORD rz_GetTickCounter()
    {
        return plat::Clock::Milliseconds();
    }

    // The same seed repeats the same sequence. A negative seed is taken as its unsigned bit
    // pattern.
    void rz_StartRandom(rzInt seed)
    {
        g_random.Seed(static_cast<DWORD>(seed));
    }

    // An empty range (high below low) gives low.
    rzInt rz_Random(rzInt low, rzInt high)
    {
        // Seeds from the clock on first use, unless a script has already chosen a seed with
        // rz_StartRandom.
        if (!g_random.IsSeeded())
            g_random.Seed(plat::Clock::Milliseconds());
        // Both ends count, hence the + 1. In 64 bits, since the full span of rzInt would overflow
        // 32.
        const std::int64_t range = std::int64_t{high} - low + 1;
        // Drawn before the range is tested, so an empty range also uses up one number and the
        // sequence stays in step.
        const rzInt r = g_random.Next();
        if (range <= 0)
            return low;
        // For 5 to 10 the range is 6, and r = 41 gives 5 + 41 % 6 = 10. As r is at most 32767,
        // results stay within low + 32767.
        return static_cast<rzInt>(low + r % range);
    }

    // The text keeps its NUL inside the record even when the buffer given had none.
    ScriptAnimationFunction* rz_MakeAnimationFunction(ScriptAnimationFunction* result, rzInt waveform,
                                                      ScriptString256 text, float a, float b, float c, float d,
                                                      rzBool first, rzBool second)
    {
        // Clearing first supplies the NUL after the text and leaves no stray bytes behind it.
        // result must point to a whole record.
        std::memset(result, 0, sizeof *result);
        result->waveform = waveform;
        std::memcpy(result->text, text.text, strnlen(text.text, sizeof result->text - 1));
        const float values[4] = {a, b, c, d};
        // Copied as bytes because the packed record may lie at an address not aligned for floats.
        std::memcpy(result->values, values, sizeof values);
        result->first = first ? 1 : 0;
        result->second = second ? 1 : 0;
        return result;
    }
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "GameExports.def"
