// The activation volume against the object model's fakes: the volume test as tables of worked
// cases, the enter and leave evaluation with scripts, triggers and plain children, the one-shot
// freeze, the stored record byte for byte and the editor marker on a recording device.
#include "Weckbox.h"

#include "FakeDescriptor.h"
#include "FakeRts.h"
#include "MemoryStorage.h"
#include "TestObjects.h"

#include <ISCO_Script.h>
#include <ISCO_Trigger.h>
#include <Pixelwerk.h>
#include <RecordingDevice.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Everything the container does to other objects, in order.
std::vector<std::string> g_Journal;

// Overrides the clock and the two switching calls of the fake runtime. Activate and Deactivate do
// nothing to the target; they write "A name" or "D name", so a test compares the exact sequence of
// calls. Since nothing is really switched, a second activation of the same child would show up as
// a second entry.
class JournalRts : public FakeRts
{
public:
    // Set by the tests directly or moved on by Frame; setting it back imitates game time running
    // backwards.
    DWORD time = 0;
    DWORD GetTime() override { return time; }
    void Activate(Handle, Handle target, bool, bool) override { g_Journal.push_back("A " + Name(target)); }
    void Deactivate(Handle, Handle target, bool) override { g_Journal.push_back("D " + Name(target)); }
    // A handle for which the runtime has no name, such as the null reference a trigger gets after
    // the last leave, becomes "?" instead of a null pointer in the string concatenation.
    std::string Name(const Handle& h)
    {
        const char* name = GetName(h);
        return name ? name : "?";
    }
};
// The script and trigger children receive bare GUIDs and need the runtime to turn them into names.
// The fixture sets this before the box is built and clears it in TearDown.
JournalRts* g_pJournalRts = nullptr;

// A script object that knows some functions and writes each call into the journal.
class ScriptChild : public RtsObject, public ISCO_Script
{
public:
    ScriptChild(std::string name, std::set<std::string> functions)
        : RtsObject(NewGuid(), NewGuid(), &m_Descriptor), m_Name(std::move(name)), m_Functions(std::move(functions))
    {
    }
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Script)
            return OfferInterface(static_cast<ISCO_Script*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }

    bool RunScript(Handle) override { return false; }
    // The address of the set's own element serves as the function token. Elements of a std::set do
    // not move, so the same name gives the same address again, which RunRezitation relies on for
    // its check.
    void* FindRezitation(const char* name) override
    {
        const auto it = m_Functions.find(name);
        return it == m_Functions.end() ? nullptr : const_cast<std::string*>(&*it);
    }
    // Expects the sequence StackReset, one push, then the run. The entry reads like
    // "Logic.OnEnter(Player)". A wrong caller does not fail here; it lengthens the text by " from
    // a stranger", so the journal comparison of the test fails and shows which call it was.
    bool RunRezitation(const char* name, void* function, Handle caller) override
    {
        EXPECT_EQ(function, FindRezitation(name));
        EXPECT_EQ(m_Types.size(), 1u) << "one parameter per call";
        std::string text = m_Name + "." + name + "(" + m_Parameter + ")";
        if (!(caller == m_Expected))
            text += " from a stranger";
        g_Journal.push_back(text);
        return true;
    }
    // The type list grows with each push and is emptied here alone. If the container left out the
    // reset before its second call, the count in RunRezitation would be 2 and the expectation
    // would fail.
    bool StackReset() override
    {
        m_Types.clear();
        m_Parameter.clear();
        return true;
    }
    // The value is turned into text at once, so the pointer is not needed after the push. A bool
    // becomes "true" or "false", an object its name; another type shows as "type" with its number
    // and thus breaks the expected journal line.
    bool StackPushParameter(DATATYPEID type, int count, void* data, bool copy) override
    {
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(copy);
        m_Types.push_back(type);
        if (type == DT_BOOL)
            m_Parameter = *static_cast<bool*>(data) ? "true" : "false";
        else if (type == DT_SCO)
            m_Parameter = g_pJournalRts->Name(Handle(*static_cast<_GUID*>(data)));
        else
            m_Parameter = "type " + std::to_string(type);
        return true;
    }
    bool StackPopParameter(DATATYPEID&, int&, void*&) override { return false; }
    bool GetReturnValue(DATATYPEID&, int&, void*&) override { return false; }
    bool Compile(const char*) override { return false; }
    void ClearEmbeddedScript() override {}
    bool IsEmbeddedScript() override { return false; }
    char* GetScriptFileName() override { return nullptr; }
    bool SetScriptFileName(char*) override { return false; }
    bool SaveScript(bool, char*) override { return false; }
    char* GetScriptCode() override { return nullptr; }
    void* GetCompiler() override { return nullptr; }

    void ExpectCaller(const Handle& caller) { m_Expected = caller; }
    FakeDescriptor m_Descriptor;

private:
    std::string m_Name;
    std::set<std::string> m_Functions;
    std::vector<DATATYPEID> m_Types;
    std::string m_Parameter;
    Handle m_Expected;
};

