/*
 * Turns the child waypoints into a smooth camera curve and answers poses on it. A rebuild aims the
 * waypoints, collects the switched-on ones, fits splines through their values and writes the
 * resulting coefficients back into them, then samples the finished curve for the box. The path
 * keeps no coefficients itself: a query picks the waypoint whose stretch applies and lets it
 * evaluate its own polynomial, so changed waypoint values show only after the next
 * RefreshCubicData. A time query first becomes a path distance, then a pose. Waypoint lists are
 * collected afresh for an operation and hold references while it runs.
 */
#include "SCOOkularisPath.h"

#include "CNaturalSpline.h"
#include <StoredField.h>

#include <IRTS.h>
#include <RtsMessage.h>
#include <SCOVersion.h>

#include <cmath>
#include <iterator>
#include <new>

namespace
{
const char* const s_Groups[] = {"Camera", nullptr};
constexpr float kLargest = 3.4028235e38f;
const char* const s_Source = "SCOOkularisPath::RefreshCubicData";

COrientation DefaultOrientation()
{
    COrientation o{};
    o.fov = 1.0f;
    return o;
}

} // namespace

// ---- the switched-on waypoints ---------------------------------------------------------------

SCOOkularisPath::CWayPoints::CWayPoints(ISCO_SCOContainer* container)
{
    if (!container)
        return;
    SCOPOSITION pos = container->GetHeadPosition();
    while (pos)
    {
        // GetNext also moves pos on, so it has to run before any continue, or the loop would never
        // end.
        const Handle child = container->GetNext(pos);
        void* part = nullptr;
        if (child.IsNull() || !child.QueryInterface(ID_ISCO_CSWayPoint, &part) || !part)
            continue;
        auto* waypoint = static_cast<ISCO_CSWayPoint*>(part);
        // The successful query left a reference to give back: the destructor does so for listed
        // waypoints, this branch for switched-off ones.
        if (waypoint->IsOn())
            m_List.push_back(waypoint);
        else
            waypoint->ReleaseInterface();
    }
}

SCOOkularisPath::CWayPoints::~CWayPoints()
{
    for (ISCO_CSWayPoint* waypoint : m_List)
        waypoint->ReleaseInterface();
}

