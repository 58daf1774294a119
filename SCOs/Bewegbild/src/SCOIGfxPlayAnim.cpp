/*
 * Moves a controlled indoor animation through its keyframes by game time. The player keeps a
 * position that is linear in time, steps it by the frame time in UpdatePosition, and passes an
 * eased version of it to the controlled animation, which computes the pose. On the way it
 * activates the objects entered for the keyframes it passes, and at the end position it
 * deactivates itself. Binding waits until the controlled animation calls DoAfterLoad; SetCtrlAnim
 * then fetches the record, sizes the activation table and restores the pose. Time missed while
 * asleep or inactive can be made up without activating anything.
 */
#include "SCOIGfxPlayAnim.h"

#include "SCOIGfxCtrlAnim.h"

#include <IClassStorage.h>
#include <IGPKeyframe.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_BoundingBox.h>
#include <ISCO_IGfxCtrlAnim.h>
#include <ISCO_LevelGfx.h>
#include <ISystemValue.h>
#include <IndoorScene.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

// While this is null, UpdatePosition steps by 0 ms and the position stands still.
DWORD* SCOIGfxPlayAnim::m_pdwFrameTime = nullptr;

namespace
{
// A plain static_cast: the object must be a SCOIGfxPlayAnim, as nothing is checked at run time.
SCOIGfxPlayAnim* Self(RtsObject* object)
{
    return static_cast<SCOIGfxPlayAnim*>(object);
}

// Stored as one byte, where any non-zero value reads as true. A failed transfer leaves the value
// alone.
bool TransferBool(IClassStorage* storage, bool loading, bool* value)
{
    std::uint8_t byte = *value ? 1 : 0;
    if (!Transfer(storage, loading, &byte, 1))
        return false;
    *value = byte != 0;
    return true;
}

// One shared record for the times when no keyframe of a level can be used.
const tagIGPKeyframe& DefaultKeyframe()
{
    static const tagIGPKeyframe key = IGPDefaultKeyframe();
    return key;
}

// Returns true when the pointer is null, in which case the caller gives up. The last argument only
// selects the wording.
bool NullMessage(void* value, const char* source, bool output)
{
    if (value)
        return false;
    RtsMessage(2, source, output ? "Pointer to output data is NULL" : "Pointer to input data is NULL");
    return true;
}

constexpr char kCurrentAnimPos[] = "CurrentAnimPos", kEndPos[] = "EndPos",
               kActivateAtKeyframeSize[] = "ActivateAtKeyframeSize", kCtrlAnim[] = "CtrlAnim";
} // namespace