// A trigger child: the pushed data must still be there when it fires.
class TriggerChild : public RtsObject, public ISCO_Trigger
{
public:
    TriggerChild() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    bool QueryInterface(DWORD id, void** out) override
    {
        if (id == ID_ISCO_Trigger)
            return OfferInterface(static_cast<ISCO_Trigger*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD i, Attribute* out, char* c, bool b) override
    {
        return RtsObject::GetAttributeInfo(i, out, c, b);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    // Keeps the pointer and makes no copy of the data. DoTrigger reads through it later, so the
    // container must keep the pushed values alive until the trigger has fired.
    void PushTriggerData(DATATYPEID type, void* data) override { m_Data.push_back({type, data}); }
    void DoTrigger() override
    {
        // The order is part of the contract: first the event name as a string, then the object.
        // The assertion leaves the function before either entry is touched if the count is wrong.
        ASSERT_EQ(m_Data.size(), 2u);
        EXPECT_EQ(m_Data[0].first, DT_STRING256);
        EXPECT_EQ(m_Data[1].first, DT_SCO);
        g_Journal.push_back(std::string("T ") + static_cast<const char*>(m_Data[0].second) + " " +
                            g_pJournalRts->Name(Handle(*static_cast<_GUID*>(m_Data[1].second))));
        // Emptied for the next firing; otherwise the leave after an enter would find four entries
        // instead of two.
        m_Data.clear();
    }

private:
    std::vector<std::pair<DATATYPEID, void*>> m_Data;
};

// Gives each test a box named "Door" in its own runtime. The usual course is: set attributes, add
// children, create watched objects, call Watch, activate the box, then alternate MoveTo and Frame
// and compare the journal. Without other settings the tests work with a sphere of radius 10 around
// the origin.
class WeckboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The journal is a global and would otherwise still hold the entries of the test that ran
        // before.
        g_Journal.clear();
        g_pJournalRts = &rts;
        rts.SetAsRuntime();
        box = std::make_unique<Weckbox>(NewGuid(), CLSID_Weckbox, &descriptor);
        rts.Add(box.get(), "Door");
    }
    void TearDown() override { g_pJournalRts = nullptr; }

    // Finds the row by name and calls its setter with the address of the value. The setter sees an
    // untyped pointer, so T must be given as the row's stored type: a double for "Range" would be
    // read as a float. The walk covers the box's own rows without those of the base, and an
    // unknown name fails the test.
    template <typename T> void Set(const char* attribute, T value)
    {
        Attribute row{};
        for (DWORD i = 0; box->GetAttributeInfo(i, &row, nullptr, false); ++i)
            if (std::strcmp(row.name, attribute) == 0)
            {
                ASSERT_TRUE(row.set(box.get(), &value));
                return;
            }
        FAIL() << attribute;
    }
    // Watches the given objects, in list order.
    void Watch(std::vector<RtsObject*> objects)
    {
        // The size goes first because SetHandleList gets a pointer without a count and can take
        // the number of entries only from the list's present length.
        Set<int>("HandleListSize", static_cast<int>(objects.size()));
        std::vector<tagSCO> handles;
        for (RtsObject* o : objects)
            handles.push_back(o->GetHandle().ToSCO());
        ASSERT_TRUE(box->SetHandleList(handles.data()));
    }
    // Registers the child under the box and appends it at the tail, so the child list has the
    // order of the calls. The journals expected by the tests depend on that order. A script child
    // that is to be called also learns which caller to expect.
    void AddChild(RtsObject* child, const char* name, ScriptChild* expectCaller = nullptr)
    {
        rts.Add(child, name, box->GetHandle());
        box->InsertAfter(box->GetTailPosition(), child->GetHandle());
        if (expectCaller)
            expectCaller->ExpectCaller(box->GetHandle());
    }
    // The fixture owns the object and the returned pointer stays valid until the test ends, even
    // when the vector grows, because the vector holds pointers and not the objects themselves.
    RtsObject* Watched(const char* name, _Point3<float> at)
    {
        auto object = std::make_unique<PlainObject>();
        rts.Add(object.get(), name);
        object->GetPos()->m_Translation = at;
        watched.push_back(std::move(object));
        return watched.back().get();
    }
    // One runtime frame: the clock moves on before the run, so the first frame of a fresh fixture
    // runs at time 20 and an evaluation can be told apart from the initial time 0.
    void Frame()
    {
        rts.time += 20;
        EXPECT_EQ(box->Run(rts.time), 0u);
    }
    // Writes the translation in place without telling the container. The box learns of the move at
    // its next evaluation, where it compares the new position with the one it kept.
    static void MoveTo(RtsObject* o, _Point3<float> at) { o->GetPos()->m_Translation = at; }

    // Members are destroyed in reverse order, so the watched objects and the box go first and the
    // runtime they are registered with goes last.
    JournalRts rts;
    FakeDescriptor descriptor;
    std::unique_ptr<Weckbox> box;
    std::vector<std::unique_ptr<RtsObject>> watched;
};

_CCoordSystem<float> At(float x, float y, float z)
{
    _CCoordSystem<float> cs;
    cs.m_Translation = _Point3<float>(x, y, z);
    return cs;
}

// ---- the volume ------------------------------------------------------------------------------

