/*
 * Checks the script functions that manage child lists, copy attributes between objects and store
 * objects in files, with a fixture for each of the three. The objects under test are small classes
 * whose lists, attribute tables or serialisation can be made to refuse, differ or throw. Several
 * tests end by comparing the runtime's count of interface queries with its count of releases: the
 * two must match after successes, refusals and exceptions alike. The storage tests change the
 * process's current folder and put it back afterwards.
 */
#include "RezitaFixture.h"

#include "FakeDescriptor.h"

#include <CClassStorageException.h>
#include <IClassStorage.h>
#include <SCOInterfacePtr.h>

#include <plat/Path.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{
// A child list that refuses what the runtime's descriptor refuses: a null child and a child that
// is already listed.
class ChildList : public FakeDescriptor
{
public:
    // Reports a refusal as a null position in *out, and returns out as the base does. The null
    // test comes first, so FindChild is asked only about a real handle. It writes the position
    // into found and returns its address, so a non-null value there means the child is already
    // listed.
    SCOPOSITION* InsertChildAfter(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle child) override
    {
        SCOPOSITION found = nullptr;
        if (child.IsNull() || *FindChild(&found, nullptr, child))
            return &(*out = nullptr);
        return FakeDescriptor::InsertChildAfter(out, notify, pos, child);
    }
};

// An object with a child list; its class can be told to refuse insertions and removals.
class ListObject : public RtsObject
{
public:
    // The same list that RtsObject is given. It belongs to the fixture and must outlive this
    // object.
    ChildList* list;
    bool refuseInsert = false;
    bool refuseRemove = false;

    explicit ListObject(ChildList* children) : RtsObject(CGUID::Create(), CGUID::Create(), children), list(children) {}
    // Returning false stops the insertion before the list changes. OnBeforeRemove does the same
    // for removals.
    bool OnBeforeInsert(Handle, SCOPOSITION) override { return !refuseInsert; }
    bool OnBeforeRemove(Handle) override { return !refuseRemove; }
};

// An object that keeps no child list at all.
class SealedObject : public PlainTestObject
{
public:
    // Answers for the container interface without asking the base, which is how the functions come
    // to meet an object without a list. The output is cleared on refusal, and a caller may pass no
    // output at all.
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_SCOContainer)
        {
            if (out)
                *out = nullptr;
            return false;
        }
        return PlainTestObject::QueryInterface(id, out);
    }
};

std::string Warning(const std::string& text)
{
    return "1 Rezita: SCO 'unknown': " + text;
}

std::string Error(const std::string& text)
{
    return "2 Rezita: SCO 'unknown': " + text;
}

// Failures to get an interface carry another prefix than Warning and Error: they name the library
// and no script object.
std::string Failure(const std::string& text)
{
    return "2 Rezita.dll: " + text;
}
} // namespace

class RezitaContainerTest : public RezitaTest
{
protected:
    // Declared before the objects that point to them. Members are destroyed in reverse order, so
    // the lists outlive the box and the shelf.
    ChildList m_lists[2];
    std::unique_ptr<ListObject> m_box;
    std::unique_ptr<ListObject> m_shelf;
    PlainTestObject m_a, m_b, m_c;
    SealedObject m_sealed;
    // SetUp fills all of these except none, which stays a null reference for the failure cases.
    tagSCO box{}, shelf{}, a{}, b{}, c{}, sealed{}, none{};

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_box = std::make_unique<ListObject>(&m_lists[0]);
        m_shelf = std::make_unique<ListObject>(&m_lists[1]);
        m_rts.Add(m_box.get(), "Box");
        m_rts.Add(m_shelf.get(), "Shelf");
        m_rts.Add(&m_a, "A");
        m_rts.Add(&m_b, "B");
        m_rts.Add(&m_c, "C");
        m_rts.Add(&m_sealed, "Sealed");
        box = m_box->GetHandle().ToSCO();
        shelf = m_shelf->GetHandle().ToSCO();
        a = m_a.GetHandle().ToSCO();
        b = m_b.GetHandle().ToSCO();
        c = m_c.GetHandle().ToSCO();
        sealed = m_sealed.GetHandle().ToSCO();
    }

    // The container comes first and the object second for each function tested this way, including
    // CreateLink and the destination of ConMoveTo.
    DWORD Con(const char* name, const tagSCO& container, const tagSCO& object)
    {
        return Call(name, {V(&container), V(&object)});
    }

    // The children of a list object, by name.
    std::vector<std::string> Children(ListObject& object)
    {
        std::vector<std::string> names;
        // GetNext returns the child at pos and moves pos on to the following one, so the loop ends
        // when pos becomes null. An empty list gives no names.
        SCOPOSITION pos = object.GetHeadPosition();
        while (pos)
            names.push_back(GetObjectName(object.GetNext(pos)));
        return names;
    }
};

