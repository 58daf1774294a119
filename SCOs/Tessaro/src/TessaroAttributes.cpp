// The animated object's attribute table, stored form, copying, script templates and factory.
#include "Tessaro.h"

#include "AnimObjectPlayer.h"

#include <IRTS.h>
#include <ISystemValue.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace
{
// The cast is unchecked, so the accessors built on it may be called only with a Tessaro object.
Tessaro* Self(RtsObject* o)
{
    return static_cast<Tessaro*>(o);
}
const char* const s_Groups[] = {"Objects", nullptr};
// {3407E0E1-4C3B-11D4-A1E9-008048DB379B}
constexpr GUID kFrameDeltaValue = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

// The target must have room for 255 bytes. The longest name copied has 254 characters; a longer
// one leaves an empty string and returns false, so a cut-off path is never handed out.
bool CopyName(void* v, const char* name)
{
    if (!v)
        return false;
    if (std::strlen(name) >= 255)
    {
        static_cast<char*>(v)[0] = '\0';
        return false;
    }
    std::strcpy(static_cast<char*>(v), name);
    return true;
}

bool GetFileNameX(RtsObject* o, void* v)
{
    return CopyName(v, Self(o)->GetFileName());
}
bool SetFileNameX(RtsObject* o, void* v)
{
    // Null is caught here because SetFileName measures the string at once. SetShadowTexture does
    // that test itself, so its row passes the pointer on.
    return AttributeSet(o, "FileName", v && Self(o)->SetFileName(static_cast<const char*>(v)));
}
bool GetShadowTextureX(RtsObject* o, void* v)
{
    return CopyName(v, Self(o)->GetShadowTextureName());
}
bool SetShadowTextureX(RtsObject* o, void* v)
{
    return AttributeSet(o, "ShadowTexture", Self(o)->SetShadowTexture(static_cast<const char*>(v)));
}
bool GetParentX(RtsObject* o, void* v)
{
    const _GUID g = Self(o)->GetParentHandle().Get();
    return CopyAttributeOut(v, &g, 16);
}
bool SetParentX(RtsObject* o, void* v)
{
    _GUID g{};
    if (!CopyAttributeIn(&g, v, 16))
        return false;
    // Goes through SetParentMode, not SetParent, so changing the attribute also switches weight
    // and foot angle and places the object.
    return AttributeSet(o, "Parent", Self(o)->SetParentMode(Handle(g)));
}
bool GetSizeScaleX(RtsObject* o, void* v)
{
    const float f = Self(o)->GetSizeScale();
    return CopyAttributeOut(v, &f, 4);
}
bool SetSizeScaleX(RtsObject* o, void* v)
{
    float f = 1.0f;
    if (!CopyAttributeIn(&f, v, 4))
        return false;
    // Uses the setter so that a player already loaded gets the new scale along with the stored
    // field.
    return AttributeSet(o, "SizeScale", Self(o)->SetSizeScale(f));
}
bool GetOffsetObjectCoordsystemX(RtsObject* o, void* v)
{
    const CPosition& p = Self(o)->GetOffsetObjectCoordsystem();
    const float xyz[3] = {p.x, p.y, p.z};
    return CopyAttributeOut(v, xyz, 12);
}
bool SetOffsetObjectCoordsystemX(RtsObject* o, void* v)
{
    float xyz[3];
    if (!CopyAttributeIn(xyz, v, 12))
        return false;
    // The setter also recomputes the model-axis copy of the offset, which writing the field alone
    // would leave behind.
    Self(o)->SetOffsetObjectCoordsystem(_Point3<float>(xyz[0], xyz[1], xyz[2]));
    return AttributeSet(o, "OffsetObjectCoordsystem", true);
}
bool GetOffsetZGlobalCoordsystemX(RtsObject* o, void* v)
{
    return CopyAttributeOut(v, &Self(o)->m_fOffsetZGlobalCoordsystem, 4);
}
bool SetOffsetZGlobalCoordsystemX(RtsObject* o, void* v)
{
    // Writes the field directly. Run computes it anew from radius and correction factor whenever
    // it requests a movement itself, so a value set here holds only until then.
    return AttributeSet(o, "OffsetZGlobalCoordsystem", CopyAttributeIn(&Self(o)->m_fOffsetZGlobalCoordsystem, v, 4));
}
// A row's position is its attribute index. OnCopyObject applies the rows in this order, and
// FileName has to come before SizeScale: loading a file builds a new player whose scale starts at
// 1.
const Attribute s_Rows[] = {
    {DT_FILENAME, 1, "FileName", true, true, true, GetFileNameX, SetFileNameX},
    {DT_FLOAT, 1, "TurnVelocity", false, false, true, GetRow<Tessaro, &Tessaro::GetTurnVelocity>,
     SetRow<Tessaro, &Tessaro::SetTurnVelocity>},
    {DT_FLOAT, 1, "TurnTime", false, false, true, GetRow<Tessaro, &Tessaro::GetTurnTime>,
     SetRow<Tessaro, &Tessaro::SetTurnTime>},
    {DT_DWORD, 1, "TimeLastPhaseStarted", false, false, true, GetRow<Tessaro, &Tessaro::GetTimeLastPhaseStarted>,
     SetRow<Tessaro, &Tessaro::SetTimeLastPhaseStarted>},
    {DT_DWORD, 1, "ActPhase", true, true, true, GetRow<Tessaro, &Tessaro::GetActPhase>,
     SetRow<Tessaro, &Tessaro::SetActPhase>},
    {DT_DWORD, 1, "NextPhase", true, true, true, GetRow<Tessaro, &Tessaro::GetNextPhase>,
     SetRow<Tessaro, &Tessaro::SetNextPhase>},
    {DT_BOOL, 1, "LitObject", true, true, true, GetRow<Tessaro, &Tessaro::GetLitObject>,
     SetRow<Tessaro, &Tessaro::SetLitObject>},
    {DT_FLOAT, 1, "CollSphereCorrectionFactor", true, true, true,
     GetRow<Tessaro, &Tessaro::GetCollSphereCorrectionFactor>,
     SetRow<Tessaro, &Tessaro::SetCollSphereCorrectionFactor>},
    {DT_FILENAME, 1, "ShadowTexture", true, true, true, GetShadowTextureX, SetShadowTextureX},
    {DT_DWORD, 1, "ActCell", true, true, true, GetRow<Tessaro, &Tessaro::GetActCell>,
     SetRow<Tessaro, &Tessaro::SetActCell>},
    {DT_BOOL, 1, "ATTEditorMode", true, true, true, GetRow<Tessaro, &Tessaro::GetATTEditorMode>,
     SetRow<Tessaro, &Tessaro::SetATTEditorMode>},
    {DT_BOOL, 1, "Pause", false, false, true, GetRow<Tessaro, &Tessaro::GetPause>, SetRow<Tessaro, &Tessaro::SetPause>},
    {DT_FLOAT, 1, "SizeScale", true, true, true, GetSizeScaleX, SetSizeScaleX},
    {DT_FLOAT, 1, "SpeedScale", true, true, true, GetRow<Tessaro, &Tessaro::GetSpeedScale>,
     SetRow<Tessaro, &Tessaro::SetSpeedScale>},
    {DT_SCO, 1, "Batch", true, true, true, GetRow<Tessaro, &Tessaro::GetBatch>, SetRow<Tessaro, &Tessaro::SetBatch>},
    {DT_SCO, 1, "Parent", true, true, true, GetParentX, SetParentX},
    {DT_BOOL, 1, "ParentWithPhase", true, true, true, GetRow<Tessaro, &Tessaro::GetParentWithPhase>,
     SetRow<Tessaro, &Tessaro::SetParentWithPhase>},
    {DT_VECTOR, 1, "OffsetObjectCoordsystem", true, true, true, GetOffsetObjectCoordsystemX,
     SetOffsetObjectCoordsystemX},
    {DT_FLOAT, 1, "OffsetZGlobalCoordsystem", true, true, true, GetOffsetZGlobalCoordsystemX,
     SetOffsetZGlobalCoordsystemX},
    {DT_DWORD, 1, "Color", true, true, true, GetRow<Tessaro, &Tessaro::GetColor>, SetRow<Tessaro, &Tessaro::SetColor>},
    {DT_INT, 1, "VersionNumber", false, false, true, GetRow<&Tessaro::GetVersionNumber>,
     NotifyRow<&Tessaro::SetVersionNumber, "VersionNumber">},
};
// WalkAttributes and OnCopyObject both take the length from OwnAttributeCount, so a row added
// without raising that constant must not compile.
static_assert(std::size(s_Rows) == Tessaro::OwnAttributeCount);
} // namespace

