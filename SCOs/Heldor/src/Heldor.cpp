// The player object: construction, the interface parts, the attribute table, the stored form,
// copying and the factory.
#include "Heldor.h"

#include <IRTS.h>
#include <ISZ_DrawSelfParameter.h>
#include <ISystemValue.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

// Sets up the player on top of the physical object, publishes its settings as named attributes,
// and loads, stores and copies them. The row table ties attribute names to getters and setters;
// the attribute queries and the copy both walk it, while the stored form has its own fixed order.
// Player and character take turns: activating one deactivates the other, with the camera locked or
// unlocked on the way. The factory creates the objects and, after initialisation, fills the frame
// time pointer that they share.
const DWORD* Heldor::m_pdwFrameTime = nullptr;
bool Heldor::sm_bFlightBitBefore = false;

namespace
{
using P3 = _Point3<float>;
constexpr float kPi = 3.14159265f;
const char* const s_Groups[] = {"Special", nullptr};
// {3407E0E1-4C3B-11D4-A1E9-008048DB379B}
constexpr GUID kFrameDeltaValue = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

// A downcast without a check: rows get a plain RtsObject, so they may be used on a Heldor and on
// nothing else.
Heldor* Self(RtsObject* object)
{
    return static_cast<Heldor*>(object);
}

// Row accessors over the tuning values, by their member of the tuning record.
template <auto Heldor::CTuning::*Field> bool GetTuning(RtsObject* o, void* v)
{
    // Each tuning member makes its own instance of this function, so a row can hold a plain
    // function pointer. The size comes from the member, so the type named in the row must be just
    // as large: DT_VECTOR for the three floats of EyeOffset, for instance.
    return CopyAttributeOut(v, &(Self(o)->m_T.*Field), sizeof(Self(o)->m_T.*Field));
}
template <auto Heldor::CTuning::*Field> bool SetTuning(RtsObject* o, void* v)
{
    // Writes straight into the tuning record; unlike the Character2 and FirstPersonCamera rows, no
    // setter of the class runs.
    return CopyAttributeIn(&(Self(o)->m_T.*Field), v, sizeof(Self(o)->m_T.*Field));
}
using T = Heldor::CTuning;
// A row's position is its attribute index, so inserting or moving a row shifts the indices after
// it. Character2 stands before FirstPersonCamera, which matters to the copy: it goes through the
// rows in this order.
const Attribute s_Rows[] = {
    {DT_SCO, 1, "Character2", true, true, true, GetRow<Heldor, &Heldor::GetCharacter2>,
     NotifyRow<Heldor, &Heldor::SetCharacter2, "Character2">},
    {DT_SCO, 1, "CurrentMaster", false, false, true, GetRow<&Heldor::m_hCurrentMaster>,
     SetRow<&Heldor::m_hCurrentMaster>},
    {DT_SCO, 1, "LastMaster", false, false, true, GetRow<&Heldor::m_hLastMaster>, SetRow<&Heldor::m_hLastMaster>},
    {DT_BOOL, 1, "AllowTrueFlight", true, true, true, GetRow<&Heldor::m_bAllowTrueFlight>,
     SetRow<&Heldor::m_bAllowTrueFlight>},
    {DT_BOOL, 1, "FirstPersonCamera", true, true, true, GetRow<Heldor, &Heldor::GetFirstPersonCamera>,
     NotifyRow<Heldor, &Heldor::SetFirstPersonCamera, "FirstPersonCamera">},
    {DT_FLOAT, 1, "RotationYBounder", true, true, true, GetTuning<&T::RotationYBounder>,
     SetTuning<&T::RotationYBounder>},
    {DT_DWORD, 1, "AccelerateNSlowdownStepsWalk", true, true, true, GetTuning<&T::AccelerateNSlowdownStepsWalk>,
     SetTuning<&T::AccelerateNSlowdownStepsWalk>},
    {DT_DWORD, 1, "AccelerateNSlowdownStepsSneak", true, true, true, GetTuning<&T::AccelerateNSlowdownStepsSneak>,
     SetTuning<&T::AccelerateNSlowdownStepsSneak>},
    {DT_DWORD, 1, "AccelerateNSlowdownStepsRun", true, true, true, GetTuning<&T::AccelerateNSlowdownStepsRun>,
     SetTuning<&T::AccelerateNSlowdownStepsRun>},
    {DT_FLOAT, 1, "ForwardSpeedSlowdownFactor", true, true, true, GetTuning<&T::ForwardSpeedSlowdownFactor>,
     SetTuning<&T::ForwardSpeedSlowdownFactor>},
    {DT_FLOAT, 1, "SideSpeedSlowdownFactor", true, true, true, GetTuning<&T::SideSpeedSlowdownFactor>,
     SetTuning<&T::SideSpeedSlowdownFactor>},
    {DT_FLOAT, 1, "RotationSpeedSlowdownFactor", true, true, true, GetTuning<&T::RotationSpeedSlowdownFactor>,
     SetTuning<&T::RotationSpeedSlowdownFactor>},
    {DT_FLOAT, 1, "MaxForwardSpeedSneak", true, true, true, GetTuning<&T::MaxForwardSpeedSneak>,
     SetTuning<&T::MaxForwardSpeedSneak>},
    {DT_FLOAT, 1, "MaxForwardSpeedWalk", true, true, true, GetTuning<&T::MaxForwardSpeedWalk>,
     SetTuning<&T::MaxForwardSpeedWalk>},
    {DT_FLOAT, 1, "MaxForwardSpeedRun", true, true, true, GetTuning<&T::MaxForwardSpeedRun>,
     SetTuning<&T::MaxForwardSpeedRun>},
    {DT_FLOAT, 1, "MaxForwardStepLengthSneak", true, true, true, GetTuning<&T::MaxForwardStepLengthSneak>,
     SetTuning<&T::MaxForwardStepLengthSneak>},
    {DT_FLOAT, 1, "MaxForwardStepLengthWalk", true, true, true, GetTuning<&T::MaxForwardStepLengthWalk>,
     SetTuning<&T::MaxForwardStepLengthWalk>},
    {DT_FLOAT, 1, "MaxForwardStepLengthRun", true, true, true, GetTuning<&T::MaxForwardStepLengthRun>,
     SetTuning<&T::MaxForwardStepLengthRun>},
    {DT_FLOAT, 1, "MaxBackwardSpeedSneak", true, true, true, GetTuning<&T::MaxBackwardSpeedSneak>,
     SetTuning<&T::MaxBackwardSpeedSneak>},
    {DT_FLOAT, 1, "MaxBackwardSpeedWalk", true, true, true, GetTuning<&T::MaxBackwardSpeedWalk>,
     SetTuning<&T::MaxBackwardSpeedWalk>},
    {DT_FLOAT, 1, "MaxBackwardSpeedRun", true, true, true, GetTuning<&T::MaxBackwardSpeedRun>,
     SetTuning<&T::MaxBackwardSpeedRun>},
    {DT_DWORD, 1, "HeadbobStepTime", true, true, true, GetTuning<&T::HeadbobStepTime>, SetTuning<&T::HeadbobStepTime>},
    {DT_DWORD, 1, "HeadbobSlowdownTime", true, true, true, GetTuning<&T::HeadbobSlowdownTime>,
     SetTuning<&T::HeadbobSlowdownTime>},
    {DT_FLOAT, 1, "MaxStrafeSpeedSneak", true, true, true, GetTuning<&T::MaxStrafeSpeedSneak>,
     SetTuning<&T::MaxStrafeSpeedSneak>},
    {DT_FLOAT, 1, "MaxStrafeSpeedWalk", true, true, true, GetTuning<&T::MaxStrafeSpeedWalk>,
     SetTuning<&T::MaxStrafeSpeedWalk>},
    {DT_FLOAT, 1, "MaxStrafeSpeedRun", true, true, true, GetTuning<&T::MaxStrafeSpeedRun>,
     SetTuning<&T::MaxStrafeSpeedRun>},
    {DT_FLOAT, 1, "MaxRotationSpeedX", true, true, true, GetTuning<&T::MaxRotationSpeedX>,
     SetTuning<&T::MaxRotationSpeedX>},
    {DT_FLOAT, 1, "MaxRotationSpeedY", true, true, true, GetTuning<&T::MaxRotationSpeedY>,
     SetTuning<&T::MaxRotationSpeedY>},
    {DT_FLOAT, 1, "MaxHeadBobbingAmplitudeUpDown", true, true, true, GetTuning<&T::MaxHeadBobbingAmplitudeUpDown>,
     SetTuning<&T::MaxHeadBobbingAmplitudeUpDown>},
    {DT_FLOAT, 1, "MaxHeadBobbingAmplitudeLR", true, true, true, GetTuning<&T::MaxHeadBobbingAmplitudeLR>,
     SetTuning<&T::MaxHeadBobbingAmplitudeLR>},
    {DT_FLOAT, 1, "MaxHeadRollingAmplitude", true, true, true, GetTuning<&T::MaxHeadRollingAmplitude>,
     SetTuning<&T::MaxHeadRollingAmplitude>},
    {DT_FLOAT, 1, "BoundingSphereRadius", true, true, true, GetTuning<&T::BoundingSphereRadius>,
     SetTuning<&T::BoundingSphereRadius>},
    {DT_FLOAT, 1, "FOV", true, true, true, GetTuning<&T::FOV>, SetTuning<&T::FOV>},
    {DT_VECTOR, 1, "EyeOffset", false, false, true, GetTuning<&T::EyeOffset>, SetTuning<&T::EyeOffset>},
    {DT_FLOAT, 1, "ClickRange", true, true, true, GetTuning<&T::ClickRange>, SetTuning<&T::ClickRange>},
    {DT_FLOAT, 1, "RollOverRange", true, true, true, GetTuning<&T::RollOverRange>, SetTuning<&T::RollOverRange>},
    {DT_FLOAT, 1, "AirControlFactor", true, true, true, GetTuning<&T::AirControlFactor>,
     SetTuning<&T::AirControlFactor>},
    {DT_FLOAT, 1, "JumpHeightSneak", true, true, true, GetTuning<&T::JumpHeightSneak>, SetTuning<&T::JumpHeightSneak>},
    {DT_FLOAT, 1, "JumpHeightWalk", true, true, true, GetTuning<&T::JumpHeightWalk>, SetTuning<&T::JumpHeightWalk>},
    {DT_FLOAT, 1, "JumpHeightRun", true, true, true, GetTuning<&T::JumpHeightRun>, SetTuning<&T::JumpHeightRun>},
    {DT_DWORD, 1, "LeanForwardSteps", true, true, true, GetTuning<&T::LeanForwardSteps>,
     SetTuning<&T::LeanForwardSteps>},
    {DT_DWORD, 1, "LeanBackwardSteps", true, true, true, GetTuning<&T::LeanBackwardSteps>,
     SetTuning<&T::LeanBackwardSteps>},
    {DT_FLOAT, 1, "LeanDistanceX", true, true, true, GetTuning<&T::LeanDistanceX>, SetTuning<&T::LeanDistanceX>},
    {DT_FLOAT, 1, "LeanDistanceY", true, true, true, GetTuning<&T::LeanDistanceY>, SetTuning<&T::LeanDistanceY>},
    {DT_FLOAT, 1, "MouseSensitivityX", true, true, true, GetTuning<&T::MouseSensitivityX>,
     SetTuning<&T::MouseSensitivityX>},
    {DT_FLOAT, 1, "MouseSensitivityY", true, true, true, GetTuning<&T::MouseSensitivityY>,
     SetTuning<&T::MouseSensitivityY>},
    {DT_DWORD, 1, "ForceX", true, true, true, GetTuning<&T::ForceX>, SetTuning<&T::ForceX>},
    {DT_DWORD, 1, "ForceY", true, true, true, GetTuning<&T::ForceY>, SetTuning<&T::ForceY>},
    {DT_DWORD, 1, "ForceZ", true, true, true, GetTuning<&T::ForceZ>, SetTuning<&T::ForceZ>},
    {DT_FLOAT, 1, "MaxSpeedDueForceX", true, true, true, GetTuning<&T::MaxSpeedDueForceX>,
     SetTuning<&T::MaxSpeedDueForceX>},
    {DT_FLOAT, 1, "MaxSpeedDueForceY", true, true, true, GetTuning<&T::MaxSpeedDueForceY>,
     SetTuning<&T::MaxSpeedDueForceY>},
    {DT_FLOAT, 1, "MaxSpeedDueForceZ", true, true, true, GetTuning<&T::MaxSpeedDueForceZ>,
     SetTuning<&T::MaxSpeedDueForceZ>},
};
// A row added without raising OwnAttributeCount stops the build here. The attribute walk and the
// copy both loop up to that constant and would otherwise miss rows or run past the table.
static_assert(std::size(s_Rows) == Heldor::OwnAttributeCount);
// Counted from zero: Character2 is 0, CurrentMaster 1, LastMaster 2, AllowTrueFlight 3,
// FirstPersonCamera 4. The size check above does not notice if a row is moved, so this number has
// to be changed by hand.
constexpr DWORD kFirstPersonCameraRow = 4;
} // namespace

