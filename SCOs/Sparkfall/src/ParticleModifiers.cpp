#include "ParticleModifiers.h"

#include "SparkfallRandom.h"
#include "SparkfallStream.h"

#include <IRTS.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>

using sparkfall::Transfer;
using sparkfall::ValueOf;

namespace
{
// Row accessors on a field of a modifier class.
template <typename C, typename T, T C::*M> bool GetField(RtsObject* o, void* v)
{
    return CopyAttributeOut(v, &(static_cast<C*>(o)->*M), sizeof(T));
}
template <typename C, typename T, T C::*M> bool SetField(RtsObject* o, void* v)
{
    return CopyAttributeIn(&(static_cast<C*>(o)->*M), v, sizeof(T));
}
template <typename C, CPosition C::*M> bool GetVector(RtsObject* o, void* v)
{
    return CopyAttributeOut(v, &(static_cast<C*>(o)->*M).x, 12);
}
template <typename C, CPosition C::*M> bool SetVector(RtsObject* o, void* v)
{
    return CopyAttributeIn(&(static_cast<C*>(o)->*M).x, v, 12);
}
template <typename C, Handle C::*M> bool GetHandleRow(RtsObject* o, void* v)
{
    const _GUID g = (static_cast<C*>(o)->*M).Get();
    return CopyAttributeOut(v, &g, sizeof(g));
}
template <typename C, Handle C::*M> bool SetHandleRow(RtsObject* o, void* v)
{
    if (!v)
        return false;
    _GUID g;
    std::memcpy(&g, v, sizeof(g));
    static_cast<C*>(o)->*M = Handle(g);
    return true;
}
// An enumeration: values 0..last, any other stores 0; the editor is told of the change.
template <typename C, DWORD C::*M, DWORD last> bool SetEnum(RtsObject* o, void* v)
{
    if (!v)
        return false;
    const DWORD value = ValueOf<DWORD>(v);
    static_cast<C*>(o)->*M = value <= last ? value : 0;
    return AttributeSet(o, "Method", true);
}
template <typename C, DWORD C::*M, DWORD last> bool SetShapeEnum(RtsObject* o, void* v)
{
    if (!v)
        return false;
    const DWORD value = ValueOf<DWORD>(v);
    static_cast<C*>(o)->*M = value <= last ? value : 0;
    return AttributeSet(o, "Shape", true);
}

float Age(DWORD now, const CParticleSingle& p)
{
    return float(std::uint32_t(now - p.birth));
}

// Scales the channel at the given bit position by f and keeps it within its bits.
std::uint32_t ScaleChannel(std::uint32_t colour, int shift, float f)
{
    const float channel = float(colour & (0xFFu << shift));
    return std::uint32_t(channel * f) & (0xFFu << shift);
}
} // namespace

// ==== base ====================================================================================

CParticleModifier::CParticleModifier(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

bool CParticleModifier::EmitParticleAllowed(_Point3<float>)
{
    return true;
}

bool CParticleModifier::QueryInterface(DWORD interfaceId, void** out)
{
    if (interfaceId == ID_ISCO_SparkfallModifier)
        return OfferInterface(static_cast<ISCO_SparkfallModifier*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

bool CParticleModifier::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return Walk()(this, index, out, className, withBases);
}

void CParticleModifier::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

bool CParticleModifier::IsPosValid()
{
    return false;
}

bool CParticleModifier::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return CParticleModifier::ClassAttributes(this, index, out, className, true);
}

bool CParticleModifier::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                        bool withBases)
{
    return WalkAttributes(nullptr, 0, "CParticleModifier", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool CParticleModifier::SerializeVersion(IClassStorage* storage, int own, int minimum, const char* className,
                                         int* stored)
{
    CSCOVersion version(own);
    if (!version.Serialize(storage))
        return false;
    *stored = storage->IsLoading() ? version.GetVersion() : own;
    if (*stored > own || *stored < minimum)
    {
        if (g_pRTS)
            g_pRTS->Message(2, "Sparkfall", "%s '%s': stored record of version %d refused", className,
                            sparkfall::NameOf(this), *stored);
        return false;
    }
    return true;
}

// The walk of each class, its table and its own GetAttributeInfo.
#define SPARKFALL_WALK(Class, ...)                                                                                    \
    bool Class::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)      \
    {                                                                                                                 \
        static const Attribute rows[] = {__VA_ARGS__};                                                                \
        return WalkAttributes(rows, DWORD(std::size(rows)), #Class, object, index, out, className, withBases,         \
                              &CParticleModifier::ClassAttributes);                                                   \
    }                                                                                                                 \
    bool Class::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)                        \
    {                                                                                                                 \
        return ClassAttributes(this, index, out, className, withBases);                                               \
    }                                                                                                                 \
    Class::Class(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)                         \
        : CParticleModifier(objectGUID, classGUID, descriptor)                                                        \
    {                                                                                                                 \
        Init();                                                                                                       \
    }                                                                                                                 \
    RtsObject* Class::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)               \
    {                                                                                                                 \
        return new (std::nothrow) Class(objectGUID, classGUID, descriptor);                                           \
    }

