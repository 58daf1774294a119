/*
 * Two kinds of particle system share one way of making and drawing particles: a velocity is drawn
 * about a direction, a life about a mean, and the result is handed to _CParticleSystem_Array to be
 * stored. The spray works out in Run how many births the elapsed time owes and calls EmitOne for
 * them, while the recycler's Run makes none and waits for calls to EmitParticle. Both refuse a
 * birth once m_dwCount particles are live, before any random number is drawn for it. PreRenderCalc
 * then derives the frame's records from the stored particles, the time and the current settings,
 * so a change of size or colour also shows on particles already in flight. Settings arrive through
 * the attribute setters, where the ranges are applied, or through Serialize, where they are not.
 */
#include "ParticleEmitters.h"

#include "SparkfallRandom.h"
#include "SparkfallRender.h"
#include "SparkfallStream.h"

#include <IRTS.h>
#include <IRenderEngineUtility.h>
#include <ISZ_DrawSelfParameter.h>
#include <RECamera.h>
#include <RenderEngine.h>
#include <RtsGlobals.h>
#include <SCOVersion.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

using sparkfall::RandomSigned;
using sparkfall::ValueOf;

namespace
{
// A life drawn about its mean: mean + floor(variation * (rand mod 2048 - 1024) / 1024), at
// least 0 and at most what the particle's 16-bit life field holds.
std::uint16_t DrawLife(DWORD life, DWORD variation)
{
    // The 64-bit type is needed before the multiplication: a variation of 50000 times 1024 still
    // fits 32 bits, but a larger one read from a stream need not. The random factor runs from
    // -1024 to 1023, so the upper end falls just short of the full variation.
    const std::int64_t spread = std::int64_t(variation) * (sparkfall::Rand() % 2048 - 1024);
    // The shift rounds down, also for negative spreads. With life 1000 and variation 200 the
    // extremes are 1000 - 200 = 800 and 1000 + 199 = 1199.
    const std::int64_t drawn = std::int64_t(life) + (spread >> 10);
    // Without the clamp the cast would wrap. Life and variation of 50000, which the recycler's
    // setters accept, can reach 50000 + 49951 = 99951, and this is cut to 65535; a variation above
    // the mean can go below 0 and gives a life of 0.
    return std::uint16_t(std::clamp<std::int64_t>(drawn, 0, 65535));
}

// The velocity spread, drawn z first.
_Point3<float> Spread(const _Point3<float>& variation)
{
    // Three separate statements fix the order of the draws. Written as constructor arguments they
    // could be evaluated in any order, and the same seed could then give different velocities.
    const float vz = RandomSigned() * variation.z;
    const float vy = RandomSigned() * variation.y;
    const float vx = RandomSigned() * variation.x;
    return _Point3<float>(vx, vy, vz);
}

// Fills the records first to end - 1 of the frame buffer, each from the stored particle of the
// same index. Both systems use it as their whole PreRenderCalc, so a change here changes both.
void SizedFrame(_CParticleSystem_Array& system, DWORD now, DWORD first, DWORD end, float size, float variation,
                DWORD colour)
{
    // The buffer comes from a static member and belongs to no single system, so its contents must
    // not be counted on from one frame to the next.
    CParticleSingleProcessed* processed = _CParticleSystem_Array::Processed();
    const CParticleSingle* particles = system.Particles();
    for (DWORD i = first; i < end; ++i)
    {
        // The position is computed afresh from the birth state, not advanced from the last frame,
        // so neither frame rate nor skipped frames alter a particle's path.
        const _Point3<float> p = _CParticleSystem_Array::PositionAt(particles[i], now);
        CParticleSingleProcessed& out = processed[i];
        out.position[0] = p.x;
        out.position[1] = p.y;
        out.position[2] = p.z;
        out.colour = colour;
        out.phase = 0;
        // The size comes from the random number stored with the particle; a fresh draw here would
        // make it flicker from frame to frame. The factor runs from -1.024 to 1.023: size 15 with
        // variation 5 gives 9.88 up to about 20.1.
        out.size = variation == 0 ? size : size + float(int(particles[i].random % 2048) - 1024) * variation * 0.001f;
    }
}

// Copies 12 bytes starting at x, which relies on x, y and z being three floats in a row in
// CPosition. VectorIn relies on the same layout.
bool VectorOut(void* value, const CPosition& field)
{
    return CopyAttributeOut(value, &field.x, 12);
}

bool VectorIn(CPosition& field, const void* value)
{
    return CopyAttributeIn(&field.x, value, 12);
}

template <typename T> bool Out(void* value, const T& field)
{
    return CopyAttributeOut(value, &field, sizeof(T));
}

// Takes the value as it is, with no range applied; settings that need limits go through Clamped
// instead.
template <typename T> bool In(T& field, const void* value)
{
    return CopyAttributeIn(&field, value, sizeof(T));
}

// A value out of range is not an error: it is moved to the nearer limit and the result is still
// true. False means only that value was null, and the field is then unchanged.
template <typename T> bool Clamped(T& field, const void* value, T low, T high)
{
    if (!value)
        return false;
    field = std::clamp(ValueOf<T>(value), low, high);
    return true;
}

template <typename Class> Class* As(RtsObject* object)
{
    return static_cast<Class*>(object);
}

// Draws the mean velocity as an arrow from the origin, 100 times its length, which is the way a
// particle covers in 100 milliseconds: the spray's default of 0.2 per millisecond gives an arrow
// of 20 units. The spread, on the same scale, becomes a box about the tip.
void DrawMarkerArrow(IRenderEngineUtility* utility, const CPosition& direction, const CPosition& variation)
{
    const float head[4] = {1, 1, 0, 1};
    const float shaft[4] = {0.8f, 0.8f, 0, 0.6f};
    const _Point3<float> to = direction * 100.0f;
    utility->DrawColoredArrow(_Point3<float>(0, 0, 0), to, 3.0f, 2.0f, 0.2f, head, shaft, 1);
    if (!(variation == _Point3<float>(0, 0, 0)))
    {
        const float yellow[4] = {1, 1, 0, 0.6f};
        // The small addition gives the box some thickness on axes where the variation is 0.
        utility->DrawBox(to, variation * 100.0f + _Point3<float>(0.032f, 0.032f, 0.032f), yellow);
    }
}

// Moves the version through the storage in either direction. The comparison matters only on
// loading, where a version above own is refused because its layout is not known here; older ones
// pass.
bool ReadVersion(IClassStorage* storage, CSCOVersion& version, int own)
{
    if (!version.Serialize(storage))
        return false;
    return !storage->IsLoading() || version.GetVersion() <= own;
}
} // namespace

