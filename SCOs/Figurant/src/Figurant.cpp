// The character: construction, its interface parts, the frame skeleton, the lifecycle and the
// way it calls its script hooks.
#include "Figurant.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_RtsObject.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>
#include <Tonwart.h>

#include <cmath>
#include <cstring>

// Drives a character through its life and each frame. Reactions recorded earlier wait behind
// pending flags; Run carries them out in the order collision, noise, user event, then does the
// timed contact tests and hands the frame to Kinetra. AfterLoad turns script handles into counted
// pointers, and CallHook uses those pointers to enter a script with the character's own handle as
// first argument. The level pointer is fetched separately, on loading an active character and on
// every wake-up, because Run cannot do contact tests without it. OnBeforeDelete gives these
// references back.
float Figurant::sm_fMinDistance3DS = 300.0f;
float Figurant::sm_fMaxDistance3DS = 3000.0f;
int Figurant::sm_iFootToggle = 0;
// The entries follow the member order of CFigurantSound. Load and StepLoad share one signature, as
// do the two Play functions and the two Release functions, so swapping a pair would still compile.
CFigurantSound Figurant::s_Sound = {&SoundManagerAvailable, &NPCSoundLoad,     &NPCSoundPlay,     &NPCSoundIsPlaying,
                                    &NPCSoundRelease,       &NPCStepSoundLoad, &NPCStepSoundPlay, &NPCStepSoundRelease};

namespace
{
// The sound index of each standard phase type, in ePHASETYPE order.
constexpr int kStepSoundIndex[Figurant::StepStates] = {-1, 0, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5, -1, -1, -1, -1, -1};
} // namespace

