// ISCOFeedback: the channel through which objects tell an editor of attribute changes,
// activations and console output. The runtime always hands one out (a silent one unless an
// editor set its own). The first argument is the object's or console's name. The order of the
// 27 operations is the binary interface; the unnamed ones keep their places.
#pragma once

#include <plat/WinTypes.h>

class ISCOFeedback
{
public:
    virtual bool OpenConsole(const char* name, int width, int height) = 0;
    virtual bool CloseConsole(const char* name) = 0;
    virtual bool Reserved2(const char* name) = 0;
    virtual bool ClearConsole(const char* name) = 0;
    // Text without a line end.
    virtual bool Print(const char* name, const char* text) = 0;
    virtual bool PrintLine(const char* name, const char* text) = 0;
    virtual bool SetCursor(const char* name, int x, int y) = 0;
    virtual bool Reserved7(const char* name, int a, int b) = 0;
    virtual bool SetTextColor(const char* name, DWORD colour) = 0;
    virtual bool GetTextColor(const char* name, DWORD* colour) = 0;
    virtual bool Reserved10(const char* name, int a, int b) = 0;
    virtual void OnObjectChanged(const char* name) = 0;
    virtual void OnShapeChanged(const char* name) = 0;
    virtual void OnAttributeChanged(const char* name, const char* attribute) = 0;
    virtual void OnChildrenChanged(const char* name) = 0;
    virtual void Reserved15(const char* name, int a) = 0;
    virtual void Reserved16(const char* name) = 0;
    virtual void Reserved17(const char* name) = 0;
    virtual void Reserved18(const char* name) = 0;
    virtual void OnActivate(const char* name) = 0;
    virtual void OnDeactivate(const char* name) = 0;
    virtual void OnInstanceCreated(const char* name) = 0;
    virtual void OnInstanceReleased(const char* name) = 0;
    virtual void OnAddedToRunList(const char* name) = 0;
    virtual void OnRemovedFromRunList(const char* name) = 0;
    // The editor's view window.
    virtual HWND GetViewWindow() = 0;
    virtual void Pause(bool pause) = 0;

protected:
    ~ISCOFeedback() = default;
};
