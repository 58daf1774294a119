// What a frame of an indoor level draws: the sections seen from the camera through a chain of
// portals, their polygons on the recording device, the outward portals in view, the objects of
// visible sections and the transparent pass; and what it leaves out.
#include "IndoorLevelBuilder.h"
#include "IndoorRoom.h"
#include "KamvisTestSupport.h"
#include "LevelTestSupport.h"
#include "PortalView.h"
#include "RecordingDevice.h"
#include "Shader.h"

#include <Attribute.h>
#include <Pixelwerk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
using P3 = _Point3<float>;

// What the level asked of its rooms and portals, in call order.
std::vector<std::string> g_Events;

std::string Viewport(const CRECamera& c)
{
    return std::to_string(c.uiX) + "," + std::to_string(c.uiY) + "," + std::to_string(c.uiWidth) + "," +
           std::to_string(c.uiHeight);
}

// A room that claims and draws its section's polygons the way the level expects of its rooms.
class FakeRoom : public Child, public IIndoorRoom
{
public:
    CIndoorScene* scene = nullptr;
    std::uint32_t section = 0;
    std::int32_t sound = 0;
    std::vector<std::uint32_t> claimed;
    CRECamera lastCamera;

    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        if (index != 0)
            return RtsObject::GetAttributeInfo(index - 1, out, className, withBases);
        *out = Attribute{};
        out->type = static_cast<DATATYPEID>(43);
        out->count = 1;
        std::strcpy(out->name, "eSoundEnvironment");
        out->get = [](RtsObject* o, void* v)
        {
            *static_cast<std::int32_t*>(v) = static_cast<FakeRoom*>(o)->sound;
            return true;
        };
        return true;
    }
    void SetIndoorScene(ISCO_LevelGfx*, CIndoorScene* s, std::uint32_t i) override
    {
        scene = s;
        section = i;
    }
    void Say(const char* what) { g_Events.push_back(std::string(what) + " " + std::to_string(section)); }
    void UpdateVisibility(const CRECamera& camera) override
    {
        Say("claim");
        Claim(camera);
    }
    void UpdateVisibility_NoPortal(const CRECamera& camera) override
    {
        Say("claim-noportal");
        Claim(camera);
    }
    void Claim(const CRECamera& camera)
    {
        lastCamera = camera;
        claimed.clear();
        const tagIGPSection& s = scene->sections[section];
        for (std::uint32_t k = 0; k < s.polygonCount; ++k)
        {
            const std::uint32_t polygon = scene->sectionPolygonList[s.firstPolygonEntry + k];
            if (!scene->polygonStates[polygon].drawn)
                claimed.push_back(polygon);
            scene->polygonStates[polygon].drawn = true;
        }
    }
    void RenderBeforeIndoor(const CRECamera&) override { Say("before"); }
    void RenderAfterIndoor(const CRECamera&, const _CCoordSystem<float>& frame) override
    {
        Say("after");
        lastFrameY = frame.m_Translation.y;
    }
    void Render(const CRECamera&, bool useMesh) override
    {
        Say("render");
        for (std::uint32_t polygon : claimed)
        {
            CShader* pass = scene->shaders[scene->polygonStates[polygon].shader].get();
            if (!pass->IsTransparent())
                pass->Render(&polygon, nullptr, 1, useMesh);
        }
    }
    float lastFrameY = -1;
};

// The recording device, with every draw also entered into the event list by its first corner's y.
class EventDevice : public CRecordingDevice
{
public:
    void DrawPrimitive(std::uint32_t type, std::uint32_t fvf, const void* vertices, std::uint32_t count) override
    {
        g_Events.push_back("draw y " + std::to_string(int(static_cast<const CLVertex2*>(vertices)->y)));
        CRecordingDevice::DrawPrimitive(type, fvf, vertices, count);
    }
};

class RecordingPortal : public FakePortal
{
public:
    CRECamera seenWith;
    void RenderDestination(CRECamera& camera) override
    {
        g_Events.push_back("destination " + std::to_string(index));
        seenWith = camera;
    }
};

