// The camera path in the running runtime: a world from the database with a camera, a path whose
// children are its waypoints and the objects placed between them, and an iterator; frames run by
// the runtime's own run list move the camera along the path, wake the objects on the way and
// hand the camera back at the end; the path, a waypoint and the iterator are saved and loaded
// back byte for byte, and damaged records are refused with the runtime's message.
#include "CamProbe.h"

#include "IRTS.h"
#include "ISCO_CSPath.h"
#include "ISCO_HasEye.h"
#include "RuntimeWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;

// Three waypoints 100 units apart along x, all looking along +y: the camera waits 500 ms at the
// first, travels 1000 ms, waits 200 ms at the second and travels 2000 ms to the third. One object
// lies before the first waypoint, one in each stretch and one after the last.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object CamProbe cam RtsBaseObject\n"
                           "set cam ObjectPos 0 -500 50  1 0 0  0 1 0  0 0 1\n"
                           "activate cam\n"
                           "object SCOOkularisPath path RtsBaseObject\n"
                           "object WakeProbe before path\n"
                           "object SCOOkularisWaypoint w0 path\n"
                           "set w0 ObjectPos 0 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set w0 PauseTime 500\n"
                           "set w0 Time2Next 1000\n"
                           "object WakeProbe stretch1 path\n"
                           "object SCOOkularisWaypoint w1 path\n"
                           "set w1 ObjectPos 100 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set w1 PauseTime 200\n"
                           "set w1 Time2Next 2000\n"
                           "object WakeProbe stretch2 path\n"
                           "object SCOOkularisWaypoint w2 path\n"
                           "set w2 ObjectPos 200 0 0  1 0 0  0 1 0  0 0 1\n"
                           "object WakeProbe after path\n"
                           "object SCOOkularisIterator tour RtsBaseObject\n"
                           "set tour Path path\n";

class CameraPathInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "OKULARIS_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override
    {
        RuntimeWorld::SetUp();
        if (!HasFatalFailure())
            Load("TH");
    }

    void Load(const char* name, bool frame = true)
    {
        LoadAndStart(name);
        // The camera's first frame makes it the runtime's camera.
        if (frame && !HasFatalFailure())
            s_rts->Run(20);
    }

    // The probe camera; the reference it takes is given back at once, the runtime keeps it.
    CamProbe* Camera()
    {
        void* part = nullptr;
        if (!Object("cam").QueryInterface(ID_ISCO_Camera, &part) || !part)
            return nullptr;
        auto* camera = static_cast<CamProbe*>(static_cast<ISCO_Camera*>(part));
        camera->ReleaseInterface();
        return camera;
    }

    bool CameraHeldBy(const char* name)
    {
        CamProbe* camera = Camera();
        return camera && Handle(camera->GetCurrentMaster()) == Object(name);
    }

    _CCoordSystem<float> Eye(float* fov = nullptr)
    {
        void* part = nullptr;
        EXPECT_TRUE(Object("tour").QueryInterface(ID_ISCO_HasEye, &part));
        if (!part)
            return {};
        auto* eye = static_cast<ISCO_HasEye*>(part);
        float value = 0;
        const _CCoordSystem<float> pose = eye->GetEyeCoordSystem(0, value);
        eye->ReleaseInterface();
        if (fov)
            *fov = value;
        return pose;
    }

    _Point3<float> PathAtTime(float time)
    {
        void* part = nullptr;
        EXPECT_TRUE(Object("path").QueryInterface(ID_ISCO_CSPath, &part));
        if (!part)
            return {};
        auto* path = static_cast<ISCO_CSPath*>(part);
        const COrientation o = path->CalcPosAtTimeSum(time);
        path->ReleaseInterface();
        return o.position;
    }
};
} // namespace

