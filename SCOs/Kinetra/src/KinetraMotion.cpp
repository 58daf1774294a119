// The motion commands, looking and turning, the way-graph commands and master locking.
#include "Kinetra.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_WayGraph.h>
#include <RtsMessage.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
constexpr DWORD kNone = Kinetra::NoPhase;
constexpr double kPi = 3.14159265358979323846;

// The comparison covers every byte of the handle, so one nonzero byte anywhere makes it a real
// handle.
bool IsNullSCO(const tagSCO& sco)
{
    static const tagSCO zero{};
    return std::memcmp(&sco, &zero, sizeof(tagSCO)) == 0;
}

Handle ToHandle(const tagSCO& sco)
{
    return Handle(static_cast<const _GUID&>(sco));
}

// Yields an empty string for a null handle, a missing runtime or an unnamed object, but never a
// null pointer. Callers rely on that when they pass the result to %s or look at its first letter.
const char* NameOf(const tagSCO& sco)
{
    const char* name = g_pRTS && !IsNullSCO(sco) ? g_pRTS->GetName(ToHandle(sco)) : nullptr;
    return name ? name : "";
}
} // namespace

// ---- standard phases --------------------------------------------------------------------------

bool Kinetra::Default(bool loop)
{
    // The commands from here down to TurnRight share one pattern: note the call when debugging,
    // hand the loop flag and a phase type to SetNewMotion, and return its answer.
    if (Debug(4))
        Line("::Default");
    return SetNewMotion(loop, ePT_DEFAULT);
}
bool Kinetra::Walk(bool loop)
{
    if (Debug(4))
        Line("::Walk");
    return SetNewMotion(loop, ePT_WALK);
}
bool Kinetra::WalkBack(bool loop)
{
    if (Debug(4))
        Line("::WalkBack");
    return SetNewMotion(loop, ePT_WALKBACK);
}
bool Kinetra::RunMotion(bool loop)
{
    if (Debug(4))
        Line("::Run");
    return SetNewMotion(loop, ePT_RUN);
}
bool Kinetra::Sneak(bool loop)
{
    if (Debug(4))
        Line("::Sneak");
    return SetNewMotion(loop, ePT_SNEAK);
}
bool Kinetra::SneakBack(bool loop)
{
    if (Debug(4))
        Line("::SneakBack");
    return SetNewMotion(loop, ePT_SNEAKBACK);
}
bool Kinetra::StepForward(bool loop)
{
    if (Debug(4))
        Line("::StepForward");
    return SetNewMotion(loop, ePT_STEPFORWARD);
}
bool Kinetra::StepBackward(bool loop)
{
    if (Debug(4))
        Line("::StepBackward");
    return SetNewMotion(loop, ePT_STEPBACKWARD);
}
bool Kinetra::StrafeLeft(bool loop)
{
    if (Debug(4))
        Line("::StrafeLeft");
    // Strafing has no phase type of its own name: left and right use the sidestep types.
    return SetNewMotion(loop, ePT_STEPLEFT);
}
bool Kinetra::StrafeRight(bool loop)
{
    if (Debug(4))
        Line("::StrafeRight");
    return SetNewMotion(loop, ePT_STEPRIGHT);
}
bool Kinetra::JumpUp(bool loop)
{
    if (Debug(4))
        Line("::JumpUp");
    return SetNewMotion(loop, ePT_JUMPUP);
}
bool Kinetra::Crawl(bool loop)
{
    if (Debug(4))
        Line("::Crawl");
    return SetNewMotion(loop, ePT_CRAWL);
}
bool Kinetra::TurnLeft(bool loop)
{
    if (Debug(4))
        Line("::TurnLeft");
    return SetNewMotion(loop, ePT_TURNLEFT);
}
bool Kinetra::TurnRight(bool loop)
{
    if (Debug(4))
        Line("::TurnRight");
    return SetNewMotion(loop, ePT_TURNRIGHT);
}

// A gravity mass of 0 (parent mode, no scene collision) would give an infinite speed: such a
// jump is reckoned as for mass 1.
static float JumpMass(float mass)
{
    // Negative masses fall back to 1 as well, so the sign of the speed follows the impulse alone.
    return mass > 0.0f ? mass : 1.0f;
}