// ---- construction ----------------------------------------------------------------------------

Heldor::Heldor(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Massoria(objectGUID, classGUID, descriptor)
{
    // In degrees the angles are 30 for glue, 35 for slide (7 * 180 / 36), 40 for adhesion and 45
    // for the foot.
    SetGlueAngle(kPi / 6.0f);
    SetSlideAngle(7.0f * kPi / 36.0f);
    SetAdhesionAngle(2.0f * kPi / 9.0f);
    SetFootAngle(kPi / 4.0f);
    SetElasticity(0.0f);
    SetOrientedAtGravitation(true);
    SetRolling(false);
    // Qualified, so the base versions run whatever Heldor itself defines under these names.
    Massoria::SetGravityMass(80.0f);
    Massoria::SetCollisionMass(80.0f);
    // Reads back what the base now holds, so it has to come after the setters; earlier it would
    // save the base's defaults instead of the player's values.
    m_fSavedFootAngle = Massoria::GetFootAngle();
    m_fSavedGravityMass = Massoria::GetGravityMass();
    // The identity is upright already, so the base's placing at gravitation has nothing to do;
    // through it, every player loaded from a database would warn that it cannot be placed.
    RtsObject::SetPos(_CCoordSystem<float>());
}

tagSCO Heldor::Self() const
{
    // Value-initialised first, then the id part is overwritten with the player's own id, giving
    // the form that interfaces taking a tagSCO expect.
    tagSCO self{};
    static_cast<_GUID&>(self) = m_hSelf.Get();
    return self;
}

// ---- interfaces ------------------------------------------------------------------------------

bool Heldor::QueryInterface(DWORD interfaceId, void** out)
{
    // Each interface is a separate base part with its own address, and the cast selects it before
    // the type is lost in the void pointer. Ids not listed here are left to Massoria, so a new
    // interface of the player needs its own case.
    switch (interfaceId)
    {
    case ID_ISCO_Player:
        return OfferInterface(static_cast<ISCO_Player*>(this), out);
    case ID_ISCO_Master:
        return OfferInterface(static_cast<ISCO_Master*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_HasEye:
        return OfferInterface(static_cast<ISCO_HasEye*>(this), out);
    case ID_ISCO_PassiveContact:
        return OfferInterface(static_cast<ISCO_PassiveContact*>(this), out);
    default:
        return Massoria::QueryInterface(interfaceId, out);
    }
}

void Heldor::ReleaseInterface()
{
    // Several bases declare this call. The one override sends a release through any part to the
    // same place in Massoria.
    Massoria::ReleaseInterface();
}

bool Heldor::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    // Serves Heldor's own rows from the table and hands over Massoria's function so that the walk
    // can go on into the base classes when withBases is set.
    return WalkAttributes(s_Rows, OwnAttributeCount, "Heldor", object, index, out, className, withBases,
                          &Massoria::ClassAttributes);
}

bool Heldor::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Heldor::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at Massoria, so index 0 is the first inherited attribute here, whereas in
    // GetAttributeInfo it is Character2.
    return Massoria::ClassAttributes(this, index, out, className, true);
}