// ==== spray ===================================================================================

SCOParticleEmitterSpray::SCOParticleEmitterSpray(const CGUID& objectGUID, const CGUID& classGUID,
                                                 ISCODescriptor* descriptor)
    : _CParticleSystem_Array(objectGUID, classGUID, descriptor)
{
    m_Direction = _Point3<float>(0, 0, 0.2f);
    m_EmitterSize = _Point3<float>(100, 100, 0);
    // Makes the first step of a new spray a long one. The unsigned difference in Run wraps: at now
    // = 5000 it is 100005000, which is then cut to one particle life, so the first step can fill
    // the system as if it had been running already.
    m_dwLastTimeStamp = 4194967296u;
}

RtsObject* SCOParticleEmitterSpray::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) SCOParticleEmitterSpray(objectGUID, classGUID, descriptor);
}

// Turns the time since the last call into births. The whole part of the sum is emitted now and the
// fraction is carried in m_fBirthError, so short frames lose nothing: with count 100, life 1000
// and steps of 16 ms, 1.6 births are owed, one is made and 0.6 kept; the next step has 2.2, makes
// two and keeps 0.2.
DWORD SCOParticleEmitterSpray::Run(DWORD now)
{
    // Mixes the time into the generator's present state. That state is not a member of the spray,
    // so the reseeding also affects later draws made elsewhere through sparkfall::Rand.
    sparkfall::Srand(std::uint32_t(sparkfall::Rand()) + now);
    // A carry above 1 means that births were refused in an earlier step. It is dropped, or the
    // debt would grow while the system is full and come out as a burst once places are free.
    if (m_fBirthError > 1.0f)
        m_fBirthError = 0;
    if (m_dwStartTime < now)
    {
        // A stored life of 0 is read as the shortest life the setter gives.
        const DWORD life = std::max<DWORD>(m_dwParticleLife, 1);
        // Unsigned subtraction stays right when the game clock wraps past 32 bits. The cap to one
        // life keeps a long pause from asking for particles that, at the mean life, would be over
        // already.
        DWORD dt = now - m_dwLastTimeStamp;
        if (dt > life)
            dt = life;
        // A birth rate of 0 means that the rate follows from the count: m_dwCount births are
        // spread over one mean life, which keeps the system about full. Any other rate is in
        // births per millisecond, so 0.05 over 16 ms gives 0.8.
        float births = m_fBirthRate == 0 ? float(m_dwCount) * float(dt) / float(life) : float(dt) * m_fBirthRate;
        births += m_fBirthError;
        // Converting a negative float to an unsigned type is undefined, so a sum that is not
        // positive becomes 0 births.
        const DWORD n = births > 0 ? DWORD(births) : 0;
        // The full sum is stored first and each birth made takes 1 off it. What remains is the
        // fraction, plus 1 for each refused birth.
        m_fBirthError = births;
        for (DWORD i = 0; i < n; ++i)
            if (EmitOne(now - DWORD(std::uint64_t(i) * dt / n)))
                m_fBirthError -= 1.0f;
        // Goes by the births asked for, and fires once a step however many there were; the
        // recycler fires once for each particle.
        if (n != 0)
            ActivateTarget(m_hStartActivator);
    }
    // Set also while the start time is still ahead, so the waiting time is not paid out as births
    // when emission begins.
    m_dwLastTimeStamp = now;
    return 0;
}

