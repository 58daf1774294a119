/*
 * Binds an object to one animation record of the indoor level and turns keyframe positions into
 * world poses. Loading happens in stages: Serialize only stores values, AfterLoad queues the
 * object with the level, and DoAfterLoad binds the record and then serves the objects that queued
 * here. From then on SetCurrentPosition shifts the old pose back, computes the new one and moves
 * the object, while the collision callbacks and GetVelocity work from the three poses it leaves
 * behind. The level and the player are held as counted interfaces until OnBeforeDelete.
 */
#include "SCOIGfxCtrlAnim.h"

#include "AnimPose.h"

#include <IClassStorage.h>
#include <IGPKeyframe.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_IGfxPlayAnim.h>
#include <ISCO_IndoorGfx.h>
#include <ISCO_LevelGfx.h>
#include <ISystemValue.h>
#include <RtsMessage.h>
#include <SCOVersion.h>
#include <StoredField.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

// Stays null until the factory's OnAfterInit finds the system value; GetVelocity then answers
// zero.
DWORD* SCOIGfxCtrlAnim::m_pdwFrameTime = nullptr;

namespace
{
constexpr float UnboundRadius = 32.0f; // one metre
constexpr DWORD FlagEditor = 1, FlagRunning = 2;

// Built once on first use and handed out by reference; it stands in for a record that has no
// keyframes.
const tagIGPKeyframe& DefaultKeyframe()
{
    static const tagIGPKeyframe key = IGPDefaultKeyframe();
    return key;
}
} // namespace

SCOIGfxCtrlAnim::SCOIGfxCtrlAnim(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : SCOIGfxRenderAnim(objectGUID, classGUID, descriptor)
{
}

// The after-load flag and the binding keep their defaults, so in the copy SetAnimationIndex only
// stores the index until the copy's own AfterLoad has run.
SCOIGfxCtrlAnim::SCOIGfxCtrlAnim(const SCOIGfxCtrlAnim& other)
    : SCOIGfxRenderAnim(other), m_AnimationIndex(other.m_AnimationIndex), m_CurrentPosition(other.m_CurrentPosition),
      m_NextUsed(other.m_NextUsed), m_LastUsed(other.m_LastUsed), m_LastColl(other.m_LastColl)
{
    // The render part drew with the other object's own pose: this one draws with its own.
    SetCtrlAnim(other.m_pCtrlAnim ? static_cast<ISCO_IGfxCtrlAnim*>(this) : nullptr);
}

SCOIGfxCtrlAnim& SCOIGfxCtrlAnim::operator=(const SCOIGfxCtrlAnim& other)
{
    if (this == &other)
        return *this;
    // The base assignment may replace the pointer to the animation that is drawn, so this object's
    // own pointer is kept and put back afterwards.
    ISCO_IGfxCtrlAnim* own = m_pCtrlAnim;
    SCOIGfxRenderAnim::operator=(other);
    SetCtrlAnim(own);
    m_AnimationIndex = other.m_AnimationIndex;
    m_CurrentPosition = other.m_CurrentPosition;
    m_NextUsed = other.m_NextUsed;
    m_LastUsed = other.m_LastUsed;
    m_LastColl = other.m_LastColl;
    return *this;
}

// The interfaces are given back in OnBeforeDelete, which the runtime calls first; the objects
// behind them may be gone by now.
SCOIGfxCtrlAnim::~SCOIGfxCtrlAnim() = default;

// Turns a missing name into "", because the result goes straight into %s of the messages.
const char* SCOIGfxCtrlAnim::Name()
{
    const char* name = GetName();
    return name ? name : "";
}

// ---- attributes ------------------------------------------------------------------------------

bool SCOIGfxCtrlAnim::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    static const Attribute rows[] = {
        {DT_FLOAT, 1, "CurrentPosition", true, true, true,
         GetRow<SCOIGfxCtrlAnim, &SCOIGfxCtrlAnim::GetCurrentPosition>,
         NotifyRow<SCOIGfxCtrlAnim, &SCOIGfxCtrlAnim::SetCurrentPosition, "CurrentPosition">},
        {DT_INT, 1, "AnimationIndex", false, false, true, GetRow<SCOIGfxCtrlAnim, &SCOIGfxCtrlAnim::GetAnimationIndex>,
         NotifyRow<SCOIGfxCtrlAnim, &SCOIGfxCtrlAnim::SetAnimationIndex, "AnimationIndex">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOIGfxCtrlAnim", object, index, out, className, withBases,
                          &SCOIGfxRenderAnim::ClassAttributes);
}

bool SCOIGfxCtrlAnim::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

// Starts the walk at the render base, which leaves out the two rows of this class.
bool SCOIGfxCtrlAnim::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    return SCOIGfxRenderAnim::ClassAttributes(this, index, out, className, true);
}

