// The motion object: its interfaces, lifecycle, per-frame step and the phase sequencing that
// every command shares.
#include "Kinetra.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsMessage.h>

#include <cstring>

namespace
{
// Stands for "no phase" throughout: a failed lookup by type or name, a broken element in a
// transition list, and an object that has not been given a phase yet.
constexpr DWORD kNone = Kinetra::NoPhase;

// Compares the raw bytes, so an id counts as null only when each of its bytes is zero.
bool IsNullSCO(const tagSCO& sco)
{
    static const tagSCO zero{};
    return std::memcmp(&sco, &zero, sizeof(tagSCO)) == 0;
}
} // namespace

// ---- the three motion interfaces as parts of the object ---------------------------------------

class Kinetra::CMotionPart final : public ISCO_Motion
{
public:
    // The part holds a plain reference and no count of its own. The object creates it in its
    // constructor and deletes it in its destructor, so the reference stays valid for the part's
    // whole life.
    explicit CMotionPart(Kinetra& k) : m(k) {}
    // Goes back to the whole object, so a caller holding any one of the parts can reach the same
    // set of interfaces as from the object itself.
    bool QueryInterface(DWORD id, void** out) override { return m.QueryInterface(id, out); }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override { return m.GetAttributeInfo(i, a, c, b); }
    void ReleaseInterface() override { m.ReleaseInterface(); }
    bool Sneak(bool loop) override { return m.Sneak(loop); }
    bool SneakBack(bool loop) override { return m.SneakBack(loop); }
    bool Walk(bool loop) override { return m.Walk(loop); }
    bool WalkBack(bool loop) override { return m.WalkBack(loop); }
    // Mapped to RunMotion because Run on the object is the per-frame step.
    bool Run(bool loop) override { return m.RunMotion(loop); }
    bool Jump(bool loop, float angle, float impulse) override { return m.Jump(loop, angle, impulse); }
    bool JumpTo(const tagVector& target, float impulse) override { return m.JumpTo(target, impulse); }
    bool JumpUp(bool loop) override { return m.JumpUp(loop); }
    bool Turn(float heading, DWORD timeMs) override { return m.Turn(heading, timeMs); }
    bool TurnLeft(bool loop) override { return m.TurnLeft(loop); }
    bool TurnRight(bool loop) override { return m.TurnRight(loop); }
    bool LookAt(tagSCO target) override { return m.LookAt(target); }
    bool PickUp(ePICKUPMODE mode) override { return m.PickUp(mode); }
    bool Default(bool loop) override { return m.Default(loop); }
    bool StrafeLeft(bool loop) override { return m.StrafeLeft(loop); }
    bool StrafeRight(bool loop) override { return m.StrafeRight(loop); }
    bool StepForward(bool loop) override { return m.StepForward(loop); }
    bool StepBackward(bool loop) override { return m.StepBackward(loop); }
    bool Crawl(bool loop) override { return m.Crawl(loop); }
    void StopLoop() override { m.StopLoop(); }
    bool CombatAction(int i) override { return m.CombatAction(i); }
    ePLAYMODE SetPlayMode(ePLAYMODE mode) override { return m.SetPlayMode(mode); }
    bool SetPhase(char* name, bool loop) override { return m.SetPhaseByName(name, loop); }
    bool SetPhaseAct(char* name, bool loop, tagSCO a) override { return m.SetPhaseAct(name, loop, a); }
    bool SetPhaseCat(char* name, char* cat, bool loop) override { return m.SetPhaseCat(name, cat, loop); }
    void SetPause(bool pause) override { m.SetMotionPause(pause); }
    ePHASETYPE GetCurrentState() override { return m.GetCurrentState(); }
    DWORD GetCurrentPhase() override { return m.GetCurrentPhaseId(); }
    bool SupportState(ePHASETYPE s) override { return m.SupportState(s); }
    bool GoToPoint(int mode, const tagVector& p, tagSCO a) override { return m.GoToPoint(mode, p, a); }
    bool GoToLocation(int mode, char* place, tagSCO a) override { return m.GoToLocation(mode, place, a); }
    bool GoToLocation32(int mode, tagString32 place, tagSCO a) override { return m.GoToLocation32(mode, place, a); }
    bool Follow(int mode, tagSCO t, float d, bool f, tagSCO a) override { return m.Follow(mode, t, d, f, a); }
    bool Flee(int mode, tagSCO t, float d, bool f, tagSCO a) override { return m.Flee(mode, t, d, f, a); }
    bool FreeFromWGMaster() override { return m.FreeFromWGMaster(); }
    bool GetCurrentWaygraphCommand(tagWaygraphCommand& out) override { return m.GetCurrentWaygraphCommand(out); }
    bool SetCurrentWaygraphCommand(const tagWaygraphCommand& c) override { return m.SetCurrentWaygraphCommand(c); }

private:
    Kinetra& m;
};