eRUNPRIORITY Heldor::GetRunPriority()
{
    return static_cast<eRUNPRIORITY>(-10);
}

// ---- attribute accessors ---------------------------------------------------------------------

bool Heldor::SetCharacter2(void* value)
{
    if (!value)
        return false;
    _GUID g;
    std::memcpy(&g, value, 16);
    // Stored before it is checked. A null handle is a valid value and clears the link; one that
    // fails the check is replaced by null below, so the previous character is not kept after a
    // refusal.
    m_hCharacter2 = Handle(g);
    if (m_hCharacter2.IsNull())
        return true;
    // The null out pointer makes this a mere question, with no part to release afterwards. Without
    // a runtime the question cannot be put, so any handle other than null is refused.
    if (g_pRTS && g_pRTS->QueryInterface(m_hCharacter2, ID_ISCO_Character2, nullptr))
        return true;
    RtsMessage(1, "Heldor::SetCharacter2", "Handle is not from type Figurant");
    m_hCharacter2 = Handle();
    return false;
}

bool Heldor::GetCharacter2(void* value)
{
    return CopyAttributeOut(value, &m_hCharacter2.Get(), 16);
}

bool Heldor::SetFirstPersonCamera(void* value)
{
    if (!value)
        return false;
    bool firstPerson = false;
    std::memcpy(&firstPerson, value, 1);
    // The flag is kept in each case, also when the switch below fails. While loading, or with no
    // character linked, storing it is all that happens, and OnWakeUp later reads it to decide
    // about the camera.
    m_bFirstPersonCamera = firstPerson;
    if (IsLoading() || m_hCharacter2.IsNull())
        return true;
    return SwitchView(firstPerson);
}

