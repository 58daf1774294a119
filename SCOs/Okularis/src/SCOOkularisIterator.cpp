/*
 * Flies the camera along a path of waypoints. Activation locks the camera, notes the start time
 * and has the path rebuild its splines; each Run then moves the waypoint index on by the clock,
 * eases the time within the stretch, turns it into a path distance and stores the resulting pose,
 * which the eye interface hands out. Objects lying between waypoints in the path's child list are
 * activated as the flight passes them. The waypoint index, the start time of its stretch and the
 * flag for objects already woken carry the progress from one Run to the next. At the end of the
 * path the iterator asks for its own deactivation, and Deactivate unlocks the camera.
 */
#include "SCOOkularisIterator.h"

#include "ISCO_CSPath.h"
#include "OkularisMath.h"
#include <StoredField.h>

#include <IRTS.h>
#include <ISCO_Slave2.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace
{
const char* const s_Groups[] = {"Camera", nullptr};

// The eased time of a stretch of length T at time t. A slow start answers the waypoint's EaseOut
// (the camera eases out of it), a slow arrival its EaseIn (it eases into the next one).
float Ease(float t, float T, bool slowStart, bool slowArrival)
{
    // A stretch without length gives 0 and is never divided by; without easing the time passes
    // through unchanged.
    if (!(T > 0.0f) || (!slowStart && !slowArrival))
        return T > 0.0f ? t : 0.0f;
    // All three curves run from 0 to 1, with slope 0 at a slow end and slope 1 at the other, where
    // the camera keeps its normal pace. For T 2000 and t 1000 they give 1000 with both ends slow,
    // 1250 with a slow arrival and 750 with a slow start.
    const float s = t / T;
    float f;
    if (slowStart && slowArrival)
        f = 3 * s * s - 2 * s * s * s;
    else if (slowArrival)
        f = s + s * s - s * s * s;
    else
        f = 2 * s * s - s * s * s;
    return T * f;
}

// The camera's slave interface, holding one reference, or null.
ISCO_Slave2* CameraSlave()
{
    Handle* camera = g_pRTS ? g_pRTS->GetCamera() : nullptr;
    void* part = nullptr;
    // A missing camera and one without this interface both end as null, so callers need a single
    // test.
    if (!camera || camera->IsNull() || !camera->QueryInterface(ID_ISCO_Slave2, &part) || !part)
        return nullptr;
    return static_cast<ISCO_Slave2*>(part);
}

} // namespace

