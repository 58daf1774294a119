// The item's reaction to hard collisions: the collision system reports each collision at once;
// the item keeps the one that counted and reacts in its next run, with the collision sound for a
// hit on the level and a call of the item script's "OnCollision" with the object it hit. The
// collision sound is loaded when it is named, played at the item, released a while after it ended
// or when the item is deactivated, and loaded again when it is needed.
#include "Trovel.h"

#include <IRTS.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>

#include <cstring>

bool Trovel::LoadCollisionSound()
{
    tagFilename file{};
    std::memcpy(file.name, m_szCollisionSound, sizeof(file.name));
    file.name[sizeof(file.name) - 1] = '\0';
    return s_Sound.Load(&file, &m_pCollisionSound, m_fMinDistance3DS, m_fMaxDistance3DS) && m_pCollisionSound;
}

void Trovel::ReleaseCollisionSound(const char* line)
{
    FeedbackLine(line);
    if (s_Sound.Available())
        s_Sound.Release(m_pCollisionSound);
    // Without the sound manager its sounds are gone with it; the handle must not outlive them.
    m_pCollisionSound = nullptr;
}

bool Trovel::SetCollisionSound(void* v)
{
    if (!v)
        return false;
    const char* name = static_cast<const char*>(v);
    // Names that do not leave room for the terminating zero are ignored.
    if (strnlen(name, FileNameMax) >= FileNameMax)
        return true;
    std::strcpy(m_szCollisionSound, name);
    if (!m_szCollisionSound[0])
    {
        if (m_pCollisionSound)
            ReleaseCollisionSound("Releasing Collision-Sound in Set");
        return true;
    }
    if (!s_Sound.Available())
        Say(1, "Trovel::SetCollisionSound", "%s - Tonwart not available");
    else if (!LoadCollisionSound() && g_pRTS)
        RtsMessage(1, "Trovel::SetCollisionSound", "%s - Couldn't load collision-sound: %s", ObjectName(),
                   m_szCollisionSound);
    return true;
}

void Trovel::CollisionWithObject(Handle other)
{
    CSCOInterfacePtr<ISCO_PhysicalObject> physics(other);
    // Only bodies count; anything else is ignored, by the motion base as well.
    if (!physics)
        return;
    if (Massoria::GetVelocity().Length() > m_fObjectSpeed || physics->GetVelocity().Length() > m_fObjectSpeed)
    {
        m_hCollisionPartner = other;
        m_bCollisionPending = true;
        FeedbackLine("CollisionWithObject");
    }
    physics.Release();
    Kinetra::CollisionWithObject(other);
}

void Trovel::CollisionWithScene()
{
    m_hCollisionPartner = Handle();
    if (Massoria::GetVelocity().Length() > m_fVelocityOfFall)
    {
        m_bSoundPending = true;
        m_bCollisionPending = true;
        FeedbackLine("CollisionWithScene");
    }
    Kinetra::CollisionWithScene();
}

void Trovel::ReactOnCollision()
{
    const char* source = "Trovel::ReactOnCollision";
    m_bCollisionPending = false;
    if (m_bSoundPending)
    {
        m_bSoundPending = false;
        if (!m_pCollisionSound && m_szCollisionSound[0] && !(s_Sound.Available() && LoadCollisionSound()))
            Say(0, source, "%s - Couldn't reload Collisionsound");
        if (m_pCollisionSound)
        {
            if (!s_Sound.Play(m_pCollisionSound, GetPos()))
                Say(1, source, "%s - Error playing collision-sound");
            m_dwSoundStarted = g_pRTS ? g_pRTS->GetTime() : 0;
        }
    }
    if (m_hItemScript.IsNull())
        return;
    CSCOInterfacePtr<ISCO_Script> script(m_hItemScript);
    if (script)
        scoFunction_OnCollision(script);
    else
        Say(2, source, "%s - ISCO_Script-Interface failure");
}

void Trovel::scoFunction_OnCollision(ISCO_Script* script)
{
    const char* source = "Trovel::scoFunction_OnCollision";
    void* function = script->FindRezitation("OnCollision");
    if (!function)
        return;
    if (!script->StackReset())
    {
        Say(2, source, "%s - Error calling StackReset");
        return;
    }
    tagSCO partner = m_hCollisionPartner.ToSCO();
    if (!script->StackPushParameter(DT_SCO, 1, &partner, false))
    {
        Say(2, source, "%s - Error calling StackPushParameter for inTarget");
        return;
    }
    if (!script->RunRezitation(nullptr, function, GetHandle()))
        Say(2, source, "%s - Error calling Script-Function 'OnCollision'");
}
