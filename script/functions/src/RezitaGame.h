// Game control, clocks and random numbers of the library.
#pragma once

#include "RezitaBodies.h"

extern "C" {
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
}
