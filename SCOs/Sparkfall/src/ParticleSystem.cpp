/*
 * Keeps a system's live particles, brings them up to the current time and loads, stores and
 * publishes the system's settings. Live particles are packed at the front of m_pParticles, with
 * m_dwActiveCount as their number: EmitParticle appends and UpdateParticles removes. An update
 * fills s_Processed from the birth records, lets the child modifiers change it and then takes out
 * the dead. That buffer is shared by all systems, so each must be updated and drawn before the
 * next is updated. Serialize stores no particles; AfterLoad must follow a load to build the array
 * and the texture.
 */
#include "ParticleSystem.h"

#include "SparkfallRandom.h"
#include "SparkfallRender.h"
#include "SparkfallStream.h"

#include <DynString.h>
#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISCO_SparkfallModifier.h>
#include <ISCO_SparkfallSystem_Recycler.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <ScriptTypes.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <strings.h>

namespace
{
// Slot i belongs to m_pParticles[i] of the system that was updated last. The size matches the cap
// that OnSetCount puts on every array. With one buffer for all systems, two updates must not run
// at the same time.
CParticleSingleProcessed s_Processed[_CParticleSystem_Array::MaxCount];

// An unchecked cast: the object must really be of this class. The callers are rows of this class's
// own attribute table.
_CParticleSystem_Array* Self(RtsObject* object)
{
    return static_cast<_CParticleSystem_Array*>(object);
}

// Copies the field's bytes as they stand, so T must be a plain type of the size the attribute has.
// For a Handle, overload resolution prefers the ordinary function below to this template.
template <typename T> bool Out(void* value, const T& field)
{
    return CopyAttributeOut(value, &field, sizeof(T));
}

template <typename T> bool In(T& field, const void* value)
{
    return CopyAttributeIn(&field, value, sizeof(T));
}

// An object reference crosses the attribute interface as its 16 GUID bytes.
bool Out(void* value, const Handle& field)
{
    const _GUID g = field.Get();
    return CopyAttributeOut(value, &g, sizeof(g));
}

bool In(Handle& field, const void* value)
{
    if (!value)
        return false;
    _GUID g;
    // Copied bytewise because value is an untyped pointer that need not be aligned for a _GUID.
    std::memcpy(&g, value, sizeof(g));
    // The handle is built from the GUID alone; whether an object with that GUID exists is not
    // looked at here.
    field = Handle(g);
    return true;
}

// The null entry closes the list, so this one has no groups at all.
const char* const s_NoGroups[] = {nullptr};
const char* const s_EffectsGroup[] = {"Effects", nullptr};
} // namespace

