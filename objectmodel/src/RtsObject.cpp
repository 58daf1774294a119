/*
 * Gives runtime objects their base behaviour: streaming, position, level membership, feedback,
 * interface queries and attributes. An object starts in the loading state; Serialize fills it, and
 * AfterLoad then registers it with its level and ends that state. From then on SetLevel moves the
 * registration, and OnBeforeDelete withdraws it. Only objects that answer ID_ISCO_BoundingBox are
 * registered. Interfaces are counted when handed out and given back through the runtime.
 */
#include "RtsObject.h"

#include "ObjectPos.h"
#include "RtsGlobals.h"
#include "SCOVersion.h"

#include <IClassStorage.h>
#include <IDatatypeManager.h>
#include <IRTS.h>
#include <ISCO_LevelGfx.h>

#include <cstdlib>
#include <cstring>

// Pi / 32, or 5.625 degrees, for each unit passed to Rotate: 64 units make a full turn.
CVar<float> RtsObject::sm_fRotationStep(static_cast<float>(3.14159265358979323846 * 0.03125));
CVar<float> RtsObject::sm_fStoredFactor(16.0f);

namespace
{
constexpr DWORD kWakeUpDelay = 1000;
constexpr DWORD kFallAsleepRetry = 1000;
constexpr DWORD kStayAwakeTime = 10000;

// The level interface of a handle, or NULL; the caller releases it.
ISCO_LevelGfx* QueryLevel(const Handle& level)
{
    void* part = nullptr;
    if (!level.QueryInterface(ID_ISCO_LevelGfx, &part))
        return nullptr;
    return static_cast<ISCO_LevelGfx*>(part);
}
} // namespace

