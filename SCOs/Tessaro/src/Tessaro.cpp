// The animated textured object: its ISCO_ATT operations, the frame step, parent following and
// the object's lifecycle.
#include "Tessaro.h"

#include "AnimObjectPlayer.h"

#include <CCollObj.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_Script.h>
#include <Pixelwerk.h>
#include <RtsMessage.h>
#include <Tonwart.h>

#include <cmath>
#include <cstring>
#include <strings.h>

namespace
{
using P3 = _Point3<float>;
constexpr float kPi = 3.14159265f;

} // namespace

// Points at the engine's frame time once TessaroFactory::OnAfterInit has found it. While it is
// null, Run asks Massoria::GetFrameTime instead.
const DWORD* Tessaro::m_pdwFrameTime = nullptr;

// What the player asks of its object.
class Tessaro::COwner final : public IAnimPlayerOwner
{
public:
    // The object creates this adapter and deletes it, so the back pointer is not owned here.
    explicit COwner(Tessaro* self) : m_self(self) {}
    DWORD OnNextPhase() override { return m_self->OnNextPhase(); }
    void CallOnNextPhase() override { m_self->CallOnNextPhase(); }
    float GetMovementFactor() override { return m_self->m_fMovementFactor; }
    // Read from the object at the moment of the call, so a NextPhase set between two decisions is
    // the one the player sees.
    DWORD GetNextPhaseAttr() override { return m_self->m_dwNextPhase; }
    // Zeroes the attribute before reporting it, so a listener that reads ActCell back gets the new
    // value. With no runtime or no feedback the reset still happens, silently.
    void ResetActCell() override
    {
        m_self->m_dwActCell = 0;
        if (ISCOFeedback* feedback = g_pRTS ? g_pRTS->GetFeedback() : nullptr)
            feedback->OnAttributeChanged(m_self->ObjectName(), "ActCell");
    }
    void SetActPhaseAttr(DWORD id) override { m_self->m_dwActPhase = id; }

private:
    Tessaro* m_self;
};

// The owner adapter is made in the initialiser list because LoadATT passes it to every player it
// creates. The angles are in radians: glue 30 degrees, adhesion and foot 60, slide 45.
Tessaro::Tessaro(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : Massoria(objectGUID, classGUID, descriptor), m_pOwner(new COwner(this))
{
    SetOrientedAtGravitation(true);
    SetElasticity(0.0f);
    SetGlueAngle(kPi / 6.0f);
    SetAdhesionAngle(kPi / 3.0f);
    SetSlideAngle(kPi / 4.0f);
    SetRolling(false);
    SetFootAngle(kPi / 3.0f);
}

Tessaro::~Tessaro()
{
    // The player goes before the owner adapter, since it holds a plain pointer to it.
    delete m_pPlayer;
    m_pPlayer = nullptr;
    if (m_pLipSync)
        LipSync().release(m_pLipSync);
    // OnBeforeDelete nulls this pointer after releasing it, so the reference is given back once
    // even when both run.
    if (m_pParentATT)
        m_pParentATT->ReleaseInterface();
    delete m_pOwner;
    if (m_dwShadowTexture != 0xFFFFFFFF && RE)
        RE->ReleaseTexture(int(m_dwShadowTexture));
}

// ---- interfaces ------------------------------------------------------------------------------

bool Tessaro::QueryInterface(DWORD interfaceId, void** out)
{
    // Each case casts to its own base first, because with several bases the address can differ.
    // Callers such as GetParentPos cast the void pointer straight back to that interface type.
    switch (interfaceId)
    {
    case ID_ISCO_ATT:
        return OfferInterface(static_cast<ISCO_ATT*>(this), out);
    case ID_ISCO_RollOver:
        return OfferInterface(static_cast<ISCO_RollOver*>(this), out);
    case ID_ISCO_AssetInfo:
        return OfferInterface(static_cast<ISCO_AssetInfo*>(this), out);
    default:
        return Massoria::QueryInterface(interfaceId, out);
    }
}

bool Tessaro::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

void Tessaro::ReleaseInterface()
{
    Massoria::ReleaseInterface();
}

bool Tessaro::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return Massoria::ClassAttributes(this, index, out, className, true);
}

