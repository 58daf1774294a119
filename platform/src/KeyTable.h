// The one table from the windowing system's keys to the engine's key codes, for the window
// events (Window.cpp) and the key names (Keys.cpp).
#pragma once

#include "plat/WinTypes.h"

namespace plat
{
// The engine's key code of an SDL scan code; 0 for a key without one.
DWORD KeyFromScancode(int scancode);
// The SDL scan code of a key code; 0 (SDL_SCANCODE_UNKNOWN) for a code without key.
int ScancodeFromKey(DWORD key);
} // namespace plat
