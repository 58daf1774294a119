// The room object: attributes and stored record, its polygon slice, texture list and batches by
// pass, the claiming of polygons each frame, drawing, texture loading for the scheduler, the sound
// environment and the operations of the level connection.
#include "KamvisTestSupport.h"
#include "ObjectTestLevels.h"

#include "MemoryStorage.h"
#include "RecordingDevice.h"
#include "SCOIGfxRoom.h"

#include <Attribute.h>
#include <Pixelwerk.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using P3 = _Point3<float>;
using Batch = SCOIGfxRoom::tagBatch;

// An object that connects another level: it records what the room hands its hooks.
class FakeConnection : public Child, public ISCO_LevelConnection
{
public:
    // Both hooks write view and frame, so these hold what the latest call was given, while the two
    // counters tell which hook ran. The camera is copied, so a test can examine it after the call.
    int before = 0, after = 0;
    CRECamera view;
    _CCoordSystem<float> frame;
    bool QueryInterface(DWORD id, void** out) override
    {
        // Answers for the level connection alone and passes other ids to RtsObject. This is how
        // the room finds out that the object it refers to has hooks to call.
        return id == ID_ISCO_LevelConnection ? OfferInterface(static_cast<ISCO_LevelConnection*>(this), out)
                                             : RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* o, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, o, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void GetOwnLevelBoundingBox(_Point3<float>*, _Point3<float>*) override {}
    void RenderOwnLevelBeforeIndoor(CRECamera& c, const _CCoordSystem<float>& f) override
    {
        ++before, view = c, frame = f;
    }
    void RenderOwnLevel(CRECamera&) override {}
    void RenderOwnLevelAfterIndoor(CRECamera& c, const _CCoordSystem<float>& f) override
    {
        ++after, view = c, frame = f;
    }
    void ExchangeHandles(tagSCO) override {}
};

// A level that records the drawing the room asks of it.
class RecordingLevel : public Kamvis
{
public:
    using Kamvis::Kamvis;
    using Kamvis::Render;
    // While null, Render just counts. Set, it makes Render call back into the room, which is the
    // re-entry the recursion test needs.
    SCOIGfxRoom* room = nullptr;
    int renders = 0, beforeLevel = 0;
    bool roomWasDrawingItsLevel = false;
    void Render(CRECamera& camera) override
    {
        ++renders;
        // Sampled in the middle of the call, because the room has cleared the flag again by the
        // time RenderOwnLevel returns.
        roomWasDrawingItsLevel = room && room->IsRenderingOwnLevel();
        if (room)
            room->RenderBeforeIndoor(camera); // the indoor level inside would call its rooms
    }
    // Counts the calls and draws nothing, so the number of times the room used this hook can be
    // read off directly.
    void RenderBeforeLevel(CRECamera&) override { ++beforeLevel; }
};

class RoomObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        device.OpenForTest(64, 64);
        RE = &device;
        // Both rooms are registered under names because the feedback entries and the Serialize
        // messages checked below contain the object's name.
        rts.Add(&room, "Hall");
        rts.Add(&other, "Closet");
        camera.SetViewport(0, 0, 64, 64);
        camera.SetPerspective(1, 1.0f, 1, 1000);
        // With an identity transform the camera sits at the origin looking along +y, so positive y
        // is in front of it and negative y behind.
        camera.SetTransform(CRETransform());
    }
    void TearDown() override { RE = nullptr; }
    // Replaces the scene's contents, each time from a newly named file. A room bound earlier has
    // to be bound again with SetIndoorScene before it is used. A failed assertion leaves this
    // helper but not the calling test.
    void Load(const igp::Level& level)
    {
        scene.Destroy();
        const std::string name = "level" + std::to_string(++loads) + ".igp";
        rts.files.Add(name, igp::Write(level));
        ASSERT_TRUE(scene.Create(name.c_str()));
    }
    // The textures of the sample room as live device textures, and their files.
    void SampleRoomTextures()
    {
        for (const char* name : {"wall.bmp", "floor.tga", "light0.bmp"})
        {
            handles.push_back(
                objtest::MakeTexture(device, name, 2, 2, {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u}));
            // The three bytes are no picture; they just give PrepareFiles something to open. The
            // tests expect loading to share the live texture of the same name, which shows as its
            // reference count going from 1 to 2.
            rts.files.Add(name, {1, 2, 3});
        }
    }
    // A texture the device no longer has counts as 0 references.
    std::uint32_t Refs(int handle) { return device.Texture(handle) ? device.Texture(handle)->refs : 0; }
    // Sets an attribute the way an outside caller would, by looking its row up by name and calling
    // the row's setter. The loop covers the class's own two rows. False means either an unknown
    // name or a setter that refused the value.
    bool Set(SCOIGfxRoom& r, const char* attribute, void* value)
    {
        for (DWORD i = 0; i < 2; ++i)
        {
            Attribute row{};
            if (r.GetAttributeInfo(i, &row, nullptr, false) && std::strcmp(row.name, attribute) == 0)
                return row.set(&r, value);
        }
        return false;
    }
    static std::vector<std::uint8_t> Flags(std::initializer_list<int> values)
    {
        return std::vector<std::uint8_t>(values.begin(), values.end());
    }

    // Destruction runs backwards from here: the rooms go before the scene they are bound to, and
    // the scene before the device and the runtime.
    IndoorRts rts;
    CRecordingDevice device;
    CIndoorScene scene;
    CRECamera camera;
    SCOIGfxRoom room{CGUID::Create(), CLSID_SCOIGfxRoom, nullptr};
    SCOIGfxRoom other{CGUID::Create(), CLSID_SCOIGfxRoom, nullptr};
    std::vector<int> handles;
    int loads = 0;
};