RtsObject::RtsObject(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : m_ClassGUID(classGUID), m_dwRefCount(0), m_hSelf(objectGUID), m_dwWakeUpDelay(kWakeUpDelay), m_iMaySleep(1),
      m_bLoading(true), m_iFeedback(0), m_pDescriptor(descriptor)
{
}

RtsObject::~RtsObject() = default;

int RtsObject::Serialize(IClassStorage* storage)
{
    if (!storage->IsLoading())
    {
        // The stream is made first and written at once: the version, the class GUID, the
        // position (its version and the coordinate system), the level and the feedback flag.
        const int version = 1;
        const _CCoordSystem<float>& pos = m_Pos;
        const int feedback = m_iFeedback;
        unsigned char
            bytes[sizeof(int) + CGUID::StreamSize + sizeof(int) + sizeof(pos) + CGUID::StreamSize + sizeof(int)];
        // out moves along behind each piece written. The order and sizes must match the reads in
        // the loading branch below, which take the same record apart field by field.
        unsigned char* out = bytes;
        std::memcpy(out, &version, sizeof(int));
        out = m_ClassGUID.PutStreamForm(out + sizeof(int));
        std::memcpy(out, &version, sizeof(int));
        std::memcpy(out + sizeof(int), &pos, sizeof(pos));
        out = m_hLevel.PutStreamForm(out + sizeof(int) + sizeof(pos));
        std::memcpy(out, &feedback, sizeof(int));
        return SUCCEEDED(storage->Write(bytes, sizeof(bytes))) ? 1 : 0;
    }
    CSCOVersion version(1);
    if (!version.Serialize(storage))
        return 0;
    if (!m_ClassGUID.Serialize(storage))
        return 0;
    // Read into a local, so a failed read leaves m_Pos as it was.
    CObjectPos pos;
    if (!pos.Serialize(storage))
        return 0;
    m_Pos = pos;
    if (!m_hLevel.Serialize(storage))
        return 0;
    // Records are written as version 1 yet always carry the feedback flag; version 1 readers
    // leave it unread at the end of the record.
    if (version.GetVersion() <= 1)
        return 1;
    return m_iFeedback.Serialize(storage) ? 1 : 0;
}

void RtsObject::Activate(Handle, DWORD) {}
void RtsObject::Deactivate(Handle, DWORD) {}

DWORD RtsObject::Run(DWORD)
{
    return 0;
}

void RtsObject::AfterLoad()
{
    if (ISCO_LevelGfx* level = QueryLevel(m_hLevel))
    {
        if (AnswersInterface(ID_ISCO_BoundingBox))
            level->AddSCO(m_hSelf);
        level->ReleaseInterface();
    }
    // Loading ends even when no level was found; until then SetLevel does not register and
    // AttributeSet sends no feedback.
    m_bLoading = false;
}

void RtsObject::BeforeSave() {}
void RtsObject::AfterSave() {}

void RtsObject::Move(float dx, float dy, float dz)
{
    m_Pos.Translate(_Point3<float>(dx, dy, dz));
    // SetPos receives m_Pos itself, already changed, so comparing its argument with m_Pos would
    // show no difference.
    SetPos(m_Pos);
}

void RtsObject::Rotate(float a, float b, float c)
{
    const double step = sm_fRotationStep.Get();
    _CMatrix3<float>& r = m_Pos.m_Rotation;
    // Matrix products depend on their order: a is applied from the left, b and c from the right,
    // so swapping these lines changes the result. With the default step, a = 8 turns by pi / 4.
    r = _CMatrix3<float>::RotationZ(a * step) * r;
    r = r * _CMatrix3<float>::RotationX(b * step);
    r = r * _CMatrix3<float>::RotationZ(c * step);
    SetPos(m_Pos);
}

bool RtsObject::GetObjectName(void* out)
{
    if (!out)
        return false;
    const char* name = GetName();
    // out receives the pointer, not the characters; the pointer is null when there is no runtime.
    std::memcpy(out, &name, sizeof(name));
    return true;
}

const char* RtsObject::GetName()
{
    return g_pRTS ? g_pRTS->GetName(m_hSelf) : nullptr;
}

void RtsObject::SetPos(const _CCoordSystem<float>& pos)
{
    m_Pos = pos;
}

_CCoordSystem<float>* RtsObject::GetPos()
{
    return &m_Pos;
}

bool RtsObject::IsPosValid()
{
    return true;
}

bool RtsObject::IsLoading()
{
    return m_bLoading;
}

void RtsObject::OnBeforeDelete()
{
    if (ISCO_LevelGfx* level = QueryLevel(m_hLevel))
    {
        // An object being deleted leaves with UnloadSCO, whereas SetLevel uses RemSCO for a change
        // of level.
        if (AnswersInterface(ID_ISCO_BoundingBox))
            level->UnloadSCO(m_hSelf);
        level->ReleaseInterface();
    }
}

DWORD RtsObject::OnFallAsleep()
{
    // This test comes first, so a zero m_iMaySleep gives the retry time even to an inactive
    // object. After it, an active object gets 0 only if it answers ID_ISCO_BoundingBox.
    if (m_iMaySleep.Get() == 0)
        return kFallAsleepRetry;
    if (!IsActive())
        return 0;
    if (AnswersInterface(ID_ISCO_BoundingBox))
        return 0;
    return kFallAsleepRetry;
}

DWORD RtsObject::OnWakeUp()
{
    return m_dwWakeUpDelay.Get();
}

bool RtsObject::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer was made from an ISCO_RtsObject, so it must become that again before the
    // downcast can adjust the address. This relies on the target's part belonging to an RtsObject.
    RtsObject* other = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row;
    // Bases are left out and the table is this class's own, so the walk visits ObjectPos and then
    // stops.
    for (DWORD index = 0; types && ClassAttributes(this, index, &row, nullptr, false); ++index)
    {
        DWORD size = 0;
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr))
            continue;
        // Multiplied in 64 bits: 65536 elements of 65536 bytes would come out as 0 in a DWORD.
        const unsigned long long bytes = static_cast<unsigned long long>(row.count) * size;
        if (bytes == 0 || !row.get || !row.set)
            continue;
        void* buffer = std::malloc(static_cast<std::size_t>(bytes));
        if (!buffer)
            continue;
        // The buffer starts uninitialised, so it goes to the setter only after the getter has
        // succeeded.
        if (row.get(this, buffer))
            row.set(other, buffer);
        std::free(buffer);
    }
    // Gives back the reference that the successful query took.
    other->ReleaseInterface();
    return true;
}

eRUNPRIORITY RtsObject::GetRunPriority()
{
    return RUNPRIORITY_DEFAULT;
}

Handle RtsObject::GetLevel()
{
    return m_hLevel;
}

Handle RtsObject::FindLevel()
{
    Handle h = m_hSelf;
    // The climb starts at the object itself, so a level finds itself; without a level above, it
    // ends on a null handle. The null out only asks whether the interface is there and takes no
    // reference in OfferInterface, so there is nothing to release.
    while (!h.IsNull() && !h.QueryInterface(ID_ISCO_LevelGfx, nullptr))
        h = h.GetParent();
    return h;
}