namespace sparkfall
{
// The result is never null, neither for a null object nor for one without a name, so it can go
// straight into a %s.
const char* NameOf(RtsObject* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// Drops the result of AttributeSet, for callers that have no use for it.
void Changed(RtsObject* object, const char* attribute, bool result)
{
    AttributeSet(object, attribute, result);
}
} // namespace sparkfall

// ---- construction ----------------------------------------------------------------------------

_CParticleSystem_Array::_CParticleSystem_Array(const CGUID& objectGUID, const CGUID& classGUID,
                                               ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
    m_ParticleOrientation = _Point3<float>(0, 0, 1);
    // A failed allocation leaves a null pointer instead of throwing. EmitParticle then refuses
    // every particle, and UpdateParticles sets the active count to 0.
    m_pParticles = new (std::nothrow) CParticleSingle[m_dwCount];
}

_CParticleSystem_Array::~_CParticleSystem_Array()
{
    delete[] m_pParticles;
}

// After UpdateParticles the first m_dwActiveCount records are this system's frame. They hold only
// until another system updates.
CParticleSingleProcessed* _CParticleSystem_Array::Processed()
{
    return s_Processed;
}

// Straight flight at constant velocity, worked out from birth each time, so no rounding error
// builds up over the frames. Born at 1000 in x = 5 with velocity 0.01, a particle stands at 5 +
// 0.01 * 250 = 7.5 when now is 1250.
_Point3<float> _CParticleSystem_Array::PositionAt(const CParticleSingle& p, DWORD now)
{
    // The unsigned difference stays right when the clock wraps: birth 0xFFFFFFF0 and now 0x10 give
    // 32. A birth later than now would give a huge age instead.
    const float age = float(std::uint32_t(now - p.birth));
    return _Point3<float>(p.position[0] + p.velocity[0] * age, p.position[1] + p.velocity[1] * age,
                          p.position[2] + p.velocity[2] * age);
}

// ---- storage ---------------------------------------------------------------------------------

bool _CParticleSystem_Array::SetCount(DWORD count)
{
    // The same count leaves the array and its live particles alone; any other count drops them
    // all. A count above MaxCount never equals the capped one kept here, so asking for it again
    // clears the system again.
    if (count == m_dwCount)
        return true;
    m_dwCount = count;
    return OnSetCount();
}

bool _CParticleSystem_Array::OnSetCount()
{
    // Nothing is copied over: the old particles go with their array, and the active count must
    // fall to 0 with them.
    delete[] m_pParticles;
    m_pParticles = nullptr;
    m_dwCount = std::min(m_dwCount, MaxCount);
    // A count of 0 still gets one element, so a null pointer means only a failed allocation.
    // EmitParticle stores nothing there, since 0 active is already the full count.
    m_pParticles = new (std::nothrow) CParticleSingle[m_dwCount ? m_dwCount : 1];
    m_dwActiveCount = 0;
    return true;
}

bool _CParticleSystem_Array::EmitParticle(const _Point3<float>& position, const _Point3<float>& velocity, DWORD birth,
                                          std::uint16_t life)
{
    // The test for room comes first, so a full system does not walk its modifiers in vain.
    if (!m_pParticles || m_dwActiveCount >= m_dwCount)
        return false;
    if (!EmitParticleAllowed(position))
        return false;
    CParticleSingle& p = m_pParticles[m_dwActiveCount];
    p.position[0] = position.x;
    p.position[1] = position.y;
    p.position[2] = position.z;
    p.velocity[0] = velocity.x;
    p.velocity[1] = velocity.y;
    p.velocity[2] = velocity.z;
    p.life = life;
    // Drawn once at birth and cut to 16 bits. Since it stays with the particle, a modifier can
    // give each one its own look without flicker between frames.
    p.random = std::uint16_t(sparkfall::Rand());
    // The birth may lie in the past; the particle then appears already some way along its path.
    p.birth = birth;
    // Raised last, when the slot is filled, because every slot below the count is taken as a live
    // particle.
    ++m_dwActiveCount;
    return true;
}

// ---- modifiers -------------------------------------------------------------------------------

bool _CParticleSystem_Array::EmitParticleAllowed(const _Point3<float>& position)
{
    SCOPOSITION pos = GetHeadPosition();
    while (pos)
    {
        // GetNext moves pos on before the child is looked at, so the continue below cannot get
        // stuck on one child.
        const Handle child = GetNext(pos);
        void* part = nullptr;
        // Children of other kinds are passed over; a system may hold more than modifiers.
        if (child.IsNull() || !child.QueryInterface(ID_ISCO_SparkfallModifier, &part) || !part)
            continue;
        auto* modifier = static_cast<ISCO_SparkfallModifier*>(part);
        const bool allowed = modifier->EmitParticleAllowed(position);
        // Released before the answer is looked at, so that the early return does not leave the
        // interface held.
        modifier->ReleaseInterface();
        if (!allowed)
            return false;
    }
    // A system without modifiers lets every particle in.
    return true;
}

void _CParticleSystem_Array::LetModifiersWork(CParticleSingleProcessed* processed, DWORD now,
                                              CParticleSingle* particles, DWORD count)
{
    SCOPOSITION pos = GetHeadPosition();
    while (pos)
    {
        const Handle child = GetNext(pos);
        void* part = nullptr;
        if (child.IsNull() || !child.QueryInterface(ID_ISCO_SparkfallModifier, &part) || !part)
            continue;
        auto* modifier = static_cast<ISCO_SparkfallModifier*>(part);
        // Also called when count is 0, so a modifier must cope with an empty range.
        modifier->RefreshData(processed, now, particles, count, m_dwBlendMode);
        modifier->ReleaseInterface();
    }
}

// ---- the frame -------------------------------------------------------------------------------

void _CParticleSystem_Array::PreRenderCalc(DWORD now, DWORD first, DWORD end)
{
    // Covers first up to but not including end.
    for (DWORD i = first; i < end; ++i)
    {
        // The slot may still hold a record of another system, so every field that is used later
        // must be set here.
        CParticleSingleProcessed& out = s_Processed[i];
        const _Point3<float> p = PositionAt(m_pParticles[i], now);
        out.position[0] = p.x;
        out.position[1] = p.y;
        out.position[2] = p.z;
        out.size = 1.0f;
        out.colour = 0x00FFFFFF;
        out.phase = 0;
    }
}

// A null target or a missing engine makes this a no-op, so callers need not check whether an
// activator was set.
void _CParticleSystem_Array::ActivateTarget(const Handle& target)
{
    if (!target.IsNull() && g_pRTS)
        g_pRTS->Activate(Handle(), target, true, true);
}

// The order is fixed: base records, then modifiers, then deaths, because the death test looks at
// the positions the modifiers left. Both arrays are closed up as particles die, so the draw that
// follows can run over the first m_dwActiveCount records without gaps.
void _CParticleSystem_Array::UpdateParticles(DWORD now)
{
    // The active count can be written from outside through SetActiveCount, so it is held against
    // the array before it serves as a loop bound.
    if (!m_pParticles)
        m_dwActiveCount = 0;
    // A count beyond the array is not cut down to fit; all particles are dropped.
    if (m_dwCount < m_dwActiveCount)
        m_dwActiveCount = 0;
    PreRenderCalc(now, 0, m_dwActiveCount);
    LetModifiersWork(s_Processed, now, m_pParticles, m_dwActiveCount);

    // A system named as its own recycler would feed its dying particles back into the array it
    // is walking, without end for particles that die as they are born.
    ISCO_SparkfallSystem_Recycler* recycler = nullptr;
    void* part = nullptr;
    if (!(m_hRecycler == m_hSelf) && m_hRecycler.QueryInterface(ID_ISCO_SparkfallSystem_Recycler, &part) && part)
        recycler = static_cast<ISCO_SparkfallSystem_Recycler*>(part);

    // The same centre that GetBSphere reports. The midpoint is added to the translation without
    // being turned by the system's rotation.
    const _Point3<float> centre = m_Pos.m_Translation + m_BoundingMidPoint;
    // Squares are compared to save a root. With radius 10 the limit is 100: an offset of (6, 8, 0)
    // gives exactly 100 and lives, while (6, 8, 1) gives 101 and dies.
    const float radius2 = m_fBoundingRadius * m_fBoundingRadius;
    bool died = false;
    // No increment here, because a death puts another particle into slot i, and that one has to be
    // tested too.
    for (DWORD i = 0; i < m_dwActiveCount;)
    {
        const CParticleSingleProcessed& seen = s_Processed[i];
        const CParticleSingle& stored = m_pParticles[i];
        const _Point3<float> at(seen.position[0], seen.position[1], seen.position[2]);
        // The time limit is strict: born at 1000 with life 500, a particle still lives at 1500 and
        // dies at 1501.
        const bool dead = (at - centre).LengthSquared() > radius2 || std::uint32_t(stored.birth + stored.life) < now;
        if (!dead)
        {
            ++i;
            continue;
        }
        // A dead particle is offered m_dwDeathMultiplier times, at its last seen position and with
        // no velocity; 0 passes nothing on. The time handed over is birth plus life, not the time
        // of the frame. The first refusal ends the offers for this particle only, and the next
        // dead one is offered again.
        if (recycler)
            for (DWORD k = 0; k < m_dwDeathMultiplier; ++k)
                if (!recycler->EmitParticle(ToVector(at), tagVector{0, 0, 0}, stored.birth + stored.life))
                    break;
        // The last live particle fills the gap. With 5 alive and a death in slot 1, the count
        // becomes 4 and slot 4 is copied to slot 1. This is cheap but does not keep the particles
        // in order of birth.
        --m_dwActiveCount;
        m_pParticles[i] = m_pParticles[m_dwActiveCount];
        // The frame record must move with its particle, or the next test and the draw would pair
        // one particle's life with another's position.
        s_Processed[i] = s_Processed[m_dwActiveCount];
        died = true;
    }
    if (recycler)
        recycler->ReleaseInterface();
    // Fires once per update in which at least one particle died, however many they were, and not
    // only when the last one is gone.
    if (died)
        ActivateTarget(m_hEndActivator);
}

// ---- texture ---------------------------------------------------------------------------------

bool _CParticleSystem_Array::SetFileName(const char* name)
{
    // The longest name accepted has 254 characters. A refused name clears the stored one, but the
    // texture loaded earlier stays in use, since OnSetFileName is not reached.
    if (!name || std::strlen(name) >= 255)
    {
        m_szFileName[0] = '\0';
        return false;
    }
    std::strcpy(m_szFileName, name);
    return OnSetFileName();
}

// Returns false only when there is no file manager. A missing file or a failed texture still
// returns true, so m_bTextureValid is what tells whether the system will draw.
bool _CParticleSystem_Array::OnSetFileName()
{
    IAktenhof* files = g_pRTS ? g_pRTS->GetFileManager() : nullptr;
    if (!files)
    {
        RtsMessage(2, "Sparkfall", "FileManager not avaiable");
        return false;
    }
    // Starts as null because the result of Open is not looked at: the pointer alone tells whether
    // the file was found.
    IMFile* file = nullptr;
    files->Open(m_szFileName, 0, 0, &file);
    if (!file)
        RtsMessage(1, "Sparkfall", "Texture '%s' not found in %s", m_szFileName, sparkfall::NameOf(this));
    else
    {
        const char* bytes = nullptr;
        DWORD length = 0;
        // Either failure clears bytes, which skips the loader below and gives the handle -1.
        if (FAILED(file->GetBaseMemPointer(&bytes)) || FAILED(file->GetLength(&length)))
            bytes = nullptr;
        const std::size_t n = std::strlen(m_szFileName);
        // The length test comes first, as a name shorter than 4 characters would put the pointer
        // before its start. Case does not matter, so "x.TGA" counts too.
        const bool tga = n >= 4 && strcasecmp(m_szFileName + n - 4, ".tga") == 0;
        const CREPixelFormat format(tga ? 8 : 6);
        IRenderEngineUtility* utility = sparkfall::Utility();
        const int handle =
            bytes && utility ? utility->LoadTextureFromBuffer(m_szFileName, bytes, length, false, &format) : -1;
        // A texture that cannot be created switches the drawing off: the former one belongs to
        // another file. Only a missing file keeps it.
        if (handle == -1)
            RtsMessage(1, "Sparkfall", "Can't create texture '%s'", m_szFileName);
        m_iTexture = handle;
        // Closed only after the texture is made, because bytes points into the file's own memory.
        file->Close();
    }
    // Also reached when the file is missing; m_iTexture then still holds the earlier handle, and
    // drawing goes on if that one was good.
    m_bTextureValid = m_iTexture != -1;
    return true;
}

bool _CParticleSystem_Array::GetAssetInfo(AssetInfoCallback callback)
{
    if (callback)
    {
        tagASSETINFO info{};
        info.dwKind = ASSETKIND_FILE;
        // One byte less than the field is copied into a zeroed record, so the name there always
        // ends in a NUL.
        std::memcpy(info.szName, m_szFileName, sizeof(info.szName) - 1);
        callback(info);
    }
    // The result is false whether or not the callback ran.
    return false;
}

// ---- bounds ----------------------------------------------------------------------------------

void _CParticleSystem_Array::GetBSphere(_Point3<float>* centre, float* radius)
{
    // After an update each surviving particle's centre lies within this sphere, because the death
    // test uses the same centre and radius. Its quad can still reach beyond by its own size.
    if (centre)
        *centre = m_Pos.m_Translation + m_BoundingMidPoint;
    if (radius)
        *radius = m_fBoundingRadius;
}

// The cube around the sphere: centre (0, 0, 5) and radius 2 give (-2, -2, 3) to (2, 2, 7). Either
// pointer may be null.
void _CParticleSystem_Array::GetBBox(_Point3<float>* min, _Point3<float>* max)
{
    _Point3<float> c;
    float r = 0;
    GetBSphere(&c, &r);
    const _Point3<float> e(r, r, r);
    if (min)
        *min = c - e;
    if (max)
        *max = c + e;
}

void _CParticleSystem_Array::PotentiallyVisible() {}

// Empty because the quads are drawn, and the particles updated, in RenderTransparent.
void _CParticleSystem_Array::Render(const CRECamera&) {}

bool _CParticleSystem_Array::IsTransparent()
{
    return true;
}

bool _CParticleSystem_Array::SetBoundingRadius(float radius)
{
    // A negative radius becomes 0 and the call still succeeds. With radius 0, every particle not
    // exactly at the centre dies in the next update.
    if (radius != m_fBoundingRadius)
        m_fBoundingRadius = radius < 0 ? 0.0f : radius;
    return true;
}

// ---- lifecycle -------------------------------------------------------------------------------

void _CParticleSystem_Array::Activate(Handle activator, DWORD time)
{
    RtsObject::Activate(activator, time);
    // m_dwStartTime acts as an offset on the activation time: activated at 5000 with a start time
    // of 200, the stamp is 5200.
    m_dwLastTimeStamp = m_dwStartTime + time;
}

void _CParticleSystem_Array::AfterLoad()
{
    RtsObject::AfterLoad();
    m_dwActiveCount = 0;
    // Called directly, since SetCount would find the loaded count already in m_dwCount and return
    // without building the array.
    OnSetCount();
    // The record holds only the name of the texture, so the texture itself is made here.
    OnSetFileName();
}

// Only reports; the caller has to give up the load itself.
void _CParticleSystem_Array::RefuseStream(const char* className, int version)
{
    RtsMessage(0, "Sparkfall", "%s '%s': stored record of version %d refused", className, sparkfall::NameOf(this),
               version);
}

// Loading and storing share this one path, so the order of the transfers is the layout of the
// record and must not change without a new version. The first failure returns 0 and leaves the
// fields read so far in place.
int _CParticleSystem_Array::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading();
    if (loading && version.GetVersion() > Version)
    {
        RefuseStream("_CParticleSystem_Array", version.GetVersion());
        return 0;
    }
    if (!m_hRecycler.Serialize(storage) || !Transfer(storage, m_dwCount) || !Transfer(storage, m_dwDeathMultiplier))
        return 0;
    // Read into a local first, so that the member never takes on a stored mode outside 0 to 3; a
    // stored 7 becomes 0.
    DWORD blend = m_dwBlendMode;
    if (!Transfer(storage, blend))
        return 0;
    if (loading)
        m_dwBlendMode = blend <= 3 ? blend : 0;
    if (!Transfer(storage, m_dwActiveCount) || !Transfer(storage, m_dwLastTimeStamp) ||
        !Transfer(storage, m_cPhaseFac) || !Transfer(storage, m_dwStartTime))
        return 0;
    // The name: its length counting the NUL, then the bytes. A stored name longer than the field
    // marks a damaged record.
    DWORD length = loading ? 0 : DWORD(std::strlen(m_szFileName) + 1);
    // The name "a.tga" is stored as the length 6 followed by 6 bytes.
    if (!Transfer(storage, length))
        return 0;
    if (loading)
    {
        // Must come before the read, which takes the length as its number of bytes.
        if (length > sizeof(m_szFileName))
        {
            RtsMessage(0, "Sparkfall", "'%s': stored texture name of %u bytes refused", sparkfall::NameOf(this),
                       unsigned(length));
            return 0;
        }
        // Cleared first, so that a short name or a length of 0 leaves nothing of the former name
        // behind.
        std::memset(m_szFileName, 0, sizeof(m_szFileName));
        if (length && FAILED(storage->Read(m_szFileName, length)))
            return 0;
        // Stored bytes that fill the field need not hold a NUL, so the last byte is forced to one.
        m_szFileName[sizeof(m_szFileName) - 1] = '\0';
    }
    else if (FAILED(storage->Write(m_szFileName, length)))
        return 0;
    if (!m_BoundingMidPoint.Serialize(storage) || !Transfer(storage, m_fBoundingRadius) ||
        !m_hStartActivator.Serialize(storage) || !m_hEndActivator.Serialize(storage) ||
        !m_ParticleOrientation.Serialize(storage) || !Transfer(storage, m_bParticleOriented))
        return 0;
    // Only the number is capped here. The array gets its new size in AfterLoad, which must run
    // before the next particle is emitted.
    if (loading)
        m_dwCount = std::min(m_dwCount, MaxCount);
    return RtsObject::Serialize(storage);
}

