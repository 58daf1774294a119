/*
 * Implements a world object that keeps the settings of one sound and at most one handle to it,
 * m_pSound. Attribute values arrive as raw bytes at static row functions, which pass them to
 * setters; those limit the value, tell the editor where needed and forward it to a held sound. The
 * same attribute table drives the copying of objects, while Serialize writes the settings in a
 * versioned order. The handle is given back on deletion, sleep, a change of file name and, with
 * precaching on, unloading. The factory creates the objects and stores the debug flag they share.
 */
#include "Klangobj.h"

#include <DynString.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

// One flag for all objects of the class. It is saved by the factory and not by each object, and
// setting it through any object's attribute changes it for all.
bool Klangobj::sm_bGlobalDebug = false;

namespace
{
// The cast is unchecked, so the row functions may be called only with an object that really is a
// Klangobj.
Klangobj* Self(RtsObject* object)
{
    return static_cast<Klangobj*>(object);
}

template <typename T> bool CopyOut(void* value, const CVar<T>& member)
{
    if (!value)
        return false;
    // The value is first taken out of the CVar, because copying the bytes of the wrapper itself
    // would not give the caller a plain T. memcpy also makes no demand on the alignment of the
    // buffer.
    const T v = member;
    std::memcpy(value, &v, sizeof(T));
    return true;
}

template <typename T> bool CopyIn(CVar<T>& member, const void* value)
{
    if (!value)
        return false;
    T v;
    std::memcpy(&v, value, sizeof(T));
    // Assigned through the CVar's own operator rather than written over its bytes.
    member = v;
    return true;
}

// The size of one element of an attribute's datatype, for the rows these classes publish when
// the datatype manager does not know the type.
DWORD KnownElementSize(DATATYPEID type)
{
    // The fallback of 4 covers the float and int rows. The 256 for a file name matches the buffer
    // SetFilenameX reads.
    switch (type)
    {
    case DT_BOOL:
        return 1;
    case DT_FILENAME:
        return 256;
    default:
        return 4;
    }
}
} // namespace

bool InEditor()
{
    // Bit 0 marks the editor. Without a runtime or its flags the answer is false.
    DWORD flags = 0;
    return g_pRTS && g_pRTS->GetFlags(&flags) && (flags & 1u);
}

bool ObjectsRun()
{
    DWORD flags = 0;
    // Unlike InEditor, this answers true when the flags can't be had.
    if (!g_pRTS || !g_pRTS->GetFlags(&flags))
        return true;
    // Objects stand still only with bit 0 set and bit 1 clear: flags 1 gives false, while 0, 2 and
    // 3 give true.
    return !(flags & 1u) || (flags & 2u);
}

// ---- construction ----------------------------------------------------------------------------

Klangobj::Klangobj(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor), m_bDetail(false), m_bLocalDebug(false), m_bPrecache(false),
      m_fVolume(1.0f), m_bLoop(false), m_iChannel(0)
{
}

// m_pSound is left out on purpose of ownership: each object releases its own handle, and a shared
// one would be released twice.
Klangobj::Klangobj(const Klangobj& other)
    : RtsObject(other), m_bDetail(other.m_bDetail), m_bLocalDebug(other.m_bLocalDebug), m_bPrecache(other.m_bPrecache),
      m_fVolume(other.m_fVolume), m_bLoop(other.m_bLoop), m_iChannel(other.m_iChannel)
{
    std::memcpy(m_szFilename, other.m_szFilename, sizeof(m_szFilename));
}

Klangobj& Klangobj::operator=(const Klangobj& other)
{
    if (this == &other)
        return *this;
    // The members are assigned directly and not through the setters, so a held sound is not told
    // of the new volume, loop or channel here.
    RtsObject::operator=(other);
    m_bDetail = other.m_bDetail;
    m_bLocalDebug = other.m_bLocalDebug;
    m_bPrecache = other.m_bPrecache;
    std::memcpy(m_szFilename, other.m_szFilename, sizeof(m_szFilename));
    m_fVolume = other.m_fVolume;
    m_bLoop = other.m_bLoop;
    m_iChannel = other.m_iChannel;
    // The sound this object holds stays its own.
    return *this;
}

Klangobj::~Klangobj()
{
    // Does nothing if OnBeforeDelete has already discarded the handle.
    ReleaseSound("Klangobj");
}

