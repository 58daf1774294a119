// The motion object's attribute table, stored form, copying, asset report and factory.
#include "Kinetra.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <ScriptTypes.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
constexpr DATATYPEID DT_TEXT32 = DT_STRING32;
constexpr DATATYPEID DT_EPLAYMODE = DT_PLAYMODE;
constexpr DATATYPEID DT_EDEBUGMODE = DT_MOTIONDEBUGMODE;
// The closing null is an entry of its own: index 0 gives "Objects", index 1 gives this null, and
// higher indexes are caught by the bounds check in GetSCOGroup.
const char* const s_Groups[] = {"Objects", nullptr};

// The order counts. OnCopyObject uses one index for this table and for s_RowSizes, so a row
// inserted or moved here needs the same change there.
const Attribute s_Rows[] = {
    {DT_TEXT32, 1, "StartPhase", true, true, true, GetRow<Kinetra, &Kinetra::GetStartPhase>,
     NotifyRow<Kinetra, &Kinetra::SetStartPhase, "StartPhase">},
    {DT_BOOL, 1, "DebugOn", true, true, true, GetRow<Kinetra, &Kinetra::GetDebugOn>,
     SetRow<Kinetra, &Kinetra::SetDebugOn>},
    {DT_EDEBUGMODE, 1, "eDebugMode", true, true, true, GetRow<Kinetra, &Kinetra::GeteDebugMode>,
     NotifyRow<Kinetra, &Kinetra::SeteDebugMode, "eDebugMode">},
    {DT_SCO, 1, "LookAtTarget", true, true, true, GetRow<Kinetra, &Kinetra::GetLookAtTarget>,
     NotifyRow<Kinetra, &Kinetra::SetLookAtTarget, "LookAtTarget">},
    {DT_FLOAT, 1, "LookAtSpeed", true, true, true, GetRow<Kinetra, &Kinetra::GetLookAtSpeed>,
     SetRow<Kinetra, &Kinetra::SetLookAtSpeed>},
    {DT_SCO, 1, "EndActivator", false, false, true, GetRow<Kinetra, &Kinetra::GetEndActivator>,
     SetRow<Kinetra, &Kinetra::SetEndActivator>},
    {DT_BOOL, 1, "LoopMotion", true, true, true, GetRow<Kinetra, &Kinetra::GetLoopMotion>,
     SetRow<Kinetra, &Kinetra::SetLoopMotion>},
    {DT_EPLAYMODE, 1, "ePlayMode", true, true, true, GetRow<Kinetra, &Kinetra::GetePlayMode>,
     NotifyRow<Kinetra, &Kinetra::SetePlayMode, "ePlayMode">},
};
// Compares the number of rows only; a wrong order or a wrong size still compiles.
static_assert(std::size(s_Rows) == Kinetra::OwnAttributeCount);
// What each row's getter writes; used when the datatype manager does not know a row's type.
const DWORD s_RowSizes[] = {32, 1, 4, 16, 4, 16, 1, 4};
static_assert(std::size(s_RowSizes) == Kinetra::OwnAttributeCount);
} // namespace

// Static, so that it can be handed on as a plain function pointer, just as the Tessaro version is
// handed to the walk here. With withBases set, the walk can go on to the base class's attributes.
bool Kinetra::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    return WalkAttributes(s_Rows, OwnAttributeCount, "Kinetra", object, index, out, className, withBases,
                          &Tessaro::ClassAttributes);
}

bool Kinetra::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// ---- accessors --------------------------------------------------------------------------------

bool Kinetra::GetLookAtTarget(void* v)
{
    // The handle's GUID is fetched into a local first, because the copy needs the address of 16
    // plain bytes.
    const _GUID g = m_hLookAtTarget.Get();
    return CopyAttributeOut(v, &g, 16);
}

// Returns false only when the buffer cannot be read. A target refused because of a master is
// reported as a message and still gives true, with the old target left in place.
bool Kinetra::SetLookAtTarget(void* v)
{
    _GUID g{};
    if (!CopyAttributeIn(&g, v, 16))
        return false;
    const tagSCO master = GetCurrentMaster();
    static const tagSCO zero{};
    const ePHASETYPE state = GetCurrentState();
    // A master that is not all zero means the object is being driven. It may then take a new
    // target only in one of the three listed states; without a master, any state will do.
    if (std::memcmp(&master, &zero, sizeof(tagSCO)) != 0 && state != ePT_DEFAULT && state != ePT_UNKNOWN &&
        state != ePT_COMBAT)
    {
        RtsMessage(2, "Kinetra::SetLookAtTarget",
                   "%s: Look-At-Mode is only in Default-, Unknown- or Combat-Mode possible!", ObjectName());
        return true;
    }
    // BindLookAt takes no argument, so the new handle has to be in the field before it runs.
    m_hLookAtTarget = Handle(g);
    BindLookAt();
    return true;
}