// Draws one particle in the order velocity, position, life; changing that order changes what a
// given seed produces. False means that the system is full. True means that the particle was
// handed to the base class, whose own answer is not passed on.
bool SCOParticleEmitterSpray::EmitOne(DWORD birth)
{
    if (m_dwActiveCount >= m_dwCount)
        return false;
    const _Point3<float> v = m_Direction + Spread(m_DirectionVariation);
    _Point3<float> p;
    if (m_cEmitterShape == '1')
    {
        float a, b, c;
        // Points outside the unit ball are thrown away and drawn again, which fills the ball
        // evenly; pulling them in to the surface would crowd the edge. The accepted point is then
        // stretched by the size of each axis into an ellipsoid.
        do
        {
            a = RandomSigned();
            b = RandomSigned();
            c = RandomSigned();
        } while (std::sqrt(a * a + b * b + c * c) > 1.0f);
        // The first draw goes to z and the last to x, the same order as for the box.
        p = _Point3<float>(c * m_EmitterSize.x, b * m_EmitterSize.y, a * m_EmitterSize.z);
    }
    else
    {
        // Any shape but the ellipsoid fills the box.
        const float pz = RandomSigned() * m_EmitterSize.z;
        const float py = RandomSigned() * m_EmitterSize.y;
        const float px = RandomSigned() * m_EmitterSize.x;
        p = _Point3<float>(px, py, pz);
    }
    const std::uint16_t life = DrawLife(m_dwParticleLife, m_dwParticleLifeVariation);
    // The position gets the object's full transform but the velocity only its rotation, since a
    // direction must not pick up the object's place. From here on the particle moves by its own
    // record, and moving the object does not drag it along.
    _CParticleSystem_Array::EmitParticle(m_Pos.Transform(p), m_Pos.m_Rotation * v, birth, life);
    return true;
}

void SCOParticleEmitterSpray::PreRenderCalc(DWORD now, DWORD first, DWORD end)
{
    SizedFrame(*this, now, first, end, m_fParticleSize, m_fParticleSizeVariation, m_dwColor);
}