bool SCOIGfxCtrlAnim::GetCurrentPosition(void* value)
{
    if (!value)
    {
        RtsMessage(2, "SCOIGfxCtrlAnim::GetCurrentPosition", "Invalid pointer.");
        return false;
    }
    const float position = static_cast<const ISCO_IGfxCtrlAnim*>(this)->GetCurrentPosition();
    std::memcpy(value, &position, sizeof position);
    return true;
}

bool SCOIGfxCtrlAnim::SetCurrentPosition(void* value)
{
    if (!value)
    {
        RtsMessage(2, "SCOIGfxCtrlAnim::SetCurrentPosition", "Invalid pointer.");
        return false;
    }
    // The value goes through the float overload, so an attribute change is limited to the keyframe
    // range and moves the geometry like any other call.
    float position = 0;
    std::memcpy(&position, value, sizeof position);
    SetCurrentPosition(position);
    return true;
}

bool SCOIGfxCtrlAnim::GetAnimationIndex(void* value)
{
    if (!value)
    {
        RtsMessage(2, "SCOIGfxCtrlAnim::GetAnimationIndex", "Invalid pointer.");
        return false;
    }
    const int index = m_AnimationIndex;
    std::memcpy(value, &index, sizeof index);
    return true;
}

bool SCOIGfxCtrlAnim::SetAnimationIndex(void* value)
{
    if (!value)
    {
        RtsMessage(2, "SCOIGfxCtrlAnim::SetAnimationIndex", "Invalid pointer.");
        return false;
    }
    int index = 0;
    std::memcpy(&index, value, sizeof index);
    SetAnimationIndex(index);
    return true;
}

// ---- interfaces ------------------------------------------------------------------------------

bool SCOIGfxCtrlAnim::QueryInterface(DWORD interfaceId, void** out)
{
    // Each interface is a separate base with its own address inside the object. The cast has to
    // come before the pointer becomes void*, or the caller would use the wrong function table.
    switch (interfaceId)
    {
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_IGfxCtrlAnim:
        return OfferInterface(static_cast<ISCO_IGfxCtrlAnim*>(this), out);
    case ID_ISCO_DoAfterLoad:
        return OfferInterface(static_cast<ISCO_DoAfterLoad*>(this), out);
    default:
        return SCOIGfxRenderAnim::QueryInterface(interfaceId, out);
    }
}

void SCOIGfxCtrlAnim::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- stored form -----------------------------------------------------------------------------

int SCOIGfxCtrlAnim::Serialize(IClassStorage* storage)
{
    // The record is the version, the position, the index and then the base part. Loading reads
    // into locals and accepts only the exact version, so a failure here or in the base leaves
    // position and index as they were.
    const bool loading = storage->IsLoading() != 0;
    float position = m_CurrentPosition;
    int index = m_AnimationIndex;
    const bool own = Guarded(
        [&]
        {
            CSCOVersion version(Version);
            return version.Serialize(storage) && (!loading || version.GetVersion() == Version) &&
                   Transfer(storage, loading, &position, 4) && Transfer(storage, loading, &index, 4);
        },
        [] { return false; });
    if (!own)
    {
        if (loading)
            RtsMessage(0, "SCOIGfxCtrlAnim::Serialize", "'%s': the stored record is damaged or of another version.",
                       Name());
        return 0;
    }
    // The base part reports its own damage.
    if (!SCOIGfxRenderAnim::Serialize(storage))
        return 0;
    if (loading)
    {
        // Stored values only: binding and poses wait for DoAfterLoad.
        m_CurrentPosition = position;
        m_AnimationIndex = index;
    }
    return 1;
}