// Corridor of three boxes along y (0..10, 10..20, 20..30) with a side box (x 5..15, y 10..20)
// whose portal lies out of sight of the first box. Each box has its floor as polygon; the middle
// box and the side box also have a pane of glass (alpha blend). Portals:
//   0 (box 0, y 0): out of the level, seen from its back from inside box 0;
//   1 (box 0 to 1), 2 (1 to 0), 3 (1 to 2), 4 (1 to side box 3, in the wall x 5), 5 (2 to 1),
//   6 (box 2, y 30): out of the level, seen from its front;  7 (3 to 1).
igp::Level VisibilityLevel()
{
    IndoorLevelBuilder b;
    b.Box(-5, 5, 0, 10, "First");
    b.Box(-5, 5, 10, 20, "Middle");
    b.Box(-5, 5, 20, 30, "Last");
    b.Box(5, 15, 10, 20, "Side");
    b.Polygon(1, {{-1, 15, 0}, {1, 15, 0}, {1, 15, 2}, {-1, 15, 2}}, -2);
    b.Polygon(3, {{9, 15, 0}, {11, 15, 0}, {11, 15, 2}, {9, 15, 2}}, -2);
    b.Portal(0, -1, {{-1, 0, 2}, {-1, 0, 0}, {1, 0, 0}, {1, 0, 2}}, "Back");
    b.PortalAtY(0, 1, 10, -2, 2);
    b.PortalAtY(1, 0, 10, -2, 2);
    b.PortalAtY(1, 2, 20, -2, 2);
    b.PortalAtX(1, 3, 5, 10.5f, 11.5f);
    b.PortalAtY(2, 1, 20, -2, 2);
    b.Portal(2, -1, {{-1, 30, 0}, {1, 30, 0}, {1, 30, 2}, {-1, 30, 2}}, "Out");
    b.PortalAtX(3, 1, 5, 10.5f, 11.5f);
    return b.Build();
}

CRECamera EyeAt(const P3& eye, const P3& forward = P3(0, 1, 0))
{
    CRECamera c;
    c.SetViewport(0, 0, 640, 480);
    c.SetPerspective(0.75f, 1.5f, 0.1f, 1000);
    CRETransform view;
    view.SetViewFromFrame(eye, forward, P3(0, 0, 1));
    c.SetTransform(view);
    return c;
}

class KamvisVisibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Events.clear();
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        rts.classes["SCOIGfxRoom"] = [] { return new FakeRoom(); };
        rts.classes["Durchlass"] = [] { return new RecordingPortal(); };
        device.OpenForTest(640, 480);
        RE = &device;
        rts.files.Add("maps\\Gang.igp", igp::Write(VisibilityLevel()));
        level = std::make_unique<Kamvis>(CGUID::Create(), CLSID_Kamvis, &descriptor);
        rts.Add(level.get(), "Gang");
        char name[] = "maps\\Gang.igp";
        level->SetFileName(name);
        level->AfterLoad();
        ASSERT_TRUE(level->IsLevelInitialized()) << (rts.messages.empty() ? "" : rts.messages[0]);
        level->Scene().textures[0].handle = 5;
    }
    void TearDown() override
    {
        level->OnBeforeDelete();
        level.reset();
        RE = nullptr;
        Stratovis::ResetClassState();
    }
    FakeRoom* Room(std::uint32_t i) { return dynamic_cast<FakeRoom*>(level->Rooms()[i]); }
    // The first corner of every polygon drawn, as "x y z".
    std::set<std::string> DrawnCorners() const
    {
        std::set<std::string> corners;
        for (const CRecordingDevice::CDraw& d : device.draws)
        {
            const CLVertex2& v = d.Vertex<CLVertex2>(0);
            corners.insert(std::to_string(int(v.x)) + " " + std::to_string(int(v.y)) + " " + std::to_string(int(v.z)));
        }
        return corners;
    }
    LevelProbe* Place(const char* name, const P3& centre, bool transparent = false)
    {
        probes.push_back(std::make_unique<LevelProbe>(name, &g_Events));
        LevelProbe* p = probes.back().get();
        p->centre = centre;
        p->transparent = transparent;
        rts.Add(p, name);
        EXPECT_TRUE(level->AddSCO(p->GetHandle()));
        return p;
    }

    IndoorRts rts;
    FakeDescriptor descriptor;
    EventDevice device;
    std::unique_ptr<Kamvis> level;
    std::vector<std::unique_ptr<LevelProbe>> probes;
};

