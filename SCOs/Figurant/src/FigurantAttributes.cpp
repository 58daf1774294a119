// The character's attribute table and accessors, its stored form, copying and the factory.
#include "Figurant.h"

#include <IClassStorage.h>
#include <IRTS.h>
#include <ISCO_RtsObject.h>
#include <ISCO_Script.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <ScriptTypes.h>
#include <Tonwart.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
constexpr DATATYPEID DT_SROTYPE = DT_SR_OBJECT_TYPE;
const char* const s_Groups[] = {"Objects", nullptr};

extern const Attribute s_Rows[];
using F = Figurant;
const Attribute s_Rows[] = {
    {DT_SCO, 1, "LeftHand", false, false, true, GetRow<F, &F::GetLeftHand>, NotifyRow<F, &F::SetLeftHand, "LeftHand">},
    {DT_SCO, 1, "RightHand", true, true, true, GetRow<F, &F::GetRightHand>,
     NotifyRow<F, &F::SetRightHand, "RightHand">},
    {DT_SROTYPE, 1, "eObjectsForRangeTest", true, true, true, GetRow<F, &F::GeteObjectsForRangeTest>,
     NotifyRow<F, &F::SeteObjectsForRangeTest, "eObjectsForRangeTest">},
    {DT_FLOAT, 1, "ContactRange", true, true, true, GetRow<F, &F::GetContactRange>,
     NotifyRow<F, &F::SetContactRange, "ContactRange">},
    {DT_SCO, 1, "RangeScript", true, true, true, GetRow<F, &F::GetRangeScript>,
     NotifyRow<F, &F::SetRangeScript, "RangeScript">},
    {DT_SROTYPE, 1, "eObjectsForSightTest", true, true, true, GetRow<F, &F::GeteObjectsForSightTest>,
     NotifyRow<F, &F::SeteObjectsForSightTest, "eObjectsForSightTest">},
    {DT_FLOAT, 1, "SightRange", true, true, true, GetRow<F, &F::GetSightRange>,
     NotifyRow<F, &F::SetSightRange, "SightRange">},
    {DT_FLOAT, 1, "HViewAngle", true, true, true, GetRow<F, &F::GetHViewAngle>,
     NotifyRow<F, &F::SetHViewAngle, "HViewAngle">},
    {DT_FLOAT, 1, "VViewAngle", true, true, true, GetRow<F, &F::GetVViewAngle>,
     NotifyRow<F, &F::SetVViewAngle, "VViewAngle">},
    {DT_FLOAT, 1, "ViewWidth", false, false, true, GetRow<F, &F::GetViewWidth>,
     NotifyRow<F, &F::SetViewWidth, "ViewWidth">},
    {DT_BOOL, 1, "LineTest", true, true, true, GetRow<F, &F::GetLineTest>, NotifyRow<F, &F::SetLineTest, "LineTest">},
    {DT_SCO, 1, "SightScript", true, true, true, GetRow<F, &F::GetSightScript>,
     NotifyRow<F, &F::SetSightScript, "SightScript">},
    {DT_DWORD, 1, "FrameTimeForSRTest", true, true, true, GetRow<F, &F::GetFrameTimeForSRTest>,
     NotifyRow<F, &F::SetFrameTimeForSRTest, "FrameTimeForSRTest">},
    {DT_FLOAT, 1, "HearRange", true, true, true, GetRow<F, &F::GetHearRange>,
     NotifyRow<F, &F::SetHearRange, "HearRange">},
    {DT_SCO, 1, "NoiseScript", true, true, true, GetRow<F, &F::GetNoiseScript>,
     NotifyRow<F, &F::SetNoiseScript, "NoiseScript">},
    {DT_SCO, 1, "EventScript", true, true, true, GetRow<F, &F::GetEventScript>,
     NotifyRow<F, &F::SetEventScript, "EventScript">},
    {DT_SCO, 1, "SoundConfig", true, true, true, GetRow<F, &F::GetSoundConfig>,
     NotifyRow<F, &F::SetSoundConfig, "SoundConfig">},
    {DT_SCO, 1, "CollisionAlwayser", true, true, true, GetRow<F, &F::GetCollisionAlwayser>,
     NotifyRow<F, &F::SetCollisionAlwayser, "CollisionAlwayser">},
    {DT_FILENAME, 1, "CollisionSound", true, true, true, GetRow<F, &F::GetCollisionSound>,
     NotifyRow<F, &F::SetCollisionSound, "CollisionSound">},
    {DT_SCO, 1, "CollisionScript", true, true, true, GetRow<F, &F::GetCollisionScript>,
     NotifyRow<F, &F::SetCollisionScript, "CollisionScript">},
    {DT_VECTOR, 1, "EyePosition", false, false, true, GetRow<F, &F::GetEyePosition>,
     NotifyRow<F, &F::SetEyePosition, "EyePosition">},
    {DT_VECTOR, 1, "ThrowPosition", false, false, true, GetRow<F, &F::GetThrowPosition>,
     NotifyRow<F, &F::SetThrowPosition, "ThrowPosition">},
    {DT_FLOAT, 1, "ThrowPower", true, true, true, GetRow<F, &F::GetThrowPower>,
     NotifyRow<F, &F::SetThrowPower, "ThrowPower">},
    {DT_SCO, 1, "OnClickObject", true, true, true, GetRow<F, &F::GetOnClickObject>,
     NotifyRow<F, &F::SetOnClickObject, "OnClickObject">},
    {DT_BOOL, 1, "ReactOnRollOver", true, true, true, GetRow<F, &F::GetReactOnRollOver>,
     NotifyRow<F, &F::SetReactOnRollOver, "ReactOnRollOver">},
    {DT_STRING64, 1, "KeyName", true, true, true, GetRow<F, &F::GetKeyName>, NotifyRow<F, &F::SetKeyName, "KeyName">},
    {DT_FLOAT, 1, "VelocityOfFall", true, true, true, GetRow<F, &F::GetVelocityOfFall>,
     NotifyRow<F, &F::SetVelocityOfFall, "VelocityOfFall">},
    {DT_FLOAT, 1, "ObjectSpeed", true, true, true, GetRow<F, &F::GetObjectSpeed>,
     NotifyRow<F, &F::SetObjectSpeed, "ObjectSpeed">},
    {DT_BOOL, 1, "DebugMode", true, true, true, GetRow<F, &F::GetDebugMode>,
     NotifyRow<F, &F::SetDebugMode, "DebugMode">},
    {DT_FLOAT, 1, "MinDistance3DS", true, false, false, GetRow<F, &F::GetFigurantMinDistance3DS>,
     NotifyRow<F, &F::SetFigurantMinDistance3DS, "MinDistance3DS">},
    {DT_FLOAT, 1, "MaxDistance3DS", true, false, false, GetRow<F, &F::GetFigurantMaxDistance3DS>,
     NotifyRow<F, &F::SetFigurantMaxDistance3DS, "MaxDistance3DS">},
};
static_assert(std::size(s_Rows) == Figurant::OwnAttributeCount);
// What each row's getter writes; used when the datatype manager does not know a row's type.
const DWORD s_RowSizes[] = {16, 16, 4,   4,  16, 4,  4, 4,  4, 4,  1, 16, 4, 4, 16, 16,
                            16, 16, 256, 16, 12, 12, 4, 16, 1, 64, 4, 4,  1, 4, 4};