// ---- accessors -------------------------------------------------------------------------------

bool _CParticleSystem_Array::GetRecycler(void* value)
{
    return Out(value, m_hRecycler);
}
bool _CParticleSystem_Array::SetRecycler(void* value)
{
    return In(m_hRecycler, value);
}
bool _CParticleSystem_Array::GetActiveCount(void* value)
{
    return Out(value, m_dwActiveCount);
}
bool _CParticleSystem_Array::SetActiveCount(void* value)
{
    // Taken without a check against the array; UpdateParticles makes that check before it uses the
    // count.
    return In(m_dwActiveCount, value);
}
bool _CParticleSystem_Array::GetDeathMultiplier(void* value)
{
    return Out(value, m_dwDeathMultiplier);
}
bool _CParticleSystem_Array::SetDeathMultiplier(void* value)
{
    return In(m_dwDeathMultiplier, value);
}
bool _CParticleSystem_Array::GetPhaseFac(void* value)
{
    return Out(value, m_cPhaseFac);
}
bool _CParticleSystem_Array::SetPhaseFac(void* value)
{
    if (!value)
        return false;
    // The value is a digit character, not a number: '0' becomes '1' and '7' becomes '3'. The draw
    // code uses the 2 x 2 atlas for '2', the 4 x 4 one for '3' and otherwise the whole texture.
    m_cPhaseFac = std::clamp(*static_cast<const char*>(value), '1', '3');
    return true;
}
bool _CParticleSystem_Array::GetBlendMode(void* value)
{
    return Out(value, m_dwBlendMode);
}
bool _CParticleSystem_Array::SetBlendMode(void* value)
{
    if (!value)
        return false;
    const DWORD mode = sparkfall::ValueOf<DWORD>(value);
    // An unknown mode falls back to 0 and still counts as success. Serialize keeps the same rule
    // for stored modes.
    m_dwBlendMode = mode <= 3 ? mode : 0;
    return true;
}
bool _CParticleSystem_Array::GetLastTimeStamp(void* value)
{
    return Out(value, m_dwLastTimeStamp);
}
bool _CParticleSystem_Array::SetLastTimeStamp(void* value)
{
    return In(m_dwLastTimeStamp, value);
}
bool _CParticleSystem_Array::GetStartTime(void* value)
{
    return Out(value, m_dwStartTime);
}
bool _CParticleSystem_Array::SetStartTime(void* value)
{
    return In(m_dwStartTime, value);
}
bool _CParticleSystem_Array::GetBoundingMidPoint(void* value)
{
    // The 12 bytes are the three floats x, y and z, which must lie next to each other in the
    // vector.
    return CopyAttributeOut(value, &m_BoundingMidPoint.x, 12);
}
bool _CParticleSystem_Array::SetBoundingMidPoint(void* value)
{
    return CopyAttributeIn(&m_BoundingMidPoint.x, value, 12);
}
bool _CParticleSystem_Array::GetStartActivator(void* value)
{
    return Out(value, m_hStartActivator);
}
bool _CParticleSystem_Array::SetStartActivator(void* value)
{
    return In(m_hStartActivator, value);
}
bool _CParticleSystem_Array::GetEndActivator(void* value)
{
    return Out(value, m_hEndActivator);
}
bool _CParticleSystem_Array::SetEndActivator(void* value)
{
    return In(m_hEndActivator, value);
}
bool _CParticleSystem_Array::GetParticleOrientation(void* value)
{
    return CopyAttributeOut(value, &m_ParticleOrientation.x, 12);
}
bool _CParticleSystem_Array::SetParticleOrientation(void* value)
{
    return CopyAttributeIn(&m_ParticleOrientation.x, value, 12);
}
bool _CParticleSystem_Array::GetParticleOriented(void* value)
{
    return Out(value, m_bParticleOriented);
}
bool _CParticleSystem_Array::SetParticleOriented(void* value)
{
    return In(m_bParticleOriented, value);
}

