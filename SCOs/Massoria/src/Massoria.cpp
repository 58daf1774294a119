// The physical object: construction, lifecycle, the interface accessors, the attribute table,
// the stored form and the factory.
#include "Massoria.h"

#include "Polytope.h"
#include "TouchingObject.h"

#include <CollSys.h>
#include <IAktenhof.h>
#include <IMFile.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_LevelGfx.h>
#include <ISCO_Script.h>
#include <ISystemValue.h>
#include <Pixelwerk.h>
#include <RECamera.h>
#include <REPixelFormat.h>
#include <RETransform.h>
#include <REVertex.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

char Massoria::m_EnvironmentTextureMap[256] = {};
char Massoria::m_PhysicShadowTextureMap[256] = {};
// 0xFFFFFFFF marks a texture that is not loaded. It equals -1 as an int, which is also what
// LoadClassTexture stores when no handle could be made.
DWORD Massoria::sm_dwEnvironmentTexture = 0xFFFFFFFF;
DWORD Massoria::sm_dwPhysicShadowTexture = 0xFFFFFFFF;
const DWORD* Massoria::m_pdwFrameTime = nullptr;
// Indexed by the collision id of the object. The destructor sets an object's slot to null instead
// of erasing it, because erasing would shift the ids of the objects behind it.
std::vector<ISCO_PhysicalObject*> Massoria::m_vecCollObjs;

namespace
{
using P3 = _Point3<float>;

constexpr float kRadToDeg = 57.2957764f;
constexpr float kDegToRad = 0.0174532924f;
// The null entry ends the list for callers that count up through GetSCOGroup.
const char* const s_Groups[] = {"Objects", nullptr};
// {3407E0E1-4C3B-11D4-A1E9-008048DB379B}
constexpr GUID kFrameDeltaValue = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

ISCOFeedback* Feedback()
{
    return g_pRTS ? g_pRTS->GetFeedback() : nullptr;
}

float Clamp(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// The handle goes back to the not-loaded mark even without a render engine, so the next
// LoadClassTexture call starts afresh with the name that is set by then.
void ReleaseTexture(DWORD* texture)
{
    if (*texture != 0xFFFFFFFF)
        if (RE)
            RE->ReleaseTexture(static_cast<int>(*texture));
    *texture = 0xFFFFFFFF;
}

// Loads a class-wide texture from the game's files once: a missing file is reported at each try.
void LoadClassTexture(DWORD* texture, const char* name, const char* objectName, const char* what)
{
    // InitSphereMesh calls this at each draw, so the loaded case has to leave at once. An empty
    // name means that no texture is wanted and gives no message.
    if (*texture != 0xFFFFFFFF || !name[0] || !g_pRTS)
        return;
    IAktenhof* files = g_pRTS->GetFileManager();
    if (!files)
        return;
    IMFile* file = nullptr;
    files->Open(name, 0, 0, &file);
    const char* image = nullptr;
    DWORD length = 0;
    const bool mapped =
        file && SUCCEEDED(file->GetBaseMemPointer(&image)) && image && SUCCEEDED(file->GetLength(&length));
    if (mapped)
    {
        // On failure the -1 becomes 0xFFFFFFFF, the not-loaded mark, so the next draw tries again.
        const CREPixelFormat format(PF_R5G6B5);
        // The sized form: a truncated image is refused instead of read past its end.
        const int handle = REU ? REU->LoadTextureFromBuffer(name, image, length, false, &format) : -1;
        *texture = static_cast<DWORD>(handle);
    }
    // The file is closed only after the texture is made, because image points into the memory of
    // the open file.
    if (file)
        files->Close(&file);
    // The text in what is a format with two string places: first the object's name, then the file
    // name. Only a file that could not be opened or mapped is reported here, not an image that the
    // engine turned down.
    if (!mapped)
        RtsMessage(1, "Massoria::Massoria", what, objectName, name);
}

// A geodesic sphere of radius 9.6 as a triangle list: the icosahedron with its corners at the
// poles of the y axis and two rings of five, every face split in four at its edge midpoints
// pushed out onto the sphere.
const std::array<P3, 240>& SpherePoints()
{
    // Built at the first call and kept, so later calls only hand out the reference.
    static const std::array<P3, 240> points = []
    {
        constexpr float r = 9.6f;
        // The ring height r / sqrt(5) and the ring radius of twice that put the ring corners on
        // the sphere: 4.293 and 8.587 give a length of 9.6.
        const float ringY = r / std::sqrt(5.0f);
        const float ringRadius = 2.0f * ringY;
        constexpr float step = 72.0f * 0.0174532924f;
        constexpr float half = 36.0f * 0.0174532924f;
        P3 upper[5], lower[5];
        for (int k = 0; k < 5; ++k)
        {
            upper[k] = P3(ringRadius * std::sin(k * step), ringY, ringRadius * std::cos(k * step));
            // The lower ring is turned by half a step, 36 degrees, so each of its corners lies
            // between two corners of the upper ring.
            lower[k] = P3(ringRadius * std::sin(k * step + half), -ringY, ringRadius * std::cos(k * step + half));
        }
        const P3 top(0, r, 0), bottom(0, -r, 0);
        std::array<P3, 240> out{};
        std::size_t n = 0;
        auto onSphere = [&](const P3& p) { return p * (r / p.Length()); };
        auto face = [&](const P3& a, const P3& b, const P3& c)
        {
            const P3 ab = onSphere((a + b) * 0.5f), bc = onSphere((b + c) * 0.5f), ca = onSphere((c + a) * 0.5f);
            // Twelve points for four triangles: the three corner pieces and the middle one. With
            // 20 faces this fills the 240 places exactly; a change to the split needs new array
            // sizes and a new SphereVertexCount.
            for (const P3& p : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca})
                out[n++] = p;
        };
        // Each turn adds four faces: one at the top, two in the belt between the rings and one at
        // the bottom. Five turns make the 20 faces of the icosahedron.
        for (int k = 0; k < 5; ++k)
        {
            const int j = (k + 1) % 5;
            face(top, upper[j], upper[k]);
            face(upper[k], upper[j], lower[k]);
            face(lower[k], upper[j], lower[j]);
            face(bottom, lower[k], lower[j]);
        }
        return out;
    }();
    return points;
}

// One pair of buffers serves every object. Render fills them anew right before it draws, so their
// content belongs to the object drawn last and two draws must not overlap.
CLVertex s_SphereVertices[240];
std::uint16_t s_SphereIndices[240];
} // namespace

// ---- construction ----------------------------------------------------------------------------

Massoria::CCollisionVelocity::CCollisionVelocity(Massoria* sender, const P3& change)
    : m_pSenderCollObj(sender ? sender->GetCollObj() : nullptr), m_p3VelocityChange(change)
{
}

