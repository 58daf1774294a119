/*
 * Holds one knot of a camera spline and evaluates the cubic stretch that leaves it. GetPara
 * exposes the knot's own pose as numbers, and SetData stores the coefficients that
 * CalcDistanceAtTime and CalcOrientationAtDistance then answer from: the first turns time into a
 * path distance, the second turns a distance offset into a pose. Editing a field or aiming through
 * Refresh leaves those coefficients as they were. The editor callbacks therefore ask the parent
 * path for a rebuild, and until it has run the curve still shows the earlier pose. Coefficients
 * are not part of the stored record either, so a loaded waypoint also depends on a rebuild.
 */
#include "SCOOkularisWaypoint.h"

#include "ISCO_CSPath.h"
#include "OkularisMath.h"
#include <StoredField.h>

#include <IRTS.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cmath>
#include <iterator>
#include <new>

namespace
{
// The null entry ends the list, so group 0 is "Camera" and group 1 is null.
const char* const s_Groups[] = {"Camera", nullptr};
constexpr float kPi = 3.14159265358979323846f;

// ((a u + b) u + c) u + d.
float Cubic(float a, float b, float c, float d, float u)
{
    // Horner form needs three multiplications and no powers. With a, b, c, d = 1, 2, 3, 4 and u =
    // 2 it goes 4, 11, 26. At u = 0 the result is exactly d, which is why the D set holds the
    // values at the waypoint itself.
    return ((a * u + b) * u + c) * u + d;
}

} // namespace

