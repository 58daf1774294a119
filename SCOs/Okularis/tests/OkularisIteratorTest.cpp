// The camera path iterator moving a test camera's eye frame by frame: the camera lock, pauses,
// easing, the in-between objects woken at their times, aiming at a moving object, the record.
#include "PathWorld.h"

#include "MemoryStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Sets up an iterator, a camera and a path in one test world. The world logs each switch as a
// letter and a name, "A" for activate and "D" for deactivate, and the tests compare those logs.
class IteratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.rts.Track(&camera, "camera");
        world.rts.SetCamera(camera.GetHandle());
        iterator.SetLoading(false);
        world.rts.Track(&iterator, "iterator");
        _GUID path = world.path->GetHandle().Get();
        iterator.SetPath(&path);
    }
    // One frame at game time now.
    _Point3<float> Step(DWORD now)
    {
        // The world clock and the argument of Run are kept equal, so the frame has one time
        // wherever it is read.
        world.rts.time = now;
        iterator.Run(now);
        return iterator.GetPos()->m_Translation;
    }
    bool CameraHeld() { return camera.GetCurrentMaster() == iterator.GetHandle().ToSCO(); }
    int Index()
    {
        int index = 0;
        iterator.GetActualWayPointIndex(&index);
        return index;
    }

    // Declared first and so destroyed last: the world outlives the camera and the iterator that
    // are tracked in it.
    PathWorld world;
    TestCamera camera;
    FakeDescriptor iteratorDescriptor;
    SCOOkularisIterator iterator{NewGuid(), CLSID_SCOOkularisIterator, &iteratorDescriptor};
};

} // namespace

// The last two numbers of a waypoint are travel time and pause. Starting at 10000, the camera
// waits at w0 until 10500, reaches w1 at 11500, waits until 11700 and reaches w2 at 13700.
TEST_F(IteratorTest, PlaysThePathWithPausesAndWakesTheObjectsOnTheWay)
{
    world.Object("before");
    world.Waypoint("w0", 0, 0, 0, 1000, 500);
    world.Object("between01");
    world.Waypoint("w1", 100, 0, 0, 2000, 200);
    world.Object("between12");
    world.Waypoint("w2", 200, 0, 0, 0, 0);
    world.Object("after");

    world.rts.time = 10000;
    iterator.Activate(Handle(), 10000);
    EXPECT_TRUE(CameraHeld());
    // Objects ahead of the first waypoint are woken by the activation itself, before any frame has
    // run.
    EXPECT_EQ(world.rts.switches, std::vector<std::string>({"A before"}));

    struct Frame
    {
        DWORD now;
        float x;
        int index;
        std::vector<std::string> woken; // switches made by this frame
    };
    const Frame frames[] = {
        {10000, 0, 0, {}},
        {10500, 0, 0, {}},                 // still waiting at w0
        {10501, 0.1f, 0, {"A between01"}}, // leaves w0
        {11500, 100, 0, {}},               // arrives at w1 and waits there
        {11700, 100, 1, {}},
        {11701, 100.05f, 1, {"A between12"}},
        {13699, 199.95f, 1, {}},
        {13700, 199.95f, 1, {"A between12", "A after", "D iterator"}}, // the end: w2 is last
    };
    for (const Frame& f : frames)
    {
        // Cleared per frame, so each row lists just the switches of its own step.
        world.rts.switches.clear();
        const float x = Step(f.now).x;
        // On the first stretch the camera covers 0.1 units per millisecond, so the tolerance
        // amounts to two milliseconds there.
        EXPECT_NEAR(x, f.x, 0.2f) << f.now;
        EXPECT_EQ(world.rts.switches, f.woken) << f.now;
        // The closing frame moves the index on to 2, which is checked after the loop.
        if (f.now < 13700)
        {
            EXPECT_EQ(Index(), f.index) << f.now;
        }
    }
    EXPECT_FALSE(CameraHeld()) << "deactivating gave the camera back";
    EXPECT_EQ(Index(), 2);
}

TEST_F(IteratorTest, AJumpInTimePassesSeveralSegmentsInOneStep)
{
    world.Waypoint("w0", 0, 0, 0, 100);
    world.Object("a");
    world.Waypoint("w1", 100, 0, 0, 100);
    world.Object("b");
    world.Waypoint("w2", 200, 0, 0, 100);
    world.Waypoint("w3", 300, 0, 0, 100);
    iterator.Activate(Handle(), 0);
    world.rts.switches.clear();
    // 250 ms at 100 ms per stretch means two whole stretches and half of the third, so x is 250
    // and the index is 2. The objects passed on the way must still be woken, in path order.
    EXPECT_NEAR(Step(250).x, 250, 0.5f);
    EXPECT_EQ(Index(), 2);
    EXPECT_EQ(world.rts.switches, std::vector<std::string>({"A a", "A b"}));
}

TEST_F(IteratorTest, EasingSlowsTheStartOrTheArrival)
{
    SCOOkularisWaypoint* w0 = world.Waypoint("w0", 0, 0, 0, 1000);
    world.Waypoint("w1", 100, 0, 0, 1000);
    world.Waypoint("w2", 200, 0, 0, 1000);
    struct Row
    {
        bool easeIn, easeOut;
        float f; // eased share of the stretch at half time
    };
    // Ease-out alone leaves the camera behind the halfway share at 0.375, ease-in alone puts it
    // ahead at 0.625, and the two together balance out at 0.5.
    const Row rows[] = {{false, false, 0.5f}, {false, true, 0.375f}, {true, false, 0.625f}, {true, true, 0.5f}};
    for (const Row& r : rows)
    {
        bool in = r.easeIn, out = r.easeOut;
        w0->SetEaseIn(&in);
        w0->SetEaseOut(&out);
        iterator.Activate(Handle(), 0);
        const float x = Step(500).x;
        // The expected place comes from the path's own curves at the eased time, 375 ms for a
        // share of 0.375. The test thus checks the easing alone and not the spline.
        const float expected = world.path->CalcOrientationAtDistanceSum(w0->CalcDistanceAtTime(1000 * r.f)).position.x;
        EXPECT_NEAR(x, expected, 1e-3f) << r.easeIn << r.easeOut;
        // Ends the run, so the next row's Activate starts again from time 0.
        iterator.Deactivate(Handle(), 500);
    }
}