// ---- phases ----------------------------------------------------------------------------------

bool Tessaro::SetPhase(DWORD phaseId, DWORD nextPhaseId, DWORD& length)
{
    // kNoPhase is refused for either id before the player or the attributes are touched, so a
    // refused call leaves length as the caller set it.
    if (phaseId == kNoPhase || nextPhaseId == kNoPhase)
    {
        RtsMessage(1, "Tessaro::SetPhase", "%s Ungültige PhasenID.", ObjectName());
        return false;
    }
    if (!m_pPlayer)
    {
        RtsMessage(1, "Tessaro::SetPhase", "called without an animation object (%d/%d)%s", int(phaseId),
                   int(nextPhaseId), ObjectName());
        return false;
    }
    const bool ok = m_pPlayer->SetPhase(phaseId, nextPhaseId);
    // Both attributes take the requested ids whatever the player answered. The length handed out
    // is the player's own value, without the SpeedScale division that GetPhaseLength does.
    m_dwActPhase = phaseId;
    m_dwNextPhase = nextPhaseId;
    length = m_pPlayer->GetPhaseLength(phaseId);
    return ok;
}

DWORD Tessaro::GetPhaseID(const char* category, const char* phase)
{
    CAnimObject3D* model = m_pPlayer ? m_pPlayer->m_pModel : nullptr;
    if (!model)
        return kNoPhase;
    // The index is also checked against the category count, because it is used to subscript
    // m_Categories just below.
    const DWORD c = model->CategoryIndex(category);
    if (c == kNoPhase || c >= model->m_Categories.size())
        return kNoPhase;
    const DWORD p = model->PhaseIndex(model->m_Categories[c].get(), phase);
    if (p == kNoPhase)
        return kNoPhase;
    // The category sits above twelve bits of phase index, and the low 16 bits stay zero. Category
    // 1, phase 3 gives (4096 + 3) << 16 = 0x10030000.
    return ((c << 12) + p) << 16;
}

DWORD Tessaro::GetPhaseLength(DWORD phaseId)
{
    if (!m_pPlayer || phaseId == kNoPhase)
        return 0;
    // A speed scale of 0 or below would divide by zero: such a phase plays at its own speed.
    const float speed = m_fSpeedScale > 0.0f ? m_fSpeedScale : 1.0f;
    // A faster object finishes sooner: a length of 1000 at SpeedScale 2 gives 500. The fraction is
    // cut off, not rounded.
    return static_cast<DWORD>(float(m_pPlayer->GetPhaseLength(phaseId)) / speed);
}

DWORD Tessaro::GetPhaseLength(const char* category, const char* phase)
{
    // An unknown name turns into kNoPhase, for which the overload by id returns 0.
    return GetPhaseLength(GetPhaseID(category, phase));
}

float Tessaro::GetPhaseMovement(DWORD phaseId)
{
    return m_pPlayer ? m_pPlayer->GetPhaseMovement(phaseId) : 0.0f;
}

float Tessaro::GetPhaseMovement(const char* category, const char* phase)
{
    // The sign is the reverse of the overload by id: a phase that gives 50 there gives -50 here.
    return m_pPlayer ? -m_pPlayer->GetPhaseMovement(GetPhaseID(category, phase)) : 0.0f;
}

