// Names, creation, moving, renaming, copying and deleting objects through IRTS.
#include "RuntimeFixture.h"

#include "ISCO_SCOContainer.h"
#include "Interfaces.h"

// Exercises the object directory of a live world: each test makes named objects under root,
// changes the tree through rts, and reads the result back by name, handle, parent or child list. A
// handle wraps a GUID, so a test can still ask about an object that was unloaded, renamed or
// deleted. New objects stay loaded without a reference and wait on the unload list, so the pending
// and reference counts shift with Probe and Release.
class DirectoryTest : public WorldTest
{
protected:
    std::vector<Handle> Children(const Handle& container, int max = 16)
    {
        std::vector<GUID> ids(max);
        // The count is cut to max: 20 children with max 16 give 16 handles. Without the cut the
        // returned range would run past the end of ids.
        const int n = std::min(max, rts->GetChildCount(container));
        rts->GetChildren(container, ids.data(), max);
        return std::vector<Handle>(ids.begin(), ids.begin() + n);
    }
};

TEST_F(DirectoryTest, CreatesNamedObjectsAndFindsThem)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    ASSERT_FALSE(lamp.IsNull());
    Handle found;
    EXPECT_EQ(*rts->GetObjectByName(&found, "Lamp"), lamp);
    EXPECT_STREQ(rts->GetName(lamp), "Lamp");
    EXPECT_STREQ(rts->GetClassName(lamp), "TestObject");
    Handle parent;
    EXPECT_EQ(*rts->GetParent(&parent, lamp), root);
    EXPECT_EQ(Children(root), std::vector<Handle>{lamp});
    EXPECT_TRUE(rts->IsFromLoadedDB(lamp));
    // A new object is loaded but nobody holds it: it waits for its deferred unload.
    EXPECT_TRUE(rts->IsLoaded(lamp));
    EXPECT_EQ(rts->GetReferenceCount(lamp), 0u);
    // Root and Lamp both wait here, since neither has a reference.
    EXPECT_EQ(rts->GetPendingUnloadCount(), 2);

    // A taken name gives the object that bears it; an unknown class gives nothing.
    EXPECT_EQ(Create("TestPauser", "Lamp", root), lamp);
    EXPECT_TRUE(Create("NoSuchClass", "Other", root).IsNull());
    // Still root and Lamp: neither the taken name nor the unknown class left a descriptor behind.
    EXPECT_EQ(rts->GetDescriptorCount(), 2);
    EXPECT_TRUE(rts->GetObjectByName(&found, "Other")->IsNull());
    EXPECT_EQ(rts->GetName(Handle()), nullptr);
    // Root has no parent, yet a null handle does not count as a match for that, so the answer is
    // true.
    EXPECT_TRUE(rts->HasOtherParent(root, Handle()));
}

TEST_F(DirectoryTest, QueryCountsReferencesAndTakesTheObjectOffTheUnloadList)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    ITestProbe* probe = Probe(lamp);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(rts->GetReferenceCount(lamp), 1u);
    EXPECT_EQ(rts->GetPendingUnloadCount(), 1);
    // The non-null start value shows that a failed query overwrites the caller's pointer with
    // null.
    void* probeOnly = reinterpret_cast<void*>(1);
    // A null out pointer asks just whether the interface exists; the count stays at 1 below, so no
    // reference is taken.
    EXPECT_TRUE(rts->QueryInterface(lamp, ID_ITestProbe, nullptr));
    EXPECT_FALSE(rts->QueryInterface(lamp, 9999, &probeOnly));
    EXPECT_EQ(probeOnly, nullptr);
    EXPECT_EQ(rts->GetReferenceCount(lamp), 1u);
    Release(probe);
    EXPECT_EQ(rts->GetReferenceCount(lamp), 0u);
    EXPECT_EQ(rts->GetPendingUnloadCount(), 2);
    EXPECT_TRUE(rts->IsLoaded(lamp));
}

TEST_F(DirectoryTest, RenamesOnlyToAFreeName)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    Create("TestObject", "Chair", root);
    // Lamp's own name counts as taken too, so renaming an object to its present name fails.
    EXPECT_FALSE(rts->RenameObject(lamp, "Lamp"));
    EXPECT_FALSE(rts->RenameObject(lamp, "Chair"));
    EXPECT_TRUE(rts->RenameObject(lamp, "Torch"));
    Handle found;
    EXPECT_TRUE(rts->GetObjectByName(&found, "Lamp")->IsNull());
    EXPECT_EQ(*rts->GetObjectByName(&found, "Torch"), lamp);
}

