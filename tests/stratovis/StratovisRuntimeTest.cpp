// The level base in the running runtime: a world from the database with a level, the objects
// standing in it and a camera that draws the level each frame; the level draws what the camera
// sees, wakes what lies within its wake-up distance, answers picking along the screen ray and
// range searches through its interface, is saved and loaded back byte for byte, and a damaged
// level record is refused with the runtime's message while the rest of the world still loads.
#include "LevelProbes.h"

#include "IRTS.h"
#include "ISCO_LevelGfx.h"
#include "RuntimeWorld.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace rtworld;

// The camera stands at the origin looking along +y with a far plane of 1000: the level counts an
// object's distance as |centre| - radius - 1.1 * 1000 (never below 0) and wakes it below 960.
//   near   (0, 50, 0) r 5     in view: drawn, distance 0, woken
//   behind (0, -50, 0) r 5    out of view, distance 0: woken, not drawn
//   mid    (0, 1500, 0) r 10  past the far plane, distance 390: woken, not drawn
//   far    (0, 3000, 0) r 5   distance 1895: neither
// Two physical objects stand in the arena, whose collision scene the range searches use.
const char* const kWorld = "object SCORoot RtsBaseObject\n"
                           "object Stratovis stage RtsBaseObject\n"
                           "set stage Prefix 115 116 103 0\n"
                           "set stage FogEnabled 1\n"
                           "set stage FogColor 0x80FF2010\n"
                           "object EyeProbe eye stage\n"
                           "activate eye\n"
                           "object BoxProbe near stage\n"
                           "set near ObjectPos 0 50 0  1 0 0  0 1 0  0 0 1\n"
                           "set near Radius 5\n"
                           "set near Level stage\n"
                           "object BoxProbe behind stage\n"
                           "set behind ObjectPos 0 -50 0  1 0 0  0 1 0  0 0 1\n"
                           "set behind Radius 5\n"
                           "set behind Level stage\n"
                           "object BoxProbe mid stage\n"
                           "set mid ObjectPos 0 1500 0  1 0 0  0 1 0  0 0 1\n"
                           "set mid Radius 10\n"
                           "set mid Level stage\n"
                           "object BoxProbe far stage\n"
                           "set far ObjectPos 0 3000 0  1 0 0  0 1 0  0 0 1\n"
                           "set far Radius 5\n"
                           "set far Level stage\n"
                           "object ArenaLevel arena RtsBaseObject\n"
                           "object Massoria ball1 arena\n"
                           "set ball1 ObjectPos 10 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set ball1 Gravity 0 0 0\n"
                           "set arena Place ball1\n"
                           "object Massoria ball2 arena\n"
                           "set ball2 ObjectPos 300 0 0  1 0 0  0 1 0  0 0 1\n"
                           "set ball2 Gravity 0 0 0\n"
                           "set arena Place ball2\n";

class LevelInTheRuntime : public RuntimeWorld
{
protected:
    static void SetUpTestSuite() { StartRuntime(kWorld, "STRATOVIS_TEST_PLUGINS"); }
    static void TearDownTestSuite() { StopRuntime(); }

    void SetUp() override { Start(s_plugins); }

    void Start(const std::string& plugins)
    {
        Open(plugins);
        if (HasFatalFailure())
            return;
        m_started = true;
        LoadAndStart("TH");
    }

    void TearDown() override { Finish(); }

    void Finish()
    {
        if (!s_rts || !m_started)
            return;
        m_started = false;
        RuntimeWorld::TearDown();
    }

    template <class T> T* Part(const char* name, DWORD id)
    {
        void* part = nullptr;
        if (!Object(name).QueryInterface(id, &part) || !part)
            return nullptr;
        return static_cast<T*>(part);
    }

    BoxProbe* Box(const char* name)
    {
        auto* box = Part<ISCO_DrawSelf3D>(name, ID_ISCO_DrawSelf3D);
        if (!box)
            return nullptr;
        box->ReleaseInterface();
        return static_cast<BoxProbe*>(box);
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            s_rts->Run(20);
    }

    bool m_started = false;
};

const char* const kFactoryTwice = "already exists in the Factory-List";
} // namespace

