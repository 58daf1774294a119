/*
 * Adjusts particles at a refresh: a modifier's RefreshData walks two parallel arrays, reading
 * birth and life from the source particles and changing position, size, phase or colour in the
 * processed ones, while the death shape writes a life of 0 back to the source. Positions and sizes
 * are added to, phases and colour channels are replaced, so the order in which modifiers run
 * affects the result. Settings arrive through attribute tables chained from class to base. They
 * are stored as a version, then the fields in fixed order, then the RtsObject part. The random
 * methods draw on one generator, which creating a colour modifier seeds again.
 */
#include "ParticleModifiers.h"

#include "SparkfallRandom.h"
#include "SparkfallStream.h"

#include <IRTS.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <ScriptTypes.h>
#include <StoredField.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
using sparkfall::ValueOf;

namespace
{
// Copies as many bytes as the field's own type has, so the field type must agree in size with the
// DT_ type named in the attribute row that uses the getter.
template <typename T> bool FieldOut(void* value, const T& field)
{
    return CopyAttributeOut(value, &field, sizeof(T));
}
template <typename T> bool FieldIn(T& field, const void* value)
{
    return CopyAttributeIn(&field, value, sizeof(T));
}
bool VectorOut(void* value, const CPosition& field)
{
    // The 12 bytes are three 4-byte floats starting at x. This relies on x, y and z lying next to
    // each other in that order, and VectorIn relies on the same layout.
    return CopyAttributeOut(value, &field.x, 12);
}
bool VectorIn(CPosition& field, const void* value)
{
    return CopyAttributeIn(&field.x, value, 12);
}
// An enumeration: values 0..last, any other stores 0.
bool EnumIn(DWORD& field, const void* value, DWORD last)
{
    // A null value reports failure and leaves the field as it was.
    if (!value)
        return false;
    const DWORD v = ValueOf<DWORD>(value);
    // With last = 2, a value of 2 is kept and a value of 3 becomes 0, so code that reads the field
    // needs to handle just 0 to last. The Serialize methods apply the same rule to loaded records,
    // which do not pass through here.
    field = v <= last ? v : 0;
    // A replaced value still counts as a successful set, so the caller cannot tell from the result
    // that 0 was stored instead.
    return true;
}

// Shared body of the Make factories. The nothrow form returns null when memory runs out instead of
// throwing, so callers of Make have to expect a null object.
template <typename C> RtsObject* Create(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return new (std::nothrow) C(objectGUID, classGUID, descriptor);
}

// Named arrays rather than literals, because NotifyRow takes the attribute name as a template
// argument and a string literal cannot be one. The text has to match the name in the row that uses
// it.
constexpr char s_Method[] = "Method";
constexpr char s_Shape[] = "Shape";

float Age(DWORD now, const CParticleSingle& p)
{
    // Unsigned subtraction keeps the age right when the clock wraps: born at 0xFFFFFFF0 and now
    // 0x10 gives 0x20, an age of 32. A birth later than now would come out as an age of about 4.29
    // billion, not as a negative one.
    return float(std::uint32_t(now - p.birth));
}

// Scales the channel at the given bit position by f and keeps it within its bits.
std::uint32_t ScaleChannel(std::uint32_t colour, int shift, float f)
{
    const float channel = float(colour & (0xFFu << shift));
    // The channel is scaled where it stands, without shifting it down, and the mask drops the
    // fraction that falls into the bits below. For shift 8, a channel of 3 is 0x300; times 0.5 it
    // is 0x180, and the mask leaves 0x100, a channel of 1. The result is therefore rounded down.
    return std::uint32_t(channel * f) & (0xFFu << shift);
}
} // namespace

// ==== base ====================================================================================

CParticleModifier::CParticleModifier(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// The default lets particles start anywhere. The death shape overrides this to refuse positions
// inside its volume.
bool CParticleModifier::EmitParticleAllowed(_Point3<float>)
{
    return true;
}

bool CParticleModifier::QueryInterface(DWORD interfaceId, void** out)
{
    // The cast selects the address of the ISCO_SparkfallModifier base within the object. A caller
    // receives an untyped pointer and will treat it as exactly that interface, so passing plain
    // this could hand out the wrong address. Other ids go to RtsObject.
    if (interfaceId == ID_ISCO_SparkfallModifier)
        return OfferInterface(static_cast<ISCO_SparkfallModifier*>(this), out);
    return RtsObject::QueryInterface(interfaceId, out);
}

bool CParticleModifier::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    // Walk() supplies the walker to use, called with the same arguments as ClassAttributes. The
    // modifiers below override this method and call their own ClassAttributes directly.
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
    // Names this class explicitly, so a call on a derived modifier skips the derived rows and
    // starts at this level, with the bases included.
    return CParticleModifier::ClassAttributes(this, index, out, className, true);
}

