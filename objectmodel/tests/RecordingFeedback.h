// An ISCOFeedback that records the attribute changes and activations it is told of.
#pragma once

#include <ISCOFeedback.h>

#include <string>
#include <vector>

// Keeps two logs: attribute changes as pairs in changes, and the other recorded notifications as
// text in events. Order is kept within each log but not between them. Console calls do nothing and
// report success, so code under test carries on as if a console were there.
class RecordingFeedback : public ISCOFeedback
{
public:
    struct Change
    {
        // Owned copies, so an entry stays valid after the caller's strings are gone.
        std::string object;
        std::string attribute;
    };
    // Both logs grow until the test clears them; nothing here empties them.
    std::vector<Change> changes;
    std::vector<std::string> events;

    bool OpenConsole(const char*, int, int) override { return true; }
    bool CloseConsole(const char*) override { return true; }
    bool Reserved2(const char*) override { return true; }
    bool ClearConsole(const char*) override { return true; }
    bool Print(const char*, const char*) override { return true; }
    bool PrintLine(const char*, const char*) override { return true; }
    bool SetCursor(const char*, int, int) override { return true; }
    bool Reserved7(const char*, int, int) override { return true; }
    bool SetTextColor(const char*, DWORD) override { return true; }
    bool GetTextColor(const char*, DWORD* colour) override
    {
        // The colour is optional. When asked for, it is set to 0 so that the caller does not read
        // an unset value.
        if (colour)
            *colour = 0;
        return true;
    }
    bool Reserved10(const char*, int, int) override { return true; }
    void OnObjectChanged(const char* name) override { Event("ObjectChanged", name); }
    void OnShapeChanged(const char* name) override { Event("ShapeChanged", name); }
    void OnAttributeChanged(const char* name, const char* attribute) override
    {
        // A std::string must not be built from a null pointer, so a missing name or attribute is
        // recorded as empty text.
        changes.push_back({name ? name : "", attribute ? attribute : ""});
    }
    void OnChildrenChanged(const char* name) override { Event("ChildrenChanged", name); }
    void Reserved15(const char*, int) override {}
    void Reserved16(const char*) override {}
    void Reserved17(const char*) override {}
    void Reserved18(const char*) override {}
    void OnActivate(const char* name) override { Event("Activate", name); }
    void OnDeactivate(const char* name) override { Event("Deactivate", name); }
    void OnInstanceCreated(const char* name) override { Event("InstanceCreated", name); }
    void OnInstanceReleased(const char* name) override { Event("InstanceReleased", name); }
    void OnAddedToRunList(const char* name) override { Event("AddedToRunList", name); }
    void OnRemovedFromRunList(const char* name) override { Event("RemovedFromRunList", name); }
    HWND GetViewWindow() override { return nullptr; }
    void Pause(bool) override {}

private:
    // OnActivate("gloLamp") is recorded as "Activate:gloLamp", and a null name as "Activate:", so
    // the kind of event stays readable.
    void Event(const char* what, const char* name) { events.push_back(std::string(what) + ":" + (name ? name : "")); }
};