// One routine both loads and saves, so the order of the fields is the stream's layout: version,
// own fields, then the base class. A new field needs a higher Version and a branch for older
// streams. The first transfer that fails ends the work with 0, and on loading the fields before it
// have by then been overwritten.
int SCOParticleEmitterSpray::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!ReadVersion(storage, version, Version))
    {
        if (storage->IsLoading())
            RefuseStream("SCOParticleEmitterSpray", version.GetVersion());
        return 0;
    }
    if (!Transfer(storage, m_fParticleSize) || !Transfer(storage, m_fParticleSizeVariation) ||
        !Transfer(storage, m_fBirthRate) || !Transfer(storage, m_fBirthError) || !Transfer(storage, m_dwParticleLife) ||
        !Transfer(storage, m_dwParticleLifeVariation) || !m_Direction.Serialize(storage) ||
        !m_DirectionVariation.Serialize(storage) || !m_EmitterSize.Serialize(storage) ||
        !Transfer(storage, m_cEmitterShape) || !Transfer(storage, m_dwColor))
        return 0;
    return _CParticleSystem_Array::Serialize(storage);
}

bool SCOParticleEmitterSpray::GetdwCount(void* value)
{
    return Out(value, m_dwCount);
}
bool SCOParticleEmitterSpray::SetdwCount(void* value)
{
    // The null test must come first, since ValueOf reads through the pointer. The new count then
    // goes through the base class's SetCount and is not written to the field here.
    return value && SetCount(ValueOf<DWORD>(value));
}
bool SCOParticleEmitterSpray::GetParticleSize(void* value)
{
    return Out(value, m_fParticleSize);
}
bool SCOParticleEmitterSpray::SetParticleSize(void* value)
{
    return Clamped(m_fParticleSize, value, 0.01f, 1000.0f);
}
bool SCOParticleEmitterSpray::GetParticleSizeVariation(void* value)
{
    return Out(value, m_fParticleSizeVariation);
}
bool SCOParticleEmitterSpray::SetParticleSizeVariation(void* value)
{
    return Clamped(m_fParticleSizeVariation, value, 0.0f, 1000.0f);
}
bool SCOParticleEmitterSpray::GetBirthRate(void* value)
{
    return Out(value, m_fBirthRate);
}
bool SCOParticleEmitterSpray::SetBirthRate(void* value)
{
    // The lower limit 0 is a setting of its own: it hands the rate over to count and life in Run.
    return Clamped(m_fBirthRate, value, 0.0f, 20.0f);
}
bool SCOParticleEmitterSpray::GetBirthError(void* value)
{
    return Out(value, m_fBirthError);
}
bool SCOParticleEmitterSpray::SetBirthError(void* value)
{
    // Above 1 the next emission step drops the carry anyway; the bound keeps it in that range.
    return Clamped(m_fBirthError, value, 0.0f, 1.0f);
}
bool SCOParticleEmitterSpray::GetParticleLife(void* value)
{
    return Out(value, m_dwParticleLife);
}
bool SCOParticleEmitterSpray::SetParticleLife(void* value)
{
    // The lower limit keeps Run's division valid. With both life settings at 32000 the longest
    // life drawn is 32000 + 31968 = 63968, which still fits the 16-bit field.
    return Clamped<DWORD>(m_dwParticleLife, value, 1, 32000);
}
bool SCOParticleEmitterSpray::GetParticleLifeVariation(void* value)
{
    return Out(value, m_dwParticleLifeVariation);
}
bool SCOParticleEmitterSpray::SetParticleLifeVariation(void* value)
{
    return Clamped<DWORD>(m_dwParticleLifeVariation, value, 0, 32000);
}
bool SCOParticleEmitterSpray::GetDirection(void* value)
{
    return VectorOut(value, m_Direction);
}
bool SCOParticleEmitterSpray::SetDirection(void* value)
{
    return VectorIn(m_Direction, value);
}
bool SCOParticleEmitterSpray::GetDirectionVariation(void* value)
{
    return VectorOut(value, m_DirectionVariation);
}
bool SCOParticleEmitterSpray::SetDirectionVariation(void* value)
{
    return VectorIn(m_DirectionVariation, value);
}
bool SCOParticleEmitterSpray::GetEmitterSize(void* value)
{
    return VectorOut(value, m_EmitterSize);
}
bool SCOParticleEmitterSpray::SetEmitterSize(void* value)
{
    return VectorIn(m_EmitterSize, value);
}
bool SCOParticleEmitterSpray::GetEmitterShape(void* value)
{
    return Out(value, m_cEmitterShape);
}
bool SCOParticleEmitterSpray::SetEmitterShape(void* value)
{
    // The shape is a character, not a number. A byte of value 1 lies below '0' and is therefore
    // stored as '0', the box; the ellipsoid needs the character '1', and higher values also end
    // there.
    return Clamped(m_cEmitterShape, value, '0', '1');
}
bool SCOParticleEmitterSpray::GetColor(void* value)
{
    return Out(value, m_dwColor);
}
bool SCOParticleEmitterSpray::SetColor(void* value)
{
    return In(m_dwColor, value);
}

