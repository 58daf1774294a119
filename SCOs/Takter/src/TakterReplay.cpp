// The replay of Takter: the command scanner, the command table, the key bindings and the
// motion callbacks that step the replay on.
#include "Takter.h"

#include <IRTS.h>
#include <ISCO_Motion.h>
#include <RtsGlobals.h>
#include <SCOInterfacePtr.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr double kPi = 3.14159265358979323846;

bool IsTokenChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '"' || c == '(' ||
           c == ')' || c == ',' || c == '-' || c == '[' || c == ']' || c == '_';
}

const char* SkipFiller(const char* p)
{
    while (*p && !IsTokenChar(*p) && *p != '=' && *p != ';')
        ++p;
    return p;
}

// Filler, one optional ';' and filler again.
const char* SkipSeparator(const char* p)
{
    p = SkipFiller(p);
    if (*p == ';')
        p = SkipFiller(p + 1);
    return p;
}

// One whole number as "%d" reads it, saturated to the int range.
bool ReadInt(const char*& p, int& out)
{
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    if (end == p)
        return false;
    out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    p = end;
    return true;
}

// The two numbers of "TURNA(a,s)" and "TURNR(a,s)", read as "%d,%d)" reads them: the closing
// bracket is not required.
bool ReadTurn(const char* arguments, int& a, int& s)
{
    const char* p = arguments;
    if (!ReadInt(p, a) || *p != ',')
        return false;
    ++p;
    return ReadInt(p, s);
}

// Milliseconds for turning by degrees at a speed in degrees per second; a negative speed turns
// as fast as its size says, and a time past the 32-bit range is cut to it.
DWORD TurnTime(double degrees, int speed)
{
    const double ms = std::trunc(std::fabs(degrees) * 1000.0 / std::fabs(static_cast<double>(speed)));
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(ms);
}

struct SimpleCommand
{
    const char* name;
    bool (*send)(ISCO_Motion*);
};

const SimpleCommand kSimpleCommands[] = {
    {"DEFAULT", [](ISCO_Motion* m) { return m->Default(true); }},
    {"WALK", [](ISCO_Motion* m) { return m->Walk(true); }},
    {"WALKBACK", [](ISCO_Motion* m) { return m->WalkBack(true); }},
    {"RUN", [](ISCO_Motion* m) { return m->Run(true); }},
    {"SNEAK", [](ISCO_Motion* m) { return m->Sneak(true); }},
    {"SNEAKBACK", [](ISCO_Motion* m) { return m->SneakBack(true); }},
    {"JUMP", [](ISCO_Motion* m) { return m->Jump(true, static_cast<float>(kPi / 4), 10.0f); }},
    {"JUMPUP", [](ISCO_Motion* m) { return m->JumpUp(true); }},
    {"STRAFELEFT", [](ISCO_Motion* m) { return m->StrafeLeft(true); }},
    {"STRAFERIGHT", [](ISCO_Motion* m) { return m->StrafeRight(true); }},
    {"CRAWL", [](ISCO_Motion* m) { return m->Crawl(true); }},
    {"TURNLEFT", [](ISCO_Motion* m) { return m->TurnLeft(true); }},
    {"TURNRIGHT", [](ISCO_Motion* m) { return m->TurnRight(true); }},
    {"PICKUP1", [](ISCO_Motion* m) { return m->PickUp(ePUM_LOW); }},
    {"PICKUP2", [](ISCO_Motion* m) { return m->PickUp(ePUM_MIDDLE); }},
    {"PICKUP3", [](ISCO_Motion* m) { return m->PickUp(ePUM_HIGH); }},
};

const char* const kDIKNames[256] = {
    nullptr, "ESC",   "1",     "2",     "3",      "4",     "5",      "6",      "7",     "8",       "9",       "0",
    "MINUS", "=",     "BACK",  "TAB",   "Q",      "W",     "E",      "R",      "T",     "Y",       "U",       "I",
    "O",     "P",     "(",     ")",     "RET",    "LCTRL", "A",      "S",      "D",     "F",       "G",       "H",
    "J",     "K",     "L",     "SEMIC", "APOSTR", "GRAVE", "LSHIFT", "BSLASH", "Z",     "X",       "C",       "V",
    "B",     "N",     "M",     "COMMA", "PERIOD", "SLASH", "RSHIFT", "*",      "LMENU", "SPACE",   "CAPITAL", "F1",
    "F2",    "F3",    "F4",    "F5",    "F6",     "F7",    "F8",     "F9",     "F10",   "NUMLOCK", "SCROLL",  "NUM7",
    "NUM8",  "NUM9",  "SUBT",  "NUM4",  "NUM5",   "NUM6",  "PLUS",   "NUM1",   "NUM2",  "NUM3",    "NUM0",    "DEC",
    nullptr, nullptr, nullptr, "F11",   "F12",    nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, "F13",    "F14",   "F15",    nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  nullptr, nullptr,   nullptr,   nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,  nullptr,  "UP",    nullptr,   nullptr,   "LEFT",
    nullptr, "RIGHT", nullptr, nullptr, "DOWN",   nullptr,
};
static_assert(sizeof(kDIKNames) / sizeof(kDIKNames[0]) == 256);
} // namespace