void Klangobj::ReleaseSound(const char* className)
{
    // Without a sound manager the handle is merely dropped. Clearing it in both cases makes a
    // second call harmless.
    if (m_pSound && SoundManagerAvailable())
        SoundRelease(className, m_pSound);
    m_pSound = nullptr;
}

const char* Klangobj::ObjectName()
{
    const char* name = GetName();
    // Never null, so the result can go straight into a format string or to the feedback interface.
    return name ? name : "";
}

void Klangobj::DebugMessage(int level, const char* className, const char* format)
{
    // The object's name is the single argument for the format, which may therefore hold one %s and
    // no other placeholder.
    if (Debug() && g_pRTS)
        RtsMessage(level, className, format, ObjectName());
}

void Klangobj::DeactivateSelf()
{
    if (g_pRTS)
        g_pRTS->Deactivate(m_hSelf, m_hSelf, false);
}

void Klangobj::Changed(const char* attribute)
{
    // Quietly does nothing when there is no runtime or no feedback interface.
    if (ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr)
        feedback->OnAttributeChanged(ObjectName(), attribute);
}

// ---- the sound -------------------------------------------------------------------------------

bool Klangobj::RestoreHandle()
{
    // Reports whether a sound is held and does not create one.
    return m_pSound != nullptr;
}

void Klangobj::DiscardHandle()
{
    ReleaseSound("Klangobj");
}

bool Klangobj::IsPlaying()
{
    return m_pSound && SoundIsPlaying("Klangobj (IsPlaying)", m_pSound);
}

bool Klangobj::Is3D()
{
    // Both this and Is2D answer false, so a caller must not take one as the opposite of the other.
    return false;
}

bool Klangobj::Is2D()
{
    return false;
}

float Klangobj::NeededTime()
{
    // Time is asked for only while precaching is on and the sound is not yet held.
    return !m_pSound && m_bPrecache ? 10.0f : 0.0f;
}

void Klangobj::LoadData(float part)
{
    if (part > 0 && m_bPrecache)
        RestoreHandle();
}

void Klangobj::UnloadData()
{
    // Without precaching, a held sound stays through an unload.
    if (m_bPrecache)
        DiscardHandle();
}

bool Klangobj::GetAssetInfo(AssetInfoCallback callback)
{
    // The result is false whether or not the callback ran, and the callback's own result is not
    // used.
    if (callback && m_szFilename[0] != '\0')
    {
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        // One byte less than the field is copied into a zeroed struct, so the name keeps its final
        // NUL. m_szFilename must be at least that long.
        std::memcpy(info.szName, m_szFilename, sizeof(info.szName) - 1);
        callback(info);
    }
    return false;
}

// ---- object life -----------------------------------------------------------------------------

void Klangobj::OnBeforeDelete()
{
    // The sound goes first, before the base class does its own part of the deletion.
    DiscardHandle();
    RtsObject::OnBeforeDelete();
}

DWORD Klangobj::OnFallAsleep()
{
    DiscardHandle();
    return RtsObject::OnFallAsleep();
}

// Copies attribute by attribute: each value is read from this object into a buffer and written to
// the copy with the row's setter, so limits and notifications apply there too. The walk function
// decides which class's rows are copied.
bool Klangobj::CopyRows(AttributeWalk walk, Handle& copy)
{
    void* part = nullptr;
    if (!copy.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer must first become the interface type that was asked for. Casting it
    // directly to RtsObject could give a wrong address where the bases lie at different offsets.
    auto* target = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    // Bases are left out, since the caller passes the copy on to the base class itself.
    for (DWORD i = 0; walk(this, i, &row, nullptr, false); ++i)
    {
        DWORD elementSize = 0;
        if (!types || !types->GetTypeInfo(row.type, nullptr, &elementSize, nullptr, nullptr) || !elementSize)
            elementSize = KnownElementSize(row.type);
        const std::size_t bytes = std::size_t(elementSize) * row.count;
        // Rows without a size, a getter or a setter are skipped and don't fail the copy.
        if (!bytes || !row.get || !row.set)
            continue;
        std::vector<BYTE> buffer(bytes);
        if (row.get(this, buffer.data()))
            row.set(target, buffer.data());
    }
    // Gives back the interface obtained from QueryInterface above.
    target->ReleaseInterface();
    return true;
}

bool Klangobj::OnCopyObject(Handle& copy)
{
    if (!CopyRows(&Klangobj::ClassAttributes, copy))
        return false;
    return RtsObject::OnCopyObject(copy);
}

// ---- persistence -----------------------------------------------------------------------------

int Klangobj::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading();
    // When saving, the current version counts as the stored one, so the version checks below serve
    // both directions.
    const int stored = loading ? version.GetVersion() : Version;
    // Data from a newer version is refused before any member is changed.
    if (stored > Version)
        return 0;
    CDynString name(loading ? "" : m_szFilename);
    if (!name.Serialize(storage))
        return 0;
    if (loading)
    {
        // Clearing the whole array and copying one byte less than its size keeps it terminated; a
        // longer stored name is cut.
        std::memset(m_szFilename, 0, sizeof(m_szFilename));
        std::strncpy(m_szFilename, name.GetString(), sizeof(m_szFilename) - 1);
    }
    // The order of these calls is the storage format. The chain stops at the first failure, and
    // reordering it would misread existing data.
    if (!m_fVolume.Serialize(storage) || !m_bLoop.Serialize(storage) || !m_bLocalDebug.Serialize(storage) ||
        !m_bDetail.Serialize(storage))
        return 0;
    // Channel exists from version 3 and Precache from version 4. Loading version 2 reads neither
    // and sets them to 0 and false, so no earlier values remain.
    if (stored >= 3)
    {
        if (!m_iChannel.Serialize(storage))
            return 0;
    }
    else
        m_iChannel = 0;
    if (stored >= 4)
    {
        if (!m_bPrecache.Serialize(storage))
            return 0;
    }
    else
        m_bPrecache = false;
    return RtsObject::Serialize(storage);
}