TEST_F(RezitaContainerTest, ChildListsInsertFindAndRemove)
{
    using Names = std::vector<std::string>;
    // The steps form one sequence: each starts from the list the previous one left, so rows cannot
    // be reordered or removed singly.
    struct Step
    {
        const char* name;
        tagSCO container;
        tagSCO object;
        DWORD result;
        // The names expected in the box after the step, whichever result it gave.
        Names box;
    };
    // C goes into the shelf directly, so the rows that ask the box for it deal with an object that
    // is a child elsewhere.
    m_shelf->InsertAfter(nullptr, Handle(c));
    const Step steps[] = {
        {"ConInsert_SCO_SCO", box, a, 1, {"A"}},
        {"ConInsert_SCO_SCO", box, b, 1, {"A", "B"}},
        // Already a child: refused, the list stays.
        {"ConInsert_SCO_SCO", box, a, 0, {"A", "B"}},
        {"ConFind_SCO_SCO", box, b, 1, {"A", "B"}},
        // A child of another container is not found here.
        {"ConFind_SCO_SCO", box, c, 0, {"A", "B"}},
        {"ConRemove_SCO_SCO", box, c, 0, {"A", "B"}},
        // Removed with a child after it, and as the last child: both are removals.
        {"ConRemove_SCO_SCO", box, a, 1, {"B"}},
        {"ConRemove_SCO_SCO", box, b, 1, {}},
        {"ConFind_SCO_SCO", box, b, 0, {}},
        {"CreateLink", box, b, 1, {"B"}},
        {"CreateLink", box, b, 0, {"B"}},
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(Con(s.name, s.container, s.object), s.result) << s.name << " " << GetObjectName(Handle(s.object));
        EXPECT_EQ(Children(*m_box), s.box) << s.name << " " << GetObjectName(Handle(s.object));
    }
    // The attempt to remove C from the box must not have taken it out of the shelf.
    EXPECT_EQ(Children(*m_shelf), Names{"C"});
    EXPECT_TRUE(Logged().empty());
    // Each interface obtained has been released, in the refused steps too.
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaContainerTest, TheContainersClassMayRefuse)
{
    // A has to be inserted before the refusals are switched on, or there would be no child whose
    // removal could be refused.
    Con("ConInsert_SCO_SCO", box, a);
    m_box->refuseInsert = true;
    m_box->refuseRemove = true;
    EXPECT_EQ(Con("ConInsert_SCO_SCO", box, b), 0u);
    EXPECT_EQ(Con("CreateLink", box, b), 0u);
    EXPECT_EQ(Con("ConRemove_SCO_SCO", box, a), 0u);
    EXPECT_EQ(Children(*m_box), std::vector<std::string>{"A"});
    // A refusal by the container's class shows only in the result 0; nothing is logged.
    EXPECT_TRUE(Logged().empty());
}

TEST_F(RezitaContainerTest, MovingGoesThroughTheRuntime)
{
    EXPECT_EQ(Con("ConMoveTo_SCO_SCO", shelf, a), 1u);
    Handle parent;
    // The move is checked by asking the runtime for the parent, not by reading the shelf's child
    // list.
    m_rts.GetParent(&parent, Handle(a));
    EXPECT_EQ(parent, Handle(shelf));
}