// The eye starts at (-1, -1, -1), the mark by which OnLoadedATT recognises that no eye position
// has been set.
Figurant::Figurant(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Kinetra(objectGUID, classGUID, descriptor), m_EyePosition(-1.0f, -1.0f, -1.0f)
{
    // Each character gets its own copy of the table. Both arrays hold StepStates ints, so the
    // destination size fits the source; state 3, for example, gets index 1.
    std::memcpy(m_aiStepSoundIndex, kStepSoundIndex, sizeof(m_aiStepSoundIndex));
}

Figurant::~Figurant()
{
    // The table can be replaced, so the pointer itself is tested before it is called. Without a
    // sound manager the step handles are not passed to it.
    if (s_Sound.Available && s_Sound.Available())
    {
        if (m_pLeftStepSound)
            s_Sound.StepRelease(m_pLeftStepSound);
        if (m_pRightStepSound)
            s_Sound.StepRelease(m_pRightStepSound);
    }
    if (m_pLevelGfx)
        m_pLevelGfx->ReleaseInterface();
    m_pLevelGfx = nullptr;
}

// ---- interfaces ------------------------------------------------------------------------------

bool Figurant::QueryInterface(DWORD interfaceId, void** out)
{
    // Each base part has its own address inside the object. The cast picks the right one before
    // the pointer travels through a void*, where the type is lost.
    switch (interfaceId)
    {
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_Character2:
        return OfferInterface(static_cast<ISCO_Character2*>(this), out);
    case ID_ISCO_HasEye:
        return OfferInterface(static_cast<ISCO_HasEye*>(this), out);
    case ID_ISCO_PassiveContact:
        return OfferInterface(static_cast<ISCO_PassiveContact*>(this), out);
    default:
        return Kinetra::QueryInterface(interfaceId, out);
    }
}

void Figurant::ReleaseInterface()
{
    Kinetra::ReleaseInterface();
}

// The index is ignored because GetNumSightSamplePoints answers 1: the single sample is the
// character's origin.
_Point3<float> Figurant::GetSightSamplePoint(unsigned int)
{
    return m_Pos.m_Translation;
}

// Keeps the character's orientation and moves only the origin. The eye offset is local, so it
// turns with the body: an unrotated character at (10, 20, 0) with eye offset (0, -1, 8) sees from
// (10, 19, 8).
_CCoordSystem<float> Figurant::EyeFrame() const
{
    _CCoordSystem<float> eye = m_Pos;
    eye.m_Translation = m_Pos.Transform(m_EyePosition);
    return eye;
}

_CCoordSystem<float> Figurant::GetEyeCoordSystem(DWORD, float& fieldOfView)
{
    // A fixed one radian, about 57 degrees; the view angles used for the senses have no influence
    // here.
    fieldOfView = 1.0f;
    return EyeFrame();
}

const char* Figurant::GetKeyName()
{
    // An unset string gives a null pointer, which is replaced by an empty text so that callers
    // need no null check.
    return m_KeyName.GetString() ? m_KeyName.GetString() : "";
}

bool Figurant::SetKeyName(const char* name)
{
    // Accepts up to 63 characters, leaving room for the terminator in 64. A null or longer name is
    // refused and the old one stays.
    if (!name || std::strlen(name) >= 64)
        return false;
    m_KeyName.Set(name);
    return true;
}

Handle Figurant::GetObjectToActivate()
{
    return m_hOnClickObject;
}

bool Figurant::ReactOnRollover()
{
    return m_bReactOnRollOver;
}

void Figurant::OnLoadedATT(const char* fileName)
{
    // Only the untouched mark is replaced, so a configured eye survives. With a bounding radius of
    // 10 the eye becomes (0, -1, 8). As x is then 0, the mark is gone and a later model load keeps
    // this position.
    if (m_EyePosition.x == -1.0f && m_EyePosition.y == -1.0f && m_EyePosition.z == -1.0f)
    {
        _Point3<float> centre;
        float r = 0.0f;
        Kinetra::GetBSphere(&centre, &r);
        m_EyePosition = CPosition(0.0f, -0.1f * r, 0.8f * r);
    }
    Kinetra::OnLoadedATT(fileName);
}

bool Figurant::IsChild(const Handle& object)
{
    Handle parent;
    // Only the direct parent counts; an item inside a child's container gives false, as do a null
    // handle and a missing runtime.
    return g_pRTS && !object.IsNull() && *g_pRTS->GetParent(&parent, object) == GetHandle();
}

// ---- messages and hooks ----------------------------------------------------------------------

void Figurant::FeedbackLine(const char* text)
{
    if (g_pRTS)
        if (ISCOFeedback* feedback = g_pRTS->GetFeedback())
            feedback->PrintLine(ObjectName(), text);
}

// The stack is reset first so that leftovers of an earlier call cannot become arguments. Any
// failing step ends the call with a message. The failure text is a format that must take two
// strings, the object name and the hook name, in that order.
void Figurant::CallHook(ISCO_Script* script, const char* hook, const char* source, const char* failure,
                        const CHookParam* params, int count)
{
    if (!script || !g_pRTS)
        return;
    if (!script->StackReset())
    {
        RtsMessage(2, source, "%s - Calling StackReset failed", ObjectName());
        return;
    }
    GUID self = GetHandle().Get();
    bool pushed = script->StackPushParameter(DT_SCO, 1, &self, true);
    // The first failed push stops the loop, so the script is never started with an incomplete
    // argument list.
    for (int i = 0; pushed && i < count; ++i)
        pushed = script->StackPushParameter(params[i].type, 1, params[i].data, true);
    if (!pushed)
    {
        RtsMessage(2, source, "%s - Calling StackPushParameter failed", ObjectName());
        return;
    }
    if (!script->RunRezitation(hook, nullptr, GetHandle()))
        RtsMessage(2, source, failure, ObjectName(), hook);
}

void Figurant::CallSRHook(ISCO_Script* script, const char* hook, const Handle& source, bool getInto)
{
    // Local copies, because CHookParam holds non-const pointers; they stay alive until CallHook
    // returns. The script sees the own handle, the source and the flag, in that order.
    GUID g = source.Get();
    bool in = getInto;
    const CHookParam params[] = {{DT_SCO, &g}, {DT_BOOL, &in}};
    CallHook(script, hook, "Figurant::scoFunction_OnSRContact", "%s - Error calling Script-Function '%s'", params, 2);
}

// ---- frame -----------------------------------------------------------------------------------

DWORD Figurant::Run(DWORD now)
{
    // The flag falls only after the reaction has finished, so a collision recorded during the
    // reaction is cleared along with it. The two blocks below work the same way.
    if (m_bCollisionPending)
    {
        ReactOnCollision();
        m_bCollisionPending = false;
    }
    if (m_bNoisePending)
    {
        ReactOnNoiseEvent();
        m_bNoisePending = false;
    }
    if (m_bEventPending)
    {
        ReactOnUserEvent();
        m_bEventPending = false;
    }

    // The unsigned difference stays right when the clock wraps. With a start of 1000 and a hold
    // time of 15000 the sound is kept at 16000 and may go from 16001 on, once it is silent.
    if (m_pCollisionSound && m_dwCollisionSoundStart != 0 &&
        now - m_dwCollisionSoundStart > m_dwCollisionSoundHoldTime && !s_Sound.IsPlaying(m_pCollisionSound))
        ReleaseCollisionSound("[Run] Releasing Collision-Sound");

    // Elapsed time is summed over frames. With the default of 500 and frames of 40, the sum is 480
    // after twelve frames and 520 after the thirteenth, which triggers the test; the surplus of 20
    // is dropped.
    m_dwSRTestTime += now - m_dwLastRunTime;
    m_dwLastRunTime = now;
    if (m_dwSRTestTime > m_dwFrameTimeForSRTest)
    {
        m_dwSRTestTime = 0;
        // Without a level the character deactivates itself and Kinetra::Run is skipped for this
        // call.
        if (!m_pLevelGfx)
        {
            if (g_pRTS)
            {
                RtsMessage(2, "Figurant::Run", "%s: ISCO_LevelGfx-Failure! This SCO will be deactivated!",
                           ObjectName());
                g_pRTS->Deactivate(GetHandle(), GetHandle(), true);
            }
            return MissingLevelDelay;
        }
        ContactTests();
    }

    return Guarded([&]() -> DWORD { return Kinetra::Run(now); },
                   [&]() -> DWORD
                   {
                       RtsMessage(2, "Figurant::Run", "%s - unknown exception in Kinetra", ObjectName());
                       return ExceptionDelay;
                   });
}

// ---- lifecycle -------------------------------------------------------------------------------

void Figurant::ReleaseScripts()
{
    // The list holds the addresses of the members, so the loop can clear the members themselves
    // and a second call finds nothing to release.
    for (ISCO_Script** script :
         {&m_pCollisionScript, &m_pNoiseScript, &m_pEventScript, &m_pRangeScript, &m_pSightScript})
    {
        if (*script)
            (*script)->ReleaseInterface();
        *script = nullptr;
    }
}

void Figurant::RefreshLevel(const char* source)
{
    if (m_pLevelGfx)
        m_pLevelGfx->ReleaseInterface();
    // Cleared before the query, so a failure leaves null rather than a released pointer. Run then
    // deactivates the character at its next contact test.
    m_pLevelGfx = nullptr;
    void* part = nullptr;
    if (g_pRTS && g_pRTS->QueryInterface(GetLevel(), ID_ISCO_LevelGfx, &part) && part)
        m_pLevelGfx = static_cast<ISCO_LevelGfx*>(part);
    else
        RtsMessage(2, source, "%s - QueryInterface-Failure from LevelGfx", ObjectName());
}

void Figurant::LoadCollisionSound(const char* source, bool afterLoad)
{
    // An empty name means that no collision sound is wanted, so it passes without a message.
    if (!m_szCollisionSound[0])
        return;
    if (!s_Sound.Available())
    {
        RtsMessage(1, source, "%s - Tonwart not available", ObjectName());
        return;
    }
    tagFilename file{};
    std::memcpy(file.name, m_szCollisionSound, sizeof(file.name));
    if (s_Sound.Load(&file, &m_pCollisionSound, sm_fMinDistance3DS, sm_fMaxDistance3DS))
    {
        if (afterLoad)
            FeedbackLine("[AfterLoad] Loading Collision-Sound");
    }
    else
        RtsMessage(1, source, "%s - Couldn't load collision-sound: %s", ObjectName(), m_szCollisionSound);
}

void Figurant::ReleaseCollisionSound(const char* line)
{
    // Makes repeated calls harmless: Run and Deactivate may both come here for one sound. A null
    // line releases without feedback.
    if (!m_pCollisionSound)
        return;
    if (line)
        FeedbackLine(line);
    s_Sound.Release(m_pCollisionSound);
    m_pCollisionSound = nullptr;
}

void Figurant::AfterLoad()
{
    // The base goes first. The tangents and the sound need no runtime and are prepared before the
    // check that ends the method without one.
    Kinetra::AfterLoad();
    m_fTanHalfHViewAngle = TanHalfAngle(m_fHViewAngle);
    m_fTanHalfVViewAngle = TanHalfAngle(m_fVViewAngle);
    LoadCollisionSound("Figurant::AfterLoad", true);
    if (!g_pRTS)
        return;

    if (!m_hRightHand.IsNull())
    {
        CSCOInterfacePtr<ISCO_RtsObject> item(m_hRightHand);
        if (!item)
        {
            RtsMessage(2, "Figurant::AfterLoad", "%s: RtsObject-Interface failure from m_hRightHand.", ObjectName());
            return;
        }
        item->SetLevel(Handle());
        // An item that already is a child stays untouched; any other is deactivated first and then
        // moved under the character.
        if (!IsChild(m_hRightHand))
        {
            g_pRTS->Deactivate(GetHandle(), m_hRightHand, true);
            if (g_pRTS->MoveObject(GetHandle(), m_hRightHand))
                RtsMessage(0, "Figurant::AfterLoad", "%s: Item '%s' moved into the Character2-Container.", ObjectName(),
                           ::GetObjectName(m_hRightHand));
            else
                RtsMessage(2, "Figurant::AfterLoad", "%s: Couldn't move Item '%s' into the Character2-Container.",
                           ObjectName(), ::GetObjectName(m_hRightHand));
        }
    }

    // A sleeping character gets its level in OnWakeUp instead.
    if (g_pRTS->IsActive(GetHandle()))
        RefreshLevel("Figurant::AfterLoad");

    // Handle and pointer are references to the members, so assigning through an entry of this
    // table changes the character itself.
    struct Script
    {
        const Handle& handle;
        ISCO_Script*& script;
        const char* message;
    };
    const Script scripts[] = {
        {m_hCollisionScript, m_pCollisionScript, "%s - QueryInterface-Failure from CollisionScript"},
        {m_hNoiseScript, m_pNoiseScript, "%s - QueryInterface-Failure from NoiseScript"},
        {m_hEventScript, m_pEventScript, "%s - QueryInterface-Failure from EventScript"},
        {m_hSightScript, m_pSightScript, "%s - QueryInterface-Failure from SightScript"},
        {m_hRangeScript, m_pRangeScript, "%s - QueryInterface-Failure from RangeScript"},
    };
    for (const Script& s : scripts)
    {
        if (s.handle.IsNull())
            continue;
        // AfterLoad may run again on a loaded object; the earlier reference is returned first so
        // that none is left over. After a failed query the pointer stays null, and CallHook then
        // does nothing.
        if (s.script)
            s.script->ReleaseInterface();
        s.script = nullptr;
        void* part = nullptr;
        if (g_pRTS->QueryInterface(s.handle, ID_ISCO_Script, &part) && part)
            s.script = static_cast<ISCO_Script*>(part);
        else
            RtsMessage(2, "Figurant::AfterLoad", s.message, ObjectName());
    }
}

DWORD Figurant::OnWakeUp()
{
    RefreshLevel("Figurant::OnWakeUp");
    return Kinetra::OnWakeUp();
}

DWORD Figurant::OnFallAsleep()
{
    return Kinetra::OnFallAsleep();
}

void Figurant::Activate(Handle activator, DWORD time)
{
    Kinetra::Activate(activator, time);
    // Keeps time spent inactive out of the contact test timer: activated at 60000 and run at
    // 60040, the character adds 40, however long it slept.
    m_dwLastRunTime = time;
}

void Figurant::Deactivate(Handle deactivator, DWORD time)
{
    ReleaseCollisionSound("[Deactivate] Releasing Collision-Sound");
    Kinetra::Deactivate(deactivator, time);
}

void Figurant::OnBeforeDelete()
{
    Kinetra::OnBeforeDelete();
    if (m_pLevelGfx)
        m_pLevelGfx->ReleaseInterface();
    // Clearing the pointer keeps the destructor from releasing the same reference again.
    m_pLevelGfx = nullptr;
    ReleaseScripts();
}