SCOOkularisPath::SCOOkularisPath(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
    : RtsObject(objectGUID, classGUID, descriptor)
{
}

unsigned SCOOkularisPath::GetWayPointCount()
{
    return static_cast<unsigned>(CWayPoints(this).size());
}

float SCOOkularisPath::GetSumDistance()
{
    const CWayPoints list(this);
    return list.size() ? list[list.size() - 1]->GetDistanceSum() : 0.0f;
}

void SCOOkularisPath::Refresh()
{
    const CWayPoints list(this);
    for (std::size_t k = 0; k < list.size(); ++k)
        list[k]->Refresh();
}

void SCOOkularisPath::FillInValues(const CWayPoints& list, double* out, int parameter)
{
    for (std::size_t k = 0; k < list.size(); ++k)
        out[k] = list[k]->GetPara(parameter);
}

void SCOOkularisPath::FillInDistanceValues(const CWayPoints& list, double* out)
{
    // The knots start at 0.1 and grow by at least 0.1 per waypoint, so they stay distinct even
    // where waypoints coincide; the splines divide by these widths. A move from (0,0,0) to (3,4,0)
    // with parameters 3 to 5 unchanged gives a stretch of 5.1 and knots 0.1 and 5.2.
    float sum = 0.1f;
    float seg = 0.0f;
    _Point3<float> prevP, prevQ;
    for (std::size_t k = 0; k < list.size(); ++k)
    {
        ISCO_CSWayPoint* w = list[k];
        const _Point3<float> p(w->GetPara(0), w->GetPara(1), w->GetPara(2));
        const _Point3<float> q(w->GetPara(3), w->GetPara(4), w->GetPara(5));
        if (k == 0)
            out[0] = sum;
        else
        {
            seg = (p - prevP).Length() + (q - prevQ).Length() + 0.1f;
            // A stretch is known only on reaching its far end, hence the write to the previous
            // waypoint. BuildParts reads these widths back, so this must run before its
            // coefficient loop.
            list[k - 1]->SetDistance2Next(seg);
            sum += seg;
            out[k] = sum;
        }
        prevP = p;
        prevQ = q;
    }
    // Nothing follows the last waypoint; it repeats the width of the stretch before it, or gets 0
    // when it is alone.
    if (list.size())
        list[list.size() - 1]->SetDistance2Next(seg);
}

void SCOOkularisPath::FillInTimeValues(const CWayPoints& list, double* out)
{
    double sum = 0.0;
    for (std::size_t k = 0; k < list.size(); ++k)
    {
        // The knot is the time at which the waypoint is reached, so its own Time2Next counts only
        // for later ones: 1000, 500 and 700 give 0, 1000 and 1500.
        out[k] = sum;
        sum += list[k]->GetTime2Next();
    }
}

// ---- the rebuild -----------------------------------------------------------------------------

bool SCOOkularisPath::BuildParts(const CWayPoints& list)
{
    // Fits nine splines per part: the eight parameters over distance, and distance over time. A
    // spline in its usual form is converted into cubics in u, the offset from the waypoint where
    // the stretch begins.
    const int n = static_cast<int>(list.size());
    std::vector<double> values[8];
    for (int p = 0; p < 8; ++p)
    {
        values[p].resize(n);
        FillInValues(list, values[p].data(), p);
    }
    std::vector<double> D(n), T(n);
    FillInDistanceValues(list, D.data());
    FillInTimeValues(list, T.data());

    CNaturalSpline splines[9];
    float h = 1.0f; // interval width if the very first Distance2Next cannot be read
    int i = 0;
    while (i < n)
    {
        // A part ends where two neighbours share a time, that is, after a Time2Next of 0. Times 0,
        // 1000, 1000, 1500 give the parts {0, 1} and {2, 3}: the curve jumps between them, and the
        // time spline never meets a zero-width interval.
        int j = i + 1;
        while (j < n && T[j] != T[j - 1])
            ++j;
        const int count = j - i;
        for (int p = 0; p < 8; ++p)
            splines[p].Build(count, &D[i], &values[p][i]);
        splines[8].Build(count, &T[i], &D[i]);

        for (int k = i; k < j; ++k)
        {
            ISCO_CSWayPoint* w = list[k];
            const int m = k - i;
            const bool last = m == count - 1;
            float hd = h;
            float ht = 1000.0f;
            // If the read fails, hd keeps the width of the last stretch that could be read, and
            // the other coefficients are still produced.
            Guarded(
                [&]
                {
                    hd = w->GetDistance2Next();
                    h = hd;
                },
                [&] { RtsMessage(2, s_Source, "1"); });
            Guarded([&] { ht = static_cast<float>(w->GetTime2Next()); }, [&] { RtsMessage(2, s_Source, "2"); });
            COrientation rec[4]{}; // A, B, C, D
            // The four records are filled as runs of nine floats from position.x on, so the field
            // order of COrientation must match the parameter numbers 0 to 7, with the distance in
            // ninth place.
            float* a = &rec[0].position.x;
            float* b = &rec[1].position.x;
            float* c = &rec[2].position.x;
            float* d = &rec[3].position.x;
            for (int p = 0; p < 9; ++p)
            {
                const CNaturalSpline& s = splines[p];
                d[p] = static_cast<float>(s.y[m]);
                // The last waypoint of a part has no stretch after it inside the part: it holds its
                // own values, so that it stays put at any u.
                if (last)
                    continue;
                // The ninth spline runs over time, so its width is the duration; the others use
                // the distance.
                const double w8 = p == 8 ? ht : hd;
                const double y0 = s.y[m], y1 = s.y[m + 1], M0 = s.M[m], M1 = s.M[m + 1];
                // From the end values y and second derivatives M, the stretch is a*u^3 + b*u^2 +
                // c*u + d. With y0 = 0, y1 = 2, M0 = 0, M1 = 3 and width 2: c = 1 - 1 = 0, b = 0,
                // a = 0.25, and u = 2 gives 0.25 * 8 = 2, which is y1.
                c[p] = static_cast<float>((y1 - y0) / w8 - (2.0 * M0 + M1) * w8 / 6.0);
                b[p] = static_cast<float>(M0 / 2.0);
                a[p] = static_cast<float>((M1 - M0) / w8 / 6.0);
            }
            Guarded([&] { w->SetData(rec[0], rec[1], rec[2], rec[3]); }, [&] { RtsMessage(2, s_Source, "4"); });
        }
        i = j;
    }
    return true;
}

void SCOOkularisPath::RefreshCubicData()
{
    Guarded("SCOOkularisPath", "RefreshCubicData",
            [&]
            {
                // Aiming comes first because it can change the parameters the splines are built
                // from.
                Refresh();
                const CWayPoints list(this);
                // One waypoint makes no stretch; its coefficients and the box stay as they were.
                if (list.size() <= 1)
                    return;
                if (BuildParts(list))
                    RecalcBoundingBox(list);
            });
}

// ---- evaluation ------------------------------------------------------------------------------

COrientation SCOOkularisPath::OrientationAt(const CWayPoints& list, float distance)
{
    if (!list.size())
        return DefaultOrientation();
    // The last waypoint at or before the distance wins. With sums 2, 5 and 9, distance 7 selects
    // the second with u = 2; distance 1 lies before them all and goes to the first with u = 1.
    std::size_t selected = 0;
    for (std::size_t k = 0; k < list.size(); ++k)
        if (list[k]->GetDistanceSum() <= distance)
            selected = k;
    ISCO_CSWayPoint* w = list[selected];
    const float base = w->GetDistanceSum();
    const float u = base <= distance ? distance - base : distance;
    COrientation out{};
    w->CalcOrientationAtDistance(u, out);
    return out;
}

COrientation SCOOkularisPath::CalcOrientationAtDistanceSum(float distance)
{
    return OrientationAt(CWayPoints(this), distance);
}

COrientation SCOOkularisPath::CalcPosAtTimeSum(float time)
{
    const CWayPoints list(this);
    if (!list.size())
        return DefaultOrientation();
    std::size_t selected = 0;
    double start = 0.0, selectedStart = 0.0;
    for (std::size_t k = 0; k < list.size(); ++k)
    {
        // With equal start times the later waypoint wins, so at a jump the pose is already that of
        // the new part. For durations 1000 and 500, time 1200 selects the second waypoint with 200
        // left over.
        if (start <= time)
        {
            selected = k;
            selectedStart = start;
        }
        start += list[k]->GetTime2Next();
    }
    // The ninth polynomial has the knot distance as its constant term, so d counts from the start
    // of the path and not from the selected waypoint.
    const float d = list[selected]->CalcDistanceAtTime(static_cast<float>(time - selectedStart));
    return OrientationAt(list, d);
}

void SCOOkularisPath::RecalcBoundingBox(const CWayPoints& list)
{
    // The box starts inside out, so the first sample sets both corners. fmin and fmax return the
    // other operand when one is NaN, so such a coordinate leaves the box unchanged.
    _Point3<float> lo(kLargest, kLargest, kLargest), hi(-kLargest, -kLargest, -kLargest);
    const float end = list.size() ? list[list.size() - 1]->GetDistanceSum() : 0.0f;
    // Four samples per unit of distance, the end itself excluded; the margin of 1 added below
    // gives room for what lies between samples.
    for (float s = 0.0f; s < end; s += 0.25f)
    {
        const _Point3<float> p = OrientationAt(list, s).position;
        lo = _Point3<float>(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = _Point3<float>(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    m_MaxBound = hi + _Point3<float>(1, 1, 1);
    m_MinBound = lo - _Point3<float>(1, 1, 1);
}

// ---- lifecycle and persistence ---------------------------------------------------------------

void SCOOkularisPath::AfterLoad()
{
    RtsObject::AfterLoad();
    // Serialize here stores the box and ShowPath but no curve, so the splines are rebuilt after
    // loading.
    RefreshCubicData();
}

bool SCOOkularisPath::IsPosValid()
{
    return false;
}

int SCOOkularisPath::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    const bool loading = storage->IsLoading() != 0;
    // Older data is accepted, newer data refused.
    if (loading && version.GetVersion() > Version)
        return 0;
    if (!m_MinBound.Serialize(storage) || !m_MaxBound.Serialize(storage) ||
        !Transfer(storage, loading, &m_bShowPath, 1))
        return 0;
    // Version 2 has four more bytes after ShowPath; they must be consumed, or the base class would
    // read from the wrong place.
    if (loading && version.GetVersion() == 2)
    {
        DWORD dropped = 0;
        if (!Transfer(storage, true, &dropped, 4))
            return 0;
    }
    return RtsObject::Serialize(storage);
}

// ---- attributes ------------------------------------------------------------------------------

bool SCOOkularisPath::ClassAttributes(RtsObject* object, DWORD index, Attribute* out, char* className, bool withBases)
{
    static const Attribute rows[] = {
        {DT_VECTOR, 1, "MinBound", false, false, true, GetRow<&SCOOkularisPath::GetMinBound>,
         SetRow<&SCOOkularisPath::SetMinBound>},
        {DT_VECTOR, 1, "MaxBound", false, false, true, GetRow<&SCOOkularisPath::GetMaxBound>,
         SetRow<&SCOOkularisPath::SetMaxBound>},
        {DT_BOOL, 1, "ShowPath", true, true, true, GetRow<&SCOOkularisPath::GetShowPath>,
         NotifyRow<&SCOOkularisPath::SetShowPath, "ShowPath">},
    };
    return WalkAttributes(rows, std::size(rows), "SCOOkularisPath", object, index, out, className, withBases,
                          &RtsObject::ClassAttributes);
}

bool SCOOkularisPath::GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases)
{
    return ClassAttributes(this, index, out, className, withBases);
}

bool SCOOkularisPath::GetParentAttr(DWORD index, Attribute* out, char* className)
{
    // Starting at the base class leaves out the three rows of this class.
    return RtsObject::ClassAttributes(this, index, out, className, true);
}

namespace
{
bool PointOut(void* value, const _Point3<float>& p)
{
    const float f[3] = {p.x, p.y, p.z};
    return CopyAttributeOut(value, f, sizeof(f));
}

bool PointIn(CPosition& p, const void* value)
{
    float f[3];
    // A refused copy leaves the point unchanged.
    if (!CopyAttributeIn(f, value, sizeof(f)))
        return false;
    p = _Point3<float>(f[0], f[1], f[2]);
    return true;
}
} // namespace

bool SCOOkularisPath::GetMinBound(void* v)
{
    return PointOut(v, m_MinBound);
}
bool SCOOkularisPath::SetMinBound(void* v)
{
    return PointIn(m_MinBound, v);
}
bool SCOOkularisPath::GetMaxBound(void* v)
{
    return PointOut(v, m_MaxBound);
}
bool SCOOkularisPath::SetMaxBound(void* v)
{
    return PointIn(m_MaxBound, v);
}
bool SCOOkularisPath::GetShowPath(void* v)
{
    return CopyAttributeOut(v, &m_bShowPath, 1);
}
bool SCOOkularisPath::SetShowPath(void* v)
{
    return CopyAttributeIn(&m_bShowPath, v, 1);
}

// ---- interfaces ------------------------------------------------------------------------------

bool SCOOkularisPath::QueryInterface(DWORD interfaceId, void** out)
{
    switch (interfaceId)
    {
    case ID_ISCO_BoundingBox:
        // The cast selects the matching base subobject, whose address differs between the bases; a
        // void pointer could not be adjusted later.
        return OfferInterface(static_cast<ISCO_BoundingBox*>(this), out);
    case ID_ISCO_CSPath:
        return OfferInterface(static_cast<ISCO_CSPath*>(this), out);
    case ID_ISCO_SZDrawSelf:
        return OfferInterface(static_cast<ISCO_SZDrawSelf*>(this), out);
    default:
        // Requests for the three interfaces above are answered before this check; the rest are
        // refused with a null result once the descriptor is marked deleted.
        if (m_pDescriptor && m_pDescriptor->IsDeleted())
        {
            if (out)
                *out = nullptr;
            return false;
        }
        return RtsObject::QueryInterface(interfaceId, out);
    }
}

void SCOOkularisPath::ReleaseInterface()
{
    RtsObject::ReleaseInterface();
}

// ---- factory ---------------------------------------------------------------------------------

SCOOkularisPathFactory::SCOOkularisPathFactory() : RtsObjectFactory("SCOOkularisPath") {}

int SCOOkularisPathFactory::Serialize(IClassStorage* storage)
{
    CSCOVersion version(Version);
    if (!version.Serialize(storage))
        return 0;
    // Stricter than the path's own Serialize: on loading, only the exact version passes.
    return !storage->IsLoading() || version.GetVersion() == Version ? 1 : 0;
}

RtsObject* SCOOkularisPathFactory::New(const CGUID& objectGUID, const CGUID& classGUID, ISCODescriptor* descriptor)
{
    // Returns null when memory runs out, as nothrow new does not throw for a failed allocation.
    return new (std::nothrow) SCOOkularisPath(objectGUID, classGUID, descriptor);
}

_GUID SCOOkularisPathFactory::GetClassGUID()
{
    return CLSID_SCOOkularisPath;
}

CSCOVersion SCOOkularisPathFactory::GetSCOVersion()
{
    return CSCOVersion(Version);
}

const char* SCOOkularisPathFactory::GetSCOGroup(DWORD i)
{
    return RtsObjectFactory::GroupAt(s_Groups, i);
}