TEST_F(RezitaContainerTest, NullObjectsAndObjectsWithoutAList)
{
    struct Case
    {
        const char* name;
        tagSCO container;
        tagSCO object;
        std::vector<std::string> logged;
    };
    // Three outcomes, all with result 0: a null reference on either side gives a warning, a
    // container without the interface gives a failure line, and CreateLink stays silent in both
    // situations.
    const Case cases[] = {
        {"ConInsert_SCO_SCO", none, a, {Warning("ConInsert: in_scoTo or in_scoObject is NULL")}},
        {"ConInsert_SCO_SCO", box, none, {Warning("ConInsert: in_scoTo or in_scoObject is NULL")}},
        {"ConRemove_SCO_SCO", none, a, {Warning("ConRemove: in_scoFrom or in_scoObject is NULL")}},
        {"ConFind_SCO_SCO", box, none, {Warning("ConFind: in_scoFrom or in_scoObject is NULL")}},
        {"ConMoveTo_SCO_SCO", none, a, {Warning("ConMoveTo: in_scoTo or in_scoObject is NULL")}},
        {"ConMoveTo_SCO_SCO", box, none, {Warning("ConMoveTo: in_scoTo or in_scoObject is NULL")}},
        {"ConInsert_SCO_SCO", sealed, a, {Failure("ISCO_SCOContainer-Failure in ConInsert")}},
        {"ConRemove_SCO_SCO", sealed, a, {Failure("ISCO_SCOContainer-Failure in ConRemove")}},
        {"ConFind_SCO_SCO", sealed, a, {Failure("ISCO_SCOContainer-Failure in ConFind")}},
        // The insert without messages.
        {"CreateLink", sealed, a, {}},
        {"CreateLink", none, a, {}},
        {"CreateLink", box, none, {}},
    };
    for (const Case& k : cases)
    {
        m_rts.messages.clear();
        EXPECT_EQ(Con(k.name, k.container, k.object), 0u) << k.name;
        EXPECT_EQ(Logged(), k.logged) << k.name;
    }
    // No case with the box as container may have left a child in it.
    EXPECT_TRUE(Children(*m_box).empty());
}

namespace
{
// Counts the calls of GetHealth. It is global because the getters are static functions in a table,
// and a test has to reset it before relying on it.
int g_getterCalls = 0;

// Objects whose attributes are plain members. The first class copies its flagged rows; the
// second lists other rows; the third names itself like the first but its second row differs.
class Creature : public PlainTestObject
{
public:
    int health = 0;
    // Two floats, 8 bytes, as the Speed row's count of 2 and its getter and setter expect.
    float speed[2] = {};
    int runState = 0;

    // Takes the table, its length and the class name from virtual methods. A derived class thus
    // changes its attributes by overriding those three and needs no walk of its own.
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return WalkAttributes(Rows(), RowCount(), ClassName(), this, index, out, className, withBases,
                              &RtsObject::ClassAttributes);
    }
    virtual const Attribute* Rows() const
    {
        // Static, so the returned pointer stays valid after the call. RunState differs from the
        // other rows in its last two flags, and it is the row that copying leaves out.
        static const Attribute rows[] = {
            {DT_INT, 1, "Health", true, true, true, GetHealth, SetHealth},
            {DT_FLOAT, 2, "Speed", true, true, true, GetSpeed, SetSpeed},
            {DT_INT, 1, "RunState", true, false, false, GetRunState, SetRunState},
        };
        return rows;
    }
    // Must match the number of rows in the table, since WalkAttributes receives a bare pointer and
    // cannot tell where the table ends.
    virtual DWORD RowCount() const { return 3; }
    virtual const char* ClassName() const { return "Creature"; }

    // The downcast holds because this function appears only in the tables of Creature and the
    // classes derived from it.
    static bool GetHealth(RtsObject* o, void* v)
    {
        ++g_getterCalls;
        return CopyAttributeOut(v, &static_cast<Creature*>(o)->health, sizeof(int));
    }
    static bool SetHealth(RtsObject* o, void* v)
    {
        return CopyAttributeIn(&static_cast<Creature*>(o)->health, v, sizeof(int));
    }
    static bool GetSpeed(RtsObject* o, void* v) { return CopyAttributeOut(v, static_cast<Creature*>(o)->speed, 8); }
    static bool SetSpeed(RtsObject* o, void* v) { return CopyAttributeIn(static_cast<Creature*>(o)->speed, v, 8); }
    static bool GetRunState(RtsObject* o, void* v)
    {
        return CopyAttributeOut(v, &static_cast<Creature*>(o)->runState, 4);
    }
    static bool SetRunState(RtsObject* o, void* v)
    {
        return CopyAttributeIn(&static_cast<Creature*>(o)->runState, v, 4);
    }
};

class Lamp : public Creature
{
public:
    const Attribute* Rows() const override
    {
        // The Color row works on the health member. Had anything been copied into a lamp, its
        // health would no longer be 0.
        static const Attribute rows[] = {
            {DT_DWORD, 1, "Color", true, true, true, GetHealth, SetHealth},
        };
        return rows;
    }
    DWORD RowCount() const override { return 1; }
    const char* ClassName() const override { return "Lamp"; }
};