// The angle is the climb above the object's forward axis (local y), in radians: 0 gives (0, 1, 0),
// straight ahead, and half pi gives (0, 0, 1), straight up. An impulse of 400 at mass 80 makes a
// speed of 5. The object's rotation then turns the local direction into the world's.
bool Kinetra::Jump(bool loop, float angle, float impulse)
{
    const float speed = impulse / JumpMass(GetGravityMass());
    const _Point3<float> local(0.0f, std::cos(angle), std::sin(angle));
    SetVelocity(m_Pos.m_Rotation * local * speed);
    if (Debug(4))
        Line("::Jump");
    return SetNewMotion(loop, ePT_JUMPFORWARD);
}

// Unlike Jump, this only sets a flight velocity and starts no jump phase. Direction and climb come
// from GetFlyVelocityFromEndPosition, which gets the start, the end and the speed; the speed is
// impulse over mass, as in Jump.
bool Kinetra::JumpTo(const tagVector& target, float impulse)
{
    if (Debug(4))
        Line("::JumpTo");
    void* part = nullptr;
    if (!g_pRTS || !g_pRTS->QueryInterface(GetHandle(), ID_ISCO_PhysicalObject, &part) || !part)
    {
        RtsMessage(2, "Kinetra::JumpTo", "%s: Physic-Interface failure", ObjectName());
        return false;
    }
    auto* physics = static_cast<ISCO_PhysicalObject*>(part);
    const float speed = impulse / JumpMass(physics->GetGravityMass());
    _Point3<float> velocity;
    const _Point3<float> end(target.x, target.y, target.z);
    if (!GetFlyVelocityFromEndPosition(m_Pos.m_Translation, end, speed, &velocity))
        RtsMessage(2, "Kinetra::JumpTo", "%s: Can't reach target.", ObjectName());
    physics->SetVelocity(velocity);
    // Gives back the reference that QueryInterface handed out; the early return above holds none.
    physics->ReleaseInterface();
    return true;
}

// Picking up is played once, hence the fixed false for the loop flag. The script table casts a
// plain number to the mode, so values outside the three cases do reach the default branch.
bool Kinetra::PickUp(ePICKUPMODE mode)
{
    if (Debug(4))
        Line("::PickUp");
    switch (mode)
    {
    case ePUM_LOW:
        return SetNewMotion(false, ePT_PICKUPLOW);
    case ePUM_MIDDLE:
        return SetNewMotion(false, ePT_PICKUPMIDDLE);
    case ePUM_HIGH:
        return SetNewMotion(false, ePT_PICKUPHIGH);
    default:
        RtsMessage(2, "Kinetra::PickUp", "unknown PickUpMode or not supported");
        return false;
    }
}

void Kinetra::StopLoop()
{
    if (m_bDebugOn)
        Line("::StopLoop");
    // Only the flag changes. The wanted phase and the transition list stay as they are, so nothing
    // is cut off here.
    m_bLoopMotion = false;
}

// Asks for a combat phase by its index in the transition matrix. An unknown index makes the
// current phase the wanted one again and returns false. Otherwise the answer is true even if the
// matrix has no transition list; the count then stays 0 and only the wanted phase is set. The loop
// flag is not touched.
bool Kinetra::CombatAction(int combatIndex)
{
    const DWORD id = m_TransMatrix.GetCombatPhaseID(combatIndex);
    m_dwWantedPhase = id;
    if (id == kNone)
    {
        m_dwWantedPhase = m_dwCurrentPhase;
        return false;
    }
    // The old list is dropped before the matrix is asked, so a failed lookup can't leave a count
    // and position that belong to an earlier command.
    m_nTransitionCount = 0;
    m_nTransitionPos = 0;
    DWORD* list = nullptr;
    int count = 0;
    if (m_TransMatrix.ChangePhase(m_dwCurrentPhase, id, count, list))
    {
        m_nTransitionCount = count;
        // Only the pointer is kept, without a copy of the list, so the entries must stay valid for
        // as long as the transitions are played.
        m_pdwTransitions = list;
    }
    return true;
}

// Returning the previous mode lets a caller change it for a while and put it back afterwards.
ePLAYMODE Kinetra::SetPlayMode(ePLAYMODE mode)
{
    const ePLAYMODE previous = m_ePlayMode;
    m_ePlayMode = mode;
    return previous;
}