const char* Takter::GetDIKName(std::uint8_t code)
{
    return kDIKNames[code] ? kDIKNames[code] : "(?)";
}

bool Takter::ScanCommand(ISCO_Motion*, char* out, int size)
{
    const char* p = SkipSeparator(m_szData + m_iReplayPos);
    // The token and at most one more character are looked at, so that a token that does not
    // fit is told from one that just fills the buffer.
    const int limit = size - 2;
    int n = 0;
    while (n < limit && IsTokenChar(p[n]))
    {
        out[n] = p[n];
        ++n;
    }
    out[n < 0 ? 0 : n] = '\0';
    if (n == 0 || IsTokenChar(p[n]))
    {
        Message(2, "Takter::Run", "Data is not correct");
        return false;
    }
    m_iReplayPos = static_cast<int>(SkipSeparator(p + n) - m_szData);
    return true;
}

double Takter::SlaveHeading()
{
    CSCOInterfacePtr<ISCO_RtsObject> slave{m_hSlaveCharacter};
    if (!slave || !slave->GetPos())
        return 0;
    const _Point3<float> f = slave->GetPos()->m_Rotation.Column(1);
    return std::atan2(static_cast<double>(f.y), static_cast<double>(f.x));
}

bool Takter::SendCommand(char* command, bool checkOnly, bool& looping)
{
    if (m_hSlaveCharacter.IsNull())
        return Message(2, "Takter::SendCommand", "No Slave is set");
    CSCOInterfacePtr<ISCO_Motion> motion{m_hSlaveCharacter};
    if (!motion)
        return Message(2, "Takter::SendCommand", "Slave has no MotionInterface(use Kinetra or Figurant)");
    looping = false;
    m_eNext = Next::Wait;

    const std::size_t length = std::strlen(command);
    if (command[0] == '[' || command[0] == '"')
    {
        const char close = command[0] == '[' ? ']' : '"';
        if (length < 2 || command[length - 1] != close)
            return false;
        if (!checkOnly)
        {
            char name[CommandSize] = {};
            std::memcpy(name, command + 1, length - 2);
            looping = true;
            looping = motion->SetPhase(name, true);
        }
        return true;
    }
    if (std::strcmp(command, "R_STOP") == 0)
    {
        if (!checkOnly)
        {
            m_iReplayPos = static_cast<int>(std::strlen(m_szData));
            m_bEndActivatorCalled = false;
            g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
            EndOfBufferArrived();
        }
        return true;
    }
    if (std::strcmp(command, "R_START") == 0)
    {
        if (!checkOnly && m_iReplayDepth > 0 && m_iRestartsInLoop > 0)
        {
            // The whole text went by without a command that waits for the slave: it would
            // restart for ever.
            m_eNext = Next::Runaway;
            return true;
        }
        if (!checkOnly)
        {
            if (m_iReplayDepth > 0)
                ++m_iRestartsInLoop;
            const bool wasAtStart = m_iReplayPos == 0;
            m_iReplayPos = 0;
            m_bEndActivatorCalled = false;
            EndOfBufferArrived();
            if (!wasAtStart)
                m_eNext = Next::Restart;
        }
    }
    else if (std::strncmp(command, "TURNA(", 6) == 0 || std::strncmp(command, "TURNR(", 6) == 0)
    {
        int a = 0;
        int s = 0;
        if (!ReadTurn(command + 6, a, s) || s == 0)
            return false;
        if (!checkOnly)
        {
            const double h = SlaveHeading();
            if (command[4] == 'A')
            {
                // The way still to turn, the short way round.
                const double d = std::remainder(h * 180.0 / kPi - a, 360.0);
                looping = motion->Turn(static_cast<float>(a * kPi / 180.0), TurnTime(d, s));
            }
            else
            {
                looping = motion->Turn(static_cast<float>(h + a * kPi / 180.0), TurnTime(a, s));
            }
            m_eNext = Next::Continue;
        }
    }
    else
    {
        const SimpleCommand* found = nullptr;
        for (const SimpleCommand& c : kSimpleCommands)
            if (std::strcmp(command, c.name) == 0)
                found = &c;
        if (!found)
            return false;
        if (!checkOnly)
            looping = found->send(motion);
    }
    // Called on its own, a command that goes on at once sends the next one itself; inside the
    // replay loop the loop does.
    if (m_eNext != Next::Wait && m_iReplayDepth == 0)
        CallNextCommand();
    return true;
}