// ---- attributes ------------------------------------------------------------------------------

namespace
{
// The static accessors of the rows that are not plain forwards to the virtual pair.

bool GetCountX(RtsObject* o, void* v)
{
    return Out(v, Self(o)->GetCount());
}
bool SetCountX(RtsObject* o, void* v)
{
    // A null value stops at the first operand, so neither SetCount nor AttributeSet runs.
    // Otherwise the new count is in place before AttributeSet is told the result.
    return v && AttributeSet(o, "Count", Self(o)->SetCount(sparkfall::ValueOf<DWORD>(v)));
}
bool GetFileNameX(RtsObject* o, void* v)
{
    // Copies the full 256 bytes, not just the text up to its NUL, so the caller's buffer must have
    // that size.
    return CopyAttributeOut(v, Self(o)->GetFileName(), 256);
}
bool SetFileNameX(RtsObject* o, void* v)
{
    if (!v)
        return false;
    // A file name value is a 256-byte buffer that need not hold its NUL; one that fills it is too
    // long for the field.
    char name[257] = {};
    // At most 256 bytes go into 257 zeroed ones, so a NUL always follows. A value of 256
    // characters arrives whole and is then refused by SetFileName.
    std::memcpy(name, v, strnlen(static_cast<const char*>(v), 256));
    return AttributeSet(o, "FileName", Self(o)->SetFileName(name));
}
bool GetBoundingRadiusX(RtsObject* o, void* v)
{
    return Out(v, Self(o)->GetBoundingRadius());
}
bool SetBoundingRadiusX(RtsObject* o, void* v)
{
    return v && AttributeSet(o, "BoundingRadius", Self(o)->SetBoundingRadius(sparkfall::ValueOf<float>(v)));
}
} // namespace

