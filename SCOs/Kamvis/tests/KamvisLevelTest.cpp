// The indoor level object: loading its level file through the file manager, the children it
// finds or creates by name, its collision scene answering queries, unloading, its attributes and
// its stored form.
#include "KamvisTestSupport.h"

#include "MemoryStorage.h"

#include <Attribute.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each test gets its own runtime double and a level object that is registered under the name
// Keller but not yet loaded. A test first changes the files, classes or materials it needs and
// then calls Load, because the children and the collision scene are made during loading.
class KamvisTest : public ::testing::Test
{
protected:
    // The class state is reset here and again in TearDown, so a test neither inherits nor leaves
    // behind what is held per class, such as the material list that the collision test fills.
    void SetUp() override
    {
        Stratovis::ResetClassState();
        rts.SetAsRuntime();
        rts.files.Add("maps\\Keller.igp", igp::Write(igp::SampleRoom(8)));
        level = std::make_unique<Kamvis>(CGUID::Create(), CLSID_Kamvis, &descriptor);
        rts.Add(level.get(), "Keller");
    }
    void TearDown() override
    {
        // OnBeforeDelete has to run while the object is still whole and the runtime still exists,
        // so it comes before the reset. The null check covers a SetUp that ended before the level
        // was made.
        if (level)
            level->OnBeforeDelete();
        level.reset();
        Stratovis::ResetClassState();
    }
    void Load(const char* file = "maps\\Keller.igp")
    {
        // SetFileName is given a writable buffer here, as in the other tests that call it. The
        // snprintf call cuts a name after 255 characters and always ends it with a zero.
        char name[256];
        std::snprintf(name, sizeof name, "%s", file);
        level->SetFileName(name);
        level->AfterLoad();
    }

    // Members are destroyed in reverse order, so the level goes before the descriptor and the
    // runtime it was given. Keep it declared last.
    IndoorRts rts;
    FakeDescriptor descriptor;
    std::unique_ptr<Kamvis> level;
};

// Follows one load of the sample room from the scene through to the children: the groups, the
// portal, the pair of animation objects and the registry. Rooms, lights and shaders are looked at
// only as arrays, since their classes are not registered here.
TEST_F(KamvisTest, LoadsItsFileAndMakesItsChildren)
{
    Load();
    ASSERT_TRUE(level->IsLevelInitialized()) << (rts.messages.empty() ? "" : rts.messages[0]);
    EXPECT_EQ(level->Scene().polygonCount, 4u);
    // The prefix is the first three letters of the file's name in lower case, without its folder:
    // maps\Keller.igp gives kel. It does not come from the object's name, as rooms.igp gives roo
    // in the next test for the same object.
    EXPECT_STREQ(level->GetSCOPrefix(), "kel");
    // Groups under the level, children by the level's prefix.
    for (const char* group : {"kelPortals", "kelAnimations", "kelRooms", "kelLights", "kelShaders"})
        EXPECT_NE(rts.Find<Child>(group), nullptr) << group;
    FakePortal* portal = rts.Find<FakePortal>("kelExit");
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->index, 0);
    EXPECT_NE(portal->level, nullptr);
    ASSERT_EQ(portal->points.size(), 4u);
    EXPECT_FLOAT_EQ(portal->points[2].z, 3.0f);
    FakePlayAnim* play = rts.Find<FakePlayAnim>("kelPlayDoor");
    FakeCtrlAnim* ctrl = rts.Find<FakeCtrlAnim>("kelCtrlDoor");
    ASSERT_NE(play, nullptr);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->index, 0);
    // The play object refers to its control object by the 16 bytes of its id and not by a pointer,
    // so the two ids are compared as memory.
    EXPECT_EQ(std::memcmp(&play->ctrl, &ctrl->GetHandle().Get(), 16), 0);
    EXPECT_EQ(level->AnimObjects()[0], ctrl);
    // Rooms, lights and shaders of classes the runtime does not know leave their entries empty.
    EXPECT_TRUE(rts.Said("Can't create") == false);
    // The arrays keep one entry for each element of the file even when no object could be made. An
    // index from the file therefore stays valid here, but the entry must be checked for null.
    ASSERT_EQ(level->Rooms().size(), 2u);
    EXPECT_EQ(level->Rooms()[0], nullptr);
    EXPECT_EQ(level->Shaders().size(), 1u);
    EXPECT_EQ(level->Lights().size(), 1u);
    // The animation is registered as a level object of kind 2.
    ASSERT_EQ(level->GetRegistry().size(), 1u);
    // Taking the first record is enough because the size was just asserted to be one.
    const auto* record = static_cast<const Kamvis::CIGfxObjectData*>(level->GetRegistry().begin()->second);
    EXPECT_EQ(record->kind, 2u);
    EXPECT_EQ(record->index, 0);
    // Console feedback of the animations.
    _Point3<float> lo, hi;
    level->GetBoundingBox(&lo, &hi);
    EXPECT_FLOAT_EQ(hi.z, 5.0f);
    EXPECT_STREQ(static_cast<ISCO_IndoorGfx*>(level.get())->GetLevelPath(), "maps\\Keller.igp");
}

