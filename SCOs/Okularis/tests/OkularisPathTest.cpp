// The camera path and its waypoints: distance values, the natural splines at hand-worked points,
// parts and cuts, switched-off waypoints, aiming, the box, the drawing and the stored records.
#include "PathWorld.h"

#include "MemoryStorage.h"

#include <Pixelwerk.h>
#include <RecordingDevice.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// The step is the 100 units of travel plus 0.1. Distances also begin at 0.1, which gives 0.1,
// 100.2 and 200.3 for three waypoints in a line.
constexpr float kH = 100.1f; // the distance between waypoints 100 units apart with the same view

float X(SCOOkularisPath& path, float distance)
{
    return path.CalcOrientationAtDistanceSum(distance).position.x;
}

// The slope of x over the path distance, measured on the curve ahead of the distance (below the
// first waypoint the path does not continue the curve backwards).
float Slope(SCOOkularisPath& path, float distance)
{
    // A forward difference is off by about half of e times the second derivative. That is at most
    // 0.03 on the curved test path, so the error stays near 0.0003. A much smaller e would lose
    // the difference in float rounding.
    const float e = 0.02f;
    return (X(path, distance + e) - X(path, distance)) / e;
}

// Uses EXPECT because the fatal ASSERT macros only work in functions that return void.
std::vector<BYTE> Store(ISerialize& object)
{
    MemoryStorage out;
    out.Open(nullptr, 0);
    EXPECT_NE(object.Serialize(&out), 0);
    return out.Bytes();
}

int Load(ISerialize& object, std::vector<BYTE> bytes)
{
    MemoryStorage in(std::move(bytes));
    return object.Serialize(&in);
}

// Appends the value's bytes as they lie in memory, so the expected record has the machine's byte
// order.
template <typename T> void Put(std::vector<BYTE>& bytes, T value)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}
} // namespace

TEST(OkularisPath, ThreeWaypointsInALineGiveTheDistanceValuesAndALinearCurve)
{
    PathWorld world;
    SCOOkularisWaypoint* w[3] = {world.Waypoint("w0", 0, 0, 0), world.Waypoint("w1", 100, 0, 0),
                                 world.Waypoint("w2", 200, 0, 0)};
    world.path->RefreshCubicData();
    // Each value is the one before plus 100.1. The first is 0.1 and not 0, so distance 0 lies
    // below the path's first waypoint.
    const float distances[3] = {0.1f, 100.2f, 200.3f};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(w[k]->GetDistanceSum(), distances[k], 1e-4f) << k;
    EXPECT_NEAR(w[0]->GetDistance2Next(), kH, 1e-4f);
    // 50.1 is 50 units past w0, and 50 x 100 / 100.1 gives 49.95.
    EXPECT_NEAR(X(*world.path, 50.1f), 49.95f, 1e-3f);
    EXPECT_NEAR(X(*world.path, 0.0f), 0.0f, 1e-6f) << "below the first value: the first waypoint's own pose";
    const COrientation start = world.path->CalcOrientationAtDistanceSum(0.0f);
    EXPECT_NEAR(start.pointing.y, 1.0f, 1e-6f);
    EXPECT_NEAR(start.fov, 1.0f, 1e-6f);
}

TEST(OkularisPath, ACurvedSplineMatchesTheHandWorkedValuesAndSlopes)
{
    // x = 0, 100, 0 at distances 0.1, 100.2, 200.3: M1 = -300 / h^2, so on the first stretch
    // x(u) = 150 u / h - 50 u^3 / h^3, and the second is its mirror image.
    PathWorld world;
    world.Waypoint("w0", 0, 0, 0);
    world.Waypoint("w1", 100, 0, 0);
    world.Waypoint("w2", 0, 0, 0);
    world.path->RefreshCubicData();
    struct Row
    {
        float distance, x, slope;
    };
    // At a quarter of the stretch x is 37.5 - 0.78 = 36.72, at half 75 - 6.25 = 68.75. The slope
    // falls from 150 / h to 0 at w1, the turning point, and is negative on the way back. Checking
    // slopes as well as places shows that the two cubics meet smoothly.
    const Row rows[] = {
        {0.1f + 0.0f, 0.0f, 150.0f / kH},        {0.1f + kH / 4, 150.0f / 4 - 50.0f / 64, (150.0f - 150.0f / 16) / kH},
        {0.1f + kH / 2, 68.75f, 112.5f / kH},    {100.2f, 100.0f, 0.0f},
        {100.2f + kH / 2, 68.75f, -112.5f / kH},
    };
    for (const Row& r : rows)
    {
        EXPECT_NEAR(X(*world.path, r.distance), r.x, 2e-3f) << r.distance;
        EXPECT_NEAR(Slope(*world.path, r.distance), r.slope, 3e-3f) << r.distance;
    }
    EXPECT_NEAR(X(*world.path, 200.3f), 0.0f, 1e-4f) << "the last waypoint holds its own values";
}