static_assert(std::size(s_RowSizes) == Figurant::OwnAttributeCount);

bool GetGuid(void* v, const Handle& h)
{
    const GUID g = h.Get();
    return CopyAttributeOut(v, &g, 16);
}
bool SetGuid(void* v, Handle& h)
{
    GUID g{};
    if (!CopyAttributeIn(&g, v, 16))
        return false;
    h = Handle(g);
    return true;
}
bool GetFlag(void* v, bool value)
{
    const BYTE b = value ? 1 : 0;
    return CopyAttributeOut(v, &b, 1);
}
// Any nonzero byte is true.
bool SetFlag(void* v, bool& value)
{
    BYTE b = 0;
    if (!CopyAttributeIn(&b, v, 1))
        return false;
    value = b != 0;
    return true;
}
template <typename T> bool GetVar(void* v, const CVar<T>& var)
{
    const T value = var;
    return CopyAttributeOut(v, &value, sizeof(T));
}
template <typename T> bool SetVar(void* v, CVar<T>& var)
{
    T value{};
    if (!CopyAttributeIn(&value, v, sizeof(T)))
        return false;
    var = value;
    return true;
}
bool GetBoolVar(void* v, const CVar<bool>& var)
{
    return GetFlag(v, var);
}
bool SetBoolVar(void* v, CVar<bool>& var)
{
    bool value = false;
    if (!SetFlag(v, value))
        return false;
    var = value;
    return true;
}
float Clamp500(float value)
{
    return value < 0.0f ? 0.0f : (value > 500.0f ? 500.0f : value);
}
} // namespace