// The number in an unnamed room's name counts only the unnamed rooms and is not the section's
// index. With the sections Hall, unnamed, Kitchen, unnamed, the last one is section 3 but gets
// 0001.
TEST_F(KamvisTest, UnnamedRoomsAreNumberedWithThePrefix)
{
    // The class has to be registered before Load, which creates the rooms. Without it the room
    // entries would stay null, as in the test above.
    rts.classes["SCOIGfxRoom"] = [] { return new Child(); };
    igp::Level l = igp::SampleRoom(8);
    // The sample already has two sections, so these become sections 2 and 3, and only section 2 is
    // then given a name.
    l.sections.push_back(igp::Section{});
    l.sections.push_back(igp::Section{});
    l.sections[2].name = "Kitchen";
    rts.files.Add("rooms.igp", igp::Write(l));
    Load("rooms.igp");
    ASSERT_TRUE(level->IsLevelInitialized());
    for (const char* name : {"rooHall", "rooUnnamed0000", "rooKitchen", "rooUnnamed0001"})
        EXPECT_NE(rts.Find<Child>(name), nullptr) << name;
    EXPECT_EQ(level->GetRegistry().size(), 5u) << "four rooms and the animation";
}

TEST_F(KamvisTest, CollisionSceneAnswersSegmentsAndMaterials)
{
    // A material is reported by its place in this list: stone is 0 and wood is 1, the values
    // expected of the walls and the floor below.
    Stratovis::sm_MaterialList.AddWords("stone wood", 10);
    Load();
    ASSERT_NE(level->GetCollScn(), nullptr);
    ASSERT_GE(level->CollScnHandle(), 0);
    // Straight down onto the floor at height 0, from 4 above: time 0.75... of the segment.
    float time = -1;
    tagSCO hit{};
    EXPECT_TRUE(level->TestEdgeCollision({1, 1, 4}, {1, 1, -1}, false, false, &time, &hit));
    // The segment falls from height 4 to -1, a length of 5, and meets the floor after 4 of it: 4 /
    // 5 = 0.8.
    EXPECT_NEAR(time, 0.8f, 1e-4f);
    // Through the open middle of the room nothing is hit.
    EXPECT_FALSE(level->TestEdgeCollision({0, 0, 2}, {5, 5, 2}, false, false, &time, &hit));
    // Through the south wall.
    EXPECT_TRUE(level->TestEdgeCollision({0, -5, 2}, {0, -15, 2}, true, false, &time, &hit));
    // From y = -5 to y = -15 the segment is 10 long and meets the wall at y = -10, halfway along.
    EXPECT_NEAR(time, 0.5f, 1e-4f);

    // Static triangles: floor (2), south (2), north (2), in polygon list order.
    const int key = level->CollScnHandle();
    // Entry 0 of the polygon list is the door, so the static entries start at 1. Each has two
    // triangles: 0 and 1 belong to entry 1, 2 and 3 to entry 2, 4 and 5 to entry 3. Triangle 6 is
    // the first one out of range and gives -1, as does a key that names no scene.
    EXPECT_EQ(level->GetPolygonIndexFromCollTriangle(key, 0), 1);
    EXPECT_EQ(level->GetPolygonIndexFromCollTriangle(key, 1), 1);
    EXPECT_EQ(level->GetPolygonIndexFromCollTriangle(key, 3), 2);
    EXPECT_EQ(level->GetCollTriangleMaterial(key, 1), 1) << "the floor's texture is wood";
    EXPECT_EQ(level->GetCollTriangleMaterial(key, 2), 0) << "walls are stone";
    EXPECT_EQ(level->GetCollTriangleMaterial(key, 6), -1);
    EXPECT_EQ(level->GetCollTriangleMaterial(key + 100, 0), -1);
    // The door is a brush of its own, its triangles mapped to the door's list entry.
    ASSERT_EQ(level->AnimBrushes().size(), 1u);
    ASSERT_NE(level->AnimBrushes()[0], nullptr);
    // Triangle numbers start again at 0 in every collision scene, so a triangle means something
    // only together with the handle of its scene.
    const int brushKey = level->AnimBrushes()[0]->GetCollScn()->GetHandle();
    EXPECT_EQ(level->GetPolygonIndexFromCollTriangle(brushKey, 1), 0);
    EXPECT_EQ(level->GetCollTriangleMaterial(brushKey, 0), 0);
    EXPECT_EQ(level->Run(0), 0u);

    // The key was taken before unloading, so the checks below show that an old key gets -1 rather
    // than a stale answer and that a frame can still run on an unloaded level.
    level->UnloadLevelData();
    EXPECT_EQ(level->GetCollScn(), nullptr);
    EXPECT_TRUE(level->AnimBrushes().empty());
    EXPECT_EQ(level->GetCollTriangleMaterial(key, 1), -1);
    EXPECT_EQ(level->Run(0), 0u);
    EXPECT_EQ(ExportCollData("a", nullptr), -5);
}