// Looks the name up in category "Normal" and then tries two ways to get there. With a valid matrix
// and a path from the current phase, it stores the transition list and leaves the current phase
// alone. Failing that, Tessaro::SetPhase switches directly and the current phase changes at once.
// A null name is treated as empty.
bool Kinetra::SetPhaseByName(const char* phaseName, bool loop)
{
    if (Debug(8))
        Line("::SetPhase");
    const char* name = phaseName ? phaseName : "";
    const DWORD id = GetPhaseID("Normal", name);
    if (id == kNone)
    {
        RtsMessage(2, "Kinetra::SetPhase", "%s - Phase '%s' not found", ObjectName(), name);
        return false;
    }
    m_dwWantedPhase = id;
    m_bLoopMotion = loop;
    // The loop flag is already stored at this point, so asking for the running phase again is a
    // way to turn its looping on or off.
    if (id == m_dwCurrentPhase)
    {
        PrintDebugInfo("current phase already set", m_dwCurrentPhase);
        return true;
    }
    if (m_TransMatrix.IsValid())
    {
        m_nTransitionCount = 0;
        m_nTransitionPos = 0;
        DWORD* list = nullptr;
        int count = 0;
        if (m_TransMatrix.ChangePhase(m_dwCurrentPhase, id, count, list))
        {
            m_nTransitionCount = count;
            m_pdwTransitions = list;
            return true;
        }
    }
    DWORD length = 0;
    // Before the first phase there is nothing to change from, so the new phase also serves as its
    // own starting point.
    if (Tessaro::SetPhase(m_dwCurrentPhase == kNone ? id : m_dwCurrentPhase, id, length))
    {
        m_dwCurrentPhase = id;
        return true;
    }
    RtsMessage(2, "Kinetra::SetPhase", "%s - Phase '%s' not found", ObjectName(), name);
    return false;
}

bool Kinetra::SetPhaseAct(const char* phaseName, bool loop, tagSCO endActivator)
{
    // The activator is handed over before the name is looked up, so it is set even when the phase
    // turns out not to exist.
    SetEndActivatorKeeping(endActivator);
    return SetPhaseByName(phaseName, loop);
}

bool Kinetra::SetPhaseCat(const char* phaseName, const char* category, bool loop)
{
    if (Debug(4))
        Line("::SetPhaseCat");
    const char* name = phaseName ? phaseName : "";
    const char* cat = category ? category : "";
    // A dialog's wide shot names the speech file the speaker says: the figure's face follows its
    // lip-sync envelope as in a close-up, while the body plays its dialog phase below.
    const std::size_t length = std::strlen(name);
    // The test for more than four letters keeps name + length - 4 inside the string and also rules
    // out a bare ".wav". A name such as "hello.wav" passes, in upper or lower case.
    const bool speech = length > 4 && strcasecmp(name + length - 4, ".wav") == 0;
    // Only speech in "Totale" is redirected to "CloseUp"; other names and categories are looked up
    // as given.
    DWORD id = SetCategoryAndPhase(speech && strcasecmp(cat, "Totale") == 0 ? "CloseUp" : cat, name);
    if (id == kNone)
    {
        if (strcasecmp(cat, "Totale") == 0 || strcasecmp(cat, "CloseUp") == 0)
        {
            // The spellings are tried in this order and the first one the figure has wins. They
            // are searched in "Normal", not in the category asked for.
            for (const char* fallback : {"Dialog_Neutral", "Dialogue_Neutral", "_DialogNeutral", "_DialogueNeutral"})
                if ((id = GetPhaseID("Normal", fallback)) != kNone)
                    break;
            if (id == kNone)
            {
                RtsMessage(2, "Kinetra::SetPhaseCat",
                           "%s - Phase '%s' from Category '%s' and 'Dialog_Neutral' not found", ObjectName(), name,
                           cat);
                return false;
            }
        }
        else
        {
            RtsMessage(2, "Kinetra::SetPhaseCat", "%s - Phase '%s' from Category '%s' not found", ObjectName(), name,
                       cat);
            return false;
        }
    }
    m_dwWantedPhase = id;
    m_bLoopMotion = loop;
    if (id == m_dwCurrentPhase)
    {
        PrintDebugInfo("current phase already set", m_dwCurrentPhase);
        return true;
    }
    m_nTransitionCount = 0;
    m_nTransitionPos = 0;
    DWORD* list = nullptr;
    int count = 0;
    if (!m_TransMatrix.ChangePhase(m_dwCurrentPhase, id, count, list))
        return false;
    m_nTransitionCount = count;
    m_pdwTransitions = list;
    return true;
}

void Kinetra::SetMotionPause(bool pause)
{
    m_bPause = pause;
}

ePHASETYPE Kinetra::GetCurrentState()
{
    // The type is read from the phase that is current, not from the wanted one, so a command still
    // waiting for its transitions does not show here yet.
    return m_TransMatrix.GetMotionType(m_dwCurrentPhase);
}