float Figurant::TanHalfAngle(float degrees)
{
    // 1/360 as the single-precision constant, the rest in double precision.
    const double factor = static_cast<double>(0.0027777778f);
    return static_cast<float>(std::tan(static_cast<double>(degrees) * factor * 3.14159265358979323846));
}

bool Figurant::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    return WalkAttributes(s_Rows, OwnAttributeCount, "Figurant", object, index, out, className, withBases,
                          &Kinetra::ClassAttributes);
}

bool Figurant::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Figurant::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return Kinetra::ClassAttributes(this, index, out, className, true);
}

// ---- reference rows --------------------------------------------------------------------------

bool Figurant::SetCheckedHandle(void* v, Handle& handle, DWORD interfaceId, int level, const char* source,
                                const char* failure)
{
    if (!SetGuid(v, handle))
        return false;
    if (!handle.IsNull() && !(g_pRTS && g_pRTS->QueryInterface(handle, interfaceId, nullptr)))
    {
        RtsMessage(level, source, failure, ObjectName());
        handle = Handle();
    }
    return true;
}

// source null: a handle without the script interface is kept quietly.
bool Figurant::SetScriptHandle(void* v, Handle& handle, ISCO_Script*& script, const char* source)
{
    if (!SetGuid(v, handle))
        return false;
    if (script)
        script->ReleaseInterface();
    script = nullptr;
    if (handle.IsNull())
        return true;
    void* part = nullptr;
    if (g_pRTS && g_pRTS->QueryInterface(handle, ID_ISCO_Script, &part) && part)
        script = static_cast<ISCO_Script*>(part);
    else if (source && g_pRTS)
        RtsMessage(2, source, "%s - Script-Interface failure", ObjectName());
    return true;
}

bool Figurant::SetLeftHand(void* v)
{
    return SetCheckedHandle(v, m_hLeftHand, ID_ISCO_Item, 2, "Figurant::SetLeftHand", "%s - Item-Interface failure");
}
bool Figurant::GetLeftHand(void* v)
{
    return GetGuid(v, m_hLeftHand);
}
bool Figurant::SetRightHand(void* v)
{
    Handle item;
    if (!SetGuid(v, item))
        return false;
    return SetRightHand(item.ToSCO());
}
bool Figurant::GetRightHand(void* v)
{
    return GetGuid(v, m_hRightHand);
}
bool Figurant::SetNoiseScript(void* v)
{
    return SetScriptHandle(v, m_hNoiseScript, m_pNoiseScript, "Figurant::SetNoiseScript");
}
bool Figurant::GetNoiseScript(void* v)
{
    return GetGuid(v, m_hNoiseScript);
}
bool Figurant::SetEventScript(void* v)
{
    return SetScriptHandle(v, m_hEventScript, m_pEventScript, "Figurant::SetEventScript");
}
bool Figurant::GetEventScript(void* v)
{
    return GetGuid(v, m_hEventScript);
}
bool Figurant::SetRangeScript(void* v)
{
    return SetScriptHandle(v, m_hRangeScript, m_pRangeScript, nullptr);
}
bool Figurant::GetRangeScript(void* v)
{
    return GetGuid(v, m_hRangeScript);
}
bool Figurant::SetSightScript(void* v)
{
    return SetScriptHandle(v, m_hSightScript, m_pSightScript, nullptr);
}
bool Figurant::GetSightScript(void* v)
{
    return GetGuid(v, m_hSightScript);
}
bool Figurant::SetCollisionScript(void* v)
{
    return SetScriptHandle(v, m_hCollisionScript, m_pCollisionScript, "Figurant::SetCollisionScript");
}
bool Figurant::GetCollisionScript(void* v)
{
    return GetGuid(v, m_hCollisionScript);
}
bool Figurant::SetSoundConfig(void* v)
{
    return SetCheckedHandle(v, m_hSoundConfig, ID_ISCO_SoundConfig, 1, "Figurant::SetSoundConfig",
                            "%s - SoundConfig-Interface failure");
}
bool Figurant::GetSoundConfig(void* v)
{
    return GetGuid(v, m_hSoundConfig);
}
bool Figurant::SetCollisionAlwayser(void* v)
{
    return SetCheckedHandle(v, m_hCollisionAlwayser, ID_ISCO_Dialog, 2, "Figurant::SetCollisionAlwayser",
                            "%s - Dialog-Interface failure");
}
bool Figurant::GetCollisionAlwayser(void* v)
{
    return GetGuid(v, m_hCollisionAlwayser);
}
bool Figurant::SetOnClickObject(void* v)
{
    return SetGuid(v, m_hOnClickObject);
}
bool Figurant::GetOnClickObject(void* v)
{
    return GetGuid(v, m_hOnClickObject);
}