void Takter::CallNextCommand()
{
    if (m_iReplayDepth > 0)
    {
        // Asked again while a command is being sent (a slave that reports its stop at once):
        // the running loop sends the next command when the present one is out.
        m_bCallbackPending = true;
        return;
    }
    ++m_iReplayDepth;
    m_iRestartsInLoop = 0;
    bool more = true;
    while (more)
    {
        more = false;
        m_bCallbackPending = false;
        if (m_szData[m_iReplayPos] == '\0')
        {
            g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
            EndOfBufferArrived();
            // An end activator that activated this object again (or that is this object) has
            // started the replay anew: its first command goes out at once.
            if (!m_bCallbackPending || m_szData[m_iReplayPos] == '\0')
                break;
            if (m_iRestartsInLoop++ > 0)
            {
                // Ended twice without a command that waits for the slave: it would go on for ever.
                Message(2, "Takter::Run", "Replay restarts without a command to wait for");
                m_iReplayPos = static_cast<int>(std::strlen(m_szData));
                g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
                break;
            }
            more = true;
            continue;
        }
        CSCOInterfacePtr<ISCO_Motion> motion{m_hSlaveCharacter};
        char command[CommandSize] = {};
        ScanCommand(motion, command, CommandSize);
        bool looping = false;
        if (!SendCommand(command, false, looping))
        {
            Message(2, "Takter::Run", "Command '%s' not found", command);
            m_eNext = Next::Wait;
        }
        else if (looping && m_bRecordMode && m_szData[m_iReplayPos] == '\0' && motion)
            motion->SetPause(false);

        if (m_eNext == Next::Runaway)
        {
            // The end activator has been told by the first restart.
            Message(2, "Takter::Run", "Replay restarts without a command to wait for");
            m_iReplayPos = static_cast<int>(std::strlen(m_szData));
            g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
            EndOfBufferArrived();
            break;
        }
        more = m_eNext != Next::Wait || m_bCallbackPending;
        m_eNext = Next::Wait;
    }
    m_bCallbackPending = false;
    --m_iReplayDepth;
}

void Takter::EndOfBufferArrived()
{
    if (m_bEndActivatorCalled || m_hEndActivator.IsNull())
        return;
    g_pRTS->Activate(m_hSelf, m_hEndActivator, true, true);
    m_bEndActivatorCalled = true;
}

int Takter::FindBinding(const char* keyName, char* out)
{
    out[0] = '\0';
    const std::size_t keyLength = std::strlen(keyName);
    for (const char* entry = m_szKeybind; *entry;)
    {
        const char* end = std::strchr(entry, ';');
        if (!end)
            end = entry + std::strlen(entry);
        const std::size_t entryLength = static_cast<std::size_t>(end - entry);
        // The key name runs to the first '=' after its first character ("=" is a key name).
        const char* equals =
            entryLength > 1 ? static_cast<const char*>(std::memchr(entry + 1, '=', entryLength - 1)) : nullptr;
        if (equals)
        {
            // Whole names are compared, so that F1 does not take the entry of F10.
            if (static_cast<std::size_t>(equals - entry) == keyLength && std::strncmp(entry, keyName, keyLength) == 0)
            {
                const std::size_t commandLength = static_cast<std::size_t>(end - equals - 1);
                if (commandLength > static_cast<std::size_t>(MaxBoundCommand))
                {
                    Message(2, "Takter::GetCommandFromDIKName", "Command is too long (>20)");
                    return -1;
                }
                std::memcpy(out, equals + 1, commandLength);
                out[commandLength] = '\0';
                return 1;
            }
        }
        else if (entryLength >= keyLength && std::strncmp(entry, keyName, keyLength) == 0)
        {
            Message(2, "Takter::GetCommandFromDIKName", "Keybound string is damaged");
            return -1;
        }
        entry = *end ? end + 1 : end;
    }
    return 0;
}

bool Takter::GetCommandFromDIKName(const char* keyName, char* out)
{
    return FindBinding(keyName, out) == 1;
}

bool Takter::OnMotionCallback(Handle slave, const char* source)
{
    if (!g_pRTS || !g_pRTS->IsActive(m_hSelf))
        return false;
    {
        CSCOInterfacePtr<ISCO_Motion> motion{slave};
        if (!motion)
            return Message(2, source, "Slave has no MotionInterface(use Kinetra or Figurant)");
        if (m_bRecordMode && m_szData[m_iReplayPos] == '\0')
            motion->SetPause(true);
    }
    CallNextCommand();
    return true;
}

void Takter::OnMotionStopped(Handle slave)
{
    OnMotionCallback(slave, "Takter::OnMotionStopped");
}

bool Takter::OnMotionLooped(Handle slave)
{
    return OnMotionCallback(slave, "Takter::OnMotionLooped");
}

void Takter::OnMotionCollision(Handle, Handle) {}

void Takter::OnMotionError(Handle, int) {}
