// Merging a second database: known objects take its stored state, new ones are adopted under
// their names and parents, and a name the world already uses keeps the world's object.
#include "RuntimeFixture.h"

#include <algorithm>

// Builds two databases from one world, merges one into the other and checks whose state wins.
// PrepareWorlds saves the world as "second", changes it, saves it as "world" and loads that, so a
// shared GUID, missing objects and a clashing name all occur. Each test calls it first. The
// handles it fills outlive deletion and reload, and tell an adopted object from one that merely
// bears the same name.
class MergeTest : public WorldTest
{
protected:
    // The world as saved into "second", then changed and loaded again as "world".
    void PrepareWorlds()
    {
        shared = Create("TestObject", "Shared", root);
        SetValue(shared, 5);
        temp = Create("TestObject", "Temp", root);
        kid = Create("TestObject", "Kid", temp);
        solo = Create("TestObject", "Solo", shared);
        oldTwin = Create("TestObject", "NameTwin", root);
        twinKid = Create("TestObject", "TwinKid", oldTwin);
        // A failed ASSERT returns from this helper alone; the calling test still runs on.
        ASSERT_EQ(rts->SaveDB("second"), S_OK);

        SetValue(shared, 9);
        // Children go before their containers: deleting a container can take its children along,
        // and deleting an object that is gone returns false.
        for (const Handle& gone : {kid, solo, twinKid, temp, oldTwin})
            ASSERT_TRUE(rts->DeleteObject(gone, true));
        // Create gives back the bearer of a taken name, so the old twin had to be deleted first
        // for this one to get its own GUID.
        twin = Create("TestObject", "NameTwin", root);
        ASSERT_EQ(rts->SaveDB("world"), S_OK);
        rts->CloseDB();
        ASSERT_EQ(rts->LoadDB(nullptr, "world"), S_OK);
        ASSERT_TRUE(Named("Temp").IsNull());
    }

    Handle shared, temp, kid, solo, oldTwin, twinKid, twin;
};

TEST_F(MergeTest, KnownObjectsTakeTheStoredStateAndNewOnesAreAdopted)
{
    PrepareWorlds();
    ASSERT_TRUE(rts->MergeDB("second"));

    EXPECT_EQ(Value(shared), 5) << "same GUID and name: the second database's record";
    EXPECT_EQ(Named("NameTwin"), twin) << "a taken name keeps the world's object";
    EXPECT_EQ(rts->GetName(oldTwin), nullptr);

    EXPECT_EQ(Named("Temp"), temp);
    EXPECT_EQ(ParentOf(temp), root);
    EXPECT_EQ(Named("Kid"), kid);
    EXPECT_EQ(ParentOf(kid), temp);
    EXPECT_EQ(Children(temp), (std::vector<Handle>{kid})) << "an adopted parent lists its child once";
    EXPECT_EQ(Children(shared), (std::vector<Handle>{solo})) << "a parent of the world takes the newcomer";
    // TwinKid does not move under the world's NameTwin: its parent is matched by GUID, not by
    // name.
    EXPECT_EQ(ParentOf(twinKid), root) << "a parent the world does not have: the root";
    const std::vector<Handle> top = Children(root);
    EXPECT_EQ(std::count(top.begin(), top.end(), twinKid), 1);
    EXPECT_EQ(std::count(top.begin(), top.end(), temp), 1);
    // The world had root, Shared and NameTwin; Temp, Kid, Solo and TwinKid join them, 3 + 4 = 7.
    EXPECT_EQ(rts->GetDescriptorCount(), 7);

    // The merged world saves and loads like any other.
    ASSERT_EQ(rts->SaveDB(nullptr), S_OK);
    rts->CloseDB();
    ASSERT_EQ(rts->LoadDB(nullptr, "world"), S_OK);
    EXPECT_EQ(Value(Named("Kid")), 0);
    EXPECT_EQ(Value(Named("Shared")), 5);
    EXPECT_EQ(ParentOf(Named("Solo")), Named("Shared"));
}

TEST_F(MergeTest, ANameWithoutFilesMergesAnEmptyDatabase)
{
    PrepareWorlds();
    const int before = rts->GetDescriptorCount();
    // Reading the value loads Shared, so the unload checked after the merge is a real change.
    // Being loaded without a reference does not block the merge.
    ASSERT_EQ(Value(Named("Shared")), 9);
    ASSERT_TRUE(rts->IsLoaded(Named("Shared")));
    EXPECT_TRUE(rts->MergeDB("absent"));
    EXPECT_FALSE(FileExists(BaseFolder() + "/absent.od2")) << "a missing database is not created";
    EXPECT_FALSE(FileExists(BaseFolder() + "/absent.oi2"));
    EXPECT_EQ(rts->GetDescriptorCount(), before);
    EXPECT_TRUE(Named("Temp").IsNull());
    EXPECT_FALSE(rts->IsLoaded(Named("Shared"))) << "a merge leaves every object unloaded";
    EXPECT_EQ(Value(Named("Shared")), 9) << "the world's own state";
}

TEST_F(MergeTest, IsRefusedWhileObjectsRunOrAreHeld)
{
    PrepareWorlds();
    ITestProbe* held = Probe(Named("Shared"));
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(rts->MergeDB("second"));
    Release(held);

    // The reference is released by now, so the run list alone causes this second refusal.
    rts->AddToRunList(Named("Shared"));
    EXPECT_FALSE(rts->MergeDB("second"));
    EXPECT_EQ(log.Count("DB 'second' can not be merged while objects run or are held", 2), 2);
    EXPECT_TRUE(Named("Temp").IsNull()) << "a refused merge changes nothing";
}