TEST_F(KamvisVisibilityTest, DrawsTheSectionsSeenThroughAChainOfPortals)
{
    Room(0)->sound = 7;
    CRECamera camera = EyeAt(P3(0, 2, 1.5f));
    level->Render(camera);

    // First, middle and last box are seen, through portals 1 and 3; the side box is not.
    // Portal 0 of the first box leads out of the level too, but the eye is on its back side.
    const std::vector<std::string> expected = {"claim 0",   "claim 1",       "claim 2",   "before 2",  "before 1",
                                               "before 0",  "destination 6", "render 0",  "draw y 0",  "render 1",
                                               "draw y 10", "render 2",      "draw y 20", "draw y 15", "after 2",
                                               "after 1",   "after 0"};
    EXPECT_EQ(g_Events, expected);
    EXPECT_TRUE(level->Scene().sectionPaths[2].visible);
    EXPECT_FALSE(level->Scene().sectionPaths[3].visible);
    // Floors of boxes 0, 1 and 2 drawn, the middle box's glass in the transparent pass; nothing of
    // the side box.
    const std::set<std::string> corners = {"-5 0 0", "-5 10 0", "-5 20 0", "-1 15 0"};
    EXPECT_EQ(DrawnCorners(), corners);
    EXPECT_EQ(device.draws.size(), 4u);

    // Each section behind a portal sees through the portals passed: the middle box through the
    // first portal (depth 8 from the eye), the last box through the second too (depth 18).
    const CRECamera& middle = Room(1)->lastCamera;
    const CRECamera& last = Room(2)->lastCamera;
    EXPECT_EQ(Viewport(Room(0)->lastCamera), "0,0,640,480");
    EXPECT_LT(middle.uiWidth, 640u);
    EXPECT_LT(last.uiWidth, middle.uiWidth);
    EXPECT_GE(last.uiX, middle.uiX);
    EXPECT_LE(last.uiX + last.uiWidth, middle.uiX + middle.uiWidth);
    // The hooks after the level get the frame of the portal a section was entered by.
    EXPECT_FLOAT_EQ(Room(1)->lastFrameY, 10.0f);
    EXPECT_FLOAT_EQ(Room(2)->lastFrameY, 20.0f);
    // The room holding the camera gives the level its sound environment.
    EXPECT_EQ(int(level->GetSoundEnvironment()), 7);
}

TEST_F(KamvisVisibilityTest, WhatOtherViewsSee)
{
    // Looking back from the middle box's far end: the middle and the first box, and the side box
    // through its portal; the last box lies behind the eye, and portal 0, now in view, is seen
    // from its back side.
    CRECamera back = EyeAt(P3(0, 19, 1.5f), P3(0, -1, 0));
    level->Render(back);
    const std::set<std::string> corners = {"-5 0 0", "-5 10 0", "5 10 0", "-1 15 0", "9 15 0"};
    EXPECT_EQ(DrawnCorners(), corners);
    EXPECT_EQ(std::find(g_Events.begin(), g_Events.end(), "claim 2"), g_Events.end());
    for (const std::string& e : g_Events)
        EXPECT_EQ(e.find("destination"), std::string::npos) << e;

    // An eye outside every section sees every root section whole, the side box included.
    g_Events.clear();
    device.draws.clear();
    CRECamera outside = EyeAt(P3(100, 100, 1.5f));
    level->Render(outside);
    EXPECT_EQ(int(level->GetSoundEnvironment()), 0);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(level->Scene().sectionPaths[i].visible) << i;
    EXPECT_EQ(DrawnCorners().count("5 10 0"), 1u) << "side box floor";
}

