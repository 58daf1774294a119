// The timer against the object model's fakes: periods, what a firing does to each kind of child,
// the one-shot stop, the console trace, the attribute table and the stored record.
#include "Tickel.h"
#include "TestRts.h"

#include "FakeDescriptor.h"
#include "MemoryStorage.h"
#include "TestObjects.h"

#include <ISCO_Trigger.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A child that is a trigger: it keeps the values pushed to it and counts its firings.
class TriggerChild : public RtsObject, public ISCO_Trigger
{
public:
    TriggerChild() : RtsObject(NewGuid(), NewGuid(), nullptr) {}
    std::vector<DWORD> pushed;
    std::vector<DATATYPEID> types;
    int triggered = 0;

    bool QueryInterface(DWORD id, void** out) override
    {
        // Only the trigger interface is added here; the other ids are answered by RtsObject.
        // Answering this id is what sets this child apart from a PlainObject, which gets switched
        // instead.
        if (id == ID_ISCO_Trigger)
            return OfferInterface(static_cast<ISCO_Trigger*>(this), out);
        return RtsObject::QueryInterface(id, out);
    }
    bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) override
    {
        return RtsObject::GetAttributeInfo(index, out, className, withBases);
    }
    void ReleaseInterface() override { RtsObject::ReleaseInterface(); }
    void PushTriggerData(DATATYPEID type, void* data) override
    {
        // The type is kept beside the value so that a test can check both. Four bytes are copied
        // whatever the type says, which fits the DT_DWORD count that the timer pushes.
        types.push_back(type);
        DWORD value = 0;
        std::memcpy(&value, data, sizeof(value));
        pushed.push_back(value);
    }
    void DoTrigger() override { ++triggered; }
};

// The random source is a plain function pointer and can't carry state, so the next value to draw
// is passed to ScriptedRandom through this variable.
int s_iNextRandom = 0;
int ScriptedRandom()
{
    return s_iNextRandom;
}

// Holds one timer in a fake runtime whose clock the test moves by hand. Nothing runs by itself: a
// period starts, and a firing happens, only in a call to Run.
class TickelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        timer = std::make_unique<Tickel>(NewGuid(), CLSID_Tickel, &descriptor);
        // The fake runtime passes activations on but leaves this flag alone, so the tests set it
        // by hand whenever the timer's active state matters.
        descriptor.active = 1;
        rts.Track(timer.get(), "timer");
    }
    // The random source is static and would outlive the test, so the built-in generator is put
    // back after each one.
    void TearDown() override { Tickel::SetRandomSource(nullptr); }

    void AddChild(RtsObject* child, const char* name)
    {
        // Tracking gives the child its name in the recorded switches and lets the fake runtime
        // pass calls on to it. Children added one after another are fired in that same order.
        rts.Track(child, name);
        timer->InsertAfter(nullptr, child->GetHandle());
    }
    template <typename T> void Set(const char* attribute, T value)
    {
        Attribute row{};
        for (DWORD i = 0; timer->GetAttributeInfo(i, &row, nullptr, false); ++i)
            if (std::strcmp(row.name, attribute) == 0)
            {
                ASSERT_TRUE(row.set(timer.get(), &value));
                return;
            }
        FAIL() << attribute;
    }
    // Runs the timer at the given game time.
    void RunAt(DWORD time)
    {
        // The runtime's clock and the argument of Run are kept equal, so the timer sees one time
        // whichever of them it reads.
        rts.time = time;
        EXPECT_EQ(timer->Run(time), 0u);
    }
    // Activation at 0, the period set up at 0, then firings at every interval after the frame
    // that follows each firing (frames 1 ms apart around the firings).
    void FireTimes(int firings, DWORD interval)
    {
        // With two firings and an interval of 1000 the runs come at 0, 999, 1000, 1001, 2000, 2001
        // and 2002. The firings are at 1000 and 2001, since the second period starts at the run at
        // 1001.
        timer->Activate(Handle(), 0);
        RunAt(0);
        DWORD start = 0;
        for (int i = 0; i < firings; ++i)
        {
            // A run one millisecond early gives a premature firing the chance to show up as an
            // extra entry in the recorded calls.
            RunAt(start + interval - 1);
            RunAt(start + interval);
            start += interval + 1;
            RunAt(start);
        }
    }

    // Members are destroyed in reverse order, so the timer goes first, while its descriptor and
    // the runtime still exist. Keep it declared last.
    TestRts rts;
    FakeDescriptor descriptor;
    std::unique_ptr<Tickel> timer;
};