TEST_F(CameraPathInTheRuntime, TheIteratorTakesTheCameraAlongThePathWakesTheObjectsOnTheWayAndGivesItBack)
{
    CamProbe* camera = Camera();
    ASSERT_NE(camera, nullptr) << m_messages.All();
    EXPECT_EQ(*s_rts->GetCamera(), Object("cam"));
    EXPECT_FALSE(camera->fromMaster);
    EXPECT_FALSE(s_rts->IsActive(Object("before")));

    const DWORD start = s_rts->GetTime();
    s_rts->Activate(Handle(), Object("tour"), true, true);
    EXPECT_TRUE(CameraHeldBy("tour"));
    EXPECT_TRUE(s_rts->IsActive(Object("before")));
    EXPECT_FALSE(s_rts->IsActive(Object("stretch1")));

    _CCoordSystem<float> previous = Eye();
    float lastX = -1;
    int frames = 0;
    while (s_rts->IsActive(Object("tour")) && frames < 400)
    {
        s_rts->Run(20);
        ++frames;
        const DWORD now = s_rts->GetTime() - start;
        // The camera runs before the iterator in each frame: it draws the previous step's pose.
        if (s_rts->IsActive(Object("tour")))
        {
            ASSERT_TRUE(camera->fromMaster) << now;
            EXPECT_EQ(camera->lastRender.m_Translation, previous.m_Translation) << now;
        }
        float fov = 0;
        const _CCoordSystem<float> eye = Eye(&fov);
        previous = eye;
        if (!s_rts->IsActive(Object("tour")))
            break;
        const _Point3<float> p = eye.m_Translation;
        SCOPED_TRACE("at " + std::to_string(now) + " ms: x " + std::to_string(p.x));
        EXPECT_NEAR(fov, 1.0f, 1e-6f);
        EXPECT_NEAR(p.y, 0.0f, 1e-3f);
        EXPECT_NEAR(p.z, 0.0f, 1e-3f);
        EXPECT_NEAR(eye.GetForward().y, 1.0f, 1e-5f);
        EXPECT_GE(p.x, lastX - 1e-3f);
        lastX = p.x;
        EXPECT_EQ(s_rts->IsActive(Object("stretch1")), now > 500);
        EXPECT_EQ(s_rts->IsActive(Object("stretch2")), now > 1700);
        EXPECT_FALSE(s_rts->IsActive(Object("after")));
        // The path's own time: the first waypoint's pause, the first stretch, the second pause.
        const float pathTime = now <= 1700 ? std::clamp(float(now) - 500.0f, 0.0f, 1000.0f) : float(now) - 700.0f;
        const _Point3<float> expected = PathAtTime(pathTime);
        EXPECT_NEAR(p.x, expected.x, 1e-3f);
        if (now <= 500)
        {
            EXPECT_EQ(p.x, 0.0f);
        }
        if (now >= 1500 && now <= 1700)
        {
            EXPECT_NEAR(p.x, 100.0f, 0.01f);
        }
    }
    // The first step at or after 3700 ms finds the last waypoint and ends the run.
    EXPECT_EQ(s_rts->GetTime() - start, 3700u) << m_messages.All();
    EXPECT_GT(lastX, 190.0f);
    EXPECT_FALSE(s_rts->IsActive(Object("tour")));
    EXPECT_TRUE(s_rts->IsActive(Object("stretch2")));
    EXPECT_TRUE(s_rts->IsActive(Object("after")));
    EXPECT_TRUE(Handle(camera->GetCurrentMaster()).IsNull());
    s_rts->Run(20);
    EXPECT_FALSE(camera->fromMaster);
    EXPECT_EQ(camera->lastRender.m_Translation, _Point3<float>(0, -500, 50));
}