// ==== wind ====================================================================================

using Wind = SCOParticleModifier_Wind;
namespace
{
void InitWind(Wind* w)
{
    w->m_Direction = _Point3<float>(0, 0.0002f, 0);
}
} // namespace
#define Init() InitWind(this)
SPARKFALL_WALK(SCOParticleModifier_Wind,
               {DT_VECTOR, 1, "Direction", true, true, true, (GetVector<Wind, &Wind::m_Direction>),
                (SetVector<Wind, &Wind::m_Direction>)})
#undef Init

void SCOParticleModifier_Wind::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                           DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        const float age = Age(now, particles[i]);
        const float a2 = age * age;
        processed[i].position[0] += m_Direction.x * a2;
        processed[i].position[1] += m_Direction.y * a2;
        processed[i].position[2] += m_Direction.z * a2;
    }
}

int SCOParticleModifier_Wind::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, Version, "SCOParticleModifier_Wind", &stored) ||
        !m_Direction.Serialize(storage))
        return 0;
    return RtsObject::Serialize(storage);
}

// ==== phase ===================================================================================

using Phase = SCOParticleModifier_Phase;
#define Init() (void)0
SPARKFALL_WALK(SCOParticleModifier_Phase,
               {DATATYPEID(63), 1, "Method", true, true, true, (GetField<Phase, DWORD, &Phase::m_dwMethod>),
                (SetEnum<Phase, &Phase::m_dwMethod, 2>)},
               {DT_DWORD, 1, "PhaseCountBits", true, true, true,
                (GetField<Phase, DWORD, &Phase::m_dwPhaseCountBits>),
                (SetField<Phase, DWORD, &Phase::m_dwPhaseCountBits>)},
               {DT_FLOAT, 1, "Time", true, true, true, (GetField<Phase, float, &Phase::m_fTime>),
                (SetField<Phase, float, &Phase::m_fTime>)},
               {DT_BOOL, 1, "RelativeTime", true, true, true, (GetField<Phase, bool, &Phase::m_bRelativeTime>),
                (SetField<Phase, bool, &Phase::m_bRelativeTime>)})
#undef Init

void SCOParticleModifier_Phase::RefreshData(CParticleSingleProcessed* processed, DWORD now,
                                            CParticleSingle* particles, DWORD count, DWORD)
{
    if (m_dwPhaseCountBits == 0)
        return;
    const DWORD mask = m_dwPhaseCountBits == 4 ? 15 : 3;
    // A negative time would give steps of zero or less: the shortest step is 1 ms.
    const float time = m_fTime < 0 ? 0.0f : m_fTime;
    for (DWORD i = 0; i < count; ++i)
    {
        if (m_dwMethod == 0)
        {
            processed[i].phase = std::uint8_t(DWORD(sparkfall::Rand()) & mask);
            continue;
        }
        const DWORD step = std::max<DWORD>(
            1, m_bRelativeTime ? DWORD(float(particles[i].life) * time + 1.0f) : DWORD(time + 1.0f));
        const DWORD clock = m_dwMethod == 1 ? now + 4624u * i : std::uint32_t(now - particles[i].birth);
        processed[i].phase = std::uint8_t((clock / step) & mask);
    }
}