bool Tessaro::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Massoria's walker is passed along for the inherited attributes, which withBases asks for.
    return WalkAttributes(s_Rows, OwnAttributeCount, "Tessaro", object, index, out, className, withBases,
                          &Massoria::ClassAttributes);
}

// Makes a getter and setter pair that copies raw bytes, so size must equal the size of the field.
// The setters have no side effects: writing ActPhase does not make the player change phase, which
// takes SetPhase or AfterLoad.
#define TESSARO_FIELD(Name, field, size)                                                                               \
    bool Tessaro::Get##Name(void* v)                                                                                   \
    {                                                                                                                  \
        return CopyAttributeOut(v, &field, size);                                                                      \
    }                                                                                                                  \
    bool Tessaro::Set##Name(void* v)                                                                                   \
    {                                                                                                                  \
        return CopyAttributeIn(&field, v, size);                                                                       \
    }
// The player asks for NextPhase through its owner, so a value written by that setter can still
// count at its next decision.
TESSARO_FIELD(TurnVelocity, m_fTurnVelocity, 4)
TESSARO_FIELD(TurnTime, m_fTurnTime, 4)
TESSARO_FIELD(CollSphereCorrectionFactor, m_fCollSphereCorrectionFactor, 4)
TESSARO_FIELD(SpeedScale, m_fSpeedScale, 4)
TESSARO_FIELD(TimeLastPhaseStarted, m_dwTimeLastPhaseStarted, 4)
TESSARO_FIELD(ActPhase, m_dwActPhase, 4)
TESSARO_FIELD(NextPhase, m_dwNextPhase, 4)
TESSARO_FIELD(ActCell, m_dwActCell, 4)
TESSARO_FIELD(Color, m_dwColor, 4)
TESSARO_FIELD(LitObject, m_bLitObject, 1)
TESSARO_FIELD(ATTEditorMode, m_bATTEditorMode, 1)
TESSARO_FIELD(Pause, m_bPause, 1)
TESSARO_FIELD(ParentWithPhase, m_bParentWithPhase, 1)
#undef TESSARO_FIELD