TEST_F(RoomObjectTest, AttributesAndInterfaces)
{
    char cls[64] = {};
    Attribute row{};
    ASSERT_TRUE(room.GetAttributeInfo(0, &row, cls, false));
    EXPECT_STREQ(row.name, "IndoorInOutdoor");
    EXPECT_EQ(DWORD(row.type), 32u);
    EXPECT_TRUE(row.flag1 && row.copy && row.convert);
    ASSERT_TRUE(room.GetAttributeInfo(1, &row, nullptr, false));
    EXPECT_STREQ(row.name, "eSoundEnvironment");
    EXPECT_EQ(DWORD(row.type), 43u);
    // Filled by the call for row 0; the call for row 1 passed null for the class name and so left
    // it alone.
    EXPECT_STREQ(cls, "SCOIGfxRoom");
    EXPECT_FALSE(room.GetAttributeInfo(2, &row, nullptr, false));
    Attribute base{};
    // With bases included the numbering continues after the room's two rows, so row 2 is the
    // base's row 0. Without them, row 2 does not exist.
    ASSERT_TRUE(room.GetAttributeInfo(2, &row, nullptr, true));
    ASSERT_TRUE(RtsObject::ClassAttributes(&room, 0, &base, nullptr, true));
    EXPECT_STREQ(row.name, base.name);

    for (DWORD id : {ID_ISCO_PrecacheData, ID_ISCO_PrepareFiles, ID_ISCO_LevelConnection})
        EXPECT_TRUE(room.QueryInterface(id, nullptr)) << id;
    EXPECT_FALSE(room.QueryInterface(ID_ISCO_SZDrawSelf, nullptr));
    EXPECT_FALSE(room.IsPosValid());

    // The values; only the sound environment is reported to the feedback channel.
    room.SetLoading(false);
    room.EnableFeedback();
    FakeConnection connection;
    // The attribute carries a handle in its stored form, so setters and getters exchange a tagSCO
    // and not an object pointer.
    tagSCO reference = connection.GetHandle().ToSCO();
    ASSERT_TRUE(Set(room, "IndoorInOutdoor", &reference));
    std::int32_t sound = 7;
    ASSERT_TRUE(Set(room, "eSoundEnvironment", &sound));
    EXPECT_EQ(room.IndoorInOutdoor(), connection.GetHandle());
    EXPECT_EQ(int(room.SoundEnvironment()), 7);
    tagSCO back{};
    ASSERT_TRUE(room.GetIndoorInOutdoor(&back));
    EXPECT_EQ(std::memcmp(&back, &reference, sizeof back), 0);
    // Two attributes were set and one change arrived: setting the connection is silent.
    ASSERT_EQ(rts.feedback.changes.size(), 1u);
    EXPECT_EQ(rts.feedback.changes[0].object, "Hall");
    EXPECT_EQ(rts.feedback.changes[0].attribute, "eSoundEnvironment");
    for (void* null : {static_cast<void*>(nullptr)})
        EXPECT_FALSE(room.GetIndoorInOutdoor(null) || room.SetIndoorInOutdoor(null) ||
                     room.GeteSoundEnvironment(null) || room.SeteSoundEnvironment(null));

    // Copied objects take the new handle of their connection.
    Child copy;
    room.ExchangeHandles(copy.GetHandle().ToSCO());
    EXPECT_EQ(room.IndoorInOutdoor(), copy.GetHandle());
}

