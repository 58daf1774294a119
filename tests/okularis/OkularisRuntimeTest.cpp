// The camera path in the running runtime: a world from the database with a camera, a path whose
// children are its waypoints and the objects placed between them, and an iterator; frames run by
// the runtime's own run list move the camera along the path, wake the objects on the way and
// hand the camera back at the end; the path, a waypoint and the iterator are saved and loaded
// back byte for byte, and damaged records are refused with the runtime's message.
#include "CamProbe.h"

#include "DBRecordKey.h"
#include "IAktenhof.h"
#include "IGnarlDatabase.h"
#include "IMessageListener.h"
#include "IRTS.h"
#include "ISCO_CSPath.h"
#include "ISCO_HasEye.h"
#include "PackWriter.h"
#include "RtsGlobals.h"

#include <plat/Clock.h>
#include <plat/Com.h>
#include <plat/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

class Messages : public IMessageListener
{
public:
    void Reserved0() override {}
    void OnMessage(HANDLE, int level, const char* source, const char* text) override
    {
        list.push_back(std::to_string(level) + " " + (source ? source : "") + ": " + (text ? text : ""));
    }
    void OnClose(HANDLE) override {}
    bool Has(const std::string& part) const
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    std::string All() const
    {
        std::string text;
        for (const std::string& m : list)
            text += m + "\n";
        return text;
    }
    std::vector<std::string> list;
};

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

using Bytes = std::vector<std::uint8_t>;

DWORD U32(const Bytes& b, size_t at)
{
    DWORD v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
float F32(const Bytes& b, size_t at)
{
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class CameraPathInTheRuntime : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string game = Env("LUDEX_GAME_DIR");
        s_work = Env("LUDEX_TEST_WORK");
        for (const char* server : {"/Aktenhof.dll", "/ObjectDB.dll"})
        {
            HMODULE module = plat::Module::Load((game + server).c_str());
            ASSERT_NE(module, nullptr) << plat::Module::LastErrorText();
            const auto reg = plat::Module::Function<plat::com::DllRegisterServerFn>(module, "DllRegisterServer");
            ASSERT_TRUE(reg && reg() == S_OK) << server;
            plat::Module::Free(module);
        }
        plat::com::CoInitialize(nullptr);
        fs::create_directories(s_work + "/template");
        const std::string description = s_work + "/template/world.txt";
        std::ofstream(description) << kWorld;
        const std::string command = Env("WORLDBUILDER") + " --game " + game + " --plugins " +
                                    Env("OKULARIS_TEST_PLUGINS") + " --out " + s_work + "/template/world " +
                                    description + " 2>" + s_work + "/template/builder.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_runtime = plat::Module::Load((game + "/Corvane.so").c_str());
        ASSERT_NE(s_runtime, nullptr) << plat::Module::LastErrorText();
        s_rts = plat::Module::Function<IRTS* (*)()>(s_runtime, "GetIRTS")();
        g_pRTS = s_rts;
    }

    static void TearDownTestSuite()
    {
        plat::Module::Free(s_runtime);
        g_pRTS = nullptr;
        plat::Clock::SetSource(nullptr);
        plat::com::CoUninitialize();
    }

    void SetUp() override
    {
        ASSERT_NE(s_rts, nullptr);
        m_clock.SetStepPerRead(1000);
        plat::Clock::SetSource(&m_clock);
        m_base = s_work + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_base);
        fs::create_directories(m_base + "/Data");
        for (const char* ext : {".od2", ".oi2"})
            fs::copy_file(s_work + "/template/world" + ext, m_base + "/Data/TH" + ext);
        packwriter::CPackWriter pack;
        pack.Add("Ludex\\ErrorMessages.txt", "none");
        std::string error;
        ASSERT_TRUE(pack.Write(m_base + "/Data", &error)) << error;

        void* object = nullptr;
        ASSERT_EQ(plat::com::CoCreateInstance(CLSID_Aktenhof, nullptr, 7, IID_IAktenhof, &object), S_OK);
        m_files = static_cast<IAktenhof*>(object);
        const std::string data = m_base + "/Data/";
        ASSERT_EQ(m_files->Init(FMOP_NORMAL, data.c_str(), (data + "1N.df").c_str(), data.c_str()), S_OK);
        s_rts->SetFileManager(m_files);
        s_rts->SetMessageListener(&m_messages);
        ASSERT_EQ(s_rts->Init(m_base.c_str(), Env("OKULARIS_TEST_PLUGINS").c_str(), nullptr, nullptr, 0), S_OK);
        Load("TH");
    }

    void TearDown() override
    {
        if (!s_rts)
            return;
        s_rts->Stop();
        s_rts->CloseDB();
        s_rts->Uninit();
        s_rts->SetMessageListener(nullptr);
        s_rts->SetFileManager(nullptr);
        if (m_files)
        {
            m_files->Uninit();
            while (m_files->Release() != 0)
            {
            }
        }
    }

    std::string Save(const char* name) { return m_base + "/Data/" + name; }

    void Load(const char* name, bool frame = true)
    {
        ASSERT_EQ(s_rts->LoadDB(nullptr, Save(name).c_str()), S_OK) << m_messages.All();
        ASSERT_TRUE(s_rts->Start());
        // The camera's first frame makes it the runtime's camera.
        if (frame)
            s_rts->Run(20);
    }

    // Stopping stores the run list, which the save then carries.
    void SaveAndClose(const char* name)
    {
        s_rts->Stop();
        ASSERT_EQ(s_rts->SaveDB(Save(name).c_str()), S_OK) << m_messages.All();
        s_rts->CloseDB();
    }

    Handle Object(const char* name)
    {
        Handle object;
        s_rts->GetObjectByName(&object, name);
        EXPECT_FALSE(object.IsNull()) << name;
        return object;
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

    // The stored records of the named objects (the 32-bit count, then the stream), read from a
    // closed save through the database server itself.
    std::vector<Bytes> Records(const char* save, const std::vector<CGUID>& objects)
    {
        std::vector<Bytes> out;
        IGnarlDatabase* database = OpenDatabase(save);
        if (!database)
            return out;
        for (const CGUID& object : objects)
        {
            const DBRecordKey key{0, object.Get()};
            DWORD size = 0;
            DBRecordPos position{};
            Bytes record;
            if (database->FindData(&key, &size, &position) == S_OK)
            {
                record.resize(size);
                EXPECT_EQ(database->GetData(&key, record.data(), size), S_OK);
            }
            out.push_back(record);
        }
        database->Close();
        database->Release();
        return out;
    }

    void Replace(const char* save, const CGUID& object, const Bytes& record)
    {
        IGnarlDatabase* database = OpenDatabase(save);
        ASSERT_NE(database, nullptr);
        const DBRecordKey key{0, object.Get()};
        EXPECT_EQ(database->SetData(&key, record.data(), static_cast<DWORD>(record.size())), S_OK);
        EXPECT_EQ(database->Close(), S_OK);
        database->Release();
    }

    IGnarlDatabase* OpenDatabase(const char* save)
    {
        void* object = nullptr;
        EXPECT_EQ(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &object), S_OK);
        auto* database = static_cast<IGnarlDatabase*>(object);
        if (database && database->Open(Save(save).c_str(), nullptr) != S_OK)
        {
            ADD_FAILURE() << "cannot open " << save;
            database->Release();
            return nullptr;
        }
        return database;
    }

    static inline std::string s_work;
    static inline HMODULE s_runtime = nullptr;
    static inline IRTS* s_rts = nullptr;
    plat::ManualClock m_clock{5000};
    IAktenhof* m_files = nullptr;
    Messages m_messages;
    std::string m_base;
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
