// The fake runtime of the timer's tests: it records activations and deactivations and passes
// them on to the target as the runtime does, keeps the console lines of the feedback and counts
// the game time that the test sets.
#pragma once

#include "FakeRts.h"

#include <map>
#include <string>
#include <vector>

class ConsoleFeedback : public RecordingFeedback
{
public:
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    bool PrintLine(const char* name, const char* text) override
    {
        lines.push_back(std::string(name ? name : "") + "|" + (text ? text : ""));
        return true;
    }
    bool OpenConsole(const char* name, int w, int h) override
    {
        calls.push_back("Open " + std::string(name) + " " + std::to_string(w) + " " + std::to_string(h));
        return true;
    }
    bool ClearConsole(const char* name) override
    {
        calls.push_back("Clear " + std::string(name));
        return true;
    }
    bool SetCursor(const char* name, int x, int y) override
    {
        calls.push_back("Cursor " + std::string(name) + " " + std::to_string(x) + " " + std::to_string(y));
        return true;
    }
};

class TestRts : public FakeRts
{
public:
    ConsoleFeedback console;
    // "A <name>" or "D <name>" per call, in order.
    std::vector<std::string> switches;
    DWORD time = 0;

    void Track(RtsObject* object, const char* name)
    {
        Add(object, name);
        m_Tracked[name] = object;
    }

    ISCOFeedback* GetFeedback() override { return &console; }
    DWORD GetTime() override { return time; }
    void Activate(Handle activator, Handle target, bool, bool) override
    {
        switches.push_back(std::string("A ") + Name(target));
        if (RtsObject* object = Find(target))
            object->Activate(activator, time);
    }
    void Deactivate(Handle deactivator, Handle target, bool call) override
    {
        switches.push_back(std::string("D ") + Name(target));
        if (RtsObject* object = Find(target); object && call)
            object->Deactivate(deactivator, time);
    }

private:
    const char* Name(const Handle& h)
    {
        const char* name = GetName(h);
        return name ? name : "?";
    }
    RtsObject* Find(const Handle& h)
    {
        for (auto& [name, object] : m_Tracked)
            if (object->GetHandle() == h)
                return object;
        return nullptr;
    }
    std::map<std::string, RtsObject*> m_Tracked;
};