// The setters called here are virtual, but during construction they resolve to Massoria's own
// versions, not to those of an heir. The two masks are only stored in the members; the collision
// object receives them later through SetCollision or the mask setters.
Massoria::Massoria(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
    // The planned end pose starts as the current pose, so before the first motion step the object
    // is planned to stay where it is.
    m_csEndPos = m_Pos;
    m_pCollObj = NewCollObj(static_cast<CollSys::IQueryCollObj*>(this), 0.16f, 1.6f, 0.32f, 2, -1);
    m_dwActiveCollisionMask = 0xFFFF;
    m_dwPassiveCollisionMask = 3;
    SetElasticity(0.17453294f);
    // A negative angle switches the feature off. SetFootAngle and SetGlueAngle store it as -2, the
    // same value as the defaults of the fields.
    SetFootAngle(-1.0f);
    SetGlueAngle(-1.0f);
    // The angles are in radians: 0.17453294 is 10 degrees, and the slide angle below is 5 degrees.
    SetAdhesionAngle(0.17453294f);
    SetSlideAngle(0.08726647f);
    m_bAirborne = true;
}

Massoria::~Massoria()
{
    // The collision system must not call back into a destroyed object: every label goes with
    // its disable record, the object leaves its scenes, and its collision object is deleted.
    if (m_pCollObj)
    {
        ResetTouchingObjects();
        const int id = m_pCollObj->m_collisionId;
        // The slot is cleared only if it still holds this object, so an entry that belongs to
        // another one stays. The cast matters: the list holds pointers to the ISCO_PhysicalObject
        // part, whose address can differ from that of the whole object.
        if (id >= 0 && id < static_cast<int>(m_vecCollObjs.size()) &&
            m_vecCollObjs[static_cast<std::size_t>(id)] == static_cast<ISCO_PhysicalObject*>(this))
            m_vecCollObjs[static_cast<std::size_t>(id)] = nullptr;
        DeleteCollObj(m_pCollObj);
        m_pCollObj = nullptr;
    }
    // Frees the labels that are still in the list, which also covers an object that has no
    // collision object and so skipped the reset above.
    for (CTouchingObject* label : m_vTouchingObjects)
        delete label;
    m_vTouchingObjects.clear();
    // OnBeforeDelete sets this pointer to null after its release, so an object that went through
    // it is not released a second time here.
    if (m_pLevelGfx)
        m_pLevelGfx->ReleaseInterface();
    ReleaseCollisionScript();
}

// Never answers null, so the result can go straight into a %s place or a feedback call.
const char* Massoria::ObjectName()
{
    const char* name = GetName();
    return name ? name : "";
}

DWORD Massoria::GetFrameTime()
{
    if (m_pdwFrameTime)
        return *m_pdwFrameTime;
    // The flag is shared by all objects, so the message appears once per run of the program. It
    // stays unset while there is no runtime, which leaves the message for a later call.
    static bool reported = false;
    if (!reported && g_pRTS)
    {
        reported = true;
        RtsMessage(2, "Massoria::SetPhysicVelocity", "No frame time available, using %u ms.",
                   static_cast<unsigned>(FallbackFrameTime));
    }
    return FallbackFrameTime;
}

// Answers null for an id outside the list and for a slot that a destroyed object has left empty,
// so callers have to test the result.
Massoria* Massoria::GetPhysicalObjectFromCollID(int id)
{
    if (id < 0 || id >= static_cast<int>(m_vecCollObjs.size()))
        return nullptr;
    ISCO_PhysicalObject* entry = m_vecCollObjs[static_cast<std::size_t>(id)];
    // The downcast is unchecked: it relies on the list holding no other implementers of
    // ISCO_PhysicalObject than Massoria and its heirs.
    return entry ? static_cast<Massoria*>(entry) : nullptr;
}

// ---- lifecycle -------------------------------------------------------------------------------

void Massoria::AfterLoad()
{
    m_bAfterLoadDone = true;
    // Serialize fills only the members. Going through the setters hands the loaded masks to the
    // collision object and takes bit 0 out of the passive mask, which stored data may still
    // contain.
    SetActiveCollisionMask(m_dwActiveCollisionMask);
    SetPassiveCollisionMask(m_dwPassiveCollisionMask);
    // An inactive object gets its script pointer later, in Activate.
    if (IsActive())
        InitCollisionScriptPointer();
    RtsObject::AfterLoad();
}

void Massoria::Activate(Handle activator, DWORD time)
{
    InitCollisionScriptPointer();
    // Contacts from before the activation are dropped before collisions are switched on, so the
    // first step does not start with stale labels.
    ResetTouchingObjects();
    SetCollision(true);
    RtsObject::Activate(activator, time);
}

DWORD Massoria::OnWakeUp()
{
    ResetTouchingObjects();
    // Waking up does not imply being active: an inactive object gets both masks set to 0 and takes
    // part in no collisions.
    SetCollision(IsActive());
    return RtsObject::OnWakeUp();
}

// The frame step for an object without a controller of its own: the wish is simply to go on with
// the present linear and angular velocity.
DWORD Massoria::Run(DWORD)
{
    // Copies both masks to the collision object again in each frame. This is how a running object
    // takes over user groups, since SetCollWithUserGroups and SetCollBelongsToUserGroups change
    // only the members.
    SetCollision(true);
    SetPhysicVelocity(m_p3Velocity, m_p3AngularVelocity);
    return 0;
}

void Massoria::Deactivate(Handle deactivator, DWORD time)
{
    // Collisions go off before the labels are dropped, so that the masks no longer let new
    // contacts arise behind the reset.
    SetCollision(false);
    ResetTouchingObjects();
    if (m_pCollisionScript)
        m_pCollisionScript->ReleaseInterface();
    m_pCollisionScript = nullptr;
    RtsObject::Deactivate(deactivator, time);
}

// Gives back the references to other objects while this one still exists. Each pointer is set to
// null so that the destructor, which releases the same two, finds nothing left to do.
void Massoria::OnBeforeDelete()
{
    if (m_pLevelGfx)
        m_pLevelGfx->ReleaseInterface();
    m_pLevelGfx = nullptr;
    if (m_pCollisionScript)
        m_pCollisionScript->ReleaseInterface();
    m_pCollisionScript = nullptr;
    RtsObject::OnBeforeDelete();
}