bool Kinetra::SupportState(ePHASETYPE state)
{
    return m_TransMatrix.SupportStdPhase(state);
}

const char* Kinetra::GetCurrentPhaseName()
{
    return GetActPhaseName();
}

bool Kinetra::SetStdPhaseWithActivator(ePHASETYPE type, bool loop, tagSCO endActivator)
{
    // Types 0 to 17 are accepted. The check comes before the activator is touched, so a rejected
    // call leaves the earlier activator in place.
    if (type < 0 || type > 17)
    {
        RtsMessage(2, "Kinetra::SetStdPhase", "%s - invalid Parameter in_eMotionType: %s", ObjectName(),
                   PhaseTypeName(type));
        return false;
    }
    if (Debug(4))
    {
        char text[256];
        if (IsNullSCO(endActivator) || !NameOf(endActivator)[0])
            std::snprintf(text, sizeof(text), "SetStdPhase: %s, EndActivator is NULL", PhaseTypeName(type));
        else
            std::snprintf(text, sizeof(text), "SetStdPhase: %s, EndActivator: %s", PhaseTypeName(type),
                          NameOf(endActivator));
        Line(text);
    }
    SetEndActivatorKeeping(endActivator);
    return SetNewMotion(loop, type);
}

// Starts a standard phase, with looping switched on. Both factors matter only if SetNewMotion has
// left a transition list; without one they are ignored and the call still succeeds.
bool Kinetra::SetStdPhaseWithFactors(ePHASETYPE type, float movementFactor, float transitionSpeedFactor)
{
    if (type < 0 || type > 17)
    {
        RtsMessage(2, "Kinetra::SetStdPhase", "%s - invalid Parameter in_eMotionType: %s (from ISCO_MotionControl)",
                   ObjectName(), PhaseTypeName(type));
        return false;
    }
    if (Debug(4))
    {
        char text[256];
        std::snprintf(text, sizeof(text), "ISCO_MotionControl::SetStdPhase: %s, MovementFactor: %f",
                      PhaseTypeName(type), double(movementFactor));
        Line(text);
    }
    if (!SetNewMotion(true, type))
        return false;
    if (m_nTransitionCount > 0)
    {
        float factor = transitionSpeedFactor;
        // Written as a negated range so that NaN, which fails every comparison, is caught too. 250
        // becomes 100, while -3 and NaN both become 0.01. The lower bound also keeps the stored
        // factor from being 0, which matters because the next call divides by it.
        if (!(factor >= 0.01f && factor <= 100.0f))
        {
            RtsMessage(2, "ISCO_MotionControl::SetStdPhase", "'%s': transition speed factor invalid: %f", ObjectName(),
                       double(factor));
            factor = factor > 100.0f ? 100.0f : 0.01f;
        }
        // A factor still applied from an earlier list is taken back first, so factors never pile up.
        m_fSpeedScale /= m_fTransitionSpeedFactor;
        // With a scale of 3 that contains an old factor of 2, the division leaves 1.5; a new
        // factor of 0.5 then gives 0.75. The new factor has to be remembered so that it can be
        // taken out again later.
        m_fTransitionSpeedFactor = factor;
        m_fSpeedScale *= factor;
        SetMovementToUseFactor(movementFactor);
    }
    return true;
}

// ---- looking and turning ----------------------------------------------------------------------

