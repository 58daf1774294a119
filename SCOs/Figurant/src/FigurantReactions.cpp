// What others tell the character (collisions, noises, user events) and how it reacts in its next
// Run, and the step sounds of its walking animation.
#include "Figurant.h"

#include <IRTS.h>
#include <ISCO_PhysicalObject.h>
#include <ISCO_RtsObject.h>
#include <ISCO_Script.h>
#include <ISCO_SoundConfig.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>
#include <Tonwart.h>

#include <cstring>

// ---- notifications ---------------------------------------------------------------------------

void Figurant::CollisionWithObject(Handle other)
{
    // An object without the physical interface is ignored altogether: neither the pending flag nor
    // Kinetra's handler learns of it.
    CSCOInterfacePtr<ISCO_PhysicalObject> partner(other);
    if (!partner)
        return;
    // One fast body is enough, and the limit itself does not count: with m_fObjectSpeed at 5,
    // speeds 1 and 8 react, 1 and 2 do not.
    if (Massoria::GetVelocity().Length() > m_fObjectSpeed || partner->GetVelocity().Length() > m_fObjectSpeed)
    {
        m_hCollisionPartner = other;
        FeedbackLine("CollisionWithObject");
        // A flag and no queue: of several hits before the reaction, the script hears of the last
        // recorded partner.
        m_bCollisionPending = true;
    }
    // Given back before the base handler gets control, so no reference to the partner is held
    // meanwhile.
    partner.Release();
    Kinetra::CollisionWithObject(other);
}

void Figurant::CollisionWithScene()
{
    // The null handle stands for the level; ReactOnCollision passes it on as the script's partner.
    m_hCollisionPartner = Handle();
    if (Massoria::GetVelocity().Length() > m_fVelocityOfFall)
    {
        FeedbackLine("CollisionWithScene");
        m_bCollisionPending = true;
    }
    Kinetra::CollisionWithScene();
}

void Figurant::OnNoiseEvent(tagSCO source)
{
    // An inactive character drops the noise instead of keeping it for its next activation.
    if (!g_pRTS || !g_pRTS->IsActive(GetHandle()))
        return;
    // There is one slot, so a later noise before the reaction replaces the earlier source.
    m_scoNoiseSource = source;
    m_bNoisePending = true;
}

void Figurant::OnUserEvent(tagSCO trigger, int value, tagSCO object)
{
    if (!g_pRTS || !g_pRTS->IsActive(GetHandle()))
        return;
    // The three values belong together and are overwritten as a set by a later event.
    m_scoEventTrigger = trigger;
    m_iEventInt = value;
    m_scoEventSCO = object;
    m_bEventPending = true;
}

// ---- reactions -------------------------------------------------------------------------------

void Figurant::ReactOnCollision()
{
    const char* source = "Figurant::ReactOnCollision";
    if (!m_hCollisionAlwayser.IsNull() && g_pRTS)
        g_pRTS->Activate(GetHandle(), m_hCollisionAlwayser, true, true);
    // The sound may have been released while its name stayed, so it is loaded again on demand.
    if (!m_pCollisionSound && m_szCollisionSound[0])
    {
        tagFilename file{};
        // Copies the full size of file.name, so m_szCollisionSound must be at least that long.
        std::memcpy(file.name, m_szCollisionSound, sizeof(file.name));
        if (!(s_Sound.Available() && s_Sound.Load(&file, &m_pCollisionSound, sm_fMinDistance3DS, sm_fMaxDistance3DS)))
        {
            // Keeps the block below from playing a handle that a failed load left behind.
            m_pCollisionSound = nullptr;
            RtsMessage(0, source, "%s - Couldn't reload Collisionsound", ObjectName());
        }
    }
    if (m_pCollisionSound)
    {
        if (!s_Sound.Play(m_pCollisionSound, &m_Pos) && g_pRTS)
            RtsMessage(1, source, "%s - Error playing collision-sound", ObjectName());
        // Stamped even when Play reported an error; without a runtime the time is 0.
        m_dwCollisionSoundStart = g_pRTS ? g_pRTS->GetTime() : 0;
    }
    if (m_pCollisionScript)
    {
        // params stores the address of this local, so it has to live until CallHook returns. The
        // last argument must match the number of entries.
        GUID partner = m_hCollisionPartner.Get();
        const CHookParam params[] = {{DT_SCO, &partner}};
        CallHook(m_pCollisionScript, "OnCollision", "Figurant::scoFunction_OnCollision",
                 "%s - Error calling Script-Function 'OnCollision'", params, 1);
    }
}