// ---- setters ---------------------------------------------------------------------------------

bool Klangobj::SetFilename(const char* name)
{
    // An active object in a running world keeps its name. The call still returns true, so the
    // caller sees no failure.
    if (IsActive() && ObjectsRun())
    {
        // The editor shows the name that stays.
        Changed("Filename");
        return true;
    }
    // A held sound belongs to the old file name.
    DiscardHandle();
    // Reads the full size of the member, so the argument must be a buffer of at least that size
    // and not just a short string. SetFilenameX passes such a buffer.
    std::memcpy(m_szFilename, name, sizeof(m_szFilename));
    m_szFilename[sizeof(m_szFilename) - 1] = '\0';
    return true;
}

bool Klangobj::SetVolume(const float* volume)
{
    // 1.5 becomes 1.0 and -0.2 becomes 0.0. The notification below lets the editor show the
    // limited value.
    m_fVolume = std::clamp(*volume, 0.0f, 1.0f);
    Changed("Volume");
    if (m_pSound)
        SoundSetVolume("Klangobj", m_pSound, m_fVolume);
    return true;
}

bool Klangobj::SetLoop(const bool* loop)
{
    m_bLoop = *loop;
    if (m_pSound)
        SoundSetLoopMode("Klangobj", m_pSound, m_bLoop);
    return true;
}

bool Klangobj::SetChannel(const int* channel)
{
    // Limited to 0 through 8, so 12 becomes 8.
    m_iChannel = std::clamp(*channel, 0, 8);
    Changed("Channel");
    if (m_pSound)
        SoundSetChannel("Klangobj", m_pSound, m_iChannel);
    return true;
}

bool Klangobj::GetDetail(void* value)
{
    return CopyOut(value, m_bDetail);
}

bool Klangobj::SetDetail(void* value)
{
    return CopyIn(m_bDetail, value);
}

bool Klangobj::GetLocalDebug(void* value)
{
    return CopyOut(value, m_bLocalDebug);
}

bool Klangobj::SetLocalDebug(void* value)
{
    return CopyIn(m_bLocalDebug, value);
}

bool Klangobj::GetPrecache(void* value)
{
    return CopyOut(value, m_bPrecache);
}

bool Klangobj::SetPrecache(void* value)
{
    return CopyIn(m_bPrecache, value);
}

bool Klangobj::GetKlangobjGlobalDebug(void* value)
{
    // The flag is a plain static bool and not a CVar, so it uses the raw byte helpers.
    return CopyAttributeOut(value, &sm_bGlobalDebug, sizeof(bool));
}

bool Klangobj::SetKlangobjGlobalDebug(void* value)
{
    return CopyAttributeIn(&sm_bGlobalDebug, value, sizeof(bool));
}

// ---- attributes ------------------------------------------------------------------------------

