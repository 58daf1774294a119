/*
 * Exercises the base object through small test classes, with a fake runtime and, where needed, a
 * fake descriptor. Objects live on the stack, and rts.Add makes them reachable by handle, which
 * must come before any call that looks them up. Levels record what they are told, while reference
 * counts and the runtime's query and release counters show whether borrowed interfaces were given
 * back.
 */
#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "TestObjects.h"

#include "ISCO_AssetInfo.h"
#include "ISCO_SZDrawSelf.h"
#include "ISCO_SzenarixFeedback.h"
#include "SCOInterfacePtr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The fake runtime is installed before each test body, so handles used there resolve through this
// rts.
class RtsObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { rts.SetAsRuntime(); }
    FakeRts rts;
};

TEST_F(RtsObjectTest, FreshInstanceDefaults)
{
    PlainObject o;
    // The object has no descriptor, so the values below are what it answers by itself. The name
    // given here is the one GetObjectName must hand out.
    rts.Add(&o, "gloThing");
    EXPECT_EQ(o.OnWakeUp(), 1000u);
    EXPECT_EQ(o.GetStayAwakeTime(), 10000u);
    EXPECT_EQ(o.GetRunPriority(), RUNPRIORITY_DEFAULT);
    EXPECT_TRUE(o.IsLoading());
    EXPECT_EQ(o.IsFeedbackEnabled(), 0);
    EXPECT_EQ(o.Run(12345), 0u);
    EXPECT_TRUE(o.IsPosValid());
    EXPECT_TRUE(o.GetLevel() == 0);
    EXPECT_EQ(o.GetRefCount(), 0u);
    EXPECT_FALSE(o.IsActive());
    const char* name = nullptr;
    EXPECT_TRUE(o.GetObjectName(&name));
    EXPECT_STREQ(name, "gloThing");
    EXPECT_FALSE(o.GetObjectName(nullptr));
    o.EnableFeedback();
    EXPECT_EQ(o.IsFeedbackEnabled(), 1);
}

TEST_F(RtsObjectTest, QueryInterfaceAnswersItsIdsAndCountsOnlyRealQueries)
{
    FakeDescriptor d;
    PlainObject o(&d);
    struct Case
    {
        DWORD id;
        bool offered;
    };
    for (const Case& c : {Case{0, true}, Case{45, true}, Case{2, false}, Case{5, false}, Case{23, false},
                          Case{50, false}, Case{72, false}})
    {
        SCOPED_TRACE(c.id);
        const DWORD before = o.GetRefCount();
        // A null output just asks whether the interface is offered. No pointer is handed out, so
        // no reference may be counted.
        EXPECT_EQ(o.QueryInterface(c.id, nullptr), c.offered);
        EXPECT_EQ(o.GetRefCount(), before);
        // Starts as a non-null dummy, so a refused query is seen to write null instead of leaving
        // the variable alone.
        void* part = reinterpret_cast<void*>(1);
        EXPECT_EQ(o.QueryInterface(c.id, &part), c.offered);
        EXPECT_EQ(part != nullptr, c.offered);
        // References from earlier cases are not released, so the count is compared with the value
        // taken at the start of this case.
        EXPECT_EQ(o.GetRefCount(), before + (c.offered ? 1 : 0));
    }
    void* part = nullptr;
    o.QueryInterface(0, &part);
    // The caller casts the void pointer straight back to the interface, so it must hold the
    // address of that very base class within the object.
    EXPECT_EQ(part, static_cast<ISCO_RtsObject*>(&o));
    o.QueryInterface(45, &part);
    EXPECT_EQ(part, static_cast<ISCO_SCOContainer*>(&o));

    // Once the descriptor is marked deleted, even id 0, offered above, is refused; the output is
    // cleared and the count stays put.
    d.deleted = true;
    part = &o;
    const DWORD before = o.GetRefCount();
    EXPECT_FALSE(o.QueryInterface(0, &part));
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(o.GetRefCount(), before);
}