// The middle link of the attribute chain. It has no rows of its own, hence the null table and
// count of 0, and passes RtsObject::ClassAttributes as the next link. The modifiers name this
// function as their own next link.
bool CParticleModifier::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    return WalkAttributes(nullptr, 0, "CParticleModifier", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

// Opens a modifier's record and must run before its fields are transferred, because the result in
// stored decides which layout is read. When saving, stored is the current version; when loading,
// it is the version found in the record. Returns false if the version cannot be transferred or is
// outside minimum to own.
bool CParticleModifier::SerializeVersion(IClassStorage* storage, int own, int minimum, const char* className,
                                         int* stored)
{
    CSCOVersion version(own);
    if (!version.Serialize(storage))
        return false;
    *stored = storage->IsLoading() ? version.GetVersion() : own;
    // Both ends are refused: a newer record may have a layout this code does not know, and one
    // below the minimum has no reading branch. With own = 3 and minimum = 1, versions 1 to 3 pass
    // and 0 or 4 fail. Passing own as the minimum accepts the current version alone.
    if (*stored > own || *stored < minimum)
    {
        RtsMessage(0, "Sparkfall", "%s '%s': stored record of version %d refused", className, sparkfall::NameOf(this),
                   *stored);
        // The caller stops here before touching its fields, so a refused record leaves the
        // modifier's own settings unchanged.
        return false;
    }
    return true;
}

// ==== wind ====================================================================================

using Wind = SCOParticleModifier_Wind;

SCOParticleModifier_Wind::SCOParticleModifier_Wind(const CGUID& objectGUID, const CGUID& classGUID,
                                                   ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
    // Direction is multiplied by the squared age in milliseconds, which is why a useful default is
    // so small: after 1000 ms, 0.0002 gives a shift of 200 along y.
    m_Direction = _Point3<float>(0, 0.0002f, 0);
}

RtsObject* SCOParticleModifier_Wind::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Create<Wind>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_Wind::GetDirection(void* value)
{
    return VectorOut(value, m_Direction);
}
bool SCOParticleModifier_Wind::SetDirection(void* value)
{
    return VectorIn(m_Direction, value);
}

// Describes the settings to the attribute system by pairing a name and type with a getter and
// setter. WalkAttributes receives this table, its length, the class name and the next link,
// CParticleModifier::ClassAttributes. The other modifiers follow the same pattern, so a new
// setting needs a row here as well as a place in Serialize if it is to be stored.
bool SCOParticleModifier_Wind::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                               bool withBases)
{
    static const Attribute rows[] = {
        {DT_VECTOR, 1, "Direction", true, true, true, (GetRow<&Wind::GetDirection>), (SetRow<&Wind::SetDirection>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_Wind", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_Wind::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Shifts a particle by Direction times age squared, the path of a constant acceleration of twice
// Direction. Both arrays must hold count entries, with index i meaning the same particle in each.
void SCOParticleModifier_Wind::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                           DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        const float age = Age(now, particles[i]);
        const float a2 = age * age;
        // The shift is the full distance since birth, not the step since the last refresh. It is
        // added to what the processed position already holds, so that position must be set afresh
        // before a new pass or the shifts would pile up.
        processed[i].position[0] += m_Direction.x * a2;
        processed[i].position[1] += m_Direction.y * a2;
        processed[i].position[2] += m_Direction.z * a2;
    }
}

int SCOParticleModifier_Wind::Serialize(IClassStorage* storage)
{
    int stored = 0;
    // The order of these transfers is the record layout, for saving and loading alike. The chain
    // stops at the first failure, and 0 tells the caller that the record was not completed.
    if (!SerializeVersion(storage, Version, Version, "SCOParticleModifier_Wind", &stored) ||
        !m_Direction.Serialize(storage))
        return 0;
    // The RtsObject part ends the record, and its result becomes the result of the whole call.
    // Moving it ahead of the fields would make existing records unreadable.
    return RtsObject::Serialize(storage);
}

// ==== phase ===================================================================================

using Phase = SCOParticleModifier_Phase;

SCOParticleModifier_Phase::SCOParticleModifier_Phase(const CGUID& objectGUID, const CGUID& classGUID,
                                                     ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
}

RtsObject* SCOParticleModifier_Phase::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Create<Phase>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_Phase::GetMethod(void* value)
{
    return FieldOut(value, m_dwMethod);
}
bool SCOParticleModifier_Phase::SetMethod(void* value)
{
    // The methods are 0 for a random phase, 1 for a clock shared by the particles and 2 for a
    // clock that starts at a particle's birth.
    return EnumIn(m_dwMethod, value, 2);
}
bool SCOParticleModifier_Phase::GetPhaseCountBits(void* value)
{
    return FieldOut(value, m_dwPhaseCountBits);
}
bool SCOParticleModifier_Phase::SetPhaseCountBits(void* value)
{
    // Takes any number. RefreshData decides what it means: 0 switches the modifier off, 4 gives
    // sixteen phases and other values give four.
    return FieldIn(m_dwPhaseCountBits, value);
}
bool SCOParticleModifier_Phase::GetTime(void* value)
{
    return FieldOut(value, m_fTime);
}
bool SCOParticleModifier_Phase::SetTime(void* value)
{
    return FieldIn(m_fTime, value);
}
bool SCOParticleModifier_Phase::GetRelativeTime(void* value)
{
    return FieldOut(value, m_bRelativeTime);
}
bool SCOParticleModifier_Phase::SetRelativeTime(void* value)
{
    return FieldIn(m_bRelativeTime, value);
}

bool SCOParticleModifier_Phase::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                                bool withBases)
{
    static const Attribute rows[] = {
        {DT_PARTICLEPHASEMETHOD, 1, "Method", true, true, true, (GetRow<&Phase::GetMethod>),
         (NotifyRow<&Phase::SetMethod, s_Method>)},
        {DT_DWORD, 1, "PhaseCountBits", true, true, true, (GetRow<&Phase::GetPhaseCountBits>),
         (SetRow<&Phase::SetPhaseCountBits>)},
        {DT_FLOAT, 1, "Time", true, true, true, (GetRow<&Phase::GetTime>), (SetRow<&Phase::SetTime>)},
        {DT_BOOL, 1, "RelativeTime", true, true, true, (GetRow<&Phase::GetRelativeTime>),
         (SetRow<&Phase::SetRelativeTime>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_Phase", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_Phase::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Picks the animation phase of a particle from a random number or by dividing a clock into steps.
// The phase already in the processed entry is replaced, not added to.
void SCOParticleModifier_Phase::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                            DWORD count, DWORD)
{
    // With no phase bits the processed phases stay as they are, including those set by a modifier
    // that ran earlier.
    if (m_dwPhaseCountBits == 0)
        return;
    // The mask wraps the step number into the phase range: 15 keeps 0 to 15 and 3 keeps 0 to 3. It
    // works as a remainder because both phase counts are powers of two.
    const DWORD mask = m_dwPhaseCountBits == 4 ? 15 : 3;
    // A negative time would give steps of zero or less: the shortest step is 1 ms.
    const float time = m_fTime < 0 ? 0.0f : m_fTime;
    for (DWORD i = 0; i < count; ++i)
    {
        if (m_dwMethod == 0)
        {
            // A new number is drawn at each refresh, so the phase flickers at the refresh rate and
            // Time has no influence.
            processed[i].phase = std::uint8_t(DWORD(sparkfall::Rand()) & mask);
            continue;
        }
        // Relative time is a fraction of the particle's life: a life of 2000 and a time of 0.25
        // give steps of 501 ms. Otherwise the time is in milliseconds, so 100 gives 101. The added
        // 1 keeps the step above zero for a time or life of 0, as it is a divisor below.
        const DWORD step =
            std::max<DWORD>(1, m_bRelativeTime ? DWORD(float(particles[i].life) * time + 1.0f) : DWORD(time + 1.0f));
        // Method 1 shifts the common clock by the particle's index so that neighbours do not
        // change phase together; a particle that moves to another index jumps in phase. Method 2
        // uses the age, so particles start at phase 0.
        const DWORD clock = m_dwMethod == 1 ? now + 4624u * i : std::uint32_t(now - particles[i].birth);
        // With a step of 101 and four phases, a clock of 250 gives step 2 and phase 2, while a
        // clock of 450 gives step 4, which wraps to phase 0.
        processed[i].phase = std::uint8_t((clock / step) & mask);
    }
}

int SCOParticleModifier_Phase::Serialize(IClassStorage* storage)
{
    int stored = 0;
    if (!SerializeVersion(storage, Version, 1, "SCOParticleModifier_Phase", &stored))
        return 0;
    // The method goes through a local so that a loaded number can be checked before it reaches the
    // field. When saving, the local simply carries the current value out.
    DWORD method = m_dwMethod;
    if (!Transfer(storage, method) || !Transfer(storage, m_dwPhaseCountBits))
        return 0;
    // Version 1 records hold the time as a whole number and have no relative flag. Reading them as
    // the current layout would take the bits of an integer for a float and shift everything after
    // it.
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
    // An unknown method in the record falls back to 0, as in SetMethod.
    if (storage->IsLoading())
        m_dwMethod = method <= 2 ? method : 0;
    return RtsObject::Serialize(storage);
}

// ==== size ====================================================================================

using Size = SCOParticleModifier_Size;

SCOParticleModifier_Size::SCOParticleModifier_Size(const CGUID& objectGUID, const CGUID& classGUID,
                                                   ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
}

RtsObject* SCOParticleModifier_Size::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Create<Size>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_Size::GetMethod(void* value)
{
    return FieldOut(value, m_dwMethod);
}
bool SCOParticleModifier_Size::SetMethod(void* value)
{
    // Method 0 adds a random size, 1 pulses on a clock shared by the particles and 2 pulses with
    // the particle's age.
    return EnumIn(m_dwMethod, value, 2);
}
bool SCOParticleModifier_Size::GetTime(void* value)
{
    return FieldOut(value, m_fTime);
}
bool SCOParticleModifier_Size::SetTime(void* value)
{
    return FieldIn(m_fTime, value);
}
bool SCOParticleModifier_Size::GetRelativeTime(void* value)
{
    return FieldOut(value, m_bRelativeTime);
}
bool SCOParticleModifier_Size::SetRelativeTime(void* value)
{
    return FieldIn(m_bRelativeTime, value);
}
bool SCOParticleModifier_Size::GetAddSize(void* value)
{
    return FieldOut(value, m_fAddSize);
}
bool SCOParticleModifier_Size::SetAddSize(void* value)
{
    return FieldIn(m_fAddSize, value);
}

bool SCOParticleModifier_Size::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                               bool withBases)
{
    static const Attribute rows[] = {
        {DT_PARTICLESIZEMETHOD, 1, "Method", true, true, true, (GetRow<&Size::GetMethod>),
         (NotifyRow<&Size::SetMethod, s_Method>)},
        {DT_FLOAT, 1, "Time", true, true, true, (GetRow<&Size::GetTime>), (SetRow<&Size::SetTime>)},
        {DT_BOOL, 1, "RelativeTime", true, true, true, (GetRow<&Size::GetRelativeTime>),
         (SetRow<&Size::SetRelativeTime>)},
        {DT_FLOAT, 1, "AddSize", true, true, true, (GetRow<&Size::GetAddSize>), (SetRow<&Size::SetAddSize>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_Size", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_Size::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Adds between zero and AddSize to the processed size, either at random or as an even rise and
// fall over a period. A negative AddSize shrinks the particle instead.
void SCOParticleModifier_Size::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                           DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        if (m_dwMethod == 0)
        {
            // The remainder gives 1024 even steps from 0 to just under 1: 512 with an AddSize of
            // 10 adds 5. It is drawn anew at each refresh, so the size jitters and the time
            // settings are not used.
            processed[i].size += float(sparkfall::Rand() % 1024) / 1024.0f * m_fAddSize;
            continue;
        }
        // The added 1 gives a particle with a life of 0 a usable relative period. The absolute
        // period has no such addition and relies on the check that follows, which also catches a
        // value that is not a number.
        float period = m_bRelativeTime ? float(particles[i].life) * m_fTime + 1.0f : m_fTime;
        // A period of zero or less (a stored record) pulses with the shortest period.
        if (!(period > 0))
            period = 1.0f;
        // Method 1 offsets the clock by index so that the particles do not pulse in step. Method 2
        // reads the age as signed, so a birth slightly later than now gives a small negative clock
        // rather than one of about 4.29 billion.
        const float clock =
            m_dwMethod == 1 ? float(now + 4624u * i) : float(std::int32_t(std::uint32_t(now - particles[i].birth)));
        const float f = clock / period;
        const float frac = f - std::trunc(f);
        // A triangle wave: the fraction rises to 0.5 and is mirrored after that, and the factor 2
        // brings the peak to the full AddSize. At an age of 750 with a period of 1000 and an
        // AddSize of 10, the fraction is 0.75, mirrored to 0.25, which adds 5.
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
    // Version 1 stored a whole-number time without the relative flag, so the flag is set to false
    // to keep the time absolute. AddSize follows in both layouts and is read after the branches
    // join.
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

SCOParticleModifier_DeathShape::SCOParticleModifier_DeathShape(const CGUID& objectGUID, const CGUID& classGUID,
                                                               ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
    // Size is measured from the centre to the side, so this default is a box 200 units wide along
    // each axis.
    m_Size = _Point3<float>(100, 100, 100);
}

RtsObject* SCOParticleModifier_DeathShape::Make(const CGUID& objectGUID, const CGUID& classGUID,
                                                ISCODescriptor* descriptor)
{
    return Create<DeathShape>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_DeathShape::GetSize(void* value)
{
    return VectorOut(value, m_Size);
}
bool SCOParticleModifier_DeathShape::SetSize(void* value)
{
    return VectorIn(m_Size, value);
}
bool SCOParticleModifier_DeathShape::GetPlane(void* value)
{
    return VectorOut(value, m_Plane);
}
bool SCOParticleModifier_DeathShape::SetPlane(void* value)
{
    return VectorIn(m_Plane, value);
}
bool SCOParticleModifier_DeathShape::GetMethod(void* value)
{
    return FieldOut(value, m_dwMethod);
}
bool SCOParticleModifier_DeathShape::SetMethod(void* value)
{
    // Method 0 blocks new particles inside the shape, 1 kills particles that enter it and 2 does
    // both. The split is made by the early returns in EmitParticleAllowed and RefreshData.
    return EnumIn(m_dwMethod, value, 2);
}
bool SCOParticleModifier_DeathShape::GetShape(void* value)
{
    return FieldOut(value, m_dwShape);
}
bool SCOParticleModifier_DeathShape::SetShape(void* value)
{
    // Shape 1 is an ellipsoid and 0 is a box aligned with the axes.
    return EnumIn(m_dwShape, value, 1);
}

bool SCOParticleModifier_DeathShape::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                                     bool withBases)
{
    static const Attribute rows[] = {
        {DT_VECTOR, 1, "Size", true, true, true, (GetRow<&DeathShape::GetSize>), (SetRow<&DeathShape::SetSize>)},
        {DT_VECTOR, 1, "Plane", true, true, true, (GetRow<&DeathShape::GetPlane>), (SetRow<&DeathShape::SetPlane>)},
        {DT_DEATHSHAPEMETHOD, 1, "Method", true, true, true, (GetRow<&DeathShape::GetMethod>),
         (NotifyRow<&DeathShape::SetMethod, s_Method>)},
        {DT_DEATHSHAPE, 1, "Shape", true, true, true, (GetRow<&DeathShape::GetShape>),
         (NotifyRow<&DeathShape::SetShape, s_Shape>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_DeathShape", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_DeathShape::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Tests a point against the volume centred on the object's own position; the object's rotation
// plays no part. The three sizes must be above zero, which both callers check first, because the
// ellipsoid divides by them. Points exactly on the surface of the box or ellipsoid count as
// outside.
bool SCOParticleModifier_DeathShape::Inside(const _Point3<float>& q) const
{
    const _Point3<float>& c = m_Pos.m_Translation;
    // A plane of zero switches this cut off. Otherwise the point must lie beyond a plane whose
    // distance from the centre is 1 divided by the vector's length: (0, 0, 0.01) puts it 100 units
    // up in z, so an offset of 50 gives 0.5 and is outside, while 150 gives 1.5 and goes on to the
    // shape test.
    if (!(m_Plane == _Point3<float>(0, 0, 0)) && (q - c).Dot(m_Plane) < 1.0f)
        return false;
    const _Point3<float> d = q - c;
    if (m_dwShape == 1)
    {
        // Dividing by the sizes turns the ellipsoid into a sphere of radius 1. With sizes of 100,
        // an offset of (60, 60, 60) sums to 1.08 and is outside, although the box of the same size
        // contains it.
        const float x = d.x / m_Size.x, y = d.y / m_Size.y, z = d.z / m_Size.z;
        return x * x + y * y + z * z < 1.0f;
    }
    return std::fabs(d.x) < m_Size.x && std::fabs(d.y) < m_Size.y && std::fabs(d.z) < m_Size.z;
}

void SCOParticleModifier_DeathShape::RefreshData(CParticleSingleProcessed* processed, DWORD, CParticleSingle* particles,
                                                 DWORD count, DWORD)
{
    // A size of zero or less on one axis disables the shape, and method 0 acts at emission alone.
    if (!(m_Size.x > 0 && m_Size.y > 0 && m_Size.z > 0) || m_dwMethod == 0)
        return;
    // The test uses the processed position, so shifts from modifiers that ran earlier in the pass
    // count. The life of 0 is written to the source particle and is visible to later modifiers: a
    // fade with relative time then treats the particle as fully faded.
    for (DWORD i = 0; i < count; ++i)
        if (Inside(_Point3<float>(processed[i].position[0], processed[i].position[1], processed[i].position[2])))
            particles[i].life = 0;
}

// The counterpart of RefreshData for particles about to start. A disabled shape and method 1 let
// them through; methods 0 and 2 refuse positions inside the volume.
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
    // Method and shape were read straight into the fields, so values outside their range are
    // replaced by 0 once the record has been read.
    if (storage->IsLoading())
    {
        m_dwMethod = m_dwMethod <= 2 ? m_dwMethod : 0;
        m_dwShape = m_dwShape <= 1 ? m_dwShape : 0;
    }
    return RtsObject::Serialize(storage);
}

// ==== colour ==================================================================================

using Color = SCOParticleModifier_Color;

SCOParticleModifier_Color::SCOParticleModifier_Color(const CGUID& objectGUID, const CGUID& classGUID,
                                                     ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
    // The seed is the time in whole seconds. It goes to the generator that the random phase and
    // size methods also draw from, so creating a colour modifier restarts their sequence too.
    sparkfall::Srand(std::uint32_t(std::time(nullptr)));
}

RtsObject* SCOParticleModifier_Color::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Create<Color>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_Color::GetMethod(void* value)
{
    return FieldOut(value, m_dwMethod);
}
bool SCOParticleModifier_Color::SetMethod(void* value)
{
    // Method 1 gives random colours, 2 blends from StartColor to EndColor, and 0 brightens from
    // StartColor without using EndColor.
    return EnumIn(m_dwMethod, value, 2);
}
bool SCOParticleModifier_Color::GetStartColor(void* value)
{
    return FieldOut(value, m_dwStartColor);
}
bool SCOParticleModifier_Color::SetStartColor(void* value)
{
    return FieldIn(m_dwStartColor, value);
}
bool SCOParticleModifier_Color::GetEndColor(void* value)
{
    return FieldOut(value, m_dwEndColor);
}
bool SCOParticleModifier_Color::SetEndColor(void* value)
{
    return FieldIn(m_dwEndColor, value);
}

bool SCOParticleModifier_Color::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                                bool withBases)
{
    static const Attribute rows[] = {
        {DT_PARTICLECOLORMETHOD, 1, "Method", true, true, true, (GetRow<&Color::GetMethod>),
         (NotifyRow<&Color::SetMethod, s_Method>)},
        {DT_DWORD, 1, "StartColor", true, true, true, (GetRow<&Color::GetStartColor>), (SetRow<&Color::SetStartColor>)},
        {DT_DWORD, 1, "EndColor", true, true, true, (GetRow<&Color::GetEndColor>), (SetRow<&Color::SetEndColor>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_Color", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_Color::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Replaces the colour in the processed entry. Methods 0 and 2 keep its top byte and set the three
// lower channels, while method 1 also sets the top byte to full. A fade that works on those lower
// channels is lost if this modifier runs after it.
void SCOParticleModifier_Color::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                            DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        std::uint32_t& colour = processed[i].colour;
        const CParticleSingle& p = particles[i];
        // Kept as an integer for the growing method; the unsigned difference stays right when the
        // clock wraps.
        const std::uint32_t age = std::uint32_t(now - p.birth);
        if (m_dwMethod == 1)
        {
            // Chooses one of three mixes at each refresh. 0 uses the random bits for all three
            // lower channels, 1 gives pure shades of the channel at bits 16 to 23, and 2 combines
            // two random numbers in that channel, which favours higher values there.
            const int k = sparkfall::Rand() % 3;
            // In mix 1 the low byte of this number becomes the channel at bit 16: 0x123456 with
            // 0xFF00 set is 0x12FF56, and shifted by 16 in 32 bits it is 0xFF560000. The forced
            // 0xFF byte lands in the top byte.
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
            // The share of life used up, 0 at birth and 1 at the end. A life of 0 takes the end
            // colour directly and avoids the division.
            const float t = p.life ? float(age) / float(p.life) : 1.0f;
            std::uint32_t rgb = 0;
            for (int shift = 0; shift <= 16; shift += 8)
            {
                // Both ends stay at their bit position, so the blend needs no shifting. For bit 8,
                // a start of 0 and an end of 200 (51200 in place) at a quarter of the life give
                // 12800, which is 50 in that channel.
                const float start = float(m_dwStartColor & (0xFFu << shift));
                const float end = float(m_dwEndColor & (0xFFu << shift));
                const float value = start + (end - start) * t;
                // A particle older than its life can push a falling channel below zero, and
                // converting a negative float to unsigned is undefined, hence the test. The mask
                // removes fraction bits that belong to the channel below.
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
                // The 64-bit product cannot wrap, so the limit of 255 in the next step sees the
                // true value. With a start of 10, a life of 100 and an age of 50, the channel
                // grows by 2 per millisecond to 110; at an age of 200 it would be 410 and is held
                // at 255.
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
    // The same range rule as SetMethod, applied after loading because the record was read straight
    // into the field.
    if (storage->IsLoading())
        m_dwMethod = m_dwMethod <= 2 ? m_dwMethod : 0;
    return RtsObject::Serialize(storage);
}

// ==== drag ====================================================================================

using Drag = SCOParticleModifier_Drag;

SCOParticleModifier_Drag::SCOParticleModifier_Drag(const CGUID& objectGUID, const CGUID& classGUID,
                                                   ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
}

RtsObject* SCOParticleModifier_Drag::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Create<Drag>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_Drag::GetReferenceObject(void* value)
{
    return HandleOut(value, m_hReferenceObject);
}
bool SCOParticleModifier_Drag::SetReferenceObject(void* value)
{
    return HandleIn(m_hReferenceObject, value);
}
bool SCOParticleModifier_Drag::GetOffset(void* value)
{
    return VectorOut(value, m_Offset);
}
bool SCOParticleModifier_Drag::SetOffset(void* value)
{
    return VectorIn(m_Offset, value);
}
bool SCOParticleModifier_Drag::GetRefObjectSourcePos(void* value)
{
    return VectorOut(value, m_RefObjectSourcePos);
}
bool SCOParticleModifier_Drag::SetRefObjectSourcePos(void* value)
{
    return VectorIn(m_RefObjectSourcePos, value);
}
bool SCOParticleModifier_Drag::GetInitDone(void* value)
{
    return FieldOut(value, m_bInitDone);
}
bool SCOParticleModifier_Drag::SetInitDone(void* value)
{
    // Setting this to false makes the next refresh take the reference's current position as the
    // new origin.
    return FieldIn(m_bInitDone, value);
}

bool SCOParticleModifier_Drag::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                               bool withBases)
{
    static const Attribute rows[] = {
        {DT_SCO, 1, "ReferenceObject", true, true, true, (GetRow<&Drag::GetReferenceObject>),
         (SetRow<&Drag::SetReferenceObject>)},
        {DT_VECTOR, 1, "Offset", true, true, true, (GetRow<&Drag::GetOffset>), (SetRow<&Drag::SetOffset>)},
        {DT_VECTOR, 1, "RefObjectSourcePos", false, false, true, (GetRow<&Drag::GetRefObjectSourcePos>),
         (SetRow<&Drag::SetRefObjectSourcePos>)},
        {DT_BOOL, 1, "InitDone", false, false, true, (GetRow<&Drag::GetInitDone>), (SetRow<&Drag::SetInitDone>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_Drag", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_Drag::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Moves the particles by one common shift: how far the reference object has travelled since its
// origin was recorded, plus Offset. Neither age nor birth matters, so old and new particles move
// alike.
void SCOParticleModifier_Drag::RefreshData(CParticleSingleProcessed* processed, DWORD, CParticleSingle*, DWORD count,
                                           DWORD)
{
    void* part = nullptr;
    // Without a reference, or if it does not offer the position interface, the particles stay
    // where they are and nothing has to be released.
    if (m_hReferenceObject.IsNull() || !m_hReferenceObject.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return;
    auto* reference = static_cast<ISCO_RtsObject*>(part);
    const _CCoordSystem<float>* pos = reference->GetPos();
    if (pos)
    {
        // The origin is taken at the first refresh that finds a position, so the reference's
        // displacement starts at zero and the particles do not jump by its world position.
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
    // Stands outside the position check so that the interface obtained above is given back even
    // when the reference has no position.
    reference->ReleaseInterface();
}

int SCOParticleModifier_Drag::Serialize(IClassStorage* storage)
{
    int stored = 0;
    // The origin and its flag are stored with the settings, so a loaded modifier goes on measuring
    // from the same origin instead of taking a new one.
    if (!SerializeVersion(storage, Version, Version, "SCOParticleModifier_Drag", &stored) ||
        !m_hReferenceObject.Serialize(storage) || !m_Offset.Serialize(storage) ||
        !m_RefObjectSourcePos.Serialize(storage) || !Transfer(storage, m_bInitDone))
        return 0;
    return RtsObject::Serialize(storage);
}

// ==== orbit ===================================================================================

using Orbit = SCOParticleModifier_Orbit;

SCOParticleModifier_Orbit::SCOParticleModifier_Orbit(const CGUID& objectGUID, const CGUID& classGUID,
                                                     ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
}

RtsObject* SCOParticleModifier_Orbit::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Create<Orbit>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_Orbit::GetCircleRadius(void* value)
{
    return FieldOut(value, m_fCircleRadius);
}
bool SCOParticleModifier_Orbit::SetCircleRadius(void* value)
{
    return FieldIn(m_fCircleRadius, value);
}
bool SCOParticleModifier_Orbit::GetSpeed(void* value)
{
    return FieldOut(value, m_fSpeed);
}
bool SCOParticleModifier_Orbit::SetSpeed(void* value)
{
    return FieldIn(m_fSpeed, value);
}
bool SCOParticleModifier_Orbit::GetUpDownMovement(void* value)
{
    return FieldOut(value, m_fUpDownMovement);
}
bool SCOParticleModifier_Orbit::SetUpDownMovement(void* value)
{
    return FieldIn(m_fUpDownMovement, value);
}
bool SCOParticleModifier_Orbit::GetRadiusEnlargement(void* value)
{
    return FieldOut(value, m_fRadiusEnlargement);
}
bool SCOParticleModifier_Orbit::SetRadiusEnlargement(void* value)
{
    return FieldIn(m_fRadiusEnlargement, value);
}

bool SCOParticleModifier_Orbit::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                                bool withBases)
{
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "CircleRadius", true, true, true, (GetRow<&Orbit::GetCircleRadius>),
         (SetRow<&Orbit::SetCircleRadius>)},
        {DT_FLOAT, 1, "Speed", true, true, true, (GetRow<&Orbit::GetSpeed>), (SetRow<&Orbit::SetSpeed>)},
        {DT_FLOAT, 1, "UpDownMovement", true, true, true, (GetRow<&Orbit::GetUpDownMovement>),
         (SetRow<&Orbit::SetUpDownMovement>)},
        {DT_FLOAT, 1, "RadiusEnlargement", true, true, true, (GetRow<&Orbit::GetRadiusEnlargement>),
         (SetRow<&Orbit::SetRadiusEnlargement>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_Orbit", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_Orbit::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Moves a particle on a circle around the position it already has, with a radius and height that
// change evenly with age. The place on the circle follows from the age alone, so nothing is kept
// between refreshes.
void SCOParticleModifier_Orbit::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                            DWORD count, DWORD)
{
    for (DWORD i = 0; i < count; ++i)
    {
        const float age = Age(now, particles[i]);
        // With a radius of 100 and an enlargement of 0.01, a particle aged 1000 ms circles at 110.
        // A negative enlargement draws it inward, and past zero it continues on the opposite side.
        const float r = m_fCircleRadius + age * m_fRadiusEnlargement;
        // Speed is in radians per millisecond, so 0.001 turns one radian in a second and a
        // negative speed turns the other way. The product is taken in double to keep the angle
        // fine when it grows large.
        const double angle = double(age) * double(m_fSpeed);
        // Sine on x and cosine on y put a new particle at the full radius along y, not at the
        // centre.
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

SCOParticleModifier_Fade::SCOParticleModifier_Fade(const CGUID& objectGUID, const CGUID& classGUID,
                                                   ISCODescriptor* descriptor)
    : CParticleModifier(objectGUID, classGUID, descriptor)
{
}

RtsObject* SCOParticleModifier_Fade::Make(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    return Create<Fade>(objectGUID, classGUID, descriptor);
}

bool SCOParticleModifier_Fade::GetFadingStartTime(void* value)
{
    return FieldOut(value, m_fFadingStartTime);
}
bool SCOParticleModifier_Fade::SetFadingStartTime(void* value)
{
    return FieldIn(m_fFadingStartTime, value);
}
bool SCOParticleModifier_Fade::GetRelativeTime(void* value)
{
    return FieldOut(value, m_bRelativeTime);
}
bool SCOParticleModifier_Fade::SetRelativeTime(void* value)
{
    return FieldIn(m_bRelativeTime, value);
}

bool SCOParticleModifier_Fade::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                               bool withBases)
{
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "FadingStartTime", true, true, true, (GetRow<&Fade::GetFadingStartTime>),
         (SetRow<&Fade::SetFadingStartTime>)},
        {DT_BOOL, 1, "RelativeTime", true, true, true, (GetRow<&Fade::GetRelativeTime>),
         (SetRow<&Fade::SetRelativeTime>)},
    };
    return WalkAttributes(rows, DWORD(std::size(rows)), "SCOParticleModifier_Fade", object, index, out, className,
                          withBases, &CParticleModifier::ClassAttributes);
}

bool SCOParticleModifier_Fade::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Leaves a particle alone until its fade starts, then takes it to fully faded at the end of its
// life. How the fade changes the colour depends on blendMode. It scales the colour found in the
// processed entry for modes other than 3, so a colour modifier should run before it.
void SCOParticleModifier_Fade::RefreshData(CParticleSingleProcessed* processed, DWORD now, CParticleSingle* particles,
                                           DWORD count, DWORD blendMode)
{
    for (DWORD i = 0; i < count; ++i)
    {
        const CParticleSingle& p = particles[i];
        const float age = Age(now, p);
        const float life = float(p.life);
        // Relative time is a fraction of the life: 0.75 of 2000 starts at 1500. Absolute time is
        // in milliseconds and rounded to the nearest whole one.
        const float start =
            m_bRelativeTime ? std::trunc(life * m_fFadingStartTime) : std::trunc(m_fFadingStartTime + 0.5f);
        if (age < start)
            continue;
        const float span = life - start;
        // The faded share: with a start at 1500 and a life of 2000, an age of 1750 gives 0.5. If
        // the start lies at or beyond the end of the life there is no span to divide by, and the
        // particle is fully faded as soon as the start is reached.
        float x = span > 0 ? (m_bRelativeTime ? (age - start) : (age - m_fFadingStartTime)) / span : 1.0f;
        // The share leaves 0 to 1 when a particle outlives its life, or slightly when an absolute
        // start was rounded down: 100.4 starts at 100, where the difference is -0.4. The limit
        // keeps the factors below from going negative.
        x = std::clamp(x, 0.0f, 1.0f);
        std::uint32_t& colour = processed[i].colour;
        // Mode 1 fades through the top byte and keeps the other channels: 200 at a share of 0.25
        // becomes 150. Modes other than 1 and 3 darken the three lower channels toward black, and
        // their top byte comes out as 0 because just those three are put together again.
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
    // Versions 1 and 2 share a layout with a whole-number start time and no relative flag. The
    // value is taken as absolute milliseconds, which the cleared flag states.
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