bool Kinetra::GetEndActivator(void* v)
{
    const _GUID g = m_hEndActivator.Get();
    return CopyAttributeOut(v, &g, 16);
}

bool Kinetra::SetEndActivator(void* v)
{
    _GUID g{};
    if (!CopyAttributeIn(&g, v, 16))
        return false;
    m_hEndActivator = Handle(g);
    return true;
}

bool Kinetra::GetePlayMode(void* v)
{
    return CopyAttributeOut(v, &m_ePlayMode, 4);
}
bool Kinetra::SetePlayMode(void* v)
{
    return CopyAttributeIn(&m_ePlayMode, v, 4);
}
bool Kinetra::GeteDebugMode(void* v)
{
    return CopyAttributeOut(v, &m_dweDebugMode, 4);
}
bool Kinetra::SeteDebugMode(void* v)
{
    // Debug() reads this mask bit by bit, so several kinds of output can be switched on at once.
    return CopyAttributeIn(&m_dweDebugMode, v, 4);
}
bool Kinetra::GetLookAtSpeed(void* v)
{
    return CopyAttributeOut(v, &m_fLookAtSpeed, 4);
}
bool Kinetra::SetLookAtSpeed(void* v)
{
    return CopyAttributeIn(&m_fLookAtSpeed, v, 4);
}
bool Kinetra::GetLoopMotion(void* v)
{
    return CopyAttributeOut(v, &m_bLoopMotion, 1);
}
bool Kinetra::SetLoopMotion(void* v)
{
    return CopyAttributeIn(&m_bLoopMotion, v, 1);
}
bool Kinetra::GetDebugOn(void* v)
{
    return CopyAttributeOut(v, &m_bDebugOn, 1);
}
bool Kinetra::SetDebugOn(void* v)
{
    return CopyAttributeIn(&m_bDebugOn, v, 1);
}

// The current-state pair has no row: scripts reach it by name only.
bool Kinetra::GeteCurrentPT(void* v)
{
    // Widened to a 32-bit integer so that exactly 4 bytes are copied, whatever size the
    // enumeration has.
    const std::int32_t state = GetCurrentState();
    return CopyAttributeOut(v, &state, 4);
}

bool Kinetra::SeteCurrentPT(void* v)
{
    std::int32_t type = ePT_UNKNOWN;
    if (!CopyAttributeIn(&type, v, 4))
        return false;
    // The fixed true makes the motion loop; the stored LoopMotion flag is not consulted.
    return SetNewMotion(true, static_cast<ePHASETYPE>(type));
}

bool Kinetra::GetStartPhase(void* v)
{
    if (!v)
        return false;
    // GetString may give null, which is reported to the caller as an empty text.
    const char* text = m_StartPhase.GetString() ? m_StartPhase.GetString() : "";
    if (std::strlen(text) > 31 && g_pRTS)
        RtsMessage(1, "Kinetra::GetStartPhase", "%s: String l\xE4nger als 31 Zeichen", ObjectName());
    char* out = static_cast<char*>(v);
    // Fills the whole 32-byte record: a short text is padded with zeros, and one of 40 characters
    // is cut to its first 31 and closed with a terminator.
    std::strncpy(out, text, 31);
    out[31] = '\0';
    return true;
}

bool Kinetra::SetStartPhase(void* v)
{
    if (!v)
        return false;
    // The buffer is a 32-byte record; a text without its terminator inside it is cut there.
    char text[33] = {};
    // The 33rd byte stays zero, so even a record of 32 characters without a terminator becomes a
    // proper string. Its length of 32 then triggers the message and the cut to 31.
    std::memcpy(text, v, strnlen(static_cast<const char*>(v), 32));
    if (std::strlen(text) > 31)
    {
        RtsMessage(1, "Kinetra::SetStartPhase", "%s: String l\xE4nger als 31 Zeichen", ObjectName());
        text[31] = '\0';
    }
    return SetStartPhaseText(text);
}

// Keeps the text even if no phase has that name, and returns true in that case as well; failures
// show up only as messages.
bool Kinetra::SetStartPhaseText(const char* text)
{
    const char* previous = m_StartPhase.GetString();
    // Worked out before Set, since replacing the text may invalidate the pointer to the previous
    // one.
    const bool hadText = previous && previous[0];
    m_StartPhase.Set(text);
    if (text[0])
    {
        const DWORD id = GetPhaseID("Normal", text);
        if (id == NoPhase)
        {
            RtsMessage(1, "Kinetra::SetStartPhase", "%s - StartPhase '%s' not found", ObjectName(), text);
        }
        else
        {
            DWORD length = 0;
            // The same id is passed twice. Both phase fields change only if the call succeeds;
            // otherwise they keep their old values while the new text stays.
            if (Tessaro::SetPhase(id, id, length))
                m_dwCurrentPhase = m_dwWantedPhase = id;
            else
                RtsMessage(2, "Kinetra::SetStartPhase", "%s: could not set Startphase", ObjectName());
        }
    }
    else if (hadText)
        Default(true);
    return true;
}