const char* Tessaro::GetPhaseName(DWORD phaseId)
{
    if (!m_pPlayer || !m_pPlayer->m_pModel)
    {
        RtsMessage(1, "Tessaro::GetPhaseName", "%s Kein AnimObject.", ObjectName());
        return nullptr;
    }
    if (phaseId == kNoPhase)
    {
        RtsMessage(1, "Tessaro::GetPhaseName", "%s Keine Phase mit der ID %d gefunden.", ObjectName(), int(phaseId));
        return nullptr;
    }
    CAnimObject3D* model = m_pPlayer->m_pModel;
    const CAnimObjectPhase* phase = model->Phase(model->Category(PhaseIdCategory(phaseId)), PhaseIdPhase(phaseId));
    // The text belongs to the phase inside the model, so the pointer must not be kept beyond a
    // change of file.
    return phase ? phase->name.c_str() : nullptr;
}

const char* Tessaro::GetActPhaseName()
{
    CAnimObject3D* model = m_pPlayer ? m_pPlayer->m_pModel : nullptr;
    if (!model)
        return nullptr;
    // Asks the player for what is playing now, not the ActPhase attribute, which can be set
    // without the player changing phase.
    const CAnimObjectPhase* p = model->Phase(model->Category(m_pPlayer->m_dwCategory), m_pPlayer->m_dwPhase);
    return p ? p->name.c_str() : nullptr;
}

const char* Tessaro::GetNextPhaseName()
{
    CAnimObject3D* model = m_pPlayer ? m_pPlayer->m_pModel : nullptr;
    if (!model)
        return nullptr;
    const CAnimObjectPhase* p = model->Phase(model->Category(m_pPlayer->m_dwNextCategory), m_pPlayer->m_dwNextPhase);
    return p ? p->name.c_str() : nullptr;
}

const char* Tessaro::EnumeratePhasenames(int index, DWORD& phaseId)
{
    CAnimObject3D* model = m_pPlayer ? m_pPlayer->m_pModel : nullptr;
    if (!model)
        return nullptr;
    // The index counts within the category "Normal", or within the first category if there is none
    // of that name.
    DWORD c = model->CategoryIndex("Normal");
    if (c == kNoPhase)
        c = 0;
    // The id is written before the phase is looked up, so it is meaningful only when a name is
    // returned. Index 2 in category 0 gives 0x00020000.
    phaseId = ((c << 12) + DWORD(index)) << 16;
    const CAnimObjectPhase* phase = model->Phase(model->Category(c), DWORD(index));
    if (!phase)
    {
        RtsMessage(1, "Tessaro::EnumeratePhasenames", "%s No phase with id %d found", ObjectName(), index);
        return nullptr;
    }
    return phase->name.c_str();
}

DWORD Tessaro::GetNumPhases()
{
    return m_pPlayer && m_pPlayer->m_pModel ? m_pPlayer->m_pModel->NumPhases() : 0;
}

DWORD Tessaro::SetCategoryAndPhase(const char* category, const char* phaseOrFile)
{
    if (!m_pPlayer)
        return kNoPhase;
    // This category, matched without regard to case, takes a lip-sync file name in the second
    // argument. The same text is afterwards passed to SelectPhase as well.
    if (category && strcasecmp(category, "CloseUp") == 0)
    {
        if (!SoundManagerAvailable())
            return kNoPhase;
        // The sound layer reads a whole 256-byte record: the name goes into one.
        tagFilename file{};
        // The record starts zeroed and the copy stops one byte short, so a long name is cut but
        // still terminated.
        if (phaseOrFile)
            std::strncpy(file.name, phaseOrFile, sizeof(file.name) - 1);
        void* envelope = nullptr;
        if (!LipSyncGetData(&file, envelope))
            return kNoPhase;
        // The old envelope is let go only after the new one was obtained, so a failed lookup
        // leaves the running lip sync alone. The player then holds the new one, started from time
        // 0.
        if (m_pPlayer->m_pLipSync)
            LipSync().release(m_pPlayer->m_pLipSync);
        m_pPlayer->m_pLipSync = envelope;
        m_pPlayer->m_dwLipSyncTime = 0;
    }
    if (!m_pPlayer->SelectCategory(category))
        return kNoPhase;
    if (!m_pPlayer->SelectPhase(phaseOrFile))
        return kNoPhase;
    return ((m_pPlayer->m_dwCategory << 12) + m_pPlayer->m_dwPhase) << 16;
}