bool Tessaro::GetBatch(void* v)
{
    // The handle travels as its 16-byte GUID, and no interface is held: the script calls query the
    // batch object each time.
    const _GUID g = m_hBatch.Get();
    return CopyAttributeOut(v, &g, 16);
}
bool Tessaro::SetBatch(void* v)
{
    _GUID g{};
    if (!CopyAttributeIn(&g, v, 16))
        return false;
    m_hBatch = Handle(g);
    return true;
}
bool Tessaro::GetVersionNumber(void* v)
{
    // Reports 2 whatever the member holds. A copy made through the attribute table therefore gets
    // 2, and AfterLoad does not apply its half turn for version 0 to it.
    const int two = 2;
    return CopyAttributeOut(v, &two, 4);
}
bool Tessaro::SetVersionNumber(void* v)
{
    return CopyAttributeIn(&m_iVersionNumber, v, 4);
}
bool Tessaro::GetExtAttributeInfo(char* buffer)
{
    if (!buffer || !m_pPlayer)
        return false;
    // The buffer needs at least 12 bytes, 11 characters and the terminator. Without a player
    // nothing is written.
    std::strcpy(buffer, "Tessaro.ini");
    return true;
}

bool Tessaro::SetFileName(const char* name)
{
    const std::size_t length = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    // Accepts a name without a dot or one that ends in exactly ".anp", in lower case: "walk" and
    // "walk.anp" pass, "walk.ANP" does not. The text after the last dot counts, even if that dot
    // is in a folder name.
    if (length < 255 && (!dot || std::strcmp(dot, ".anp") == 0))
    {
        DWORD flags = 0;
        const bool editor = g_pRTS && g_pRTS->GetFlags(&flags) && (flags & 1u);
        // The same name in other case does not load again, it only updates the spelling. When bit
        // 0 of the runtime flags is set, the file is loaded even under an unchanged name.
        if (strcasecmp(name, GetFileName()) != 0 || editor)
        {
            if (m_pPlayer)
                m_pPlayer->ReleaseModel();
            m_FileName.Set(name);
            LoadFile(true);
        }
        else
            m_FileName.Set(name);
        // True means that the name was accepted; the result of the load is not passed on.
        return true;
    }
    // Only a wrong extension gets a message. A name of 255 characters or more is refused without
    // one, and both cases end with an empty file name.
    if (length < 255 && dot)
    {
        if (std::strcmp(dot, ".anm") == 0 && g_pRTS)
            RtsMessage(3, "Tessaro::LoadFile",
                       "This file is only for the Kachelwerk it is no playable animationfile (.anp).");
        else
            RtsMessage(3, "Tessaro::LoadFile", "This file is no animationfile. Extension is wrong!");
    }
    m_FileName.Set("");
    return false;
}

