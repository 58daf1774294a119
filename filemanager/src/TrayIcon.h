// The status icon of single-files mode. There is no tray here: the state is kept in memory
// and each change is written to the debug output.
#pragma once

#include "AktenhofTypes.h"

namespace aktenhof
{
class CTrayIcon
{
public:
    static constexpr int kIconCount = 16;

    void Add();
    void Remove();
    bool Shown() const { return m_shown; }
    // S_FALSE for an unknown mode.
    HRESULT Set(tagTASKBARICONMODE mode, DWORD level);
    int Index() const { return m_index; }
    static const char* Tooltip(int index);

private:
    bool m_shown = false;
    int m_index = 0;
    DWORD m_swapLevel = 0;
    DWORD m_accessLevel = 0;
};

// True when a debugger is attached to this process.
bool DebuggerPresent();
} // namespace aktenhof
