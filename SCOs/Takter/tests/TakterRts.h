// The fake runtime of the motion master's tests: activation and deactivation reach the object
// as the runtime's do, messages and activations are recorded, and a fake input device hands out
// the key events of a frame.
#pragma once

#include "FakeRts.h"

#include <IEingabor.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Reading does not empty the event list, so a test that runs several frames clears it itself. The
// returned pointer leads into that list and holds until events are added or removed. The size of
// times tells how often the device was read.
class FakeInput : public IEingabor
{
public:
    HRESULT Init(HWND, HINSTANCE, int) override { return S_OK; }
    void SetFocus(bool) override {}
    const SInputEvent* GetEvents(DWORD time, DWORD* count) override
    {
        times.push_back(time);
        if (count)
            *count = static_cast<DWORD>(events.size());
        return events.data();
    }
    bool GetInputState() override { return true; }

    void KeyUp(DWORD code) { events.push_back({INPUTKIND_KEY, INPUTSUB_KEYUP, code, 0, 0}); }
    void KeyDown(DWORD code) { events.push_back({INPUTKIND_KEY, INPUTSUB_KEYDOWN, code, 0, 0}); }
    void Click() { events.push_back({INPUTKIND_MOUSE, INPUTSUB_LEFTUP, 0, 0, 0}); }

    std::vector<SInputEvent> events;
    std::vector<DWORD> times;
};

class TakterRts : public FakeRts
{
public:
    // Keeps the pointer as well, so that Find can get from a handle back to the object.
    void Add(RtsObject* object, const char* name)
    {
        FakeRts::Add(object, name);
        m_Live.push_back(object);
    }

    // The active state is set before the object is called. A replay can end inside that very call
    // and deactivate the master; setting the state afterwards would make it active again.
    void Activate(Handle activator, Handle target, bool, bool) override
    {
        activations.push_back(Name(target));
        SetActive(target, true);
        if (RtsObject* o = Find(target))
            o->Activate(activator, 0);
    }
    // With callObject false the target is just recorded and marked inactive, without being told.
    void Deactivate(Handle deactivator, Handle target, bool callObject) override
    {
        deactivations.push_back(Name(target));
        SetActive(target, false);
        if (RtsObject* o = callObject ? Find(target) : nullptr)
            o->Deactivate(deactivator, 0);
    }
    IEingabor* GetInputDevice() override { return device; }

    // Compares whole messages, so a part of the text is not enough.
    bool Said(const std::string& text) const
    {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
    int Count(const std::vector<std::string>& list, const std::string& name) const
    {
        return static_cast<int>(std::count(list.begin(), list.end(), name));
    }

    std::vector<std::string> activations;
    std::vector<std::string> deactivations;
    IEingabor* device = nullptr;

private:
    // Stands in "?" for a handle without a name, so each activation still leaves an entry.
    std::string Name(const Handle& h)
    {
        const char* n = GetName(h);
        return n ? n : "?";
    }
    RtsObject* Find(const Handle& h)
    {
        for (RtsObject* o : m_Live)
            if (o->GetHandle() == h)
                return o;
        return nullptr;
    }
    std::vector<RtsObject*> m_Live;
};
