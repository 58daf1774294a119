// DirectInput key codes (the scan codes of a PC keyboard, extended keys with bit 7) for the
// keys of the SDL layer.
#pragma once

#include <plat/WinTypes.h>

// 0 for a key without DirectInput code.
DWORD DIKFromScancode(int sdlScancode);
// The SDL scan code of a DirectInput key code; 0 (SDL_SCANCODE_UNKNOWN) for a code without key.
int ScancodeFromDIK(DWORD dik);
