// Key codes in place of DirectInput's DIK_ codes, Windows' virtual key codes (MapVirtualKey) and
// the key names of GetKeyNameText. The engine's key code is the scan code of a PC keyboard as
// DirectInput numbers it (extended keys with bit 7: 0xC8 is the arrow up); the window events and
// the key state of plat::Window carry it. 0 stands for no key throughout.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

namespace plat
{
// The virtual key code of a key (MapVirtualKey with MAPVK_VSC_TO_VK, left and right modifiers
// as one); 0 for a code without key.
PLAT_API DWORD VirtualKeyOf(DWORD key);
// The system's name of a key ("Escape", "Left Shift", "A"); "" for a code without key.
PLAT_API const char* KeyName(DWORD key);
// The key of a name KeyName gives, in any letter case; 0 for a name that names no key.
PLAT_API DWORD KeyFromName(const char* name);
} // namespace plat
