// The script side of the game's GUI: widgets of the one GUI object "gloGUI" changed by name.
#pragma once

#include "RezitaBodies.h"

struct tagString64;

extern "C"
{
    rzInt rz_SetTextPos(tagString64* widget, rzInt x, rzInt y);
    rzInt rz_SetSize(tagString64* widget, rzInt width, rzInt height);
    rzInt rz_SetVisible(tagString64* widget, rzBool shown);
    rzInt rz_SetOpacity(tagString64* widget, float opacity);
    rzInt rz_SetTextFontAndSize(tagString64* widget, const char* face, rzInt height);
    rzInt rz_SetTextColor(tagString64* widget, DWORD colour);
    rzInt rz_SetTextString(tagString64* widget, const ScriptStringValue* text);
    rzInt rz_SetTextText(tagString64* widget, const char* text);
    rzInt rz_SetImageString(tagString64* widget, ScriptStringValue* file);
    rzInt rz_SetImageText(tagString64* widget, char* file);
    void rz_SetInvertedMouse(rzBool inverted);
}