TEST_F(KamvisVisibilityTest, AsThePortalsDestinationTheOwningSectionStarts)
{
    // Drawn for another level through its portal 6: the last box starts, wherever the camera is.
    CRECamera camera = EyeAt(P3(0, 29, 1.5f), P3(0, -1, 0));
    static_cast<ISCO_IndoorGfx*>(level.get())->Render(camera, 6);
    EXPECT_EQ(g_Events.front(), "claim 2");
    EXPECT_EQ(DrawnCorners().count("-5 20 0"), 1u);
}

TEST_F(KamvisVisibilityTest, ObjectsOfVisibleSectionsAreDrawnAndRanked)
{
    LevelProbe* middle = Place("middle", P3(0, 15, 1));
    LevelProbe* side = Place("side", P3(10, 15, 1));
    LevelProbe* nowhere = Place("nowhere", P3(0, -50, 1));
    Place("glass", P3(0, 25, 1), true);
    rts.time = 100;
    CRECamera camera = EyeAt(P3(0, 2, 1.5f));
    level->Render(camera);

    auto at = [](const std::string& what) { return std::find(g_Events.begin(), g_Events.end(), what); };
    auto said = [&at](const std::string& what) { return at(what) != g_Events.end(); };
    EXPECT_TRUE(said("render middle"));
    EXPECT_TRUE(said("render glass"));
    EXPECT_TRUE(said("transparent glass"));
    EXPECT_FALSE(said("render side")) << "its section is not in view";
    EXPECT_FALSE(said("render nowhere")) << "it stands in no section";
    EXPECT_EQ(level->ObjectCount(), level->GetRegistry().size());

    // Ranks for loading: the path distance from the camera's section to each object's section.
    auto record = [this](LevelProbe* p)
    { return static_cast<const Kamvis::CIGfxObjectData*>(level->GetRegistry().at(p->GetHandle().ToSCO())); };
    ASSERT_EQ(record(middle)->sections.size(), 1u);
    EXPECT_EQ(record(middle)->sections[0], 1u);
    EXPECT_EQ(record(side)->sections[0], 3u);
    EXPECT_TRUE(record(nowhere)->sections.empty());
    EXPECT_FLOAT_EQ(record(middle)->GetDistance(), 0.0f);
    EXPECT_NEAR(record(side)->GetDistance(), std::sqrt(26.0f), 1e-4f);
    EXPECT_FLOAT_EQ(record(nowhere)->GetDistance(), 3.4028235e38f);
    EXPECT_TRUE(record(middle)->visible);
    EXPECT_FALSE(record(side)->visible);

    // The transparent pass runs far to near, after every opaque object: the glass object (depth 23)
    // before the pane (depth 13), which is the last thing drawn.
    EXPECT_LT(at("render glass"), at("transparent glass"));
    EXPECT_LT(at("transparent glass"), at("draw y 15"));
    EXPECT_EQ(g_Events.back(), "after 0");
    EXPECT_EQ(*(g_Events.end() - 4), "draw y 15");
}

TEST_F(KamvisVisibilityTest, ATraceWithoutPortalsClaimsByGroups)
{
    // One box, no portals at all: only the start section is drawn, claimed without portal.
    IndoorLevelBuilder b;
    b.Box(0, 10, 0, 10, "Solo");
    rts.files.Add("solo.igp", igp::Write(b.Build()));
    char name[] = "solo.igp";
    level->SetFileName(name);
    ASSERT_TRUE(level->IsLevelInitialized());
    level->Scene().textures[0].handle = 5;
    g_Events.clear();
    CRECamera camera = EyeAt(P3(5, 5, 1));
    level->Render(camera);
    const std::vector<std::string> expected = {"claim-noportal 0", "before 0", "render 0", "draw y 0", "after 0"};
    EXPECT_EQ(g_Events, expected);
    EXPECT_EQ(device.draws.size(), 1u);
    // The object pass sets its states; with nothing transparent the transparent pass only sets
    // viewport and projection.
    const std::vector<std::string> tail(device.calls.end() - 6, device.calls.end());
    const std::vector<std::string> states = {"SetViewportEx", "SetFrustumProjection", "SetWorldTransform",
                                             "SetCullMode",   "SetViewportEx",        "SetFrustumProjection"};
    EXPECT_EQ(tail, states);
}