TEST_F(RoomObjectTest, StoredForm)
{
    FakeConnection connection;
    tagSCO reference = connection.GetHandle().ToSCO();
    room.SetIndoorInOutdoor(&reference);
    std::int32_t sound = 12;
    room.SeteSoundEnvironment(&sound);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(room.Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    // Version 1; the connection as a stored handle (its version 1, then the 16 bytes); the sound.
    ASSERT_GE(bytes.size(), 28u);
    // Copied into the vector type the igp readers take.
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    // The offsets follow from the sizes: room version at 0, handle version at 4, 16 handle bytes
    // at 8 to 23, sound at 24. That makes 28 bytes, and the base record comes after them.
    EXPECT_EQ(igp::Get32(raw, 0), 1u);
    EXPECT_EQ(igp::Get32(raw, 4), 1u);
    EXPECT_EQ(std::memcmp(raw.data() + 8, &reference, 16), 0);
    EXPECT_EQ(igp::Get32(raw, 24), 12u);

    MemoryStorage in(bytes);
    ASSERT_EQ(other.Serialize(&in), 1);
    EXPECT_EQ(other.IndoorInOutdoor(), connection.GetHandle());
    EXPECT_EQ(int(other.SoundEnvironment()), 12);
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(other.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes) << "read back byte for byte";

    // The version must match exactly: 0 is refused just like 2.
    std::vector<BYTE> newer = bytes, older = bytes;
    newer[0] = 2;
    older[0] = 0;
    std::vector<std::vector<BYTE>> damaged = {newer, older};
    // Each cut falls into another part of the record: 3 in the version, 10 two bytes into the
    // handle, 26 in the middle of the sound value, and the last one near the end of the base
    // record, where the room's own values are already complete.
    for (std::size_t cut : {std::size_t(3), std::size_t(10), std::size_t(26), bytes.size() - 8})
        damaged.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
    for (const std::vector<BYTE>& record : damaged)
    {
        rts.messages.clear();
        MemoryStorage stored(record);
        EXPECT_EQ(other.Serialize(&stored), 0) << record.size();
        EXPECT_TRUE(rts.Said("0 SCOIGfxRoom::Serialize: 'Closet': the stored record is damaged or of a newer version."))
            << record.size();
        // After a refusal the room still has the connection and the sound value it took from the
        // whole record.
        EXPECT_EQ(int(other.SoundEnvironment()), 12);
        EXPECT_EQ(other.IndoorInOutdoor(), connection.GetHandle());
    }
}

TEST_F(RoomObjectTest, BindingBuildsTheSliceTexturesAndBatches)
{
    Load(igp::SampleRoom(8));
    room.SetIndoorScene(nullptr, &scene, 0);
    EXPECT_EQ(room.Scene(), &scene);
    EXPECT_EQ(room.PolygonCount(), 4u);
    // The room points into the scene's list instead of copying it; section 0 starts at the list's
    // beginning. The pointer is good for as long as the scene keeps its contents.
    EXPECT_EQ(room.Polygons(), scene.sectionPolygonList);
    // Every polygon starts out visible, before any frame has claimed one.
    EXPECT_EQ(room.Visible(), Flags({1, 1, 1, 1}));
    // Door: wall and lightmap; floor: its texture, the same lightmap again and its layer's; the
    // walls add nothing new, the north wall has no lightmap.
    EXPECT_EQ(room.Textures(), (std::vector<std::uint32_t>{0, 2, 1}));
    // Door (pass 0) and floor (the dynamic lightmap pass 3); the alpha-blended south wall and the
    // named "glow__t" north wall are transparent and left to the level's sorted pass.
    EXPECT_EQ(room.Batches(), (std::vector<Batch>{{0, 1, 0}, {1, 1, 3}}));

    room.SetIndoorScene(nullptr, &scene, 1);
    EXPECT_EQ(room.PolygonCount(), 0u) << "the closet lists no polygons";
    EXPECT_TRUE(room.Batches().empty());
    room.SetIndoorScene(nullptr, &scene, 2);
    // The sample has sections 0 and 1, so 2 is one past the end. An earlier binding does not
    // survive the failed one.
    EXPECT_EQ(room.Scene(), nullptr) << "a section the scene does not have binds nothing";
    room.SetIndoorScene(nullptr, nullptr, 0);
    EXPECT_EQ(room.Polygons(), nullptr);
}

// Equal passes are joined only while they are neighbours. In the named case the references 0 0 -1
// 1 0 mean glow, glow, default, glass__t, glow. Glow has pass 4, so the batches are {0, 2, 4}, {2,
// 1, 0} and {4, 1, 4}; position 3 is transparent and left out.
TEST_F(RoomObjectTest, BatchesAreRunsOfOnePassAndSkipTransparentPasses)
{
    struct Case
    {
        const char* what;
        std::vector<std::int32_t> shaders; // -1 default, -2 alpha blend, -3 alpha mask, n named
        std::vector<Batch> batches;
    } cases[] = {
        {"passes 0 0 2 0", {-1, -1, -3, -1}, {{0, 2, 0}, {2, 1, 2}, {3, 1, 0}}},
        {"passes 0 1 0: the blended one is left out", {-1, -2, -1}, {{0, 1, 0}, {2, 1, 0}}},
        {"only transparent passes", {-2, 1, -2}, {}},
        {"named passes", {0, 0, -1, 1, 0}, {{0, 2, 4}, {2, 1, 0}, {4, 1, 4}}},
        {"no polygons", {}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<objtest::Floor> floors;
        std::vector<std::uint32_t> all;
        for (std::int32_t shader : c.shaders)
        {
            objtest::Floor f;
            f.shader = shader;
            f.cx = float(30 * floors.size());
            // The size before the push is the new floor's own number, so the single section lists
            // the floors in order.
            all.push_back(std::uint32_t(floors.size()));
            floors.push_back(f);
        }
        Load(objtest::Floors(floors, {all}, {"glow", "glass__t"}));
        room.SetIndoorScene(nullptr, &scene, 0);
        EXPECT_EQ(room.Batches(), c.batches) << c.what;
        // The floors share one surface texture and one lightmap, so the list stays at two entries.
        // The case with transparent passes only expects both as well: polygons left out of the
        // batches still need their textures.
        EXPECT_EQ(room.Textures(),
                  c.shaders.empty() ? std::vector<std::uint32_t>{} : (std::vector<std::uint32_t>{0, 1}))
            << c.what;
    }
}

TEST_F(RoomObjectTest, EachPolygonIsClaimedByTheFirstRoomThatReachesIt)
{
    // Section 0 lists polygons 0 and 1, section 1 lists 1 and 2, so polygon 1 is the one they
    // compete for.
    Load(objtest::Floors({{}, {}, {}}, {{0, 1}, {1, 2}}));
    room.SetIndoorScene(nullptr, &scene, 0);
    other.SetIndoorScene(nullptr, &scene, 1);
    room.UpdateVisibility(camera);
    other.UpdateVisibility(camera);
    EXPECT_EQ(room.Visible(), Flags({1, 1}));
    // Flags go by position in the section, not by polygon number: position 0 of the second room is
    // polygon 1, already taken, and position 1 is polygon 2.
    EXPECT_EQ(other.Visible(), Flags({0, 1})) << "polygon 1 is the first room's";
    for (const tagPolygonState& s : scene.polygonStates)
        EXPECT_TRUE(s.drawn);

    // The next frame, in the other order.
    for (tagPolygonState& s : scene.polygonStates)
        s.drawn = false;
    // The claims live in the scene's shared drawn flags, which the test reset above for the new
    // frame. Now the second room takes 1 and 2, and the first is left with polygon 0.
    other.UpdateVisibility_NoPortal(camera);
    room.UpdateVisibility_NoPortal(camera);
    EXPECT_EQ(other.Visible(), Flags({1, 1}));
    EXPECT_EQ(room.Visible(), Flags({1, 0}));
    EXPECT_EQ(room.Tested(), Flags({0, 0})) << "without groups every polygon comes in the last pass";
}

TEST_F(RoomObjectTest, GroupsInViewAreClaimedFirst)
{
    // Nine polygons in one section; groups in front of the camera (+y) and behind it.
    std::vector<objtest::Floor> floors(9);
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < 9; ++i)
        all.push_back(i);
    igp::Level level = objtest::Floors(floors, {all});
    // This list belongs to the groups and is separate from the section's own list, which stays 0
    // to 8. Its order is mixed and 1 appears twice, so the result cannot depend on sorted or
    // unique entries.
    level.polygonList = {8, 0, 4, 3, 7, 1, 1, 2, 5, 6};
    // A group is first list entry, count, centre and radius. The first takes 8 0 4 3 7, the second
    // 1 1 and the third 2 5 6; the third sits at y -50, behind the camera.
    level.groups = {{0, 5, {0, 50, 0}, 5}, {5, 2, {0, 60, 0}, 5}, {7, 3, {0, -50, 0}, 5}};
    level.groupList = {0, 1, 2};
    level.sections[0].firstGroupEntry = 0;
    level.sections[0].groupCount = 3;
    Load(level);
    room.SetIndoorScene(nullptr, &scene, 0);
    // Polygon 2 is in the group out of view, so this checks that the last pass respects a claim
    // too: it ends up neither tested nor visible.
    scene.polygonStates[2].drawn = true; // a room before this one drew polygon 2
    room.UpdateVisibility_NoPortal(camera);
    // Groups 0 and 1 are seen: polygons 8 0 4 3 7 1 (1 twice: claimed once). Group 2 is behind the
    // camera: its polygons 2 5 6 wait for the last pass.
    EXPECT_EQ(room.Tested(), Flags({1, 1, 0, 1, 1, 0, 0, 1, 1}));
    // Polygons 5 and 6 are visible here but not tested above, as the last pass took them. Together
    // the two lists tell which pass a polygon came from.
    EXPECT_EQ(room.Visible(), Flags({1, 1, 0, 1, 1, 1, 1, 1, 1}));
    for (const tagPolygonState& s : scene.polygonStates)
        EXPECT_TRUE(s.drawn);

    // A section of one polygon whose group names a polygon it does not have.
    igp::Level small = objtest::Floors({{}, {}}, {{1}});
    // The section holds polygon 1 alone, at position 0, while the group names 0 and 1. The group's
    // polygon numbers must therefore be turned into positions in the section, and 0 has none.
    small.polygonList = {0, 1};
    small.groups = {{0, 2, {0, 50, 0}, 5}};
    small.sections[0].groupCount = 1;
    Load(small);
    room.SetIndoorScene(nullptr, &scene, 0);
    room.UpdateVisibility_NoPortal(camera);
    EXPECT_EQ(room.Tested(), Flags({1}));
    EXPECT_EQ(room.Visible(), Flags({1}));
    EXPECT_FALSE(scene.polygonStates[0].drawn) << "not this section's polygon";
}

TEST_F(RoomObjectTest, RenderDrawsTheBatchesWithThisFramesFlags)
{
    // The textures must be on the device before the first Render, which loads what is missing and
    // is expected to find them there.
    SampleRoomTextures();
    Load(igp::SampleRoom(8));
    device.calls.clear();
    room.Render(camera, false);
    EXPECT_TRUE(device.calls.empty()) << "an unbound room draws nothing";

    room.SetIndoorScene(nullptr, &scene, 0);
    // Render uses the flags this call leaves behind, so it comes first in every frame.
    room.UpdateVisibility(camera);
    room.Render(camera, true);
    EXPECT_EQ(room.LoadedTextures(), 3u) << "drawing loads what is still missing";
    // Counts the draws that contain at least one vertex at x or -x; the break keeps a draw with
    // several such corners from counting twice. The exact comparison works because the positions
    // reach the device as the level stores them. The door is found at 1 and the floor at 10.
    auto drawsWithX = [this](float x)
    {
        int n = 0;
        for (const auto& d : device.draws)
            for (std::uint32_t i = 0; i < d.vertexCount; ++i)
                if (std::fabs(d.Vertex<CLVertex>(i).x) == x)
                {
                    ++n;
                    break;
                }
        return n;
    };
    EXPECT_GT(drawsWithX(1), 0) << "the door";
    EXPECT_GT(drawsWithX(10), 0) << "the floor";
    bool indexed = false;
    for (const auto& d : device.draws)
        indexed = indexed || d.op == "DrawIndexedPrimitive";
    EXPECT_TRUE(indexed) << "with meshes the passes draw triangle lists";

    // Another room claimed the door first this frame: this one leaves it out.
    for (tagPolygonState& s : scene.polygonStates)
        s.drawn = false;
    // Polygon 0 is the door. Marking it drawn stands in for a room that was handled earlier in the
    // same frame.
    scene.polygonStates[0].drawn = true;
    room.UpdateVisibility(camera);
    device.calls.clear();
    device.draws.clear();
    camera.bCullClockwise = false;
    room.Render(camera, false);
    // Checked before the range below takes the first four calls, which would otherwise run past
    // the end of a shorter list.
    ASSERT_GE(device.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(device.calls.begin(), device.calls.begin() + 4),
              (std::vector<std::string>{"SetViewportEx", "SetFrustumProjection", "SetWorldTransform", "SetCullMode"}));
    EXPECT_EQ(device.states.frustum[6], 0.0f);
    EXPECT_EQ(drawsWithX(1), 0);
    EXPECT_GT(drawsWithX(10), 0);

    // A section of transparent passes only: the device state and nothing else.
    Load(objtest::Floors({{0, 10, 4, 0, 1, -2}}, {{0}}));
    room.SetIndoorScene(nullptr, &scene, 0);
    // Loaded beforehand, so Render has no texture left to load and the recorded calls are its
    // drawing set-up alone.
    room.LoadData(1);
    device.calls.clear();
    device.draws.clear();
    room.Render(camera, false);
    // The whole list is compared, not just its start: the set-up happens even without a batch, and
    // nothing follows it.
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"SetViewportEx", "SetFrustumProjection", "SetWorldTransform", "SetCullMode"}));
    EXPECT_EQ(device.states.cull, 2u) << "counter-clockwise for a camera that does not cull clockwise";
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(RoomObjectTest, TexturesAreLoadedAShareAtATimeAndReleased)
{
    SampleRoomTextures();
    Load(igp::SampleRoom(8));
    room.SetIndoorScene(nullptr, &scene, 0); // textures 0 2 1
    EXPECT_EQ(room.NeededTime(), 30.0f);
    struct Step
    {
        float fraction;
        std::uint32_t loaded;
    } steps[] = {{0.5f, 1}, {-1, 1}, {0.5f, 2}, {0, 2}, {3, 3}, {1, 3}};
    // The share is taken of what is left and rounded down: half of 3 is 1, then half of the
    // remaining 2 is 1 more. A negative share and 0 load nothing, 3 counts as everything, and a
    // further 1 finds nothing left.
    for (const Step& s : steps)
    {
        room.LoadData(s.fraction);
        EXPECT_EQ(room.LoadedTextures(), s.loaded) << s.fraction;
        EXPECT_EQ(room.NeededTime(), float(3 - s.loaded) * 10.0f);
    }
    for (int h : handles)
        EXPECT_EQ(Refs(h), 2u) << "shared with the test's own reference";
    // Loading puts the handle of the texture already on the device into the scene instead of
    // making a second one.
    EXPECT_EQ(scene.textures[0].handle, handles[0]);
    EXPECT_EQ(scene.textures[2].handle, handles[2]);
    room.UnloadData();
    EXPECT_EQ(room.LoadedTextures(), 0u);
    // The room gives back its own reference; the one left is the test's, so the textures stay
    // alive.
    for (int h : handles)
        EXPECT_EQ(Refs(h), 1u);

    // Files opened ahead of loading with the scheduler's priority, and closed again.
    const int open = rts.files.OpenFiles();
    room.PrepareFiles(7);
    // Counted from the number open before, since the scene's level file may be among them; the
    // room adds one file for each of its three textures.
    EXPECT_EQ(rts.files.OpenFiles(), open + 3);
    EXPECT_EQ(rts.files.LastPriority(), 7);
    for (const CTextureInfoExt& t : scene.textures)
        EXPECT_NE(t.file, nullptr);
    room.ReleaseFiles();
    EXPECT_EQ(rts.files.OpenFiles(), open);
    for (const CTextureInfoExt& t : scene.textures)
        EXPECT_EQ(t.file, nullptr);
}