// Static, with the object passed in, so that a derived class can chain to it just as this one
// chains to _CParticleSystem_Array through the last argument of WalkAttributes.
bool SCOParticleEmitterSpray::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                              bool withBases)
{
    using Spray = SCOParticleEmitterSpray;
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "ParticleSize", true, true, true, GetRow<&Spray::GetParticleSize>,
         SetRow<&Spray::SetParticleSize>},
        {DT_FLOAT, 1, "ParticleSizeVariation", true, true, true, GetRow<&Spray::GetParticleSizeVariation>,
         SetRow<&Spray::SetParticleSizeVariation>},
        {DT_FLOAT, 1, "BirthRate", true, true, true, GetRow<&Spray::GetBirthRate>, SetRow<&Spray::SetBirthRate>},
        {DT_FLOAT, 1, "BirthError", false, false, true, GetRow<&Spray::GetBirthError>, SetRow<&Spray::SetBirthError>},
        {DT_DWORD, 1, "ParticleLife", true, true, true, GetRow<&Spray::GetParticleLife>,
         SetRow<&Spray::SetParticleLife>},
        {DT_DWORD, 1, "ParticleLifeVariation", true, true, true, GetRow<&Spray::GetParticleLifeVariation>,
         SetRow<&Spray::SetParticleLifeVariation>},
        {DT_VECTOR, 1, "Direction", true, true, true, GetRow<&Spray::GetDirection>, SetRow<&Spray::SetDirection>},
        {DT_VECTOR, 1, "DirectionVariation", true, true, true, GetRow<&Spray::GetDirectionVariation>,
         SetRow<&Spray::SetDirectionVariation>},
        {DT_VECTOR, 1, "EmitterSize", true, true, true, GetRow<&Spray::GetEmitterSize>, SetRow<&Spray::SetEmitterSize>},
        {DT_BYTE, 1, "EmitterShape", true, true, true, GetRow<&Spray::GetEmitterShape>,
         SetRow<&Spray::SetEmitterShape>},
        {DT_DWORD, 1, "Color", true, true, true, GetRow<&Spray::GetColor>, SetRow<&Spray::SetColor>},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleEmitterSpray", object, index, out, className,
                          withBases, &_CParticleSystem_Array::ClassAttributes);
}

bool SCOParticleEmitterSpray::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts the walk at the base class, so the spray's own rows are left out.
bool SCOParticleEmitterSpray::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return _CParticleSystem_Array::ClassAttributes(this, index, out, className, true);
}

// Each cast picks the base subobject that belongs to the id before the type is lost in a void
// pointer; with several bases their addresses can differ. Other ids go straight to RtsObject, so
// an interface handled only in _CParticleSystem_Array would not be found without a case here.
bool SCOParticleEmitterSpray::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_SparkfallSystem:
        return OfferInterface(static_cast<ISCO_SparkfallSystem*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

// The volume marker is drawn before the checks; the emitter's shape and arrow need a utility, a
// device and a camera. They use the object's own coordinates, the ones EmitOne draws in before it
// applies m_Pos.
void SCOParticleEmitterSpray::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    DrawVolumeMarker(parameter);
    IRenderEngineUtility* utility = sparkfall::Utility();
    if (!utility || !sparkfall::Device() || !parameter || !parameter->GetCamera())
        return;
    const float blue[4] = {0, 0, 0.5f, 0.6f};
    // The addition keeps a flat emitter visible: the default size 100, 100, 0 is drawn with 0.32
    // in z.
    const _Point3<float> extent = m_EmitterSize + _Point3<float>(0.32f, 0.32f, 0.32f);
    // Must test the shape as EmitOne does, or the marker would show a volume other than the one
    // being filled.
    if (m_cEmitterShape == '1')
        utility->DrawEllipsoid(_Point3<float>(0, 0, 0), extent, blue, 1);
    else
        utility->DrawBox(_Point3<float>(0, 0, 0), extent, blue);
    DrawMarkerArrow(utility, m_Direction, m_DirectionVariation);
}