TEST_F(CameraPathInTheRuntime, ARunningPathIsSavedAndLoadedBackByteForByteAndRunsToItsEnd)
{
    const DWORD start = s_rts->GetTime();
    s_rts->Activate(Handle(), Object("tour"), true, true);
    for (int i = 0; i < 100; ++i)
        s_rts->Run(20);
    const float x = Eye().m_Translation.x;
    ASSERT_GT(x, 100.0f);
    const std::vector<CGUID> objects = {Object("path"), Object("w1"), Object("tour")};
    SaveAndClose("Saved");

    const std::vector<Bytes> stored = Records("Saved", objects);
    ASSERT_EQ(stored.size(), 3u);
    // The path: version 3, the box as two positions of version 1, ShowPath.
    const Bytes& path = stored[0];
    ASSERT_GE(path.size(), 4u + 4 + 16 + 16 + 1);
    EXPECT_EQ(U32(path, 4), 3u);
    EXPECT_EQ(U32(path, 8), 1u);
    EXPECT_EQ(F32(path, 12), -1.0f);
    EXPECT_EQ(F32(path, 16), -1.0f);
    EXPECT_EQ(F32(path, 20), -1.0f);
    EXPECT_EQ(U32(path, 24), 1u);
    EXPECT_GT(F32(path, 28), 200.0f);
    EXPECT_EQ(F32(path, 32), 1.0f);
    EXPECT_EQ(F32(path, 36), 1.0f);
    EXPECT_EQ(path[40], 1);
    // The waypoint: version 1, a null PointsTo, Range, Roll, FOVFac, Time2Next, the three flags and
    // PauseTime.
    const Bytes& waypoint = stored[1];
    ASSERT_GE(waypoint.size(), 4u + 4 + 20 + 16 + 3 + 4);
    EXPECT_EQ(U32(waypoint, 4), 1u);
    EXPECT_EQ(U32(waypoint, 8), 1u);
    EXPECT_EQ(Bytes(waypoint.begin() + 12, waypoint.begin() + 28), Bytes(16, 0));
    EXPECT_EQ(F32(waypoint, 28), 1.0f);
    EXPECT_EQ(F32(waypoint, 32), 0.0f);
    EXPECT_EQ(F32(waypoint, 36), 1.0f);
    EXPECT_EQ(U32(waypoint, 40), 2000u);
    EXPECT_EQ(Bytes(waypoint.begin() + 44, waypoint.begin() + 47), (Bytes{0, 0, 1}));
    EXPECT_EQ(U32(waypoint, 47), 200u);
    // The iterator: version 3, in its second segment since 1700 ms, the path, three null handles,
    // GrabCamera.
    const Bytes& tour = stored[2];
    ASSERT_GE(tour.size(), 4u + 12 + 4 * 20 + 1);
    EXPECT_EQ(U32(tour, 4), 3u);
    EXPECT_EQ(U32(tour, 8), 1u);
    EXPECT_EQ(U32(tour, 12), start + 1700);
    EXPECT_EQ(U32(tour, 16), 1u);
    EXPECT_EQ(std::memcmp(tour.data() + 20, &objects[0].Get(), 16), 0);
    for (size_t at = 36; at < 96; at += 20)
    {
        EXPECT_EQ(U32(tour, at), 1u);
        EXPECT_EQ(Bytes(tour.begin() + at + 4, tour.begin() + at + 20), Bytes(16, 0));
    }
    EXPECT_EQ(tour[96], 1);

    // Loaded and saved again without a frame in between, the records come back unchanged.
    Load("Saved", false);
    EXPECT_TRUE(CameraHeldBy("tour"));
    EXPECT_TRUE(s_rts->IsInRunList(Object("tour")));
    SaveAndClose("Again");
    const std::vector<Bytes> again = Records("Again", objects);
    ASSERT_EQ(again.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(again[i], stored[i]) << "record " << i;

    Load("Again", false);
    int frames = 0;
    while (s_rts->IsActive(Object("tour")) && frames < 200)
    {
        s_rts->Run(20);
        ++frames;
    }
    EXPECT_LT(frames, 200);
    EXPECT_GE(s_rts->GetTime() - start, 3700u);
    EXPECT_GT(Eye().m_Translation.x, 190.0f);
    EXPECT_TRUE(s_rts->IsActive(Object("after")));
    CamProbe* camera = Camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(Handle(camera->GetCurrentMaster()).IsNull());
}

TEST_F(CameraPathInTheRuntime, DamagedRecordsAreRefusedWithAMessageAndTheIteratorGivesTheCameraBack)
{
    const std::vector<CGUID> objects = {Object("path"), Object("w1")};
    SaveAndClose("Saved");
    const std::vector<Bytes> stored = Records("Saved", objects);
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_FALSE(stored[0].empty());
    ASSERT_FALSE(stored[1].empty());
    // Whole records whose streams the classes do not take: a path of a later version, a waypoint
    // of another version.
    Bytes path = stored[0];
    path[4] = 4;
    Bytes waypoint = stored[1];
    waypoint[4] = 2;
    Replace("Saved", objects[0], path);
    Replace("Saved", objects[1], waypoint);

    m_messages.list.clear();
    Load("Saved");
    void* part = nullptr;
    EXPECT_FALSE(Object("w1").QueryInterface(ID_ISCO_CSWayPoint, &part));
    EXPECT_FALSE(Object("path").QueryInterface(ID_ISCO_CSPath, &part));
    EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'path' failed")) << m_messages.All();
    EXPECT_TRUE(m_messages.Has("2 RTS: Serialize (Loading) Object 'w1' failed")) << m_messages.All();

    // Without its path the iterator takes the camera, finds no waypoint and hands it back.
    s_rts->Activate(Handle(), Object("tour"), true, true);
    EXPECT_TRUE(CameraHeldBy("tour"));
    s_rts->Run(20);
    EXPECT_FALSE(s_rts->IsActive(Object("tour")));
    EXPECT_TRUE(m_messages.Has("2 SCOOkularisIterator::GetWayPointNo: Iterator has no Path")) << m_messages.All();
    CamProbe* camera = Camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(Handle(camera->GetCurrentMaster()).IsNull());
}