TEST_F(RoomObjectTest, TheConnectedObjectSeesTheIndoorLevelFromItsOwnFrame)
{
    FakeConnection connection;
    rts.Add(&connection, "Doorway");
    _CCoordSystem<float> pos;
    // Turned as well as moved, so a view that undid just the translation would put the axis point
    // below in the wrong place.
    pos.m_Rotation = _CMatrix3<float>::RotationZ(M_PI / 2);
    pos.m_Translation = P3(100, 0, 0);
    connection.SetPos(pos);
    tagSCO reference = connection.GetHandle().ToSCO();
    room.SetIndoorInOutdoor(&reference);

    room.RenderBeforeIndoor(camera);
    ASSERT_EQ(connection.before, 1);
    // The camera carried by the inverse of the connection's frame: the frame's origin and axes
    // are the view's.
    const CREMatrix& m = connection.view.modelView.matrix;
    // The camera's own transform is the identity, so the view is the inverse frame alone: (100, 0,
    // 0) goes to the origin, and the frame's point one unit along its x axis goes to (1, 0, 0).
    const P3 origin = m.TransformPoint(pos.m_Translation);
    const P3 axis = m.TransformPoint(pos.Transform(P3(1, 0, 0)));
    EXPECT_NEAR(origin.x, 0, 1e-4f);
    EXPECT_NEAR(origin.y, 0, 1e-4f);
    EXPECT_NEAR(axis.x, 1, 1e-4f);
    EXPECT_NEAR(axis.y, 0, 1e-4f);
    const _CCoordSystem<float> identity;
    EXPECT_EQ(std::memcmp(&connection.frame, &identity, sizeof identity), 0) << "the identity frame";

    _CCoordSystem<float> frame;
    frame.m_Translation = P3(1, 2, 3);
    // Unlike the call before the indoor level, this one takes a frame from the caller, and the
    // hook must receive it in place of the identity.
    room.RenderAfterIndoor(camera, frame);
    ASSERT_EQ(connection.after, 1);
    EXPECT_EQ(connection.frame.m_Translation.z, 3.0f) << "the portal frame goes through";
    EXPECT_NEAR(connection.view.modelView.matrix.TransformPoint(pos.m_Translation).x, 0, 1e-4f);

    // An object that offers neither a connection nor a level is ignored.
    Child plain;
    rts.Add(&plain, "Plain");
    reference = plain.GetHandle().ToSCO();
    room.SetIndoorInOutdoor(&reference);
    room.RenderBeforeIndoor(camera);
    room.RenderAfterIndoor(camera, frame);
    // The total is still the one before and one after from above, so the first connection is no
    // longer called once the reference is replaced.
    EXPECT_EQ(connection.before + connection.after, 2);
}