void Tessaro::SetHeading(float heading, int turnTimeMs)
{
    m_fWantedHeading = heading;
    m_fTurnTime = float(turnTimeMs) * 0.001f;
    // ProcessHeading reads a turn time of 0 as "no turn pending". A request for an instant turn
    // therefore becomes one millisecond, which a frame of that length or longer completes in one
    // step.
    if (m_fTurnTime == 0.0f)
        m_fTurnTime = 0.001f;
}

// Only stores the handle and switches collision. SetParentMode is the fuller form, which also
// handles weight, foot angle and the first placement.
void Tessaro::SetParent(const Handle& parent)
{
    m_hParent = parent;
    DeactivateCollision();
}

DWORD Tessaro::GetActCell()
{
    return m_dwActCell;
}

P3 Tessaro::ModelOffset() const
{
    if (!m_pPlayer)
        return P3();
    const CVec3 o = m_pPlayer->GetModelOffset();
    return P3(o.x, o.y, o.z);
}

bool Tessaro::GetData(_CCoordSystem<float>& pos, int& cell, int& nextCell, float& fraction)
{
    // The pose is filled even without a player; the false result then says that cell, nextCell and
    // fraction were left untouched. GetParentPos takes this offset-free pose and adds the child's
    // own offset.
    pos = m_Pos;
    const P3 o = ModelOffset();
    // The model's offset in object axes: model (x, y, z) lies at (x, -z, y).
    pos.m_Translation -= m_Pos.m_Rotation * P3(o.x, -o.z, o.y);
    if (!m_pPlayer)
        return false;
    cell = int(m_pPlayer->m_dwCell);
    nextCell = int(m_pPlayer->m_dwNextCell);
    fraction = m_pPlayer->m_fT;
    return true;
}

float Tessaro::GetRadius() const
{
    // Without a player a radius of 32 stands in, so with a correction factor of 0.5 the result is
    // 16.
    return (m_pPlayer ? m_pPlayer->GetRadius() : 32.0f) * m_fCollSphereCorrectionFactor;
}

float Tessaro::GetRadius()
{
    return static_cast<const Tessaro*>(this)->GetRadius();
}

void Tessaro::GetRenderPos(CRECamera&) {}

void Tessaro::SetMovementToUseFactor(float factor)
{
    m_fMovementFactor = factor;
}

DWORD Tessaro::OnNextPhase()
{
    return kNoPhase;
}

void Tessaro::OnStepSound() {}
void Tessaro::OnLoadedATT(const char*) {}

void Tessaro::CallOnNextPhase()
{
    void* part = nullptr;
    // The batch object is optional: without one, or without a script interface on it, the phase
    // change passes with no script call.
    if (m_hBatch.IsNull() || !m_hBatch.QueryInterface(ID_ISCO_Script, &part) || !part)
        return;
    auto* script = static_cast<ISCO_Script*>(part);
    if (void* function = script->FindRezitation("OnNextPhase"))
    {
        // The stack is cleared first so that nothing left from an earlier call reaches this
        // function, which takes no parameters.
        script->StackReset();
        script->RunRezitation("OnNextPhase", function, GetHandle());
    }
    // Reached whether or not the function was found, to balance the reference from QueryInterface.
    script->ReleaseInterface();
}