TEST_F(WeckboxTest, TheVolumeTestMatchesTheWorkedCases)
{
    struct Case
    {
        const char* what;
        bool sphere;
        // At 90 degrees the point (108, 200, 300) lies 8 away along the box's own y axis, more
        // than Depth 5, so it is outside. The point (104, 209, 300) lies 9 along the own x axis
        // and 4 along y, within 10 and 5, so it is inside.
        float rotateZ; // radians, about the container's z axis
        // The current position and the one of the evaluation before. Equal values mean a standing
        // object and a plain point test; different values mean that the path between them is
        // tested.
        _Point3<float> now, before;
        // The borders differ by shape. A point standing at distance exactly 10 is outside the
        // sphere, yet a path that touches the surface counts; the box includes its faces and
        // corners. For the diagonal miss the path follows y = x + 72: at x = 110 it is at y = 182,
        // below the box, and it reaches y = 195 only at x = 123, beyond it.
        bool inside;
    };
    // Container at (100, 200, 300); Range 10; box half extents Width 10 (x), Depth 5 (y), Height 2 (z).
    const Case cases[] = {
        {"sphere: centre", true, 0, {100, 200, 300}, {100, 200, 300}, true},
        {"sphere: still at 9.99", true, 0, {109.99f, 200, 300}, {109.99f, 200, 300}, true},
        {"sphere: still exactly on the surface", true, 0, {110, 200, 300}, {110, 200, 300}, false},
        {"sphere: still outside", true, 0, {100, 200, 311}, {100, 200, 311}, false},
        {"sphere: moved through the centre", true, 0, {80, 200, 300}, {120, 200, 300}, true},
        {"sphere: path touching the surface", true, 0, {80, 210, 300}, {120, 210, 300}, true},
        {"sphere: path passing beside", true, 0, {80, 211, 300}, {120, 211, 300}, false},
        {"sphere: moved within a hair counts as still", true, 0, {110, 200, 300}, {110.0000005f, 200, 300}, false},
        {"box: centre", false, 0, {100, 200, 300}, {100, 200, 300}, true},
        {"box: exactly Width along x", false, 0, {110, 200, 300}, {110, 200, 300}, true},
        {"box: exactly on a corner", false, 0, {90, 195, 302}, {90, 195, 302}, true},
        {"box: just past Depth", false, 0, {100, 205.01f, 300}, {100, 205.01f, 300}, false},
        {"box: just past Height", false, 0, {100, 200, 302.01f}, {100, 200, 302.01f}, false},
        {"box: left, the old position inside", false, 0, {130, 200, 300}, {105, 200, 300}, true},
        {"box: fast crossing in x, both ends outside", false, 0, {80, 200, 300}, {125, 200, 300}, true},
        {"box: fast crossing in y", false, 0, {104, 180, 301}, {96, 230, 299}, true},
        {"box: crossing in z only at the edge", false, 0, {110, 205, 290}, {110, 205, 310}, true},
        {"box: parallel to the x faces, above the box", false, 0, {80, 200, 303}, {120, 200, 303}, false},
        {"box: diagonal path missing a corner", false, 0, {108, 180, 300}, {130, 202, 300}, false},
        {"box: moving on the far side", false, 0, {80, 220, 300}, {120, 220, 300}, false},
        // Turned by 90 degrees, the box is 5 wide in world x and 10 deep in world y.
        {"rotated box: in the world box, outside the turned one",
         false,
         1.5707963f,
         {108, 200, 300},
         {108, 200, 300},
         false},
        {"rotated box: inside the turned one", false, 1.5707963f, {104, 209, 300}, {104, 209, 300}, true},
        {"rotated box: crossing the turned one", false, 1.5707963f, {100, 180, 300}, {100, 220, 300}, true},
    };
    for (const Case& c : cases)
    {
        // A new container per case, so neither shape nor rotation carries over from the row
        // before.
        Weckbox w(NewGuid(), CLSID_Weckbox, nullptr);
        _CCoordSystem<float> pos = At(100, 200, 300);
        pos.RotateZ(c.rotateZ);
        w.SetPos(pos);
        bool sphere = c.sphere;
        // Range is not set here. The sphere cases rely on the constructed value of 10, which the
        // test for refused records checks as well.
        float width = 10, depth = 5, height = 2;
        w.SetIsSphere(&sphere);
        w.SetWidth(&width);
        w.SetDepth(&depth);
        w.SetHeight(&height);
        // The text of the case is added to the message, since the line number alone would not tell
        // which row failed.
        EXPECT_EQ(w.IsObjectInRange(At(c.now.x, c.now.y, c.now.z), c.before), c.inside) << c.what;
    }
}

TEST_F(WeckboxTest, BoundsFollowTheShapeAndIgnoreTheRotation)
{
    _CCoordSystem<float> pos = At(10, 20, 30);
    // The turn would widen an exact box around a rotated shape; the expected values below are
    // those of the unturned one.
    pos.RotateZ(0.7);
    box->SetPos(pos);
    _Point3<float> lo, hi, centre;
    float radius = 0;
    box->GetBBox(&lo, &hi);
    box->GetBSphere(&centre, &radius);
    EXPECT_EQ(lo, _Point3<float>(0, 10, 20));
    EXPECT_EQ(hi, _Point3<float>(20, 30, 40));
    EXPECT_EQ(centre, _Point3<float>(10, 20, 30));
    EXPECT_FLOAT_EQ(radius, 10);

    // The extents are half sizes: x runs from 10 - 3 to 10 + 3, z from 30 - 12 to 30 + 12. The
    // sphere must reach the corners, and 9 + 16 + 144 = 169 gives the radius 13.
    Set<bool>("IsSphere", false);
    Set<float>("Width", 3);
    Set<float>("Depth", 4);
    Set<float>("Height", 12);
    box->GetBBox(&lo, &hi);
    box->GetBSphere(&centre, &radius);
    EXPECT_EQ(lo, _Point3<float>(7, 16, 18));
    EXPECT_EQ(hi, _Point3<float>(13, 24, 42));
    EXPECT_FLOAT_EQ(radius, 13);
}