int SCOParticleModifier_Phase::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, 1, "SCOParticleModifier_Phase", &stored))
        return 0;
    DWORD method = m_dwMethod;
    if (!Transfer(storage, method) || !Transfer(storage, m_dwPhaseCountBits))
        return 0;
    if (stored == 1)
    {
        DWORD time = 0;
        if (!Transfer(storage, time))
            return 0;
        m_fTime = float(time);
        m_bRelativeTime = false;
    }
    else if (!Transfer(storage, m_fTime) || !Transfer(storage, m_bRelativeTime))
        return 0;
    if (storage->IsLoading())
        m_dwMethod = method <= 2 ? method : 0;
    return RtsObject::Serialize(storage);
}

// ==== size ====================================================================================

using Size = SCOParticleModifier_Size;
#define Init() (void)0
SPARKFALL_WALK(SCOParticleModifier_Size,
               {DATATYPEID(64), 1, "Method", true, true, true, (GetField<Size, DWORD, &Size::m_dwMethod>),
                (SetEnum<Size, &Size::m_dwMethod, 2>)},
               {DT_FLOAT, 1, "Time", true, true, true, (GetField<Size, float, &Size::m_fTime>),
                (SetField<Size, float, &Size::m_fTime>)},
               {DT_BOOL, 1, "RelativeTime", true, true, true, (GetField<Size, bool, &Size::m_bRelativeTime>),
                (SetField<Size, bool, &Size::m_bRelativeTime>)},
               {DT_FLOAT, 1, "AddSize", true, true, true, (GetField<Size, float, &Size::m_fAddSize>),
                (SetField<Size, float, &Size::m_fAddSize>)})
#undef Init

void SCOParticleModifier_Size::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                           DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        if (m_dwMethod == 0)
        {
            processed[i].size += float(sparkfall::Rand() % 1024) / 1024.0f * m_fAddSize;
            continue;
        }
        float period = m_bRelativeTime ? float(particles[i].life) * m_fTime + 1.0f : m_fTime;
        // A period of zero or less (a stored record) pulses with the shortest period.
        if (!(period > 0))
            period = 1.0f;
        const float clock = m_dwMethod == 1 ? float(now + 4624u * i)
                                            : float(std::int32_t(std::uint32_t(now - particles[i].birth)));
        const float f = clock / period;
        const float frac = f - std::trunc(f);
        processed[i].size += 2 * m_fAddSize * (frac > 0.5f ? 1 - frac : frac);
    }
}

int SCOParticleModifier_Size::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, 1, "SCOParticleModifier_Size", &stored))
        return 0;
    DWORD method = m_dwMethod;
    if (!Transfer(storage, method))
        return 0;
    if (stored == 1)
    {
        DWORD time = 0;
        if (!Transfer(storage, time))
            return 0;
        m_fTime = float(time);
        m_bRelativeTime = false;
    }
    else if (!Transfer(storage, m_fTime) || !Transfer(storage, m_bRelativeTime))
        return 0;
    if (!Transfer(storage, m_fAddSize))
        return 0;
    if (storage->IsLoading())
        m_dwMethod = method <= 2 ? method : 0;
    return RtsObject::Serialize(storage);
}

// ==== death shape =============================================================================

using DeathShape = SCOParticleModifier_DeathShape;
namespace
{
void InitDeathShape(DeathShape* d)
{
    d->m_Size = _Point3<float>(100, 100, 100);
}
} // namespace
#define Init() InitDeathShape(this)
SPARKFALL_WALK(SCOParticleModifier_DeathShape,
               {DT_VECTOR, 1, "Size", true, true, true, (GetVector<DeathShape, &DeathShape::m_Size>),
                (SetVector<DeathShape, &DeathShape::m_Size>)},
               {DT_VECTOR, 1, "Plane", true, true, true, (GetVector<DeathShape, &DeathShape::m_Plane>),
                (SetVector<DeathShape, &DeathShape::m_Plane>)},
               {DATATYPEID(65), 1, "Method", true, true, true,
                (GetField<DeathShape, DWORD, &DeathShape::m_dwMethod>),
                (SetEnum<DeathShape, &DeathShape::m_dwMethod, 2>)},
               {DATATYPEID(66), 1, "Shape", true, true, true, (GetField<DeathShape, DWORD, &DeathShape::m_dwShape>),
                (SetShapeEnum<DeathShape, &DeathShape::m_dwShape, 1>)})