TEST_F(TickelTest, RandomPeriodsLieBetweenTheMinimumAndTheMinimumPlusTheSpread)
{
    struct Case
    {
        DWORD minimum, maximum;
        int drawn;
        DWORD period;
    };
    // The period is the minimum plus the size of the drawn value modulo the spread, where the
    // spread is the distance between the two limits. For 1000 and 2000, a draw of 999 gives 1999,
    // a draw of 1000 wraps to 1000, and -7 counts as 7. Swapped limits still add to the minimum:
    // 3000 and 1000 have a spread of 2000, so 1999 gives 4999. Equal limits leave no spread, and
    // the period is the minimum itself.
    const Case cases[] = {
        {1000, 2000, 0, 1000},    {1000, 2000, 999, 1999},  {1000, 2000, 1000, 1000},  {1000, 2000, -7, 1007},
        {3000, 1000, 1999, 4999}, {3000, 1000, 2000, 3000}, {1500, 1500, 12345, 1500}, {0, 100000, 99999, 99999},
    };
    Tickel::SetRandomSource(&ScriptedRandom);
    for (const Case& c : cases)
    {
        Tickel t(NewGuid(), CLSID_Tickel, &descriptor);
        bool random = true;
        DWORD minimum = c.minimum, maximum = c.maximum;
        t.SetRandom(&random);
        t.SetMinRandomInterval(&minimum);
        t.SetMaxRandomInterval(&maximum);
        s_iNextRandom = c.drawn;
        // A new timer sets up its period in its first run, even without an activation, so one run
        // is enough to draw the value.
        t.Run(500);
        EXPECT_EQ(t.GetCurrentInterval(), c.period) << c.minimum << ".." << c.maximum << " drawn " << c.drawn;
    }
}

TEST_F(TickelTest, TheBuiltInGeneratorStaysWithinTheRandomRange)
{
    bool random = true;
    timer->SetRandom(&random);
    for (int i = 0; i < 200; ++i)
    {
        // The deactivation makes the next run start a new period. Without it the clock would stand
        // still inside the first period and the loop would check one draw 200 times.
        timer->Deactivate(Handle(), 0);
        timer->Run(0);
        EXPECT_GE(timer->GetCurrentInterval(), 1000u);
        // The upper limit is exclusive: a spread of 1000 leaves a remainder of at most 999.
        EXPECT_LT(timer->GetCurrentInterval(), 2000u);
    }
}