// The script commands end in the same object methods as those of CMotionPart; SetPhase here and
// SetPhaseAct there are one and the same call. Both interfaces therefore steer a single sequence,
// and the last order wins.
class Kinetra::CUserMotionPart final : public ISCO_UserMotion
{
public:
    explicit CUserMotionPart(Kinetra& k) : m(k) {}
    bool QueryInterface(DWORD id, void** out) override { return m.QueryInterface(id, out); }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override { return m.GetAttributeInfo(i, a, c, b); }
    void ReleaseInterface() override { m.ReleaseInterface(); }
    bool SetStdPhase(ePHASETYPE t, bool loop, tagSCO a) override { return m.SetStdPhaseWithActivator(t, loop, a); }
    bool SupportStdPhase(ePHASETYPE t) override { return m.SupportState(t); }
    bool LookAt(tagSCO target, tagSCO a) override { return m.LookAtWithActivator(target, a); }
    bool SetPhase(char* name, bool loop, tagSCO a) override { return m.SetPhaseAct(name, loop, a); }
    const char* GetCurrentPhase() override { return m.GetCurrentPhaseName(); }

private:
    Kinetra& m;
};

class Kinetra::CMotionControlPart final : public ISCO_MotionControl
{
public:
    explicit CMotionControlPart(Kinetra& k) : m(k) {}
    bool QueryInterface(DWORD id, void** out) override { return m.QueryInterface(id, out); }
    bool GetAttributeInfo(DWORD i, Attribute* a, char* c, bool b) override { return m.GetAttributeInfo(i, a, c, b); }
    void ReleaseInterface() override { m.ReleaseInterface(); }
    bool SetStdPhase(ePHASETYPE t, float move, float speed) override
    {
        return m.SetStdPhaseWithFactors(t, move, speed);
    }
    // This interface gives no time for the turn, so it goes to TurnAtOnce and not to the timed
    // Turn.
    void Turn(float heading) override { m.TurnAtOnce(heading); }

private:
    Kinetra& m;
};

// ---- construction and interfaces --------------------------------------------------------------

Kinetra::Kinetra(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : CSlave(), Tessaro(objectGUID, classGUID, descriptor), m_pMotion(new CMotionPart(*this)),
      m_pUserMotion(new CUserMotionPart(*this)), m_pMotionControl(new CMotionControlPart(*this))
{
}

// The release helpers clear their pointers, so nothing is released twice when OnBeforeDelete has
// already run.
Kinetra::~Kinetra()
{
    ReleaseLookAt();
    ReleaseMotionCallback();
    m_TransMatrix.Free();
    delete m_pMotion;
    delete m_pUserMotion;
    delete m_pMotionControl;
}

bool Kinetra::QueryInterface(DWORD interfaceId, void** out)
{
    // Three ids are answered by the parts and ID_ISCO_Slave2 by the object itself. The pointer
    // leaves through a void**, so each cast must name exactly the interface the id stands for, or
    // the caller would use the wrong function table.
    switch (interfaceId)
    {
    case ID_ISCO_Motion:
        return OfferInterface(static_cast<ISCO_Motion*>(m_pMotion), out);
    case ID_ISCO_Slave2:
        return OfferInterface(static_cast<ISCO_Slave2*>(this), out);
    case ID_ISCO_UserMotion:
        return OfferInterface(static_cast<ISCO_UserMotion*>(m_pUserMotion), out);
    case ID_ISCO_MotionControl:
        return OfferInterface(static_cast<ISCO_MotionControl*>(m_pMotionControl), out);
    default:
        return Tessaro::QueryInterface(interfaceId, out);
    }
}

void Kinetra::ReleaseInterface()
{
    Tessaro::ReleaseInterface();
}

bool Kinetra::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return Tessaro::GetAttributeInfo(index, out, className, true);
}