void Tessaro::OnCellEvent(DWORD event)
{
    // Event 0 is kept for the step sound and does not reach the script. Any other number goes to
    // the script function "Cellevent".
    if (event == 0)
    {
        OnStepSound();
        return;
    }
    void* part = nullptr;
    if (m_hBatch.IsNull() || !m_hBatch.QueryInterface(ID_ISCO_Script, &part) || !part)
        return;
    auto* script = static_cast<ISCO_Script*>(part);
    if (void* function = script->FindRezitation("Cellevent"))
    {
        script->StackReset();
        int n = int(event);
        // The event number is the single parameter. If it cannot be pushed the function is not
        // run, as it would lack its argument.
        if (!script->StackPushParameter(DT_INT, 1, &n, true))
            RtsMessage(2, "Tessaro::OnCellEvent", "%s Cellevent StackPushParameter failed!", ObjectName());
        else if (!script->RunRezitation("Cellevent", function, GetHandle()))
            RtsMessage(2, "Tessaro::OnCellEvent", "%s Cellevent Function failed!", ObjectName());
    }
    script->ReleaseInterface();
}

// ---- the frame step --------------------------------------------------------------------------

void Tessaro::ProcessHeading(float s, const P3& forward)
{
    // A zero step would end up as a divisor below.
    if (s <= 0.0f)
        return;
    const float heading = (forward.x == 0.0f && forward.y == 0.0f) ? 0.0f : std::atan2(forward.y, forward.x);
    float diff = heading - m_fWantedHeading;
    // Brings the difference into -pi up to but not including pi, so the turn takes the shorter
    // way. Heading 3.0 with -3.0 wanted differs by 6.0, which becomes about -0.28.
    while (diff < -kPi)
        diff += 2.0f * kPi;
    while (diff >= kPi)
        diff -= 2.0f * kPi;
    if (m_fTurnTime > 0.0f)
    {
        // The turn ends within this frame: the rest is spread over the frame and the time set to
        // 0, so the next call stops the turning. Otherwise, with 0.5 s left and a 0.1 s frame, the
        // velocity is diff / 0.5 and 0.4 s remain.
        if (m_fTurnTime <= s)
        {
            m_fTurnVelocity = diff / s;
            m_fTurnTime = 0.0f;
        }
        else
        {
            m_fTurnVelocity = diff / m_fTurnTime;
            m_fTurnTime -= s;
        }
    }
    else
        m_fTurnVelocity = 0.0f;
}

DWORD Tessaro::Run(DWORD now)
{
    const DWORD dt = m_pdwFrameTime ? *m_pdwFrameTime : Massoria::GetFrameTime();
    const float s = float(dt) * 0.001f;
    if (!m_pPlayer)
    {
        RtsMessage(1, "Tessaro:Run", "ATT '%s' deactivated: no valid filename.", ObjectName());
        if (g_pRTS)
            g_pRTS->Deactivate(GetHandle(), GetHandle(), true);
        return 0;
    }
    // An object that follows its parent's phases has just received pose and cells from
    // GetParentPos, so it neither advances nor moves by itself. If the parent is inactive, or only
    // its position is followed, the step carries on.
    if (!m_hParent.IsNull() && GetParentPos() && m_bParentWithPhase)
        return 0;
    // A pause passes a step of 0 but still calls the player; heading and the movement request
    // below go on with the real frame time.
    const CVec3 m = m_pPlayer->Advance(m_bPause ? 0 : dt);
    if (dt == 0)
        return 0;
    const float r = m_pPlayer->GetRadius();
    // -1 marks "no earlier radius". Activate and OnWakeUp set it, so the first step starts from
    // the present size instead of a stale one.
    if (m_fPrevRadius == -1.0f)
        m_fPrevRadius = r;
    // Object axes in world space: y is forward, negative x is left, z is up.
    const P3 F = m_Pos.m_Rotation * P3(0, 1, 0);
    const P3 L = m_Pos.m_Rotation * P3(-1, 0, 0);
    const P3 U = m_Pos.m_Rotation * P3(0, 0, 1);
    P3 P = m_Pos.m_Translation;
    ProcessHeading(s, F);
    if (std::fabs(s * m_fTurnVelocity) > 0.0f)
    {
        const P3 o = ModelOffset();
        const P3 W = L * o.x + F * o.z;
        const _CMatrix3<float> Q = _CMatrix3<float>::RotationFromVector(P3(0, 0, s * m_fTurnVelocity));
        // Turns about the model's offset point P + W instead of the object's origin, by shifting
        // the origin so that this point stays put. With W = (10, 0, 0) and a half turn, P moves by
        // (20, 0, 0). The height part is left out because a turn about z does not change it.
        P += W - Q * W;
    }
    // The player's movement is in model axes, with x to the left, y up and z forward.
    const P3 end = P + L * m.x + U * m.y + F * m.z;
    if (!m_bSelfMoveSuppressed)
    {
        // The part of the radius that the correction removes: a radius of 50 with factor 0.8 gives
        // 10.
        m_fOffsetZGlobalCoordsystem = (1.0f - m_fCollSphereCorrectionFactor) * r;
        // Hands over the wished end position, with the radius going from the last step's value to
        // this one's, both corrected, and the turn about z.
        SetWantedEndSphere(end, m_fCollSphereCorrectionFactor * m_fPrevRadius, m_fCollSphereCorrectionFactor * r,
                           P3(0, 0, m_fTurnVelocity));
    }
    else
        Massoria::Run(now);
    m_fPrevRadius = r;
    return 0;
}