SCOOkularisIterator::SCOOkularisIterator(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

bool SCOOkularisIterator::IsPosValid()
{
    return false;
}

// ---- the path's waypoints and in-between objects ---------------------------------------------

ISCO_CSWayPoint* SCOOkularisIterator::GetWayPointNo(int n, bool& last)
{
    // Walks the path's children and counts only switched-on waypoints, from 0: with A on, B off
    // and C on, n = 1 finds C and last stays true. Setting last first makes the early exits read
    // as the end of the path. The caller must release the waypoint returned.
    last = true;
    void* part = nullptr;
    if (m_hPath.IsNull() || !m_hPath.QueryInterface(ID_ISCO_SCOContainer, &part) || !part)
    {
        RtsMessage(2, "SCOOkularisIterator::GetWayPointNo", "Iterator has no Path");
        return nullptr;
    }
    auto* container = static_cast<ISCO_SCOContainer*>(part);
    ISCO_CSWayPoint* found = nullptr;
    int seen = 0;
    SCOPOSITION pos = container->GetHeadPosition();
    while (pos)
    {
        // GetNext also moves pos on, so the continue statements below cannot stall the walk.
        const Handle child = container->GetNext(pos);
        void* wp = nullptr;
        if (child.IsNull() || !child.QueryInterface(ID_ISCO_CSWayPoint, &wp) || !wp)
            continue;
        auto* waypoint = static_cast<ISCO_CSWayPoint*>(wp);
        if (!waypoint->IsOn())
        {
            waypoint->ReleaseInterface();
            continue;
        }
        // The walk goes on after the match just to learn whether another switched-on waypoint
        // follows; that one is released at once.
        if (found)
        {
            // Another switched-on waypoint follows the one asked for.
            waypoint->ReleaseInterface();
            last = false;
            break;
        }
        // The count rises for each switched-on waypoint, and those before the match are released
        // here. If n is too large, nothing is kept and the result is null.
        if (seen++ == n)
            found = waypoint;
        else
            waypoint->ReleaseInterface();
    }
    container->ReleaseInterface();
    if (!found)
        last = true;
    return found;
}

DWORD SCOOkularisIterator::PauseTimeOf(int n)
{
    bool last = false;
    ISCO_CSWayPoint* waypoint = GetWayPointNo(n, last);
    // A waypoint beyond the end counts as having no pause, so callers can add the result without a
    // test.
    if (!waypoint)
        return 0;
    const DWORD pause = waypoint->GetPauseTime();
    waypoint->ReleaseInterface();
    return pause;
}

// Wakes the children that lie after n switched-on waypoints and before the next one. For the
// children X, W0, Y, W1, Z, n = 0 wakes X, 1 wakes Y and 2 wakes Z.
void SCOOkularisIterator::ActivateObjectsBefore(DWORD n)
{
    void* part = nullptr;
    if (!m_hPath.IsNull() && m_hPath.QueryInterface(ID_ISCO_SCOContainer, &part) && part)
    {
        auto* container = static_cast<ISCO_SCOContainer*>(part);
        DWORD passed = 0;
        std::vector<Handle> wake;
        SCOPOSITION pos = container->GetHeadPosition();
        while (pos && passed <= n)
        {
            const Handle child = container->GetNext(pos);
            if (child.IsNull())
                continue;
            void* wp = nullptr;
            if (child.QueryInterface(ID_ISCO_CSWayPoint, &wp) && wp)
            {
                auto* waypoint = static_cast<ISCO_CSWayPoint*>(wp);
                // A switched-off waypoint is neither counted nor woken, so the objects on both
                // sides of it belong to the same group.
                if (waypoint->IsOn())
                    ++passed;
                waypoint->ReleaseInterface();
            }
            else if (passed == n)
                wake.push_back(child);
        }
        container->ReleaseInterface();
        // Woken after the walk: an activation may change the path's child list.
        for (const Handle& child : wake)
            if (g_pRTS)
                g_pRTS->Activate(m_hSelf, child, true, true);
    }
    // Set even when there was nothing to wake, so that GoToNextWayPoint does not walk the list
    // again on every Run.
    m_bObjectsAhead = true;
}

// ---- the motion ------------------------------------------------------------------------------

bool SCOOkularisIterator::GoToNextWayPoint(DWORD now)
{
    if (m_iActualWayPointIndex == -1)
        return false;
    // Loops because one long frame may pass several waypoints; each round either settles on a
    // stretch or moves one waypoint on.
    for (;;)
    {
        const int k = m_iActualWayPointIndex;
        bool last = false;
        ISCO_CSWayPoint* current = GetWayPointNo(k, last);
        if (!current || last)
        {
            if (current)
                current->ReleaseInterface();
            // At the last waypoint both the objects before it and those after it are woken. If the
            // index has no waypoint, only the first group is.
            ActivateObjectsBefore(static_cast<DWORD>(k));
            if (current)
                ActivateObjectsBefore(static_cast<DWORD>(k) + 1);
            return false;
        }
        const DWORD T = current->GetTime2Next();
        // The pause of waypoint 0 is waited out before its stretch. Any later pause is already
        // counted at the end of the stretch that leads to it, so adding it here would count it
        // twice.
        const DWORD P0 = k == 0 ? current->GetPauseTime() : 0;
        current->ReleaseInterface();
        const DWORD Pn = PauseTimeOf(k + 1);
        const DWORD S = m_dwActualWayPointTime;
        // Tested before the length, so a stretch that is passed within a single call still wakes
        // its objects. Unsigned subtraction keeps the elapsed time right when the clock wraps.
        if (static_cast<DWORD>(now - S) > P0 && !m_bObjectsAhead)
            ActivateObjectsBefore(static_cast<DWORD>(k) + 1);
        const DWORD length = P0 + T + Pn;
        if (static_cast<DWORD>(now - S) < length)
            return true;
        m_iActualWayPointIndex = k + 1;
        // Adds the planned length instead of taking now, so late frames do not add up to a delay.
        // With S 10000, a first pause of 500, a stretch of 2000 and a next pause of 300, the next
        // stretch starts at 12800.
        m_dwActualWayPointTime = S + length;
        m_bObjectsAhead = false;
    }
}

// Computes the pose for the given time. The pose and field of view are written only after the path
// has answered, so a failure before that leaves the previous view in place.
bool SCOOkularisIterator::RecalcPosAtTimeSum(DWORD now)
{
    if (!GoToNextWayPoint(now))
    {
        // The path is finished or was never started: the iterator asks for its own deactivation.
        if (g_pRTS)
            g_pRTS->Deactivate(m_hSelf, m_hSelf, true);
        return false;
    }
    float t = static_cast<float>(static_cast<DWORD>(now - m_dwActualWayPointTime));
    bool last = false;
    ISCO_CSWayPoint* wp = GetWayPointNo(m_iActualWayPointIndex, last);
    if (!wp)
        return false;
    if (m_iActualWayPointIndex == 0)
    {
        const float pause = static_cast<float>(wp->GetPauseTime());
        // During the first waypoint's pause the time stays 0, which holds the camera at the start.
        t = t >= pause ? t - pause : 0.0f;
    }
    const float T = static_cast<float>(wp->GetTime2Next());
    // Holds the camera at the end of the stretch while the next waypoint's pause runs. With a
    // first pause of 500, a stretch of 2000 and 2600 ms elapsed, t is 2100 and is cut to 2000.
    t = std::min(t, T);
    bool easeIn = false, easeOut = false;
    wp->GetEaseInOut(easeIn, easeOut);
    // The flags change places here: the waypoint's easeOut is the slow start and its easeIn the
    // slow arrival.
    const float u = Ease(t, T, easeOut, easeIn);
    const float d = wp->CalcDistanceAtTime(u);
    wp->ReleaseInterface();

    void* part = nullptr;
    if (m_hPath.IsNull() || !m_hPath.QueryInterface(ID_ISCO_CSPath, &part) || !part)
        return false;
    auto* path = static_cast<ISCO_CSPath*>(part);
    const COrientation o = path->CalcOrientationAtDistanceSum(d);
    path->ReleaseInterface();

    m_fEyeFov = o.fov;
    _Point3<float> v = o.pointing;
    void* target = nullptr;
    if (!m_hMovingDestination.IsNull() && m_hMovingDestination.QueryInterface(ID_ISCO_RtsObject, &target) && target)
    {
        auto* object = static_cast<ISCO_RtsObject*>(target);
        // A moving destination replaces only the view direction; position, roll and field of view
        // still come from the path.
        v = object->GetPos()->m_Translation - o.position;
        object->ReleaseInterface();
    }
    // A view without a direction keeps the previous orientation; the camera still moves.
    okularis::SetViewRotation(m_Pos.m_Rotation, v, o.roll);
    m_Pos.m_Translation = o.position;
    return true;
}

DWORD SCOOkularisIterator::Run(DWORD now)
{
    // An index of -1 means that no flight is under way.
    if (m_iActualWayPointIndex != -1)
        RecalcPosAtTimeSum(now);
    return 0;
}

void SCOOkularisIterator::Activate(Handle, DWORD now)
{
    if (!m_bGrabCamera)
        return;
    ISCO_Slave2* camera = CameraSlave();
    if (!camera)
        return;
    // The lock comes before any change of state, so a refused lock leaves the index and start time
    // as they were.
    const bool locked = camera->Lock(m_hSelf.ToSCO());
    camera->ReleaseInterface();
    if (!locked)
        return;
    m_iActualWayPointIndex = 0;
    m_dwActualWayPointTime = now;
    ActivateObjectsBefore(0);
    // The call above has set the flag for the objects before waypoint 0. Clearing it lets the
    // first stretch wake its own objects.
    m_bObjectsAhead = false;
    void* part = nullptr;
    if (!m_hPath.IsNull() && m_hPath.QueryInterface(ID_ISCO_CSPath, &part) && part)
    {
        auto* path = static_cast<ISCO_CSPath*>(part);
        // Rebuilds the path at each start, so that the flight follows the waypoints as they are
        // now.
        path->RefreshCubicData();
        path->ReleaseInterface();
    }
}

void SCOOkularisIterator::Deactivate(Handle, DWORD)
{
    // Only an iterator that grabs the camera locks it in Activate, so the same flag decides here
    // whether there is a lock to give back.
    if (!m_bGrabCamera)
        return;
    if (ISCO_Slave2* camera = CameraSlave())
    {
        camera->Unlock(m_hSelf.ToSCO());
        camera->ReleaseInterface();
    }
}

// ---- eye and master --------------------------------------------------------------------------

bool SCOOkularisIterator::AquireControl(Handle, Handle)
{
    return true;
}

_CCoordSystem<float> SCOOkularisIterator::GetEyeCoordSystem(DWORD, float& fieldOfView)
{
    // Hands out what the last successful step stored; nothing is recomputed for the time asked
    // for.
    fieldOfView = m_fEyeFov;
    return m_Pos;
}

int SCOOkularisIterator::GetEyeCount()
{
    return 1;
}

// ---- persistence -----------------------------------------------------------------------------

int SCOOkularisIterator::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    const int read = version.GetVersion();
    // The layout of a newer record is unknown, so it is refused before any field is read.
    if (loading && read > Version)
        return 0;
    // The order of these fields is the stored format and must not change. A failure part way
    // leaves the fields already read with their new values.
    if (!Transfer(storage, loading, &m_iActualWayPointIndex, 4) ||
        !Transfer(storage, loading, &m_dwActualWayPointTime, 4) || !m_hPath.Serialize(storage) ||
        !m_hRelativeTo.Serialize(storage) || !m_hRelativeTo2.Serialize(storage) ||
        !m_hMovingDestination.Serialize(storage))
        return 0;
    // Records before version 2 carry 20 more bytes here. They are read and thrown away to keep the
    // stream in step for the base class.
    if (loading && read < 2)
    {
        BYTE dropped[20];
        if (!Transfer(storage, true, dropped, sizeof(dropped)))
            return 0;
    }
    // Records before version 3 lack this flag, so the member keeps the value it had. Writing
    // always includes it.
    if ((!loading || read >= 3) && !Transfer(storage, loading, &m_bGrabCamera, 1))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool SCOOkularisIterator::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                          bool withBases)
{
    // The two progress values use SetRow, the other rows NotifyRow. A NotifyRow names its
    // attribute a second time, and both spellings must be kept the same.
    static const Attribute rows[] = {
        {DT_DWORD, 1, "ActualWayPointIndex", false, false, true, GetRow<&SCOOkularisIterator::GetActualWayPointIndex>,
         SetRow<&SCOOkularisIterator::SetActualWayPointIndex>},
        {DT_DWORD, 1, "ActualWayPointTime", false, false, true, GetRow<&SCOOkularisIterator::GetActualWayPointTime>,
         SetRow<&SCOOkularisIterator::SetActualWayPointTime>},
        {DT_SCO, 1, "Path", true, true, true, GetRow<&SCOOkularisIterator::GetPath>,
         NotifyRow<&SCOOkularisIterator::SetPath, "Path">},
        {DT_SCO, 1, "RelativeTo", true, true, true, GetRow<&SCOOkularisIterator::GetRelativeTo>,
         NotifyRow<&SCOOkularisIterator::SetRelativeTo, "RelativeTo">},
        {DT_SCO, 1, "RelativeTo2", true, true, true, GetRow<&SCOOkularisIterator::GetRelativeTo2>,
         NotifyRow<&SCOOkularisIterator::SetRelativeTo2, "RelativeTo2">},
        {DT_SCO, 1, "MovingDestination", true, true, true, GetRow<&SCOOkularisIterator::GetMovingDestination>,
         NotifyRow<&SCOOkularisIterator::SetMovingDestination, "MovingDestination">},
        {DT_BOOL, 1, "GrabCamera", true, true, true, GetRow<&SCOOkularisIterator::GetGrabCamera>,
         NotifyRow<&SCOOkularisIterator::SetGrabCamera, "GrabCamera">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOOkularisIterator", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOOkularisIterator::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOOkularisIterator::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Goes straight to the base class's list and so leaves out this class's own rows.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool SCOOkularisIterator::GetPath(void* v)
{
    return HandleOut(v, m_hPath);
}
bool SCOOkularisIterator::SetPath(void* v)
{
    return HandleIn(m_hPath, v);
}
bool SCOOkularisIterator::GetActualWayPointIndex(void* v)
{
    // The byte count must match the member's size, here and in the other plain accessors: 4 for
    // the index and the time, 1 for the flag.
    return CopyAttributeOut(v, &m_iActualWayPointIndex, 4);
}
bool SCOOkularisIterator::SetActualWayPointIndex(void* v)
{
    return CopyAttributeIn(&m_iActualWayPointIndex, v, 4);
}
bool SCOOkularisIterator::GetActualWayPointTime(void* v)
{
    return CopyAttributeOut(v, &m_dwActualWayPointTime, 4);
}
bool SCOOkularisIterator::SetActualWayPointTime(void* v)
{
    return CopyAttributeIn(&m_dwActualWayPointTime, v, 4);
}
bool SCOOkularisIterator::GetRelativeTo(void* v)
{
    return HandleOut(v, m_hRelativeTo);
}
bool SCOOkularisIterator::SetRelativeTo(void* v)
{
    return HandleIn(m_hRelativeTo, v);
}
bool SCOOkularisIterator::GetRelativeTo2(void* v)
{
    return HandleOut(v, m_hRelativeTo2);
}
bool SCOOkularisIterator::SetRelativeTo2(void* v)
{
    return HandleIn(m_hRelativeTo2, v);
}
bool SCOOkularisIterator::GetMovingDestination(void* v)
{
    return HandleOut(v, m_hMovingDestination);
}
bool SCOOkularisIterator::SetMovingDestination(void* v)
{
    return HandleIn(m_hMovingDestination, v);
}
bool SCOOkularisIterator::GetGrabCamera(void* v)
{
    return CopyAttributeOut(v, &m_bGrabCamera, 1);
}
bool SCOOkularisIterator::SetGrabCamera(void* v)
{
    return CopyAttributeIn(&m_bGrabCamera, v, 1);
}

// ---- interfaces ------------------------------------------------------------------------------

bool SCOOkularisIterator::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_Master:
        // The cast matters: each interface base may sit at its own address within the object, and
        // a void pointer cannot be adjusted later.
        return OfferInterface(static_cast<ISCO_Master*>(this), out);
    case ID_ISCO_HasEye:
        return OfferInterface(static_cast<ISCO_HasEye*>(this), out);
    default:
        // A deleted object clears the result and refuses, without asking the base class.
        if (m_pDescriptor && m_pDescriptor->IsDeleted())
        {
            if (out)
                *out = nullptr;
            return false;
        }
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void SCOOkularisIterator::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- factory ---------------------------------------------------------------------------------

SCOOkularisIteratorFactory::SCOOkularisIteratorFactory() : RtsObjectFactory("SCOOkularisIterator") {}

int SCOOkularisIteratorFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // Loading demands exactly the current version, while the iterator's own records may also be
    // older.
    return !storage->IsLoading() || version.GetVersion() == Version ? 1 : 0;
}

RtsObject* SCOOkularisIteratorFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Yields null instead of throwing when memory runs out, so the result needs a test.
    return new (std::nothrow) SCOOkularisIterator(objectGUID, classGUID, descriptor);
}

_GUID SCOOkularisIteratorFactory::GetClassGUID()
{
    return CLSID_SCOOkularisIterator;
}

CSCOVersion SCOOkularisIteratorFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* SCOOkularisIteratorFactory::GetSCOGroup(DWORD i)
{
    return RtsObjectFactory::GroupAt(s_Groups, i);
}