TEST_F(KamvisTest, OnlyAnimatedGeometryGetsAPlaceholderScene)
{
    igp::Level l = igp::SampleRoom(8);
    // The list is cut to the door alone. With the first static entry at 1, equal to the list's
    // length, the static range is empty, and the group and section counts are lowered so that they
    // do not reach past the shortened lists.
    l.polygonList.resize(1);
    l.firstStaticPolygonListEntry = 1;
    l.groups[0].polygonCount = 0;
    l.sectionPolygonList = {0};
    l.sections[0].polygonCount = 1;
    rts.files.Add("door.igp", igp::Write(l));
    Load("door.igp");
    ASSERT_TRUE(level->IsLevelInitialized()) << (rts.messages.empty() ? "" : rts.messages.back());
    ASSERT_NE(level->GetCollScn(), nullptr);
    // The level still has a scene and a handle without static triangles, but no triangle of it
    // leads to a polygon. The door's brush is made as usual.
    EXPECT_EQ(level->GetPolygonIndexFromCollTriangle(level->CollScnHandle(), 0), -1) << "no mapping";
    ASSERT_NE(level->AnimBrushes()[0], nullptr);
}

// Three loads run on the same object, so this also shows that a failed load does not prevent a
// later one from succeeding.
TEST_F(KamvisTest, FailedLoadsLeaveTheLevelUnloaded)
{
    Load("");
    EXPECT_FALSE(level->IsLevelInitialized());
    EXPECT_TRUE(rts.messages.empty()) << "an empty name loads nothing and says nothing";
    Load("missing.igp");
    EXPECT_FALSE(level->IsLevelInitialized());
    EXPECT_TRUE(rts.Said("1 Kamvis::LoadLevelData: Keller.LoadLevel(missing.igp) failed"));
    EXPECT_EQ(level->GetCollScn(), nullptr);

    // An animation without its control class gets no objects and no collision.
    rts.classes.erase("SCOIGfxCtrlAnim");
    // Cleared so that the checks below can be met only by messages of the next load.
    rts.messages.clear();
    Load();
    EXPECT_TRUE(level->IsLevelInitialized());
    EXPECT_TRUE(rts.Said("2 Kamvis::CreateAnimations: Can't create SCOIGfxCtrlAnim for animation 'Door'."));
    EXPECT_TRUE(rts.Said("No animation interface for animation 0."));
    EXPECT_EQ(level->AnimBrushes()[0], nullptr);
    // The animation is passed as a pointer into the scene's array, and the message names its index
    // there. Index 0 is in range here, but its entry is empty because no control object was made.
    level->ReleaseAnimation(level->Scene().animations);
    EXPECT_TRUE(rts.Said("Invalid or empty animation index (0, valid range [0,1])"));
}

TEST_F(KamvisTest, ReloadsFindTheSameChildren)
{
    Load();
    FakeCtrlAnim* ctrl = rts.Find<FakeCtrlAnim>("kelCtrlDoor");
    // The number of objects made so far is the measure for both reloads: a child made twice would
    // raise it.
    const std::size_t objects = rts.created.size();
    // The same name in other letters does not reload.
    char same[] = "MAPS\\keller.IGP";
    level->SetFileName(same);
    EXPECT_EQ(rts.created.size(), objects);
    EXPECT_TRUE(static_cast<ISCO_IndoorGfx*>(level.get())->LoadLevel("maps\\Keller.igp"));
    EXPECT_TRUE(level->IsLevelInitialized());
    EXPECT_EQ(rts.created.size(), objects) << "found again by name";
    EXPECT_EQ(rts.Find<FakeCtrlAnim>("kelCtrlDoor"), ctrl);
    level->ReleaseAnimation(level->Scene().animations);
    EXPECT_EQ(level->CtrlAnims()[0], nullptr);
    // This points one past the only animation, so its index is 1. The upper bound printed in the
    // message is the count and is itself not a valid index.
    level->ReleaseAnimation(level->Scene().animations + 1);
    EXPECT_TRUE(rts.Said("Invalid or empty animation index (1, valid range [0,1])"));
    level->UnloadLevelData();
    EXPECT_EQ(rts.files.OpenFiles(), 0);
    EXPECT_FALSE(level->IsLevelInitialized());
}