// ---- the evaluation --------------------------------------------------------------------------

TEST_F(WeckboxTest, EnteringAndLeavingCallTheScriptsInOrderAndSwitchTheChildren)
{
    ScriptChild script("Logic", {"OnEnter", "OnLeave"});
    ScriptChild teller("Teller", {"OnEnterOrLeave"});
    // Offers the script interface but knows no function. The container must then treat it like a
    // plain child, which is why "A Quiet" is expected where Teller gets a call and no activation.
    ScriptChild quiet("Quiet", {});
    TriggerChild trigger;
    PlainObject lamp;
    // Registered without a parent: this script is reached through the EnterLeaveScript attribute
    // and not through the child list. It gets the object as parameter, while a script child gets
    // true or false.
    rts.Add(&script, "Logic");
    script.ExpectCaller(box->GetHandle());
    AddChild(&teller, "Teller", &teller);
    AddChild(&quiet, "Quiet");
    AddChild(&trigger, "Bell");
    AddChild(&lamp, "Lamp");
    Set<tagSCO>("EnterLeaveScript", script.GetHandle().ToSCO());
    Set<bool>("AutoDeactivate", true);
    Set<bool>("OnlyObjEnteredCanDeact", true);
    // At distance 50, well outside the radius of 10, so that the first evaluation has to settle on
    // "outside" without reporting a leave.
    RtsObject* player = Watched("Player", {50, 0, 0});
    Watch({player});
    box->Activate(Handle(), 0);

    Frame();
    EXPECT_TRUE(g_Journal.empty()) << "first seen outside: nothing happens";
    EXPECT_EQ(box->GetWatchState(0), Weckbox::eWS_OUTSIDE);

    MoveTo(player, {5, 0, 0});
    Frame();
    // The attribute script comes first, then the script child, then the remaining children in list
    // order, with the trigger firing in its place between Quiet and Lamp.
    const std::vector<std::string> entered = {"Logic.OnEnter(Player)", "Teller.OnEnterOrLeave(true)", "A Quiet",
                                              "T OnEnter Player", "A Lamp"};
    EXPECT_EQ(g_Journal, entered);
    EXPECT_EQ(box->GetWatchState(0), Weckbox::eWS_INSIDE);

    g_Journal.clear();
    Frame();
    EXPECT_TRUE(g_Journal.empty()) << "staying inside is no event";

    // The path from (5, 0, 0) to (0, -40, 0) starts inside, so this evaluation still says inside.
    // In the following frame old and new position are both (0, -40, 0) and the leave is seen.
    // Tests that move an object out from inside therefore need two frames before the leave shows.
    MoveTo(player, {0, -40, 0});
    Frame();
    EXPECT_TRUE(g_Journal.empty()) << "the path from inside still counts as inside";
    Frame();
    const std::vector<std::string> left = {"Logic.OnLeave(Player)", "Teller.OnEnterOrLeave(false)", "D Quiet",
                                           "T OnLeave ?", "D Lamp"};
    EXPECT_EQ(g_Journal, left) << "the first object left, so the trigger gets a null reference";
}

TEST_F(WeckboxTest, AnObjectInsideAtTheFirstEvaluationEntersAndTwoObjectsActivateOnce)
{
    PlainObject lamp;
    AddChild(&lamp, "Lamp");
    ScriptChild teller("Teller", {"OnEnterOrLeave"});
    AddChild(&teller, "Teller", &teller);
    // Both stand at distance 1 from the centre when they are first seen. The step from unknown to
    // inside counts as an enter, whereas unknown to outside is silent.
    RtsObject* a = Watched("A", {1, 0, 0});
    RtsObject* b = Watched("B", {0, 1, 0});
    Watch({a, b});
    box->Activate(Handle(), 0);
    Frame();
    // Lamp was added before Teller and still comes last. The script calls are made for each object
    // that enters; the switching of the other children follows once for the whole evaluation.
    const std::vector<std::string> expected = {"Teller.OnEnterOrLeave(true)", "Teller.OnEnterOrLeave(true)", "A Lamp"};
    EXPECT_EQ(g_Journal, expected);
}

TEST_F(WeckboxTest, AOneShotContainerFreezesAfterItsFirstActivation)
{
    PlainObject lamp;
    AddChild(&lamp, "Lamp");
    // This setting makes the container a one-shot: its first activation sets the flag that
    // GetAlreadyTriggered returns, and from then on the children are left as they are.
    Set<bool>("TriggerAlways", false);
    Set<bool>("AutoDeactivate", true);
    RtsObject* player = Watched("Player", {0, 0, 0});
    Watch({player});
    box->Activate(Handle(), 0);
    Frame();
    EXPECT_EQ(g_Journal, std::vector<std::string>{"A Lamp"});
    bool triggered = false;
    box->GetAlreadyTriggered(&triggered);
    EXPECT_TRUE(triggered);
    MoveTo(player, {100, 0, 0});
    Frame();
    // The container's own deactivation would otherwise be a second way to switch Lamp off, so it
    // is tried besides the moved player.
    box->Deactivate(Handle(), rts.time);
    EXPECT_EQ(g_Journal, std::vector<std::string>{"A Lamp"}) << "neither the leave nor Deactivate undoes it";
}

