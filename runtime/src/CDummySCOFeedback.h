// CDummySCOFeedback: the feedback the runtime hands out while no editor has set its own. It does
// nothing; every question is answered with false.
#pragma once

#include "ISCOFeedback.h"

class CDummySCOFeedback : public ISCOFeedback
{
public:
    bool OpenConsole(const char*, int, int) override { return false; }
    bool CloseConsole(const char*) override { return false; }
    bool Reserved2(const char*) override { return false; }
    bool ClearConsole(const char*) override { return false; }
    bool Print(const char*, const char*) override { return false; }
    bool PrintLine(const char*, const char*) override { return false; }
    bool SetCursor(const char*, int, int) override { return false; }
    bool Reserved7(const char*, int, int) override { return false; }
    bool SetTextColor(const char*, DWORD) override { return false; }
    // The colour behind the pointer is left unwritten, so a caller has to check the result before
    // reading it.
    bool GetTextColor(const char*, DWORD*) override { return false; }
    bool Reserved10(const char*, int, int) override { return false; }
    // The notifications from here on return nothing, so a sender cannot tell whether an editor is
    // listening.
    void OnObjectChanged(const char*) override {}
    void OnShapeChanged(const char*) override {}
    void OnAttributeChanged(const char*, const char*) override {}
    void OnChildrenChanged(const char*) override {}
    void Reserved15(const char*, int) override {}
    void Reserved16(const char*) override {}
    void Reserved17(const char*) override {}
    void Reserved18(const char*) override {}
    void OnActivate(const char*) override {}
    void OnDeactivate(const char*) override {}
    void OnInstanceCreated(const char*) override {}
    void OnInstanceReleased(const char*) override {}
    void OnAddedToRunList(const char*) override {}
    void OnRemovedFromRunList(const char*) override {}
    // Null means there is no view window; code that wants one must test for it.
    HWND GetViewWindow() override { return nullptr; }
    void Pause(bool) override {}
};