void SCOParticleEmitterSpray::Draw2D(ISZ_DrawSelfParameter*) {}

// ==== recycler ================================================================================

SCOParticleEmitterRecycler::SCOParticleEmitterRecycler(const CGUID& objectGUID, const CGUID& classGUID,
                                                       ISCODescriptor* descriptor)
    : _CParticleSystem_Array(objectGUID, classGUID, descriptor)
{
    m_Direction = _Point3<float>(0, 0, 1);
}

RtsObject* SCOParticleEmitterRecycler::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) SCOParticleEmitterRecycler(objectGUID, classGUID, descriptor);
}

// Adds one particle at the caller's position, or returns false when the system is full. The birth
// time is the caller's too, so a particle reported late starts out already aged and is drawn
// further along its path.
bool SCOParticleEmitterRecycler::EmitParticle(tagVector position, tagVector direction, DWORD birth)
{
    if (m_dwActiveCount >= m_dwCount)
        return false;
    const _Point3<float> v = m_Direction + Spread(m_DirectionVariation);
    // The caller's direction is added as it stands, as a world velocity, while the recycler's own
    // direction and spread are first turned by the object's rotation. The object's position plays
    // no part.
    const _Point3<float> velocity = ToPoint(direction) + m_Pos.m_Rotation * v;
    const std::uint16_t life = DrawLife(m_dwParticleLife, m_dwParticleLifeVariation);
    _CParticleSystem_Array::EmitParticle(ToPoint(position), velocity, birth, life);
    ActivateTarget(m_hStartActivator);
    return true;
}

DWORD SCOParticleEmitterRecycler::Run(DWORD)
{
    return 0;
}

bool SCOParticleEmitterRecycler::IsPosValid()
{
    return false;
}

void SCOParticleEmitterRecycler::PreRenderCalc(DWORD now, DWORD first, DWORD end)
{
    SizedFrame(*this, now, first, end, m_fParticleSize, m_fParticleSizeVariation, m_dwColor);
}

int SCOParticleEmitterRecycler::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!ReadVersion(storage, version, Version))
    {
        if (storage->IsLoading())
            RefuseStream("SCOParticleEmitterRecycler", version.GetVersion());
        return 0;
    }
    if (!Transfer(storage, m_fParticleSize) || !Transfer(storage, m_fParticleSizeVariation) ||
        !Transfer(storage, m_dwParticleLife) || !Transfer(storage, m_dwParticleLifeVariation) ||
        !m_Direction.Serialize(storage) || !m_DirectionVariation.Serialize(storage) || !Transfer(storage, m_dwColor))
        return 0;
    return _CParticleSystem_Array::Serialize(storage);
}