// ---- helpers ----------------------------------------------------------------------------------

void Kinetra::Line(const char* text)
{
    if (ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr)
        feedback->PrintLine(ObjectName(), text);
}

const char* Kinetra::PhaseNameOrNotFound(DWORD phase)
{
    // Covers both an absent phase and a phase without a name, so the result can go straight into a
    // %s.
    const char* name = phase == kNone ? nullptr : GetPhaseName(phase);
    return name ? name : "not found";
}

void Kinetra::PrintDebugInfo(const char* tag, DWORD from, DWORD to)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%20s| %s -> %s", tag, PhaseNameOrNotFound(from), PhaseNameOrNotFound(to));
    Line(text);
}

void Kinetra::PrintDebugInfo(const char* tag, DWORD phase)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%20s| %s", tag, PhaseNameOrNotFound(phase));
    Line(text);
}

// Checks m_bDebugOn itself, whereas callers of PrintDebugInfo test Debug first. The object's text
// colour is saved and put back, so later lines look as they did before.
void Kinetra::PrintDebugError(const char* text)
{
    ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr;
    if (!m_bDebugOn || !feedback)
        return;
    DWORD saved = 0;
    feedback->GetTextColor(ObjectName(), &saved);
    feedback->SetTextColor(ObjectName(), 100);
    char line[256];
    std::snprintf(line, sizeof(line), "ERROR: '%s'", text);
    feedback->PrintLine(ObjectName(), "--------------------------------------------------");
    feedback->PrintLine(ObjectName(), line);
    feedback->PrintLine(ObjectName(), "--------------------------------------------------");
    feedback->SetTextColor(ObjectName(), saved);
}

void Kinetra::AcquireConsole()
{
    if (ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr)
        feedback->OpenConsole(ObjectName(), 80, 40);
}

void Kinetra::ReleaseLookAt()
{
    // The pointer is cleared after the release, so a second call does nothing and Run stops
    // turning towards the target.
    if (m_pLookAtObject)
        m_pLookAtObject->ReleaseInterface();
    m_pLookAtObject = nullptr;
}

// Turns the stored target handle into the interface pointer that Run tests. The old pointer is
// released first, so this also serves to change targets. With a null handle or a failed query the
// pointer stays null.
void Kinetra::BindLookAt()
{
    ReleaseLookAt();
    void* part = nullptr;
    if (!m_hLookAtTarget.IsNull() && g_pRTS && g_pRTS->QueryInterface(m_hLookAtTarget, ID_ISCO_RtsObject, &part))
        m_pLookAtObject = static_cast<ISCO_RtsObject*>(part);
}

void Kinetra::ReleaseMotionCallback()
{
    if (m_pMotionCallback)
        m_pMotionCallback->ReleaseInterface();
    m_pMotionCallback = nullptr;
}

void Kinetra::SetEndActivatorKeeping(tagSCO activator)
{
    // An activator is still set while ActivateEndActivator is calling it. If that call orders a
    // new motion with its own activator, the flag makes ActivateEndActivator keep the new handle,
    // which it would otherwise clear on return.
    if (!m_hEndActivator.IsNull())
        m_bKeepEndActivator = true;
    m_hEndActivator = Handle(static_cast<const _GUID&>(activator));
}

// ---- phase sequencing -------------------------------------------------------------------------