bool _CParticleSystem_Array::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                             bool withBases)
{
    using System = _CParticleSystem_Array;
    // Count, FileName, BoundingRadius and BlendMode pass their name along when they are set, so a
    // name in a setter must match the one in its row. ActiveCount and LastTimeStamp are run state
    // rather than settings and are the only rows with false in the first two flags.
    static const Attribute rows[] = {
        {DT_SCO, 1, "Recycler", true, true, true, GetRow<&System::GetRecycler>, SetRow<&System::SetRecycler>},
        {DT_DWORD, 1, "Count", true, true, true, GetCountX, SetCountX},
        {DT_DWORD, 1, "DeathMultiplier", true, true, true, GetRow<&System::GetDeathMultiplier>,
         SetRow<&System::SetDeathMultiplier>},
        {DT_PARTICLEBLENDMODE, 1, "BlendMode", true, true, true, GetRow<&_CParticleSystem_Array::GetBlendMode>,
         NotifyRow<&_CParticleSystem_Array::SetBlendMode, "BlendMode">},
        {DT_DWORD, 1, "ActiveCount", false, false, true, GetRow<&System::GetActiveCount>,
         SetRow<&System::SetActiveCount>},
        {DT_DWORD, 1, "LastTimeStamp", false, false, true, GetRow<&System::GetLastTimeStamp>,
         SetRow<&System::SetLastTimeStamp>},
        {DT_BYTE, 1, "PhaseFac", true, true, true, GetRow<&System::GetPhaseFac>, SetRow<&System::SetPhaseFac>},
        {DT_DWORD, 1, "StartTime", true, true, true, GetRow<&System::GetStartTime>, SetRow<&System::SetStartTime>},
        {DT_FILENAME, 1, "FileName", true, true, true, GetFileNameX, SetFileNameX},
        {DT_VECTOR, 1, "BoundingMidPoint", true, true, true, GetRow<&System::GetBoundingMidPoint>,
         SetRow<&System::SetBoundingMidPoint>},
        {DT_FLOAT, 1, "BoundingRadius", true, true, true, GetBoundingRadiusX, SetBoundingRadiusX},
        {DT_SCO, 1, "StartActivator", true, true, true, GetRow<&System::GetStartActivator>,
         SetRow<&System::SetStartActivator>},
        {DT_SCO, 1, "EndActivator", true, true, true, GetRow<&System::GetEndActivator>,
         SetRow<&System::SetEndActivator>},
        {DT_VECTOR, 1, "ParticleOrientation", true, true, true, GetRow<&System::GetParticleOrientation>,
         SetRow<&System::SetParticleOrientation>},
        {DT_BOOL, 1, "ParticleOriented", true, true, true, GetRow<&System::GetParticleOriented>,
         SetRow<&System::SetParticleOriented>},
    };
    // The walk of RtsObject is handed over as the next table, for use when withBases asks for the
    // inherited rows.
    return WalkAttributes(rows, DWORD(std::size(rows)), "_CParticleSystem_Array", object, index, out, className,
                          withBases, &RtsObject::ClassAttributes);
}

