// Loading, saving and closing the world, deferred unloads, and damaged databases.
#include "RuntimeFixture.h"

#include "CSCODescriptor.h"
#include "RecordKeys.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <tuple>

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

class DatabaseTest : public WorldTest
{
protected:
    std::string Path(const std::string& name) const { return BaseFolder() + "/" + name; }
};

TEST_F(DatabaseTest, AnUnreferencedObjectIsStoredAtCloseAndLoadedAgainOnDemand)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    SetValue(lamp, 1234);
    ASSERT_EQ(rts->SaveDB("saved"), S_OK);
    rts->CloseDB();
    EXPECT_EQ(log.Count("BeforeDelete Lamp"), 1);
    EXPECT_FALSE(FileExists(Path("work.oi2")));
    EXPECT_FALSE(FileExists(Path("work.od2")));

    ASSERT_EQ(rts->LoadDB(nullptr, "saved"), S_OK);
    Handle found;
    rts->GetObjectByName(&found, "Lamp");
    ASSERT_EQ(found, lamp);
    EXPECT_FALSE(rts->IsLoaded(lamp));
    EXPECT_EQ(Value(lamp), 1234);
    EXPECT_TRUE(rts->IsLoaded(lamp));
    Handle parent;
    EXPECT_EQ(*rts->GetParent(&parent, lamp), root);
}

TEST_F(DatabaseTest, SavingPreparesEachLoadedObjectForStoringAndRestoresItAfterwards)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    ASSERT_EQ(rts->SaveDB("saved"), S_OK);
    EXPECT_EQ(log.Count("BeforeSave Lamp"), 1);
    EXPECT_EQ(log.Count("StoredPrepared Lamp"), 1);
    EXPECT_EQ(log.Count("AfterSave Lamp"), 1);
    EXPECT_TRUE(rts->IsLoaded(lamp));
}

TEST_F(DatabaseTest, UnloadPendingObjectsStoresWhatNobodyHolds)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    SetValue(lamp, 77);
    rts->UnloadPendingObjects();
    EXPECT_FALSE(rts->IsLoaded(lamp));
    EXPECT_EQ(rts->GetPendingUnloadCount(), 0);
    EXPECT_EQ(Value(lamp), 77);
}

// Objects that make others while they are told they go (a level makes its groups) grow the
// descriptor table past its buckets; every object, old or new, is still told exactly once.
TEST_F(DatabaseTest, ClosingTellsEveryObjectOnceEvenWhenObjectsAreMadeMeanwhile)
{
    TestBehaviour maker;
    maker.makeChildWhenDeleted = TRUE;
    constexpr int count = 70;
    for (int i = 0; i < count; ++i)
    {
        const Handle made = Create("TestObject", ("Maker" + std::to_string(i)).c_str(), root);
        Configure(made, maker);
        // Loaded and not waiting to be unloaded, as an object that others hold.
        rts->CancelUnload(rts->FindDescriptor(made.Get()));
    }
    rts->CloseDB();
    for (int i = 0; i < count; ++i)
    {
        const std::string name = "Maker" + std::to_string(i);
        EXPECT_EQ(log.Count(("BeforeDelete " + name).c_str()), 1) << name;
        EXPECT_EQ(log.Count(("BeforeDelete " + name + ".made").c_str()), 1) << name << ".made";
    }
    EXPECT_FALSE(rts->IsDBLoaded());
}

TEST_F(DatabaseTest, AStoppedSavedClosedWorldComesBackWhole)
{
    TestBehaviour camera;
    camera.priority = -50;
    rts->Start();
    const Handle cam = Create("TestObject", "Camera", root);
    Configure(cam, camera);
    const Handle actor = Create("TestObject", "Actor", root);
    SetValue(actor, 5);
    const Handle prop = Create("TestObject", "Prop", actor);
    rts->Activate(root, actor, true, true);
    rts->Activate(root, cam, true, true);
    for (int i = 0; i < 3; ++i)
        Frame(100);
    const DWORD time = rts->GetTime();
    rts->Stop();
    EXPECT_EQ(rts->GetTime(), 0u);
    ASSERT_EQ(rts->SaveDB("game"), S_OK);
    rts->CloseDB();
    EXPECT_FALSE(rts->IsDBLoaded());

    ASSERT_EQ(rts->LoadDB(nullptr, "game"), S_OK);
    ASSERT_TRUE(rts->Start());
    EXPECT_EQ(rts->GetTime(), time);
    Handle found;
    EXPECT_EQ(*rts->GetObjectByName(&found, "Prop"), prop);
    Handle parent;
    EXPECT_EQ(*rts->GetParent(&parent, prop), actor);
    EXPECT_TRUE(rts->IsActive(actor));
    EXPECT_TRUE(rts->IsInRunList(actor));
    EXPECT_FALSE(rts->IsActive(prop));
    EXPECT_EQ(Value(actor), 5);
    ASSERT_EQ(rts->GetRunList().size(), 2u);
    EXPECT_EQ(Handle(rts->GetRunList().front()->GetObjectGUID()), cam);
    log.Clear();
    Frame(100);
    EXPECT_EQ(log.From("Test"), (std::vector<std::string>{"Run Camera", "Run Actor"}));
}