bool Tessaro::SetShadowTexture(const char* name)
{
    if (!name)
        return false;
    // An unchanged name, compared without regard to case, succeeds without loading the texture
    // again.
    if (strcasecmp(name, GetShadowTextureName()) == 0)
        return true;
    m_ShadowTexture.Set(name);
    LoadTexture();
    return true;
}

bool Tessaro::SetSizeScale(float scale)
{
    m_fSizeScale = scale;
    // The player keeps its own copy of the scale and multiplies it with the model's. Without a
    // player the stored value waits for AfterLoad or SizeScale to pass it on.
    if (m_pPlayer)
        m_pPlayer->m_fSizeScale = scale;
    return true;
}

bool Tessaro::SizeScale()
{
    if (!m_pPlayer)
        return false;
    m_pPlayer->m_fSizeScale = m_fSizeScale;
    return true;
}

void Tessaro::SetOffsetObjectCoordsystem(const _Point3<float>& o)
{
    m_OffsetObjectCoordsystem = o;
    // Turns object axes into the left, up, forward order that Run uses for movement: (1, 2, 3)
    // becomes (-1, 3, 2).
    m_p3OffsetModel[0] = -o.x;
    m_p3OffsetModel[1] = o.z;
    m_p3OffsetModel[2] = o.y;
}

// Copies the object's own attributes by reading each row here and writing it to the target, so the
// target's setters do their work, such as loading the file. Massoria copies its own part last.
bool Tessaro::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer must first become the interface it was queried as; only then can the
    // compiler adjust it to the whole object.
    auto* copy = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    for (DWORD i = 0; types && i < OwnAttributeCount; ++i)
    {
        const Attribute& row = s_Rows[i];
        DWORD size = 0;
        // A type the manager does not know, or gives no size for, is skipped, and the target keeps
        // its value for that row.
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || !size)
            continue;
        // The name getters write 256 bytes whatever the manager says.
        std::vector<BYTE> buffer(std::max<std::size_t>(size, 256));
        // A row whose getter fails is not written, so the target does not receive a half-filled
        // buffer.
        if (row.get(this, buffer.data()))
            row.set(copy, buffer.data());
    }
    copy->ReleaseInterface();
    return Massoria::OnCopyObject(target);
}

const char* Tessaro::GetDefaultScriptName(int index, char* attribute)
{
    // Two templates are offered for "Batch", and GetDefaultScriptCode uses the same indices, so
    // name and code must stay paired. Any other index or attribute goes to the base.
    if (attribute && std::strcmp(attribute, "Batch") == 0)
    {
        if (index == 0)
            return "ATT: ATTScript OnNextPhase";
        if (index == 1)
            return "ATT: ATTScript CellEvent";
    }
    return Massoria::GetDefaultScriptName(index, attribute);
}

const char* Tessaro::GetDefaultScriptCode(int index, char* attribute)
{
    if (attribute && std::strcmp(attribute, "Batch") == 0)
    {
        // The function names in these templates have to match the ones CallOnNextPhase and
        // OnCellEvent look up, "OnNextPhase" and "Cellevent". The second must take a single int.
        if (index == 0)
            return "rem Function-Template for OnNextPhase\t\n\nrem Called by Tessaro if a new phase starts playing\n"
                   "function void OnNextPhase()\nbegin\n    Dump(\"Next phase starts\")\nend\n";
        if (index == 1)
            return "rem Function-Template for calling Cellevent(eventID)\t\n\nrem Called by Tessaro if a cellevent "
                   "should be activated\nfunction void Cellevent(int iEventID)\nbegin\n    Dump(\"Activate Event: "
                   "\",iEventID)\nend\n";
    }
    return Massoria::GetDefaultScriptCode(index, attribute);
}

// ---- stored form -----------------------------------------------------------------------------