SCOIGfxPlayAnim::SCOIGfxPlayAnim(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// The counted interfaces and the record are not copied. Two players holding one reference would
// both give it back, so a copy has to get its own through SetCtrlAnim.
SCOIGfxPlayAnim::SCOIGfxPlayAnim(const SCOIGfxPlayAnim& other)
    : RtsObject(other), m_Cyclic(other.m_Cyclic), m_Synchronized(other.m_Synchronized),
      m_ActivateAtEnd(other.m_ActivateAtEnd), m_DirectionForward(other.m_DirectionForward),
      m_NumCycles(other.m_NumCycles), m_TimeLastRun(other.m_TimeLastRun), m_CtrlAnim(other.m_CtrlAnim),
      m_dwLastUpdate(other.m_dwLastUpdate), m_CurrentAnimPos(other.m_CurrentAnimPos), m_EndPos(other.m_EndPos),
      m_ActivateAtKeyframe(other.m_ActivateAtKeyframe)
{
}

SCOIGfxPlayAnim& SCOIGfxPlayAnim::operator=(const SCOIGfxPlayAnim& other)
{
    if (this == &other)
        return *this;
    // The references belong to the animation that m_CtrlAnim is about to stop naming, so they go
    // before the values change.
    ReleaseCtrl();
    RtsObject::operator=(other);
    m_Cyclic = other.m_Cyclic;
    m_Synchronized = other.m_Synchronized;
    m_ActivateAtEnd = other.m_ActivateAtEnd;
    m_DirectionForward = other.m_DirectionForward;
    m_NumCycles = other.m_NumCycles;
    m_TimeLastRun = other.m_TimeLastRun;
    m_CtrlAnim = other.m_CtrlAnim;
    m_dwLastUpdate = other.m_dwLastUpdate;
    m_CurrentAnimPos = other.m_CurrentAnimPos;
    m_EndPos = other.m_EndPos;
    m_ActivateAtKeyframe = other.m_ActivateAtKeyframe;
    return *this;
}

// The interfaces are given back in OnBeforeDelete, which the runtime calls first.
SCOIGfxPlayAnim::~SCOIGfxPlayAnim() = default;

const char* SCOIGfxPlayAnim::Name()
{
    const char* name = GetName();
    return name ? name : "";
}

void SCOIGfxPlayAnim::Report(const char* attribute)
{
    g_pRTS->GetFeedback()->OnAttributeChanged(Name(), attribute);
}

// Clears the pointers after releasing them, so that a second call, such as deletion after a failed
// binding, releases nothing twice.
void SCOIGfxPlayAnim::ReleaseCtrl()
{
    if (m_pCtrl)
        m_pCtrl->ReleaseInterface();
    if (m_pCtrlBox)
        m_pCtrlBox->ReleaseInterface();
    m_pCtrl = nullptr;
    m_pCtrlBox = nullptr;
}

// ---- attributes ------------------------------------------------------------------------------

bool SCOIGfxPlayAnim::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The length of the activation row differs from object to object, so the table is built on
    // each call. Without an object the length is 0.
    const DWORD entries = object ? Self(object)->m_ActivateAtKeyframe.GetSize() : 0;
    const Attribute rows[] = {
        {DT_BOOL, 1, "Cyclic", true, true, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetCyclic>,
         SetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetCyclic>},
        {DT_BOOL, 1, "Synchronized", true, true, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetSynchronized>,
         SetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetSynchronized>},
        {DT_SCO, 1, "ActivateAtEnd", true, true, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetActivateAtEnd>,
         SetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetActivateAtEnd>},
        {DT_FLOAT, 1, "CurrentAnimPos", true, true, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetCurrentAnimPos>,
         NotifyRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetCurrentAnimPos, "CurrentAnimPos">},
        {DT_FLOAT, 1, "EndPos", true, true, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetEndPos>,
         NotifyRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetEndPos, "EndPos">},
        {DT_BOOL, 1, "DirectionForward", true, true, true,
         GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetDirectionForward>,
         SetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetDirectionForward>},
        {DT_INT, 1, "NumCycles", true, true, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetNumCycles>,
         SetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetNumCycles>},
        {DT_INT, 1, "ActivateAtKeyframeSize", false, false, true,
         GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetActivateAtKeyframeSize>,
         NotifyRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetActivateAtKeyframeSize, "ActivateAtKeyframeSize">},
        {DT_SCO, entries, "ActivateAtKeyframe", true, true, true,
         GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetActivateAtKeyframe>,
         NotifyRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetActivateAtKeyframe, "ActivateAtKeyframe">},
        {DT_DWORD, 1, "TimeLastRun", false, false, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetTimeLastRun>,
         SetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetTimeLastRun>},
        {DT_SCO, 1, "CtrlAnim", false, false, true, GetRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::GetCtrlAnim>,
         NotifyRow<SCOIGfxPlayAnim, &SCOIGfxPlayAnim::SetCtrlAnim, "CtrlAnim">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOIGfxPlayAnim", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOIGfxPlayAnim::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOIGfxPlayAnim::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Begins at RtsObject and so skips the rows of this class.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool SCOIGfxPlayAnim::GetCyclic(void* v)
{
    // Boolean attributes travel as a single byte, here and in the other getters; the setters take
    // any non-zero byte as true.
    const bool b = m_Cyclic;
    return CopyAttributeOut(v, &b, 1);
}
bool SCOIGfxPlayAnim::SetCyclic(void* v)
{
    if (!v)
        return false;
    m_Cyclic = *static_cast<const std::uint8_t*>(v) != 0;
    return true;
}
bool SCOIGfxPlayAnim::GetSynchronized(void* v)
{
    const bool b = m_Synchronized;
    return CopyAttributeOut(v, &b, 1);
}
bool SCOIGfxPlayAnim::SetSynchronized(void* v)
{
    if (!v)
        return false;
    m_Synchronized = *static_cast<const std::uint8_t*>(v) != 0;
    return true;
}
bool SCOIGfxPlayAnim::GetActivateAtEnd(void* v)
{
    // Object references are kept as handles but cross the attribute interface as tagSCO values.
    const tagSCO sco = m_ActivateAtEnd.ToSCO();
    return CopyAttributeOut(v, &sco, sizeof sco);
}
bool SCOIGfxPlayAnim::SetActivateAtEnd(void* v)
{
    tagSCO sco{};
    if (!CopyAttributeIn(&sco, v, sizeof sco))
        return false;
    m_ActivateAtEnd = Handle(static_cast<const _GUID&>(sco));
    return true;
}
bool SCOIGfxPlayAnim::GetDirectionForward(void* v)
{
    const bool b = m_DirectionForward;
    return CopyAttributeOut(v, &b, 1);
}
bool SCOIGfxPlayAnim::SetDirectionForward(void* v)
{
    if (!v)
        return false;
    m_DirectionForward = *static_cast<const std::uint8_t*>(v) != 0;
    return true;
}
bool SCOIGfxPlayAnim::GetNumCycles(void* v)
{
    const int n = m_NumCycles;
    return CopyAttributeOut(v, &n, sizeof n);
}
bool SCOIGfxPlayAnim::SetNumCycles(void* v)
{
    int n = 0;
    if (!CopyAttributeIn(&n, v, sizeof n))
        return false;
    m_NumCycles = n;
    return true;
}
bool SCOIGfxPlayAnim::GetTimeLastRun(void* v)
{
    const DWORD t = m_TimeLastRun;
    return CopyAttributeOut(v, &t, sizeof t);
}
bool SCOIGfxPlayAnim::SetTimeLastRun(void* v)
{
    DWORD t = 0;
    if (!CopyAttributeIn(&t, v, sizeof t))
        return false;
    m_TimeLastRun = t;
    return true;
}

bool SCOIGfxPlayAnim::GetCurrentAnimPos(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::GetCurrentAnimPos", true))
        return false;
    const float p = m_CurrentAnimPos;
    std::memcpy(v, &p, sizeof p);
    return true;
}

// Moves player and geometry to a position directly, without easing. While unbound the value is
// kept unchecked.
bool SCOIGfxPlayAnim::SetCurrentAnimPos(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::SetCurrentAnimPos", true))
        return false;
    float p = 0;
    std::memcpy(&p, v, sizeof p);
    if (IsBound())
    {
        // The stepping needs a position within the keyframes.
        const float n = float(GetNumKeyframes());
        // With 4 keyframes, 5.5 becomes 4 and a negative value becomes 0. NaN fails the first
        // comparison and also ends as 0.
        p = p >= 0.0f ? (p > n ? n : p) : 0.0f;
    }
    m_CurrentAnimPos = p;
    if (IsBound())
    {
        // Twice, so that the geometry jumps there without a sweep.
        SetCtrlAnimPos(p);
        // The first call left the old pose as the last-used one; this call replaces it with the
        // new pose, so both ends of the movement are the same.
        SetCtrlAnimPos(p);
    }
    Report(kCurrentAnimPos);
    return true;
}

bool SCOIGfxPlayAnim::GetEndPos(void* v)
{
    const float p = m_EndPos;
    return CopyAttributeOut(v, &p, sizeof p);
}

bool SCOIGfxPlayAnim::SetEndPos(void* v)
{
    float p = 0;
    if (!CopyAttributeIn(&p, v, sizeof p))
        return false;
    m_EndPos = p;
    if (IsBound())
    {
        const float n = float(GetNumKeyframes());
        float used = p;
        // -1 is let through because UpdatePosition stops only at ends within 0..n, so it means
        // playing on without a stop. With n = 4, 7 becomes 4 and -0.5 becomes 0.
        if (used < 0.0f && used != -1.0f)
            used = 0.0f;
        else if (used > n)
            used = n;
        // The changed value is reported so that whoever set it learns that another one is in use.
        if (used != p)
        {
            m_EndPos = used;
            Report(kEndPos);
        }
    }
    return true;
}

bool SCOIGfxPlayAnim::GetActivateAtKeyframeSize(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::GetActivateAtKeyframeSize", true))
        return false;
    const int n = int(m_ActivateAtKeyframe.GetSize());
    std::memcpy(v, &n, sizeof n);
    return true;
}

bool SCOIGfxPlayAnim::SetActivateAtKeyframeSize(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::SetActivateAtKeyframeSize", false))
        return false;
    // After loading, the size follows from the bound animation's keyframe count and is set by
    // SetCtrlAnim alone. The report makes listeners read the unchanged size again.
    if (m_bAfterLoad)
    {
        RtsMessage(0, "SCOIGfxPlayAnim::SetActivateAtKeyframeSize",
                   "You can't set the number of keyframes. This is done in the Ortwerk.");
        Report(kActivateAtKeyframeSize);
        return false;
    }
    int n = 0;
    std::memcpy(&n, v, sizeof n);
    // Checked before SetSize, so neither a negative nor a huge number leads to an allocation.
    if (n < 0 || DWORD(n) > MaxActivationEntries)
        return false;
    return m_ActivateAtKeyframe.SetSize(DWORD(n));
}

bool SCOIGfxPlayAnim::GetActivateAtKeyframe(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::GetActivateAtKeyframe", true))
        return false;
    // No length is passed, so the caller's buffer must have room for ActivateAtKeyframeSize
    // entries. An empty table copies nothing and still succeeds.
    if (m_ActivateAtKeyframe.GetSize())
        std::memcpy(v, m_ActivateAtKeyframe.GetData(), std::size_t(m_ActivateAtKeyframe.GetSize()) * sizeof(tagSCO));
    return true;
}

bool SCOIGfxPlayAnim::SetActivateAtKeyframe(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::SetActivateAtKeyframe", false))
        return false;
    // Reads as many entries as the table has now; the size therefore has to be set before the
    // entries.
    if (m_ActivateAtKeyframe.GetSize())
        std::memcpy(m_ActivateAtKeyframe.GetData(), v, std::size_t(m_ActivateAtKeyframe.GetSize()) * sizeof(tagSCO));
    return true;
}

bool SCOIGfxPlayAnim::GetCtrlAnim(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::GetCtrlAnim", false))
        return false;
    const tagSCO sco = m_CtrlAnim.ToSCO();
    std::memcpy(v, &sco, sizeof sco);
    return true;
}

bool SCOIGfxPlayAnim::SetCtrlAnim(void* v)
{
    if (NullMessage(v, "SCOIGfxPlayAnim::SetCtrlAnim", false))
        return false;
    tagSCO sco{};
    std::memcpy(&sco, v, sizeof sco);
    // Goes through the interface method, so a change after loading rebinds at once.
    SetCtrlAnim(sco);
    return true;
}

// ---- interfaces ------------------------------------------------------------------------------

bool SCOIGfxPlayAnim::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_IGfxPlayAnim:
        return OfferInterface(static_cast<ISCO_IGfxPlayAnim*>(this), out);
    case ID_ISCO_DoAfterLoad:
        return OfferInterface(static_cast<ISCO_DoAfterLoad*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void SCOIGfxPlayAnim::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- stored form -----------------------------------------------------------------------------

int SCOIGfxPlayAnim::Serialize(IClassStorage* s)
{
    const bool loading = s->IsLoading() != 0;
    bool cyclic = m_Cyclic, synchronized = m_Synchronized, forward = m_DirectionForward;
    Handle atEnd = m_ActivateAtEnd, ctrl = m_CtrlAnim;
    float position = m_CurrentAnimPos, endPos = m_EndPos;
    int cycles = m_NumCycles;
    DWORD lastRun = m_TimeLastRun;
    CVarStructArray<tagSCO> entries;
    DWORD count = m_ActivateAtKeyframe.GetSize();
    // A storage that throws lets its exception pass to the caller; nothing is taken over before
    // the whole record is read.
    CSCOVersion version(Version);
    // The chain fixes the order of the stored fields and stops at the first failure. Older
    // versions are accepted, newer ones are not.
    bool own = version.Serialize(s) && (!loading || version.GetVersion() <= Version) &&
               TransferBool(s, loading, &cyclic) && TransferBool(s, loading, &synchronized) && atEnd.Serialize(s) &&
               Transfer(s, loading, &position, 4) && Transfer(s, loading, &endPos, 4) &&
               TransferBool(s, loading, &forward) && Transfer(s, loading, &cycles, 4) &&
               Transfer(s, loading, &lastRun, 4) && ctrl.Serialize(s) && Transfer(s, loading, &count, 4);
    // The count is checked before anything is allocated for it.
    if (own && loading)
        own = count <= MaxActivationEntries && entries.SetSize(count) &&
              (count == 0 || Transfer(s, true, entries.GetData(), count * DWORD(sizeof(tagSCO))));
    else if (own && count)
        own = Transfer(s, false, m_ActivateAtKeyframe.GetData(), count * DWORD(sizeof(tagSCO)));
    if (!own)
    {
        if (loading)
            RtsMessage(0, "SCOIGfxPlayAnim::Serialize", "'%s': the stored record is damaged or of a newer version.",
                       Name());
        return 0;
    }
    // The base part follows the own fields in the storage. If it fails, the members still hold
    // their old values because they are assigned only below.
    if (!RtsObject::Serialize(s))
    {
        if (loading)
            RtsMessage(0, "SCOIGfxPlayAnim::Serialize", "'%s': the stored record is damaged or of a newer version.",
                       Name());
        return 0;
    }
    if (loading)
    {
        m_Cyclic = cyclic;
        m_Synchronized = synchronized;
        m_ActivateAtEnd = atEnd;
        m_CurrentAnimPos = position;
        m_EndPos = endPos;
        m_DirectionForward = forward;
        m_NumCycles = cycles;
        m_TimeLastRun = lastRun;
        m_CtrlAnim = ctrl;
        m_ActivateAtKeyframe = entries;
    }
    return 1;
}

// ---- binding ---------------------------------------------------------------------------------

const CAnimationInfo* SCOIGfxPlayAnim::Record() const
{
    // The record is handed out only while the scene still has the image it was bound with. After a
    // reload this gives null, and Keyframe falls back to the default record.
    return m_pAnimation && m_pScene && m_pScene->IsLoaded() && m_pScene->image == m_pBoundImage ? m_pAnimation
                                                                                                : nullptr;
}

unsigned int SCOIGfxPlayAnim::GetNumKeyframes() const
{
    // Asks the controlled animation each time, so the count drops to 0 when that loses its
    // binding.
    return m_pCtrl ? m_pCtrl->GetNumKeyframes() : 0;
}

// Binds the player to a controlled animation. The old references go first, then interface, record
// and scene are fetched, the activation table is fitted and the geometry is put in place.
void SCOIGfxPlayAnim::SetCtrlAnim(tagSCO ctrl)
{
    const Handle handle(static_cast<const _GUID&>(ctrl));
    // Before AfterLoad the animation cannot be relied on yet, so only the handle is kept;
    // DoAfterLoad calls this again.
    if (!m_bAfterLoad)
    {
        m_CtrlAnim = handle;
        return;
    }
    ReleaseCtrl();
    void* part = nullptr;
    if (!handle.QueryInterface(ID_ISCO_IGfxCtrlAnim, &part) || !part)
    {
        // An object that is no controlled animation leaves the player fully unbound, with an empty
        // activation table.
        m_CtrlAnim = Handle();
        m_pScene = nullptr;
        m_pAnimation = nullptr;
        m_pBoundImage = nullptr;
        m_ActivateAtKeyframe.SetSize(0);
        Report(kCtrlAnim);
        return;
    }
    m_pCtrl = static_cast<ISCO_IGfxCtrlAnim*>(part);
    part = nullptr;
    // The bounding box is optional. Without it the geometry still moves, but the player's own
    // position does not follow.
    if (handle.QueryInterface(ID_ISCO_BoundingBox, &part) && part)
        m_pCtrlBox = static_cast<ISCO_BoundingBox*>(part);
    m_pAnimation = nullptr;
    m_pScene = nullptr;
    // Passing the own handle registers this player, so that the animation's UpdatePosition can
    // call back here.
    m_pCtrl->GetInternalPointers(GetHandle(), &m_pAnimation, &m_pScene);
    // Kept for Record, which compares it with the scene's current image.
    m_pBoundImage = m_pScene ? m_pScene->image : nullptr;
    if (!m_pAnimation)
        RtsMessage(2, "SCOIGfxPlayAnim::SetCtrlAnim", "CtrlAnim for PlayAnim '%s' is not initialized.", Name());
    const unsigned n = m_pCtrl->GetNumKeyframes();
    // There is an entry for each position from 0 to n, ends included: 4 keyframes need 5 entries.
    // A table that already fits keeps its contents.
    if (m_ActivateAtKeyframe.GetSize() != n + 1)
    {
        m_ActivateAtKeyframe.SetSize(n + 1);
        Report(kActivateAtKeyframeSize);
    }
    // The controlled animation stands at the eased position of the player's time position, as
    // while playing: a door with easing that was saved half open comes back where it stood.
    SetCtrlAnimPos(GetPositionFromTime());
    // A first binding plays to the last position by default. This has to be tested before the
    // handle is stored; after loading, the handle is already set and the stored end stays.
    if (m_CtrlAnim.IsNull())
        m_EndPos = float(n);
    m_CtrlAnim = handle;
    Report(kCtrlAnim);
}

void SCOIGfxPlayAnim::AfterLoad()
{
    RtsObject::AfterLoad();
    // Set before queueing, because an animation that is past its own AfterLoad calls DoAfterLoad
    // from inside QueueForAfterLoad, and SetCtrlAnim would then only store the handle.
    m_bAfterLoad = true;
    void* part = nullptr;
    if (m_CtrlAnim.QueryInterface(ID_ISCO_IGfxCtrlAnim, &part) && part)
    {
        auto* ctrl = static_cast<ISCO_IGfxCtrlAnim*>(part);
        static_cast<IQueueForAfterLoad*>(ctrl)->QueueForAfterLoad(GetHandle());
        ctrl->ReleaseInterface();
    }
}

void SCOIGfxPlayAnim::DoAfterLoad(Handle ctrlAnim)
{
    void* part = nullptr;
    // The level is looked up again only if the one already set has no level graphics part.
    if (!GetLevel().QueryInterface(ID_ISCO_LevelGfx, &part) || !part)
    {
        SetLevel(FindLevel());
        part = nullptr;
        GetLevel().QueryInterface(ID_ISCO_LevelGfx, &part);
    }
    if (!part)
        return;
    auto* level = static_cast<ISCO_LevelGfx*>(part);
    // The caller is the controlled animation and passes its own handle, which is bound here. While
    // the level is not initialised nothing is bound.
    if (level->IsLevelInitialized())
        SetCtrlAnim(ctrlAnim.ToSCO());
    level->ReleaseInterface();
}

void SCOIGfxPlayAnim::OnBeforeDelete()
{
    RtsObject::OnBeforeDelete();
    // Gives up this side of the mutual references between player and animation.
    ReleaseCtrl();
}

// ---- playing ---------------------------------------------------------------------------------

void SCOIGfxPlayAnim::Play(float endPos, bool directionForward)
{
    // The end is taken as given, without the limits of SetEndPos. One outside 0..n gives a run
    // that does not stop by itself.
    m_EndPos = endPos;
    m_DirectionForward = directionForward;
    Report("DirectionForward");
    Report(kEndPos);
    // Activated last, so the run starts with the new end and direction.
    g_pRTS->Activate(GetHandle(), GetHandle(), true, true);
}

// Steps over the game time since m_TimeLastRun in one go, for instance 2000 ms from 3000 to 5000.
// The keyframe entries are not activated for it.
void SCOIGfxPlayAnim::CatchUp()
{
    const DWORD now = g_pRTS->GetTime();
    // A time of the last run after now (game time restarted) leaves nothing to make up.
    if (m_TimeLastRun <= now)
        UpdatePosition(now - m_TimeLastRun, false);
}

void SCOIGfxPlayAnim::Activate(Handle, DWORD)
{
    if (!IsBound())
    {
        RtsMessage(1, "SCOIGfxPlayAnim::Activate",
                   "Tried to activate Object '%s' though it has no connection to an animation.", Name());
        return;
    }
    // Missed time is made up only if both the player and the level's record ask for it; otherwise
    // the animation goes on from where it stood.
    const CAnimationInfo* record = Record();
    if (record && m_Synchronized && record->synchronised != 0.0f)
        CatchUp();
}

void SCOIGfxPlayAnim::Deactivate(Handle deactivator, DWORD)
{
    if (!IsBound())
        return;
    // The time is kept for the CatchUp in Activate. 0 marks that there is none, and OnWakeUp
    // replaces it by the current time.
    m_TimeLastRun = m_Synchronized ? g_pRTS->GetTime() : 0;
    Report("TimeLastRun");
    // Deactivating itself means that the end was reached. The next run is then prepared in the
    // opposite direction, so a door that opened to n will close to 0. An end in between stays as
    // it is.
    if (deactivator == GetHandle() && !m_Cyclic)
    {
        const float n = float(GetNumKeyframes());
        bool toggled = true;
        if (m_EndPos == 0.0f)
            m_EndPos = n, m_DirectionForward = true;
        else if (m_EndPos == n)
            m_EndPos = 0.0f, m_DirectionForward = false;
        else
            toggled = false;
        if (toggled)
        {
            Report(kEndPos);
            Report("DirectionForward");
        }
    }
    // Setting the present position again makes the last-used pose equal to the next one, so
    // GetVelocity finds no motion between them.
    SetCtrlAnimPos(m_pCtrl->GetCurrentPosition());
}

DWORD SCOIGfxPlayAnim::Run(DWORD)
{
    if (!IsBound())
    {
        RtsMessage(1, "SCOIGfxPlayAnim::UpdatePosition",
                   "Object '%s' active though it has no connection to an animation.", Name());
        // Takes itself out of the active objects, so the message does not come back on every run.
        g_pRTS->Deactivate(GetHandle(), GetHandle(), true);
        return 0;
    }
    UpdatePosition();
    return 0;
}

DWORD SCOIGfxPlayAnim::OnWakeUp()
{
    const DWORD delay = RtsObject::OnWakeUp();
    if (g_pRTS->IsActive(GetHandle()))
    {
        // Without a known time the whole game time so far would be made up; starting from now
        // makes it nothing.
        if (m_TimeLastRun == 0)
            m_TimeLastRun = g_pRTS->GetTime();
        CatchUp();
    }
    return delay;
}

DWORD SCOIGfxPlayAnim::OnFallAsleep()
{
    // An active player notes the time, which OnWakeUp makes up later whether or not the player is
    // synchronized. The repeated position ends the motion.
    if (g_pRTS->IsActive(GetHandle()))
    {
        m_TimeLastRun = g_pRTS->GetTime();
        Report("TimeLastRun");
        if (IsBound())
            SetCtrlAnimPos(m_pCtrl->GetCurrentPosition());
    }
    return RtsObject::OnFallAsleep();
}

// Makes the step for the current game time, from Run or from a call by the controlled animation,
// whichever comes first.
void SCOIGfxPlayAnim::UpdatePosition()
{
    const DWORD now = g_pRTS->GetTime();
    // A second call at the same time returns here, as does one from an object activated during the
    // step, because the time is noted before stepping.
    if (m_dwLastUpdate >= now)
        return;
    if (!g_pRTS->IsActive(GetHandle()) || !IsBound())
        return;
    m_dwLastUpdate = now;
    // A copy, since Deactivate may turn m_EndPos round while the old end is still needed.
    const float endPos = m_EndPos;
    // Being at or past the end before the step matters: such a run has to pass an end of the
    // animation before it can arrive.
    const bool wasAtEnd = m_DirectionForward ? m_CurrentAnimPos >= endPos : m_CurrentAnimPos <= endPos;
    const int ends = UpdatePosition(m_pdwFrameTime ? *m_pdwFrameTime : 0, true);
    const float n = float(GetNumKeyframes());
    if (endPos >= 0.0f && endPos <= n)
    {
        const bool reached = m_DirectionForward ? m_CurrentAnimPos >= endPos : m_CurrentAnimPos <= endPos;
        // End 2 is reached from 1.9 to 2.1 without passing an end. From 3.9 to end 4 the step
        // turns round, so the pass itself counts. A cyclic run from 3.5 to end 2 stops only if it
        // has wrapped and come to 2 again. Two passes have covered every position.
        const bool stop = ends >= 2 || (ends == 1 && (!wasAtEnd || reached)) || (ends == 0 && !wasAtEnd && reached);
        if (stop)
        {
            // Drops what the step went too far, so 2.1 becomes 2, before others learn of the stop.
            m_CurrentAnimPos = endPos;
            Report(kCurrentAnimPos);
            g_pRTS->Deactivate(GetHandle(), GetHandle(), true);
            if (!m_ActivateAtEnd.IsNull())
                g_pRTS->Activate(GetHandle(), m_ActivateAtEnd, true, true);
        }
    }
    // Only the controlled animation gets the eased position. m_CurrentAnimPos stays linear in
    // time, or the easing would add up from step to step.
    SetCtrlAnimPos(GetPositionFromTime());
}

// The index counts from the record's first keyframe in the scene's table and is not checked;
// callers keep it below the keyframe count.
const tagIGPKeyframe& SCOIGfxPlayAnim::Keyframe(std::uint32_t k) const
{
    const CAnimationInfo* record = Record();
    if (!record || record->keyframeCount == 0)
        return DefaultKeyframe();
    return m_pScene->keyframes[record->firstKeyframe + k];
}

float SCOIGfxPlayAnim::SegmentMs(std::uint32_t k) const
{
    // Durations are in seconds: 0.5 gives 500. NaN fails the comparison below and also counts as
    // 0.
    const float ms = Keyframe(k).duration * 1000.0f;
    // A negative duration in a damaged file passes like a zero one.
    return ms > 0.0f ? ms : 0.0f;
}

// Keyframes without an entry are the normal case, so a null handle or an index beyond the table is
// passed over silently.
void SCOIGfxPlayAnim::ActivateEntry(DWORD i)
{
    if (i >= m_ActivateAtKeyframe.GetSize())
        return;
    const Handle target(static_cast<const _GUID&>(*m_ActivateAtKeyframe[i]));
    if (!target.IsNull())
        g_pRTS->Activate(GetHandle(), target, true, true);
}

// Splits the position into segment k and e milliseconds spent in it, uses up the given time
// segment by segment, and converts back. With 500 ms segments, 400 ms forward from 1.5 start at k
// = 1, e = 250, leave 150 for segment 2 and end at 2.3. Returns how often an end of the animation
// was passed.
int SCOIGfxPlayAnim::UpdatePosition(DWORD milliseconds, bool activate)
{
    const CAnimationInfo* record = IsBound() ? Record() : nullptr;
    const std::int64_t n = record ? std::int64_t(GetNumKeyframes()) : 0;
    // Without keyframes there is no segment to step through.
    if (!record || n == 0)
        return 0;
    double r = double(milliseconds);
    int ends = 0;
    const float p = m_CurrentAnimPos;
    std::int64_t k = p > 0.0f ? std::int64_t(std::floor(p)) : 0;
    // Position n lies at the end of the last segment: with n = 4, k becomes 3 and e the full
    // duration.
    if (k >= n)
        k = n - 1;
    double e = (double(p) - double(k)) * SegmentMs(std::uint32_t(k));
    // Segments of no or next to no duration use up no time that counts: once a whole pass there
    // and back has used less than a microsecond, the step ends where it stands instead of
    // circling for ever (or for millions of passes).
    const std::int64_t passLength = 2 * n + 2;
    constexpr double leastUse = 0.001;
    std::int64_t crossings = 0;
    double passStart = r;
    // Called once per turn of the loop. With 4 keyframes every tenth turn compares the time left
    // with that of the previous check; less than 0.001 ms used ends the step.
    auto passUsedNothing = [&]
    {
        if (++crossings < passLength)
            return false;
        const bool used = passStart - r >= leastUse;
        crossings = 0;
        passStart = r;
        return !used;
    };
    while (r > 0 && !passUsedNothing())
    {
        if (m_DirectionForward)
        {
            const double left = SegmentMs(std::uint32_t(k)) - e;
            // Time that ends exactly on a keyframe still crosses it, so its entry is activated now
            // and not in the next step.
            if (r < left)
            {
                e += r;
                break;
            }
            r -= left;
            ++k;
            if (k < n)
            {
                e = 0;
                if (activate)
                    ActivateEntry(DWORD(k));
                continue;
            }
            // Counts up at the far end and down at the start, so a run there and back leaves the
            // counter unchanged.
            m_NumCycles = m_NumCycles + 1;
            ++ends;
            Report("NumCycles");
            if (m_Cyclic)
            {
                // In a cycle the end and the start are the same moment, so the entries of 0 and n
                // are both activated.
                k = 0;
                e = 0;
                if (activate)
                    ActivateEntry(0);
            }
            else
            {
                // Without a cycle the run turns round and spends the rest of the time going back.
                // From 3.9 with n = 4 and 500 ms segments, 100 ms use 50 to the end and 50 back,
                // and arrive at 3.9 again.
                m_DirectionForward = false;
                Report("DirectionForward");
                k = n - 1;
                e = SegmentMs(std::uint32_t(k));
            }
            if (activate)
                ActivateEntry(DWORD(n));
        }
        else
        {
            // Going backwards, e is the time left to the start of the segment.
            if (r < e)
            {
                e -= r;
                break;
            }
            // Leaving segment k at its start means passing keyframe k, so the old index names the
            // entry: from 2.3 to 1.9 it is entry 2.
            const std::int64_t old = k;
            r -= e;
            --k;
            if (k >= 0)
            {
                e = SegmentMs(std::uint32_t(k));
                if (activate)
                    ActivateEntry(DWORD(old));
                continue;
            }
            m_NumCycles = m_NumCycles - 1;
            ++ends;
            Report("NumCycles");
            if (m_Cyclic)
            {
                // Wraps to the end of the last segment, again activating both end entries.
                k = n - 1;
                e = SegmentMs(std::uint32_t(k));
                if (activate)
                    ActivateEntry(DWORD(n));
            }
            else
            {
                // Turns round at the start; the remaining time is spent going forward from
                // keyframe 0.
                m_DirectionForward = true;
                Report("DirectionForward");
                e = 0;
                k = 0;
            }
            if (activate)
                ActivateEntry(0);
        }
    }
    const double d = SegmentMs(std::uint32_t(k));
    // A segment without duration has no inner positions, and dividing by it is avoided.
    m_CurrentAnimPos = d == 0 ? float(k) : float(double(k) + e / d);
    Report(kCurrentAnimPos);
    return ends;
}

float SCOIGfxPlayAnim::GetPositionFromTime() const
{
    const float p = m_CurrentAnimPos;
    const unsigned n = GetNumKeyframes();
    // The last position needs no easing and has no segment to look up.
    if (!Record() || p == float(n) || n == 0)
        return p;
    const unsigned k = p > 0.0f ? unsigned(std::floor(p)) : 0;
    if (k >= n)
        return p;
    // a and b tell whether the movement is eased at the start and at the end of the segment. After
    // the last segment comes keyframe 0 in a cycle and nothing otherwise.
    bool a = Keyframe(k).ease != 0;
    bool b = k + 1 != n ? Keyframe(k + 1).ease != 0 : (m_Cyclic && Keyframe(0).ease != 0);
    float f = p - float(k);
    const bool forward = m_DirectionForward;
    if (!forward)
    {
        // Backwards the way is measured from the far end, so start and end change places. For 2.75
        // with easing only at keyframe 3, f is 0.25, g about 0.11 and the result about 2.89.
        f = 1.0f - f;
        std::swap(a, b);
    }
    // Each curve runs from 0 to 1, so keyframes are met on time. Its slope is 0 at an eased side
    // and 1 at the other; halfway they give 0.5 with both, 0.375 with a alone and 0.625 with b
    // alone.
    float g = f;
    if (a && b)
        g = 3 * f * f - 2 * f * f * f;
    else if (a)
        g = 2 * f * f - f * f * f;
    else if (b)
        g = f + f * f - f * f * f;
    return forward ? float(k) + g : float(k + 1) - g;
}

void SCOIGfxPlayAnim::SetCtrlAnimPos(float position)
{
    if (!IsBound())
        return;
    // Comes before the sphere is read, so that the player is placed at the centre belonging to the
    // new position.
    m_pCtrl->SetCurrentPosition(position);
    if (!m_pCtrlBox)
        return;
    _Point3<float> centre;
    float radius = 0;
    m_pCtrlBox->GetBSphere(&centre, &radius);
    // Only the translation is replaced; the player keeps its rotation.
    _CCoordSystem<float> pos = *GetPos();
    pos.m_Translation = centre;
    SetPos(pos);
}

// ---- the factory -----------------------------------------------------------------------------

SCOIGfxPlayAnimFactory::SCOIGfxPlayAnimFactory() : RtsObjectFactory("SCOIGfxPlayAnim") {}

int SCOIGfxPlayAnimFactory::Serialize(IClassStorage* storage)
{
    // Transfers just a version number, since the factory has no state of its own to store.
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SCOIGfxPlayAnimFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) SCOIGfxPlayAnim(objectGUID, classGUID, descriptor);
}

void SCOIGfxPlayAnimFactory::OnAfterInit()
{
    // Looks up the same frame time value as the controlled animation's factory, so stepping and
    // velocity use one frame length.
    ISystemValue* value = g_pRTS ? g_pRTS->FindSystemValue(GUID_FrameDeltaValue) : nullptr;
    if (value)
        SCOIGfxPlayAnim::m_pdwFrameTime = static_cast<DWORD*>(value->GetDataPtr());
}

_GUID SCOIGfxPlayAnimFactory::GetClassGUID()
{
    return CLSID_SCOIGfxPlayAnim;
}

CSCOVersion SCOIGfxPlayAnimFactory::GetSCOVersion()
{
    // The same constant that Serialize writes and compares.
    return CSCOVersion(SCOIGfxPlayAnim::Version);
}

const char* SCOIGfxPlayAnimFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