bool Heldor::GetFirstPersonCamera(void* value)
{
    if (!value)
        return false;
    // The member is a wrapper object and not a plain bool, so its value is first taken into one
    // whose single byte can be copied out.
    const bool flag = m_bFirstPersonCamera;
    std::memcpy(value, &flag, 1);
    return true;
}

// ---- ISCO_Player -----------------------------------------------------------------------------

void Heldor::SetInputData(tagCInputElement* records, DWORD count)
{
    // Keeps the caller's pointer and not a copy, so the records must stay valid for as long as the
    // player may read them or until they are replaced.
    m_pInput = records;
    m_dwInputCount = count;
}

Handle Heldor::GetCharacter2()
{
    return m_hCharacter2;
}

float Heldor::GetClickRange()
{
    return m_T.ClickRange;
}

float Heldor::GetRollOverRange()
{
    return m_T.RollOverRange;
}

void Heldor::SetFirstPersonCamera(bool firstPerson)
{
    // The cast selects the attribute setter, so script access and interface calls share one path.
    // This form has no return value, so a failed switch goes unreported.
    SetFirstPersonCamera(static_cast<void*>(&firstPerson));
}

bool Heldor::GetFirstPersonCamera()
{
    // Starts as false, which is what the caller gets if the attribute getter writes nothing.
    bool flag = false;
    GetFirstPersonCamera(static_cast<void*>(&flag));
    return flag;
}