void Kinetra::InitTurnPhases()
{
    // Builds the table of turn phases from phase names such as "Turn90L" or "_Turn90R": a prefix,
    // the degrees, and a last letter for left, right or both. Clearing first lets the method run
    // again without doubling entries.
    m_TurnPhases.clear();
    const DWORD n = GetNumPhases();
    for (DWORD i = 0; i < n; ++i)
    {
        DWORD id = kNone;
        const char* name = EnumeratePhasenames(int(i), id);
        // Only the phases of category "Normal" have names here; the rest of the count belongs to
        // other categories.
        if (!name)
            break;
        std::size_t prefix = 0;
        if (strncasecmp(name, "Turn", 4) == 0)
            prefix = 4;
        else if (strncasecmp(name, "_Turn", 5) == 0)
            prefix = 5;
        else
            continue;
        // atoi stops at the first letter that is no digit, so "Turn90L" gives 90. A name like
        // "TurnLeft" gives 0 and is skipped below.
        const int degrees = std::atoi(name + prefix);
        const std::size_t length = std::strlen(name);
        const char side = char(std::toupper(static_cast<unsigned char>(name[length - 1])));
        if (degrees == 0 || (side != 'L' && side != 'R' && side != 'B'))
            continue;
        // Equal whole degrees always go through the same sum and give the same float, which is why
        // the exact comparison below finds the entry.
        const float angle = float(degrees) * 3.14159265f * (1.0f / 180.0f);
        auto it = std::find_if(m_TurnPhases.begin(), m_TurnPhases.end(),
                               [&](const CTurnPhase& t) { return t.fAngle == angle; });
        if (it == m_TurnPhases.end())
        {
            // The first phase found for an angle serves both sides until its counterpart turns up.
            // A figure with only "Turn90L" therefore uses it for right turns as well.
            m_TurnPhases.push_back({angle, id, id});
            continue;
        }
        if (side == 'L')
            it->dwPhaseLeft = id;
        else if (side == 'R')
            it->dwPhaseRight = id;
        else
        {
            it->dwPhaseLeft = it->dwPhaseRight = id;
            RtsMessage(1, "Kinetra::InitTurnPhases", "'%s': more than one phase for %d\xB0. Using phase '%s'",
                       ObjectName(), degrees, name);
        }
    }
    // FindTurnPhase takes the first entry that is large enough and so depends on rising angles.
    std::stable_sort(m_TurnPhases.begin(), m_TurnPhases.end(),
                     [](const CTurnPhase& a, const CTurnPhase& b) { return a.fAngle < b.fAngle; });
}

// Picks the smallest turn strictly larger than the angle, or the largest there is. With entries
// for 45, 90 and 180 degrees, a turn of 60 gets the 90 phase and one of 100 gets the 180 phase.
// The pointer leads into m_TurnPhases and holds only until InitTurnPhases rebuilds it.
const Kinetra::CTurnPhase* Kinetra::FindTurnPhase(float angle) const
{
    if (m_TurnPhases.empty())
        return nullptr;
    for (const CTurnPhase& t : m_TurnPhases)
        if (t.fAngle > angle)
            return &t;
    return &m_TurnPhases.back();
}

// Turns the object toward its look-at target. Turns above 10 degrees use a turn phase if there is
// one; smaller ones, or figures without such phases, turn at the look-at speed. A turn phase takes
// several calls: the first asks for it, later ones wait until it is current, and then the heading
// starts to move.
bool Kinetra::TurnTo()
{
    if (!m_pLookAtObject)
        return false;
    const _CCoordSystem<float>* target = m_pLookAtObject->GetPos();
    if (!target)
        return false;
    const _Point3<float> o = GetObjectOrigin();
    const double targetHeading =
        std::atan2(double(target->m_Translation.y - o.y), double(target->m_Translation.x - o.x));
    // Forward is the local y axis. Both headings are angles from the world's x axis in the x-y
    // plane, so an unrotated object has a heading of half pi.
    const _Point3<float> f = m_Pos.m_Rotation * _Point3<float>(0, 1, 0);
    const double currentHeading = std::atan2(double(f.y), double(f.x));
    // The plain difference of two headings spans -2 pi to 2 pi; the turn is the short way round.
    double delta = targetHeading - currentHeading;
    // The result lies from -pi up to but not including pi. A target at 170 degrees and a current
    // heading of -170 differ by 340, which becomes -20: a short turn to the right.
    while (delta < -kPi)
        delta += 2.0 * kPi;
    while (delta >= kPi)
        delta -= 2.0 * kPi;
    const DWORD now = g_pRTS ? g_pRTS->GetTime() : 0;
    if (std::fabs(delta) > kPi / 18.0 && !m_TurnPhases.empty())
    {
        // The turn phase is already under way, so only the goal is renewed, with the full phase
        // length as turning time. The due time set at its start stays.
        if (m_bTurnPhaseRunning)
            return Turn(float(targetHeading), GetPhaseLength(m_dwCurrentPhase));
        const CTurnPhase* tp = FindTurnPhase(float(std::fabs(delta)));
        const DWORD phase = delta >= 0.0 ? tp->dwPhaseLeft : tp->dwPhaseRight;
        // If the phase is wanted but not yet current, neither this branch nor the next applies and
        // the call just reports success. Asking again each time would restart its transitions.
        if (phase != m_dwWantedPhase && phase != m_dwCurrentPhase)
        {
            char name[128] = {};
            if (const char* n = GetPhaseName(phase))
                std::strncpy(name, n, sizeof(name) - 1);
            SetPhaseByName(name, false);
            return true;
        }
        if (phase == m_dwCurrentPhase)
        {
            m_bTurnPhaseRunning = true;
            const DWORD length = GetPhaseLength(phase);
            // The turn lasts exactly as long as the phase, so body and heading finish together.
            m_dwDueTime = now + length;
            return Turn(float(targetHeading), length);
        }
        return true;
    }
    // The look-at speed counts in degrees per second: 9 degrees at a speed of 90 take 100 ms.
    const double degrees = std::fabs(delta) * 180.0 / kPi;
    // A look-at speed of 0 or below turns at once.
    const DWORD time = m_fLookAtSpeed > 0.0f ? DWORD(degrees / double(m_fLookAtSpeed) * 1000.0) : 0;
    if (Debug(2))
    {
        char text[128];
        std::snprintf(text, sizeof(text), "DeltaAlpha: %f\xB0, TurnTime: %d ms", degrees, int(time));
        Line(text);
    }
    m_dwDueTime = now + time;
    return Turn(float(targetHeading), time);
}