TEST_F(RoomObjectTest, ARoomDrawsItsOwnLevelWithoutCallingItsHooksAgain)
{
    Load(igp::SampleRoom(8));
    RecordingLevel level(CGUID::Create(), CLSID_Kamvis, nullptr);
    rts.Add(&level, "Outer");
    // Closes the loop under test: the level's Render calls the room, and the room's connection is
    // that same level.
    level.room = &room;
    room.SetIndoorScene(&level, &scene, 0);
    // Connected to a level (no level connection): the room calls its before-level hook.
    tagSCO reference = level.GetHandle().ToSCO();
    // The level is now both the room's own level and the object it connects to, so an unguarded
    // hook would call back into the level being drawn.
    room.SetIndoorInOutdoor(&reference);
    room.RenderBeforeIndoor(camera);
    // Outside of drawing its own level the room does pass the call on, which gives the count the
    // later checks build on.
    EXPECT_EQ(level.beforeLevel, 1);
    room.RenderAfterIndoor(camera, _CCoordSystem<float>());
    EXPECT_EQ(level.beforeLevel, 1) << "after the indoor level a plain level has no hook";

    // The chain is RenderOwnLevel, the level's Render, then the room's RenderBeforeIndoor. The
    // last one sees the drawing flag and stops there, so beforeLevel stays at 1. The flag is down
    // again afterwards; left up, it would silence the hook for good.
    room.RenderOwnLevel(camera);
    EXPECT_EQ(level.renders, 1);
    EXPECT_TRUE(level.roomWasDrawingItsLevel);
    EXPECT_EQ(level.beforeLevel, 1) << "no recursion while the room draws its own level";
    EXPECT_FALSE(room.IsRenderingOwnLevel());

    // The bounding box of the room's level; none without a level.
    _Point3<float> min, max;
    // The box is asked of the level, not of the scene the room is bound to: the sample's own box
    // starts at x -10, as the last test shows.
    room.GetOwnLevelBoundingBox(&min, &max);
    EXPECT_EQ(min.x, 0.0f) << "the recording level has no scene of its own loaded";
    other.GetOwnLevelBoundingBox(&min, &max);
    EXPECT_EQ(max.z, 0.0f);
    // A room without a level has nothing to draw, so the count stays where it was.
    other.RenderOwnLevel(camera);
    EXPECT_EQ(level.renders, 1);
    // The level is a local and ends before the fixture's rooms, so its delete hook is called while
    // everything it refers to still exists.
    level.OnBeforeDelete();
}