// Works both ways: with a parent it switches collision off, without one it puts the saved mask and
// group back. It returns false only when there is no collision object.
bool Tessaro::DeactivateCollision()
{
    CollSys::CCollObj* coll = GetCollObj();
    if (!coll)
        return false;
    if (!m_hParent.IsNull())
    {
        // GetParentPos calls this again on every step. Leaving early when both are already 0 keeps
        // the saved values from being overwritten with zeros.
        if (coll->m_mask == 0 && coll->m_group == 0)
            return true;
        m_dwSavedMask = coll->m_mask;
        m_dwSavedGroup = coll->m_group;
        coll->m_mask = 0;
        coll->m_group = 0;
    }
    else if (coll->m_mask == 0 && coll->m_group == 0)
    {
        coll->m_mask = m_dwSavedMask;
        coll->m_group = m_dwSavedGroup;
    }
    return true;
}

// Places the object on its parent and, with ParentWithPhase, copies the parent's phase and cells.
// A false result lets Run go on with the object's own step.
bool Tessaro::GetParentPos()
{
    if (!g_pRTS || !g_pRTS->IsActive(m_hParent))
        return false;
    // The parent's interface is queried only when the handle changes or none is held, and the
    // reference is kept between frames.
    if (!(m_hParent == m_hCachedParent) || !m_pParentATT)
    {
        if (m_pParentATT)
            m_pParentATT->ReleaseInterface();
        // Cleared before the query, so a failure leaves no pointer to an interface already
        // released.
        m_pParentATT = nullptr;
        void* part = nullptr;
        if (!m_hParent.QueryInterface(ID_ISCO_ATT, &part) || !part)
        {
            RtsMessage(1, "Tessaro::SetParent", "%s Interface Failure", ObjectName());
            m_hCachedParent = Handle();
            return false;
        }
        m_pParentATT = static_cast<ISCO_ATT*>(part);
        m_hCachedParent = m_hParent;
    }
    if (!DeactivateCollision())
        RtsMessage(1, "Tessaro::SetParent", "%s Collission konnte nicht deaktiviert werden.", ObjectName());
    if (!m_pPlayer)
        return false;
    _CCoordSystem<float> cs;
    int cell = 0, next = 0;
    float t = 0.0f;
    if (m_bParentWithPhase)
    {
        const char* act = m_pParentATT->GetActPhaseName();
        const char* nextName = m_pParentATT->GetNextPhaseName();
        CAnimObject3D* model = m_pPlayer->m_pModel;
        if (!act || !nextName || !model)
            return false;
        // Phases are matched by name, since parent and child may have different models with
        // different indices. Only the child's first category is searched.
        CAnimObjectCategory* first = model->m_Categories.empty() ? nullptr : model->m_Categories[0].get();
        const DWORD a = model->PhaseIndex(first, act);
        const DWORD b = model->PhaseIndex(first, nextName);
        // A parent phase the child lacks counts as handled: pose and cells stay as they were for
        // this frame. If only the next phase is missing, the current one takes its place.
        if (a == kNoPhase)
            return true;
        m_pPlayer->m_dwPhase = a;
        m_pPlayer->m_dwNextPhase = b == kNoPhase ? a : b;
        m_pParentATT->GetData(cs, cell, next, t);
        m_pPlayer->SetCells(DWORD(cell), DWORD(next), t);
    }
    else
        m_pParentATT->GetData(cs, cell, next, t);
    // GetData has taken the parent's model offset out, so the child's own is added here in the
    // same axes.
    const P3 o = ModelOffset();
    cs.m_Translation += cs.m_Rotation * P3(o.x, -o.z, o.y);
    SetPos(cs);
    return true;
}