// Keeps the class name "Creature" but lists Speed with one element instead of two. The tables
// agree at index 0 and part at index 1.
class OlderCreature : public Creature
{
public:
    const Attribute* Rows() const override
    {
        static const Attribute rows[] = {
            {DT_INT, 1, "Health", true, true, true, GetHealth, SetHealth},
            {DT_FLOAT, 1, "Speed", true, true, true, GetSpeed, SetSpeed},
        };
        return rows;
    }
    DWORD RowCount() const override { return 2; }
};

// Gives each element a value of its own, so mixed-up or missed ones show. A speed of 1.5 yields
// the pair 1.5 and -1.5 and the position (1.5, 3, 4.5).
void Fill(Creature& c, int health, float speed, int runState)
{
    c.health = health;
    c.speed[0] = speed;
    c.speed[1] = -speed;
    c.runState = runState;
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(speed, 2 * speed, 3 * speed);
    c.SetPos(pos);
}
} // namespace

class RezitaCopyTest : public RezitaTest
{
protected:
    Creature m_source, m_copy;
    Lamp m_lamp;
    OlderCreature m_older;
    tagSCO source{}, copy{}, lamp{}, older{}, none{};

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_rts.Add(&m_source, "Wolf");
        m_rts.Add(&m_copy, "Dog");
        m_rts.Add(&m_lamp, "Lamp1");
        m_rts.Add(&m_older, "OldDog");
        source = m_source.GetHandle().ToSCO();
        copy = m_copy.GetHandle().ToSCO();
        lamp = m_lamp.GetHandle().ToSCO();
        older = m_older.GetHandle().ToSCO();
        // Only the source is filled. Any value other than zero in the other objects must come from
        // a copy.
        Fill(m_source, 80, 1.5f, 7);
    }

    void CopyAll(const tagSCO& from, const tagSCO& to) { Call("CopyAllAttributes", {V(&from), V(&to)}); }
};