bool Klangobj::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // The position in this table is the attribute index seen by callers. Settings with limits or
    // effects on the sound have their own setters; the simple flags use NotifyRow with the
    // attribute's name, which must match the name in the same row.
    static const Attribute rows[] = {
        {DT_FILENAME, 1, "Filename", true, true, true, GetRow<&Klangobj::m_szFilename>, SetFilenameX},
        {DT_FLOAT, 1, "Volume", true, true, true, GetRow<&Klangobj::m_fVolume>, SetVolumeX},
        {DT_BOOL, 1, "Loop", true, true, true, GetRow<&Klangobj::m_bLoop>, SetLoopX},
        {DT_BOOL, 1, "Detail", true, true, true, GetRow<&Klangobj::GetDetail>,
         NotifyRow<&Klangobj::SetDetail, "Detail">},
        {DT_BOOL, 1, "LocalDebug", true, true, true, GetRow<&Klangobj::GetLocalDebug>,
         NotifyRow<&Klangobj::SetLocalDebug, "LocalDebug">},
        {DT_BOOL, 1, "GlobalDebug", true, false, false, GetRow<&Klangobj::GetKlangobjGlobalDebug>,
         NotifyRow<&Klangobj::SetKlangobjGlobalDebug, "GlobalDebug">},
        {DT_INT, 1, "Channel", true, true, true, GetRow<&Klangobj::m_iChannel>, SetChannelX},
        {DT_BOOL, 1, "Precache", true, true, true, GetRow<&Klangobj::GetPrecache>,
         NotifyRow<&Klangobj::SetPrecache, "Precache">},
    };
    // RtsObject's walk is handed over as the next one, for callers that want the base rows as
    // well.
    return WalkAttributes(rows, std::size(rows), "Klangobj", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Klangobj::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Klangobj::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class, so this class's own rows are not among the results.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Klangobj::SetFilenameX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    // A file name value is a 256-byte buffer that need not hold its NUL.
    char name[256] = {};
    // At most 255 bytes are copied into a zeroed array. A value without a NUL is cut there and
    // still ends in one.
    std::memcpy(name, value, strnlen(static_cast<const char*>(value), sizeof(name) - 1));
    return AttributeSet(object, "Filename", Self(object)->SetFilename(name));
}

bool Klangobj::SetVolumeX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    float v;
    // Copied to a local because the untyped value need not be aligned for a float.
    std::memcpy(&v, value, sizeof(v));
    return AttributeSet(object, "Volume", Self(object)->SetVolume(&v));
}

bool Klangobj::SetLoopX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    bool v;
    std::memcpy(&v, value, sizeof(v));
    return AttributeSet(object, "Loop", Self(object)->SetLoop(&v));
}

bool Klangobj::SetChannelX(RtsObject* object, void* value)
{
    if (!value)
        return false;
    int v;
    std::memcpy(&v, value, sizeof(v));
    return AttributeSet(object, "Channel", Self(object)->SetChannel(&v));
}

// ---- interfaces ------------------------------------------------------------------------------

bool Klangobj::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_Sound:
        // The cast picks the address of that interface within the object; passing plain this as a
        // void pointer would lose the adjustment.
        return OfferInterface(static_cast<ISCO_Sound*>(this), out);
    case ID_ISCO_PrecacheData:
        return OfferInterface(static_cast<ISCO_PrecacheData*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void Klangobj::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- the factory -----------------------------------------------------------------------------

KlangobjFactory::KlangobjFactory() : RtsObjectFactory("Klangobj") {}

int KlangobjFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Klangobj::Version);
    if (!version.Serialize(storage))
        return 0;
    // Read through a byte: a stored byte other than 0 or 1 must not become an invalid bool.
    std::uint8_t flag = Klangobj::sm_bGlobalDebug ? 1 : 0;
    // One byte in either direction. If reading fails, the shared flag keeps its value and the
    // result is 0.
    const HRESULT hr = storage->IsLoading() ? storage->Read(&flag, 1) : storage->Write(&flag, 1);
    if (storage->IsLoading() && SUCCEEDED(hr))
        Klangobj::sm_bGlobalDebug = flag != 0;
    return SUCCEEDED(hr) ? 1 : 0;
}

RtsObject* KlangobjFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Running out of memory gives a null pointer instead of an exception, so the caller has to
    // check for it.
    return new (std::nothrow) Klangobj(objectGUID, classGUID, descriptor);
}

_GUID KlangobjFactory::GetClassGUID()
{
    return CLSID_Klangobj;
}

CSCOVersion KlangobjFactory::GetSCOVersion()
{
    return CSCOVersion(Klangobj::Version);
}

const char* KlangobjFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
