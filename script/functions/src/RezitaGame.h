// Game control, clocks and random numbers of the library.
#pragma once

#include "RezitaBodies.h"

// The AnimationFunction record, as scripts hold it.
#pragma pack(push, 1)
struct ScriptAnimationFunction
{
    std::int32_t waveform;
    // Holds up to 255 characters and a NUL when filled by rz_MakeAnimationFunction, with the rest
    // zero.
    char text[256];
    float values[4];
    // Written as exactly 0 or 1, whatever non-zero value the script passed.
    rzBool first;
    rzBool second;
};
#pragma pack(pop)
// 4 + 256 + 16 + 1 + 1 = 278; without the packing, alignment to four bytes would make it 280 and
// shift records lying in a row.
static_assert(sizeof(ScriptAnimationFunction) == 278, "an AnimationFunction is 278 packed bytes");

extern "C"
{
    void rz_ExitGame();
    void rz_RestartString(const ScriptStringValue* name);
    void rz_RestartText(const char* name);
    void rz_ClearRW();
    void rz_Pause(rzBool paused);
    void rz_PauseFeedback(rzBool paused);
    void rz_PauseFlags(rzBool paused);
    DWORD rz_GetFrameTime();
    DWORD rz_GetGameTime();
    DWORD rz_GetTickCounter();
    void rz_StartRandom(rzInt seed);
    rzInt rz_Random(rzInt low, rzInt high);
    ScriptAnimationFunction* rz_MakeAnimationFunction(ScriptAnimationFunction* result, rzInt waveform,
                                                      ScriptString256 text, float a, float b, float c, float d,
                                                      rzBool first, rzBool second);
}