bool Kinetra::SetNewMotion(bool loop, ePHASETYPE type)
{
    // This method only records the order. The switch happens when the playing phase ends and
    // NextPhaseOfTheMotion asks CheckForNewPhase. The loop flag is taken over even if the type is
    // then refused.
    m_bLoopMotion = loop;
    const DWORD id = m_TransMatrix.GetStandardPhaseID(type);
    m_dwWantedPhase = id;
    // A type the matrix cannot play is refused even while no phase has been ordered yet.
    if (id == kNone)
    {
        // Wanted equal to current means that no change is pending, so a refused order leaves the
        // present phase playing.
        m_dwWantedPhase = m_dwCurrentPhase;
        return false;
    }
    // Repeating the command for the phase already playing changes nothing but the loop flag.
    if (id == m_dwCurrentPhase)
        return true;
    // Emptied before the lookup: if the matrix has no transition, the count stays 0 and the next
    // phase end goes straight to the wanted phase.
    m_nTransitionCount = 0;
    m_nTransitionPos = 0;
    DWORD* list = nullptr;
    int count = 0;
    if (m_TransMatrix.ChangePhase(m_dwCurrentPhase, id, count, list))
    {
        m_nTransitionCount = count;
        m_pdwTransitions = list;
    }
    const ePHASETYPE state = GetCurrentState();
    // The look-at target is kept only while the state is default or unknown; other motions drop
    // it.
    if (!m_hLookAtTarget.IsNull() && state != ePT_DEFAULT && state != ePT_UNKNOWN)
        m_hLookAtTarget = Handle();
    return true;
}

// Hands out one step per call on the way from the current to the wanted phase, and the caller
// stores it as current. With current 5, wanted 9 and transitions {6, 7}, successive phase ends
// give 6, 7 and 9; the call after that returns false.
bool Kinetra::CheckForNewPhase(DWORD& next)
{
    if (m_dwCurrentPhase == m_dwWantedPhase)
    {
        next = kNone;
        return false;
    }
    if (m_nTransitionCount > 0 && m_pdwTransitions)
    {
        const DWORD p = m_pdwTransitions[m_nTransitionPos];
        // The element is used up before it is checked. A broken element therefore leaves a shorter
        // list for the recursive call below, which is why the recursion ends.
        --m_nTransitionCount;
        ++m_nTransitionPos;
        if (p != kNone)
        {
            if (Debug(0xC))
                PrintDebugInfo("Trans-next", m_dwCurrentPhase, p);
            next = p;
            return true;
        }
        RtsMessage(2, "Kinetra::CheckForNewPhase", "%s - Error in transition from %x to %x", ObjectName(),
                   m_dwCurrentPhase, m_dwWantedPhase);
        PrintDebugError("CheckForNewPhase, transition not found");
        // The broken element is used up; the phase end goes on with what follows it.
        return CheckForNewPhase(next);
    }
    m_nTransitionCount = 0;
    // Takes the transition factor back out of the speed scale once the transitions are over: a
    // scale of 3 that contains a factor of 1.5 returns to 2.
    if (m_fTransitionSpeedFactor != 1.0f)
        m_fSpeedScale /= m_fTransitionSpeedFactor;
    // Must follow the division; left at its old value, the factor would be divided out again at
    // the next change.
    m_fTransitionSpeedFactor = 1.0f;
    SetMovementToUseFactor(1.0f);
    m_nTransitionPos = 0;
    // With no phase playing there is nothing to come from, so the wanted phase also counts as the
    // current one.
    if (m_dwCurrentPhase == kNone)
        m_dwCurrentPhase = m_dwWantedPhase;
    if (Debug(0xC))
        PrintDebugInfo("OnNextPhase", m_dwCurrentPhase, m_dwWantedPhase);
    next = m_dwWantedPhase;
    const ePHASETYPE state = GetCurrentState();
    // Unlike the similar test in SetNewMotion, this one drops the target only if the object has a
    // master.
    if (!m_hLookAtTarget.IsNull() && !IsNullSCO(GetCurrentMaster()) && state != ePT_DEFAULT && state != ePT_UNKNOWN)
        m_hLookAtTarget = Handle();
    return true;
}

// The phase the animated object plays next. A loaded object resumes its stored phase itself and
// asks again at that phase's end, so the NextPhase attribute is left as it is.
DWORD Kinetra::OnNextPhase()
{
    return NextPhaseOfTheMotion();
}