// ---- value rows ------------------------------------------------------------------------------

bool Figurant::SetHViewAngle(void* v)
{
    float degrees = 0.0f;
    if (!CopyAttributeIn(&degrees, v, 4))
        return false;
    if (!(degrees >= 0.0f && degrees <= 360.0f))
        return true;
    m_fHViewAngle = degrees;
    m_fTanHalfHViewAngle = TanHalfAngle(degrees);
    return true;
}
bool Figurant::GetHViewAngle(void* v)
{
    return GetVar(v, m_fHViewAngle);
}
bool Figurant::SetVViewAngle(void* v)
{
    float degrees = 0.0f;
    if (!CopyAttributeIn(&degrees, v, 4))
        return false;
    if (!(degrees >= 0.0f && degrees <= 360.0f))
        return true;
    m_fVViewAngle = degrees;
    m_fTanHalfVViewAngle = TanHalfAngle(degrees);
    return true;
}
bool Figurant::GetVViewAngle(void* v)
{
    return GetVar(v, m_fVViewAngle);
}
bool Figurant::SeteObjectsForSightTest(void* v)
{
    return CopyAttributeIn(&m_eObjectsForSightTest, v, 4);
}
bool Figurant::GeteObjectsForSightTest(void* v)
{
    return CopyAttributeOut(v, &m_eObjectsForSightTest, 4);
}
bool Figurant::SeteObjectsForRangeTest(void* v)
{
    return CopyAttributeIn(&m_eObjectsForRangeTest, v, 4);
}
bool Figurant::GeteObjectsForRangeTest(void* v)
{
    return CopyAttributeOut(v, &m_eObjectsForRangeTest, 4);
}

bool Figurant::SetCollisionSound(void* v)
{
    if (!v)
        return false;
    // The buffer is a 256-byte file name; a name without its terminator inside it is ignored.
    const char* name = static_cast<const char*>(v);
    const std::size_t length = strnlen(name, 256);
    if (length >= 255)
        return true;
    std::memset(m_szCollisionSound, 0, sizeof(m_szCollisionSound));
    std::memcpy(m_szCollisionSound, name, length);
    if (length == 0)
    {
        ReleaseCollisionSound(nullptr);
        return true;
    }
    LoadCollisionSound("Figurant::SetCollisionSound", false);
    return true;
}
bool Figurant::GetCollisionSound(void* v)
{
    return CopyAttributeOut(v, m_szCollisionSound, sizeof(m_szCollisionSound));
}

bool Figurant::GetHearRange(void* v)
{
    return GetVar(v, m_fHearRange);
}
bool Figurant::SetHearRange(void* v)
{
    return SetVar(v, m_fHearRange);
}
bool Figurant::GetContactRange(void* v)
{
    return GetVar(v, m_fContactRange);
}
bool Figurant::SetContactRange(void* v)
{
    return SetVar(v, m_fContactRange);
}
bool Figurant::GetThrowPower(void* v)
{
    return GetVar(v, m_fThrowPower);
}
bool Figurant::SetThrowPower(void* v)
{
    return SetVar(v, m_fThrowPower);
}
bool Figurant::GetSightRange(void* v)
{
    return GetVar(v, m_fSightRange);
}
bool Figurant::SetSightRange(void* v)
{
    return SetVar(v, m_fSightRange);
}
bool Figurant::GetViewWidth(void* v)
{
    return GetVar(v, m_fViewWidth);
}
bool Figurant::SetViewWidth(void* v)
{
    return SetVar(v, m_fViewWidth);
}
bool Figurant::GetDebugMode(void* v)
{
    return GetFlag(v, m_bDebugMode);
}
bool Figurant::SetDebugMode(void* v)
{
    return SetFlag(v, m_bDebugMode);
}
bool Figurant::GetReactOnRollOver(void* v)
{
    return GetBoolVar(v, m_bReactOnRollOver);
}
bool Figurant::SetReactOnRollOver(void* v)
{
    return SetBoolVar(v, m_bReactOnRollOver);
}
bool Figurant::GetKeyName(void* v)
{
    if (!v)
        return false;
    char* out = static_cast<char*>(v);
    const char* text = GetKeyName();
    const std::size_t length = std::min<std::size_t>(std::strlen(text), 63);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}