float Heldor::GetMaxSpeed()
{
    // The forward running limit, whatever gait the player is in at the moment.
    return m_T.MaxForwardSpeedRun;
}

// ---- small interface answers -----------------------------------------------------------------

float Heldor::GetRadius()
{
    // Comes from the tuning record, so changing the BoundingSphereRadius attribute at once changes
    // the sphere, the box and the drawn figure.
    return m_T.BoundingSphereRadius;
}

void Heldor::GetBSphere(P3* centre, float* radius)
{
    // Either pointer may be null when the caller wants just one of the two values.
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = GetRadius();
}

void Heldor::GetBBox(P3* min, P3* max)
{
    // The box is built around the sphere and ignores the player's rotation: radius 50 at (0, 0,
    // 100) gives (-50, -50, 50) to (50, 50, 150).
    const float r = GetRadius();
    if (min)
        *min = m_Pos.m_Translation - P3(r, r, r);
    if (max)
        *max = m_Pos.m_Translation + P3(r, r, r);
}

P3 Heldor::GetSightSamplePoint(unsigned int)
{
    return m_Pos.m_Translation;
}

const char* Heldor::GetDefaultScriptName(int index, char* attribute)
{
    // Applies to an attribute name that is given but empty. A null pointer, a real name or an
    // index above 1 goes on to Massoria.
    if (attribute && attribute[0] == '\0')
    {
        if (index == 0)
            return "Switch to 3rd Person View";
        if (index == 1)
            return "Switch to 1st Person View";
    }
    return Massoria::GetDefaultScriptName(index, attribute);
}