// Settles what follows the phase that has just ended. A pending change comes first, then the end
// activator, and only then the master's callback or, without a master, a repeat or the return to
// the default.
DWORD Kinetra::NextPhaseOfTheMotion()
{
    DWORD next = kNone;
    // While transitions are still being played the method leaves here, so the end activator waits
    // until the ordered motion itself has ended.
    if (CheckForNewPhase(next))
        return m_dwCurrentPhase = next;
    // If a due time is set, the activator belongs to that time and Run fires it instead.
    if (m_dwDueTime == NoDueTime)
        ActivateEndActivator();
    // Asked a second time because the activated object may have ordered a new motion in the
    // meantime.
    if (CheckForNewPhase(next))
        return m_dwCurrentPhase = next;
    if (!m_pMotionCallback)
    {
        // A one-shot motion without a master falls back to the looping default. If that leaves no
        // change pending, the current phase is played again.
        if (!m_bLoopMotion)
        {
            Default(true);
            if (CheckForNewPhase(next))
                m_dwCurrentPhase = next;
            return m_dwCurrentPhase;
        }
        // A looping phase may continue as one of its variations, chosen by the play mode.
        m_dwCurrentPhase = m_TransMatrix.CheckForVariation(m_dwCurrentPhase, m_ePlayMode);
        if (Debug(0xC))
            PrintDebugInfo("OnNextPhase", m_dwCurrentPhase);
        return m_dwCurrentPhase;
    }
    // A master may unlock the object inside any of its callbacks: the callback pointer is
    // checked again before each call.
    if (m_bLoopMotion)
    {
        // The master decides at each loop end: true carries on, false sends the object to the
        // default motion. Error 1 is reported if the default is refused too.
        const bool go = m_pMotionCallback->OnMotionLooped(GetHandle());
        if (go)
        {
            // The master may have ordered a new motion inside OnMotionLooped. Its first
            // transition, or the wanted phase itself if there is none, is taken here so that the
            // order takes effect at this phase end and not one loop later.
            if (m_dwWantedPhase != m_dwCurrentPhase)
            {
                if (m_nTransitionCount > 0 && m_pdwTransitions)
                {
                    m_dwCurrentPhase = m_pdwTransitions[m_nTransitionPos];
                    --m_nTransitionCount;
                    ++m_nTransitionPos;
                }
                else
                    m_dwCurrentPhase = m_dwWantedPhase;
            }
        }
        else if (!Default(true) && m_pMotionCallback)
            m_pMotionCallback->OnMotionError(GetHandle(), 1);
        m_dwCurrentPhase = m_TransMatrix.CheckForVariation(m_dwCurrentPhase, m_ePlayMode);
        if (Debug(0xC))
            PrintDebugInfo("OnMotionLooped", m_dwCurrentPhase);
        return m_dwCurrentPhase;
    }
    // A one-shot motion under a master: the master hears of the stop before the default is
    // ordered.
    m_pMotionCallback->OnMotionStopped(GetHandle());
    if (!Default(true) && m_pMotionCallback)
        m_pMotionCallback->OnMotionError(GetHandle(), 1);
    m_dwCurrentPhase = m_TransMatrix.CheckForVariation(m_dwCurrentPhase, m_ePlayMode);
    if (Debug(0xC))
        PrintDebugInfo("OnNextPhase", m_dwCurrentPhase);
    return m_dwCurrentPhase;
}

void Kinetra::ActivateEndActivator()
{
    // The handle is cleared after use, so an activator normally fires once, and later phase ends
    // return here.
    if (m_hEndActivator.IsNull())
        return;
    if (g_pRTS)
        g_pRTS->Activate(GetHandle(), m_hEndActivator, true, true);
    // The flag is set when a new activator was stored over one still present. It saves the handle
    // from one clearing and is then used up.
    if (m_bKeepEndActivator)
        m_bKeepEndActivator = false;
    else
        m_hEndActivator = Handle();
}

// ---- per frame and lifecycle ------------------------------------------------------------------