TEST_F(KamvisVisibilityTest, TwoPortalsIntoOneSectionMergeTheirViews)
{
    // The first box sees the second through two windows, left and right; the second box's portal
    // to the third lies between them, in sight only through the union of both.
    IndoorLevelBuilder b;
    b.Box(-5, 5, 0, 10);
    b.Box(-5, 5, 10, 20);
    b.Box(-5, 5, 20, 30);
    b.PortalAtY(0, 1, 10, -4, -1);
    b.PortalAtY(0, 1, 10, 1, 4);
    b.PortalAtY(1, 2, 20, -0.5f, 0.5f);
    rts.files.Add("windows.igp", igp::Write(b.Build()));
    char name[] = "windows.igp";
    level->SetFileName(name);
    ASSERT_TRUE(level->IsLevelInitialized());
    level->Scene().textures[0].handle = 5;
    g_Events.clear();
    const CRECamera camera = EyeAt(P3(0, 2, 1.5f));
    CRECamera render = camera;
    level->Render(render);

    const CIndoorScene& s = level->Scene();
    CRECamera left, right;
    ASSERT_TRUE(NarrowCameraToPolygon(camera, &left, reinterpret_cast<const P3*>(s.portalVertices), 4, false));
    ASSERT_TRUE(NarrowCameraToPolygon(camera, &right, reinterpret_cast<const P3*>(s.portalVertices + 4), 4, false));
    const CRECamera& second = Room(1)->lastCamera;
    EXPECT_EQ(second.uiX, left.uiX);
    EXPECT_EQ(second.uiX + second.uiWidth, right.uiX + right.uiWidth);
    EXPECT_TRUE(s.sectionPaths[2].visible) << "reached only after the second box was traced again";
    EXPECT_EQ(DrawnCorners().count("-5 20 0"), 1u);
}

TEST_F(KamvisVisibilityTest, APortalAcrossTheNearPlaneDoesNotNarrow)
{
    // The eye 0.05 before the first portal, nearer than the near plane (0.1).
    CRECamera camera = EyeAt(P3(0, 9.95f, 1.5f));
    level->Render(camera);
    EXPECT_EQ(Viewport(Room(1)->lastCamera), "0,0,640,480");
    EXPECT_FLOAT_EQ(Room(1)->lastCamera.fLeft, camera.fLeft);
    EXPECT_LT(Room(2)->lastCamera.uiWidth, 640u) << "the next portal narrows again";
}

TEST_F(KamvisVisibilityTest, AnAnimatedOutwardPortalIsSeenWhereItsAnimationPutsIt)
{
    // The sample room's exit (y 10, normal -y) is moved by the door animation.
    rts.files.Add("maps\\Keller.igp", igp::Write(igp::SampleRoom(8)));
    char name[] = "maps\\Keller.igp";
    level->SetFileName(name);
    ASSERT_TRUE(level->IsLevelInitialized());
    const std::string prefix = level->GetSCOPrefix();
    FakeCtrlAnim* door = rts.Find<FakeCtrlAnim>(prefix + "CtrlDoor");
    RecordingPortal* exit = rts.Find<RecordingPortal>(prefix + "Exit");
    ASSERT_NE(door, nullptr);
    ASSERT_NE(exit, nullptr);
    auto destinations = [] { return std::count(g_Events.begin(), g_Events.end(), std::string("destination 0")); };

    // Moved 2 along y: the eye at y 2 is still in front; the portal's view is carried along.
    door->frame.m_Translation = P3(0, 2, 0);
    g_Events.clear();
    CRECamera camera = EyeAt(P3(0, 2, 1.5f));
    level->Render(camera);
    EXPECT_EQ(destinations(), 1);
    const P3 origin = exit->seenWith.modelView.matrix.TransformPoint(P3(0, 0, 0));
    EXPECT_NEAR(origin.y, camera.modelView.matrix.TransformPoint(P3(0, 2, 0)).y, 1e-4f);

    // Moved 20 back: the eye now lies behind it.
    door->frame.m_Translation = P3(0, -20, 0);
    g_Events.clear();
    level->Render(camera);
    EXPECT_EQ(destinations(), 0);
}