TEST_F(WeckboxTest, OnlyTheObjectThatEnteredFirstEndsTheActivation)
{
    PlainObject lamp;
    AddChild(&lamp, "Lamp");
    // The container remembers the object that caused the activation and lets no other one end it.
    // Both objects start outside so that the order of entering is set by the moves and not by the
    // list.
    Set<bool>("OnlyObjEnteredCanDeact", true);
    Set<bool>("AutoDeactivate", true);
    RtsObject* first = Watched("First", {50, 0, 0});
    RtsObject* second = Watched("Second", {60, 0, 0});
    Watch({first, second});
    box->Activate(Handle(), 0);
    Frame();
    MoveTo(first, {0, 0, 0});
    Frame();
    MoveTo(second, {1, 0, 0});
    Frame();
    EXPECT_EQ(g_Journal, std::vector<std::string>{"A Lamp"});
    // Second is moved out while First stays at the centre. Two frames are needed, since the first
    // path still starts inside.
    MoveTo(second, {60, 0, 0});
    Frame();
    Frame();
    EXPECT_EQ(g_Journal, std::vector<std::string>{"A Lamp"}) << "the second object leaving changes nothing";
    // The holder is still First after Second has come and gone. It is cleared when First leaves,
    // so a later enter can take the place.
    tagSCO holder{};
    box->GetObjectEnteredFirst(&holder);
    EXPECT_TRUE(Handle(static_cast<_GUID&>(holder)) == first->GetHandle());
    MoveTo(first, {50, 0, 0});
    Frame();
    Frame();
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A Lamp", "D Lamp"}));
    box->GetObjectEnteredFirst(&holder);
    EXPECT_TRUE(Handle(static_cast<_GUID&>(holder)).IsNull());
}

TEST_F(WeckboxTest, WithoutActivateOnEnterEnteringDeactivatesAndLeavingActivates)
{
    PlainObject lamp;
    AddChild(&lamp, "Lamp");
    // Swaps the two actions: the player, inside from the start, produces "D Lamp" in the first
    // evaluation, and "A Lamp" follows once he has left.
    Set<bool>("ActivateOnEnter", false);
    Set<bool>("AutoDeactivate", true);
    // Inside at the first evaluation, so the enter happens without a move.
    RtsObject* player = Watched("Player", {0, 0, 0});
    Watch({player});
    box->Activate(Handle(), 0);
    Frame();
    MoveTo(player, {0, 0, 50});
    Frame();
    Frame();
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"D Lamp", "A Lamp"}));
}

TEST_F(WeckboxTest, RecursionReachesGrandchildrenWithTheContainerAsActivator)
{
    ScriptChild group("Group", {});
    // A grandchild of the box, but its expected caller is the box itself. If the recursion passed
    // on the group as the caller, the entry would end in "from a stranger".
    ScriptChild inner("Inner", {"OnEnterOrLeave"});
    PlainObject deep;
    AddChild(&group, "Group");
    rts.Add(&inner, "Inner", group.GetHandle());
    // Inserting after null puts the first entry into the empty list; Deep then goes behind the
    // tail.
    group.InsertAfter(nullptr, inner.GetHandle());
    inner.ExpectCaller(box->GetHandle());
    rts.Add(&deep, "Deep", group.GetHandle());
    group.InsertAfter(group.GetTailPosition(), deep.GetHandle());
    Set<bool>("RecurseActivate", true);
    RtsObject* player = Watched("Player", {0, 0, 0});
    Watch({player});
    box->Activate(Handle(), 0);
    Frame();
    // The grandchild's script is called before its own parent is activated, because the script
    // calls of the whole tree come before the switching. Group knows no function and is therefore
    // switched like Deep.
    const std::vector<std::string> expected = {"Inner.OnEnterOrLeave(true)", "A Group", "A Deep"};
    EXPECT_EQ(g_Journal, expected);
}

TEST_F(WeckboxTest, AFastObjectCrossingTheBoxBetweenEvaluationsEntersAndThenLeaves)
{
    PlainObject lamp;
    AddChild(&lamp, "Lamp");
    Set<bool>("IsSphere", false);
    Set<bool>("AutoDeactivate", true);
    // The box has its constructed half extents of 10. The move from -30 to 30 has both ends
    // outside and is found through the path alone. The next path, 30 to 90, lies wholly outside,
    // so here a single frame is enough for the leave.
    RtsObject* bullet = Watched("Bullet", {-30, 0, 0});
    Watch({bullet});
    box->Activate(Handle(), 0);
    Frame();
    MoveTo(bullet, {30, 0, 0});
    Frame();
    EXPECT_EQ(g_Journal, std::vector<std::string>{"A Lamp"}) << "the path crossed the box";
    MoveTo(bullet, {90, 0, 0});
    Frame();
    EXPECT_EQ(g_Journal, (std::vector<std::string>{"A Lamp", "D Lamp"}));
}