TEST_F(IteratorTest, LooksAtTheMovingDestinationAndHandsOutItsEye)
{
    world.Waypoint("w0", 0, 0, 0, 1000);
    world.Waypoint("w1", 100, 0, 0, 1000);
    world.Waypoint("w2", 200, 0, 0, 1000);
    PlainObject target;
    _CCoordSystem<float> at;
    // Straight ahead along x from w0, while the waypoints look along +y. The forward vector thus
    // tells which view is in use.
    at.m_Translation = _Point3<float>(50, 0, 0);
    target.SetPos(at);
    world.rts.Track(&target, "target");
    _GUID guid = target.GetHandle().Get();
    iterator.SetMovingDestination(&guid);
    iterator.Activate(Handle(), 0);
    Step(0);
    float fov = 0;
    const _CCoordSystem<float> eye = iterator.GetEyeCoordSystem(1, fov);
    EXPECT_NEAR(eye.GetForward().x, 1.0f, 1e-5f);
    EXPECT_NEAR(eye.GetUp().z, 1.0f, 1e-5f);
    EXPECT_NEAR(fov, 1.0f, 1e-6f);
    EXPECT_EQ(iterator.GetEyeCount(), 1);
    // With the target gone the next step must fall back to the path's view along +y and not keep
    // the last aim.
    world.rts.Remove(target.GetHandle());
    Step(10);
    EXPECT_NEAR(iterator.GetPos()->GetForward().y, 1.0f, 1e-5f) << "gone: the path's own view";
}

TEST_F(IteratorTest, WithoutGrabCameraOrPathItDoesNotStart)
{
    world.Waypoint("w0", 0, 0, 0, 1000);
    bool grab = false;
    iterator.SetGrabCamera(&grab);
    iterator.Activate(Handle(), 0);
    // With GrabCamera off, activation leaves the iterator invalid, and a later step switches
    // nothing.
    EXPECT_FALSE(iterator.IsValid());
    EXPECT_FALSE(CameraHeld());
    Step(10);
    EXPECT_TRUE(world.rts.switches.empty());

    grab = true;
    iterator.SetGrabCamera(&grab);
    _GUID none{};
    iterator.SetPath(&none);
    iterator.Activate(Handle(), 0);
    // Activation takes the camera before the path is looked for. The next step finds none, reports
    // it and gives the camera back.
    EXPECT_TRUE(CameraHeld());
    Step(10);
    EXPECT_FALSE(CameraHeld());
    EXPECT_EQ(world.rts.messages.back(), "2 SCOOkularisIterator::GetWayPointNo: Iterator has no Path");
}

TEST_F(IteratorTest, OneWaypointWakesEverythingAndEnds)
{
    world.Object("a");
    world.Waypoint("w0", 0, 0, 0, 1000);
    world.Object("b");
    iterator.Activate(Handle(), 0);
    // Drops the activation's own log, so the list below shows that the first step alone wakes both
    // objects and ends the run, there being no stretch to travel.
    world.rts.switches.clear();
    Step(0);
    EXPECT_EQ(world.rts.switches, std::vector<std::string>({"A a", "A b", "D iterator"}));
    EXPECT_FALSE(CameraHeld());
}

TEST_F(IteratorTest, RecordReadsBackAndOlderVersionsAreUnderstood)
{
    int index = 2;
    DWORD time = 777;
    iterator.SetActualWayPointIndex(&index);
    iterator.SetActualWayPointTime(&time);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_NE(iterator.Serialize(&out), 0);
    const std::vector<BYTE> bytes = out.Bytes();
    // Version 4 bytes, index and time 8, four handles of 20 bytes each: that puts GrabCamera at
    // offset 92.
    ASSERT_GT(bytes.size(), 4u + 8 + 4 * 20 + 1);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[92], 1) << "GrabCamera";

    SCOOkularisIterator back(NewGuid(), CLSID_SCOOkularisIterator, nullptr);
    MemoryStorage in(bytes);
    ASSERT_NE(back.Serialize(&in), 0);
    MemoryStorage again;
    again.Open(nullptr, 0);
    back.Serialize(&again);
    // Storing the loaded copy again compares the whole record at once, fields without a getter
    // included.
    EXPECT_EQ(again.Bytes(), bytes);

    std::vector<BYTE> v1 = bytes;
    v1[0] = 1;
    v1[92] = 0; // the old block's first byte
    // Version 1 has a 20-byte block where GrabCamera's single byte now stands, so 19 more bytes go
    // in after the first.
    v1.insert(v1.begin() + 93, 19, 0);
    MemoryStorage in1(v1);
    EXPECT_NE(back.Serialize(&in1), 0);
    std::vector<BYTE> v4 = bytes;
    // A version newer than the current 3 must be refused.
    v4[0] = 4;
    MemoryStorage in4(v4);
    EXPECT_EQ(back.Serialize(&in4), 0);
}
