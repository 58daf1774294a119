/*
 * Loads, plays and stops one sound with a pan for the two classes that differ in class name and
 * sound type. A sound is loaded on first need by RestoreHandle, kept through Deactivate and sleep,
 * and released by DiscardHandle or the destructor. Activate starts it, Run watches for its end,
 * and OnWakeUp starts it again for an active object. m_bStarted tells Run whether the sound was
 * started since the object came into memory. The classes and factories below add versions,
 * attribute rows and creation.
 */
#include "KlangobjPanned.h"

#include <IRTS.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The cast is unchecked: the object must really be a KlangobjPanned, as it is for the setter
// listed in PannedAttributes.
KlangobjPanned* Self(RtsObject* object)
{
    return static_cast<KlangobjPanned*>(object);
}
} // namespace

// When loading, the version read stays in the local and is not compared here; the result only says
// whether the transfer worked.
int SerializeVersionOnly(IClassStorage* storage, int version)
{
    CSCOVersion stored(version);
    return stored.Serialize(storage) ? 1 : 0;
}

// The list ends in nullptr, so "Sound" at index 0 is its one group.
const char* SoundGroup(DWORD i)
{
    static const char* const groups[] = {"Sound", nullptr};
    return RtsObjectFactory::GroupAt(groups, i);
}

// ---- the shared algorithm --------------------------------------------------------------------

KlangobjPanned::KlangobjPanned(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor,
                               const char* className, int soundType)
    : Klangobj(objectGUID, classGUID, descriptor), m_pszClassName(className), m_iSoundType(soundType), m_fPan(0.0f)
{
}

// The class name is passed from the stored pointer, which the derived constructors set to a string
// literal, so it is still good here.
KlangobjPanned::~KlangobjPanned()
{
    ReleaseSound(m_pszClassName);
}

// May be called repeatedly: a sound already loaded is kept as it is. Volume and pan are applied
// only after a fresh load.
bool KlangobjPanned::RestoreHandle()
{
    if (!SoundManagerAvailable())
        return false;
    if (m_pSound)
        return true;
    tagFilename file{};
    // Copies the full length of file.name, so m_szFilename must be at least that long.
    std::memcpy(file.name, m_szFilename, sizeof(file.name));
    if (!SoundLoad(m_pszClassName, &file, m_iSoundType, m_bDetail, true, m_bLoop, &m_pSound, 0))
    {
        DebugMessage(1, m_pszClassName, "RestoreHandle of %s failed");
        return false;
    }
    DebugMessage(0, m_pszClassName, "RestoreHandle of %s succeeded");
    // A new sound knows nothing of values set while none was loaded, so both are handed over here.
    SoundSetVolume(m_pszClassName, m_pSound, m_fVolume);
    SoundSetPosition(m_pszClassName, m_pSound, static_cast<float>(m_fPan));
    return true;
}

void KlangobjPanned::DiscardHandle()
{
    DebugMessage(0, m_pszClassName, "Discarding sound %s");
    ReleaseSound(m_pszClassName);
}

bool KlangobjPanned::IsPlaying()
{
    return m_pSound && SoundIsPlaying("Klangobj (IsPlaying)", m_pSound);
}

bool KlangobjPanned::Is2D()
{
    return true;
}

// On failure the object deactivates itself before returning, so no frame is needed to end it.
void KlangobjPanned::Activate(Handle, DWORD)
{
    // Set before anything can fail, so that Run does not take this activation for one restored
    // from a stored world.
    m_bStarted = true;
    if (!SoundManagerAvailable())
    {
        DeactivateSelf();
        return;
    }
    if (!RestoreHandle())
    {
        DebugMessage(1, m_pszClassName, "Failed playing %s (Activate)");
        DeactivateSelf();
        return;
    }
    DebugMessage(0, m_pszClassName, "Playing %s (Activate)");
    SoundPlay(m_pszClassName, m_pSound, static_cast<float>(m_fPan));
}