TEST_F(WeckboxTest, RunEveryFramesThreeEvaluatesEveryThirdFrame)
{
    Set<DWORD>("RunEveryFrames", 3);
    RtsObject* player = Watched("Player", {0, 0, 0});
    Watch({player});
    box->Activate(Handle(), 0);
    std::vector<DWORD> evaluations;
    for (int frame = 0; frame < 10; ++frame)
    {
        // Frame adds 20 to the clock each time, so an evaluation is recognised by a changed time.
        // The first three runs do not evaluate; the fourth does, which has the index 3.
        const DWORD before = box->GetLastEvaluationTime();
        Frame();
        if (box->GetLastEvaluationTime() != before)
            evaluations.push_back(frame);
    }
    EXPECT_EQ(evaluations, (std::vector<DWORD>{3, 6, 9}));
}

TEST_F(WeckboxTest, OnlyTheShapeAndListSettersReportTheirChange)
{
    box->EnableFeedback();
    box->SetLoading(false);
    // Every row is set to the value it holds; the reports name what changed.
    std::vector<std::string> reported;
    Attribute row{};
    for (DWORD i = 0; box->GetAttributeInfo(i, &row, nullptr, false); ++i)
    {
        if (!row.get || !row.set)
            continue;
        // Raw room for the value of whichever row comes next; the largest is the handle list,
        // which has one entry in a new box.
        std::vector<std::uint8_t> value(4096);
        ASSERT_TRUE(row.get(box.get(), value.data())) << row.name;
        // Emptied per row, so that a report can be assigned to the setter that caused it.
        rts.feedback.changes.clear();
        row.set(box.get(), value.data());
        for (const auto& change : rts.feedback.changes)
        {
            EXPECT_EQ(change.object, "Door");
            reported.push_back(std::string(row.name) + ": " + change.attribute);
        }
    }
    // The list rows are there with the list's length: the new box holds one entry.
    EXPECT_EQ(reported, (std::vector<std::string>{"IsSphere: IsSphere", "HandleListSize: HandleList",
                                                  "HandleListSize: HandleListSize", "HandleList: HandleList"}));
}

TEST_F(WeckboxTest, GrowingTheListKeepsTheFirstEntryAndAddsUnknownNullEntries)
{
    RtsObject* player = Watched("Player", {0, 0, 0});
    Watch({player});
    box->Activate(Handle(), 0);
    Frame();
    ASSERT_EQ(box->GetWatchState(0), Weckbox::eWS_INSIDE);
    // The player has been seen inside by now. Growing the list must keep this state, or the next
    // evaluation would report a second enter.
    rts.feedback.changes.clear();
    Set<int>("HandleListSize", 3);
    EXPECT_EQ(box->GetHandleCount(), 3u);
    EXPECT_EQ(box->GetWatchState(0), Weckbox::eWS_INSIDE);
    // Zero is the state "not evaluated yet", as opposed to eWS_INSIDE and eWS_OUTSIDE.
    EXPECT_EQ(box->GetWatchState(1), 0);
    EXPECT_EQ(box->GetWatchState(2), 0);
    // GetHandleList is given no size and writes as many entries as the list has, so the array must
    // match the count.
    tagSCO handles[3];
    box->GetHandleList(handles);
    EXPECT_TRUE(Handle(static_cast<_GUID&>(handles[0])) == player->GetHandle());
    EXPECT_TRUE(Handle(static_cast<_GUID&>(handles[2])).IsNull());
    Attribute row{};
    // Index 17 is the last of the 18 own rows. Its count follows the current length of the list
    // and is not fixed in the table.
    ASSERT_TRUE(box->GetAttributeInfo(17, &row, nullptr, false));
    EXPECT_STREQ(row.name, "HandleList");
    EXPECT_EQ(row.count, 3u);
    EXPECT_FALSE(box->GetHandleList(nullptr));
}

TEST_F(WeckboxTest, TheEditorSeesTheExtentsOfTheCurrentShapeOnly)
{
    // A row counts as shown when flag1 and copy are both set. The row stays in the table in either
    // case, so the indices do not shift when the shape changes.
    auto shown = [&](const char* name)
    {
        Attribute row{};
        char owner[64] = {};
        for (DWORD i = 0; box->GetAttributeInfo(i, &row, owner, false); ++i)
            if (std::strcmp(row.name, name) == 0)
                return row.flag1 && row.copy;
        return false;
    };
    EXPECT_TRUE(shown("Range"));
    EXPECT_FALSE(shown("Width"));
    Set<bool>("IsSphere", false);
    EXPECT_FALSE(shown("Range"));
    EXPECT_TRUE(shown("Depth"));
    Attribute row{};
    char owner[64] = {};
    ASSERT_TRUE(box->GetAttributeInfo(18, &row, owner, true));
    EXPECT_STREQ(row.name, "ObjectPos") << "the base rows follow the 18 own rows";
    // The name is built from the object's name in the runtime and the suffix "SC0". Another index
    // gives an empty string, not null.
    EXPECT_STREQ(box->GetDefaultScriptName(0, nullptr), "DoorSC0");
    EXPECT_STREQ(box->GetDefaultScriptName(1, nullptr), "");
}

// ---- the record ------------------------------------------------------------------------------