DWORD Kinetra::Run(DWORD now)
{
    if (m_pLookAtObject)
        TurnTo();
    return Guarded(
        [&]() -> DWORD
        {
            // Due times are measured on the RTS clock; the time passed in only stands in when
            // there is no RTS.
            const DWORD time = g_pRTS ? g_pRTS->GetTime() : now;
            // The due time is reset to NoDueTime below, so each one is handled once. After that,
            // the end activator is again left to the phase end in NextPhaseOfTheMotion.
            if (m_dwDueTime <= time)
            {
                ActivateEndActivator();
                // A look-at limited in time ends here. Both the stored handle and the bound
                // pointer must go, as the handle alone would let BindLookAt restore the target
                // after a sleep.
                if (m_bDropLookAtWhenDue)
                {
                    m_hLookAtTarget = Handle();
                    ReleaseLookAt();
                    m_bDropLookAtWhenDue = false;
                }
                m_dwDueTime = NoDueTime;
            }
            return Tessaro::Run(now);
        },
        [&]() -> DWORD
        {
            RtsMessage(2, "Kinetra::Run", "%s - unknown exception in Tessaro", ObjectName());
            // An exception from the base step is reported and turned into a delay, so it does not
            // reach the caller.
            return ExceptionDelay;
        });
}

void Kinetra::OnLoadedATT(const char* fileName)
{
    // The old transition list points into the matrix that is about to be replaced.
    m_nTransitionCount = 0;
    m_nTransitionPos = 0;
    m_pdwTransitions = nullptr;
    m_TransMatrix.SetSCOName(ObjectName());
    std::string name = fileName ? fileName : "";
    // Only the part after the last dot is replaced: "hero.att" gives "hero.mtx" and "a.b.att"
    // gives "a.b.mtx". A name without a dot simply gets the ending added.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    name += ".mtx";
    // An object can do without a matrix. Its absence is reported only when there is more than one
    // phase, since a single phase needs no transitions.
    if (m_TransMatrix.Load(name.c_str()))
    {
        RtsMessage(0, "Kinetra::OnLoadedATT", "%s: Matrixfile loaded: %s", ObjectName(), name.c_str());
        // A differing phase count is only reported and the matrix stays in use. Files of version 1
        // or lower are not checked.
        if (m_TransMatrix.GetFileVersion() > 1 && GetNumPhases() != m_TransMatrix.GetPhaseCount())
            RtsMessage(2, "Kinetra::OnLoadedATT",
                       "%s: Matrixfile %s has not the same count of Phases as the ATT-Object! This can "
                       "cause undefined behaviour!",
                       ObjectName(), name.c_str());
    }
    else if (GetNumPhases() > 1 && g_pRTS)
        RtsMessage(1, "Kinetra::OnLoadedATT", "%s: Could not open Matrixfile: %s", ObjectName(), name.c_str());
}

void Kinetra::AfterLoad()
{
    const char* source = "Kinetra::AfterLoad";
    m_TransMatrix.SetSCOName(ObjectName());
    const bool loaded = Guarded(
        [&]
        {
            Tessaro::AfterLoad();
            return true;
        },
        [&]
        {
            RtsMessage(2, source, "%s - unknown exception in Tessaro::AfterLoad", ObjectName());
            return false;
        });
    // The steps below build on the state restored by the base class, so nothing more is set up
    // after a failure there.
    if (!loaded)
        return;
    InitTurnPhases();
    BindLookAt();
    // The master is kept as an id, and the callback pointer has to be fetched anew from it after
    // loading.
    const tagSCO master = GetCurrentMaster();
    if (!IsNullSCO(master))
    {
        ReleaseMotionCallback();
        void* part = nullptr;
        if (g_pRTS &&
            g_pRTS->QueryInterface(Handle(static_cast<const _GUID&>(master)), ID_ISCO_MotionCallback, &part) && part)
            m_pMotionCallback = static_cast<ISCO_MotionCallback*>(part);
        else
            RtsMessage(2, source, "%s - QueryInterface-Failure from MotionCallback", ObjectName());
    }
    // Three sources are tried for the first phase: the named start phase, the default motion and
    // finally the phase the base object already has.
    bool set = false;
    const char* start = m_StartPhase.GetString();
    if (start && start[0])
    {
        const DWORD id = GetPhaseID("Normal", start);
        if (id == kNone)
        {
            RtsMessage(2, source, "%s - StartPhase '%s' not found", ObjectName(), start);
        }
        else
        {
            DWORD length = 0;
            if (Tessaro::SetPhase(id, id, length))
            {
                // Both are set together so that CheckForNewPhase does not see a change still
                // pending.
                m_dwCurrentPhase = m_dwWantedPhase = id;
                set = true;
            }
            else
                RtsMessage(2, source, "%s - Error setting Start-Phase: 0x%x", ObjectName(), id);
        }
    }
    if (!set && m_TransMatrix.IsValid())
    {
        set = Default(true);
        if (!set)
        {
            RtsMessage(1, source, "%s - Default-Animation not available!", ObjectName());
            if (m_pMotionCallback)
                m_pMotionCallback->OnMotionError(GetHandle(), 1);
        }
    }
    // Sequencing takes over whatever the base object is playing, with nothing pending.
    if (!set)
        m_dwCurrentPhase = m_dwWantedPhase = m_dwActPhase;
    AcquireConsole();
    if (Debug(0xC))
        PrintDebugInfo("Afterload", m_dwCurrentPhase, m_dwWantedPhase);
}

