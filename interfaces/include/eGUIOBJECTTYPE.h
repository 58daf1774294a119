// The widget kinds of the GUI.
#pragma once

#include <plat/WinTypes.h>

enum eGUIOBJECTTYPE : DWORD
{
    eGUIOT_HOTKEY = 1,
    eGUIOT_CONTAINER = 2,
    eGUIOT_BITMAP = 3,
    eGUIOT_ANIM = 4,
    eGUIOT_CURSOR = 5,
    eGUIOT_TEXT = 6,
    eGUIOT_BUTTON = 7,
    eGUIOT_CHECKBOX = 8,
    eGUIOT_SLIDER = 9,
};
