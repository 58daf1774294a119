// The GUI message bits and the record the GUI hands to message receivers.
#pragma once

#include "tagSCO.h"

#include <plat/WinTypes.h>

enum eGUIMSG : DWORD
{
    eGUIMSG_LBUTTONDOWN = 0x1,
    eGUIMSG_RBUTTONDOWN = 0x2,
    eGUIMSG_LBUTTONUP = 0x4,
    eGUIMSG_RBUTTONUP = 0x8,
    eGUIMSG_ENTER = 0x10,
    eGUIMSG_LEAVE = 0x20,
    eGUIMSG_KEYUP = 0x40,
    eGUIMSG_KEYDOWN = 0x80,
    eGUIMSG_FOCUSCHANGED = 0x400,
    eGUIMSG_PREPARE = 0x800,
    eGUIMSG_USE = 0x1000,
    eGUIMSG_NEXTITEM = 0x2000,
    eGUIMSG_PREVITEM = 0x4000,
    eGUIMSG_DROP = 0x8000,
    eGUIMSG_THROW = 0x10000,
    eGUIMSG_CANCEL = 0x20000,
};

// Lives only for the call that receives it; the name points into the sending widget.
struct tagGUIMsg
{
    DWORD bits;        // one eGUIMSG bit
    DWORD objectGroup; // 0 with objectID 0 and a null name for the GUI object's own messages
    DWORD objectID;
    char* name;
    tagSCO object;
    // Hold time, throw power as a float's bits, key code, or the mouse position (y << 16 | x).
    DWORD extra;
};