// Only records the goal and the time for it; the object is not rotated here. The heading is
// absolute and in radians, as TurnTo computes it. 250 ms become 0.25 s, and 0 ms becomes 0.001 s
// so that the turning time is never zero.
bool Kinetra::Turn(float heading, DWORD timeMs)
{
    if (Debug(2))
        Line("::Turn");
    m_fWantedHeading = heading;
    m_fTurnTime = timeMs ? float(timeMs) * 0.001f : 0.001f;
    return true;
}

// Has the same effect as Turn with a time of 0.
void Kinetra::TurnAtOnce(float heading)
{
    if (Debug(2))
        Line("ISCO_MotionControl::Turn");
    m_fWantedHeading = heading;
    m_fTurnTime = 0.001f;
}

// A null target ends the looking and always succeeds. A real one is refused while a master holds
// the object and it is in any state but default or unknown, so that looking does not disturb a
// commanded motion.
bool Kinetra::LookAt(tagSCO target)
{
    if (IsNullSCO(target))
    {
        m_hLookAtTarget = Handle();
        ReleaseLookAt();
        return true;
    }
    const ePHASETYPE state = GetCurrentState();
    if (!IsNullSCO(GetCurrentMaster()) && state != ePT_DEFAULT && state != ePT_UNKNOWN)
        return false;
    m_hLookAtTarget = ToHandle(target);
    // Binding has to come before TurnTo, which gives up when m_pLookAtObject is null. Clearing the
    // running flag makes TurnTo choose a turn phase afresh for the new target.
    BindLookAt();
    m_bTurnPhaseRunning = false;
    return TurnTo();
}

bool Kinetra::LookAtWithActivator(tagSCO target, tagSCO endActivator)
{
    // Activator and flag are set first because LookAt may already fix the due time they go with.
    SetEndActivatorKeeping(endActivator);
    m_bDropLookAtWhenDue = true;
    return LookAt(target);
}

// ---- way graph --------------------------------------------------------------------------------

Handle Kinetra::GetWaygraph()
{
    // Goes from the object to its level and asks the level's graphics part for the graph. A null
    // handle stands for any failure on the way; WayGraphRef accepts it and stays empty.
    const Handle level = GetLevel();
    void* part = nullptr;
    if (level.IsNull() || !g_pRTS || !g_pRTS->QueryInterface(level, ID_ISCO_LevelGfx, &part) || !part)
        return Handle();
    auto* gfx = static_cast<ISCO_LevelGfx*>(part);
    const Handle graph = gfx->GetPfadnet();
    gfx->ReleaseInterface();
    return graph;
}

namespace
{
// The way graph of the object's level for the length of one command.
class WayGraphRef
{
public:
    // A failed query leaves the pointer null, so users must test the reference before they use the
    // arrow, which does no check itself.
    explicit WayGraphRef(const Handle& graph)
    {
        void* part = nullptr;
        if (!graph.IsNull() && g_pRTS && g_pRTS->QueryInterface(graph, ID_ISCO_WayGraph, &part))
            m_p = static_cast<ISCO_WayGraph*>(part);
    }
    ~WayGraphRef()
    {
        if (m_p)
            m_p->ReleaseInterface();
    }
    // A copy would hold the same pointer and release the one reference a second time.
    WayGraphRef(const WayGraphRef&) = delete;
    WayGraphRef& operator=(const WayGraphRef&) = delete;
    ISCO_WayGraph* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    ISCO_WayGraph* m_p = nullptr;
};
} // namespace