const char* Heldor::GetDefaultScriptCode(int index, char* attribute)
{
    if (attribute && attribute[0] == '\0' && (index == 0 || index == 1))
    {
        const char* name = GetName();
        // Each index has its own buffer in the object, so both texts can be held at once; a
        // further call with the same index overwrites its text. snprintf cuts an overlong object
        // name short instead of writing past the end, and a missing name becomes an empty one.
        std::snprintf(m_szScriptCode[index], sizeof(m_szScriptCode[index]), "{\"%s\"}.FirstPersonCamera = %s\n",
                      name ? name : "", index == 0 ? "true" : "false");
        return m_szScriptCode[index];
    }
    return Massoria::GetDefaultScriptCode(index, attribute);
}

void Heldor::Draw3D(ISZ_DrawSelfParameter*)
{
    if (!REU)
        return;
    const float r = GetRadius();
    // The bottom of the bounding sphere in the player's own frame. The figure stands on it with
    // fixed sizes, so a larger radius lowers the feet without stretching the body.
    const float z0 = -r;
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 0.2f};
    // Converts from the player's frame to the world, so the figure turns and moves with the
    // player.
    auto at = [&](float x, float y, float z) { return m_Pos.Transform(P3(x, y, z)); };
    REU->DrawColoredCylinder(at(0, 0, z0 + 32), at(16, 0, z0), 2.0f, 2.0f, grey, 1);
    REU->DrawColoredCylinder(at(0, 0, z0 + 32), at(-16, 0, z0), 2.0f, 2.0f, grey, 1);
    REU->DrawColoredCylinder(at(0, 0, z0 + 51.2f), at(16, 0, z0 + 32), 2.0f, 2.0f, grey, 1);
    REU->DrawColoredCylinder(at(0, 0, z0 + 51.2f), at(-16, 0, z0 + 32), 2.0f, 2.0f, grey, 1);
    REU->DrawColoredCylinder(at(0, 0, z0 + 32), at(0, 0, z0 + 51.2f), 4.0f, 4.0f, grey, 1);
    // With radius 3.2 around 54.4 the head reaches down to 51.2, exactly where the trunk ends and
    // the arms begin.
    REU->DrawEllipsoid(at(0, 0, z0 + 54.4f), P3(3.2f, 3.2f, 3.2f), grey, 1);
    REU->DrawEllipsoid(at(0, 0, 0), P3(r, r, r), red, 1);
}

// ---- lifecycle -------------------------------------------------------------------------------

DWORD Heldor::OnWakeUp()
{
    // The camera is taken just for a player that is active and in first person; an inactive one
    // must leave it to whoever holds it.
    if (IsActive() && m_bFirstPersonCamera)
        LockCamera();
    ResetInputData();
    return Massoria::OnWakeUp();
}

DWORD Heldor::OnFallAsleep()
{
    // Unlocks for an active player whatever the view flag says, as Activate locks without looking
    // at that flag. It runs before the base puts the object to sleep.
    if (IsActive())
        UnlockCamera();
    return Massoria::OnFallAsleep();
}

void Heldor::Activate(Handle activator, DWORD time)
{
    // Camera and input are dealt with before the base activates the player, so input gathered
    // earlier is dropped before the player takes over.
    LockCamera();
    ResetInputData();
    Massoria::Activate(activator, time);
    if (g_pRTS)
        g_pRTS->Deactivate(m_hSelf, m_hCharacter2, true);
}