bool Tessaro::SetParentMode(const Handle& parent)
{
    m_hParent = parent;
    if (!parent.IsNull())
    {
        // Saved while the object still has its own values; the branch for a null parent puts them
        // back.
        m_fSavedGravityMass = GetGravityMass();
        m_fSavedFootAngle = GetFootAngle();
        Massoria::SetGravityMass(0.0f);
        SetFootAngle(-1.0f);
        GetParentPos();
    }
    else
    {
        Massoria::SetGravityMass(m_fSavedGravityMass);
        SetFootAngle(m_fSavedFootAngle);
        // With its weight back but no collision the object would fall through the world.
        DeactivateCollision();
    }
    return true;
}

// ---- lifecycle -------------------------------------------------------------------------------

void Tessaro::AfterLoad()
{
    Massoria::AfterLoad();
    // This builds the player, which starts in phase 0, so scale and stored phase can only be
    // applied further down.
    LoadFile(true);
    if (GetShadowTextureName()[0])
        LoadTexture();
    // Objects with version number 0 are turned half way round about the world's z axis. Raising
    // the number to 2 afterwards, which is also what gets stored, keeps a later load from turning
    // them again.
    if (m_iVersionNumber == 0 && GetFileName()[0])
    {
        _CCoordSystem<float> cs = m_Pos;
        cs.m_Rotation = _CMatrix3<float>::RotationZ(kPi) * cs.m_Rotation;
        SetPos(cs);
        m_bLoaded = 0;
    }
    if (m_iVersionNumber < 2)
        m_iVersionNumber = 2;
    if (!m_hParent.IsNull())
        SetParentMode(m_hParent);
    if (m_pPlayer)
    {
        m_pPlayer->m_fSizeScale = m_fSizeScale;
        // A stored object plays on where it was stored: in the phase the last decision named,
        // at the cell (ActCell) and with the time left that its stored start gives (counted from the
        // moment of the store, which is the load's); when that does not fit the phase, from the
        // first cell of ActPhase into NextPhase.
        if (!m_pPlayer->Resume(m_dwActPhase, m_dwTimeLastPhaseStarted, 0, m_dwActCell))
            m_pPlayer->SetPhaseIds(m_dwActPhase, m_dwNextPhase);
    }
}

void Tessaro::Activate(Handle activator, DWORD time)
{
    m_fPrevRadius = -1.0f;
    Massoria::Activate(activator, time);
}

void Tessaro::Deactivate(Handle deactivator, DWORD time)
{
    Massoria::Deactivate(deactivator, time);
}

DWORD Tessaro::OnWakeUp()
{
    m_fPrevRadius = -1.0f;
    Massoria::OnWakeUp();
    return 10000;
}

void Tessaro::SetPos(const _CCoordSystem<float>& pose)
{
    Massoria::SetPos(pose);
    // Every placement through this method marks the object as moved, including the one
    // GetParentPos makes.
    m_bMoved = 1;
}