TEST(OkularisPath, TwoWaypointsGiveALineAndTheSampledBox)
{
    PathWorld world;
    world.Waypoint("w0", 0, 0, 0);
    SCOOkularisWaypoint* w1 = world.Waypoint("w1", 320, 0, 0);
    world.path->RefreshCubicData();
    // One stretch of 320 + 0.1, added to the starting 0.1.
    EXPECT_NEAR(w1->GetDistanceSum(), 320.2f, 1e-3f);
    EXPECT_NEAR(Slope(*world.path, 100.0f), 320.0f / 320.1f, 1e-3f);
    _Point3<float> lo, hi;
    world.path->GetBBox(&lo, &hi);
    EXPECT_NEAR(lo.x, -1.0f, 1e-3f);
    EXPECT_NEAR(lo.y, -1.0f, 1e-6f);
    // The box is padded by 1 unit and built from samples of the curve. The farthest sample lies at
    // x = 319.80, slightly short of w1 at 320, hence 320.80 and not 321.
    EXPECT_NEAR(hi.x, 320.80f, 2e-2f);
    EXPECT_NEAR(hi.z, 1.0f, 1e-6f);
    _Point3<float> centre;
    float radius = 0;
    world.path->GetBSphere(&centre, &radius);
    // The sphere is derived from the box: its centre is the middle and its radius half the
    // diagonal.
    EXPECT_NEAR(centre.x, (lo.x + hi.x) / 2, 1e-3f);
    EXPECT_NEAR(radius, (hi - lo).Length() / 2, 1e-3f);
}

TEST(OkularisPath, ACutSplitsThePathIntoPartsThatShareTheStartTime)
{
    PathWorld world;
    world.Waypoint("w0", 0, 0, 0, 1000);
    // A travel time of 0 makes the cut: w1 ends the first part, and w2 begins the second at 1000
    // ms.
    SCOOkularisWaypoint* w1 = world.Waypoint("w1", 100, 0, 0, 0);
    SCOOkularisWaypoint* w2 = world.Waypoint("w2", 300, 0, 0, 1000);
    world.path->RefreshCubicData();
    // Distances run on across the cut: 100.2 plus 200.1 for the gap gives 300.3, although no curve
    // is drawn there.
    EXPECT_NEAR(w2->GetDistanceSum(), 300.3f, 1e-3f);
    struct Row
    {
        float time, x;
    };
    // The distance rises linearly over the first part's 1000 ms; at 1000 ms the second part's
    // waypoint, which starts then too, is the one that counts.
    const Row rows[] = {{0, 0}, {250, 25}, {500, 50}, {999, 99.9f}, {1000, 300}, {1500, 300}};
    // A quarter of the time gives a quarter of the distance, so 250 ms lands on x = 25. From 1000
    // ms on the camera stands at w2, which has no stretch after it.
    for (const Row& r : rows)
        EXPECT_NEAR(world.path->CalcPosAtTimeSum(r.time).position.x, r.x, 1e-2f) << r.time;
    // Between the parts the end of the first stays put: its last waypoint has no stretch.
    EXPECT_NEAR(X(*world.path, 200.0f), 100.0f, 1e-4f);
    // At the end of a part the cubic, square and linear terms are zero, so 500 ms later the
    // distance is still the same.
    EXPECT_NEAR(w1->CalcDistanceAtTime(500), w1->GetDistanceSum(), 1e-6f);
}

TEST(OkularisPath, SwitchedOffWaypointsAndOtherChildrenAreSkipped)
{
    PathWorld world;
    world.Waypoint("w0", 0, 0, 0);
    world.Object("between");
    // Placed well off the line, so y would leave 0 near the middle if this waypoint counted. The
    // stretch must run straight from w0 to w2.
    SCOOkularisWaypoint* off = world.Waypoint("off", 50, 80, 0, 1000, 0, false);
    world.Waypoint("w2", 100, 0, 0);
    world.path->RefreshCubicData();
    EXPECT_NEAR(X(*world.path, 50.1f), 49.95f, 1e-3f);
    EXPECT_NEAR(world.path->CalcOrientationAtDistanceSum(50.1f).position.y, 0.0f, 1e-5f);
    EXPECT_EQ(off->GetDistanceSum(), 0.0f) << "never given coefficients";
}

