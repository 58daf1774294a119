// IGUI_Object: what every widget of the GUI offers. Widgets are plain objects owned by their GUI,
// not SCOs; their pointers stay valid while the GUI keeps them. Positions and sizes are in GUI
// coordinates.
#pragma once

#include "Handle.h"
#include "eGUIOBJECTTYPE.h"

#include <plat/WinTypes.h>

class IGUI_Object
{
public:
    // A null name is refused.
    virtual bool SetName(char* name) = 0;
    virtual const char* GetName() = 0;
    virtual eGUIOBJECTTYPE GetType() = 0;
    // The object named in the widget's messages.
    virtual void SetScript(Handle script) = 0;
    virtual Handle GetScript() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() = 0;
    // A container passes the value to every child.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual void SetPosZ(int posZ) = 0;
    virtual int GetPosZ() = 0;
    virtual void SetObjectGroup(DWORD group) = 0;
    virtual DWORD GetObjectGroup() = 0;
    virtual void SetObjectID(DWORD id) = 0;
    virtual DWORD GetObjectID() = 0;
    virtual void SetRect(int x, int y, int width, int height) = 0;
    virtual void GetRect(int* x, int* y, int* width, int* height) = 0;
    virtual void SetTexRect(int x0, int y0, int x1, int y1) = 0;
    virtual void GetTexRect(int* x0, int* y0, int* x1, int* y1) = 0;
    virtual void SetPos(int x, int y) = 0;
    virtual void GetPos(int* x, int* y) = 0;
    virtual void SetSize(int width, int height) = 0;
    virtual void GetSize(int* width, int* height) = 0;
    // 0 (transparent) to 1.
    virtual void SetOpacity(float opacity) = 0;
    virtual float GetOpacity() = 0;
    virtual void SetFreeLookOnly(bool freeLookOnly) = 0;
    virtual bool GetFreeLookOnly() = 0;

protected:
    ~IGUI_Object() = default;
};