SCOOkularisWaypoint::SCOOkularisWaypoint(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

// Activation has no effect on a waypoint; whether it takes part is decided by m_bIsOn.
void SCOOkularisWaypoint::Activate(Handle, DWORD) {}

void SCOOkularisWaypoint::Deactivate(Handle, DWORD) {}

bool SCOOkularisWaypoint::IsPosValid()
{
    return true;
}

// ---- the curve's parameters and coefficients -------------------------------------------------

float SCOOkularisWaypoint::GetPara(int index)
{
    const _Point3<float>& t = m_Pos.m_Translation;
    // An offset from the position, not a point in the world. Its length carries Range, so looking
    // along +y with Range 4 makes index 4 return 4.
    const _Point3<float> pointing = m_Pos.GetForward() * m_fRange;
    switch (index)
    {
    case 0:
        return t.x;
    case 1:
        return t.y;
    case 2:
        return t.z;
    case 3:
        return pointing.x;
    case 4:
        return pointing.y;
    case 5:
        return pointing.z;
    case 6:
        // Roll is stored in degrees and leaves here in radians: 90 becomes about 1.5708.
        return m_fRoll * kPi / 180.0f;
    case 7:
        // The parameter is the reciprocal of the factor, so 2 gives 0.5. A factor of 0 would
        // divide by zero and gets the fixed value 100 instead.
        return m_fFOVFac == 0.0f ? 100.0f : 1.0f / m_fFOVFac;
    default:
        // Indices outside 0 to 7 give 0. The distance component has no index here.
        return 0.0f;
    }
}

void SCOOkularisWaypoint::GetEaseInOut(bool& easeIn, bool& easeOut)
{
    easeIn = m_bEaseIn;
    easeOut = m_bEaseOut;
}

// Here u is the path distance travelled since this waypoint, not the distance from the start of
// the path. It is not clamped: a value beyond the stretch simply continues the cubic, so the
// caller has to pick the right waypoint first.
void SCOOkularisWaypoint::CalcOrientationAtDistance(float u, COrientation& out)
{
    // COrientation is nine packed floats: evaluate it as an array.
    const float* a = &m_A.position.x;
    const float* b = &m_B.position.x;
    const float* c = &m_C.position.x;
    const float* d = &m_D.position.x;
    float* o = &out.position.x;
    // The count must match the number of floats in COrientation, and the members must stay
    // contiguous, because the loop walks from position.x across member borders.
    for (int i = 0; i < 9; ++i)
        o[i] = Cubic(a[i], b[i], c[i], d[i], u);
}

// Unlike in CalcOrientationAtDistance, u is the time in milliseconds since this waypoint. The
// result is a distance along the whole path, since D.distance is the waypoint's own distance sum.
// When A, B and C are zero, as at the end of a part, it stays at that sum for every u.
float SCOOkularisWaypoint::CalcDistanceAtTime(float u)
{
    return Cubic(m_A.distance, m_B.distance, m_C.distance, m_D.distance, u);
}

// The four sets belong to one cubic and are replaced together. This also changes GetDistanceSum,
// which reads D.distance; the distance to the next waypoint is set separately.
void SCOOkularisWaypoint::SetData(COrientation a, COrientation b, COrientation c, COrientation d)
{
    m_A = a;
    m_B = b;
    m_C = c;
    m_D = d;
}

// ---- aiming ----------------------------------------------------------------------------------

_Point3<float> SCOOkularisWaypoint::GetDestPoint() const
{
    return m_Pos.m_Translation + m_Pos.GetForward() * m_fRange;
}

void SCOOkularisWaypoint::_SetDestPoint(const _Point3<float>& point)
{
    const _Point3<float> v = point - m_Pos.m_Translation;
    // The new view is worked out on a copy, so a refused direction leaves both the rotation and
    // Range as they were.
    _CMatrix3<float> rotation = m_Pos.m_Rotation;
    if (!okularis::SetViewRotation(rotation, v, 0.0f))
        return;
    // Range takes the full length of the offset, so GetDestPoint afterwards yields the point
    // again. A target 100 units away along x gives Range 100 and forward (1, 0, 0). Roll stays in
    // its own field.
    m_fRange = v.Length();
    m_Pos.m_Rotation = rotation;
}

// Looks the target up again on each call, so a moved object is followed and a missing one leaves
// the last aim in place. Only the pose changes here; the new pointing values reach the curve with
// the next rebuild.
void SCOOkularisWaypoint::Refresh()
{
    void* part = nullptr;
    if (m_hPointsTo.IsNull() || !m_hPointsTo.QueryInterface(ID_ISCO_RtsObject, &part) || !part)
        return;
    auto* target = static_cast<ISCO_RtsObject*>(part);
    // The point is copied out before the interface is released, because GetPos only hands back a
    // pointer into the target.
    const _Point3<float> point = target->GetPos()->m_Translation;
    target->ReleaseInterface();
    _SetDestPoint(point);
}

// ---- editor feedback -------------------------------------------------------------------------

void SCOOkularisWaypoint::RebuildPath(const char* source)
{
    // The whole path is rebuilt even for one changed waypoint, as the coefficients of neighbouring
    // stretches depend on each other in a spline.
    const Handle parent = GetParent();
    void* part = nullptr;
    if (!parent.IsNull() && parent.QueryInterface(ID_ISCO_CSPath, &part) && part)
    {
        auto* path = static_cast<ISCO_CSPath*>(part);
        path->RefreshCubicData();
        path->ReleaseInterface();
        return;
    }
    // Reached without a parent and also with a parent that is no path. The source text tells which
    // callback raised the message.
    RtsMessage(2, source, "Waypoint not in Path Container");
}

void SCOOkularisWaypoint::OnOpen() {}
void SCOOkularisWaypoint::OnClose() {}
void SCOOkularisWaypoint::OnConsoleChar(char, int, int) {}
void SCOOkularisWaypoint::OnConsoleLButton(int, int) {}

// The attribute's name is ignored: a change to any of them triggers the rebuild, even one the
// curve does not use.
void SCOOkularisWaypoint::OnAttributChanged(char*)
{
    RebuildPath("SCOOkularisWaypoint::OnAttributChanged");
}

void SCOOkularisWaypoint::OnPositionChanged()
{
    RebuildPath("SCOOkularisWaypoint::OnPositionChanged");
}

const char* SCOOkularisWaypoint::GetDefaultScriptName(int, char*)
{
    // The caller gets a pointer into this object, valid only while the waypoint lives.
    // GetDefaultScriptCode uses the same buffer.
    m_szScript[0] = '\0';
    return m_szScript;
}

const char* SCOOkularisWaypoint::GetDefaultScriptCode(int, char*)
{
    m_szScript[0] = '\0';
    return m_szScript;
}

// ---- persistence -----------------------------------------------------------------------------

int SCOOkularisWaypoint::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    // Loading accepts the current version only, so a change to the record needs a new number and a
    // branch for the old layout.
    if (loading && version.GetVersion() != Version)
        return 0;
    // This order and these sizes are the file format. After the 4-byte version come 20 bytes for
    // the handle, four 4-byte values, three 1-byte flags and the pause, 47 bytes in all before the
    // base class's part.
    if (!m_hPointsTo.Serialize(storage) || !Transfer(storage, loading, &m_fRange, 4) ||
        !Transfer(storage, loading, &m_fRoll, 4) || !Transfer(storage, loading, &m_fFOVFac, 4) ||
        !Transfer(storage, loading, &m_dwTime2Next, 4) || !Transfer(storage, loading, &m_bEaseIn, 1) ||
        !Transfer(storage, loading, &m_bEaseOut, 1) || !Transfer(storage, loading, &m_bIsOn, 1) ||
        !Transfer(storage, loading, &m_dwPauseTime, 4))
        return 0;
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool SCOOkularisWaypoint::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className,
                                          bool withBases)
{
    // One table serves all waypoints, as its rows name members and not objects. A new field needs
    // a row, an accessor pair whose size fits the type, and a Transfer in Serialize if it is to be
    // stored.
    static const Attribute rows[] = {
        {DT_SCO, 1, "PointsTo", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetPointsTo>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetPointsTo, "PointsTo">},
        {DT_FLOAT, 1, "Range", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetRange>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetRange, "Range">},
        {DT_FLOAT, 1, "Roll", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetRoll>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetRoll, "Roll">},
        {DT_FLOAT, 1, "FOVFac", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetFOVFac>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetFOVFac, "FOVFac">},
        {DT_DWORD, 1, "Time2Next", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetTime2Next>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetTime2Next, "Time2Next">},
        {DT_BOOL, 1, "EaseIn", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetEaseIn>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetEaseIn, "EaseIn">},
        {DT_BOOL, 1, "EaseOut", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetEaseOut>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetEaseOut, "EaseOut">},
        {DT_BOOL, 1, "IsOn", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetIsOn>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetIsOn, "IsOn">},
        {DT_DWORD, 1, "PauseTime", true, true, true, GetRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::GetPauseTime>,
         NotifyRow<SCOOkularisWaypoint, &SCOOkularisWaypoint::SetPauseTime, "PauseTime">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOOkularisWaypoint", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOOkularisWaypoint::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOOkularisWaypoint::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starts at the base class, so the rows of this class are left out.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

bool SCOOkularisWaypoint::GetPointsTo(void* v)
{
    return HandleOut(v, m_hPointsTo);
}
bool SCOOkularisWaypoint::SetPointsTo(void* v)
{
    // Only stores the reference; the camera turns when Refresh next runs.
    return HandleIn(m_hPointsTo, v);
}
bool SCOOkularisWaypoint::GetRange(void* v)
{
    return CopyAttributeOut(v, &m_fRange, 4);
}
bool SCOOkularisWaypoint::SetRange(void* v)
{
    // The setters only copy. Called directly, they start no rebuild.
    return CopyAttributeIn(&m_fRange, v, 4);
}
bool SCOOkularisWaypoint::GetRoll(void* v)
{
    return CopyAttributeOut(v, &m_fRoll, 4);
}
bool SCOOkularisWaypoint::SetRoll(void* v)
{
    return CopyAttributeIn(&m_fRoll, v, 4);
}
bool SCOOkularisWaypoint::GetFOVFac(void* v)
{
    return CopyAttributeOut(v, &m_fFOVFac, 4);
}
bool SCOOkularisWaypoint::SetFOVFac(void* v)
{
    return CopyAttributeIn(&m_fFOVFac, v, 4);
}
bool SCOOkularisWaypoint::GetTime2Next(void* v)
{
    return CopyAttributeOut(v, &m_dwTime2Next, 4);
}
bool SCOOkularisWaypoint::SetTime2Next(void* v)
{
    // Zero cuts the path: the part ends at this waypoint and the next one starts at the same time.
    return CopyAttributeIn(&m_dwTime2Next, v, 4);
}
bool SCOOkularisWaypoint::GetEaseIn(void* v)
{
    return CopyAttributeOut(v, &m_bEaseIn, 1);
}
bool SCOOkularisWaypoint::SetEaseIn(void* v)
{
    return CopyAttributeIn(&m_bEaseIn, v, 1);
}
bool SCOOkularisWaypoint::GetEaseOut(void* v)
{
    return CopyAttributeOut(v, &m_bEaseOut, 1);
}
bool SCOOkularisWaypoint::SetEaseOut(void* v)
{
    return CopyAttributeIn(&m_bEaseOut, v, 1);
}
bool SCOOkularisWaypoint::GetIsOn(void* v)
{
    return CopyAttributeOut(v, &m_bIsOn, 1);
}
bool SCOOkularisWaypoint::SetIsOn(void* v)
{
    return CopyAttributeIn(&m_bIsOn, v, 1);
}
bool SCOOkularisWaypoint::GetPauseTime(void* v)
{
    return CopyAttributeOut(v, &m_dwPauseTime, 4);
}
bool SCOOkularisWaypoint::SetPauseTime(void* v)
{
    return CopyAttributeIn(&m_dwPauseTime, v, 4);
}

// ---- interfaces ------------------------------------------------------------------------------

bool SCOOkularisWaypoint::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_BoundingBox:
        // Each base has its own address inside the object. Casting to the exact interface before
        // the pointer becomes void* is what lets callers cast it back.
        return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
    case ID_ISCO_CSWayPoint:
        return OfferInterface(static_cast<ISCO_CSWayPoint*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    case ID_ISCO_SzenarixFeedback:
        return OfferInterface(static_cast<ISCO_SzenarixFeedback*>(this), out);
    default:
        // The descriptor may be null, and the request then goes on to the base class. For a
        // deleted object the output is cleared, so the caller is not left with an old pointer.
        if (m_pDescriptor && m_pDescriptor->IsDeleted())
        {
            if (out)
                *out = nullptr;
            return false;
        }
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void SCOOkularisWaypoint::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- factory ---------------------------------------------------------------------------------

SCOOkularisWaypointFactory::SCOOkularisWaypointFactory() : RtsObjectFactory("SCOOkularisWaypoint") {}

int SCOOkularisWaypointFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // The condition groups as (storing or version matches) ? 1 : 0, so the version is compared
    // only while loading.
    return !storage->IsLoading() || version.GetVersion() == Version ? 1 : 0;
}

RtsObject* SCOOkularisWaypointFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Running out of memory yields null instead of an exception, so the caller has to check the
    // result.
    return new (std::nothrow) SCOOkularisWaypoint(objectGUID, classGUID, descriptor);
}

_GUID SCOOkularisWaypointFactory::GetClassGUID()
{
    return CLSID_SCOOkularisWaypoint;
}

CSCOVersion SCOOkularisWaypointFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* SCOOkularisWaypointFactory::GetSCOGroup(DWORD i)
{
    return RtsObjectFactory::GroupAt(s_Groups, i);
}