TEST_F(TickelTest, FiringsSwitchChildrenByToggleAndDoActivate)
{
    struct Case
    {
        bool toggle, doActivate;
        const char* sequence; // one letter per firing
    };
    // DoActivate gives the action of the first firing, and Toggle decides whether the later ones
    // alternate or repeat it.
    const Case cases[] = {
        {true, true, "ADAD"},
        {true, false, "DADA"},
        {false, true, "AAAA"},
        {false, false, "DDDD"},
    };
    for (const Case& c : cases)
    {
        rts.switches.clear();
        FakeDescriptor d;
        d.active = 1;
        Tickel t(NewGuid(), CLSID_Tickel, &d);
        rts.Track(&t, "timer");
        PlainObject lamp;
        rts.Track(&lamp, "lamp");
        t.InsertAfter(nullptr, lamp.GetHandle());
        bool toggle = c.toggle, doActivate = c.doActivate;
        t.SetToggle(&toggle);
        t.SetDoActivate(&doActivate);
        // The timer goes through AfterLoad with its settings in place, as a loaded object would,
        // and the first firing must still follow DoActivate.
        t.AfterLoad();
        t.Activate(Handle(), 0);
        t.Run(0);
        DWORD start = 0;
        std::string seen;
        for (int i = 0; i < 4; ++i)
        {
            // One millisecond before the end of the period there must be just one switch for each
            // earlier firing.
            t.Run(start + 999);
            EXPECT_EQ(rts.switches.size(), std::size_t(i)) << "fired early";
            t.Run(start + 1000);
            // The next period counts from the run after the firing, here 20 ms later, and not from
            // the firing itself. The four firings therefore come at 1000, 2020, 3040 and 4060.
            start += 1020;
            t.Run(start);
        }
        for (const std::string& s : rts.switches)
        {
            EXPECT_EQ(s.substr(1), " lamp");
            seen += s[0];
        }
        EXPECT_EQ(seen, c.sequence) << "toggle " << c.toggle << " doActivate " << c.doActivate;
        EXPECT_EQ(t.GetFiringCount(), 4);
        // Both objects end with this pass while rts lives on, so they are taken out of it first.
        // The next case tracks new ones under the same names.
        rts.Remove(t.GetHandle());
        rts.Remove(lamp.GetHandle());
    }
}

TEST_F(TickelTest, TriggerChildrenGetTheRunningCountAndAreNeverSwitched)
{
    TriggerChild trigger;
    PlainObject lamp;
    AddChild(&trigger, "trigger");
    AddChild(&lamp, "lamp");
    FireTimes(3, 1000);
    EXPECT_EQ(trigger.pushed, (std::vector<DWORD>{1, 2, 3}));
    EXPECT_EQ(trigger.types, (std::vector<DATATYPEID>{DT_DWORD, DT_DWORD, DT_DWORD}));
    EXPECT_EQ(trigger.triggered, 3);
    // The list names the lamp alone: the trigger received its count and was neither activated nor
    // deactivated.
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"A lamp", "A lamp", "A lamp"}));
    // Every interface taken for a trigger was given back.
    EXPECT_EQ(trigger.GetRefCount(), 0u);

    // A new activation counts from 1 again.
    FireTimes(1, 1000);
    // The value would be 4 if the count ran on across activations.
    EXPECT_EQ(trigger.pushed.back(), 1u);
}

TEST_F(TickelTest, AOneShotTimerSwitchesItsChildrenThenDeactivatesItselfInTheSameRun)
{
    PlainObject first, second;
    AddChild(&first, "first");
    AddChild(&second, "second");
    bool oneShot = true;
    timer->SetOneShot(&oneShot);
    // An active one-shot timer answers 1000 here, where a repeating one answers 0. Once it is no
    // longer active it answers 0 too.
    EXPECT_EQ(timer->OnFallAsleep(), 1000u);
    timer->Activate(Handle(), 0);
    RunAt(0);
    RunAt(1000);
    // The timer's own deactivation comes last, so both children are served before it stops, all
    // within the run at 1000.
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"A first", "A second", "D timer"}));
    // The fake runtime calls the timer's Deactivate but doesn't clear the active flag, so the test
    // does what the real runtime would have done.
    descriptor.active = 0;
    EXPECT_EQ(timer->OnFallAsleep(), 0u);

    // Activated again, it starts over with a fresh period.
    descriptor.active = 1;
    rts.switches.clear();
    timer->Activate(Handle(), 5000);
    RunAt(5000);
    // The period counts from the run at 5000, so 5999 is still too early and 6000 fires.
    RunAt(5999);
    EXPECT_TRUE(rts.switches.empty());
    RunAt(6000);
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"A first", "A second", "D timer"}));
}

TEST_F(TickelTest, ARepeatingTimerLetsTheRuntimePutItToSleep)
{
    EXPECT_EQ(timer->OnFallAsleep(), 0u);
}