TEST_F(DatabaseTest, ASecondSaveOfAnUnchangedWorldWritesNoObjectOrDescriptor)
{
    const Handle a = Create("TestObject", "A", root);
    Create("TestObject", "B", a);
    ITestProbe* held = Probe(a); // a loaded object is stored at every save
    ASSERT_EQ(rts->SaveDB("s"), S_OK);
    db->ResetCounts();
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_EQ(db->Writes(RecordKeys::DescriptorProperty), 0);
    // Property 0 holds objects and factories; only the factories are always written.
    EXPECT_EQ(db->Writes(RecordKeys::ObjectProperty), 5);
    EXPECT_EQ(db->Writes(RecordKeys::RuntimeProperty), 1);
    held->SetValue(9);
    db->ResetCounts();
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_EQ(db->Writes(RecordKeys::ObjectProperty), 6);
    Release(held);

    // Objects read back from the database are not written again while they stay the same.
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "s"), S_OK);
    EXPECT_EQ(Value(a), 9);
    db->ResetCounts();
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_EQ(db->Writes(RecordKeys::DescriptorProperty), 0);
    EXPECT_EQ(db->Writes(RecordKeys::ObjectProperty), 5);
}

// An object that deletes others while it is stored: the save goes on over the objects that are
// left, and the deleted ones are neither stored nor found afterwards.
TEST_F(DatabaseTest, ASaveGoesOnWhenStoringAnObjectDeletesOthers)
{
    for (int i = 0; i < 32; ++i)
        Create("TestObject", ("Doomed" + std::to_string(i)).c_str(), root);
    const Handle killer = Create("TestObject", "Killer", root);
    const Handle kept = Create("TestObject", "Kept", root);
    ITestProbe* held = Probe(killer); // a loaded object is stored at every save
    TestBehaviour behaviour;
    behaviour.deleteDoomedWhenStored = TRUE;
    held->SetBehaviour(behaviour);
    SetValue(kept, 5);
    ASSERT_EQ(rts->SaveDB("s"), S_OK);
    Release(held);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(Named(("Doomed" + std::to_string(i)).c_str()).IsNull()) << i;
    EXPECT_EQ(rts->GetChildCount(root), 2);
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "s"), S_OK);
    EXPECT_EQ(rts->GetDescriptorCount(), 3);
    EXPECT_TRUE(Named("Doomed0").IsNull());
    EXPECT_EQ(Value(Named("Kept")), 5);
}

// A save of a world that is unchanged since its save was written or loaded leaves that save's
// files as they are. A change, another save, or a save whose files were replaced meanwhile is
// written.
TEST_F(DatabaseTest, AnUnchangedWorldIsNotCopiedAgainOntoTheSaveThatHoldsIt)
{
    const auto stamp = [&](const char* file)
    {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(Path(file).c_str(), &st), 0) << file;
        return std::make_tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    const Handle a = Create("TestObject", "A", root);
    SetValue(a, 1);
    ASSERT_EQ(rts->SaveDB("s"), S_OK);
    const auto index = stamp("s.oi2");
    const auto data = stamp("s.od2");
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_EQ(stamp("s.oi2"), index);
    EXPECT_EQ(stamp("s.od2"), data);
    // Loaded again, the world may store its name table in another order once; after that
    // save, an unchanged world is not copied again either.
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "s"), S_OK);
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    const auto reloadedIndex = stamp("s.oi2");
    const auto reloadedData = stamp("s.od2");
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_EQ(stamp("s.oi2"), reloadedIndex);
    EXPECT_EQ(stamp("s.od2"), reloadedData);

    ASSERT_EQ(rts->SaveDB("t"), S_OK);
    EXPECT_EQ(ReadFile(Path("t.od2")), ReadFile(Path("s.od2")));
    EXPECT_EQ(ReadFile(Path("t.oi2")), ReadFile(Path("s.oi2")));
    std::ofstream(Path("s.od2"), std::ios::binary | std::ios::trunc) << "not a save any more";
    ASSERT_EQ(rts->SaveDB("s"), S_OK);
    EXPECT_EQ(ReadFile(Path("s.od2")), ReadFile(Path("t.od2")));

    SetValue(Named("A"), 2);
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_NE(ReadFile(Path("s.od2")), ReadFile(Path("t.od2")));
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "s"), S_OK);
    EXPECT_EQ(Value(Named("A")), 2);
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "t"), S_OK);
    EXPECT_EQ(Value(Named("A")), 1);
}

TEST_F(DatabaseTest, SaveNamesAreCopiedAndRemembered)
{
    ASSERT_EQ(rts->SaveDB("first"), S_OK);
    EXPECT_TRUE(FileExists(Path("first.oi2")));
    EXPECT_TRUE(FileExists(Path("first.od2")));
    Create("TestObject", "Later", root);
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    EXPECT_EQ(ReadFile(Path("first.od2")), ReadFile(Path("work.od2")));
    rts->CloseDB();
    EXPECT_EQ(rts->SaveDB(nullptr), static_cast<HRESULT>(0x800703EE));
}