bool Figurant::SetKeyName(void* v)
{
    if (!v)
        return false;
    char text[64] = {};
    std::memcpy(text, v, strnlen(static_cast<const char*>(v), 63));
    m_KeyName.Set(text);
    return true;
}
bool Figurant::GetFrameTimeForSRTest(void* v)
{
    return GetVar(v, m_dwFrameTimeForSRTest);
}
bool Figurant::SetFrameTimeForSRTest(void* v)
{
    return SetVar(v, m_dwFrameTimeForSRTest);
}
bool Figurant::GetEyePosition(void* v)
{
    const tagVector p = ToVector(m_EyePosition);
    return CopyAttributeOut(v, &p, 12);
}
bool Figurant::SetEyePosition(void* v)
{
    tagVector p{};
    if (!CopyAttributeIn(&p, v, 12))
        return false;
    m_EyePosition = CPosition(p.x, p.y, p.z);
    return true;
}
bool Figurant::GetThrowPosition(void* v)
{
    const tagVector p = ToVector(m_ThrowPosition);
    return CopyAttributeOut(v, &p, 12);
}
bool Figurant::SetThrowPosition(void* v)
{
    tagVector p{};
    if (!CopyAttributeIn(&p, v, 12))
        return false;
    m_ThrowPosition = ToPoint(p);
    return true;
}
bool Figurant::GetLineTest(void* v)
{
    return GetBoolVar(v, m_bLineTest);
}
bool Figurant::SetLineTest(void* v)
{
    return SetBoolVar(v, m_bLineTest);
}
bool Figurant::GetVelocityOfFall(void* v)
{
    return GetVar(v, m_fVelocityOfFall);
}
bool Figurant::SetVelocityOfFall(void* v)
{
    float value = 0.0f;
    if (!CopyAttributeIn(&value, v, 4))
        return false;
    m_fVelocityOfFall = Clamp500(value);
    return true;
}
bool Figurant::GetObjectSpeed(void* v)
{
    return GetVar(v, m_fObjectSpeed);
}
bool Figurant::SetObjectSpeed(void* v)
{
    float value = 0.0f;
    if (!CopyAttributeIn(&value, v, 4))
        return false;
    m_fObjectSpeed = Clamp500(value);
    return true;
}
bool Figurant::GetFigurantMinDistance3DS(void* v)
{
    return CopyAttributeOut(v, &sm_fMinDistance3DS, 4);
}
bool Figurant::SetFigurantMinDistance3DS(void* v)
{
    return CopyAttributeIn(&sm_fMinDistance3DS, v, 4);
}
bool Figurant::GetFigurantMaxDistance3DS(void* v)
{
    return CopyAttributeOut(v, &sm_fMaxDistance3DS, 4);
}
bool Figurant::SetFigurantMaxDistance3DS(void* v)
{
    return CopyAttributeIn(&sm_fMaxDistance3DS, v, 4);
}

// ---- stored form -----------------------------------------------------------------------------

namespace
{
// One pass over the record in either direction; the first failed element stops every later one.
class CRecord
{
public:
    explicit CRecord(IClassStorage* storage) : m_pStorage(storage), m_bLoading(storage->IsLoading() != 0) {}
    bool Loading() const { return m_bLoading; }
    bool Ok() const { return m_bOk; }
    void Fail() { m_bOk = false; }
    void Raw(void* data, DWORD length)
    {
        if (!m_bOk)
            return;
        const HRESULT hr = m_bLoading ? m_pStorage->Read(data, length) : m_pStorage->Write(data, length);
        m_bOk = SUCCEEDED(hr);
    }
    void Object(ISerialize& object)
    {
        if (m_bOk)
            m_bOk = object.Serialize(m_pStorage) != 0;
    }
    void Flag(bool& value)
    {
        BYTE b = value ? 1 : 0;
        Raw(&b, 1);
        if (m_bLoading && m_bOk)
            value = b != 0;
    }
    void FlagVar(CVar<bool>& var)
    {
        bool value = var;
        Flag(value);
        var = value;
    }

private:
    IClassStorage* m_pStorage;
    bool m_bLoading;
    bool m_bOk = true;
};
} // namespace

