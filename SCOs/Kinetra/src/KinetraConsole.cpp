// The editor console of the motion object, its phase tables and its script templates.
#include "Kinetra.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsGlobals.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

int Kinetra::s_iConsoleClicks = 0;

namespace
{
// Gives null when there is no runtime or when the runtime has no console, so each user tests the
// result before printing.
ISCOFeedback* Feedback()
{
    return g_pRTS ? g_pRTS->GetFeedback() : nullptr;
}

// The script keeps its step number in a config entry, as each activation starts afresh. The first
// two steps pass the script itself as end activator, so the end of a phase activates it again for
// the next step; the third passes an empty SCO() and the chain ends there.
const char kPhaseTemplate[] = "rem Template: plays three phases one after the other\n"
                              "function int OnActivate()\n"
                              "begin\n"
                              "    int iPhaseNr\n"
                              "    iPhaseNr = ReadConfig(<SCOConfig>, <KeyName for PhaseNr>)\n"
                              "    Dump(\"PhaseNr: \", iPhaseNr)\n"
                              "    if (iPhaseNr == 0)\n"
                              "    begin\n"
                              "        rem Spiele erste Phase ab\n"
                              "        ISCO_UserMotion(<Kinetra>).SetPhase(<PhaseName>, true, <This Verbano>)\n"
                              "        iPhaseNr = iPhaseNr + 1\n"
                              "        WriteConfig(<SCOConfig>, <KeyName for PhaseNr>, iPhaseNr)\n"
                              "        return 0\n"
                              "    end\n"
                              "    if (iPhaseNr == 1)\n"
                              "    begin\n"
                              "        rem Spiele zweite Phase ab\n"
                              "        ISCO_UserMotion(<Kinetra>).SetPhase(<PhaseName>, true, <This Verbano>)\n"
                              "        iPhaseNr = iPhaseNr + 1\n"
                              "        WriteConfig(<SCOConfig>, <KeyName for PhaseNr>, iPhaseNr)\n"
                              "        return 0\n"
                              "    end\n"
                              "    if (iPhaseNr == 2)\n"
                              "    begin\n"
                              "        rem Spiele dritte Phase ab, danach keine weiteren mehr\n"
                              "        ISCO_UserMotion(<Kinetra>).SetPhase(<PhaseName>, true, SCO())\n"
                              "        return 0\n"
                              "    end\n"
                              "    return 0\n"
                              "end\n";

// Shared by all motion objects. A returned name or code text holds only until the next request of
// the same kind, and longer texts are cut to 255 characters.
char s_ScriptName[256];
char s_ScriptCode[256];
} // namespace

void Kinetra::OnOpen()
{
    PrintMenu();
}

void Kinetra::OnConsoleChar(char c, int, int)
{
    switch (c)
    {
    case 'i':
    case 'I':
        PrintMatrixInfo();
        break;
    case 'm':
    case 'M':
        PrintMenu();
        break;
    case 'p':
    case 'P':
        PrintPhaseNames();
        break;
    default:
        // An unknown key adds this text without clearing the console, so what was shown before
        // stays.
        if (ISCOFeedback* f = Feedback())
            f->Print(ObjectName(), "unknown console-commando");
    }
}

void Kinetra::PrintMenu()
{
    // Called before the feedback is looked up, so it also runs when there is nothing to print to.
    AcquireConsole();
    ISCOFeedback* f = Feedback();
    if (!f)
        return;
    for (const char* line : {"-> Console-Commandos <-", "-----------------------", "Print this menu     : m",
                             "Print Phase Names   : p", "Print Matrix-Info   : i", "-----------------------"})
        f->PrintLine(ObjectName(), line);
    f->Print(ObjectName(), "Your input          :  ");
}

void Kinetra::PrintMatrixInfo()
{
    ISCOFeedback* f = Feedback();
    if (!f)
        return;
    f->ClearConsole(ObjectName());
    f->SetCursor(ObjectName(), 0, 0);
    char line[128];
    // The matrix and the ATT file count their phases separately. Printing both numbers one below
    // the other shows whether the two files match.
    std::snprintf(line, sizeof(line), "Version from Matrixfile  : %d", m_TransMatrix.GetFileVersion());
    f->PrintLine(ObjectName(), line);
    std::snprintf(line, sizeof(line), "Dimension of Matrixfile  : %d", int(m_TransMatrix.GetPhaseCount()));
    f->PrintLine(ObjectName(), line);
    std::snprintf(line, sizeof(line), "Phase-Count from ATT-File: %d", int(GetNumPhases()));
    f->PrintLine(ObjectName(), line);
}