// ---- binding ---------------------------------------------------------------------------------

bool SCOIGfxCtrlAnim::IsBound() const
{
    // A record pointer is only good for the image it was taken from, so a reloaded scene counts as
    // unbound even though the pointers are still set. GetAnimationName then gives "" and
    // GetNumKeyframes 0.
    return m_pAnimation && m_pIndoorScene && m_pIndoorScene->IsLoaded() && m_pIndoorScene->image == m_pBoundImage;
}

// Scene, record and image all belong to the level's data, so they are cleared together with the
// reference that was held on it. Calling this while unbound does nothing.
void SCOIGfxCtrlAnim::ReleaseLevel()
{
    if (m_pLevel)
        m_pLevel->ReleaseInterface();
    m_pLevel = nullptr;
    m_pIndoorScene = nullptr;
    m_pAnimation = nullptr;
    m_pBoundImage = nullptr;
}

// Binds the record that m_AnimationIndex names. Before AfterLoad the index is merely kept. Later
// the old binding is dropped first, so a failed attempt ends unbound and not on the previous
// record.
void SCOIGfxCtrlAnim::OnSetAnimationIndex()
{
    if (!m_bAfterLoad)
        return;
    ReleaseLevel();
    void* part = nullptr;
    // The level already set is tried first. If it offers no indoor part, the level is looked up
    // again, set and asked once more.
    if (!GetLevel().QueryInterface(ID_ISCO_IndoorGfx, &part) || !part)
    {
        SetLevel(FindLevel());
        part = nullptr;
        GetLevel().QueryInterface(ID_ISCO_IndoorGfx, &part);
    }
    if (part)
    {
        m_pLevel = static_cast<ISCO_IndoorGfx*>(part);
        m_pIndoorScene = m_pLevel->GetIndoorScene();
        const int index = m_AnimationIndex;
        // The sign is tested before the unsigned comparison. With 5 animations the indices 0 to 4
        // pass, while -1 and 5 are reported.
        if (m_pIndoorScene && m_pIndoorScene->IsLoaded() && index >= 0 &&
            std::uint32_t(index) < m_pIndoorScene->animationCount)
        {
            m_pAnimation = m_pIndoorScene->animations + index;
            m_pBoundImage = m_pIndoorScene->image;
        }
        else
            RtsMessage(2, "SCOIGfxCtrlAnim::SetAnimationIndex", "Animation '%s': invalid index %d.", Name(), index);
    }
    // Without a record the level reference is of no use and is given back. The index becomes -1,
    // whether the level or the record was missing.
    if (!m_pAnimation)
    {
        ReleaseLevel();
        m_AnimationIndex = -1;
    }
}

// Changes the binding only: the poses and the position stay as they are until the next
// SetCurrentPosition.
void SCOIGfxCtrlAnim::SetAnimationIndex(int index)
{
    m_AnimationIndex = index;
    OnSetAnimationIndex();
}

void SCOIGfxCtrlAnim::AfterLoad()
{
    // Has to be set before queueing: should DoAfterLoad be called straight from the queueing,
    // SetAnimationIndex would otherwise store the index without binding.
    m_bAfterLoad = true;
    void* part = nullptr;
    if (FindLevel().QueryInterface(ID_ISCO_LevelGfx, &part) && part)
    {
        auto* level = static_cast<ISCO_LevelGfx*>(part);
        static_cast<IQueueForAfterLoad*>(level)->QueueForAfterLoad(GetHandle());
        level->ReleaseInterface();
    }
    RtsObject::AfterLoad();
}