// Stops without releasing, so the next Activate finds the handle and skips loading.
void KlangobjPanned::Deactivate(Handle, DWORD)
{
    if (SoundManagerAvailable() && IsPlaying())
    {
        DebugMessage(0, m_pszClassName, "Stopping %s (Deactivate)");
        SoundStop(m_pszClassName, m_pSound);
    }
}

DWORD KlangobjPanned::Run(DWORD)
{
    const bool available = SoundManagerAvailable();
    if (!m_bStarted)
    {
        // Active since before the world was stored: a looping sound goes on where it was heard;
        // a one-shot counts as ended.
        m_bStarted = true;
        // If restoring fails, control falls through to the check below, finds no sound playing and
        // ends the object.
        if (available && m_bLoop && RestoreHandle())
        {
            DebugMessage(0, m_pszClassName, "Playing %s (Run)");
            SoundPlay(m_pszClassName, m_pSound, static_cast<float>(m_fPan));
            return 0;
        }
    }
    // A sound that ended, a missing handle and a lost sound manager all lead to DeactivateSelf.
    if (available && m_pSound && SoundIsPlaying(m_pszClassName, m_pSound))
        return 0;
    if (available)
        DebugMessage(0, m_pszClassName, "Stopping %s (Run)");
    DeactivateSelf();
    return 0;
}

// Marking the object as started keeps the next Run from starting a loop a second time. An inactive
// object only gets the base's handling.
DWORD KlangobjPanned::OnWakeUp()
{
    if (IsActive())
    {
        m_bStarted = true;
        if (RestoreHandle())
        {
            DebugMessage(0, m_pszClassName, "Playing %s (WakeUp)");
            SoundPlay(m_pszClassName, m_pSound, static_cast<float>(m_fPan));
        }
        else
        {
            DebugMessage(1, m_pszClassName, "Failed playing %s (WakeUp)");
            DeactivateSelf();
        }
    }
    return RtsObject::OnWakeUp();
}

// An active object answers 1 and is left untouched; only an inactive one is stopped and passed on
// to the base.
DWORD KlangobjPanned::OnFallAsleep()
{
    if (IsActive())
        return 1;
    DebugMessage(0, m_pszClassName, "Stopping %s (FallAsleep)");
    if (m_pSound && SoundManagerAvailable())
        SoundStop(m_pszClassName, m_pSound);
    // The sound stays loaded.
    return RtsObject::OnFallAsleep();
}

// Values outside the range are limited, so 1.7 is stored as 1.0. With no sound loaded the value
// waits for RestoreHandle.
bool KlangobjPanned::SetPanning(const float* pan)
{
    m_fPan = std::clamp(*pan, -1.0f, 1.0f);
    Changed("Panning");
    if (m_pSound)
        SoundSetPosition(m_pszClassName, m_pSound, static_cast<float>(m_fPan));
    return true;
}

bool KlangobjPanned::SetPanningX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    float pan;
    // Copied bytewise because the untyped pointer promises no alignment for a float.
    std::memcpy(&pan, value, sizeof(pan));
    return AttributeSet(object, "Panning", Self(object)->SetPanning(&pan));
}

int KlangobjPanned::SerializePanned(IClassStorage* storage, int ownVersion)
{
    CSCOVersion version(ownVersion);
    if (!version.Serialize(storage))
        return 0;
    // Checked before the pan is read, so a wrong version leaves the pan alone. A record cut after
    // 8 bytes fails later, with the pan already replaced.
    if (storage->IsLoading() && version.GetVersion() != ownVersion)
        return 0;
    if (!m_fPan.Serialize(storage))
        return 0;
    return Klangobj::Serialize(storage);
}

bool KlangobjPanned::PannedAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases,
                                      const char* ownClassName)
{
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "Panning", true, true, true, GetRow<&KlangobjPanned::m_fPan>, SetPanningX},
    };
    // Index 0 is the pan; with bases wanted, the walk goes on into the rows of Klangobj.
    return WalkAttributes(rows, 1, ownClassName, object, index, out, className, withBases, &Klangobj::ClassAttributes);
}

