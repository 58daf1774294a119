// ISCO_GUI (interface id 19): the GUI object and its widget tree. Widgets are looked up by name
// without regard to case; "global" names the root container.
#pragma once

#include "Handle.h"
#include "IGUI_Anim.h"
#include "IGUI_Bitmap.h"
#include "IGUI_Button.h"
#include "IGUI_Container.h"
#include "IGUI_Cursor.h"
#include "IGUI_Object.h"
#include "IGUI_Text.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "eGUIOBJECTTYPE.h"
#include "tagMouseState.h"
#include "tagString64.h"

#include <plat/WinTypes.h>

class ISCO_GUI : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_GUI;

    // The first widget of that name, depth first; null when none.
    virtual IGUI_Object* GetObjectA(tagString64* name) = 0;
    // The widget of that name when it is of the kind asked for, else null.
    virtual IGUI_Anim* GetAnim(tagString64* name) = 0;
    virtual IGUI_Bitmap* GetBitmap(tagString64* name) = 0;
    virtual IGUI_Button* GetButton(tagString64* name) = 0;
    virtual IGUI_Container* GetContainer(tagString64* name) = 0;
    virtual IGUI_Cursor* GetCursor(tagString64* name) = 0;
    virtual IGUI_Text* GetText(tagString64* name) = 0;
    // A new widget inserted into the parent container; null for an unknown type or parent.
    virtual IGUI_Object* CreateObject(eGUIOBJECTTYPE type, tagString64* parent, tagString64* name, int posZ) = 0;
    // Group 0: the GUI object's own messages; another group: every widget of that group.
    virtual bool RegisterCallback(DWORD mask, DWORD group, Handle receiver) = 0;
    virtual bool UnRegisterCallback(DWORD mask, DWORD group, Handle receiver) = 0;
    virtual bool DrawGUI() = 0;
    // Null without a player.
    virtual Handle GetPlayer() = 0;
    virtual tagMouseState* GetMouseState() = 0;
    virtual bool SetDragObject(Handle object, const char* bitmap) = 0;
    virtual IGUI_Object* GetDragObject() = 0;
    virtual IGUI_Object* GetFirstObject(DWORD group) = 0;
    virtual IGUI_Object* GetNextObject(IGUI_Object* previous) = 0;
    // Inverts the vertical mouse axis.
    virtual void SetInvertMouse(bool invert) = 0;
    virtual bool GetInvertMouse() = 0;

protected:
    ~ISCO_GUI() = default;
};