void SCOIGfxCtrlAnim::DoAfterLoad(Handle level)
{
    void* part = nullptr;
    if (!level.QueryInterface(ID_ISCO_LevelGfx, &part) || !part)
        return;
    auto* gfx = static_cast<ISCO_LevelGfx*>(part);
    const bool ready = gfx->IsLevelInitialized();
    gfx->ReleaseInterface();
    if (!ready)
        return;
    // Setting the index to its own value performs the binding that Serialize left out. It comes
    // before the queue is served because queued players ask for the record and the keyframe count.
    SetAnimationIndex(int(m_AnimationIndex));
    // Taken out first: a queued object may queue again while it is served.
    std::vector<ISCO_DoAfterLoad*> queue;
    queue.swap(m_AfterLoadQueue);
    for (ISCO_DoAfterLoad* queued : queue)
    {
        // The reference taken in QueueForAfterLoad is given back once the object has been served.
        queued->DoAfterLoad(GetHandle());
        queued->ReleaseInterface();
    }
    // Read after the queue, since a queued player may already have moved this object. Three equal
    // poses mean no velocity and no sweep from an old place.
    m_NextUsed = m_LastUsed = m_LastColl = *GetPos();
}

// Calls the object back at once if AfterLoad has run, otherwise keeps it, with its counted
// interface, until DoAfterLoad. An object still waiting at deletion is released unserved in
// OnBeforeDelete.
void SCOIGfxCtrlAnim::QueueForAfterLoad(Handle object)
{
    void* part = nullptr;
    if (!object.QueryInterface(ID_ISCO_DoAfterLoad, &part) || !part)
    {
        RtsMessage(2, "SCOIGfxCtrlAnim::QueueForAfterLoad", "Level '%s': No DoAfterLoad-Interface is zero.", Name());
        return;
    }
    auto* queued = static_cast<ISCO_DoAfterLoad*>(part);
    if (m_bAfterLoad)
    {
        queued->DoAfterLoad(GetHandle());
        queued->ReleaseInterface();
        return;
    }
    m_AfterLoadQueue.push_back(queued);
}

// Player and animation hold references on each other, and giving up the player here ends this
// side. The record must be handed to the level before ReleaseLevel clears both pointers.
void SCOIGfxCtrlAnim::OnBeforeDelete()
{
    RtsObject::OnBeforeDelete();
    if (m_pPlayer)
        m_pPlayer->ReleaseInterface();
    m_pPlayer = nullptr;
    for (ISCO_DoAfterLoad* queued : m_AfterLoadQueue)
        queued->ReleaseInterface();
    m_AfterLoadQueue.clear();
    // The level drops its own reference to this object.
    if (m_pLevel && m_pAnimation)
        m_pLevel->ReleaseAnimation(m_pAnimation);
    ReleaseLevel();
}

void SCOIGfxCtrlAnim::GetInternalPointers(const Handle& player, const CAnimationInfo** record,
                                          const CIndoorScene** scene)
{
    // Only one player is remembered, and a new caller replaces the previous one. If the handle
    // offers no player interface, none is left and UpdatePosition does nothing.
    if (m_pPlayer)
        m_pPlayer->ReleaseInterface();
    m_pPlayer = nullptr;
    void* part = nullptr;
    if (player.QueryInterface(ID_ISCO_IGfxPlayAnim, &part) && part)
        m_pPlayer = static_cast<ISCO_IGfxPlayAnim*>(part);
    const bool bound = IsBound();
    if (record)
        *record = bound ? m_pAnimation : nullptr;
    if (scene)
        *scene = bound ? m_pIndoorScene : nullptr;
}

void SCOIGfxCtrlAnim::UpdatePosition()
{
    // The player steps itself and comes back through SetCurrentPosition, so the poses may have
    // changed when this returns.
    if (m_pPlayer)
        m_pPlayer->UpdatePosition();
}