std::vector<BYTE> Store(Weckbox& w)
{
    MemoryStorage storage;
    storage.Open(nullptr, 0);
    // Storing is not purely reading: the container may reset outdated watch states while it
    // writes, so the states of w can differ after this call.
    EXPECT_NE(w.Serialize(&storage), 0);
    return storage.Bytes();
}

// Appends the bytes of the value as they lie in memory. The fields are put one by one, so no
// padding gets in, and the explicit type at the call fixes the width.
template <typename T> void Put(std::vector<BYTE>& out, T value)
{
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

TEST_F(WeckboxTest, TheRecordHasTheStoredLayoutAndReadsBackByteForByte)
{
    ScriptChild script("Logic", {});
    rts.Add(&script, "Logic");
    Set<tagSCO>("EnterLeaveScript", script.GetHandle().ToSCO());
    Set<float>("Range", 5.0f);
    Set<DWORD>("RunEveryFrames", 4);
    Set<bool>("DebugOn", true);
    RtsObject* player = Watched("Player", {1, 2, 3});
    Watch({player});
    box->Activate(Handle(), 0);
    // The clock starts at 0, so the five frames end at time 100. The later value of 500 lies
    // behind that evaluation, and the states count as current when they are stored.
    rts.time = 0;
    Frame();
    Frame();
    Frame();
    Frame();
    Frame(); // the fifth frame evaluates: the player is seen and its position kept
    ASSERT_EQ(box->GetWatchState(0), Weckbox::eWS_INSIDE);
    rts.time = 500;
    const std::vector<BYTE> bytes = Store(*box);

    // The expected record up to the start of the base part: version, four extents, two handles,
    // two counters, eight flag bytes, then the three lists. This comes to 4 + 16 + 40 + 8 + 8 + 20
    // + 16 + 8 = 120 bytes.
    std::vector<BYTE> own;
    Put<int>(own, 3);
    for (float f : {5.0f, 10.0f, 10.0f, 10.0f})
        Put(own, f);
    // A single handle is stored as the number 1 followed by its 16 bytes; the null handle after it
    // has the same form. The entries of the handle list further down have no such number in front.
    Put<int>(own, 1);
    Put(own, script.GetHandle().Get());
    Put<int>(own, 1);
    Put(own, _GUID{});
    Put<DWORD>(own, 4);
    Put<DWORD>(own, 1);
    for (BYTE b : {1, 0, 0, 0, 1, 1, 1, 0})
        own.push_back(b);
    // Handles, last positions and watch states are stored as three lists, each with its own count.
    // The counts must agree, as the test for refused records shows.
    Put<DWORD>(own, 1);
    Put(own, player->GetHandle().Get());
    Put<DWORD>(own, 1);
    for (float f : {1.0f, 2.0f, 3.0f})
        Put(own, f);
    Put<DWORD>(own, 1);
    Put<int>(own, 1);
    ASSERT_GE(bytes.size(), own.size());
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + own.size()), own);

    // A container with a GUID of its own reads the record. As storing it again gives the same
    // bytes apart from the state, the record does not contain the container's own GUID.
    Weckbox loaded(NewGuid(), CLSID_Weckbox, nullptr);
    MemoryStorage in(bytes);
    ASSERT_NE(loaded.Serialize(&in), 0);
    EXPECT_EQ(in.Remaining(), 4u) << "the base part's feedback flag stays unread in a version-1 base record";
    EXPECT_EQ(loaded.GetWatchState(0), Weckbox::eWS_INSIDE);
    EXPECT_EQ(loaded.GetLastPosition(0), _Point3<float>(1, 2, 3));
    // The evaluation time is not stored, so the loaded container's states count as stale and it
    // stores them as unknown; everything else comes back as it was read.
    std::vector<BYTE> expected = bytes;
    // The watch state is the last field of the own part, at bytes 116 to 119 of the 120; it turns
    // from 1 into 0.
    std::memset(expected.data() + own.size() - 4, 0, 4);
    EXPECT_EQ(Store(loaded), expected);
}

TEST_F(WeckboxTest, StaleWatchStatesAreStoredAsUnknown)
{
    RtsObject* player = Watched("Player", {0, 0, 0});
    Watch({player});
    box->Activate(Handle(), 0);
    Frame();
    ASSERT_EQ(box->GetWatchState(0), Weckbox::eWS_INSIDE);
    // The evaluation ran at time 20, so its result now seems to come from the future. Storing
    // resets the state in the live container too, which is what the last expectation looks at.
    rts.time = 5; // game time went back behind the last evaluation
    Store(*box);
    EXPECT_EQ(box->GetWatchState(0), 0);
}