void RtsObject::SetLevel(Handle level)
{
    // Setting the same level again must not remove and re-add the object.
    if (level == m_hLevel)
        return;
    // The old level has to be left before m_hLevel is overwritten, since that handle is the way to
    // reach it.
    if (ISCO_LevelGfx* old = QueryLevel(m_hLevel))
    {
        if (AnswersInterface(ID_ISCO_BoundingBox))
            old->RemSCO(m_hSelf);
        old->ReleaseInterface();
    }
    m_hLevel = level;
    // While loading, AfterLoad registers with the level once the record is complete.
    if (m_bLoading)
        return;
    if (ISCO_LevelGfx* now = QueryLevel(m_hLevel))
    {
        if (AnswersInterface(ID_ISCO_BoundingBox))
            now->AddSCO(m_hSelf);
        now->ReleaseInterface();
    }
}

Handle RtsObject::GetHandle()
{
    return m_hSelf;
}

void RtsObject::EnableFeedback()
{
    m_iFeedback = 1;
}

void RtsObject::DisableFeedback()
{
    m_iFeedback = 0;
}

int RtsObject::IsFeedbackEnabled()
{
    return m_iFeedback.Get();
}

int RtsObject::Reserved28()
{
    return 0;
}

int RtsObject::Reserved29()
{
    return 0;
}

bool RtsObject::SetObjectPos(void* value)
{
    if (!value)
        return false;
    float f[12];
    std::memcpy(f, value, sizeof(f));
    // The value holds the translation in f[0] to f[2] and the rotation in f[3] to f[11], while the
    // constructor takes the rotation first. GetObjectPos writes the same twelve floats.
    const _CCoordSystem<float> pos(_CMatrix3<float>(f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11]),
                                   _Point3<float>(f[0], f[1], f[2]));
    SetPos(pos);
    return true;
}

bool RtsObject::GetObjectPos(void* out)
{
    if (!out)
        return false;
    const _CCoordSystem<float>& pos = *GetPos();
    float* f = static_cast<float*>(out);
    const float translation[3] = {pos.m_Translation.x, pos.m_Translation.y, pos.m_Translation.z};
    std::memcpy(f, translation, sizeof(translation));
    std::memcpy(f + 3, pos.m_Rotation.m, sizeof(pos.m_Rotation.m));
    return true;
}

DWORD RtsObject::GetStayAwakeTime()
{
    return kStayAwakeTime;
}

bool RtsObject::GetParentAttr(DWORD, Attribute*, char* className)
{
    if (className)
        className[0] = '\0';
    return false;
}

bool RtsObject::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_RtsObject:
        // Cast to the exact interface before it becomes a void pointer: with several bases each
        // one can lie at its own address, and the caller casts straight back to the interface
        // type.
        return OfferInterface(static_cast<ISCO_RtsObject*>(this), out);
    case ID_ISCO_SCOContainer:
        return OfferInterface(static_cast<ISCO_SCOContainer*>(this), out);
    default:
        if (out)
            *out = nullptr;
        return false;
    }
}

bool RtsObject::OfferInterface(void* part, void** out)
{
    // A null out is a plain question of support: it is answered without counting a reference, and
    // even for a deleted object.
    if (!out)
        return true;
    // A deleted object hands out no new references.
    if (m_pDescriptor && m_pDescriptor->IsDeleted())
    {
        *out = nullptr;
        return false;
    }
    *out = part;
    ++m_dwRefCount;
    return true;
}

bool RtsObject::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool RtsObject::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    const Attribute rows[] = {
        {DT_COORDSYSTEM, 1, "ObjectPos", true, true, true, GetObjectPosX, SetObjectPosX},
    };
    // There is no base walk, so the chain ends here: index 0 is ObjectPos, and index 1 with bases
    // wanted gives the terminating row and an empty class name.
    return WalkAttributes(rows, 1, "RtsObject", object, index, out, className, withBases, nullptr);
}

void RtsObject::ReleaseInterface()
{
    if (g_pRTS)
        g_pRTS->ReleaseInterface(this);
}

bool RtsObject::GetObjectPosX(RtsObject* object, void* value)
{
    return object->GetObjectPos(value);
}

bool RtsObject::SetObjectPosX(RtsObject* object, void* value)
{
    // SetObjectPos runs as an argument, before AttributeSet is entered, so the feedback hears of
    // the change when the new position is already in place.
    return AttributeSet(object, "ObjectPos", object->SetObjectPos(value));
}

bool RtsObject::IsActive() const
{
    return m_pDescriptor && m_pDescriptor->IsActive() != 0;
}