bool _CParticleSystem_Array::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool _CParticleSystem_Array::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class, so this class's own rows are left out.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool _CParticleSystem_Array::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast picks the ISCO_DrawSelf3D part of the object. A plain this would hand out another
    // address if that base does not come first.
    if (interfaceId == ID_ISCO_BoundingBox)
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

void _CParticleSystem_Array::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- factories -------------------------------------------------------------------------------

CParticleSystem_ArrayFactory::CParticleSystem_ArrayFactory() : RtsObjectFactory("CParticleSystem_ArrayFactory") {}

// Stricter than the Serialize of the system itself: the version must match exactly, so an older
// one is refused here as well as a newer one.
int CParticleSystem_ArrayFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(_CParticleSystem_Array::Version);
    if (!version.Serialize(storage))
        return 0;
    return version.GetVersion() == _CParticleSystem_Array::Version ? 1 : 0;
}

// Makes no object whatever it is given, so a caller has to expect null.
RtsObject* CParticleSystem_ArrayFactory::New(const CGUID&, const CGUID&, ISCODescriptor*)
{
    return nullptr;
}

_GUID CParticleSystem_ArrayFactory::GetClassGUID()
{
    return CLSID_CParticleSystem_Array;
}

CSCOVersion CParticleSystem_ArrayFactory::GetSCOVersion()
{
    return CSCOVersion(_CParticleSystem_Array::Version);
}

const char* CParticleSystem_ArrayFactory::GetSCOGroup(DWORD i)
{
    return GroupAt(s_NoGroups, i);
}

// One factory class serves many object classes, which differ only in name, GUID, version and
// maker. The maker must not be null, as New calls it without a check.
CSparkfallFactory::CSparkfallFactory(const char* name, const _GUID& guid, int version, Maker maker)
    : RtsObjectFactory(name), m_Guid(guid), m_iVersion(version), m_pMaker(maker)
{
}

int CSparkfallFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(m_iVersion);
    if (!version.Serialize(storage))
        return 0;
    // As in the factory above, only an exact match of the version is accepted.
    return version.GetVersion() == m_iVersion ? 1 : 0;
}

RtsObject* CSparkfallFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return m_pMaker(objectGUID, classGUID, descriptor);
}

_GUID CSparkfallFactory::GetClassGUID()
{
    return m_Guid;
}

CSCOVersion CSparkfallFactory::GetSCOVersion()
{
    return CSCOVersion(m_iVersion);
}

const char* CSparkfallFactory::GetSCOGroup(DWORD i)
{
    // Every class made through this kind of factory is listed under the same group.
    return GroupAt(s_EffectsGroup, i);
}