void Kinetra::PrintPhaseNames()
{
    ISCOFeedback* f = Feedback();
    if (!f)
        return;
    // The matrix has priority because it also knows the motion types. Without phases in it, the
    // list comes from the ATT file and has no type column.
    const bool fromMatrix = m_TransMatrix.GetPhaseCount() != 0;
    const DWORD n = fromMatrix ? m_TransMatrix.GetPhaseCount() : GetNumPhases();
    // Makes the console taller only for long lists: 32 phases give 40 and change nothing, while 33
    // give 41 and open it with 41 lines.
    if (n + 8 > 40)
        f->OpenConsole(ObjectName(), 80, int(n + 8));
    f->ClearConsole(ObjectName());
    f->SetCursor(ObjectName(), 0, 0);
    // The running phase is marked with '*' and the wanted one with '>'. If both are the same
    // phase, '*' wins because it is tested first.
    auto marker = [&](DWORD id)
    {
        if (id == m_dwCurrentPhase)
            return '*';
        return id == m_dwWantedPhase ? '>' : ' ';
    };
    // Movement is counted in steps of 1/32, with a negative value giving a positive speed. A
    // movement of -64 over 1000 ms is -64 * 0.03125 / 1000 * -1000 = 2.00 m/s. A length of 0 gives
    // 0.0 instead of a division by zero.
    auto speed = [&](DWORD id, DWORD length)
    { return length ? double(GetPhaseMovement(id)) * 0.03125 / double(length) * -1000.0 : 0.0; };
    char line[256];
    if (fromMatrix)
    {
        f->PrintLine(ObjectName(), "Phases from Matrix:");
        f->PrintLine(ObjectName(), "Phase-Name        |Phase-ID    |Motion-Type       |Speed m/s|Length in msec ");
        f->PrintLine(ObjectName(), "------------------+------------+------------------+---------+---------------");
        for (DWORD i = 0; i < n; ++i)
        {
            const char* name = m_TransMatrix.GetPhaseName(i);
            // The matrix supplies names only, so the id has to be looked up in the loaded
            // animation. A name missing there still gets its line, which keeps the line numbers in
            // step with the matrix index used for mouse clicks.
            const DWORD id = GetPhaseID("Normal", name);
            if (id == NoPhase)
                std::snprintf(line, sizeof(line), " not found | %s", name);
            else
            {
                const DWORD length = GetPhaseLength(id);
                std::snprintf(line, sizeof(line), "%c%16s | 0x%08X | %16s | %7.2f | %d", marker(id), name, id,
                              PhaseTypeName(m_TransMatrix.GetMotionType(id)), speed(id, length), int(length));
            }
            f->PrintLine(ObjectName(), line);
        }
        return;
    }
    f->PrintLine(ObjectName(), "Phases from ATT:");
    f->PrintLine(ObjectName(), "Phase-Name        |Phase-ID    |Speed m/s|Length in msec ");
    f->PrintLine(ObjectName(), "------------------+------------+---------+---------------");
    for (DWORD i = 0; i < n; ++i)
    {
        // Filled in by EnumeratePhasenames along with the name, and reset for each round.
        DWORD id = NoPhase;
        const char* name = EnumeratePhasenames(int(i), id);
        // A missing name ends the list early, even if the phase count promised more.
        if (!name)
            break;
        const DWORD length = GetPhaseLength(id);
        std::snprintf(line, sizeof(line), "%c%16s | 0x%08X | %7.2f | %d", marker(id), name, id, speed(id, length),
                      int(length));
        f->PrintLine(ObjectName(), line);
    }
}