TEST_F(LevelInTheRuntime, DrawsWhatTheCameraSeesWakesWhatIsNearAndPicksAlongTheRay)
{
    EXPECT_FALSE(m_messages.Has(kFactoryTwice)) << m_messages.All();
    Frames(10);
    auto* level = Part<ISCO_LevelGfx>("stage", ID_ISCO_LevelGfx);
    ASSERT_NE(level, nullptr) << m_messages.All();
    EXPECT_TRUE(level->IsLevelInitialized());
    EXPECT_STREQ(level->GetSCOPrefix(), "stg");
    auto* stage = static_cast<Stratovis*>(level);
    EXPECT_EQ(stage->GetRegistry().size(), 4u) << m_messages.All();

    struct Case
    {
        const char* name;
        bool drawn, woken;
    };
    for (const Case& c :
         {Case{"near", true, true}, Case{"behind", false, true}, Case{"mid", false, true}, Case{"far", false, false}})
    {
        SCOPED_TRACE(c.name);
        BoxProbe* box = Box(c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->drawn > 0, c.drawn);
        EXPECT_EQ(box->seen > 0, c.drawn);
        EXPECT_EQ(s_rts->IsInRunList(Object(c.name)), c.woken);
    }
    // The camera draws the level in each frame, the level draws the one object in view each time.
    EXPECT_GE(Box("near")->drawn, 9);

    // The ray under the screen's middle runs along +y: it enters near at 45, mid at 1490 and far
    // at 2995 units; behind lies behind the eye.
    auto* eye = Part<ISCO_RtsObject>("eye", ID_ISCO_RtsObject);
    ASSERT_NE(eye, nullptr);
    CRECamera camera = ProbeCamera(*eye->GetPos());
    eye->ReleaseInterface();
    const _Point2<float> middle(320, 240);
    ASSERT_EQ(level->GetNumObjectsOnLine(camera, middle, 5000, false), 3);
    const char* order[] = {"near", "mid", "far"};
    const float distance[] = {45, 1490, 2995};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(level->GetObjectOnLine(i), Object(order[i])) << i;
        EXPECT_NEAR(level->GetDistanceOfObjectOnLine(i), distance[i], 0.01f) << i;
    }
    EXPECT_EQ(level->GetNumObjectsOnLine(camera, middle, 2000, true), 2) << "within the reach";
    EXPECT_EQ(level->GetNumObjectsOnLine(camera, _Point2<float>(0, 240), 5000, false), 0) << "off to the left";

    // The base level has no collision scene: its searches find nothing.
    tagSCO found[4];
    int count = 4;
    level->GetInterfacesInRange(tagVector{0, 0, 0}, 100, ID_ISCO_PassiveContact, &count, found);
    EXPECT_EQ(count, 0);
    level->ReleaseInterface();
}

// The arena's scene is one of the runtime's collision system, so the objects placed in the arena join
// it when they register, and the sphere query finds them by their centres.
TEST_F(LevelInTheRuntime, ALevelWithACollisionSceneFindsThePhysicalObjectsInRange)
{
    auto* level = Part<ISCO_LevelGfx>("arena", ID_ISCO_LevelGfx);
    ASSERT_NE(level, nullptr) << m_messages.All();
    // Loading the objects enters them into the arena's registry and scene.
    Object("ball1").QueryInterface(ID_ISCO_RtsObject, nullptr);
    Object("ball2").QueryInterface(ID_ISCO_RtsObject, nullptr);
    Frames(2);
    EXPECT_EQ(static_cast<Stratovis*>(level)->GetRegistry().size(), 2u) << m_messages.All();
    EXPECT_FALSE(m_messages.Has("can't be inserted in collision scene")) << m_messages.All();
    struct Case
    {
        float x, range;
        std::vector<const char*> expected;
    };
    for (const Case& c :
         {Case{0, 100, {"ball1"}}, Case{0, 500, {"ball1", "ball2"}}, Case{600, 200, {}}, Case{300, 50, {"ball2"}}})
    {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.range));
        tagSCO found[4];
        int count = 4;
        level->GetInterfacesInRange(tagVector{c.x, 0, 0}, c.range, ID_ISCO_PhysicalObject, &count, found);
        ASSERT_EQ(count, static_cast<int>(c.expected.size()));
        for (const char* name : c.expected)
        {
            bool in = false;
            for (int i = 0; i < count; ++i)
                in = in || Handle(found[i]) == Object(name);
            EXPECT_TRUE(in) << name;
        }
    }
    level->ReleaseInterface();
}