// The result leaves as an untyped pointer, so each case must first cast to the very base that the
// caller will cast back to; the bases lie at different addresses within the object. The three
// drawing ids share the ISCO_DynamicShadow part, and unknown ids go on to RtsObject.
bool Massoria::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_DrawSelf3D:
    case ID_ISCO_BoundingBox:
    case ID_ISCO_DynamicShadow:
        return OfferInterface(static_cast<ISCO_DynamicShadow*>(this), out);
    case ID_ISCO_CollObj:
        return OfferInterface(static_cast<ISCO_CollObj*>(this), out);
    case ID_ISCO_PhysicalObject:
        return OfferInterface(static_cast<ISCO_PhysicalObject*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    default:
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

// One override serves the bases that declare this method, so a release through an interface
// pointer also ends at RtsObject.
void Massoria::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- ISCO_PhysicalObject accessors ------------------------------------------------------------

const P3& Massoria::GetVelocity() const
{
    return m_p3Velocity;
}

// What gets stored is the answer of CalcSlidingVelocity, so GetVelocity may return something other
// than the value passed in.
void Massoria::SetVelocity(const P3& velocity)
{
    m_p3Velocity = CalcSlidingVelocity(velocity);
}

const P3& Massoria::GetAngularVelocity() const
{
    return m_p3AngularVelocity;
}

float Massoria::GetCollisionMass()
{
    return m_fCollisionMass;
}
void Massoria::SetCollisionMass(float mass)
{
    m_fCollisionMass = mass;
}
float Massoria::GetGravityMass()
{
    return m_fGravityMass;
}
void Massoria::SetGravityMass(float mass)
{
    m_fGravityMass = mass;
}
P3 Massoria::GetGravity()
{
    return m_p3Gravity;
}
void Massoria::SetGravity(const P3& gravity)
{
    m_p3Gravity = gravity;
}

// The field holds the square root, which GetSqrtElasticity hands out directly; here it is squared
// back. An elasticity of 0.25 is kept as 0.5.
float Massoria::GetElasticity() const
{
    return m_fSqrtElasticity * m_fSqrtElasticity;
}

void Massoria::SetElasticity(float elasticity)
{
    // The root of a negative number would be NaN and would spread into later results, so the old
    // value stays and a message is sent. Zero is allowed.
    if (elasticity < 0.0f)
    {
        RtsMessage(1, "Massoria::SetElasticity", "'%s': Elasticity<0 not allowed. Elasticity is not changed.",
                   ObjectName());
        return;
    }
    m_fSqrtElasticity = std::sqrt(elasticity);
}

namespace
{
// Packs an angle and an off switch into one float. Angles from 0 up are kept as their cosine,
// which lies between -1 and 1. A negative angle means off and is moved below -1: 60 degrees
// becomes 0.5, while -1 becomes -2.
float EncodeSwitchedAngle(float angle)
{
    return angle < 0.0f ? angle - 1.0f : std::cos(angle);
}
float DecodeSwitchedAngle(float stored)
{
    // A size above 1 cannot be a cosine, so it must be the off mark: -2 gives back -1, and 0.5
    // gives back 1.047 radians.
    return std::fabs(stored) > 1.0f ? stored + 1.0f : std::acos(stored);
}
} // namespace

void Massoria::SetGlueAngle(float angle)
{
    m_fCosGlueAngle = EncodeSwitchedAngle(angle);
}
float Massoria::GetGlueAngle()
{
    return DecodeSwitchedAngle(m_fCosGlueAngle);
}
void Massoria::SetFootAngle(float angle)
{
    m_fCosFootAngle = EncodeSwitchedAngle(angle);
}
float Massoria::GetFootAngle()
{
    return DecodeSwitchedAngle(m_fCosFootAngle);
}
// Cosine and tangent describe the same angle and must change together. Only the cosine is stored
// in a file; Serialize works the tangent out again after loading.
void Massoria::SetAdhesionAngle(float angle)
{
    m_fCosAdhesionAngle = std::cos(angle);
    m_fTanAdhesionAngle = std::tan(angle);
}
float Massoria::GetAdhesionAngle()
{
    return std::acos(m_fCosAdhesionAngle);
}
// Kept as a pair in the same way as the adhesion angle.
void Massoria::SetSlideAngle(float angle)
{
    m_fCosSlideAngle = std::cos(angle);
    m_fTanSlideAngle = std::tan(angle);
}
float Massoria::GetSlideAngle()
{
    return std::acos(m_fCosSlideAngle);
}
float Massoria::GetCosSlideAngle()
{
    return m_fCosSlideAngle;
}
bool Massoria::GetOrientedAtGravitation()
{
    return m_bOrientedAtGravitation;
}
void Massoria::SetOrientedAtGravitation(bool oriented)
{
    m_bOrientedAtGravitation = oriented;
}
bool Massoria::GetRolling()
{
    return m_bRolling;
}
void Massoria::SetRolling(bool rolling)
{
    m_bRolling = rolling;
}
// The base body is never squished. This answer and the two empty collision notices below are
// virtual, so an heir can supply its own.
bool Massoria::Squished()
{
    return false;
}
void Massoria::CollisionWithObject(Handle) {}
void Massoria::CollisionWithScene() {}

// Runs the ballistic solution with this object's own gravity. The local result lets the caller
// pass null when only the answer matters. With false, a velocity is still delivered, but it does
// not hit the end position.
bool Massoria::GetFlyVelocityFromEndPosition(const P3& start, const P3& end, float speed, P3* velocity) const
{
    P3 result;
    const bool reached = FlyVelocityFromEndPosition(m_p3Gravity, start, end, speed, &result);
    if (velocity)
        *velocity = result;
    return reached;
}

DWORD Massoria::GetActiveCollisionMask()
{
    return m_dwActiveCollisionMask;
}

// The member is the lasting setting and the collision object's mask is the working copy. The copy
// is written at once, whatever SetCollision last put there.
void Massoria::SetActiveCollisionMask(DWORD mask)
{
    m_dwActiveCollisionMask = mask;
    if (m_pCollObj)
        m_pCollObj->m_mask = mask;
}

DWORD Massoria::GetPassiveCollisionMask()
{
    return m_dwPassiveCollisionMask;
}

void Massoria::SetPassiveCollisionMask(DWORD mask)
{
    // Bit 0 stands for the scene in the active mask, and an object is never part of the scene, so
    // it may not carry that bit: a mask of 3 is stored as 2.
    m_dwPassiveCollisionMask = mask & ~1u;
    if (m_pCollObj)
        m_pCollObj->m_group = m_dwPassiveCollisionMask;
}

bool Massoria::IsCollisionOn()
{
    // Looks at the working masks, not at the members. One nonzero mask is enough, because an
    // object can hit others or be hit by them.
    return m_pCollObj && (m_pCollObj->m_mask != 0 || m_pCollObj->m_group != 0);
}

// Switching off writes 0 only into the collision object. The members keep the settings, from which
// switching on restores the masks.
void Massoria::SetCollision(bool on)
{
    if (!m_pCollObj)
        return;
    m_pCollObj->m_mask = on ? m_dwActiveCollisionMask : 0;
    m_pCollObj->m_group = on ? m_dwPassiveCollisionMask : 0;
}

// Tells whether the masks of two objects let them collide. It compares the settings, not the
// working masks, so a collision switched off for the moment by SetCollision does not show here.
bool Massoria::IsObjectCollisionOn(tagSCO other)
{
    if (!m_pCollObj)
        return false;
    void* part = nullptr;
    if (!Handle(static_cast<const _GUID&>(other)).QueryInterface(ID_ISCO_PhysicalObject, &part) || !part)
        return false;
    auto* physical = static_cast<ISCO_PhysicalObject*>(part);
    // One direction is enough: either this object's active mask meets the other's passive mask, or
    // the reverse. An active mask of 2 against a passive mask of 2 gives 2, so the pair can
    // collide.
    const DWORD shared = (m_dwActiveCollisionMask & physical->GetPassiveCollisionMask()) |
                         (m_dwPassiveCollisionMask & physical->GetActiveCollisionMask());
    physical->ReleaseInterface();
    // The scene bit says nothing about two objects, so it is masked out before the test.
    return (shared & ~1u) != 0;
}

// ---- bounds and drawing ----------------------------------------------------------------------

void Massoria::GetBBox(P3* min, P3* max)
{
    // The box is built around the current position with the PhysicalObjectRadius attribute, not
    // with the value of GetRadius. Either pointer may be null if the caller needs only one corner.
    const P3 c = m_Pos.m_Translation;
    const P3 r(m_fPhysicalObjectRadius, m_fPhysicalObjectRadius, m_fPhysicalObjectRadius);
    if (min)
        *min = c - r;
    if (max)
        *max = c + r;
}

void Massoria::GetBSphere(P3* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = m_fPhysicalObjectRadius;
}

void Massoria::PotentiallyVisible() {}

// Both arrays must have room for SphereVertexCount entries. The indices simply count up, because
// the triangle list repeats its shared corners.
void Massoria::InitSphereMesh(CLVertex* vertices, std::uint16_t* indices)
{
    const std::array<P3, 240>& points = SpherePoints();
    P3 min = points[0], max = points[0];
    for (DWORD i = 0; i < SphereVertexCount; ++i)
    {
        indices[i] = static_cast<std::uint16_t>(i);
        const P3& p = points[i];
        min = P3(std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z));
        max = P3(std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z));
    }
    // The factor is the wanted diameter over the width of the mesh. The mesh is 19.2 wide along x,
    // so a radius of 32 gives 64 / 19.2 = 3.33.
    float scale = 2.0f * static_cast<ISCO_CollObj*>(this)->GetRadius() / (max.x - min.x);
    // A radius of zero or next to it would shrink the sphere to a point, so the mesh then keeps
    // its own size of 9.6.
    if (scale <= 0.01f)
        scale = 1.0f;
    const P3 centre = (min + max) * 0.5f;
    // The colour is packed as ARGB with alpha in the top byte; the vertex takes floats from 0 to 1
    // in the order red, green, blue, alpha.
    const float a = static_cast<float>((m_dwObjectColor >> 24) & 0xFF) / 255.0f;
    const float r = static_cast<float>((m_dwObjectColor >> 16) & 0xFF) / 255.0f;
    const float g = static_cast<float>((m_dwObjectColor >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>(m_dwObjectColor & 0xFF) / 255.0f;
    for (DWORD i = 0; i < SphereVertexCount; ++i)
    {
        const P3 p = (points[i] - centre) * scale;
        const float rgba[4] = {r, g, b, a};
        vertices[i] = CLVertex(p, rgba, 0.0f, 0.0f);
    }
    // Textures are loaded here, with the first mesh, rather than in the constructor. A name
    // changed later takes effect in the same way, since its setter releases the old texture.
    LoadClassTexture(&sm_dwPhysicShadowTexture, m_PhysicShadowTextureMap, ObjectName(),
                     "'%s': Can't find shadow texture '%s'.");
    LoadClassTexture(&sm_dwEnvironmentTexture, m_EnvironmentTextureMap, ObjectName(),
                     "'%s': Can't find environment texture '%s'.");
}

void Massoria::Render(const CRECamera& camera)
{
    const float radius = static_cast<ISCO_CollObj*>(this)->GetRadius();
    // With a zero radius the factor is 0, which avoids the division; the normals then vanish and
    // all texture coordinates become 0.5.
    const float invR = radius != 0.0f ? 1.0f / radius : 0.0f;
    if (!IsActive() || !m_bPhysicalObjectVisible)
        return;
    // Rebuilt for each draw, so changes of radius and colour show at once and the shared buffers
    // hold this object's data.
    InitSphereMesh(s_SphereVertices, s_SphereIndices);
    if (!RE)
        return;
    // The object's pose is applied to a copy, because the caller goes on using its camera for
    // other objects.
    CRECamera view = camera;
    view.ApplyTransform(CRETransform(m_Pos));
    for (CLVertex& vertex : s_SphereVertices)
    {
        vertex.diffuse = m_dwObjectColor;
        vertex.specular = 0;
        // On a sphere around the origin the position divided by the radius is the normal. It is
        // turned by the transposed inverse of the model-view matrix, so the environment picture
        // stays fixed to the viewer while the object rotates.
        const P3 n = view.modelView.inverse.TransformByTranspose(P3(vertex.x, vertex.y, vertex.z) * invR);
        // Maps the normal's range of -1 to 1 onto 0 to 1, with v running against z: a normal with
        // x = 0 and z = 1 reads the picture at u = 0.5, v = 0.
        vertex.u = (n.x + 1.0f) * 0.5f;
        vertex.v = 0.5f - n.z * 0.5f;
    }
    RE->SetShadeMode(1);
    RE->SetCullMode(0);
    RE->SetZBufferState(true, true, 1);
    // Without a loaded environment texture the handle passed on is -1.
    RE->SetTexture(0, static_cast<int>(sm_dwEnvironmentTexture));
    RE->SetStageOperation(0, 3);
    RE->SetStageOperation(1, 0);
    RE->SetStageTexCoordSet(0, 0);
    RE->SetAlphaBlend(false, 1, 1);
    RE->SetCameraTransform(view);
    RE->DrawIndexedPrimitive(2, CLVertex::FVF, s_SphereVertices, SphereVertexCount, s_SphereIndices, SphereVertexCount);
}
void Massoria::RenderTransparent(const CRECamera&) {}
bool Massoria::IsTransparent()
{
    return false;
}
unsigned int Massoria::GetShadowTexture() const
{
    // An inactive object reports the no-texture mark. An active one does so too until
    // InitSphereMesh has loaded the class-wide shadow texture.
    return IsActive() ? sm_dwPhysicShadowTexture : 0xFFFFFFFF;
}
void Massoria::SetObjectColor(unsigned int argb)
{
    m_dwObjectColor = argb;
}

// Affects all objects at once, since the textures belong to the class. The names stay, so a later
// draw loads the textures again.
void Massoria::ReleaseClassTextures()
{
    ReleaseTexture(&sm_dwEnvironmentTexture);
    ReleaseTexture(&sm_dwPhysicShadowTexture);
}

// ---- editor feedback -------------------------------------------------------------------------

void Massoria::OnOpen() {}
void Massoria::OnClose() {}
void Massoria::OnConsoleChar(char, int, int) {}
void Massoria::OnConsoleLButton(int, int) {}
void Massoria::OnAttributChanged(char*) {}
void Massoria::OnPositionChanged() {}

const char* Massoria::GetDefaultScriptName(int index, char*)
{
    if (index != 0)
        return "";
    // Builds the object's name followed by SC0, so an object called Ball yields BallSC0. The text
    // lives in the object's own buffer: the next call overwrites it, and a name too long for the
    // 160 bytes is cut off.
    std::snprintf(m_szDefaultName, sizeof(m_szDefaultName), "%s%s%d", ObjectName(), "SC", 0);
    return m_szDefaultName;
}

const char* Massoria::DefaultScriptTemplate()
{
    // The two function names in this text must stay the same as those that
    // InitCollisionScriptPointer and Serialize look up; under another name the routine would not
    // be found.
    return "rem Called by PhysicalObject just before the object collides with scene/other object.\n"
           "rem If several collision with different objects happen at once, the routine is called\n"
           "rem several times.\n"
           "rem inCollisionWith = SCO with which the caller collides.\n"
           "rem                   {} if the collision is with the scene.\n"
           "rem inCollisionTime = Exact time of collision in milliseconds. Is not the same\n"
           "rem                   as the game time because it is the time somewhere between\n"
           "rem                   the last and the next frame.\n"
           "function void OnBeforeCollision(SCO inCollisionWith,DWORD inCollisionTime)\n"
           "begin\n"
           "  Dump(\"Collision with \",inCollisionWith)\n"
           "  Dump(\"  at \",inCollisionTime)\n"
           "end\n"
           "\n"
           "rem Called by PhysicalObject just after the object has had a collision.\n"
           "rem If several collision with different objects happen at once, the routine is called once.\n"
           "rem inCollisionTime = Exact time of collision in milliseconds. Is not the same\n"
           "rem                   as the game time because it is the time somewhere between\n"
           "rem                   the last and the next frame.\n"
           "function void OnAfterCollision(DWORD inCollisionTime)\n"
           "begin\n"
           "  Dump(\"Collision at \",inCollisionTime)\n"
           "end\n";
}

const char* Massoria::GetDefaultScriptCode(int index, char* attribute)
{
    // The template is offered for the first script of the CollisionScript attribute only. Anything
    // else, a null attribute name included, gets an empty text.
    if (index == 0 && attribute && std::strcmp(attribute, "CollisionScript") == 0)
        return DefaultScriptTemplate();
    return "";
}

// ---- the collision script ----------------------------------------------------------------------

void Massoria::ReleaseCollisionScript()
{
    if (m_pCollisionScript)
        m_pCollisionScript->ReleaseInterface();
    m_pCollisionScript = nullptr;
}

// Turns the script handle into an interface pointer and its two function nodes. It has to run
// again whenever the handle changes on an active object. A null handle, or one that offers no
// script, leaves all three at null.
void Massoria::InitCollisionScriptPointer()
{
    void* part = nullptr;
    if (!m_hCollisionScript.IsNull())
        m_hCollisionScript.QueryInterface(ID_ISCO_Script, &part);
    // The old script is released only after the new one has been asked for. If both are the same,
    // a reference is thus held throughout.
    ReleaseCollisionScript();
    m_pCollisionScript = static_cast<ISCO_Script*>(part);
    m_dwOnBeforeCollisionFunc = m_pCollisionScript ? m_pCollisionScript->FindRezitation("OnBeforeCollision") : nullptr;
    m_dwOnAfterCollisionFunc = m_pCollisionScript ? m_pCollisionScript->FindRezitation("OnAfterCollision") : nullptr;
}

// ---- attributes ------------------------------------------------------------------------------

namespace
{

// The position of a row is its attribute index, and the assertion below ties the number of rows to
// OwnAttributeCount. The order also counts in OnCopyObject, which sets the rows from top to
// bottom: CollisionWithScene comes after GravityMass and FootAngle, and when it is off it resets
// both on the copy.
const Attribute s_Rows[] = {
    {DT_VECTOR, 1, "Velocity", true, true, true, GetRow<Massoria, &Massoria::GetVelocity>,
     NotifyRow<Massoria, &Massoria::SetVelocity, "Velocity">},
    {DT_VECTOR, 1, "AngularVelocity", false, true, true, GetRow<Massoria, &Massoria::GetAngularVelocity>,
     NotifyRow<Massoria, &Massoria::SetAngularVelocity, "AngularVelocity">},
    {DT_FLOAT, 1, "CollisionMass", false, true, true, GetRow<Massoria, &Massoria::GetCollisionMass>,
     SetRow<Massoria, &Massoria::SetCollisionMass>},
    {DT_FLOAT, 1, "GravityMass", true, true, true, GetRow<Massoria, &Massoria::GetGravityMass>,
     SetRow<Massoria, &Massoria::SetGravityMass>},
    {DT_FLOAT, 1, "Elasticity", false, true, true, GetRow<Massoria, &Massoria::GetElasticity>,
     NotifyRow<Massoria, &Massoria::SetElasticity, "Elasticity">},
    {DT_FLOAT, 1, "GlueAngle", false, true, true, GetRow<Massoria, &Massoria::GetGlueAngle>,
     NotifyRow<Massoria, &Massoria::SetGlueAngle, "GlueAngle">},
    {DT_FLOAT, 1, "AdhesionAngle", false, true, true, GetRow<Massoria, &Massoria::GetAdhesionAngle>,
     NotifyRow<Massoria, &Massoria::SetAdhesionAngle, "AdhesionAngle">},
    {DT_FLOAT, 1, "SlideAngle", false, true, true, GetRow<Massoria, &Massoria::GetSlideAngle>,
     NotifyRow<Massoria, &Massoria::SetSlideAngle, "SlideAngle">},
    {DT_VECTOR, 1, "Gravity", true, true, true, GetRow<Massoria, &Massoria::GetGravity>,
     SetRow<Massoria, &Massoria::SetGravity>},
    {DT_BOOL, 1, "OrientedAtGravitation", false, true, true, GetRow<Massoria, &Massoria::GetOrientedAtGravitation>,
     NotifyRow<Massoria, &Massoria::SetOrientedAtGravitation, "OrientedAtGravitation">},
    {DT_FLOAT, 1, "FootAngle", true, true, true, GetRow<Massoria, &Massoria::GetFootAngle>,
     NotifyRow<Massoria, &Massoria::SetFootAngle, "FootAngle">},
    {DT_BOOL, 1, "IsCharacter", true, true, true, GetRow<Massoria, &Massoria::GetIsCharacter>,
     SetRow<Massoria, &Massoria::SetIsCharacter>},
    {DT_BOOL, 1, "Rolling", false, true, true, GetRow<Massoria, &Massoria::GetRolling>,
     SetRow<Massoria, &Massoria::SetRolling>},
    {DT_FLOAT, 1, "PhysicalObjectRadius", false, true, true, GetRow<Massoria, &Massoria::GetPhysicalObjectRadius>,
     NotifyRow<Massoria, &Massoria::SetPhysicalObjectRadius, "PhysicalObjectRadius">},
    {DT_BOOL, 1, "PhysicalObjectVisible", false, true, true, GetRow<Massoria, &Massoria::GetPhysicalObjectVisible>,
     SetRow<Massoria, &Massoria::SetPhysicalObjectVisible>},
    {DT_DWORD, 1, "CollWithUserGroups", false, true, true, GetRow<Massoria, &Massoria::GetCollWithUserGroups>,
     NotifyRow<Massoria, &Massoria::SetCollWithUserGroups, "CollWithUserGroups">},
    {DT_DWORD, 1, "CollBelongsToUserGroups", false, true, true, GetRow<Massoria, &Massoria::GetCollBelongsToUserGroups>,
     NotifyRow<Massoria, &Massoria::SetCollBelongsToUserGroups, "CollBelongsToUserGroups">},
    {DT_BOOL, 1, "CollisionWithScene", true, true, true, GetRow<Massoria, &Massoria::GetCollisionWithScene>,
     NotifyRow<Massoria, &Massoria::SetCollisionWithScene, "CollisionWithScene">},
    {DT_BOOL, 1, "CollisionWithStdObjGroup", true, true, true, GetRow<Massoria, &Massoria::GetCollisionWithStdObjGroup>,
     NotifyRow<Massoria, &Massoria::SetCollisionWithStdObjGroup, "CollisionWithStdObjGroup">},
    {DT_SCO, 1, "CollisionScript", true, true, true, GetRow<Massoria, &Massoria::GetCollisionScript>,
     NotifyRow<Massoria, &Massoria::SetCollisionScript, "CollisionScript">},
    {DT_FILENAME, 1, "EnvironmentTextureMap", false, false, false,
     GetRow<Massoria, &Massoria::GetMassoriaEnvironmentTextureMap>,
     SetRow<Massoria, &Massoria::SetMassoriaEnvironmentTextureMap>},
    {DT_FILENAME, 1, "PhysicShadowTextureMap", false, false, false,
     GetRow<Massoria, &Massoria::GetMassoriaPhysicShadowTextureMap>,
     SetRow<Massoria, &Massoria::SetMassoriaPhysicShadowTextureMap>},
};
static_assert(std::size(s_Rows) == Massoria::OwnAttributeCount);
} // namespace

// Static and with the same signature as the RtsObject function passed on here, so a derived class
// can name this one as its own base in the same way.
bool Massoria::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    return WalkAttributes(s_Rows, OwnAttributeCount, "Massoria", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool Massoria::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool Massoria::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at RtsObject, so Massoria's own rows are left out and index 0 is the first row of the
    // parent.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool Massoria::GetCollisionMass(void* v)
{
    // The last argument is the size in bytes and must fit both the member and the row's data type:
    // 4 for a float or DWORD, 12 for a vector of three floats, 1 for a bool.
    return CopyAttributeOut(v, &m_fCollisionMass, 4);
}
bool Massoria::SetCollisionMass(void* v)
{
    return CopyAttributeIn(&m_fCollisionMass, v, 4);
}
bool Massoria::GetGravityMass(void* v)
{
    return CopyAttributeOut(v, &m_fGravityMass, 4);
}
bool Massoria::SetGravityMass(void* v)
{
    return CopyAttributeIn(&m_fGravityMass, v, 4);
}
bool Massoria::GetGravity(void* v)
{
    return CopyAttributeOut(v, &m_p3Gravity, 12);
}
bool Massoria::SetGravity(void* v)
{
    return CopyAttributeIn(&m_p3Gravity, v, 12);
}
bool Massoria::GetIsCharacter(void* v)
{
    return CopyAttributeOut(v, &m_bIsCharacter, 1);
}
bool Massoria::SetIsCharacter(void* v)
{
    return CopyAttributeIn(&m_bIsCharacter, v, 1);
}
bool Massoria::GetRolling(void* v)
{
    return CopyAttributeOut(v, &m_bRolling, 1);
}
bool Massoria::SetRolling(void* v)
{
    return CopyAttributeIn(&m_bRolling, v, 1);
}
bool Massoria::GetPhysicalObjectVisible(void* v)
{
    return CopyAttributeOut(v, &m_bPhysicalObjectVisible, 1);
}
bool Massoria::SetPhysicalObjectVisible(void* v)
{
    return CopyAttributeIn(&m_bPhysicalObjectVisible, v, 1);
}
bool Massoria::GetVelocity(void* v)
{
    return CopyAttributeOut(v, &GetVelocity(), 12);
}
bool Massoria::SetVelocity(void* v)
{
    // Read into a local first, so a failed copy leaves the velocity untouched. The value then goes
    // through the typed setter and is treated by CalcSlidingVelocity like any other.
    P3 velocity;
    if (!CopyAttributeIn(&velocity, v, 12))
        return false;
    SetVelocity(velocity);
    return true;
}
bool Massoria::GetAngularVelocity(void* v)
{
    return CopyAttributeOut(v, &GetAngularVelocity(), 12);
}
bool Massoria::SetAngularVelocity(void* v)
{
    P3 angular;
    if (!CopyAttributeIn(&angular, v, 12))
        return false;
    SetAngularVelocity(angular);
    return true;
}
bool Massoria::GetElasticity(void* v)
{
    // The attribute is in percent while the interface works with a fraction: 0.25 is shown as 25.
    const float percent = GetElasticity() * 100.0f;
    return CopyAttributeOut(v, &percent, 4);
}
bool Massoria::SetElasticity(void* v)
{
    float percent = 0.0f;
    if (!CopyAttributeIn(&percent, v, 4))
        return false;
    // True only says that the value was read. A negative percentage is reported by the typed
    // setter and leaves the old elasticity in place.
    SetElasticity(percent * 0.01f);
    return true;
}

namespace
{
// A negative value is the off mark and not an angle, so it passes without conversion to degrees.
float SwitchedAngleOut(float radians)
{
    return radians < 0.0f ? radians : radians * kRadToDeg;
}
// Every negative input becomes the one off mark -1. Other angles are capped at 89 degrees, so 120
// is taken as 89, or 1.553 radians.
float SwitchedAngleIn(float degrees)
{
    if (degrees < 0.0f)
        return -1.0f;
    return std::fmin(degrees, 89.0f) * kDegToRad;
}
} // namespace

bool Massoria::GetGlueAngle(void* v)
{
    const float degrees = SwitchedAngleOut(GetGlueAngle());
    return CopyAttributeOut(v, &degrees, 4);
}
bool Massoria::SetGlueAngle(void* v)
{
    float degrees = 0.0f;
    if (!CopyAttributeIn(&degrees, v, 4))
        return false;
    SetGlueAngle(SwitchedAngleIn(degrees));
    return true;
}
bool Massoria::GetFootAngle(void* v)
{
    const float degrees = SwitchedAngleOut(GetFootAngle());
    return CopyAttributeOut(v, &degrees, 4);
}
bool Massoria::SetFootAngle(void* v)
{
    float degrees = 0.0f;
    if (!CopyAttributeIn(&degrees, v, 4))
        return false;
    SetFootAngle(SwitchedAngleIn(degrees));
    return true;
}
bool Massoria::GetAdhesionAngle(void* v)
{
    const float degrees = GetAdhesionAngle() * kRadToDeg;
    return CopyAttributeOut(v, &degrees, 4);
}
bool Massoria::SetAdhesionAngle(void* v)
{
    float degrees = 0.0f;
    if (!CopyAttributeIn(&degrees, v, 4))
        return false;
    // This angle has no off state, so negative input becomes 0. The cap at 89 degrees keeps the
    // tangent finite, at about 57.3; toward 90 degrees it would grow without limit.
    SetAdhesionAngle(Clamp(degrees, 0.0f, 89.0f) * kDegToRad);
    return true;
}
bool Massoria::GetSlideAngle(void* v)
{
    const float degrees = GetSlideAngle() * kRadToDeg;
    return CopyAttributeOut(v, &degrees, 4);
}
bool Massoria::SetSlideAngle(void* v)
{
    float degrees = 0.0f;
    if (!CopyAttributeIn(&degrees, v, 4))
        return false;
    // Limited like the adhesion angle, because a tangent is kept for this one too.
    SetSlideAngle(Clamp(degrees, 0.0f, 89.0f) * kDegToRad);
    return true;
}
bool Massoria::GetOrientedAtGravitation(void* v)
{
    const bool oriented = GetOrientedAtGravitation();
    return CopyAttributeOut(v, &oriented, 1);
}
bool Massoria::SetOrientedAtGravitation(void* v)
{
    bool oriented = false;
    if (!CopyAttributeIn(&oriented, v, 1))
        return false;
    SetOrientedAtGravitation(oriented);
    return true;
}
bool Massoria::GetPhysicalObjectRadius(void* v)
{
    return CopyAttributeOut(v, &m_fPhysicalObjectRadius, 4);
}
bool Massoria::SetPhysicalObjectRadius(void* v)
{
    if (!CopyAttributeIn(&m_fPhysicalObjectRadius, v, 4))
        return false;
    DWORD flags = 0;
    // The object is reported as changed only while bit 0 of the runtime's flags is set and bit 1
    // is clear. The new radius itself is in place before this test.
    if (g_pRTS && g_pRTS->GetFlags(&flags) && (flags & 1u) && !(flags & 2u))
        if (ISCOFeedback* feedback = Feedback())
            feedback->OnObjectChanged(ObjectName());
    return true;
}
bool Massoria::GetCollWithUserGroups(void* v)
{
    // User groups occupy the upper 16 bits of the mask, and the lower half holds the built-in
    // groups. An active mask of 0x0005FFFF is shown as 5.
    const DWORD groups = m_dwActiveCollisionMask >> 16;
    return CopyAttributeOut(v, &groups, 4);
}
bool Massoria::SetCollWithUserGroups(void* v)
{
    DWORD groups = 0;
    if (!CopyAttributeIn(&groups, v, 4))
        return false;
    m_dwActiveCollisionMask |= groups << 16;
    if ((groups & 0xFFFF) != 0 && IsFeedbackEnabled())
        if (ISCOFeedback* feedback = Feedback())
            feedback->OnAttributeChanged(ObjectName(), "CollWithUserGroups");
    return true;
}
bool Massoria::GetCollBelongsToUserGroups(void* v)
{
    // The same split as in the active mask: the upper half holds the user groups.
    const DWORD groups = m_dwPassiveCollisionMask >> 16;
    return CopyAttributeOut(v, &groups, 4);
}
bool Massoria::SetCollBelongsToUserGroups(void* v)
{
    DWORD groups = 0;
    if (!CopyAttributeIn(&groups, v, 4))
        return false;
    m_dwPassiveCollisionMask |= groups << 16;
    if ((groups & 0xFFFF) != 0 && IsFeedbackEnabled())
        if (ISCOFeedback* feedback = Feedback())
            feedback->OnAttributeChanged(ObjectName(), "CollBelongsToUserGroups");
    return true;
}
bool Massoria::GetCollisionWithScene(void* v)
{
    const bool on = (m_dwActiveCollisionMask & 1u) != 0;
    return CopyAttributeOut(v, &on, 1);
}
bool Massoria::SetCollisionWithScene(void* v)
{
    bool on = false;
    if (!CopyAttributeIn(&on, v, 1))
        return false;
    if (on)
        m_dwActiveCollisionMask |= 1u;
    else
    {
        m_dwActiveCollisionMask &= ~1u;
        // Without the scene there is no ground to stop a fall or to stand on, so gravity mass and
        // foot control are switched off too. Switching the scene on again does not bring the old
        // values back.
        SetGravityMass(0.0f);
        SetFootAngle(-1.0f);
        if (IsFeedbackEnabled())
            if (ISCOFeedback* feedback = Feedback())
            {
                // Both attributes changed as a side effect, so they are reported by name;
                // otherwise a display of their values would be out of date.
                feedback->OnAttributeChanged(ObjectName(), "GravityMass");
                feedback->OnAttributeChanged(ObjectName(), "FootAngle");
            }
    }
    // Passes the new mask to the collision object at once instead of waiting for the next
    // SetCollision.
    SetActiveCollisionMask(m_dwActiveCollisionMask);
    return true;
}
bool Massoria::GetCollisionWithStdObjGroup(void* v)
{
    const bool on = (m_dwActiveCollisionMask & 2u) != 0;
    return CopyAttributeOut(v, &on, 1);
}
bool Massoria::SetCollisionWithStdObjGroup(void* v)
{
    bool on = false;
    if (!CopyAttributeIn(&on, v, 1))
        return false;
    // Bit 1 is the standard object group. It is set or cleared in both masks, so the object hits
    // the members of the group and is itself one of them. The getter reads only the active mask.
    if (on)
    {
        m_dwActiveCollisionMask |= 2u;
        m_dwPassiveCollisionMask |= 2u;
    }
    else
    {
        m_dwActiveCollisionMask &= ~2u;
        m_dwPassiveCollisionMask &= ~2u;
    }
    SetActiveCollisionMask(m_dwActiveCollisionMask);
    SetPassiveCollisionMask(m_dwPassiveCollisionMask);
    return true;
}
bool Massoria::GetCollisionScript(void* v)
{
    const _GUID guid = m_hCollisionScript.Get();
    return CopyAttributeOut(v, &guid, 16);
}
bool Massoria::SetCollisionScript(void* v)
{
    _GUID guid{};
    if (!CopyAttributeIn(&guid, v, 16))
        return false;
    m_hCollisionScript = Handle(guid);
    // An inactive object only notes the handle; Activate looks up the script.
    if (IsActive())
        InitCollisionScriptPointer();
    return true;
}
bool Massoria::GetMassoriaEnvironmentTextureMap(void* v)
{
    // Always copies the full 256 bytes, however short the name, so the receiving buffer must be
    // that large.
    return CopyAttributeOut(v, m_EnvironmentTextureMap, 256);
}
bool Massoria::SetMassoriaEnvironmentTextureMap(void* v)
{
    if (!CopyAttributeIn(m_EnvironmentTextureMap, v, 256))
        return false;
    // The copied bytes need not contain a terminator, so the last one is forced to zero before the
    // name is used as a string.
    m_EnvironmentTextureMap[255] = '\0';
    // The name belongs to the class, so this changes the look of all objects. Releasing the old
    // texture makes the next InitSphereMesh load the new one.
    ReleaseTexture(&sm_dwEnvironmentTexture);
    return true;
}
bool Massoria::GetMassoriaPhysicShadowTextureMap(void* v)
{
    return CopyAttributeOut(v, m_PhysicShadowTextureMap, 256);
}
bool Massoria::SetMassoriaPhysicShadowTextureMap(void* v)
{
    if (!CopyAttributeIn(m_PhysicShadowTextureMap, v, 256))
        return false;
    m_PhysicShadowTextureMap[255] = '\0';
    ReleaseTexture(&sm_dwPhysicShadowTexture);
    return true;
}

// Copies the attributes through the getters and setters of the table, so the conversions and side
// effects of the setters happen on the target as well. The target must be a Massoria or an heir,
// because the rows work on its members.
bool Massoria::OnCopyObject(Handle& target)
{
    void* part = nullptr;
    if (!target.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return false;
    // The untyped pointer has to become the interface it was handed out as before it can be cast
    // down to the object; a direct cast could give a wrong address.
    auto* copy = static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
    IDatatypeManager* types = g_pRTS ? g_pRTS->GetDatatypeManager() : nullptr;
    Attribute row{};
    // Walks only the rows of this class until the table ends. The rows of the base are left to
    // RtsObject::OnCopyObject at the end.
    for (DWORD i = 0; types && ClassAttributes(this, i, &row, nullptr, false); ++i)
    {
        DWORD size = 0;
        if (!types->GetTypeInfo(row.type, nullptr, &size, nullptr, nullptr))
            continue;
        const std::size_t bytes = std::size_t(size) * row.count;
        if (!bytes || !row.get || !row.set)
            continue;
        // Getters of the texture names copy 256 bytes whatever the manager says.
        std::vector<BYTE> buffer(std::max<std::size_t>(bytes, 256));
        if (row.get(this, buffer.data()))
            row.set(copy, buffer.data());
    }
    // Matches the QueryInterface above and comes after the last use of copy.
    copy->ReleaseInterface();
    return RtsObject::OnCopyObject(target);
}

// ---- stored form -----------------------------------------------------------------------------

int Massoria::Serialize(IClassStorage* storage)
{
    // The version comes first in the stored form, so a loader knows which fields follow. Zero
    // means failure.
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    IClassStorage& s = *storage;
    if (!storage->IsLoading())
    {
        // The order of these fields is the file format, and the loading half below must read them
        // in the same order. A new field needs a higher Version and a test when loading.
        s << m_p3Velocity.x << m_p3Velocity.y << m_p3Velocity.z;
        s << m_p3AngularVelocity.x << m_p3AngularVelocity.y << m_p3AngularVelocity.z;
        // Elasticity and angles are written in their internal form, as root and cosines with the
        // off mark included. The tangents are left out because they follow from the cosines.
        s << m_fCollisionMass << m_fGravityMass << m_fSqrtElasticity << m_fCosGlueAngle << m_fCosAdhesionAngle
          << m_fCosSlideAngle;
        s << m_p3Gravity.x << m_p3Gravity.y << m_p3Gravity.z;
        s << m_bOrientedAtGravitation << m_fCosFootAngle << m_bRolling << m_fPhysicalObjectRadius;
        s << m_dwActiveCollisionMask << m_dwPassiveCollisionMask;
        s << static_cast<ISerialize&>(m_hCollisionScript);
        s << m_bIsCharacter << m_bPhysicalObjectVisible;
        return RtsObject::Serialize(storage);
    }
    const int v = version.GetVersion();
    // Data from a newer version has an unknown layout, so it is refused before a field is changed.
    if (v > Version)
        return 0;
    s >> m_p3Velocity.x >> m_p3Velocity.y >> m_p3Velocity.z;
    s >> m_p3AngularVelocity.x >> m_p3AngularVelocity.y >> m_p3AngularVelocity.z;
    s >> m_fCollisionMass >> m_fGravityMass >> m_fSqrtElasticity >> m_fCosGlueAngle >> m_fCosAdhesionAngle >>
        m_fCosSlideAngle;
    s >> m_p3Gravity.x >> m_p3Gravity.y >> m_p3Gravity.z;
    s >> m_bOrientedAtGravitation >> m_fCosFootAngle >> m_bRolling >> m_fPhysicalObjectRadius;
    // Data of version 1 holds four handles at this place. They are read and thrown away only to
    // bring the stream to the masks that follow.
    if (v < 2)
        for (int i = 0; i < 4; ++i)
        {
            Handle dropped;
            s >> static_cast<ISerialize&>(dropped);
        }
    s >> m_dwActiveCollisionMask >> m_dwPassiveCollisionMask;
    // Fields that older data lacks keep the values they had before loading, which for a new object
    // are the defaults.
    if (v >= 2)
        s >> static_cast<ISerialize&>(m_hCollisionScript);
    if (v >= 3)
        s >> m_bIsCharacter;
    if (v >= 4)
        s >> m_bPhysicalObjectVisible;
    // Brings the tangents back in line with the loaded cosines: 0.9848 is 10 degrees and gives
    // 0.1763.
    m_fTanAdhesionAngle = std::tan(std::acos(m_fCosAdhesionAngle));
    m_fTanSlideAngle = std::tan(std::acos(m_fCosSlideAngle));
    m_dwOnBeforeCollisionFunc = m_dwOnAfterCollisionFunc = nullptr;
    void* part = nullptr;
    // Only the function nodes are fetched here, and the interface is given back at once. The
    // lasting script pointer is taken by InitCollisionScriptPointer, from AfterLoad or Activate.
    if (!m_hCollisionScript.IsNull() && m_hCollisionScript.QueryInterface(ID_ISCO_Script, &part) && part)
    {
        auto* script = static_cast<ISCO_Script*>(part);
        m_dwOnBeforeCollisionFunc = script->FindRezitation("OnBeforeCollision");
        m_dwOnAfterCollisionFunc = script->FindRezitation("OnAfterCollision");
        script->ReleaseInterface();
    }
    return RtsObject::Serialize(storage);
}

// ---- factory ---------------------------------------------------------------------------------

MassoriaFactory::MassoriaFactory() : RtsObjectFactory("Massoria")
{
    // Only sets memory aside for 1000 entries. The list is still empty, so
    // GetPhysicalObjectFromCollID goes on answering null until entries are added.
    Massoria::m_vecCollObjs.reserve(1000);
}

RtsObject* MassoriaFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Answers null when memory runs out instead of throwing, so the caller has to test the result.
    return new (std::nothrow) Massoria(objectGUID, classGUID, descriptor);
}

void MassoriaFactory::OnAfterInit()
{
    ISystemValue* value = g_pRTS ? g_pRTS->FindSystemValue(kFrameDeltaValue) : nullptr;
    // Keeps the address and not the value, so GetFrameTime reads the current frame length at each
    // call. Without the system value the pointer is null and the fallback of 20 ms applies.
    Massoria::m_pdwFrameTime = value ? static_cast<const DWORD*>(value->GetDataPtr()) : nullptr;
}

_GUID MassoriaFactory::GetClassGUID()
{
    return CLSID_Massoria;
}

CSCOVersion MassoriaFactory::GetSCOVersion()
{
    return CSCOVersion(Massoria::Version);
}

const char* MassoriaFactory::GetSCOGroup(DWORD i)
{
    // Index 0 gives the group name, index 1 the null entry at the end; larger indices are caught
    // by the range test.
    return i < std::size(s_Groups) ? s_Groups[i] : nullptr;
}

// Stores what belongs to the class and not to a single object: the two texture names, each as a
// full block of 256 bytes, shadow first. Reading and writing must keep this order.
int MassoriaFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version = GetSCOVersion();
    if (!version.Serialize(storage))
        return 0;
    if (storage->IsLoading())
    {
        if (FAILED(storage->Read(Massoria::m_PhysicShadowTextureMap, 256)) ||
            FAILED(storage->Read(Massoria::m_EnvironmentTextureMap, 256)))
            return 0;
        // Stored blocks need not end in a zero, so the terminators are set before the names are
        // used as strings.
        Massoria::m_PhysicShadowTextureMap[255] = '\0';
        Massoria::m_EnvironmentTextureMap[255] = '\0';
        return 1;
    }
    if (FAILED(storage->Write(Massoria::m_PhysicShadowTextureMap, 256)) ||
        FAILED(storage->Write(Massoria::m_EnvironmentTextureMap, 256)))
        return 0;
    return 1;
}