// ---- Klangobj2d ------------------------------------------------------------------------------

Klangobj2d::Klangobj2d(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : KlangobjPanned(objectGUID, classGUID, descriptor, "Klangobj2d", SOUNDTYPE_2D)
{
}

Klangobj2d::~Klangobj2d() = default;

int Klangobj2d::Serialize(IClassStorage* storage)
{
    return SerializePanned(storage, Version);
}

// The shared waking work is done, but its result is dropped for a fixed 1000.
DWORD Klangobj2d::OnWakeUp()
{
    KlangobjPanned::OnWakeUp();
    return 1000;
}

// The rows, pan included, are copied first; only then does Klangobj do its own part of the copy.
bool Klangobj2d::OnCopyObject(Handle& copy)
{
    if (!CopyRows(&Klangobj2d::ClassAttributes, copy))
        return false;
    return Klangobj::OnCopyObject(copy);
}

bool Klangobj2d::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    return PannedAttributes(object, index, out, className, withBases, "Klangobj2d");
}

bool Klangobj2d::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts at the rows of Klangobj, so the pan, which belongs to this class, is not among them.
bool Klangobj2d::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return Klangobj::ClassAttributes(this, index, out, className, true);
}

// ---- KlangobjStream --------------------------------------------------------------------------

KlangobjStream::KlangobjStream(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : KlangobjPanned(objectGUID, classGUID, descriptor, "KlangobjStream", SOUNDTYPE_STREAM)
{
}

KlangobjStream::~KlangobjStream() = default;

int KlangobjStream::Serialize(IClassStorage* storage)
{
    return SerializePanned(storage, Version);
}

// Same order as in Klangobj2d: attribute rows, then the work of Klangobj.
bool KlangobjStream::OnCopyObject(Handle& copy)
{
    if (!CopyRows(&KlangobjStream::ClassAttributes, copy))
        return false;
    return Klangobj::OnCopyObject(copy);
}

bool KlangobjStream::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    return PannedAttributes(object, index, out, className, withBases, "KlangobjStream");
}

bool KlangobjStream::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool KlangobjStream::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return Klangobj::ClassAttributes(this, index, out, className, true);
}

// ---- factories -------------------------------------------------------------------------------

Klangobj2dFactory::Klangobj2dFactory() : RtsObjectFactory("Klangobj2d") {}

int Klangobj2dFactory::Serialize(IClassStorage* storage)
{
    return SerializeVersionOnly(storage, Klangobj2d::Version);
}

// Gives null instead of throwing when memory runs out, so the caller has to check.
RtsObject* Klangobj2dFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) Klangobj2d(objectGUID, classGUID, descriptor);
}

_GUID Klangobj2dFactory::GetClassGUID()
{
    return CLSID_Klangobj2d;
}

// Taken from the object's constant: raising that one also changes the factory's record.
CSCOVersion Klangobj2dFactory::GetSCOVersion()
{
    return CSCOVersion(Klangobj2d::Version);
}

const char* Klangobj2dFactory::GetSCOGroup(DWORD i)
{
    return SoundGroup(i);
}

KlangobjStreamFactory::KlangobjStreamFactory() : RtsObjectFactory("KlangobjStream") {}

int KlangobjStreamFactory::Serialize(IClassStorage* storage)
{
    return SerializeVersionOnly(storage, KlangobjStream::Version);
}

RtsObject* KlangobjStreamFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) KlangobjStream(objectGUID, classGUID, descriptor);
}

_GUID KlangobjStreamFactory::GetClassGUID()
{
    return CLSID_KlangobjStream;
}

CSCOVersion KlangobjStreamFactory::GetSCOVersion()
{
    return CSCOVersion(KlangobjStream::Version);
}

const char* KlangobjStreamFactory::GetSCOGroup(DWORD i)
{
    return SoundGroup(i);
}