TEST_F(KamvisTest, AttributesAndStoredForm)
{
    Attribute row{};
    char cls[128] = {};
    ASSERT_TRUE(level->GetAttributeInfo(0, &row, cls, false));
    EXPECT_STREQ(cls, "Kamvis");
    EXPECT_STREQ(row.name, "FileName");
    EXPECT_EQ(row.type, 11u);
    ASSERT_TRUE(level->GetAttributeInfo(1, &row, nullptr, false));
    EXPECT_STREQ(row.name, "UseMesh");
    // Row 2 exists only when the last argument is true. A loop that passes false ends after
    // FileName and UseMesh.
    EXPECT_FALSE(level->GetAttributeInfo(2, &row, nullptr, false));
    ASSERT_TRUE(level->GetAttributeInfo(2, &row, cls, true));
    EXPECT_STREQ(row.name, "Prefix");

    char name[] = "maps\\Keller.igp";
    ASSERT_TRUE(level->SetFileName(name));
    bool off = false;
    level->SetUseMesh(&off);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(level->Serialize(&out), 1);
    const std::vector<BYTE> bytes = out.Bytes();
    std::uint32_t word;
    // The version takes the first four bytes and the length the next four. The name
    // maps\Keller.igp has 15 characters, and its closing zero makes 16.
    std::memcpy(&word, bytes.data() + 4, 4);
    EXPECT_EQ(word, 16u) << "the name's length with its zero after the version";

    Kamvis copy(CGUID::Create(), CLSID_Kamvis, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(copy.Serialize(&in), 1);
    char back[256] = {};
    copy.GetFileName(back);
    EXPECT_STREQ(back, "maps\\Keller.igp");
    EXPECT_FALSE(copy.UseMeshValue());
    MemoryStorage again;
    again.Open(nullptr, 0);
    // Writing the copy out again and comparing all bytes also covers stored parts that have no
    // getter checked here.
    ASSERT_EQ(copy.Serialize(&again), 1);
    EXPECT_EQ(again.Bytes(), bytes) << "read back byte for byte";

    std::vector<BYTE> newer = bytes;
    newer[0] = 2;
    MemoryStorage refused(newer);
    EXPECT_EQ(copy.Serialize(&refused), 0);
    // Ten bytes hold the version, the length and only two of the 16 name bytes that the length
    // promises, so reading must fail instead of running past the end.
    MemoryStorage cut(std::vector<BYTE>(bytes.begin(), bytes.begin() + 10));
    EXPECT_EQ(copy.Serialize(&cut), 0);

    void* part = nullptr;
    ASSERT_TRUE(level->QueryInterface(ID_ISCO_IndoorGfx, &part));
    // An interface of a class with several bases can lie at another address than the object. The
    // pointer returned must be the converted one, since callers cast it straight from void.
    EXPECT_EQ(part, static_cast<ISCO_IndoorGfx*>(level.get()));
    static_cast<ISCO_IndoorGfx*>(part)->ReleaseInterface();
    EXPECT_TRUE(level->QueryInterface(ID_ISCO_AssetInfo, nullptr));
    EXPECT_TRUE(level->QueryInterface(ID_ISCO_LevelGfx, nullptr));

    KamvisFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Kamvis");
    EXPECT_STREQ(factory.GetSCOGroup(0), "Level");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    const _GUID g = factory.GetClassGUID();
    EXPECT_EQ(g.Data1, 0x4B8E2D61u);
}

TEST_F(KamvisTest, AssetReport)
{
    // The callback captures nothing, so it can reach only a variable with static storage. Such a
    // variable keeps its contents when the test is repeated in one process, hence the clear.
    static std::vector<std::string> seen;
    seen.clear();
    auto record = [](const tagASSETINFO& a)
    { seen.push_back(std::to_string(a.dwKind) + " " + std::to_string(a.dwFlag) + " " + a.szName); };
    // The list is not cleared after this refused call, so the comparison at the end also proves
    // that it reported nothing.
    EXPECT_FALSE(level->GetAssetInfo(record)) << "no file name";
    Load();
    ASSERT_TRUE(level->GetAssetInfo(record));
    // The order is part of what is checked. The texture paths carry the folder of the level file.
    const std::vector<std::string> expected = {
        "1 0 kel", "6 0 maps\\Keller.igp", "6 0 maps\\wall.bmp", "6 0 maps\\floor.tga", "6 1 maps\\light0.bmp",
        "2 0 kel"};
    EXPECT_EQ(seen, expected);
}
} // namespace