void Kinetra::Activate(Handle activator, DWORD time)
{
    Tessaro::Activate(activator, time);
    const char* start = m_StartPhase.GetString();
    // A start phase that can be set ends the method. An empty name, an unknown phase or a failed
    // call all lead on to the default motion below.
    if (start && start[0])
    {
        const DWORD id = GetPhaseID("Normal", start);
        DWORD length = 0;
        if (id == kNone)
        {
            RtsMessage(2, "Kinetra::Activate", "%s - StartPhase '%s' not found", ObjectName(), start);
        }
        else if (Tessaro::SetPhase(id, id, length))
        {
            m_dwCurrentPhase = m_dwWantedPhase = id;
            if (Debug(0xC))
                PrintDebugInfo("Activate", id);
            return;
        }
        else
            RtsMessage(2, "Kinetra::Activate", "%s: could not set Startphase", ObjectName());
    }
    if (m_TransMatrix.IsValid())
        Default(true);
}

void Kinetra::Deactivate(Handle deactivator, DWORD time)
{
    // The master is told while the object is still active, before the base class deactivates it.
    if (m_pMotionCallback)
        m_pMotionCallback->OnMotionStopped(GetHandle());
    Tessaro::Deactivate(deactivator, time);
}

DWORD Kinetra::OnWakeUp()
{
    // A phase that is already current survives sleep. Only an object without one is given the
    // default, or the base object's phase if the default is refused. Without a valid matrix the
    // base object's phase is always taken over.
    if (m_TransMatrix.IsValid() && m_dwCurrentPhase == kNone)
    {
        if (!Default(true))
            m_dwCurrentPhase = m_dwActPhase;
    }
    else if (!m_TransMatrix.IsValid())
        m_dwCurrentPhase = m_dwActPhase;
    // Fetches the pointer that OnFallAsleep gave back.
    BindLookAt();
    return Tessaro::OnWakeUp();
}

DWORD Kinetra::OnFallAsleep()
{
    // Releases only the pointer. The target handle is kept, so the object looks at the same target
    // again after waking up.
    ReleaseLookAt();
    return Tessaro::OnFallAsleep();
}

void Kinetra::OnBeforeDelete()
{
    Tessaro::OnBeforeDelete();
    // Interfaces of other objects are given back here, before destruction, so that this object no
    // longer holds on to them.
    ReleaseLookAt();
    ReleaseMotionCallback();
}

void Kinetra::CollisionWithObject(Handle other)
{
    if (m_pMotionCallback)
        m_pMotionCallback->OnMotionCollision(GetHandle(), other);
}

void Kinetra::CollisionWithScene()
{
    // A null handle in place of the other object tells the master that the scene itself was hit.
    if (m_pMotionCallback)
        m_pMotionCallback->OnMotionCollision(GetHandle(), Handle());
}