bool Tessaro::SetObjectPos(void* value)
{
    return Massoria::SetObjectPos(value);
}

void Tessaro::OnBeforeDelete()
{
    Massoria::OnBeforeDelete();
    if (m_pParentATT)
        m_pParentATT->ReleaseInterface();
    m_pParentATT = nullptr;
}

bool Tessaro::LoadFile(bool load)
{
    if (!load)
        return false;
    const bool ok = LoadATT();
    // Records that a named file was tried; whether it loaded is told by the return value.
    if (GetFileName()[0])
        m_bLoaded = 1;
    return ok;
}

bool Tessaro::LoadATT()
{
    if (!GetFileName()[0])
    {
        RtsMessage(0, "Tessaro::Load", "%sNo FileName", ObjectName());
        return false;
    }
    auto* player = new CAnimObjectPlayer(m_pOwner);
    delete m_pPlayer;
    m_pPlayer = player;
    // The new player is already in m_pPlayer at this point, so a failed load still leaves one
    // there. That is why the readers of phase names test m_pModel as well as the player.
    if (!player->Acquire(GetFileName()))
    {
        RtsMessage(1, "Tessaro::Load", "No file %s found", GetFileName());
        return false;
    }
    // Id 0 is the first phase of the first category, so a loaded object has a defined phase before
    // any caller picks one.
    player->SetPhase(0, 0);
    player->TakeCells();
    RtsMessage(0, "Tessaro", "%s loaded\n", GetFileName());
    OnLoadedATT(GetFileName());
    return true;
}

// ---- roll-over and assets --------------------------------------------------------------------

const char* Tessaro::GetKeyName()
{
    return "";
}
bool Tessaro::SetKeyName(const char*)
{
    return false;
}
Handle Tessaro::GetObjectToActivate()
{
    return Handle();
}
bool Tessaro::ReactOnRollover()
{
    return false;
}
bool Tessaro::IsClickable()
{
    return g_pRTS && g_pRTS->IsActive(GetHandle());
}

bool Tessaro::GetAssetInfo(AssetInfoCallback callback)
{
    if (!GetFileName()[0] || !callback)
        return false;
    void* part = nullptr;
    // The batch object reports its own assets first, then this object adds its animation file. The
    // false at the end is returned even then; the results travel through the callback alone.
    if (!m_hBatch.IsNull() && m_hBatch.QueryInterface(ID_ISCO_AssetInfo, &part) && part)
    {
        auto* assets = static_cast<ISCO_AssetInfo*>(part);
        assets->GetAssetInfo(callback);
        assets->ReleaseInterface();
    }
    tagASSETINFO info{};
    info.dwKind = ASSETKIND_FILE;
    info.dwFlag = 1;
    std::strncpy(info.szName, GetFileName(), sizeof(info.szName) - 1);
    callback(info);
    return false;
}

// ---- bounds ----------------------------------------------------------------------------------

void Tessaro::GetBBox(P3* min, P3* max)
{
    // The box is a cube around the position with the corrected radius as half its edge: radius 16
    // gives edges of 32. Either pointer may be null.
    const float r = GetRadius();
    if (min)
        *min = m_Pos.m_Translation - P3(r, r, r);
    if (max)
        *max = m_Pos.m_Translation + P3(r, r, r);
}

void Tessaro::GetBSphere(P3* centre, float* radius)
{
    if (centre)
        *centre = m_Pos.m_Translation;
    if (radius)
        *radius = GetRadius();
}

void Tessaro::PotentiallyVisible() {}

bool Tessaro::IsTransparent()
{
    return m_pPlayer && m_pPlayer->m_pModel && m_pPlayer->m_pModel->m_bTransparent;
}

unsigned int Tessaro::GetShadowTexture() const
{
    // An inactive object hands out 0xFFFFFFFF, the mark for "no texture" that the destructor also
    // tests, though it keeps its texture.
    return IsActive() ? m_dwShadowTexture : 0xFFFFFFFF;
}