TEST_F(KamvisVisibilityTest, SectionSearchOfPoints)
{
    // A point exactly on a section's plane counts as inside it; the corridor's wall at y 10 is
    // both boxes' plane, so the point there lies in both.
    Kamvis::SectionList found;
    const P3 onWall(0, 10, 1);
    const std::uint32_t* roots = level->Scene().sectionList;
    EXPECT_TRUE(level->GetSectionsFromSamples(&onWall, 1, roots, 4, found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], 0u);
    EXPECT_EQ(found[1], 1u);
    // Samples of which some lie outside: the sections that hold any are found, the answer false.
    found.clear();
    const P3 spread[2] = {P3(0, 5, 1), P3(0, -5, 1)};
    EXPECT_FALSE(level->GetSectionsFromSamples(spread, 2, roots, 4, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], 0u);
}
} // namespace

namespace
{
// An object that reports one file of its own.
class AssetProbe : public LevelProbe, public ISCO_AssetInfo
{
public:
    using LevelProbe::LevelProbe;
    bool QueryInterface(DWORD id, void** out) override
    {
        return id == ID_ISCO_AssetInfo ? OfferInterface(static_cast<ISCO_AssetInfo*>(this), out)
                                       : LevelProbe::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return LevelProbe::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { LevelProbe::ReleaseInterface(); }
    bool GetAssetInfo(AssetInfoCallback callback) override
    {
        tagASSETINFO info{};
        info.dwKind = 6;
        std::snprintf(info.szName, sizeof info.szName, "%s.tga", name.c_str());
        callback(info);
        return true;
    }
};

std::vector<std::string> g_Assets;
void Collect(const tagASSETINFO& a)
{
    g_Assets.push_back(std::to_string(a.dwKind) + " " + std::to_string(a.dwFlag) + " " + a.szName);
}

using KamvisAssetReportTest = KamvisVisibilityTest;

TEST_F(KamvisAssetReportTest, FilesThenRoomsWithTheirObjectsThenTheChildTree)
{
    g_Assets.clear();
    auto add = [this](const char* name, const P3& centre, const char* parent, bool registered)
    {
        probes.push_back(std::make_unique<AssetProbe>(name, &g_Events));
        LevelProbe* p = probes.back().get();
        p->centre = centre;
        rts.Add(p, name, parent ? rts.Find<Child>(parent)->GetHandle() : Handle());
        if (registered)
        {
            EXPECT_TRUE(level->AddSCO(p->GetHandle()));
        }
    };
    // Registered in the middle box and also a child of the rooms group: reported once, there.
    add("chair", P3(0, 15, 1), "ganRooms", true);
    // Registered, standing in the last box, no child of the level.
    add("lamp", P3(0, 25, 1), nullptr, true);
    // Registered but in no section: no room reports it.
    add("lost", P3(0, -50, 1), nullptr, true);
    // A child of a group, not registered: reported by the walk over the children.
    add("switch", P3(0, 0, 0), "ganLights", false);

    ASSERT_TRUE(level->GetAssetInfo(&Collect));
    const std::vector<std::string> expected = {"1 0 gan",      "6 0 maps\\Gang.igp", "6 0 maps\\t.bmp", "3 0 ganFirst",
                                               "4 0 ganFirst", "3 0 ganMiddle",      "6 0 chair.tga",   "4 0 ganMiddle",
                                               "3 0 ganLast",  "6 0 lamp.tga",       "4 0 ganLast",     "3 0 ganSide",
                                               "4 0 ganSide",  "6 0 switch.tga",     "2 0 gan"};
    EXPECT_EQ(g_Assets, expected);
}

TEST_F(KamvisAssetReportTest, ALevelWithoutFileNameReportsNothing)
{
    g_Assets.clear();
    Kamvis empty(CGUID::Create(), CLSID_Kamvis, nullptr);
    EXPECT_FALSE(empty.GetAssetInfo(&Collect));
    EXPECT_TRUE(g_Assets.empty());
}
} // namespace