TEST_F(DirectoryTest, MovesBetweenContainersButNeverUnderItsOwnDescendant)
{
    const Handle room = Create("TestObject", "Room", root);
    const Handle table = Create("TestObject", "Table", room);
    const Handle cup = Create("TestObject", "Cup", table);

    EXPECT_TRUE(rts->MoveObject(root, cup));
    // The moved object joins the end of its new parent's list.
    EXPECT_EQ(Children(root), (std::vector<Handle>{room, cup}));
    EXPECT_TRUE(Children(table).empty());
    EXPECT_TRUE(rts->MoveObject(root, cup)); // already there

    // Neither an object with a parent nor the parentless root may go below itself.
    EXPECT_FALSE(rts->MoveObject(table, room));
    EXPECT_FALSE(rts->MoveObject(room, room));
    EXPECT_FALSE(rts->MoveObject(table, root));
    Handle parent;
    EXPECT_TRUE(rts->GetParent(&parent, root)->IsNull());
    EXPECT_EQ(*rts->GetParent(&parent, room), root);
    EXPECT_FALSE(rts->MoveObject(Handle(), cup));
}

TEST_F(DirectoryTest, GetChildrenCopiesAtMostMaxInListOrder)
{
    std::vector<Handle> made;
    for (const char* name : {"A", "B", "C", "D"})
        made.push_back(Create("TestObject", name, root));
    // The third element lies beyond max and must stay null, which shows that GetChildren wrote no
    // more than two.
    std::vector<GUID> two(3, GUID{});
    rts->GetChildren(root, two.data(), 2);
    EXPECT_EQ(Handle(two[0]), made[0]);
    EXPECT_EQ(Handle(two[1]), made[1]);
    EXPECT_EQ(Handle(two[2]), Handle());
}

TEST_F(DirectoryTest, CopiesIntoANewObjectOfTheSameClass)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    SetValue(lamp, 42);
    Handle copy;
    rts->CopyObject(&copy, lamp, root, "Lamp2");
    ASSERT_FALSE(copy.IsNull());
    EXPECT_NE(copy, lamp);
    EXPECT_STREQ(rts->GetClassName(copy), "TestObject");
    EXPECT_EQ(Value(copy), 42);
    // A copy needs both a container and a name; lacking either, the handle that held Lamp2 is
    // overwritten with null.
    EXPECT_TRUE(rts->CopyObject(&copy, lamp, Handle(), "Lamp3")->IsNull());
    EXPECT_TRUE(rts->CopyObject(&copy, lamp, root, nullptr)->IsNull());
}

TEST_F(DirectoryTest, DeletesContainersWithTheirOwnChildren)
{
    const Handle room = Create("TestObject", "Room", root);
    const Handle table = Create("TestObject", "Table", room);
    const Handle lent = Create("TestObject", "Lent", root);
    // A child listed in the room but belonging to another parent is left alone.
    ISCO_SCOContainer* roomList = nullptr;
    ASSERT_TRUE(rts->QueryInterface(room, ID_ISCO_SCOContainer, reinterpret_cast<void**>(&roomList)));
    // This adds a list entry and leaves Lent's parent as root, so the delete has to go by parent,
    // not by list.
    roomList->InsertAfter(nullptr, lent);
    // The reference has to go before the unload, or Room would stay loaded and the delete would
    // not meet an unloaded container.
    roomList->ReleaseInterface();
    rts->UnloadPendingObjects();
    ASSERT_FALSE(rts->IsLoaded(room));

    EXPECT_TRUE(rts->DeleteObject(room, false));
    Handle found;
    EXPECT_TRUE(rts->GetObjectByName(&found, "Room")->IsNull());
    EXPECT_TRUE(rts->GetObjectByName(&found, "Table")->IsNull());
    EXPECT_EQ(rts->GetName(table), nullptr);
    EXPECT_STREQ(rts->GetName(lent), "Lent");
    EXPECT_EQ(Children(root), std::vector<Handle>{lent});
    EXPECT_FALSE(rts->DeleteObject(room, false));
}

TEST_F(DirectoryTest, DeletingAReferencedObjectWaitsForItsLastReference)
{
    const Handle lamp = Create("TestObject", "Lamp", root);
    ITestProbe* probe = Probe(lamp);
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(rts->DeleteObject(lamp, false));
    EXPECT_TRUE(rts->IsLoaded(lamp));
    // Once the delete is pending no new interface is handed out, so nobody can prolong the wait.
    EXPECT_EQ(Probe(lamp), nullptr);
    // A repeated delete during the wait succeeds as well, and the log still ends with one
    // BeforeDelete.
    EXPECT_TRUE(rts->DeleteObject(lamp, false));
    Release(probe);
    EXPECT_FALSE(rts->IsLoaded(lamp));
    EXPECT_EQ(rts->GetName(lamp), nullptr);
    EXPECT_EQ(rts->GetChildCount(root), 0);
    EXPECT_EQ(log.Count("BeforeDelete Lamp"), 1);
}