TEST(OkularisPath, AtMostOneWaypointLeavesCoefficientsAndBoxAlone)
{
    PathWorld world;
    // With no waypoint at all the path still answers, with a neutral pose at the origin and a
    // field of view of 1.
    const COrientation none = world.path->CalcOrientationAtDistanceSum(10);
    EXPECT_EQ(none.position, _Point3<float>(0, 0, 0));
    EXPECT_EQ(none.fov, 1.0f);
    SCOOkularisWaypoint* w = world.Waypoint("w0", 5, 0, 0);
    // A single waypoint has no stretch, so the rebuild returns without giving it a distance or
    // growing the box, even though it stands at x = 5.
    world.path->RefreshCubicData();
    EXPECT_EQ(w->GetDistanceSum(), 0.0f);
    _Point3<float> lo, hi;
    world.path->GetBBox(&lo, &hi);
    EXPECT_EQ(lo, _Point3<float>(0, 0, 0));
    EXPECT_EQ(hi, _Point3<float>(0, 0, 0));
}

TEST(OkularisWaypoint, ParametersFollowRangeRollAndFieldOfViewFactor)
{
    SCOOkularisWaypoint w(NewGuid(), CLSID_SCOOkularisWaypoint, nullptr);
    float range = 4, roll = 90, fov = 0;
    w.SetRange(&range);
    w.SetRoll(&roll);
    w.SetFOVFac(&fov);
    // A new waypoint looks along +y, so the whole Range shows up in the y component of the
    // pointing vector.
    EXPECT_FLOAT_EQ(w.GetPara(4), 4.0f);
    EXPECT_NEAR(w.GetPara(6), 1.5707964f, 1e-6f);
    // Factor 0 takes the fixed value. Any other factor is inverted, as the 2 below shows with 0.5.
    EXPECT_EQ(w.GetPara(7), 100.0f);
    fov = 2;
    w.SetFOVFac(&fov);
    EXPECT_EQ(w.GetPara(7), 0.5f);
    // One past the last parameter, which answers 0 instead of failing.
    EXPECT_EQ(w.GetPara(8), 0.0f);
    EXPECT_EQ(w.GetDestPoint(), _Point3<float>(0, 4, 0));
}

TEST(OkularisWaypoint, AimsAtItsPointsToObject)
{
    PathWorld world;
    PlainObject target;
    _CCoordSystem<float> at;
    at.m_Translation = _Point3<float>(100, 0, 0);
    target.SetPos(at);
    world.rts.Track(&target, "target");
    SCOOkularisWaypoint* w = world.Waypoint("w0", 0, 0, 0);
    w->Refresh();
    EXPECT_EQ(w->GetDestPoint(), _Point3<float>(0, 1, 0)) << "a null PointsTo changes nothing";
    // A valid GUID that no tracked object has. This is the second way a lookup can fail, apart
    // from a null handle.
    _GUID missing = NewGuid().Get();
    w->SetPointsTo(&missing);
    w->Refresh();
    EXPECT_EQ(w->GetDestPoint(), _Point3<float>(0, 1, 0)) << "nor does one naming no object";
    _GUID guid = target.GetHandle().Get();
    w->SetPointsTo(&guid);
    w->Refresh();
    float range = 0;
    w->GetRange(&range);
    EXPECT_FLOAT_EQ(range, 100.0f);
    const _CCoordSystem<float>& pos = *w->GetPos();
    EXPECT_EQ(pos.GetForward(), _Point3<float>(1, 0, 0));
    // With forward along +x and up along +z, right must be -y. Together the three vectors show
    // that the view is level and not mirrored.
    EXPECT_EQ(pos.GetRight(), _Point3<float>(0, -1, 0));
    EXPECT_EQ(pos.GetUp(), _Point3<float>(0, 0, 1));
    // Straight above: no level view exists, the orientation stays.
    at.m_Translation = _Point3<float>(0, 0, 50);
    target.SetPos(at);
    w->Refresh();
    EXPECT_EQ(w->GetPos()->GetForward(), _Point3<float>(1, 0, 0));
    world.rts.Remove(target.GetHandle());
}