TEST_F(RtsObjectTest, FallAsleepRule)
{
    struct Case
    {
        const char* name;
        int maySleep;
        int active;
        bool placed;
        DWORD expected;
    };
    // 0 lets the object sleep and 1000 keeps it awake. An object that may sleep does so when
    // inactive or placed; an active one without a place stays awake.
    const Case cases[] = {
        {"may not sleep, inactive", 0, 0, false, 1000},
        {"inactive", 1, 0, false, 0},
        {"active, placed", 1, 1, true, 0},
        {"active, not placed", 1, 1, false, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDescriptor d;
        d.active = c.active;
        // Being placed is a matter of class, not of a flag, so the two branches build different
        // types. maySleep is applied just to the plain one.
        if (c.placed)
        {
            PlacedObject o(&d);
            EXPECT_EQ(o.OnFallAsleep(), c.expected);
        }
        else
        {
            PlainObject o(&d);
            o.SetMaySleep(c.maySleep);
            EXPECT_EQ(o.OnFallAsleep(), c.expected);
        }
    }
    // Without a descriptor the answer is the same as for an inactive object.
    PlainObject orphan;
    EXPECT_EQ(orphan.OnFallAsleep(), 0u);
}

TEST_F(RtsObjectTest, PlacedObjectsRegisterWithTheirLevel)
{
    RecordingLevel level, other;
    PlacedObject placed;
    PlainObject plain;
    rts.Add(&level);
    rts.Add(&other);
    rts.Add(&placed);
    rts.Add(&plain);

    // While loading, a new level is only remembered; AfterLoad registers.
    placed.SetLevel(level.GetHandle());
    plain.SetLevel(level.GetHandle());
    EXPECT_TRUE(level.added.empty());
    // Ends the loading state and registers with the remembered level. The plain object goes
    // through the same calls but is not added, so the level sees one entry, not two.
    placed.AfterLoad();
    plain.AfterLoad();
    EXPECT_FALSE(placed.IsLoading());
    ASSERT_EQ(level.added.size(), 1u);
    EXPECT_TRUE(level.added[0] == placed.GetHandle());

    // Setting the level it already has must neither add the object twice nor remove it.
    placed.SetLevel(level.GetHandle());
    EXPECT_EQ(level.added.size(), 1u);
    EXPECT_TRUE(level.removed.empty());

    // After loading, a change takes effect at once: the old level is told of the removal and the
    // new one of the arrival.
    placed.SetLevel(other.GetHandle());
    ASSERT_EQ(level.removed.size(), 1u);
    ASSERT_EQ(other.added.size(), 1u);
    EXPECT_TRUE(placed.GetLevel() == other.GetHandle());

    // Deletion is reported to the current level as an unload, and again just for the placed
    // object.
    placed.OnBeforeDelete();
    plain.OnBeforeDelete();
    ASSERT_EQ(other.unloaded.size(), 1u);
    EXPECT_TRUE(other.unloaded[0] == placed.GetHandle());

    // Every level interface taken was given back.
    EXPECT_EQ(level.GetRefCount(), 0u);
    EXPECT_EQ(other.GetRefCount(), 0u);
    EXPECT_EQ(rts.queries, rts.releases);

    // Changing level while loading leaves the old level but waits with the new one.
    PlacedObject loading;
    rts.Add(&loading);
    loading.SetLevel(level.GetHandle());
    loading.SetLevel(other.GetHandle());
    // One removal came from placed earlier and one comes from loading now. other still has its
    // single entry until AfterLoad brings it to two.
    EXPECT_EQ(level.removed.size(), 2u);
    EXPECT_EQ(other.added.size(), 1u);
    loading.AfterLoad();
    EXPECT_EQ(other.added.size(), 2u);

    // A level handle that resolves to nothing makes registration do nothing.
    PlacedObject lost;
    // The new GUID was not added to the runtime, so no level can be found for it. Loading must
    // still finish.
    lost.SetLevel(NewGuid());
    lost.AfterLoad();
    lost.OnBeforeDelete();
    EXPECT_FALSE(lost.IsLoading());
}

TEST_F(RtsObjectTest, FindLevelWalksUpToTheNearestLevel)
{
    RecordingLevel level;
    PlainObject room, prop, loose;
    rts.Add(&level);
    rts.Add(&room, nullptr, level.GetHandle());
    rts.Add(&prop, nullptr, room.GetHandle());
    rts.Add(&loose);
    // The search goes from prop to its parent room and on to level. A level finds itself, and an
    // object with no parent gives the null handle.
    EXPECT_TRUE(prop.FindLevel() == level.GetHandle());
    EXPECT_TRUE(level.FindLevel() == level.GetHandle());
    EXPECT_TRUE(loose.FindLevel() == 0);
    // Interfaces taken on the way up must be released again.
    EXPECT_EQ(level.GetRefCount(), 0u);
}

TEST_F(RtsObjectTest, PositionAttributeLayoutAndMoves)
{
    PlainObject o;
    // The first three floats are the translation and the other nine the rotation, row by row. The
    // -1 at index 4 is therefore row 0, column 1, since 3 + 0 * 3 + 1 = 4.
    float in[12] = {1, 2, 3, 0, -1, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(o.SetObjectPos(in));
    EXPECT_TRUE(o.GetPos()->m_Translation == _Point3<float>(1, 2, 3));
    EXPECT_FLOAT_EQ(o.GetPos()->m_Rotation.m[0][1], -1.0f);
    float out[12] = {};
    EXPECT_TRUE(o.GetObjectPos(out));
    EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
    EXPECT_FALSE(o.SetObjectPos(nullptr));
    EXPECT_FALSE(o.GetObjectPos(nullptr));

    // Move adds to the position: (1, 2, 3) becomes (2, 3, 4).
    o.Move(1, 1, 1);
    EXPECT_TRUE(o.GetPos()->m_Translation == _Point3<float>(2, 3, 4));

    PlainObject r;
    r.Rotate(16, 0, 0); // 16 steps of pi/32: a quarter turn about z
    // A positive step count gives a negative heading. The same number of steps back must return to
    // 0, within the tolerance for float rounding.
    EXPECT_NEAR(r.GetPos()->GetHeading(), -1.5707963, 1e-5);
    r.Rotate(-16, 0, 0);
    EXPECT_NEAR(r.GetPos()->GetHeading(), 0.0, 1e-5);
}

TEST_F(RtsObjectTest, CopyObjectCopiesTheOwnRowsToTheTarget)
{
    PlainObject source, target;
    rts.Add(&target);
    source.Move(5, 6, 7);
    Handle h = target.GetHandle();
    // The target is found by its handle through the runtime, so it had to be added first; the
    // source is used directly and needs no entry.
    EXPECT_TRUE(source.OnCopyObject(h));
    EXPECT_TRUE(target.GetPos()->m_Translation == _Point3<float>(5, 6, 7));
    EXPECT_EQ(target.GetRefCount(), 0u);
    EXPECT_EQ(rts.types.typeQueries, 1);

    Handle unknown = NewGuid();
    EXPECT_FALSE(source.OnCopyObject(unknown));

    // Without a size from the datatype manager nothing is copied.
    rts.types.sizes.clear();
    // The source moves to (6, 6, 7), so a copy would be visible. The call still returns true while
    // the target keeps (5, 6, 7).
    source.Move(1, 0, 0);
    EXPECT_TRUE(source.OnCopyObject(h));
    EXPECT_TRUE(target.GetPos()->m_Translation == _Point3<float>(5, 6, 7));
}

TEST_F(RtsObjectTest, ContainerForwardsToTheDescriptor)
{
    // Refuses every insertion, to show that both insert methods ask OnBeforeInsert before they
    // touch the list.
    struct Refusing : PlainObject
    {
        using PlainObject::PlainObject;
        bool OnBeforeInsert(Handle, SCOPOSITION) override { return false; }
    };
    FakeDescriptor d;
    PlainObject o(&d);
    // An empty container answers with null positions and a count of 0.
    EXPECT_EQ(o.GetHeadPosition(), nullptr);
    EXPECT_EQ(o.GetTailPosition(), nullptr);
    EXPECT_EQ(o.GetCount(), 0);
    EXPECT_EQ(o.Find(nullptr, NewGuid()), nullptr);

    const Handle a = NewGuid(), b = NewGuid(), c = NewGuid();
    // The items go in as a, then c after it, then b before c, so the walk below must yield a, b,
    // c.
    SCOPOSITION pa = o.InsertAfter(nullptr, a);
    o.InsertAfter(pa, c);
    o.InsertBefore(o.Find(nullptr, c), b);
    EXPECT_EQ(o.GetCount(), 3);
    std::vector<Handle> seen;
    // GetNext returns the handle at pos and moves pos on, which is why the loop has no step of its
    // own; null ends it.
    for (SCOPOSITION pos = o.GetHeadPosition(); pos;)
        seen.push_back(o.GetNext(pos));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0] == a && seen[1] == b && seen[2] == c);
    EXPECT_TRUE(o.GetAt(o.GetTailPosition()) == c);
    // SetAt gives back the handle it replaced.
    EXPECT_TRUE(o.SetAt(pa, c) == a);
    EXPECT_EQ(o.RemoveAt(o.GetTailPosition()), nullptr);
    o.RemoveAll();
    EXPECT_EQ(o.GetCount(), 0);

    FakeDescriptor d2;
    Refusing r(&d2);
    EXPECT_EQ(r.InsertAfter(nullptr, a), nullptr);
    EXPECT_EQ(r.InsertBefore(nullptr, a), nullptr);
    EXPECT_EQ(r.GetCount(), 0);

    // With no descriptor there is no list to hold the item, so the insertion gives null and the
    // count stays 0.
    PlainObject orphan;
    EXPECT_EQ(orphan.InsertAfter(nullptr, a), nullptr);
    EXPECT_EQ(orphan.GetCount(), 0);
}