int Figurant::Serialize(IClassStorage* storage)
{
    if (!storage)
        return 0;
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    CRecord r(storage);
    const int v = r.Loading() ? version.GetVersion() : Version;
    if (v > Version)
        return 0;
    r.Object(m_hLeftHand);
    r.Object(m_hRightHand);
    r.Raw(&m_eObjectsForRangeTest, 4);
    r.Object(m_fContactRange);
    r.Object(m_hRangeScript);
    r.Raw(&m_eObjectsForSightTest, 4);
    r.Object(m_fSightRange);
    r.Object(m_fHViewAngle);
    r.Object(m_fVViewAngle);
    r.Object(m_fViewWidth);
    r.FlagVar(m_bLineTest);
    r.Object(m_hSightScript);
    r.Object(m_dwFrameTimeForSRTest);
    r.Object(m_fHearRange);
    r.Object(m_hNoiseScript);
    r.Object(m_hEventScript);
    r.Object(m_hSoundConfig);
    r.Object(m_hCollisionAlwayser);
    DWORD length = r.Loading() ? 0 : static_cast<DWORD>(strnlen(m_szCollisionSound, 255));
    r.Raw(&length, 4);
    if (r.Ok() && length > 255)
        r.Fail();
    char sound[256] = {};
    if (!r.Loading())
        std::memcpy(sound, m_szCollisionSound, length);
    r.Raw(sound, length);
    r.Object(m_hCollisionScript);
    r.Object(m_EyePosition);
    r.Object(m_fThrowPower);
    r.Object(m_hOnClickObject);
    r.FlagVar(m_bReactOnRollOver);
    r.Object(m_KeyName);
    r.Object(m_fVelocityOfFall);
    r.Object(m_fObjectSpeed);
    if (!r.Loading() || v >= 2)
    {
        r.Raw(&m_ThrowPosition.x, 4);
        r.Raw(&m_ThrowPosition.y, 4);
        r.Raw(&m_ThrowPosition.z, 4);
    }
    if (!r.Loading() || v >= 3)
        r.Flag(m_bDebugMode);
    if (!r.Ok())
        return 0;
    if (r.Loading())
    {
        sound[length] = '\0';
        std::memcpy(m_szCollisionSound, sound, sizeof(m_szCollisionSound));
    }
    return Kinetra::Serialize(storage);
}

// ---- copying ---------------------------------------------------------------------------------

bool Figurant::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    auto* copy = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    for (DWORD i = 0; i < OwnAttributeCount; ++i)
    {
        const Attribute& row = s_Rows[i];
        DWORD size = 0;
        if (!types || !types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr))
            size = 0;
        if (size == 0)
            continue;
        // The getter writes its own size whatever the manager says.
        std::vector<BYTE> buffer(std::max<DWORD>(size * row.count, s_RowSizes[i]));
        if (row.get(this, buffer.data()))
            row.set(copy, buffer.data());
    }
    copy->ReleaseInterface();
    return Kinetra::OnCopyObject(target);
}

// ---- factory ---------------------------------------------------------------------------------

FigurantFactory::FigurantFactory() : RtsObjectFactory("Figurant") {}

RtsObject* FigurantFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) Figurant(objectGUID, classGUID, descriptor);
}

int FigurantFactory::Serialize(IClassStorage* storage)
{
    if (!storage)
        return 0;
    CSCOVersion version(Figurant::Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    float values[2] = {Figurant::sm_fMinDistance3DS, Figurant::sm_fMaxDistance3DS};
    const HRESULT hr = loading ? storage->Read(values, sizeof(values)) : storage->Write(values, sizeof(values));
    if (!SUCCEEDED(hr))
        return 0;
    Figurant::sm_fMinDistance3DS = values[0];
    Figurant::sm_fMaxDistance3DS = values[1];
    return 1;
}

_GUID FigurantFactory::GetClassGUID()
{
    return CLSID_Figurant;
}

CSCOVersion FigurantFactory::GetSCOVersion()
{
    return CSCOVersion(Figurant::Version);
}

const char* FigurantFactory::GetSCOGroup(DWORD i)
{
    return i < std::size(s_Groups) ? s_Groups[i] : nullptr;
}
