// The level's object passes drawn into the recording device through the render engine's utilities,
// and the data scheduler: its distance bands, the prepare-files pass and the frame budget.
#include "LevelTestSupport.h"

#include "RecordingDevice.h"

#include <Pixelwerk.h>
#include <RECamera.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// The object draws a unit box at its centre; its opaque and transparent parts differ in green.
class DrawingProbe : public LevelProbe
{
public:
    DrawingProbe(const char* n, std::vector<std::string>* l, BYTE id) : LevelProbe(n, l, GuidFor(id)), m_id(id) {}
    void Render(const CRECamera& camera) override
    {
        LevelProbe::Render(camera);
        Draw(0.0f);
    }
    void RenderTransparent(const CRECamera& camera) override
    {
        LevelProbe::RenderTransparent(camera);
        Draw(1.0f);
    }
    // Registry order follows the GUID bytes: the id is the first one.
    static CGUID GuidFor(BYTE id)
    {
        _GUID g{};
        std::memcpy(&g, &id, 1);
        reinterpret_cast<BYTE*>(&g)[8] = 0x42;
        return CGUID(g);
    }
    BYTE Id() const { return m_id; }

private:
    void Draw(float green)
    {
        const float colour[4] = {float(m_id) / 255.0f, green, 0, 1};
        REU->DrawBox(centre, _Point3<float>(1, 1, 1), colour);
    }
    BYTE m_id;
};

class LevelRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        device.OpenForTest(640, 480);
        RE = &device;
        level.log = &log;
        rts.Add(&level, "Yard");
        level.AfterLoad();
        // Looking along +y from the origin; far plane 3200.
        camera.SetViewport(0, 0, 640, 480);
        camera.SetPerspective(0.75f, 1.0f, 1, 3200);
        camera.SetTransform(CRETransform());
    }
    void TearDown() override
    {
        level.UnloadLevelData();
        RE = nullptr;
        Stratovis::ResetClassState();
    }
    // The level asks which interfaces an object answers when it is registered: shadowTexture
    // gives it a dynamic shadow, loads the two scheduling interfaces.
    DrawingProbe& Place(const char* name, BYTE id, _Point3<float> at, float radius = 1,
                        unsigned int shadowTexture = ISCO_DynamicShadow::NoShadowTexture, bool loads = false)
    {
        probes.push_back(std::make_unique<DrawingProbe>(name, &log, id));
        DrawingProbe& p = *probes.back();
        p.centre = at;
        p.radius = radius;
        p.shadows = shadowTexture != ISCO_DynamicShadow::NoShadowTexture;
        p.shadowTexture = shadowTexture;
        p.precache = p.prepare = loads;
        rts.Add(&p, name);
        EXPECT_TRUE(level.AddSCO(p.GetHandle()));
        return p;
    }
    Stratovis::CObjectData* Record(LevelProbe& p)
    {
        for (const auto& [key, record] : level.GetRegistry())
            if (record->GetHandle() == p.GetHandle())
                return record;
        return nullptr;
    }
    // What the device drew, box by box: the object's id, and 't' for transparent parts.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> boxes;
        for (std::size_t i = 0; i < device.draws.size(); i += 6)
        {
            const std::uint32_t c = device.draws[i].Vertex<CLVertex>(0).diffuse;
            boxes.push_back(std::to_string(c >> 16 & 0xFF) + ((c >> 8 & 0xFF) ? "t" : ""));
        }
        return boxes;
    }

    LevelRts rts;
    CRecordingDevice device;
    TestLevel level;
    CRECamera camera;
    std::vector<std::unique_ptr<DrawingProbe>> probes;
    std::vector<std::string> log;
};

TEST_F(LevelRender, FogFollowsTheAttributesAndTheFarPlane)
{
    bool on = true;
    ASSERT_TRUE(level.SetFogEnabled(&on));
    level.Render(camera);
    EXPECT_TRUE(device.states.fog);
    EXPECT_FLOAT_EQ(device.states.fogStart, 1600);
    EXPECT_FLOAT_EQ(device.states.fogEnd, 3200);
    // Disabled fog is still set, so that a level drawn after a foggy one is clear.
    on = false;
    float nearFactor = 0.25f;
    ASSERT_TRUE(level.SetFogEnabled(&on));
    ASSERT_TRUE(level.SetFogNearDist(&nearFactor));
    device.calls.clear();
    level.Render(camera);
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "SetFog"), 1);
    EXPECT_FALSE(device.states.fog);
    EXPECT_FLOAT_EQ(device.states.fogStart, 800);
    // The passes drawn after an indoor level set no fog.
    device.calls.clear();
    level.RenderAfterLevel(camera);
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "SetFog"), 0);
}