TEST(OkularisWaypoint, EditorChangesRebuildThePathOrReportTheLonelyWaypoint)
{
    PathWorld world;
    world.Waypoint("w0", 0, 0, 0);
    SCOOkularisWaypoint* w1 = world.Waypoint("w1", 100, 0, 0);
    char attribute[] = "Range";
    w1->OnAttributChanged(attribute);
    // The test never calls RefreshCubicData itself, so a filled distance proves that the attribute
    // change rebuilt the path.
    EXPECT_NEAR(w1->GetDistanceSum(), 100.2f, 1e-3f);

    // It has no parent, so both callbacks end in the message, each with its own name in front.
    SCOOkularisWaypoint lonely(NewGuid(), CLSID_SCOOkularisWaypoint, nullptr);
    lonely.OnAttributChanged(attribute);
    lonely.OnPositionChanged();
    ASSERT_GE(world.rts.messages.size(), 2u);
    EXPECT_EQ(world.rts.messages[world.rts.messages.size() - 2],
              "2 SCOOkularisWaypoint::OnAttributChanged: Waypoint not in Path Container");
    EXPECT_EQ(world.rts.messages.back(), "2 SCOOkularisWaypoint::OnPositionChanged: Waypoint not in Path Container");
}

TEST(OkularisDrawing, ThePathDrawsGreyCylindersPartByPartAndWaypointsTheirMarkers)
{
    CRecordingDevice device;
    device.OpenForTest(8, 8);
    RE = &device;
    const float grey[4] = {0.4f, 0.4f, 0.4f, 0.8f};
    // One reference cylinder is drawn to learn how many draw calls it takes, so the counts below
    // hold whatever the cylinder is made of.
    REU->DrawColoredCylinder(_Point3<float>(0, 0, 0), _Point3<float>(1, 0, 0), 2, 2, grey, 0);
    const std::size_t perCylinder = device.draws.size();
    ASSERT_GT(perCylinder, 0u);
    device.draws.clear();

    PathWorld world;
    // Part one from 0.1 to 100.1 (samples 0.1, 32.1, 64.1 and the closing one), a cut, then a
    // part shorter than 32 units drawn as one cylinder.
    SCOOkularisWaypoint* w0 = world.Waypoint("w0", 0, 0, 0, 1000);
    world.Waypoint("w1", 99.9f, 0, 0, 0);
    world.Waypoint("w2", 500, 0, 0, 1000);
    world.Waypoint("w3", 510, 0, 0, 1000);
    world.path->RefreshCubicData();
    world.path->Draw3D(nullptr);
    // Three cylinders join the four samples of the first part, and one makes up the second part.
    EXPECT_EQ(device.draws.size(), 4 * perCylinder);
    // No cylinder crosses the cut: every vertex lies near one of the two parts.
    for (const CRecordingDevice::CDraw& d : device.draws)
        for (std::uint32_t i = 0; i < d.vertexCount; ++i)
        {
            const float x = d.Vertex<CLVertex>(i).x;
            // The limits leave 3 units around x = 0 to 100 and 500 to 510 for the thickness of the
            // cylinders. A cylinder across the cut would have its vertices matched against neither
            // range only if it ended elsewhere, so the exact count above is needed too.
            EXPECT_TRUE((x > -3 && x < 103) || (x > 497 && x < 513)) << x;
        }

    device.draws.clear();
    bool show = false;
    world.path->SetShowPath(&show);
    world.path->Draw3D(nullptr);
    EXPECT_TRUE(device.draws.empty());

    w0->Draw3D(nullptr);
    const std::size_t marker = device.draws.size();
    EXPECT_GT(marker, 0u);
    bool off = false;
    w0->SetIsOn(&off);
    w0->Draw3D(nullptr);
    // The log is not cleared in between, so an unchanged count means that the second call added
    // nothing.
    EXPECT_EQ(device.draws.size(), marker) << "a switched-off waypoint draws nothing";

    _Point3<float> lo, hi, c;
    float r = 0;
    w0->GetBBox(&lo, &hi);
    w0->GetBSphere(&c, &r);
    EXPECT_EQ(lo, _Point3<float>(-4, -4, -4));
    EXPECT_EQ(hi, _Point3<float>(4, 4, 4));
    // Half the diagonal of a cube reaching 4 units each way: 4 x sqrt(3) = 6.9282.
    EXPECT_NEAR(r, 6.9282f, 1e-4f);
    // The device is a local of this test, so the global pointer must not outlive it.
    RE = nullptr;
}