// A save that does not exist starts the game from the base database; without a base the empty
// working pair holds no database id, and the load fails.
TEST_F(DatabaseTest, LoadingASaveThatDoesNotExistStartsFromTheBase)
{
    Create("TestObject", "FromTheBase", root);
    ASSERT_EQ(rts->SaveDB("base"), S_OK);
    rts->CloseDB();
    for (const bool withBase : {true, false})
    {
        log.Clear();
        const std::string base = Path("base.od2");
        const HRESULT loaded = rts->LoadDB(withBase ? base.c_str() : nullptr, "missing");
        EXPECT_EQ(log.Count("DB 'missing.oi2' doesn't exists, try to find an old Version of the DB", 0), 1);
        EXPECT_EQ(log.Count("No old Version of the DB 'missing.oi' found, creating an empty new DB", 0), 1);
        if (withBase)
        {
            ASSERT_EQ(loaded, S_OK);
            EXPECT_TRUE(rts->IsDBLoaded());
            EXPECT_FALSE(Named("FromTheBase").IsNull());
            rts->CloseDB();
        }
        else
        {
            EXPECT_EQ(loaded, E_FAIL);
            EXPECT_FALSE(rts->IsDBLoaded());
            EXPECT_EQ(rts->GetDescriptorCount(), 0);
        }
    }
}

// A new world of its own holds its database id and nothing else; it is never made over a save.
TEST_F(DatabaseTest, AnEmptyWorldIsMadeWithItsIdAndNeverOverASave)
{
    EXPECT_EQ(rts->CreateEmptyWorld("fresh"), E_FAIL) << "not while a world is loaded";
    rts->CloseDB();
    ASSERT_EQ(rts->CreateEmptyWorld("fresh"), S_OK);
    const std::string index = ReadFile(Path("fresh.oi2")), data = ReadFile(Path("fresh.od2"));
    EXPECT_EQ(rts->CreateEmptyWorld("fresh"), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadFile(Path("fresh.oi2")), index);
    EXPECT_EQ(ReadFile(Path("fresh.od2")), data);
    ASSERT_EQ(rts->LoadDB(nullptr, "fresh"), S_OK);
    EXPECT_EQ(rts->GetDescriptorCount(), 0);
}

TEST_F(DatabaseTest, DamagedSaveFilesAreRefusedAndTheSaveIsKept)
{
    Create("TestObject", "Keep", root);
    ASSERT_EQ(rts->SaveDB("good"), S_OK);
    const std::string good = ReadFile(Path("good.od2"));
    rts->CloseDB();

    struct Case
    {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 3)},
        {"foreign", std::string(4096, 'x')},
    };
    for (const Case& c : cases)
    {
        std::filesystem::copy_file(Path("good.oi2"), Path(std::string(c.name) + ".oi2"));
        std::ofstream(Path(std::string(c.name) + ".od2"), std::ios::binary) << c.content;
        log.Clear();
        EXPECT_LT(rts->LoadDB(nullptr, c.name), 0) << c.name;
        EXPECT_FALSE(rts->IsDBLoaded()) << c.name;
        int refusals = 0;
        for (const auto& m : log.All())
            refusals += m.level == 2 && m.source == "Corvane";
        EXPECT_EQ(refusals, 1) << c.name;
    }
    EXPECT_EQ(ReadFile(Path("good.od2")), good);
    ASSERT_EQ(rts->LoadDB(nullptr, "good"), S_OK);
    Handle found;
    EXPECT_FALSE(rts->GetObjectByName(&found, "Keep")->IsNull());
}

TEST_F(DatabaseTest, ARecordThatDoesNotReadBackGivesNoInstanceAndTheWorldGoesOn)
{
    const Handle bad = Create("TestObject", "Bad", root);
    const Handle good = Create("TestObject", "Good", root);
    TestBehaviour failing;
    failing.failLoading = TRUE;
    Configure(bad, failing);
    SetValue(good, 3);
    // A record cut short, in place of Good's twin.
    const Handle cut = Create("TestObject", "Cut", root);
    rts->UnloadPendingObjects();
    const DBRecordKey cutKey{RecordKeys::ObjectProperty, cut.Get()};
    const BYTE shortRecord[] = {200, 0, 0, 0, 1, 0};
    db->SetData(&cutKey, shortRecord, sizeof(shortRecord));
    log.Clear();

    EXPECT_EQ(Probe(bad), nullptr);
    EXPECT_FALSE(rts->IsLoaded(bad));
    EXPECT_EQ(log.Count("Serialize (Loading) Object 'Bad' failed", 2), 1);
    EXPECT_EQ(Probe(cut), nullptr);
    EXPECT_FALSE(rts->IsLoaded(cut));
    EXPECT_EQ(log.Count("Serialize (Loading) Object 'Cut' failed", 2), 1);
    EXPECT_EQ(Value(good), 3);
    rts->Activate(root, good, true, true);
    Frame(30);
    EXPECT_EQ(log.Count("Run Good"), 1);
}