TEST_F(LevelInTheRuntime, TheLevelIsSavedAndLoadedBackByteForByte)
{
    Frames(5);
    const std::vector<CGUID> objects = {Object("stage")};
    struct Placed
    {
        _GUID guid;
        float x, y, radius;
    };
    std::vector<Placed> placed;
    for (const char* name : {"near", "behind", "mid", "far"})
    {
        BoxProbe* box = Box(name);
        ASSERT_NE(box, nullptr);
        placed.push_back(
            {Object(name).Get(), box->GetPos()->m_Translation.x, box->GetPos()->m_Translation.y, box->radius});
    }
    SaveAndClose("Saved");
    const std::vector<Bytes> stored = Records("Saved", objects);
    ASSERT_EQ(stored.size(), 1u);
    const Bytes& level = stored[0];
    // Version 2, the prefix, fog on, near and far, the colour, four records of 44 bytes.
    ASSERT_GE(level.size(), 29u + 4 * 44);
    EXPECT_EQ(U32(level, 4), 2u);
    EXPECT_EQ(Bytes(level.begin() + 8, level.begin() + 12), (Bytes{'s', 't', 'g', 0}));
    EXPECT_EQ(level[12], 1);
    EXPECT_EQ(F32(level, 13), 0.5f);
    EXPECT_EQ(F32(level, 17), 1.0f);
    EXPECT_EQ(U32(level, 21), 0x80FF2010u);
    EXPECT_EQ(U32(level, 25), 4u);
    for (size_t at = 29, i = 0; i < 4; ++i, at += 44)
    {
        EXPECT_EQ(U32(level, at), 1u);
        EXPECT_EQ(U32(level, at + 4), 1u);
        const Placed* p = nullptr;
        for (const Placed& candidate : placed)
            if (std::memcmp(&candidate.guid, level.data() + at + 8, 16) == 0)
                p = &candidate;
        ASSERT_NE(p, nullptr) << i;
        // The sphere stored is the object's own; the interface bits: box, drawing, passive contact.
        EXPECT_EQ(F32(level, at + 24), p->x);
        EXPECT_EQ(F32(level, at + 28), p->y);
        EXPECT_EQ(F32(level, at + 36), p->radius);
        EXPECT_EQ(U32(level, at + 40), 0x0Bu);
    }
    // Ordered by GUID bytes.
    for (size_t at = 29 + 8; at + 44 < 29 + 4 * 44; at += 44)
        EXPECT_LT(std::memcmp(level.data() + at, level.data() + at + 44, 16), 0);

    LoadAndStart("Saved");
    SaveAndClose("Again");
    const std::vector<Bytes> again = Records("Again", objects);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], level);

    // The loaded level draws and wakes as before.
    LoadAndStart("Again");
    Frames(5);
    EXPECT_GT(Box("near")->drawn, 0) << m_messages.All();
    EXPECT_TRUE(s_rts->IsInRunList(Object("mid")));
    EXPECT_FALSE(s_rts->IsInRunList(Object("far")));
}

TEST_F(LevelInTheRuntime, ADamagedLevelRecordIsRefusedWithAMessageAndTheRestStillLoads)
{
    const std::vector<CGUID> objects = {Object("stage")};
    SaveAndClose("Saved");
    const Bytes stored = Records("Saved", objects)[0];
    ASSERT_GE(stored.size(), 29u);
    Bytes newer = stored;
    newer[4] = 3;
    Bytes truncated(stored.begin(), stored.begin() + 29 + 44 + 10);
    Bytes moreRecords = stored;
    moreRecords[25] = 200;
    for (const Bytes* damaged : {&newer, &truncated, &moreRecords})
    {
        SCOPED_TRACE(damaged == &newer ? "newer" : damaged == &truncated ? "truncated" : "count");
        Replace("Saved", objects[0], *damaged);
        m_messages.list.clear();
        LoadAndStart("Saved");
        EXPECT_FALSE(Object("stage").QueryInterface(ID_ISCO_LevelGfx, nullptr));
        // A record cut short is refused by the runtime before the level reads it.
        if (damaged != &truncated)
        {
            EXPECT_TRUE(m_messages.Has("Stratovis::Serialize: Level 'stage': the stored record is damaged or of a "
                                       "newer version."))
                << m_messages.All();
        }
        EXPECT_TRUE(m_messages.Has("Serialize (Loading) Object 'stage' failed")) << m_messages.All();
        // The objects, the camera and the other level are still there.
        Frames(3);
        BoxProbe* near = Box("near");
        ASSERT_NE(near, nullptr);
        EXPECT_EQ(near->radius, 5.0f);
        EXPECT_EQ(near->drawn, 0);
        EXPECT_TRUE(Object("arena").QueryInterface(ID_ISCO_LevelGfx, nullptr));
        s_rts->Stop();
        s_rts->CloseDB();
    }
}

// The level's library named first: it pulls the physical objects' library in as its dependency
// before the runtime comes to that library in the folder.
TEST_F(LevelInTheRuntime, ALibraryLoadedAsADependencyFirstRegistersItsClassesOnce)
{
    Finish();
    m_messages.list.clear();
    Start(Env("STRATOVIS_REVERSED_PLUGINS"));
    EXPECT_FALSE(m_messages.Has(kFactoryTwice)) << m_messages.All();
    Frames(3);
    EXPECT_GT(Box("near")->drawn, 0) << m_messages.All();
    EXPECT_TRUE(Object("ball1").QueryInterface(ID_ISCO_PhysicalObject, nullptr));
}