void Heldor::Deactivate(Handle deactivator, DWORD time)
{
    UnlockCamera();
    Massoria::Deactivate(deactivator, time);
    // Runs before the character is activated again, so that its position is dealt with by the time
    // it takes over.
    SetCharacterPos();
    if (g_pRTS)
        g_pRTS->Activate(m_hSelf, m_hCharacter2, true, true);
}

// ---- copying ---------------------------------------------------------------------------------

bool Heldor::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    // Nothing has been copied yet when this fails, and the base copy is skipped too.
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The void pointer must first become the very interface that was asked for; only from there
    // can the compiler work out the address of the whole object.
    auto* copy = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    // Without a datatype manager the sizes are unknown, so no row is copied and the base copy
    // below does all the work.
    for (DWORD i = 0; types && i < OwnAttributeCount; ++i)
    {
        const Attribute& row = s_Rows[i];
        DWORD size = 0;
        // The size in bytes is the type's size times the count, so a handle row needs 16 * 1.
        // Types the manager does not know, or that have no size, are passed over without failing
        // the copy.
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr) || size * row.count == 0)
            continue;
        std::vector<BYTE> buffer(std::size_t(size) * row.count);
        if (!row.get(this, buffer.data()))
            continue;
        // The view flag is copied as it stands: its setter would switch the shared body's view
        // from the copy.
        if (i == kFirstPersonCameraRow)
            static_cast<Heldor*>(copy)->m_bFirstPersonCamera = buffer[0] != 0;
        else
            row.set(copy, buffer.data());
    }
    // Balances the query at the top and must follow the last row, as the copy is not to be touched
    // through this pointer afterwards.
    copy->ReleaseInterface();
    // The base part decides the result; rows skipped above do not show in it.
    return Massoria::OnCopyObject(target);
}

// ---- stored form -----------------------------------------------------------------------------