#undef Init

bool SCOParticleModifier_DeathShape::Inside(const _Point3<float>& q) const
{
    const _Point3<float>& c = m_Pos.m_Translation;
    if (!(m_Plane == _Point3<float>(0, 0, 0)) && (q - c).Dot(m_Plane) < 1.0f)
        return false;
    const _Point3<float> d = q - c;
    if (m_dwShape == 1)
    {
        const float x = d.x / m_Size.x, y = d.y / m_Size.y, z = d.z / m_Size.z;
        return x * x + y * y + z * z < 1.0f;
    }
    return std::fabs(d.x) < m_Size.x && std::fabs(d.y) < m_Size.y && std::fabs(d.z) < m_Size.z;
}

void SCOParticleModifier_DeathShape::RefreshData(CParticleSingleProcessed* processed, DWORD, CParticleSingle* particles,
                                                 DWORD count, DWORD)
{
    if (!(m_Size.x > 0 && m_Size.y > 0 && m_Size.z > 0) || m_dwMethod == 0)
        return;
    for (DWORD i = 0; i < count; ++i)
        if (Inside(_Point3<float>(processed[i].position[0], processed[i].position[1], processed[i].position[2])))
            particles[i].life = 0;
}

bool SCOParticleModifier_DeathShape::EmitParticleAllowed(_Point3<float> position)
{
    if (!(m_Size.x > 0 && m_Size.y > 0 && m_Size.z > 0) || m_dwMethod == 1)
        return true;
    return !Inside(position);
}

int SCOParticleModifier_DeathShape::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, Version, "SCOParticleModifier_DeathShape", &stored) ||
        !m_Size.Serialize(storage) || !m_Plane.Serialize(storage) || !Transfer(storage, m_dwMethod) ||
        !Transfer(storage, m_dwShape))
        return 0;
    if (storage->IsLoading())
    {
        m_dwMethod = m_dwMethod <= 2 ? m_dwMethod : 0;
        m_dwShape = m_dwShape <= 1 ? m_dwShape : 0;
    }
    return RtsObject::Serialize(storage);
}

// ==== colour ==================================================================================

using Color = SCOParticleModifier_Color;
namespace
{
void InitColor(Color*)
{
    sparkfall::Srand(std::uint32_t(std::time(nullptr)));
}
} // namespace
#define Init() InitColor(this)
SPARKFALL_WALK(SCOParticleModifier_Color,
               {DATATYPEID(67), 1, "Method", true, true, true, (GetField<Color, DWORD, &Color::m_dwMethod>),
                (SetEnum<Color, &Color::m_dwMethod, 2>)},
               {DT_DWORD, 1, "StartColor", true, true, true, (GetField<Color, DWORD, &Color::m_dwStartColor>),
                (SetField<Color, DWORD, &Color::m_dwStartColor>)},
               {DT_DWORD, 1, "EndColor", true, true, true, (GetField<Color, DWORD, &Color::m_dwEndColor>),
                (SetField<Color, DWORD, &Color::m_dwEndColor>)})
#undef Init