TEST_F(WeckboxTest, AnotherVersionOrACorruptRecordIsRefusedAndChangesNothing)
{
    // Range 7 and two entries differ from the constructed 10 and 1. A field taken over from a
    // refused record would therefore be noticed in the fresh container.
    Set<float>("Range", 7.0f);
    Set<int>("HandleListSize", 2);
    const std::vector<BYTE> good = Store(*box);

    std::vector<BYTE> version2 = good;
    // The version is the first field and its low byte comes first, so changing this byte turns 3
    // into 2.
    version2[0] = 2;
    // 4 + 16 + 20 + 20 = 60 bytes cover version, extents and the two handles. The record ends
    // exactly where RunEveryFrames begins, which the expected message names.
    std::vector<BYTE> truncated(good.begin(), good.begin() + 60);
    std::vector<BYTE> uneven = good;
    // The last-positions count (after 4 + 16 + 20 + 20 + 8 + 8 bytes and 2 handles) says 1.
    const std::size_t positions = 4 + 16 + 20 + 20 + 8 + 8 + 4 + 32;
    uneven[positions] = 1;
    struct Case
    {
        const char* what;
        std::vector<BYTE> bytes;
        // Null where the wording is left open; that there is exactly one message is checked for
        // this case too.
        const char* message;
    };
    const Case cases[] = {
        {"version 2", version2, "2 Weckbox::Serialize: Unsupported version 2 (expected 3)"},
        {"cut after the handles", truncated, "2 Weckbox::Serialize: Can't read RunEveryFrames"},
        {"lists of different length", uneven, nullptr},
    };
    for (const Case& c : cases)
    {
        rts.messages.clear();
        Weckbox fresh(NewGuid(), CLSID_Weckbox, nullptr);
        MemoryStorage in(c.bytes);
        EXPECT_EQ(fresh.Serialize(&in), 0) << c.what;
        ASSERT_EQ(rts.messages.size(), 1u) << c.what;
        if (c.message)
        {
            EXPECT_EQ(rts.messages[0], c.message) << c.what;
        }
        float range = 0;
        fresh.GetRange(&range);
        EXPECT_EQ(range, 10.0f) << c.what << ": the fields stay as constructed";
        EXPECT_EQ(fresh.GetHandleCount(), 1u) << c.what;
    }
}

// ---- the editor marker -----------------------------------------------------------------------

class WeckboxDrawing : public WeckboxTest
{
protected:
    void SetUp() override
    {
        WeckboxTest::SetUp();
        // A device that keeps the draw calls and the last states instead of showing anything, so
        // the marker can be tested without a window.
        device.OpenForTest(64, 64);
        // The drawing code reaches the device through this global. TearDown clears it, since the
        // device is a member and is gone after the test.
        RE = &device;
        camera.SetViewport(0, 0, 64, 64);
        camera.SetPerspective(1.0f, 1.0f, 1.0f, 1000.0f);
        // Away from the origin, so that the container's frame and the caller's camera give
        // different matrices. At the origin the checks of the sphere and the box could not tell
        // them apart.
        box->SetPos(At(5, 6, 7));
    }
    void TearDown() override
    {
        RE = nullptr;
        WeckboxTest::TearDown();
    }
    CRecordingDevice device;
    CRECamera camera;
};

TEST_F(WeckboxDrawing, OutsideTheEditorNothingIsDrawnWhateverDebugOnHolds)
{
    for (bool debug : {false, true})
    {
        // DebugOn alone is not enough: as long as the runtime has no editor flag, both draw paths
        // must stay silent.
        Set<bool>("DebugOn", debug);
        box->RenderTransparent(camera);
        box->DrawSelf3d(camera);
    }
    EXPECT_TRUE(device.draws.empty());
    EXPECT_TRUE(box->IsTransparent());
}

TEST_F(WeckboxDrawing, TheEditorMarkerIsATranslucentShapeDrawnTwiceInTheContainersFrame)
{
    // Switches the fake runtime to the editor state that the test before leaves off.
    rts.SetFlags(1);
    box->RenderTransparent(camera);
    EXPECT_TRUE(device.draws.empty()) << "without DebugOn the marker belongs to the editor pass";

    Set<bool>("DebugOn", true);
    box->RenderTransparent(camera);
    const std::size_t sphereDraws = device.draws.size();
    ASSERT_GT(sphereDraws, 0u);
    // The same shape is drawn once per face side, so the number of draw calls must be even
    // whatever the shape is made of.
    ASSERT_EQ(sphereDraws % 2, 0u) << "outside and inside faces";
    // The states are those left after the last draw. Depth is tested but not written, so solid
    // objects in front hide the marker while the marker does not hide what is drawn after it.
    EXPECT_EQ(device.states.cull, 1u) << "the second pass draws the inside faces";
    EXPECT_EQ(device.states.shade, 1u);
    EXPECT_TRUE(device.states.zTest);
    EXPECT_FALSE(device.states.zWrite);
    EXPECT_EQ(device.states.zFunc, 1u);
    EXPECT_TRUE(device.states.blend);
    EXPECT_EQ(device.states.blendSrc, 4u);
    EXPECT_EQ(device.states.blendDst, 5u);
    // Repeats the container's transform on a copy of the camera. The comparison is byte for byte,
    // so the same operations have to be applied, not merely equivalent ones.
    CRECamera expected = camera;
    expected.ApplyTransform(CRETransform(*box->GetPos()));
    EXPECT_EQ(std::memcmp(&device.world.matrix, &expected.modelView.matrix, sizeof(CREMatrix)), 0)
        << "the sphere leaves the container's frame set";

    // The sphere's draws would otherwise be counted with those of the box.
    device.draws.clear();
    Set<bool>("IsSphere", false);
    box->RenderTransparent(camera);
    EXPECT_EQ(device.draws.size() % 2, 0u);
    EXPECT_GT(device.draws.size(), 0u);
    EXPECT_EQ(std::memcmp(&device.world.matrix, &camera.modelView.matrix, sizeof(CREMatrix)), 0)
        << "the box restores the caller's camera";
}
} // namespace
