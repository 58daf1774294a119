/*
 * A timer object that, at the end of each period, activates, deactivates or triggers its children.
 * Run drives it: one call starts a period through Setup, a later call finds it elapsed and calls
 * Fire, and the call after that starts the next. The flags m_bNeedsSetup and m_bStop carry this
 * state between calls, so Setup must precede each Fire. The settings reach the object as attribute
 * rows, which also serve to copy it, while Serialize saves settings and running state together.
 * The random source is shared by all timers. A small factory at the end creates the objects.
 */
#include "Tickel.h"

#include <ISCO_Trigger.h>

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>

namespace
{
const char* const s_Groups[] = {"Logical", nullptr};

// A private generator, so that the periods do not depend on the C library's range or on who
// else draws from rand().
unsigned s_uSeed = 1;
// A linear congruential step, with the unsigned product wrapping modulo 2^32. The shift drops the
// lowest bit, which merely alternates in such a generator, and the mask keeps the result from 0 to
// 2^31-1. The seed starts at 1 in each process and is not saved, so the first draw is 1103527590
// >> 1 = 551763795.
int BuiltInRandom()
{
    s_uSeed = s_uSeed * 1103515245u + 12345u;
    return static_cast<int>((s_uSeed >> 1) & 0x7FFFFFFFu);
}
Tickel::RandomSource s_pRandom = &BuiltInRandom;

// Null when there is no runtime, so callers must test the result before use.
ISCOFeedback* Feedback()
{
    return g_pRTS ? g_pRTS->GetFeedback() : nullptr;
}

// The size comes from the member's type, so the caller's buffer must hold at least sizeof(T)
// bytes.
template <typename T> bool CopyOut(void* value, CVar<T>& member)
{
    CopyAttributeOut(value, member.GetAddress(), sizeof(T));
    return true;
}

template <typename T> bool CopyIn(CVar<T>& member, const void* value)
{
    CopyAttributeIn(member.GetAddress(), value, sizeof(T));
    return true;
}

// The distance between the bounds in either order, since a plain unsigned subtraction would wrap
// when the first is larger.
DWORD Spread(DWORD minimum, DWORD maximum)
{
    return maximum > minimum ? maximum - minimum : minimum - maximum;
}
} // namespace

// Applies to every timer at once. Null restores the built-in generator, so s_pRandom is never null
// and Setup can call it untested.
void Tickel::SetRandomSource(RandomSource source)
{
    s_pRandom = source ? source : &BuiltInRandom;
}