// ---- stored form ------------------------------------------------------------------------------

int Kinetra::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    IClassStorage& s = *storage;
    // Both directions must handle the fields in the same order: master stack, start phase, the
    // single values, then the Tessaro part.
    if (!storage->IsLoading())
    {
        if (!SerializeMasterStack(storage) || !m_StartPhase.Serialize(storage))
            return 0;
        // Stored as a DWORD, so the size in the file does not depend on the enumeration.
        const DWORD playMode = static_cast<DWORD>(m_ePlayMode);
        s << m_bDebugOn << m_dweDebugMode << static_cast<ISerialize&>(m_hLookAtTarget) << m_fLookAtSpeed;
        s << static_cast<ISerialize&>(m_hEndActivator) << m_dwCurrentPhase << m_bLoopMotion << playMode;
        s << m_bTurnPhaseRunning;
        return Tessaro::Serialize(storage);
    }
    const int v = version.GetVersion();
    // A higher number may have a layout that this code cannot read, so loading stops before any
    // field is touched.
    if (v > Version || v < 1)
        return 0;
    // Values go into the fields directly: nothing plays and nothing is reported while loading.
    if (!SerializeMasterStack(storage) || !m_StartPhase.Serialize(storage))
        return 0;
    DWORD playMode = 0;
    DWORD dropped = 0;
    s >> m_bDebugOn >> m_dweDebugMode >> static_cast<ISerialize&>(m_hLookAtTarget) >> m_fLookAtSpeed;
    s >> static_cast<ISerialize&>(m_hEndActivator) >> m_dwCurrentPhase;
    // Layout 1 has an extra DWORD here and another one after the play mode. Both must be read and
    // thrown away, or every later value would be taken from the wrong position. Layouts 2 and 3
    // are read alike.
    if (v == 1)
        s >> dropped;
    s >> m_bLoopMotion >> playMode;
    if (v == 1)
        s >> dropped;
    else
        s >> m_bTurnPhaseRunning;
    m_ePlayMode = static_cast<ePLAYMODE>(playMode);
    // The wanted phase is not stored. Making it equal to the current one keeps a loaded object
    // from heading for a phase left over from before.
    m_dwWantedPhase = m_dwCurrentPhase;
    return Tessaro::Serialize(storage);
}

bool Kinetra::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The untyped pointer has to become the requested interface type first. Only from there can
    // the second cast adjust the address to the full object.
    auto* copy = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    for (DWORD i = 0; i < OwnAttributeCount; ++i)
    {
        const Attribute& row = s_Rows[i];
        DWORD size = 0;
        if (!types || !types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr))
            size = 0;
        // The getter writes its own size whatever the manager says.
        std::vector<BYTE> buffer(std::max<DWORD>(size * row.count, s_RowSizes[i]));
        if (row.get(this, buffer.data()))
            row.set(copy, buffer.data());
    }
    // Gives back the reference obtained from QueryInterface, after the last use of the pointer.
    copy->ReleaseInterface();
    return Tessaro::OnCopyObject(target);
}

bool Kinetra::GetAssetInfo(AssetInfoCallback callback)
{
    if (m_TransMatrix.IsValid() && callback)
    {
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        info.dwFlag = 0;
        // One byte less than the field is copied; the zeroed record supplies the terminator if the
        // file name fills it.
        std::strncpy(info.szName, m_TransMatrix.GetFileName(), sizeof(info.szName) - 1);
        callback(info);
    }
    return Tessaro::GetAssetInfo(callback);
}

// ---- factory ----------------------------------------------------------------------------------

KinetraFactory::KinetraFactory() : RtsObjectFactory("Kinetra") {}

RtsObject* KinetraFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Gives null instead of throwing when there is no memory for the object.
    return new (std::nothrow) Kinetra(objectGUID, classGUID, descriptor);
}

int KinetraFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Kinetra::Version);
    // The factory's own stored form consists of the version record alone.
    return version.Serialize(storage) ? 1 : 0;
}

_GUID KinetraFactory::GetClassGUID()
{
    return CLSID_Kinetra;
}

CSCOVersion KinetraFactory::GetSCOVersion()
{
    return CSCOVersion(Kinetra::Version);
}

const char* KinetraFactory::GetSCOGroup(DWORD i)
{
    // The bounds check lets a caller count upwards until it meets null.
    return i < std::size(s_Groups) ? s_Groups[i] : nullptr;
}