void SCOParticleModifier_Color::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                            DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        std::uint32_t& colour = processed[i].colour;
        const CParticleSingle& p = particles[i];
        const std::uint32_t age = std::uint32_t(now - p.birth);
        if (m_dwMethod == 1)
        {
            const int k = sparkfall::Rand() % 3;
            const std::uint32_t r = std::uint32_t(sparkfall::Rand() % 16777215);
            if (k == 0)
                colour = 0xFF000000u | r;
            else if (k == 1)
                colour = (r | 0xFF00u) << 16;
            else
                colour = 0xFF000000u | (r << 16) | std::uint32_t(sparkfall::Rand() % 16777215);
        }
        else if (m_dwMethod == 2)
        {
            const float t = p.life ? float(age) / float(p.life) : 1.0f;
            std::uint32_t rgb = 0;
            for (int shift = 0; shift <= 16; shift += 8)
            {
                const float start = float(m_dwStartColor & (0xFFu << shift));
                const float end = float(m_dwEndColor & (0xFFu << shift));
                const float value = start + (end - start) * t;
                rgb |= (value > 0 ? std::uint32_t(value) : 0u) & (0xFFu << shift);
            }
            colour = (colour & 0xFF000000u) | rgb;
        }
        else
        {
            // The channels grow from the start colour toward full with the age, each step the
            // channel's range over the life; each channel stops at its maximum.
            const std::uint32_t life = p.life ? p.life : 1;
            std::uint32_t rgb = 0;
            for (int shift = 0; shift <= 16; shift += 8)
            {
                const std::uint64_t start = (m_dwStartColor >> shift) & 0xFFu;
                const std::uint64_t grown = start + std::uint64_t(255u / life) * age;
                rgb |= std::uint32_t(std::min<std::uint64_t>(grown, 255u)) << shift;
            }
            colour = (colour & 0xFF000000u) | rgb;
        }
    }
}

int SCOParticleModifier_Color::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, Version, "SCOParticleModifier_Color", &stored) ||
        !Transfer(storage, m_dwMethod) || !Transfer(storage, m_dwStartColor) || !Transfer(storage, m_dwEndColor))
        return 0;
    if (storage->IsLoading())
        m_dwMethod = m_dwMethod <= 2 ? m_dwMethod : 0;
    return RtsObject::Serialize(storage);
}

// ==== drag ====================================================================================

using Drag = SCOParticleModifier_Drag;
#define Init() (void)0
SPARKFALL_WALK(SCOParticleModifier_Drag,
               {DT_SCO, 1, "ReferenceObject", true, true, true, (GetHandleRow<Drag, &Drag::m_hReferenceObject>),
                (SetHandleRow<Drag, &Drag::m_hReferenceObject>)},
               {DT_VECTOR, 1, "Offset", true, true, true, (GetVector<Drag, &Drag::m_Offset>),
                (SetVector<Drag, &Drag::m_Offset>)},
               {DT_VECTOR, 1, "RefObjectSourcePos", false, false, true,
                (GetVector<Drag, &Drag::m_RefObjectSourcePos>), (SetVector<Drag, &Drag::m_RefObjectSourcePos>)},
               {DT_BOOL, 1, "InitDone", false, false, true, (GetField<Drag, bool, &Drag::m_bInitDone>),
                (SetField<Drag, bool, &Drag::m_bInitDone>)})
#undef Init

void SCOParticleModifier_Drag::RefreshData(CParticleSingleProcessed* processed, DWORD, CParticleSingle*, DWORD count,
                                           DWORD)
{
    void* part = nullptr;
    if (m_hReferenceObject.IsNull() || !m_hReferenceObject.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return;
    auto* reference = static_cast<ISCO_RtsObject*>(part);
    const _CCoordSystem<float>* pos = reference->GetPos();
    if (pos)
    {
        if (!m_bInitDone)
        {
            m_RefObjectSourcePos = pos->m_Translation;
            m_bInitDone = true;
        }
        // The offset moves the particles on top of the reference's own displacement.
        const _Point3<float> shift = pos->m_Translation - m_RefObjectSourcePos + m_Offset;
        for (DWORD i = 0; i < count; ++i)
        {
            processed[i].position[0] += shift.x;
            processed[i].position[1] += shift.y;
            processed[i].position[2] += shift.z;
        }
    }
    reference->ReleaseInterface();
}

int SCOParticleModifier_Drag::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, Version, "SCOParticleModifier_Drag", &stored) ||
        !m_hReferenceObject.Serialize(storage) || !m_Offset.Serialize(storage) ||
        !m_RefObjectSourcePos.Serialize(storage) || !Transfer(storage, m_bInitDone))
        return 0;
    return RtsObject::Serialize(storage);
}

// ==== orbit ===================================================================================