TEST_F(RezitaCopyTest, ObjectsOfOneClassCopyEveryFlaggedRow)
{
    CopyAll(source, copy);
    EXPECT_EQ(m_copy.health, 80);
    EXPECT_EQ(m_copy.speed[0], 1.5f);
    EXPECT_EQ(m_copy.speed[1], -1.5f);
    // Runtime state is not copied; the base's position row is.
    EXPECT_EQ(m_copy.runState, 0);
    EXPECT_EQ(m_copy.GetPos()->m_Translation, _Point3<float>(1.5f, 3, 4.5f));
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

// Source and target rows are compared in step, and the first pair that differs ends the copy. For
// the lamp that is the very first row; for the older table it is the second, after Health has
// arrived as 80. A different class name gives a warning, the same class name with a different
// table an error.
TEST_F(RezitaCopyTest, TheCopyStopsAtTheFirstRowThatDiffers)
{
    struct Case
    {
        tagSCO to;
        int health;
        float speed;
        std::string logged;
    };
    const Case cases[] = {
        // Another class: its own rows come first, so nothing is copied.
        {lamp, 0, 0,
         "1 Rezita.DLL: CopySCO: Stopped copying attributes at attribute 'Health' from SCO 'Wolf' (class "
         "'Creature') to SCO 'Lamp1' (class 'Lamp')"},
        // The same class with another table: the rows before the difference are copied.
        {older, 80, 0,
         "2 Rezita.DLL: CopySCO: Aborted copying attributes at attribute 'Speed' from SCO 'Wolf' (class "
         "'Creature') to SCO 'OldDog' (class 'Creature')"},
    };
    for (const Case& k : cases)
    {
        m_rts.messages.clear();
        CopyAll(source, k.to);
        // Without the cast the two branches would have unrelated types; with it both are a
        // Creature.
        Creature& target = Handle(k.to) == Handle(lamp) ? static_cast<Creature&>(m_lamp) : m_older;
        EXPECT_EQ(target.health, k.health) << k.logged;
        EXPECT_EQ(target.speed[0], k.speed) << k.logged;
        // The position belongs to the base's rows, which follow the class's own, so neither copy
        // gets that far.
        EXPECT_EQ(target.GetPos()->m_Translation, _Point3<float>()) << k.logged;
        EXPECT_EQ(Logged(), std::vector<std::string>{k.logged});
    }
}

TEST_F(RezitaCopyTest, ItselfAndMissingObjects)
{
    // Other tests may have raised the counter already.
    g_getterCalls = 0;
    CopyAll(source, source);
    // Copying an object onto itself ends before any attribute is read, and without a message.
    EXPECT_EQ(g_getterCalls, 0);
    EXPECT_TRUE(Logged().empty());

    struct Case
    {
        tagSCO from;
        tagSCO to;
        std::vector<std::string> logged;
    };
    // Both ends are checked before the function gives up: two null references give two warnings,
    // the source's first.
    const Case cases[] = {
        {none, copy, {Warning("Invalid source object in CopyAllAttributes.")}},
        {source, none, {Warning("Invalid destination object in CopyAllAttributes.")}},
        {none,
         none,
         {Warning("Invalid source object in CopyAllAttributes."),
          Warning("Invalid destination object in CopyAllAttributes.")}},
    };
    for (const Case& k : cases)
    {
        m_rts.messages.clear();
        CopyAll(k.from, k.to);
        EXPECT_EQ(Logged(), k.logged);
    }
    EXPECT_EQ(m_copy.health, 0);
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

namespace
{
// An object whose persistent state is the base's and two values of its own.
class StoredObject : public PlainTestObject
{
public:
    int level = 0;
    float weight = 0;

    // Loading has to read the values in the order in which saving wrote them, because the stream
    // carries no names. The base's result is passed on as the outcome.
    int Serialize(IClassStorage* storage) override
    {
        // Own values first: the base's record ends in a value its readers leave unread.
        if (storage->IsLoading())
            *storage >> level >> weight;
        else
            *storage << level << weight;
        return RtsObject::Serialize(storage);
    }
};

// A class whose own serialisation fails in its own way.
class BrokenObject : public PlainTestObject
{
public:
    // Throws something other than CClassStorageException, which the library has to treat
    // differently.
    int Serialize(IClassStorage*) override { throw std::runtime_error("broken"); }
};
} // namespace

class RezitaStorageTest : public RezitaTest
{
protected:
    // Saving from one object and loading into another shows that the state came from the file.
    StoredObject m_stored, m_loaded;
    tagSCO stored{}, loaded{};
    std::string m_previousFolder;
    fs::path m_folder;

    void SetUp() override
    {
        RezitaTest::SetUp();
        // Each test in a base folder of its own below the test's scratch folder.
        m_previousFolder = plat::Path::CurrentFolder();
        // Named after the running test, so tests do not meet each other's files.
        m_folder = fs::path(m_previousFolder) /
                   ("storage-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removes what an interrupted earlier run may have left.
        fs::remove_all(m_folder);
        // The base folder lies one level below the test's own folder. A file can thus be placed
        // outside the base and still be cleaned up with the test.
        fs::create_directories(m_folder / "base");
        // The relative names in the tests depend on this folder, so a failure here ends the
        // set-up.
        ASSERT_TRUE(plat::Path::SetCurrentFolder((m_folder / "base").string()));
        m_rts.Add(&m_stored, "Chest");
        m_rts.Add(&m_loaded, "Chest2");
        stored = m_stored.GetHandle().ToSCO();
        loaded = m_loaded.GetHandle().ToSCO();
        m_stored.level = 12;
        m_stored.weight = 2.25f;
        _CCoordSystem<float> pos;
        pos.m_Translation = _Point3<float>(4, 5, 6);
        m_stored.SetPos(pos);
    }
    void TearDown() override
    {
        // The folder is left before it is deleted, as some systems refuse to remove the current
        // one.
        plat::Path::SetCurrentFolder(m_previousFolder);
        fs::remove_all(m_folder);
        RezitaTest::TearDown();
    }

    // Puts the name into the fixed-size script type, cutting it if it is too long. The last
    // argument chooses the direction: true loads, false saves.
    void Serialize(const tagSCO& object, const char* name, bool loading)
    {
        ScriptFilename file{};
        std::snprintf(file.text, sizeof file.text, "%s", name);
        Call("Serialize_SCO_Filename_bool", {V(&object), V(&file), B(loading)});
    }
};

TEST_F(RezitaStorageTest, AnObjectStoredAndLoadedIntoAnotherHasItsState)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    // The names are taken below the base folder, where they point; the folders are the game's.
    fs::create_directories("Chests");
    fs::create_directories("Work/TH/savegames");
    // Each name is paired with the file it must lead to. Backslashes count as separators, and a
    // leading ".\" changes nothing.
    const Case cases[] = {
        {"chest.sav", "chest.sav"},
        {"Chests/one.sav", "Chests/one.sav"},
        {".\\Chests\\two.sav", "Chests/two.sav"},
        {"Work\\TH\\savegames\\three.sav", "Work/TH/savegames/three.sav"},
    };
    for (const Case& k : cases)
    {
        // Resets the target for each row, or the values loaded by the row before would satisfy the
        // checks.
        m_loaded.level = 0;
        m_loaded.weight = 0;
        m_loaded.SetPos(_CCoordSystem<float>());
        Serialize(stored, k.name, false);
        EXPECT_TRUE(fs::is_regular_file(k.file)) << k.name;
        Serialize(loaded, k.name, true);
        EXPECT_EQ(m_loaded.level, 12) << k.name;
        EXPECT_EQ(m_loaded.weight, 2.25f) << k.name;
        EXPECT_EQ(m_loaded.GetPos()->m_Translation, _Point3<float>(4, 5, 6)) << k.name;
    }
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaStorageTest, NamesOutsideTheBaseFolderAreRefused)
{
    // Lies directly above the base folder, exactly where "../outside.sav" would lead.
    std::ofstream(m_folder / "outside.sav") << "keep";
    // Covers the empty name, steps upwards with either separator and in the middle of a path,
    // absolute paths, a network share, drives with and without a separator, and a name that ends
    // in a folder.
    const char* const names[] = {
        "",
        "../outside.sav",
        "..\\outside.sav",
        "Chests/../../outside.sav",
        "/tmp/outside.sav",
        "\\outside.sav",
        "\\\\server\\share\\outside.sav",
        "C:\\outside.sav",
        "c:outside.sav",
        "Chests\\",
    };
    for (const char* name : names)
    {
        m_rts.messages.clear();
        Serialize(stored, name, false);
        Serialize(loaded, name, true);
        // The message quotes the name as the script gave it, with its separators unchanged. Saving
        // and loading each log it once, hence two equal lines.
        const std::string error = Error(std::string("Serialize: '") + name +
                                        "' is no file name below the base folder (relative, without '..' and "
                                        "without a drive)");
        EXPECT_EQ(Logged(), (std::vector<std::string>{error, error})) << name;
    }
    std::string kept;
    std::ifstream(m_folder / "outside.sav") >> kept;
    // The file outside still has its content, so no save has reached it.
    EXPECT_EQ(kept, "keep");
    // The current folder is the base folder, and a refused name must not leave a file there
    // either.
    EXPECT_TRUE(fs::is_empty("."));
    EXPECT_EQ(m_loaded.level, 0);
}

// A save to a full disk leaves as the storage's fault too: the stream's end reaches the file only
// when it is flushed, and that failure is not swallowed.
TEST_F(RezitaStorageTest, AFullDiskLeavesAsTheStoragesFault)
{
    std::error_code error;
    // The link has an acceptable name below the base folder, but writes to it go to a device that
    // reports a full disk. The error code keeps a failure to create the link from throwing, so the
    // test can be skipped.
    fs::create_symlink("/dev/full", "full.sav", error);
    if (error)
        GTEST_SKIP() << "no /dev/full to write to: " << error.message();
    EXPECT_THROW(Serialize(stored, "full.sav", false), CClassStorageException);
    // The interface must be released on the way out of the exception too.
    EXPECT_EQ(m_rts.queries, m_rts.releases);
}

TEST_F(RezitaStorageTest, AMissingFileLeavesAsTheStoragesFault)
{
    // Storage faults pass through to the caller as CClassStorageException, unlike the fault
    // further down, which is caught and logged.
    EXPECT_THROW(Serialize(loaded, "missing.sav", true), CClassStorageException);
    EXPECT_EQ(m_loaded.level, 0);
    EXPECT_EQ(m_rts.queries, m_rts.releases);
    // Nothing is stored for a reference to no object.
    const tagSCO none{};
    Serialize(none, "nobody.sav", false);
    EXPECT_TRUE(Logged().empty());

    // Any other fault stays inside the library as the script's error.
    BrokenObject broken;
    m_rts.Add(&broken, "Broken");
    const tagSCO brokenSco = broken.GetHandle().ToSCO();
    // The runtime_error must not leave the call. It becomes one logged error that names the script
    // function.
    EXPECT_NO_THROW(Serialize(brokenSco, "broken.sav", false));
    EXPECT_EQ(Logged(), std::vector<std::string>{Error("Exception in Serialize_SCO_Filename_bool")});
    // The object is local and dies before the fixture's TearDown, so the runtime must forget it
    // here or it would keep a pointer to a destroyed object.
    m_rts.Remove(broken.GetHandle());
}