// ---- positions and poses ---------------------------------------------------------------------

const char* SCOIGfxCtrlAnim::GetAnimationName() const
{
    return IsBound() ? m_pIndoorScene->String(m_pAnimation->nameOffset) : "";
}

unsigned int SCOIGfxCtrlAnim::GetNumKeyframes() const
{
    return IsBound() ? m_pAnimation->keyframeCount : 0;
}

// Limits the position to 0..n, splits it into a keyframe and a fraction, and derives the new pose
// from that keyframe's record. While unbound the value is stored unchecked and no pose changes.
void SCOIGfxCtrlAnim::SetCurrentPosition(float position)
{
    if (!IsBound())
    {
        m_CurrentPosition = position;
        return;
    }
    const unsigned n = GetNumKeyframes();
    // NaN counts as the start.
    float used = position >= 0.0f ? position : 0.0f;
    if (used > float(n))
        used = float(n);
    if (used != position)
    {
        // The correction itself applies everywhere; the message appears only in an editor that is
        // not running the game.
        DWORD flags = 0;
        g_pRTS->GetFlags(&flags);
        if ((flags & FlagEditor) && !(flags & FlagRunning))
            RtsMessage(1, "SCOIGfxCtrlAnim::SetCurrentPosition",
                       "Animation '%s': Invalid position %f. Allowed is 0..%d. Using position %f.", Name(),
                       double(position), int(n), double(used));
    }
    m_CurrentPosition = used;
    g_pRTS->GetFeedback()->OnAttributeChanged(Name(), "CurrentPosition");

    // The last position has no segment of its own and is the end of the one before. With n = 4,
    // position 2.25 gives k = 2 and f = 0.25, while position 4 gives k = 3 and f = 1.
    unsigned k = unsigned(used);
    if (k == n && n > 0)
        k = n - 1;
    const float f = used - float(k);
    // Has to happen before m_NextUsed is overwritten. Setting the same position twice therefore
    // makes all three poses equal, which the player uses to jump without a sweep.
    m_LastUsed = m_LastColl = m_NextUsed;
    const tagIGPKeyframe& key =
        m_pAnimation->keyframeCount ? m_pIndoorScene->keyframes[m_pAnimation->firstKeyframe + k] : DefaultKeyframe();
    m_NextUsed = AnimPose::PoseAt(key, *m_pAnimation, f);
    SetPos(m_NextUsed);
}

void SCOIGfxCtrlAnim::SetSaveTimeCode(float t)
{
    // The poses already include the animation's pivot, so the step between them is evaluated with
    // the overload that has none.
    m_LastColl = AnimPose::PoseAt(AnimPose::Motion(m_LastUsed, m_NextUsed), t);
}

// Half the diagonal of the bounds is the radius, and a rigid pose changes only the centre. Bounds
// from (0, 0, 0) to (6, 8, 0) give radius 5 around (3, 4, 0) before the pose is applied.
void SCOIGfxCtrlAnim::GetSphere(CollSys::CSphere3d* out, const _CCoordSystem<float>& pose) const
{
    if (!IsBound())
    {
        *out = {{0, 0, 0}, UnboundRadius, UnboundRadius * UnboundRadius};
        return;
    }
    const float* lo = m_pAnimation->boundsMin;
    const float* hi = m_pAnimation->boundsMax;
    const _Point3<float> diagonal(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
    const float r = 0.5f * diagonal.Length();
    const _Point3<float> c = pose.Transform({0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2])});
    *out = {{c.x, c.y, c.z}, r, r * r};
}

void SCOIGfxCtrlAnim::GetStartSphere(CollSys::CSphere3d* out, CollSys::CCollScn*) const
{
    // The sweep starts at the latest collision time and not at the start of the frame, so
    // SetSaveTimeCode shortens what is left of it.
    GetSphere(out, m_LastColl);
}