int Heldor::Serialize(IClassStorage* storage)
{
    // Starts as the current version. Storing writes it, loading replaces it with the one found in
    // the data, so it has to be the first thing in the stream.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    const int v = loading ? version.GetVersion() : Version;
    // Data from a newer version may hold fields this code cannot place, so it is refused before
    // any member is changed.
    if (v > Version)
        return 0;
    // The stream holds bare values without names, so the order here is the format. The chain stops
    // at the first failure, leaving the members after it as they were.
    if (!m_hCharacter2.Serialize(storage) || !m_hCurrentMaster.Serialize(storage) ||
        !m_bAllowTrueFlight.Serialize(storage) || !m_bFirstPersonCamera.Serialize(storage))
        return 0;
    // Data older than version 8 has no tuning values. Reading them anyway would eat into the base
    // class's data, so they are skipped and m_T keeps what it had.
    if (v >= 8)
    {
        CTuning& t = m_T;
        // Lists of addresses let one sequence serve both directions. A new list starts wherever
        // the type changes, because floats and DWORDs alternate in the stream. In total there are
        // 50 values, 40 floats and 10 DWORDs.
        float* floats1[] = {&t.RotationYBounder};
        DWORD* ramps[] = {&t.AccelerateNSlowdownStepsWalk, &t.AccelerateNSlowdownStepsSneak,
                          &t.AccelerateNSlowdownStepsRun};
        float* floats2[] = {&t.ForwardSpeedSlowdownFactor, &t.SideSpeedSlowdownFactor,  &t.RotationSpeedSlowdownFactor,
                            &t.MaxForwardSpeedSneak,       &t.MaxForwardSpeedWalk,      &t.MaxForwardSpeedRun,
                            &t.MaxForwardStepLengthSneak,  &t.MaxForwardStepLengthWalk, &t.MaxForwardStepLengthRun,
                            &t.MaxBackwardSpeedSneak,      &t.MaxBackwardSpeedWalk,     &t.MaxBackwardSpeedRun};
        DWORD* bob[] = {&t.HeadbobStepTime, &t.HeadbobSlowdownTime};
        float* floats3[] = {&t.MaxStrafeSpeedSneak,
                            &t.MaxStrafeSpeedWalk,
                            &t.MaxStrafeSpeedRun,
                            &t.MaxRotationSpeedX,
                            &t.MaxRotationSpeedY,
                            &t.MaxHeadBobbingAmplitudeUpDown,
                            &t.MaxHeadBobbingAmplitudeLR,
                            &t.MaxHeadRollingAmplitude,
                            &t.BoundingSphereRadius,
                            &t.FOV,
                            &t.EyeOffset.x,
                            &t.EyeOffset.y,
                            &t.EyeOffset.z,
                            &t.ClickRange,
                            &t.RollOverRange,
                            &t.AirControlFactor,
                            &t.JumpHeightSneak,
                            &t.JumpHeightWalk,
                            &t.JumpHeightRun};
        DWORD* lean[] = {&t.LeanForwardSteps, &t.LeanBackwardSteps};
        float* floats4[] = {&t.LeanDistanceX, &t.LeanDistanceY, &t.MouseSensitivityX, &t.MouseSensitivityY,
                            &t.BobDownFactor};
        DWORD* forces[] = {&t.ForceX, &t.ForceY, &t.ForceZ};
        float* floats5[] = {&t.MaxSpeedDueForceX, &t.MaxSpeedDueForceY, &t.MaxSpeedDueForceZ};
        IClassStorage& s = *storage;
        auto floats = [&](auto& list)
        {
            // Both branches are cast to void because the conditional operator needs matching types
            // and the results of the stream operators are not used.
            for (float* f : list)
                loading ? void(s >> *f) : void(s << *f);
        };
        auto dwords = [&](auto& list)
        {
            for (DWORD* d : list)
                loading ? void(s >> *d) : void(s << *d);
        };
        // The order of these nine calls, together with the order inside each list, is the stored
        // layout. A new value needs a higher version and its own version check, or existing data
        // would be read out of step.
        floats(floats1);
        dwords(ramps);
        floats(floats2);
        dwords(bob);
        floats(floats3);
        dwords(lean);
        floats(floats4);
        dwords(forces);
        floats(floats5);
    }
    // The base data comes last in the stream, and its result becomes the result of the whole.
    return Massoria::Serialize(storage);
}

// ---- factory ---------------------------------------------------------------------------------

HeldorFactory::HeldorFactory() : RtsObjectFactory("Heldor") {}

RtsObject* HeldorFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // When memory runs out the result is null and not an exception, so the caller has to check it.
    return new (std::nothrow) Heldor(objectGUID, classGUID, descriptor);
}

void HeldorFactory::OnAfterInit()
{
    ISystemValue* value = g_pRTS ? g_pRTS->FindSystemValue(kFrameDeltaValue) : nullptr;
    // Keeps the address and not the number, so the players see each later change without searching
    // again. If there is no runtime or no such value, the pointer stays as it was, null at the
    // start, and users must allow for that.
    if (value)
        Heldor::m_pdwFrameTime = static_cast<const DWORD*>(value->GetDataPtr());
}

_GUID HeldorFactory::GetClassGUID()
{
    return CLSID_Heldor;
}

CSCOVersion HeldorFactory::GetSCOVersion()
{
    return CSCOVersion(Heldor::Version);
}

const char* HeldorFactory::GetSCOGroup(DWORD i)
{
    // Index 0 gives "Special" and index 1 the closing null of the table. Anything higher is caught
    // by the bounds check, so a caller can count up until it gets null.
    return i < std::size(s_Groups) ? s_Groups[i] : nullptr;
}

int HeldorFactory::Serialize(IClassStorage* storage)
{
    // The factory stores a version of its own, apart from the one each player writes.
    CSCOVersion version = GetSCOVersion();
    if (!version.Serialize(storage))
        return 0;
    // Loading accepts the current version and older ones and refuses newer ones; storing succeeds
    // once the version is written.
    return storage->IsLoading() ? (version.GetVersion() <= Heldor::Version ? 1 : 0) : 1;
}