void Kinetra::OnConsoleLButton(int x, int y)
{
    ISCOFeedback* f = Feedback();
    // Each click moves on one step: phase names, matrix info, menu, empty console, then the names
    // again. The counter is shared, so a click in another object's console moves this sequence on
    // too.
    switch (s_iConsoleClicks)
    {
    case 0:
        PrintPhaseNames();
        s_iConsoleClicks = 1;
        return;
    case 1:
    {
        // Stays 0 without a runtime, and the click then counts as a plain step to the next page.
        DWORD flags = 0;
        if (g_pRTS)
            g_pRTS->GetFlags(&flags);
        const DWORD lines = m_TransMatrix.GetPhaseCount() ? m_TransMatrix.GetPhaseCount() : GetNumPhases();
        // The list has three heading lines, so its first phase is at y = 3 and maps to index 0.
        // Testing y >= 3 first keeps negative values from reaching the unsigned comparison.
        if ((flags & 3u) == 3u && y >= 3 && DWORD(y) < 3 + lines)
        {
            const char* name = m_TransMatrix.GetPhaseName(DWORD(y - 3));
            // Column 18 holds the first separator of the heading. A click to its right makes the
            // phase the start phase; a click on the name only makes it the wanted phase.
            if (x > 18)
            {
                // SetStartPhase expects a 32-byte record. The zeroed buffer and the limit of 31
                // characters keep it terminated.
                char buffer[32] = {};
                std::strncpy(buffer, name, 31);
                SetStartPhase(buffer);
            }
            else
            {
                const DWORD id = GetPhaseID("Normal", name);
                if (id != NoPhase)
                    m_dwWantedPhase = id;
            }
            PrintPhaseNames();
            if (f)
                f->OnAttributeChanged(ObjectName(), "StartPhase");
            // Returns without advancing the counter, so the next click can pick from the redrawn
            // list again.
            return;
        }
        PrintMatrixInfo();
        s_iConsoleClicks = 2;
        return;
    }
    case 2:
        PrintMenu();
        s_iConsoleClicks = 3;
        return;
    default:
        if (f)
        {
            f->ClearConsole(ObjectName());
            f->SetCursor(ObjectName(), 0, 0);
        }
        s_iConsoleClicks = 0;
    }
}

// Indexes are laid out in blocks: 0 is the template, 1 to 18 are the motion types 0 to 17, and
// from 19 on come the matrix phases, so 21 is phase 2. Everything else, as well as the "Batch"
// attribute and negative indexes, goes to the base class. GetDefaultScriptCode must use the same
// blocks, or a name would be paired with the wrong code.
const char* Kinetra::GetDefaultScriptName(int index, char* attribute)
{
    if ((attribute && strcasecmp(attribute, "Batch") == 0) || index < 0)
        return Tessaro::GetDefaultScriptName(index, attribute);
    if (index == 0)
        return "MotionScript: SetPhase-Template";
    if (index <= 18)
    {
        // The type is listed either way; the mark tells whether the matrix supports it.
        const bool exists = m_TransMatrix.SupportStdPhase(index - 1);
        std::snprintf(s_ScriptName, sizeof(s_ScriptName), exists ? "MotionType: %s *exists*" : "MotionType: %s",
                      PhaseTypeName(index - 1));
        return s_ScriptName;
    }
    // An empty matrix never satisfies this test, so index 19 then goes straight to the base class.
    if (DWORD(index - 19) < m_TransMatrix.GetPhaseCount())
    {
        std::snprintf(s_ScriptName, sizeof(s_ScriptName), "PhaseName: %s",
                      m_TransMatrix.GetPhaseName(DWORD(index - 19)));
        return s_ScriptName;
    }
    return Tessaro::GetDefaultScriptName(index, attribute);
}

const char* Kinetra::GetDefaultScriptCode(int index, char* attribute)
{
    if ((attribute && strcasecmp(attribute, "Batch") == 0) || index < 0)
        return Tessaro::GetDefaultScriptCode(index, attribute);
    if (index == 0)
        return kPhaseTemplate;
    if (index <= 18)
    {
        std::snprintf(s_ScriptCode, sizeof(s_ScriptCode), "%s", PhaseTypeName(index - 1));
        return s_ScriptCode;
    }
    if (DWORD(index - 19) < m_TransMatrix.GetPhaseCount())
    {
        std::snprintf(s_ScriptCode, sizeof(s_ScriptCode), "%s", m_TransMatrix.GetPhaseName(DWORD(index - 19)));
        return s_ScriptCode;
    }
    // The index is passed on unreduced, so the base class sees the number the caller asked for.
    return Tessaro::GetDefaultScriptCode(index, attribute);
}
