/*
 * Keeps the state of a status icon and reports changes on stderr. Set remembers the access and
 * swap levels separately and combines them into one index from 0 to 15, which also selects the
 * tooltip. A separate helper asks the Linux process status whether a tracer is attached.
 */
#include "TrayIcon.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace aktenhof
{
namespace
{
// The order is fixed by Set: access level times 4 plus swap level. Entry 6 is access 1 (LOW) with
// swap 2 (MIDDLE).
const char* const kTooltips[CTrayIcon::kIconCount] = {
    "Aktenhof - Access IDLE, Swap IDLE",     "Aktenhof - Access IDLE, Swap LOW",
    "Aktenhof - Access IDLE, Swap MIDDLE",   "Aktenhof - Access IDLE, Swap HIGH",
    "Aktenhof - Access LOW, Swap IDLE",      "Aktenhof - Access LOW, Swap LOW",
    "Aktenhof - Access LOW, Swap MIDDLE",    "Aktenhof - Access LOW, Swap HIGH",
    "Aktenhof - Access MIDDLE, Swap IDLE",   "Aktenhof - Access MIDDLE, Swap LOW",
    "Aktenhof - Access MIDDLE, Swap MIDDLE", "Aktenhof - Access MIDDLE, Swap HIGH",
    "Aktenhof - Access HIGH, Swap IDLE",     "Aktenhof - Access HIGH, Swap LOW",
    "Aktenhof - Access HIGH, Swap MIDDLE",   "Aktenhof - Access HIGH, Swap HIGH",
};

// The index is not checked here, so it must lie within the table. The number printed runs from 201
// to 216.
void Show(const char* what, int index)
{
    std::fprintf(stderr, "Aktenhof tray icon %s: %d \"%s\"\n", what, 201 + index, kTooltips[index]);
}
} // namespace

const char* CTrayIcon::Tooltip(int index)
{
    return (index >= 0 && index < kIconCount) ? kTooltips[index] : "";
}

// Starts at index 0 but keeps the remembered levels, which the next Set combines again.
void CTrayIcon::Add()
{
    m_shown = true;
    m_index = 0;
    Show("added", m_index);
}

void CTrayIcon::Remove()
{
    if (!m_shown)
        return;
    m_shown = false;
    std::fprintf(stderr, "Aktenhof tray icon removed\n");
}

HRESULT CTrayIcon::Set(tagTASKBARICONMODE mode, DWORD level)
{
    int index = 0;
    if (mode == TBIM_CFACCESS)
    {
        m_accessLevel = level;
        // The mask keeps the index inside the table: level 5 counts as 1. The other level comes
        // from its last Set.
        index = static_cast<int>((m_swapLevel & 3) + (level & 3) * 4);
    }
    else if (mode == TBIM_CFSWAP)
    {
        m_swapLevel = level;
        index = static_cast<int>((m_accessLevel & 3) * 4 + (level & 3));
    }
    else
        return S_FALSE;
    // The swap worker sets its level at every tick; without this each of them would write a line.
    if (index == m_index)
        return S_OK;
    m_index = index;
    Show("changed", m_index);
    return S_OK;
}

bool DebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        // The prefix is 10 characters long, and strtol skips the blank after it. A tracer id of 0
        // means that none is attached.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    // Also the answer when the status file cannot be read.
    return false;
}
} // namespace aktenhof