TEST_F(LevelRender, OpaqueInRegistryOrderThenTransparentFarToNear)
{
    DrawingProbe& glassNear = Place("glass near", 3, {0, 10, 0});
    Place("crate", 1, {5, 50, 0});
    DrawingProbe& glassFar = Place("glass far", 2, {0, 20, 0});
    Place("barrel", 4, {-5, 60, 0});
    glassNear.transparent = glassFar.transparent = true;
    level.Render(camera);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"1", "2", "3", "4", "2t", "3t"}));
    for (const auto& p : probes)
        EXPECT_EQ(Record(*p)->GetDistance(), 0.0f) << p->name;
    // The list is emptied: the next frame draws each transparent part once again.
    device.draws.clear();
    level.Render(camera);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"1", "2", "3", "4", "2t", "3t"}));
}

TEST_F(LevelRender, ShadowsReachTwoHundredUnitsBeyondTheView)
{
    // The right plane runs at x = 0.728 y: at y = 100 an object at x = 200 lies about 103 units
    // outside, within the shadow's reach.
    DrawingProbe& beside = Place("beside", 1, {200, 100, 0}, 1, 7);
    Place("in view", 2, {0, 100, 0}, 1, 7);
    DrawingProbe& behind = Place("far behind", 3, {0, -5000, 0}, 10, 7);
    level.Render(camera);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(log, (std::vector<std::string>{"shadow 200 1 7", "visible in view", "colour 4294967295 in view",
                                             "render in view", "shadow 0 1 7"}));
    EXPECT_EQ(Record(beside)->GetDistance(), 0.0f);
    EXPECT_NEAR(Record(behind)->GetDistance(), 5000 - 10 - 1.1f * 3200, 0.01f);
    // No shadow texture: nothing cast, but the distance still counts the object as near.
    log.clear();
    beside.shadowTexture = ISCO_DynamicShadow::NoShadowTexture;
    Record(beside)->SetDistance(99);
    level.Render(camera);
    EXPECT_EQ(std::count(log.begin(), log.end(), "shadow 200 1 7"), 0);
    EXPECT_EQ(Record(beside)->GetDistance(), 0.0f);
}

TEST_F(LevelRender, AnObjectThatThrowsIsReportedAndTheFrameGoesOn)
{
    DrawingProbe& broken = Place("broken", 1, {0, 30, 0});
    Place("after", 2, {0, 40, 0});
    broken.throwsInRender = true;
    broken.transparent = true;
    rts.messages.clear();
    level.Render(camera);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"2"})) << "not drawn transparent either";
    ASSERT_EQ(rts.messages.size(), 1u);
    EXPECT_EQ(rts.messages[0],
              "2 Stratovis::RenderLevelObjects: Exception during rendering from object 'broken' in level 'Yard'.");
}

TEST_F(LevelRender, AnUninitialisedLevelDrawsNothingAndSetsNoFog)
{
    TestLevel fresh;
    rts.Add(&fresh, "Fresh");
    device.calls.clear();
    fresh.Render(camera);
    EXPECT_TRUE(device.calls.empty());
}

// ---- scheduling -------------------------------------------------------------------------------

class LevelScheduling : public LevelRender
{
protected:
    LevelProbe& Loader(const char* name, BYTE id, float distance, float needed)
    {
        DrawingProbe& p = Place(name, id, {0, 0, 0}, 1, ISCO_DynamicShadow::NoShadowTexture, true);
        p.needed = needed;
        Record(p)->SetDistance(distance);
        return p;
    }
};

TEST_F(LevelScheduling, DistanceBandsWakeLoadUnloadPrepareAndRelease)
{
    const float W = Stratovis::m_fDistanceToWakeUp;
    LevelProbe& inView = Loader("in view", 1, 0, 5);
    LevelProbe& atWake = Loader("at wake", 2, W, 5);
    LevelProbe& keeps = Loader("keeps", 3, 1000, 5);
    LevelProbe& leaves = Loader("leaves", 4, 1100, 5);
    LevelProbe& releases = Loader("releases", 5, 19200, 5);
    LevelProbe& out = Loader("takes no part", 6, -1, 5);
    rts.time = 100;
    level.PrecacheData();
    EXPECT_EQ(rts.Woken(level.GetHandle()), 1);
    EXPECT_EQ(rts.Woken(inView.GetHandle()), 1);
    EXPECT_EQ(rts.Woken(atWake.GetHandle()), 0) << "woken only nearer than the wake distance";
    // Queued for loading: distance up to the wake distance, with something left to load.
    Stratovis::PrecacheAllDataStatic(10);
    EXPECT_EQ(inView.loads, std::vector<float>{1.0f});
    EXPECT_EQ(atWake.loads.size(), 1u);
    EXPECT_TRUE(keeps.loads.empty());
    // The first frame's pass prepares files with priority 0 (scale 1, offset 0).
    EXPECT_EQ(atWake.prepared, 0);
    EXPECT_EQ(keeps.prepared, 0);
    EXPECT_EQ(inView.prepared, -1000) << "in view: nothing to prepare";
    // A registered object's record holds its interfaces: beyond 1.1 x W the data goes, at the
    // release distance the prepared files.
    EXPECT_EQ(leaves.unloads, 1);
    EXPECT_EQ(leaves.releases, 0);
    EXPECT_EQ(releases.releases, 1);
    EXPECT_EQ(releases.prepared, -1000);
    EXPECT_EQ(out.prepared, -1000);
    EXPECT_EQ(rts.Woken(out.GetHandle()), 0);

    Record(atWake)->SetDistance(1000);
    Record(inView)->SetDistance(1100);
    level.PrecacheData();
    EXPECT_EQ(atWake.unloads, 0) << "1000 <= 1.1 x 960 keeps its data";
    EXPECT_EQ(inView.unloads, 1) << "1100 > 1056 unloads";
    Record(atWake)->SetDistance(19200);
    rts.time = 100 + 5000;
    level.PrecacheData();
    EXPECT_EQ(atWake.releases, 1) << "prepared files given up at the release distance";
    EXPECT_EQ(atWake.unloads, 1);
}