TEST_F(RtsObjectTest, InterfaceHoldersPairEveryQueryWithARelease)
{
    PlacedObject o;
    rts.Add(&o, "gloBox");
    {
        CSCOInterfacePtr<ISCO_BoundingBox> empty(Handle{});
        EXPECT_EQ(empty.Get(), nullptr);
        CSCOInterfacePtr<ISCO_BoundingBox> full(o.GetHandle());
        ASSERT_NE(full.Get(), nullptr);
        EXPECT_EQ(o.GetRefCount(), 1u);

        // A copy takes a reference of its own, so either holder can go first.
        CSCOInterfacePtr<ISCO_BoundingBox> copy(full);
        EXPECT_EQ(o.GetRefCount(), 2u);
        // Self-assignment must not drop the held interface. The total of 2 releases checked below
        // leaves no room for an extra pair here.
        copy = copy;
        EXPECT_EQ(copy.Get(), full.Get());
        EXPECT_EQ(o.GetRefCount(), 2u);

        // Assigning an empty holder gives back the reference held before, taking the count from 2
        // to 1, and leaves the source empty.
        copy = empty;
        EXPECT_EQ(copy.Get(), nullptr);
        EXPECT_EQ(empty.Get(), nullptr);
        EXPECT_EQ(o.GetRefCount(), 1u);

        // The object exists but does not offer this interface, so the holder stays empty and has
        // nothing to release.
        CSCOInterfacePtr<ISCO_LevelGfx> notOffered(o.GetHandle());
        EXPECT_EQ(notOffered.Get(), nullptr);
    }
    // One reference from the handle, one from the copy, each given back once.
    EXPECT_EQ(o.GetRefCount(), 0u);
    EXPECT_EQ(rts.releases, 2);

    PlainObject unnamed;
    rts.Add(&unnamed);
    // The free function falls back to "unknown" for a null handle, an object without a name and a
    // handle that resolves to nothing. The counts of 0 below show that it keeps no reference.
    EXPECT_STREQ(GetObjectName(o.GetHandle()), "gloBox");
    EXPECT_STREQ(GetObjectName(Handle()), "unknown");
    EXPECT_STREQ(GetObjectName(unnamed.GetHandle()), "unknown");
    EXPECT_STREQ(GetObjectName(NewGuid()), "unknown");
    EXPECT_EQ(o.GetRefCount(), 0u);
    EXPECT_EQ(unnamed.GetRefCount(), 0u);
}