TEST_F(TickelTest, AfterADeactivationTheNextRunStartsAFreshPeriod)
{
    PlainObject lamp;
    AddChild(&lamp, "lamp");
    timer->Activate(Handle(), 0);
    RunAt(0);
    // The 900 ms already waited are dropped. The run at 1000, which would have ended the first
    // period, starts a new one that ends at 2000.
    timer->Deactivate(Handle(), 900);
    RunAt(1000); // a new period from 1000
    EXPECT_TRUE(rts.switches.empty());
    RunAt(1999);
    EXPECT_TRUE(rts.switches.empty());
    RunAt(2000);
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"A lamp"}));
}

TEST_F(TickelTest, ThePeriodSurvivesTheWrapOfTheGameTime)
{
    PlainObject lamp;
    AddChild(&lamp, "lamp");
    timer->Activate(Handle(), 0);
    // This time is 256 ms before the 32-bit clock wraps. 0x2E7 is 743, which makes 999 ms in all,
    // and 0x2E8 makes the full 1000. The unsigned difference of the two times gives the right age
    // across the wrap, whereas comparing with a precomputed end time would not.
    RunAt(0xFFFFFF00u);
    RunAt(0x000002E7u); // 999 ms later
    EXPECT_TRUE(rts.switches.empty());
    RunAt(0x000002E8u);
    EXPECT_EQ(rts.switches, (std::vector<std::string>{"A lamp"}));
}

TEST_F(TickelTest, TheConsoleTracesActivationsAndFiringsAndCutsLongNames)
{
    PlainObject lamp, longNamed;
    AddChild(&lamp, "lamp");
    const std::string longName(300, 'n');
    AddChild(&longNamed, longName.c_str());
    timer->OnOpen();
    // The console carries the object's name, so the name is also the key under which all later
    // lines arrive.
    EXPECT_EQ(rts.console.calls, (std::vector<std::string>{"Open timer 128 128", "Clear timer", "Cursor timer 0 0"}));
    timer->Activate(Handle(), 42);
    RunAt(100);
    RunAt(1100);
    timer->Deactivate(Handle(), 1234);
    ASSERT_EQ(rts.console.lines.size(), 4u);
    // The time is right-aligned in eight columns, so 42 gets six leading spaces and 1100 gets
    // four.
    EXPECT_EQ(rts.console.lines[0], "timer|      42 ::Activate");
    EXPECT_EQ(rts.console.lines[1], "timer|    1100: activating lamp");
    // The text is cut at 255 characters, not counting the "timer|" that the fake puts in front.
    // The time and "activating " take 21 of them, which leaves 234 of the 300 letters.
    EXPECT_EQ(rts.console.lines[2].size(), std::string("timer|").size() + 255);
    EXPECT_EQ(rts.console.lines[2].substr(0, 30), "timer|    1100: activating nnn");
    EXPECT_EQ(rts.console.lines[3], "timer|    1234 ::DeActivate");
}

TEST_F(TickelTest, TheAttributeTableNamesEightRowsThenTheBaseRows)
{
    struct Row
    {
        const char* name;
        DATATYPEID type;
        bool flags;
    };
    // The order matters, because callers address rows by index. Activate is the one row with both
    // flags off.
    const Row rows[] = {{"Interval", DT_DWORD, true},
                        {"MinRandomInterval", DT_DWORD, true},
                        {"MaxRandomInterval", DT_DWORD, true},
                        {"Random", DT_BOOL, true},
                        {"Toggle", DT_BOOL, true},
                        {"OneShot", DT_BOOL, true},
                        {"DoActivate", DT_BOOL, true},
                        {"Activate", DT_BOOL, false}};
    char className[64] = {};
    Attribute row{};
    for (DWORD i = 0; i < std::size(rows); ++i)
    {
        ASSERT_TRUE(timer->GetAttributeInfo(i, &row, className, true));
        EXPECT_STREQ(className, "Tickel");
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_EQ(row.type, rows[i].type);
        EXPECT_EQ(row.count, 1u);
        EXPECT_EQ(row.flag1, rows[i].flags);
        EXPECT_EQ(row.copy, rows[i].flags);
        EXPECT_TRUE(row.convert);
    }
    // Index 8 is the first one past the timer's own rows. It is refused without the bases and
    // gives the first base row with them, the same row that GetParentAttr numbers 0.
    EXPECT_FALSE(timer->GetAttributeInfo(8, &row, className, false));
    ASSERT_TRUE(timer->GetAttributeInfo(8, &row, className, true));
    EXPECT_STREQ(row.name, "ObjectPos");
    ASSERT_TRUE(timer->GetParentAttr(0, &row, className));
    EXPECT_STREQ(row.name, "ObjectPos");

    // Defaults as a new object has them.
    DWORD value = 0;
    bool flag = false;
    timer->GetInterval(&value);
    EXPECT_EQ(value, 1000u);
    timer->GetMaxRandomInterval(&value);
    EXPECT_EQ(value, 2000u);
    timer->GetDoActivate(&flag);
    EXPECT_TRUE(flag);
    timer->GetActivate(&flag);
    EXPECT_FALSE(flag);
}