bool Kinetra::GoToPoint(int mode, const tagVector& point, tagSCO activator)
{
    WayGraphRef graph(GetWaygraph());
    if (!graph)
    {
        RtsMessage(2, "Kinetra::GoToPoint", "%s: GetWayGraph failed", ObjectName());
        return false;
    }
    // The way-graph commands share this shape: the first function does the work, the second
    // reports an exception from the graph and answers false. The graph reference outlives both and
    // is released on return.
    return Guarded([&]() -> bool { return graph->GoTo(GetHandle(), mode, point, ToHandle(activator)); },
                   [&]() -> bool
                   {
                       RtsMessage(2, "Kinetra::GoTo", "%s - unknown exception in GoTo from Pfadnet", ObjectName());
                       return false;
                   });
}

bool Kinetra::GoToLocation(int mode, const char* placeName, tagSCO activator)
{
    const char* place = placeName ? placeName : "";
    // 31 letters and the closing zero fill a tagString32, so this limit is what keeps the strcpy
    // below within its buffer.
    if (std::strlen(place) > 31)
    {
        RtsMessage(2, "Kinetra::GoToLocation", "%s: String for Destination to long: %s", ObjectName(), place);
        return false;
    }
    tagString32 name{};
    std::strcpy(name.text, place);
    return GoToLocation32(mode, name, activator);
}

// Sends the object to a free spot at a named place. The graph first looks for a position with room
// for the object's bounding sphere, then GoTo heads for that point. If no spot is free, the answer
// is false without a message.
bool Kinetra::GoToLocation32(int mode, tagString32 placeName, tagSCO activator)
{
    WayGraphRef graph(GetWaygraph());
    if (!graph)
    {
        RtsMessage(2, "Kinetra::GoToLocation", "%s: GetWayGraph failed", ObjectName());
        return false;
    }
    // The 32 letters may come in without a closing zero; ending them here changes only the local
    // copy.
    placeName.text[sizeof(placeName.text) - 1] = '\0';
    return Guarded(
        [&]() -> bool
        {
            _Point3<float> centre;
            float radius = 0.0f;
            // Only the radius is of use here; the centre is fetched because the call delivers
            // both.
            GetBSphere(&centre, &radius);
            tagVector point{};
            if (!graph->FindFreePosition(placeName.text, radius, point))
                return false;
            return graph->GoTo(GetHandle(), mode, point, ToHandle(activator));
        },
        [&]() -> bool
        {
            RtsMessage(2, "Kinetra::GoToLocation", "%s - unknown exception in Pfadnet", ObjectName());
            return false;
        });
}

bool Kinetra::Follow(int mode, tagSCO target, float distance, bool flag, tagSCO activator)
{
    WayGraphRef graph(GetWaygraph());
    if (!graph)
    {
        RtsMessage(2, "Kinetra::Follow", "%s: GetWayGraph failed", ObjectName());
        return false;
    }
    return Guarded([&]() -> bool
                   { return graph->Follow(GetHandle(), mode, ToHandle(target), distance, flag, ToHandle(activator)); },
                   [&]() -> bool
                   {
                       RtsMessage(2, "Kinetra::Follow", "%s - unknown exception in Follow from Pfadnet", ObjectName());
                       return false;
                   });
}

bool Kinetra::Flee(int mode, tagSCO target, float distance, bool flag, tagSCO activator)
{
    WayGraphRef graph(GetWaygraph());
    if (!graph)
    {
        RtsMessage(2, "Kinetra::Flee", "%s: GetWayGraph failed", ObjectName());
        return false;
    }
    return Guarded([&]() -> bool
                   { return graph->Flee(GetHandle(), mode, ToHandle(target), distance, flag, ToHandle(activator)); },
                   [&]() -> bool
                   {
                       RtsMessage(2, "Kinetra::Flee", "%s - unknown exception in Flee from Pfadnet", ObjectName());
                       return false;
                   });
}

bool Kinetra::FreeFromWGMaster()
{
    WayGraphRef graph(GetWaygraph());
    if (!graph)
    {
        RtsMessage(2, "Kinetra::FreeFromWGMaster", "%s: GetWayGraph failed", ObjectName());
        return false;
    }
    if (m_bDebugOn)
        Line("::FreeFromWGMaster");
    // The graph is asked to let this object go as its slave, so its answer, not CSlave's, is what
    // the caller gets.
    return Guarded([&]() -> bool { return graph->FreeSlave(GetHandle()); },
                   [&]() -> bool
                   {
                       RtsMessage(2, "Kinetra::FreeFromWGMaster", "%s - unknown exception in FreeSlave from Pfadnet",
                                  ObjectName());
                       return false;
                   });
}