int Tessaro::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    IClassStorage& s = *storage;
    if (!storage->IsLoading())
    {
        if (!m_FileName.Serialize(storage) || !m_ShadowTexture.Serialize(storage))
            return 0;
        // Where the phase stands goes with the record, so that a load plays on from there: the
        // start of the phase the last decision named, in the game time a loaded world begins
        // with (0 at the store), and the cell playing.
        if (m_pPlayer && m_pPlayer->m_pModel && g_pRTS)
        {
            const DWORD now = g_pRTS->GetTime();
            // The difference is unsigned and may wrap: a phase begun 300 before now is stored as
            // 0xFFFFFED4, one that begins in 200 as 200. AfterLoad hands it to Resume with a game
            // time of 0, where the same wrap gives the distance back.
            m_dwTimeLastPhaseStarted = m_pPlayer->PhaseStart(now) - now;
            m_dwActCell = m_pPlayer->m_dwCell;
        }
        s << m_fTurnVelocity << m_fTurnTime << m_fCollSphereCorrectionFactor << m_fSpeedScale;
        s << m_dwTimeLastPhaseStarted << m_dwActPhase << m_dwNextPhase << m_dwActCell << m_dwColor;
        s << m_bLitObject << m_bATTEditorMode << m_bPause;
        s << static_cast<ISerialize&>(m_hBatch) << static_cast<ISerialize&>(m_hParent);
        s << m_bParentWithPhase << m_fSizeScale;
        if (!m_OffsetObjectCoordsystem.Serialize(storage))
            return 0;
        const DWORD version = static_cast<DWORD>(m_iVersionNumber);
        s << m_fOffsetZGlobalCoordsystem << version << m_fMovementFactor;
        return Massoria::Serialize(storage);
    }
    const int v = version.GetVersion();
    // A record newer than this class is refused before any field is read, since its layout is
    // unknown here.
    if (v > Version)
        return 0;
    if (!m_FileName.Serialize(storage) || !m_ShadowTexture.Serialize(storage))
        return 0;
    s >> m_fTurnVelocity >> m_fTurnTime >> m_fCollSphereCorrectionFactor >> m_fSpeedScale;
    s >> m_dwTimeLastPhaseStarted >> m_dwActPhase >> m_dwNextPhase >> m_dwActCell >> m_dwColor;
    s >> m_bLitObject >> m_bATTEditorMode >> m_bPause;
    s >> static_cast<ISerialize&>(m_hBatch) >> static_cast<ISerialize&>(m_hParent);
    // Records of version 1 and below lack this flag, and the member keeps the value it had.
    // Reading it anyway would shift everything after it.
    if (v >= 2)
        s >> m_bParentWithPhase;
    s >> m_fSizeScale;
    if (!m_OffsetObjectCoordsystem.Serialize(storage))
        return 0;
    // The model-axis copy is not stored, so it is derived again from the offset just read.
    SetOffsetObjectCoordsystem(m_OffsetObjectCoordsystem);
    DWORD number = 0;
    s >> m_fOffsetZGlobalCoordsystem >> number;
    m_iVersionNumber = static_cast<int>(number);
    // Version 3 holds one bool at this place, which is read and dropped so that the base finds its
    // data where it begins. From version 4 on the movement factor stands here instead.
    if (v == 3)
    {
        bool ignored = false;
        s >> ignored;
    }
    if (v >= 4)
        s >> m_fMovementFactor;
    return Massoria::Serialize(storage);
}

// ---- factory ---------------------------------------------------------------------------------

TessaroFactory::TessaroFactory() : RtsObjectFactory("Tessaro") {}

RtsObject* TessaroFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // If there is no memory for the object the result is null, which the caller has to expect.
    return new (std::nothrow) Tessaro(objectGUID, classGUID, descriptor);
}

void TessaroFactory::OnAfterInit()
{
    ISystemValue* value = g_pRTS ? g_pRTS->FindSystemValue(kFrameDeltaValue) : nullptr;
    // Keeps the address, not the number, so Run sees the current frame time on every step without
    // another lookup. It stays null when the value is not registered.
    Tessaro::m_pdwFrameTime = value ? static_cast<const DWORD*>(value->GetDataPtr()) : nullptr;
}

_GUID TessaroFactory::GetClassGUID()
{
    return CLSID_Tessaro;
}

CSCOVersion TessaroFactory::GetSCOVersion()
{
    // The same number that Serialize puts in front of each record.
    return CSCOVersion(Tessaro::Version);
}

const char* TessaroFactory::GetSCOGroup(DWORD i)
{
    // Index 0 gives "Objects" and index 1 the null that ends the list; larger indices also return
    // null instead of reading past the array.
    return i < std::size(s_Groups) ? s_Groups[i] : nullptr;
}