TEST_F(LevelScheduling, PrepareFilesPassRunsEveryFiveSecondsAndOncePerFrame)
{
    Stratovis::m_fScaleFileManagerPriority = 100.0f;
    LevelProbe& halfway = Loader("halfway", 1, 960 + (16000 - 960) / 2.0f, 0);
    rts.time = 0;
    level.PrecacheData();
    EXPECT_EQ(halfway.prepared, 50) << "the initial time stamp lies far in the past";
    halfway.prepared = -1;
    TestLevel second;
    rts.Add(&second, "Second");
    second.AfterLoad();
    second.PrecacheData();
    level.PrecacheData();
    EXPECT_EQ(halfway.prepared, -1) << "not due again in the same frame";
    rts.time = 4999;
    level.PrecacheData();
    EXPECT_EQ(halfway.prepared, -1);
    rts.time = 5000;
    level.PrecacheData();
    EXPECT_EQ(halfway.prepared, 50);
    second.UnloadLevelData();
}

TEST_F(LevelScheduling, EditingWithoutRunningSchedulesNothing)
{
    LevelProbe& near = Loader("near", 1, 0, 5);
    rts.flags = 1;
    level.PrecacheData();
    EXPECT_TRUE(rts.woken.empty());
    rts.flags = 3;
    level.PrecacheData();
    EXPECT_EQ(rts.Woken(near.GetHandle()), 1);
}

TEST_F(LevelScheduling, TheBudgetComesFromTheRunningAverages)
{
    // No-load average 40, load average 10; one object at 480 needing 200 ms:
    // frames left = 1.0416666 x 480 / 50 = 10, wanted 20, load average 11, budget 11 ms.
    Stratovis::sm_fAverageNoLoadFrameTime = 40;
    Stratovis::sm_fAverageLoadTime = 10;
    LevelProbe& coming = Loader("coming", 1, 480, 200);
    rts.time = 1;
    level.PrecacheData();
    Stratovis::PrecacheAllDataStatic(40);
    EXPECT_NEAR(Stratovis::sm_fAverageLoadTime, 11, 1e-4);
    ASSERT_EQ(coming.loads.size(), 1u);
    EXPECT_NEAR(coming.loads[0], 0.055f, 1e-5);
    EXPECT_TRUE(Stratovis::sm_contPrecacheObjects.empty());
}

TEST_F(LevelScheduling, FirstFrameAndTheCatchUpAfterFramesAtTheCap)
{
    Stratovis::PrecacheAllDataStatic(30);
    EXPECT_FLOAT_EQ(Stratovis::sm_fAverageNoLoadFrameTime, 31);
    // Objects in view load at once however long they take; after more than ten frames at the
    // cap, one frame loads everything queued.
    LevelProbe& inView = Loader("in view", 1, 0, 500);
    LevelProbe& near = Loader("near", 2, 100, 5000);
    Stratovis::sm_iNumFramesWithMaxLoad = 11;
    level.PrecacheData();
    Stratovis::PrecacheAllDataStatic(90);
    EXPECT_EQ(inView.loads, std::vector<float>{1.0f});
    EXPECT_EQ(near.loads, std::vector<float>{1.0f});
    EXPECT_EQ(Stratovis::sm_iNumFramesWithMaxLoad, 0);
    EXPECT_EQ(rts.messages.back(),
              "0 Stratovis::PrecacheAllData: Not enough time to precache data, loading as much as I can.");
    // A heavy frame caps the load average at what the maximum frame time leaves.
    near.needed = 5000;
    Record(near)->SetDistance(100);
    level.PrecacheData();
    Stratovis::PrecacheAllDataStatic(95);
    EXPECT_EQ(Stratovis::sm_iNumFramesWithMaxLoad, 1);
    EXPECT_NEAR(Stratovis::sm_fAverageLoadTime + Stratovis::sm_fAverageNoLoadFrameTime, 100, 1e-3);
}
} // namespace
