// An input device of the tests: prepared events per game time, and a count of the asks.
#pragma once

#include <IEingabor.h>

#include <map>
#include <vector>

class FakeInput : public IEingabor
{
public:
    std::map<DWORD, std::vector<SInputEvent>> frames;
    std::vector<DWORD> asked;

    HRESULT Init(HWND, HINSTANCE, int) override { return S_OK; }
    void SetFocus(bool) override {}
    const SInputEvent* GetEvents(DWORD time, DWORD* count) override
    {
        asked.push_back(time);
        std::vector<SInputEvent>& events = frames[time];
        if (count)
            *count = static_cast<DWORD>(events.size());
        return events.data();
    }
    bool GetInputState() override { return true; }
};