void Figurant::ReactOnNoiseEvent()
{
    if (!m_pNoiseScript)
        FeedbackLine("NoiseEvent erhalten, NoiseScript==NULL");
    else
    {
        const Handle source(m_scoNoiseSource);
        CSCOInterfacePtr<ISCO_RtsObject> object(source);
        if (!object)
        {
            RtsMessage(2, "Figurant::OnNoiseEvent", "%s: RtsObject-Interface failure!", ObjectName());
        }
        else
        {
            const _CCoordSystem<float>* pos = object->GetPos();
            // Taken by value while the interface is still held, because pos must not be used after
            // Release.
            const _Point3<float> at = pos ? pos->m_Translation : _Point3<float>();
            object.Release();
            // The range is in metres and the distance in units: 50 m at 32 units each is 1600, and
            // a source at exactly 1600 is still heard.
            if ((at - m_Pos.m_Translation).Length() > m_fHearRange * MetresToUnits)
                FeedbackLine("NoiseEvent erhalten, Objekt liegt aber au\xDF"
                             "erhalb des H\xF6rradius");
            else
            {
                GUID g = source.Get();
                const CHookParam params[] = {{DT_SCO, &g}};
                CallHook(m_pNoiseScript, "OnNoise", "Figurant::scoFunction_OnNoise",
                         "%s - Error calling Script-Function 'OnNoise'", params, 1);
            }
        }
    }
    m_scoNoiseSource = tagSCO{};
}

void Figurant::ReactOnUserEvent()
{
    if (!m_pEventScript)
        FeedbackLine("UserEvent erhalten, EventScript==NULL");
    else
    {
        GUID trigger = Handle(m_scoEventTrigger).Get();
        int value = m_iEventInt;
        GUID object = Handle(m_scoEventSCO).Get();
        // The order is the script's parameter order: trigger, number, object.
        const CHookParam params[] = {{DT_SCO, &trigger}, {DT_INT, &value}, {DT_SCO, &object}};
        CallHook(m_pEventScript, "OnEvent", "Figurant::scoFunction_OnEvent",
                 "%s - Error calling Script-Function 'OnEvent'", params, 3);
    }
    m_scoEventTrigger = tagSCO{};
    m_scoEventSCO = tagSCO{};
    m_iEventInt = 0;
}

// ---- step sounds -----------------------------------------------------------------------------

void Figurant::RightStepFile(const char* left, char* right)
{
    // Up to the last '.', one character less (the foot letter), then "R.wav".
    const std::size_t length = strnlen(left, 255);
    const char* dot = nullptr;
    for (const char* p = left; p < left + length; ++p)
        if (*p == '.')
            dot = p;
    std::size_t keep = dot ? static_cast<std::size_t>(dot - left) : length;
    // With a dot at index 13, as in "Steps\GravelL.wav", 12 characters stay. For ".wav" keep is
    // already 0 and must not be lowered, as an unsigned value would wrap.
    if (dot && keep > 0)
        --keep;
    // 250 characters plus the six bytes of "R.wav" with its zero fill a buffer of 256 exactly.
    if (keep > 250)
        keep = 250;
    std::memcpy(right, left, keep);
    std::memcpy(right + keep, "R.wav", 6);
}

void Figurant::OnStepSound()
{
    if (m_hSoundConfig.IsNull())
        return;
    const char* source = "Figurant::OnStepSound";
    const int state = StepState();
    if (state < 0)
        return;
    // The files are looked up again when the way of moving changes or a reload was requested;
    // otherwise the loaded pair is reused.
    if (state != m_iLastStepState || m_iReloadStepSounds != 0)
    {
        m_iLastStepState = state;
        m_iReloadStepSounds = 0;
        // A state beyond the table asks for index -1, which the sound table accepts.
        const int index = state < StepStates ? m_aiStepSoundIndex[state] : -1;
        CSCOInterfacePtr<ISCO_SoundConfig> config(m_hSoundConfig);
        if (!config)
        {
            RtsMessage(2, source, "%s: SoundConfig-Interface failure", ObjectName());
        }
        else
        {
            tagFilename left{};
            if (config->GetStepSound(0, index, left.name))
            {
                left.name[255] = '\0';
                if (!s_Sound.StepLoad(&left, &m_pLeftStepSound, 300.0f, 3000.0f))
                {
                    RtsMessage(2, source, "%s: Error loading sound for left step: %s", ObjectName(), left.name);
                    // Leaves before the toggle, so the same foot is due at the next step.
                    return;
                }
                tagFilename right{};
                RightStepFile(left.name, right.name);
                // A failure here is not reported, since the right step can fall back to the left
                // sound.
                s_Sound.StepLoad(&right, &m_pRightStepSound, 300.0f, 3000.0f);
            }
        }
    }
    // The toggle is a static member, so the characters share one alternation of feet: 0 is left, 1
    // is right.
    if (sm_iFootToggle == 0)
    {
        if (!s_Sound.StepPlay(m_pLeftStepSound, &m_Pos) && g_pRTS)
            RtsMessage(1, source, "%s: Error playing left-step sound", ObjectName());
    }
    else
    {
        CSoundHandle* sound = m_pRightStepSound ? m_pRightStepSound : m_pLeftStepSound;
        if (!s_Sound.StepPlay(sound, &m_Pos) && g_pRTS)
            RtsMessage(1, source, "%s: Error playing right-step sound", ObjectName());
    }
    sm_iFootToggle = sm_iFootToggle == 0 ? 1 : 0;
}