TEST(OkularisRecords, WaypointRecordHasItsLayoutAndReadsBackByteForByte)
{
    SCOOkularisWaypoint w(NewGuid(), CLSID_SCOOkularisWaypoint, nullptr);
    float range = 7.5f;
    DWORD pause = 250;
    bool easeIn = true;
    w.SetRange(&range);
    w.SetPauseTime(&pause);
    w.SetEaseIn(&easeIn);
    const std::vector<BYTE> bytes = Store(w);
    std::vector<BYTE> head;
    Put<DWORD>(head, 1);
    // The first word is the waypoint's version; this second one opens the handle's own record,
    // with the 16 GUID bytes after it.
    Put<DWORD>(head, 1);
    head.resize(head.size() + 16); // null PointsTo
    Put<float>(head, 7.5f);
    Put<float>(head, 0.0f);
    Put<float>(head, 1.0f);
    Put<DWORD>(head, 1000);
    // Three single bytes follow for EaseIn, EaseOut and IsOn, without padding before the pause.
    head.push_back(1);
    head.push_back(0);
    head.push_back(1);
    Put<DWORD>(head, 250);
    // The base class's data comes after these 47 bytes, so only the front of the record is
    // compared.
    ASSERT_GT(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

    SCOOkularisWaypoint back(NewGuid(), CLSID_SCOOkularisWaypoint, nullptr);
    ASSERT_NE(Load(back, bytes), 0);
    EXPECT_EQ(Store(back), bytes);

    std::vector<BYTE> v2 = bytes;
    v2[0] = 2;
    EXPECT_EQ(Load(back, v2), 0);
    // The cut at 30 bytes falls inside Roll, which takes up bytes 28 to 31.
    EXPECT_EQ(Load(back, std::vector<BYTE>(bytes.begin(), bytes.begin() + 30)), 0) << "a cut-off record";
}

TEST(OkularisRecords, PathRecordReadsVersionsOneToThreeAndRefusesFour)
{
    SCOOkularisPath p(NewGuid(), CLSID_SCOOkularisPath, nullptr);
    float lo[3] = {-1, -2, -3};
    p.SetMinBound(lo);
    const std::vector<BYTE> bytes = Store(p);
    // version, MinBound (1, x, y, z), MaxBound, ShowPath
    ASSERT_GT(bytes.size(), 4u + 16 + 16 + 1);
    EXPECT_EQ(bytes[0], 3);
    // 4 bytes of version and two bounds of 16 bytes each put ShowPath at offset 36.
    EXPECT_EQ(bytes[36], 1) << "ShowPath";
    SCOOkularisPath back(NewGuid(), CLSID_SCOOkularisPath, nullptr);
    ASSERT_NE(Load(back, bytes), 0);
    EXPECT_EQ(Store(back), bytes);

    std::vector<BYTE> v1 = bytes;
    v1[0] = 1;
    // Version 1 is read with the same layout, so changing the number alone is enough here.
    EXPECT_NE(Load(back, v1), 0);
    std::vector<BYTE> v2 = bytes;
    v2[0] = 2;
    // Version 2 has four more bytes right after ShowPath. Values other than zero show that they
    // are skipped and do not leak into the next field.
    v2.insert(v2.begin() + 37, {9, 9, 9, 9});
    ASSERT_NE(Load(back, v2), 0);
    EXPECT_EQ(Store(back), bytes) << "the dropped word of version 2";
    std::vector<BYTE> v4 = bytes;
    v4[0] = 4;
    EXPECT_EQ(Load(back, v4), 0);
}

TEST(OkularisRecords, FactoriesStoreTheirVersionAndReadOnlyThatOne)
{
    SCOOkularisPathFactory path;
    SCOOkularisWaypointFactory waypoint;
    SCOOkularisIteratorFactory iterator;
    struct Row
    {
        RtsObjectFactory* factory;
        const char* name;
        BYTE version;
    };
    const Row rows[] = {
        {&path, "SCOOkularisPath", 3}, {&waypoint, "SCOOkularisWaypoint", 1}, {&iterator, "SCOOkularisIterator", 3}};
    for (const Row& r : rows)
    {
        EXPECT_STREQ(r.factory->GetClassName(), r.name);
        EXPECT_STREQ(r.factory->GetSCOGroup(0), "Camera");
        EXPECT_EQ(r.factory->GetSCOGroup(1), nullptr);
        const std::vector<BYTE> bytes = Store(*r.factory);
        // A factory's record is its version and nothing else.
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], r.version);
        EXPECT_NE(Load(*r.factory, bytes), 0);
        std::vector<BYTE> other = bytes;
        // Raising the lowest byte makes the version one higher than the current one, which each
        // factory has to refuse.
        ++other[0];
        EXPECT_EQ(Load(*r.factory, other), 0) << r.name;
    }
}