using Orbit = SCOParticleModifier_Orbit;
#define Init() (void)0
SPARKFALL_WALK(SCOParticleModifier_Orbit,
               {DT_FLOAT, 1, "CircleRadius", true, true, true, (GetField<Orbit, float, &Orbit::m_fCircleRadius>),
                (SetField<Orbit, float, &Orbit::m_fCircleRadius>)},
               {DT_FLOAT, 1, "Speed", true, true, true, (GetField<Orbit, float, &Orbit::m_fSpeed>),
                (SetField<Orbit, float, &Orbit::m_fSpeed>)},
               {DT_FLOAT, 1, "UpDownMovement", true, true, true,
                (GetField<Orbit, float, &Orbit::m_fUpDownMovement>),
                (SetField<Orbit, float, &Orbit::m_fUpDownMovement>)},
               {DT_FLOAT, 1, "RadiusEnlargement", true, true, true,
                (GetField<Orbit, float, &Orbit::m_fRadiusEnlargement>),
                (SetField<Orbit, float, &Orbit::m_fRadiusEnlargement>)})
#undef Init

void SCOParticleModifier_Orbit::RefreshData(CParticleSingleProcessed* processed, DWORD now,
                                            CParticleSingle* particles, DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        const float age = Age(now, particles[i]);
        const float r = m_fCircleRadius + age * m_fRadiusEnlargement;
        const double angle = double(age) * double(m_fSpeed);
        processed[i].position[0] += float(r * std::sin(angle));
        processed[i].position[1] += float(r * std::cos(angle));
        processed[i].position[2] += age * m_fUpDownMovement;
    }
}

int SCOParticleModifier_Orbit::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, Version, "SCOParticleModifier_Orbit", &stored) ||
        !Transfer(storage, m_fCircleRadius) || !Transfer(storage, m_fSpeed) || !Transfer(storage, m_fUpDownMovement) ||
        !Transfer(storage, m_fRadiusEnlargement))
        return 0;
    return RtsObject::Serialize(storage);
}

// ==== fade ====================================================================================

using Fade = SCOParticleModifier_Fade;
#define Init() (void)0
SPARKFALL_WALK(SCOParticleModifier_Fade,
               {DT_FLOAT, 1, "FadingStartTime", true, true, true,
                (GetField<Fade, float, &Fade::m_fFadingStartTime>),
                (SetField<Fade, float, &Fade::m_fFadingStartTime>)},
               {DT_BOOL, 1, "RelativeTime", true, true, true, (GetField<Fade, bool, &Fade::m_bRelativeTime>),
                (SetField<Fade, bool, &Fade::m_bRelativeTime>)})
#undef Init

void SCOParticleModifier_Fade::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                           DWORD count, DWORD blendMode)
{
    for (DWORD i = 0; i < count; ++i)
    {
        const CParticleSingle& p = particles[i];
        const float age = Age(now, p);
        const float life = float(p.life);
        const float start = m_bRelativeTime ? std::trunc(life * m_fFadingStartTime)
                                            : std::trunc(m_fFadingStartTime + 0.5f);
        if (age < start)
            continue;
        const float span = life - start;
        float x = span > 0 ? (m_bRelativeTime ? (age - start) : (age - m_fFadingStartTime)) / span : 1.0f;
        x = std::clamp(x, 0.0f, 1.0f);
        std::uint32_t& colour = processed[i].colour;
        if (blendMode == 1)
        {
            const std::uint32_t alpha = colour >> 24;
            colour = (colour & 0x00FFFFFFu) | (std::uint32_t(float(alpha) * (1 - x)) << 24);
        }
        else if (blendMode == 3)
        {
            // Multiplying by black leaves the scene dark, by white untouched: the particle
            // lightens from black toward white as it fades.
            const std::uint32_t grey = std::uint32_t(255.0f * x);
            colour = (colour & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
        }
        else
            colour = ScaleChannel(colour, 16, 1 - x) | ScaleChannel(colour, 8, 1 - x) | ScaleChannel(colour, 0, 1 - x);
    }
}

int SCOParticleModifier_Fade::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, 1, "SCOParticleModifier_Fade", &stored))
        return 0;
    if (stored < 3)
    {
        DWORD start = 0;
        if (!Transfer(storage, start))
            return 0;
        m_fFadingStartTime = float(start);
        m_bRelativeTime = false;
    }
    else if (!Transfer(storage, m_fFadingStartTime) || !Transfer(storage, m_bRelativeTime))
        return 0;
    return RtsObject::Serialize(storage);
}