TEST_F(RoomObjectTest, TheLevelBindsItsRoomsAndLoadsTheirTextures)
{
    SampleRoomTextures();
    rts.files.Add("room.igp", igp::Write(igp::SampleRoom(8)));
    // The level creates its rooms by class name while loading, so the runtime has to know how to
    // make one before LoadLevel runs.
    rts.classes["SCOIGfxRoom"] = [] { return new SCOIGfxRoom(CGUID::Create(), CLSID_SCOIGfxRoom, nullptr); };
    Kamvis level(CGUID::Create(), CLSID_Kamvis, nullptr);
    rts.Add(&level, "Keller");
    level.LoadLevel("room.igp");
    ASSERT_TRUE(level.IsLevelInitialized());
    // The room objects are not made by the test but by the level, one for each section. The second
    // section has no name and gets a numbered one.
    auto* hall = rts.Find<SCOIGfxRoom>("rooHall");
    auto* closet = rts.Find<SCOIGfxRoom>("rooUnnamed0000");
    ASSERT_TRUE(hall && closet);
    EXPECT_EQ(hall->Scene(), &level.Scene());
    EXPECT_EQ(closet->Section(), 1u);
    EXPECT_EQ(hall->LoadedTextures(), 3u) << "the level loads all at once";
    for (int h : handles)
        EXPECT_EQ(Refs(h), 2u);
    _Point3<float> min, max;
    hall->GetOwnLevelBoundingBox(&min, &max);
    EXPECT_EQ(min.x, -10.0f);
    EXPECT_EQ(max.z, 5.0f);

    // The room objects stay registered; they lose the scene and give their texture references
    // back, which leaves the test's own.
    level.UnloadLevelData();
    EXPECT_EQ(hall->Scene(), nullptr) << "no room outlives its scene";
    EXPECT_EQ(hall->LoadedTextures(), 0u);
    for (int h : handles)
        EXPECT_EQ(Refs(h), 1u);
    // A room may still be asked to draw after its level was unloaded, and both calls must return
    // without a scene to read from.
    hall->UpdateVisibility(camera);
    hall->Render(camera, false);
    level.OnBeforeDelete();
}
} // namespace