void SCOIGfxCtrlAnim::GetEndSphere(CollSys::CSphere3d* out, CollSys::CCollScn*) const
{
    GetSphere(out, m_NextUsed);
}

void SCOIGfxCtrlAnim::TransformWorldSpaceSphereToScnSpace(CollSys::CSphere3d* sphere)
{
    const CollSys::CVertex3d& c = sphere->centre;
    // Rotation and translation keep lengths, so the radius needs no change.
    const _Point3<float> p = m_LastUsed.InverseTransform({c.x, c.y, c.z});
    sphere->centre = {p.x, p.y, p.z};
}

void SCOIGfxCtrlAnim::TransformWorldSpaceEdgeToScnSpace(CollSys::CVertex3d* a, CollSys::CVertex3d* b)
{
    // A caller may pass one point twice: map each once.
    const _Point3<float> pa = m_LastUsed.InverseTransform({a->x, a->y, a->z});
    const _Point3<float> pb = a == b ? pa : m_LastUsed.InverseTransform({b->x, b->y, b->z});
    *a = {pa.x, pa.y, pa.z};
    *b = {pb.x, pb.y, pb.z};
}

// Compares where the point lies under the last and the next pose and divides by the frame time.
// Either output may be null.
void SCOIGfxCtrlAnim::GetVelocity(const _Point3<float>& point, _Point3<float>* linear, _Point3<float>* angular) const
{
    const float frame = m_pdwFrameTime ? float(*m_pdwFrameTime) : 0.0f;
    _Point3<float> axis(0, 0, 1);
    float angle = 0;
    AnimPose::AxisAngle(m_NextUsed.m_Rotation * m_LastUsed.m_Rotation.Transposed(), &axis, &angle);
    // Without a frame time there is no rate to give.
    if (frame <= 0.0f)
    {
        if (linear)
            *linear = {0, 0, 0};
        if (angular)
            *angular = {0, 0, 0};
        return;
    }
    const _Point3<float> d = m_NextUsed.Transform(point) - m_LastUsed.Transform(point);
    // 32 units are a metre and the frame is in milliseconds, hence 0.032. A move of 0.512 units in
    // 16 ms is 1 metre per second.
    if (linear)
        *linear = d / (frame * 0.032f);
    // The result points against the axis that AxisAngle returns: 0.08 radians in 16 ms give -5
    // times the axis.
    if (angular)
        *angular = axis * (-angle / (frame * 0.001f));
}

// ---- the factory -----------------------------------------------------------------------------

SCOIGfxCtrlAnimFactory::SCOIGfxCtrlAnimFactory() : RtsObjectFactory("SCOIGfxCtrlAnim") {}

// Only a version number is stored for the factory, and the value read is not compared.
int SCOIGfxCtrlAnimFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(1);
    return version.Serialize(storage) ? 1 : 0;
}

RtsObject* SCOIGfxCtrlAnimFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Lack of memory gives a null pointer here, not an exception.
    return new (std::nothrow) SCOIGfxCtrlAnim(objectGUID, classGUID, descriptor);
}

void SCOIGfxCtrlAnimFactory::OnAfterInit()
{
    // The address is fetched once and read anew at each use, so it follows the current frame.
    // Without a runtime or the value it stays null.
    ISystemValue* value = g_pRTS ? g_pRTS->FindSystemValue(GUID_FrameDeltaValue) : nullptr;
    if (value)
        SCOIGfxCtrlAnim::m_pdwFrameTime = static_cast<DWORD*>(value->GetDataPtr());
}

_GUID SCOIGfxCtrlAnimFactory::GetClassGUID()
{
    return CLSID_SCOIGfxCtrlAnim;
}

CSCOVersion SCOIGfxCtrlAnimFactory::GetSCOVersion()
{
    return CSCOVersion(SCOIGfxCtrlAnim::Version);
}

const char* SCOIGfxCtrlAnimFactory::GetSCOGroup(DWORD)
{
    return nullptr;
}
