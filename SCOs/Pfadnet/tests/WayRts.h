// The fake runtime with the calls the way graph makes: activation, game time and debug lines.
#pragma once

#include "FakeRts.h"

#include <cstring>
#include <string>
#include <vector>

// Records what the way graph asks of the runtime so that a test can check it afterwards:
// activations with both GUIDs, a count of deactivations and the printed lines. The clock stands
// still until the test changes now.
class WayRts : public FakeRts
{
public:
    class Lines : public RecordingFeedback
    {
    public:
        bool PrintLine(const char*, const char* text) override
        {
            lines.push_back(text);
            return true;
        }
        std::vector<std::string> lines;
    };

    struct Activation
    {
        GUID activator;
        GUID target;
    };

    void Activate(Handle activator, Handle target, bool, bool) override
    {
        // The GUIDs are copied, so the record does not depend on the handles passed in.
        activations.push_back({activator.Get(), target.Get()});
        SetActive(target, true);
    }
    void Deactivate(Handle, Handle target, bool) override
    {
        ++deactivations;
        SetActive(target, false);
    }
    DWORD GetTime() override { return now; }
    ISCOFeedback* GetFeedback() override { return &debug; }

    int ActivationsOf(const Handle& target) const
    {
        // Counts by target alone, whoever the activator was; the GUIDs are compared byte by byte.
        int n = 0;
        for (const Activation& a : activations)
            if (std::memcmp(&a.target, &target.Get(), sizeof(GUID)) == 0)
                ++n;
        return n;
    }
    bool HasLine(const std::string& part) const
    {
        // A part of a line is enough for a match.
        for (const std::string& l : debug.lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    Lines debug;
    std::vector<Activation> activations;
    int deactivations = 0;
    DWORD now = 1000;
};