// m_bNeedsSetup starts true, so the first Run opens a period instead of comparing the clock with a
// start time of 0.
Tickel::Tickel(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_dwInterval(1000), m_dwMinRandomInterval(1000),
      m_dwMaxRandomInterval(2000), m_bRandom(false), m_bOneShot(false), m_bToggle(false), m_bDoActivate(true),
      m_bActivate(false), m_bStop(false), m_bNeedsSetup(true), m_bFirst(true), m_dwStoredWord(0),
      m_dwCurrentInterval(1000), m_dwPeriodStart(0)
{
}

const char* Tickel::ObjectName()
{
    const char* name = GetName();
    return name ? name : "";
}

// The format must take an int first and may then take a string. Formats that use only the time are
// fine too, as printf-style functions ignore surplus arguments.
void Tickel::PrintLine(const char* format, DWORD time, const char* name)
{
    ISCOFeedback* feedback = Feedback();
    if (!feedback)
        return;
    // Cut to the console's line: a long child name must not run past it.
    char line[256];
    std::snprintf(line, sizeof(line), format, static_cast<int>(time), name ? name : "");
    feedback->PrintLine(ObjectName(), line);
}

// ---- the timer -------------------------------------------------------------------------------

void Tickel::Setup(DWORD time)
{
    // Once cleared, this stays false across saves, which tells AfterLoad that the toggle is
    // already under way.
    m_bFirst = false;
    m_bNeedsSetup = false;
    m_dwPeriodStart = time;
    if (m_bOneShot && m_bStop)
        return;
    if (m_bRandom)
    {
        // The maximum itself is not drawn: with 1000 and 2000 the spread is 1000 and the remainder
        // runs from 0 to 999. A draw of 551763795 leaves 795, giving a period of 1795.
        const DWORD spread = Spread(m_dwMinRandomInterval, m_dwMaxRandomInterval);
        const int drawn = s_pRandom();
        // Equal bounds give a spread of 0, which must not reach the modulo; the period is then
        // exactly the minimum. A replaced source may return negative numbers, hence abs.
        const DWORD r = spread ? static_cast<DWORD>(std::abs(drawn)) % spread : 0;
        m_dwCurrentInterval = m_dwMinRandomInterval + r;
    }
    else
        m_dwCurrentInterval = m_dwInterval;
    // The action is chosen at the start of the period and used by Fire at its end. When toggling,
    // DoActivate is not consulted here; it only sets the starting phase in AfterLoad.
    if (m_bToggle)
        m_bActivate = !m_bActivate;
    else
        m_bActivate = m_bDoActivate.Get();
}

void Tickel::Fire(DWORD time)
{
    // Counted before the children are visited, so the first firing after an activation passes 1 to
    // the triggers.
    ++m_iFiringCount;
    m_bNeedsSetup = true;
    // Run tests this flag right after Fire returns, so a one-shot timer switches itself off in the
    // same call.
    if (m_bOneShot)
        m_bStop = true;
    if (!g_pRTS)
        return;
    SCOPOSITION pos = GetHeadPosition();
    while (pos)
    {
        const Handle child = GetNext(pos);
        void* part = nullptr;
        // A child that offers the trigger interface is only triggered, never activated or
        // deactivated. The data is pushed before DoTrigger, and the interface obtained here has to
        // be released before moving on.
        if (child.QueryInterface(ID_ISCO_Trigger, &part) && part)
        {
            auto* trigger = static_cast<ISCO_Trigger*>(part);
            trigger->PushTriggerData(DT_DWORD, &m_iFiringCount);
            trigger->DoTrigger();
            trigger->ReleaseInterface();
            continue;
        }
        const char* name = g_pRTS->GetName(child);
        if (m_bActivate)
        {
            g_pRTS->Activate(m_hSelf, child, true, true);
            PrintLine("%8d: activating %s", time, name);
        }
        else
        {
            g_pRTS->Deactivate(m_hSelf, child, true);
            PrintLine("%8d: deactivating %s", time, name);
        }
    }
}

DWORD Tickel::Run(DWORD now)
{
    if (!m_bStop)
    {
        // Setup and Fire never share a call, so the next period starts at the Run after a firing,
        // not at the firing itself. With an interval of 1000 and a Run every 20, a period begun at
        // 0 fires at 1000, restarts at 1020 and fires at 2020. The unsigned subtraction stays
        // right when the clock wraps: from 0xFFFFFF00 to 0x00000100 is 512.
        if (m_bNeedsSetup)
            Setup(now);
        else if (now - m_dwPeriodStart >= m_dwCurrentInterval)
            Fire(now);
    }
    // Not an else branch, because Fire may just have set the flag. A stop flag restored from a
    // save also ends up here, without another firing.
    if (m_bStop)
    {
        // Cleared before the call, so that an activation from inside starts over.
        m_bStop = false;
        if (g_pRTS)
            g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
    }
    return 0;
}

void Tickel::Activate(Handle, DWORD time)
{
    m_iFiringCount = 0;
    PrintLine("%8d ::Activate", time);
}

void Tickel::Deactivate(Handle, DWORD time)
{
    // Drops the unfinished period, so the next activation waits a full one.
    m_bNeedsSetup = true;
    PrintLine("%8d ::DeActivate", time);
}

// Only a timer that has never begun a period is preset. One saved later keeps its stored phase, so
// loading does not disturb the alternation.
void Tickel::AfterLoad()
{
    // The first period's toggle then gives what DoActivate asks for.
    if (m_bToggle && m_bFirst)
        m_bActivate = !m_bDoActivate;
    RtsObject::AfterLoad();
}

DWORD Tickel::OnFallAsleep()
{
    return m_bOneShot && IsActive() ? 1000 : 0;
}

bool Tickel::IsPosValid()
{
    return true;
}

// Copies the settings through their attribute rows, so the target must be a timer of this class
// too. Running state without a row, such as the period start, stays as it is in the copy.
bool Tickel::OnCopyObject(Handle& copy)
{
    void* part = nullptr;
    if (!copy.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer has to go back to the interface type it was requested as before the cast to
    // RtsObject, since the two may lie at different addresses.
    auto* other = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    // Only this class's own rows are walked; the base call at the end deals with the rest. Without
    // a type manager the loop does nothing, but the base copy still runs.
    for (DWORD i = 0; types && ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        DWORD size = 0;
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || !size || !row.get || !row.set)
            continue;
        // Every row of this class holds one value of at most 4 bytes.
        BYTE buffer[16] = {};
        if (size * row.count <= sizeof(buffer) && row.get(this, buffer))
            row.set(other, buffer);
    }
    other->ReleaseInterface();
    return RtsObject::OnCopyObject(copy);
}

// ---- persistence -----------------------------------------------------------------------------

int Tickel::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    // Only the current version is accepted on loading, so data with any other layout is refused
    // before a field is touched.
    if (loading && version.GetVersion() != Version)
        return 0;
    // This order is the stored layout for both reading and writing. Adding, removing or moving an
    // entry calls for a new Version. A failure midway returns 0 and leaves the fields already read
    // changed.
    ISerialize* fields[] = {&m_dwInterval,
                            &m_dwMinRandomInterval,
                            &m_dwMaxRandomInterval,
                            &m_dwStoredWord,
                            &m_dwCurrentInterval,
                            &m_dwPeriodStart,
                            &m_bRandom,
                            &m_bToggle,
                            &m_bOneShot,
                            &m_bDoActivate,
                            &m_bActivate,
                            &m_bStop,
                            &m_bNeedsSetup,
                            &m_bFirst};
    for (ISerialize* field : fields)
        if (!field->Serialize(storage))
            return 0;
    const HRESULT hr = loading ? storage->Read(&m_iFiringCount, sizeof(m_iFiringCount))
                               : storage->Write(&m_iFiringCount, sizeof(m_iFiringCount));
    if (FAILED(hr))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool Tickel::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // A row's position is its index among this class's attributes. Activate exposes the action of
    // the current period: a value set there counts for the coming firing, then the next Setup
    // flips or replaces it.
    static const Attribute rows[] = {
        {DT_DWORD, 1, "Interval", true, true, true, GetRow<&Tickel::GetInterval>,
         NotifyRow<&Tickel::SetInterval, "Interval">},
        {DT_DWORD, 1, "MinRandomInterval", true, true, true, GetRow<&Tickel::GetMinRandomInterval>,
         NotifyRow<&Tickel::SetMinRandomInterval, "MinRandomInterval">},
        {DT_DWORD, 1, "MaxRandomInterval", true, true, true, GetRow<&Tickel::GetMaxRandomInterval>,
         NotifyRow<&Tickel::SetMaxRandomInterval, "MaxRandomInterval">},
        {DT_BOOL, 1, "Random", true, true, true, GetRow<&Tickel::GetRandom>, NotifyRow<&Tickel::SetRandom, "Random">},
        {DT_BOOL, 1, "Toggle", true, true, true, GetRow<&Tickel::GetToggle>, NotifyRow<&Tickel::SetToggle, "Toggle">},
        {DT_BOOL, 1, "OneShot", true, true, true, GetRow<&Tickel::GetOneShot>,
         NotifyRow<&Tickel::SetOneShot, "OneShot">},
        {DT_BOOL, 1, "DoActivate", true, true, true, GetRow<&Tickel::GetDoActivate>,
         NotifyRow<&Tickel::SetDoActivate, "DoActivate">},
        {DT_BOOL, 1, "Activate", false, false, true, GetRow<&Tickel::GetActivate>,
         NotifyRow<&Tickel::SetActivate, "Activate">},
    };
    return WalkAttributes(rows, std::size(rows), "Tickel", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Tickel::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts directly at the base class, so index 0 is its first attribute and the rows above are left
// out.
bool Tickel::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Tickel::GetInterval(void* value)
{
    return CopyOut(value, m_dwInterval);
}
// A running period keeps its length, because Run compares against the copy that Setup took; the
// new value counts from the next period.
bool Tickel::SetInterval(void* value)
{
    return CopyIn(m_dwInterval, value);
}
bool Tickel::GetMinRandomInterval(void* value)
{
    return CopyOut(value, m_dwMinRandomInterval);
}
bool Tickel::SetMinRandomInterval(void* value)
{
    return CopyIn(m_dwMinRandomInterval, value);
}
bool Tickel::GetMaxRandomInterval(void* value)
{
    return CopyOut(value, m_dwMaxRandomInterval);
}
bool Tickel::SetMaxRandomInterval(void* value)
{
    return CopyIn(m_dwMaxRandomInterval, value);
}
bool Tickel::GetRandom(void* value)
{
    return CopyOut(value, m_bRandom);
}
bool Tickel::SetRandom(void* value)
{
    return CopyIn(m_bRandom, value);
}
bool Tickel::GetOneShot(void* value)
{
    return CopyOut(value, m_bOneShot);
}
// Read when the timer fires, so unlike the intervals a change already affects the running period.
bool Tickel::SetOneShot(void* value)
{
    return CopyIn(m_bOneShot, value);
}
bool Tickel::GetToggle(void* value)
{
    return CopyOut(value, m_bToggle);
}
bool Tickel::SetToggle(void* value)
{
    return CopyIn(m_bToggle, value);
}
bool Tickel::GetDoActivate(void* value)
{
    return CopyOut(value, m_bDoActivate);
}
bool Tickel::SetDoActivate(void* value)
{
    return CopyIn(m_bDoActivate, value);
}
bool Tickel::GetActivate(void* value)
{
    return CopyOut(value, m_bActivate);
}
bool Tickel::SetActivate(void* value)
{
    return CopyIn(m_bActivate, value);
}

// ---- interfaces ------------------------------------------------------------------------------

bool Tickel::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    // The cast picks the matching base subobject; with several interface bases, passing a plain
    // this could hand out the wrong address.
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Tickel::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// A cube around the object's position with sides of twice Extent. Either pointer may be null if
// the caller wants just one corner.
void Tickel::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    const _Point3<float>& t = m_Pos.m_Translation;
    if (min)
        *min = _Point3<float>(t.x - Extent, t.y - Extent, t.z - Extent);
    if (max)
        *max = _Point3<float>(t.x + Extent, t.y + Extent, t.z + Extent);
}

void Tickel::GetBSphere(_Point3<float>* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = Extent;
}

void Tickel::PotentiallyVisible() {}

void Tickel::OnOpen()
{
    ISCOFeedback* feedback = Feedback();
    if (!feedback)
        return;
    // The console is addressed by object name, the same key PrintLine uses, so the lines of this
    // timer land in it.
    feedback->OpenConsole(ObjectName(), 128, 128);
    feedback->ClearConsole(ObjectName());
    feedback->SetCursor(ObjectName(), 0, 0);
}

void Tickel::OnClose() {}
void Tickel::OnConsoleChar(char, int, int) {}
void Tickel::OnConsoleLButton(int, int) {}
void Tickel::OnAttributChanged(char*) {}
void Tickel::OnPositionChanged() {}

const char* Tickel::GetDefaultScriptName(int, char*)
{
    return "";
}

const char* Tickel::GetDefaultScriptCode(int, char*)
{
    return "";
}

// ---- the factory -----------------------------------------------------------------------------

TickelFactory::TickelFactory() : RtsObjectFactory("Tickel") {}

// Stores just the version and, unlike the object's own Serialize, does not compare it after
// loading.
int TickelFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    return version.Serialize(storage) ? 1 : 0;
}

// Returns null when memory runs out instead of throwing, so the caller must check.
RtsObject* TickelFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) Tickel(objectGUID, classGUID, descriptor);
}

_GUID TickelFactory::GetClassGUID()
{
    return CLSID_Tickel;
}

CSCOVersion TickelFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* TickelFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_Groups, i);
}