// Every value set here differs from the default of a new timer, so an attribute left out of the
// copy would be noticed. Activate is copied as well, although its row has the copy flag off.
TEST_F(TickelTest, ACopyTakesEveryOwnAttribute)
{
    Tickel copy(NewGuid(), CLSID_Tickel, nullptr);
    // OnCopyObject is given a handle and no pointer, so the copy has to be known to the fake
    // runtime.
    rts.Track(&copy, "copy");
    DWORD interval = 250, minimum = 10, maximum = 20;
    bool on = true;
    timer->SetInterval(&interval);
    timer->SetMinRandomInterval(&minimum);
    timer->SetMaxRandomInterval(&maximum);
    timer->SetRandom(&on);
    timer->SetToggle(&on);
    timer->SetOneShot(&on);
    timer->SetActivate(&on);
    bool off = false;
    timer->SetDoActivate(&off);
    Handle target = copy.GetHandle();
    ASSERT_TRUE(timer->OnCopyObject(target));
    DWORD value = 0;
    bool flag = false;
    copy.GetInterval(&value);
    EXPECT_EQ(value, 250u);
    copy.GetMinRandomInterval(&value);
    EXPECT_EQ(value, 10u);
    copy.GetMaxRandomInterval(&value);
    EXPECT_EQ(value, 20u);
    for (auto get : {&Tickel::GetRandom, &Tickel::GetToggle, &Tickel::GetOneShot, &Tickel::GetActivate})
    {
        // The flag is cleared on each pass, so that a getter that writes nothing can't pass on the
        // value of the one before.
        flag = false;
        (copy.*get)(&flag);
        EXPECT_TRUE(flag);
    }
    copy.GetDoActivate(&flag);
    EXPECT_FALSE(flag);
}

TEST_F(TickelTest, InterfacesAndTheBoxAroundThePosition)
{
    _CCoordSystem<float> pos;
    pos.m_Translation = _Point3<float>(10, 20, 30);
    timer->SetPos(pos);
    void* part = nullptr;
    ASSERT_TRUE(timer->QueryInterface(ID_ISCO_BoundingBox, &part));
    auto* box = static_cast<ISCO_BoundingBox*>(part);
    _Point3<float> min, max, centre;
    float radius = 0;
    box->GetBBox(&min, &max);
    box->GetBSphere(&centre, &radius);
    // Each side lies 16 units from the position, so x = 10 gives -6 and 26. The sphere has the
    // same 16 as its radius and does not reach the corners of the box.
    EXPECT_EQ(min, _Point3<float>(-6, 4, 14));
    EXPECT_EQ(max, _Point3<float>(26, 36, 46));
    EXPECT_EQ(centre, pos.m_Translation);
    EXPECT_EQ(radius, 16.0f);
    box->ReleaseInterface();
    EXPECT_TRUE(timer->QueryInterface(ID_ISCO_SzenarixFeedback, nullptr));
    EXPECT_FALSE(timer->QueryInterface(ID_ISCO_Trigger, nullptr));
    EXPECT_TRUE(timer->IsPosValid());
    // A deleted object refuses even an interface that it has, and it sets the caller's pointer to
    // null instead of leaving the old one in place.
    descriptor.deleted = true;
    EXPECT_FALSE(timer->QueryInterface(ID_ISCO_BoundingBox, &part));
    EXPECT_EQ(part, nullptr);
}

