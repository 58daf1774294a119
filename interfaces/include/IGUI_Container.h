// IGUI_Container: a widget that holds others, sorted by ascending posZ. The searches look at the
// direct children only and give null when none is left.
#pragma once

#include "Handle.h"
#include "IGUI_Object.h"
#include "eGUIOBJECTTYPE.h"

#include <plat/WinTypes.h>

class IGUI_Container
{
public:
    virtual IGUI_Object* GetFirstByGroup(DWORD group) = 0;
    // The next child after widget with widget's group.
    virtual IGUI_Object* GetNextByGroup(IGUI_Object* widget) = 0;
    virtual IGUI_Object* GetFirstByType(eGUIOBJECTTYPE type) = 0;
    virtual IGUI_Object* GetNextByType(IGUI_Object* widget) = 0;
    // The drag picture follows the mouse with object as its script object; a null bitmap hides it.
    virtual bool SetDragObject(Handle object, const char* bitmap) = 0;
    virtual IGUI_Object* GetDragObject() = 0;

protected:
    ~IGUI_Container() = default;
};