TEST_F(RtsObjectTest, HandleReachesTheRuntimeOnlyWhenNotNull)
{
    PlainObject parent, child;
    rts.Add(&parent);
    rts.Add(&child, nullptr, parent.GetHandle());
    rts.SetActive(child.GetHandle(), true);

    // Points to itself to start non-null, so the clearing by a null handle can be seen.
    void* out = &out;
    EXPECT_FALSE(Handle().QueryInterface(0, &out));
    EXPECT_EQ(out, nullptr);
    const int before = rts.queries;
    // A null handle must be refused without asking the runtime, so the query counter stays where
    // it was.
    EXPECT_FALSE(Handle().QueryInterface(0, nullptr));
    EXPECT_EQ(rts.queries, before);

    EXPECT_TRUE(child.GetHandle().IsActive());
    EXPECT_TRUE(child.GetHandle().GetParent() == parent.GetHandle());
    // False for the handle of the actual parent and true for a different one, here the child's
    // own.
    EXPECT_FALSE(child.GetHandle().HasOtherParent(parent.GetHandle()));
    EXPECT_TRUE(child.GetHandle().HasOtherParent(child.GetHandle()));
    EXPECT_EQ(parent.GetHandle().GetChildCount(), 1);
    CGUID kids[4];
    // The second argument is the room in kids; the result is how many children were found, here 1
    // of at most 4.
    EXPECT_EQ(parent.GetHandle().GetChildren(kids, 4), 1);
    EXPECT_TRUE(kids[0] == child.GetHandle());
    // Moving to the null handle detaches the child, so the parent's count drops from 1 to 0.
    EXPECT_TRUE(child.GetHandle().MoveTo(Handle()));
    EXPECT_EQ(parent.GetHandle().GetChildCount(), 0);
}
} // namespace