TEST_F(TickelTest, TheRecordKeepsItsLayoutAndReadsBackByteForByte)
{
    // Four different bytes show the byte order in the record: 4, 3, 2, 1, the lowest first.
    DWORD interval = 0x01020304;
    bool on = true;
    timer->SetInterval(&interval);
    timer->SetOneShot(&on);
    timer->Activate(Handle(), 0);
    RunAt(77); // the period starts at 77
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(timer->Serialize(&out), 1);
    const std::vector<BYTE>& bytes = out.Bytes();
    // Version, six 4-byte words, eight flags, the firing count, then the base part.
    ASSERT_GT(bytes.size(), 4u + 24 + 8 + 4);
    // After the version come the interval, the minimum of 1000 (0xE8, 3), the maximum of 2000
    // (0xD0, 7), the stored word, the current interval and the period start of 77. The flags and a
    // firing count of 0 fill the 40 bytes.
    const BYTE head[] = {1, 0, 0, 0, 4,  3, 2, 1, 0xE8, 3, 0, 0, 0xD0, 7, 0, 0, 0, 0, 0, 0,
                         4, 3, 2, 1, 77, 0, 0, 0, 0,    0, 1, 1, 1,    0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + sizeof(head)),
              std::vector<BYTE>(head, head + sizeof(head)));

    Tickel loaded(NewGuid(), CLSID_Tickel, nullptr);
    MemoryStorage in(bytes);
    ASSERT_EQ(loaded.Serialize(&in), 1);
    MemoryStorage again;
    again.Open(nullptr, 0);
    ASSERT_EQ(loaded.Serialize(&again), 1);
    // Comparing the rewritten bytes also covers the base part and the fields that have no getter.
    EXPECT_EQ(again.Bytes(), bytes);

    // Another version, or a record cut short within the timer's fields, is refused.
    std::vector<BYTE> version2 = bytes;
    version2[0] = 2;
    MemoryStorage wrongVersion(version2);
    EXPECT_EQ(loaded.Serialize(&wrongVersion), 0);
    // The cuts fall inside the version (3), the minimum interval (10), the flags (30) and the
    // firing count (38), so each group of fields has to notice a short read.
    for (std::size_t cut : {std::size_t(3), std::size_t(10), std::size_t(30), std::size_t(38)})
    {
        MemoryStorage shortRecord(std::vector<BYTE>(bytes.begin(), bytes.begin() + cut));
        EXPECT_EQ(loaded.Serialize(&shortRecord), 0) << cut;
    }
}

TEST_F(TickelTest, TheFactoryNamesTheClass)
{
    TickelFactory factory;
    EXPECT_STREQ(factory.GetClassName(), "Tickel");
    EXPECT_EQ(factory.GetClassGUID(), CLSID_Tickel);
    EXPECT_EQ(factory.GetSCOVersion().GetVersion(), 1);
    EXPECT_STREQ(factory.GetSCOGroup(0), "Logical");
    EXPECT_EQ(factory.GetSCOGroup(1), nullptr);
    MemoryStorage out;
    out.Open(nullptr, 0);
    ASSERT_EQ(factory.Serialize(&out), 1);
    EXPECT_EQ(out.Bytes(), (std::vector<BYTE>{1, 0, 0, 0}));
    // Unlike the timer's own record, the factory's record is accepted with a version it does not
    // know, here 9.
    MemoryStorage in(std::vector<BYTE>{9, 0, 0, 0});
    EXPECT_EQ(factory.Serialize(&in), 1);
    std::unique_ptr<RtsObject> made(factory.New(NewGuid(), CLSID_Tickel, nullptr));
    EXPECT_NE(dynamic_cast<Tickel*>(made.get()), nullptr);
}
} // namespace