bool Kinetra::GetCurrentWaygraphCommand(tagWaygraphCommand& out)
{
    WayGraphRef graph(GetWaygraph());
    if (!graph)
    {
        RtsMessage(2, "Kinetra::GetCurrentWaygraphCommand", "%s: GetWayGraph failed", ObjectName());
        return false;
    }
    return Guarded([&]() -> bool { return graph->GetCurrentWaygraphCommand(GetHandle().ToSCO(), out); },
                   [&]() -> bool
                   {
                       RtsMessage(2, "Kinetra::GetCurrentWaygraphCommand",
                                  "%s - unknown exception in GetCurrentWaygraphCommando from Pfadnet", ObjectName());
                       return false;
                   });
}

bool Kinetra::SetCurrentWaygraphCommand(const tagWaygraphCommand& order)
{
    WayGraphRef graph(GetWaygraph());
    if (!graph)
    {
        RtsMessage(2, "Kinetra::SetCurrentWaygraphCommand", "%s: GetWayGraph failed", ObjectName());
        return false;
    }
    return Guarded(
        [&]() -> bool
        {
            graph->SetCurrentWaygraphCommand(GetHandle().ToSCO(), order);
            // No result is taken from the graph, so true means only that the call came back
            // without an exception.
            return true;
        },
        [&]() -> bool
        {
            RtsMessage(2, "Kinetra::SetCurrentWaygraphCommand",
                       "%s - unknown exception in SetCurrentWaygraphCommando from Pfadnet", ObjectName());
            return false;
        });
}

// ---- master locking ---------------------------------------------------------------------------

namespace
{
// Prints a text between two rules in a colour of its own. The object's former colour is read
// before the change and put back afterwards, so its later output looks as before.
void FramedNote(const char* object, const char* text)
{
    ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr;
    if (!feedback)
        return;
    DWORD saved = 0;
    feedback->GetTextColor(object, &saved);
    feedback->SetTextColor(object, 255);
    feedback->PrintLine(object, "--------------------------------------------------");
    feedback->PrintLine(object, text);
    feedback->PrintLine(object, "--------------------------------------------------");
    feedback->SetTextColor(object, saved);
}
} // namespace

// Accepts a master only if it offers the motion callback. The callback is fetched before
// CSlave::Lock, so a locked object has someone to report to; if that lock is refused, the fresh
// reference is given back.
bool Kinetra::Lock(const tagSCO& master)
{
    if (IsNullSCO(master))
    {
        RtsMessage(2, "Kinetra::Lock", "%s - New Master-Object is NULL", ObjectName());
        return false;
    }
    // The reference to an earlier master's callback goes first, since the member below is
    // overwritten and could no longer release it.
    ReleaseMotionCallback();
    void* part = nullptr;
    if (!g_pRTS || !g_pRTS->QueryInterface(ToHandle(master), ID_ISCO_MotionCallback, &part) || !part)
    {
        RtsMessage(2, "Kinetra::Lock", "%s - The SCO %s does not support the MotionCallback-Interface!", ObjectName(),
                   NameOf(master));
        return false;
    }
    m_pMotionCallback = static_cast<ISCO_MotionCallback*>(part);
    if (!CSlave::Lock(master))
    {
        ReleaseMotionCallback();
        return false;
    }
    if (Debug(1))
    {
        char text[128];
        std::snprintf(text, sizeof(text), "::Lock -> Master '%s' locked me", NameOf(master));
        FramedNote(ObjectName(), text);
    }
    return true;
}

bool Kinetra::Unlock(const tagSCO& master)
{
    if (IsNullSCO(master))
    {
        RtsMessage(2, "Kinetra::Unlock", "%s - NULL-Handle tried to unlock me", ObjectName());
        return false;
    }
    const tagSCO current = GetCurrentMaster();
    // This must be found out before CSlave::Unlock, which may change who the current master is.
    // Afterwards the comparison would no longer tell whether the commanding master has left.
    const bool commanding = std::memcmp(&current, &master, sizeof(tagSCO)) == 0;
    if (!CSlave::Unlock(master))
    {
        RtsMessage(2, "Kinetra::Unlock", "%s - Wrong Master %s tried to unlock me", ObjectName(), NameOf(master));
        return false;
    }
    if (Debug(1))
    {
        char text[128];
        std::snprintf(text, sizeof(text), "::Unlock -> Master '%s' unlocked me", NameOf(master));
        FramedNote(ObjectName(), text);
    }
    // A master below the current one gave up its place: the current master still hears the motion.
    if (commanding)
        ReleaseMotionCallback();
    return true;
}