bool SCOParticleEmitterRecycler::GetParticleSize(void* value)
{
    return Out(value, m_fParticleSize);
}
bool SCOParticleEmitterRecycler::SetParticleSize(void* value)
{
    return Clamped(m_fParticleSize, value, 0.01f, 1000.0f);
}
bool SCOParticleEmitterRecycler::GetParticleSizeVariation(void* value)
{
    return Out(value, m_fParticleSizeVariation);
}
bool SCOParticleEmitterRecycler::SetParticleSizeVariation(void* value)
{
    return Clamped(m_fParticleSizeVariation, value, 0.0f, 1000.0f);
}
bool SCOParticleEmitterRecycler::GetParticleLife(void* value)
{
    return Out(value, m_dwParticleLife);
}
bool SCOParticleEmitterRecycler::SetParticleLife(void* value)
{
    // The range is wider than the spray's 32000, so a long life with a large variation can reach
    // the 65535 limit in DrawLife.
    return Clamped<DWORD>(m_dwParticleLife, value, 1, 50000);
}
bool SCOParticleEmitterRecycler::GetParticleLifeVariation(void* value)
{
    return Out(value, m_dwParticleLifeVariation);
}
bool SCOParticleEmitterRecycler::SetParticleLifeVariation(void* value)
{
    return Clamped<DWORD>(m_dwParticleLifeVariation, value, 0, 50000);
}
bool SCOParticleEmitterRecycler::GetDirection(void* value)
{
    return VectorOut(value, m_Direction);
}
bool SCOParticleEmitterRecycler::SetDirection(void* value)
{
    return VectorIn(m_Direction, value);
}
bool SCOParticleEmitterRecycler::GetDirectionVariation(void* value)
{
    return VectorOut(value, m_DirectionVariation);
}
bool SCOParticleEmitterRecycler::SetDirectionVariation(void* value)
{
    return VectorIn(m_DirectionVariation, value);
}
bool SCOParticleEmitterRecycler::GetColor(void* value)
{
    return Out(value, m_dwColor);
}
bool SCOParticleEmitterRecycler::SetColor(void* value)
{
    return In(m_dwColor, value);
}

bool SCOParticleEmitterRecycler::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                                 bool withBases)
{
    using Recycler = SCOParticleEmitterRecycler;
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "ParticleSize", true, true, true, GetRow<&Recycler::GetParticleSize>,
         SetRow<&Recycler::SetParticleSize>},
        {DT_FLOAT, 1, "ParticleSizeVariation", true, true, true, GetRow<&Recycler::GetParticleSizeVariation>,
         SetRow<&Recycler::SetParticleSizeVariation>},
        {DT_DWORD, 1, "ParticleLife", true, true, true, GetRow<&Recycler::GetParticleLife>,
         SetRow<&Recycler::SetParticleLife>},
        {DT_DWORD, 1, "ParticleLifeVariation", true, true, true, GetRow<&Recycler::GetParticleLifeVariation>,
         SetRow<&Recycler::SetParticleLifeVariation>},
        {DT_VECTOR, 1, "Direction", true, true, true, GetRow<&Recycler::GetDirection>, SetRow<&Recycler::SetDirection>},
        {DT_VECTOR, 1, "DirectionVariation", true, true, true, GetRow<&Recycler::GetDirectionVariation>,
         SetRow<&Recycler::SetDirectionVariation>},
        {DT_DWORD, 1, "Color", true, true, true, GetRow<&Recycler::GetColor>, SetRow<&Recycler::SetColor>},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleEmitterRecycler", object, index, out, className,
                          withBases, &_CParticleSystem_Array::ClassAttributes);
}

bool SCOParticleEmitterRecycler::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOParticleEmitterRecycler::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return _CParticleSystem_Array::ClassAttributes(this, index, out, className, true);
}

// Works as the spray's does, with one more case for the interface through which particles are fed
// in. That interface is a separate base class, so its pointer differs from the object's and the
// cast is essential.
bool SCOParticleEmitterRecycler::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    case ID_ISCO_BoundingBox:
        return OfferInterface(static_cast<ISCO_DrawSelf3D*>(this), out);
    case ID_ISCO_SparkfallSystem:
        return OfferInterface(static_cast<ISCO_SparkfallSystem*>(this), out);
    case ID_ISCO_SparkfallSystem_Recycler:
        return OfferInterface(static_cast<ISCO_SparkfallSystem_Recycler*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void SCOParticleEmitterRecycler::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// Has no emitter volume to show, since positions come from the callers; only the base marker and
// the velocity arrow are drawn.
void SCOParticleEmitterRecycler::Draw3D(ISZ_DrawSelfParameter* parameter)
{
    DrawVolumeMarker(parameter);
    IRenderEngineUtility* utility = sparkfall::Utility();
    if (!utility || !sparkfall::Device() || !parameter || !parameter->GetCamera())
        return;
    DrawMarkerArrow(utility, m_Direction, m_DirectionVariation);
}

void SCOParticleEmitterRecycler::Draw2D(ISZ_DrawSelfParameter*) {}
