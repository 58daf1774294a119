// The run list, activation, pause and the frame, on a manual clock.
#include "RuntimeFixture.h"

// Each test makes objects under root, sets how they behave, activates them and then drives frames
// with chosen deltas. What happened is read back from the messages the test objects log, so a test
// clears the log when only later events should count.
class RunListTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(rts->Start() == FALSE); // no stored run list yet
    }

    // The behaviour is set before the handle is returned, since activation already asks the object
    // whether it wakes up.
    Handle Make(const char* name, TestBehaviour behaviour = {}, const char* className = "TestObject")
    {
        const Handle object = Create(className, name, root);
        Configure(object, behaviour);
        return object;
    }
    void Activate(const Handle& object) { rts->Activate(root, object, true, true); }
    // One entry per run, in the order of the runs since the log was last cleared. The four
    // characters cut off are the prefix "Run ".
    std::vector<std::string> Runs() const
    {
        std::vector<std::string> runs;
        for (const std::string& text : log.From("Test"))
        {
            if (text.rfind("Run ", 0) == 0)
                runs.push_back(text.substr(4));
        }
        return runs;
    }
};

TEST_F(RunListTest, RunsInAscendingPriorityWithNewcomersAfterTheirEquals)
{
    // Sorted, these give -50 Camera, -40 Gui, -20 Anim, -10 Player, 0 Zero, which differs from the
    // order of activation.
    const int priorities[] = {0, -50, -10, -40, -20};
    const char* names[] = {"Zero", "Camera", "Player", "Gui", "Anim"};
    for (int i = 0; i < 5; ++i)
    {
        TestBehaviour b;
        b.priority = priorities[i];
        Activate(Make(names[i], b));
    }
    // Left at its default priority, this one ties with Zero and has to line up behind it because
    // it was activated later.
    TestBehaviour late;
    Activate(Make("ZeroToo", late));
    Frame(40);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"Camera", "Gui", "Anim", "Player", "Zero", "ZeroToo"}));
}

TEST_F(RunListTest, FrameDeltaIsClampedAndFixedDeltasAreExact)
{
    const GUID deltaId = {0x3407E0E1, 0x4C3B, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
    // The pointer is fetched once and read again after every frame, so the system value has to
    // stay at the same address.
    const DWORD* delta = static_cast<DWORD*>(rts->FindSystemValue(deltaId)->GetDataPtr());
    // Readings no longer move the clock, so a gap is exactly what Advance adds. The gaps are all
    // at least 20 ms, which leaves the frame pacing nothing to wait for.
    clock.SetStepPerRead(0);
    struct Case
    {
        DWORD gap;
        DWORD expected;
    };
    // A measured gap above 500 counts 500; gaps in between count as they are.
    for (const Case c : {Case{2000, 500}, Case{20, 20}, Case{35, 35}})
    {
        const DWORD before = rts->GetTime();
        clock.Advance(c.gap);
        // A delta of 0 makes the frame measure the time since the last one; any other delta is
        // taken as given.
        rts->Run(0);
        EXPECT_EQ(*delta, c.expected) << c.gap;
        EXPECT_EQ(rts->GetTime() - before, c.expected) << c.gap;
    }
    // Only 20 ms pass on the clock, but the frame is told 1000: a fixed delta is neither measured
    // nor cut to 500.
    clock.Advance(20);
    const DWORD before = rts->GetTime();
    rts->Run(1000);
    EXPECT_EQ(rts->GetTime() - before, 1000u);
    EXPECT_EQ(*delta, 1000u);
}

TEST_F(RunListTest, FramesAreAtLeastTwentyMillisecondsApart)
{
    clock.SetStepPerRead(100); // each reading 0.1 ms later
    rts->Run(0);
    const DWORD first = clock.Milliseconds();
    // With 5 ms gone, about 15 are left for the second frame to wait. The check is for at least 20
    // because each reading pushes the clock a little further.
    clock.Advance(5);
    rts->Run(0);
    EXPECT_GE(clock.Milliseconds() - first, 20u);
}

TEST_F(RunListTest, TheWaitForTheNextFrameSleepsInsteadOfPollingAllTheWay)
{
    // The fixture's clock, counting its readings and what it was asked to sleep.
    class CountingClock : public plat::ManualClock
    {
    public:
        explicit CountingClock(DWORD ms) : plat::ManualClock(ms) { SetStepPerRead(100); }
        DWORD Milliseconds() override
        {
            ++reads;
            return plat::ManualClock::Milliseconds();
        }
        void SleepMicroseconds(std::uint64_t us) override
        {
            slept += us;
            plat::ManualClock::SleepMicroseconds(us);
        }
        int reads = 0;
        std::uint64_t slept = 0;
    } counting(clock.Milliseconds());
    // The new clock starts at the old one's time, so the runtime sees no jump. It is a local
    // object, so the fixture's clock must be the source again before this test ends.
    plat::Clock::SetSource(&counting);
    Activate(Make("Runner"));
    rts->Run(0);
    const DWORD first = counting.Milliseconds();
    counting.Advance(5);
    // The counters start again after the first frame, so they cover only the second frame's wait
    // and the reading that follows it.
    counting.reads = 0;
    counting.slept = 0;
    rts->Run(0);
    const DWORD second = counting.Milliseconds();
    plat::Clock::SetSource(&clock);
    EXPECT_GE(second - first, 20u);
    // 15 ms were left: at 0.1 ms a reading, polling all the way would read the clock 150 times.
    EXPECT_GE(counting.slept, 13000u);
    // Sleeping 13 of the 15 ms leaves about 2 ms to poll, which is 20 readings at 0.1 ms each.
    EXPECT_LE(counting.reads, 20);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"Runner", "Runner"}));
}

TEST_F(RunListTest, WakeUpAndFallAsleepChecks)
{
    TestBehaviour never;
    // A wake-up answer of 0 refuses: the object is activated but not put into the run list.
    never.wakeUp = 0;
    const Handle sleeper = Make("Sleeper", never);
    Activate(sleeper);
    EXPECT_FALSE(rts->IsInRunList(sleeper));

    TestBehaviour tired;
    // The wake-up answer is the time until the first check whether to sleep, and a fall-asleep
    // answer of 0 means yes. After 50 ms the check is not due yet; after 50 + 60 = 110 ms it is.
    tired.wakeUp = 100;
    tired.fallAsleep = 0;
    const Handle tiredOne = Make("Tired", tired);
    Activate(tiredOne);
    EXPECT_TRUE(rts->IsInRunList(tiredOne));
    EXPECT_EQ(rts->GetReferenceCount(tiredOne), 1u); // the list's reference
    Frame(50);
    EXPECT_EQ(Runs(), std::vector<std::string>{"Tired"});
    Frame(60); // the check is due: it falls asleep before its run
    EXPECT_EQ(Runs(), std::vector<std::string>{"Tired"});
    EXPECT_FALSE(rts->IsInRunList(tiredOne));
    EXPECT_EQ(rts->GetReferenceCount(tiredOne), 0u);

    // A deactivated object stays listed and is asked to sleep, but never runs.
    TestBehaviour awake;
    awake.wakeUp = 10;
    // An answer other than 0 keeps the object listed. The 40 ms frame below is several times this
    // interval, but asks only once.
    awake.fallAsleep = 10;
    const Handle idle = Make("Idle", awake);
    Activate(idle);
    rts->Deactivate(root, idle, true);
    EXPECT_TRUE(rts->IsInRunList(idle));
    // Cleared after Deactivate, so the counts below show that the frame itself does not deactivate
    // the object a second time.
    log.Clear();
    Frame(40);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(log.Count("FallAsleep Idle"), 1);
    EXPECT_EQ(log.Count("Deactivate Idle"), 0);
}

TEST_F(RunListTest, PauseKeepsGameTimeStillAndPausesWhatOffersIt)
{
    const Handle gui = Make("Gui", {}, "TestPauser");
    const Handle actor = Make("Actor");
    Activate(gui);
    Activate(actor);
    Frame(30);
    const DWORD time = rts->GetTime();
    DWORD flags = 0;
    // GetFlags also stores the flags in the local variable, which therefore keeps the value
    // without the pause bit 0x8 for switching back.
    rts->SetFlags(*rts->GetFlags(&flags) | 0x8);
    log.Clear();
    Frame(30);
    Frame(30);
    EXPECT_EQ(rts->GetTime(), time);
    EXPECT_TRUE(Runs().empty());
    // The pauser is called once in each of the two paused frames, in place of its run; the plain
    // object gets neither call.
    EXPECT_EQ(log.Count("Pause Gui"), 2);
    EXPECT_EQ(log.Count("Pause Actor"), 0);
    rts->SetFlags(flags & ~0x8u);
    Frame(30);
    // The 60 ms asked for while paused are not made up later: only the new frame's 30 ms count.
    EXPECT_EQ(rts->GetTime(), time + 30);
    EXPECT_EQ(Runs().size(), 2u);
}

TEST_F(RunListTest, AnObjectWhoseRunThrowsIsParkedForOneHundredHours)
{
    TestBehaviour broken;
    broken.throwInRun = TRUE;
    const Handle bad = Make("Bad", broken);
    const Handle good = Make("Good");
    Activate(bad);
    Activate(good);
    // The context's name turns up in the exception message; without a context the quotes there
    // stay empty.
    const int context = rts->PushContext("Level");
    Frame(30);
    rts->PopContext(context);
    EXPECT_EQ(log.Count("Exception in 'Level' during Run of object 'Bad'. Object paralyzed for 100 hours.", 2), 1);
    const DWORD parkedAt = rts->GetTime();
    for (int i = 0; i < 3; ++i)
        Frame(1000);
    EXPECT_EQ(log.Count("Run Bad"), 1);
    EXPECT_EQ(log.Count("Run Good"), 4);
    // The parked object is still loaded and still answers for its interfaces.
    ITestProbe* probe = Probe(bad);
    ASSERT_NE(probe, nullptr);
    Release(probe);
    // Its next run lies 360 000 000 ms after the failing one.
    TestBehaviour keepAwake = broken;
    // The next jump in time is almost 100 hours, so the object has to answer with more than 360
    // 000 000 ms when asked to sleep, or it would leave the list before its parked run comes due.
    keepAwake.fallAsleep = 400000000;
    Configure(bad, keepAwake);
    // The three good frames took 3000 ms, so this delta is 359 996 999 and ends 1 ms before the
    // parked run. The Run(1) below reaches it.
    rts->Run(360000000 - (rts->GetTime() - parkedAt) - 1);
    EXPECT_EQ(log.Count("Run Bad"), 1);
    rts->Run(1);
    EXPECT_EQ(log.Count("Run Bad"), 2);
}

TEST_F(RunListTest, AnObjectWhoseFallAsleepCheckThrowsKeepsRunningAndIsNotAskedAgain)
{
    TestBehaviour sleepless;
    // The first check is due after 10 ms, so the 30 ms frame reaches it and it throws.
    sleepless.wakeUp = 10;
    sleepless.throwInFallAsleep = TRUE;
    const Handle object = Make("Sleepless", sleepless);
    Activate(object);
    Frame(30);
    EXPECT_EQ(
        log.Count("Exception in '' during OnFallAsleep of object 'Sleepless'. Object paralyzed for 100 hours.", 2), 1);
    for (int i = 0; i < 3; ++i)
        Frame(1000);
    // Only the check is put off for 100 hours. The object runs in the failing frame and in the
    // three after it, which makes four runs.
    EXPECT_EQ(log.Count("FallAsleep Sleepless"), 1);
    EXPECT_EQ(log.Count("Run Sleepless"), 4);
    EXPECT_TRUE(rts->IsInRunList(object));
}

// Tells which object did what, as an editor would be told.
class RecordingFeedback : public CDummySCOFeedback
{
public:
    void OnActivate(const char* name) override { Note("activate", name); }
    void OnDeactivate(const char* name) override { Note("deactivate", name); }
    void OnAddedToRunList(const char* name) override { Note("added", name); }
    void OnRemovedFromRunList(const char* name) override { Note("removed", name); }
    void OnInstanceCreated(const char* name) override { Note("created", name); }
    void OnInstanceReleased(const char* name) override { Note("released", name); }
    std::vector<std::string> events;

private:
    // A null name is recorded as "-", because adding a null pointer to a string is undefined.
    void Note(const char* what, const char* name) { events.push_back(std::string(what) + " " + (name ? name : "-")); }
};

TEST_F(RunListTest, TheFeedbackHearsOfActivationRunListAndInstances)
{
    RecordingFeedback feedback;
    EXPECT_EQ(rts->SetFeedback(&feedback), &feedback);
    TestBehaviour once;
    once.wakeUp = 10;
    once.fallAsleep = 0;
    const Handle object = Make("Watched", once);
    // The instance left over from Make goes first and its events are dropped, so the activation
    // has to create a new one and "created" opens the list.
    rts->UnloadPendingObjects();
    feedback.events.clear();
    Activate(object);
    Frame(30);
    // By now the frame has taken the object off the run list while it was still active, so
    // "removed" comes before "deactivate". The instance itself goes only with the unload that
    // follows.
    rts->Deactivate(root, object, false);
    rts->UnloadPendingObjects();
    EXPECT_EQ(feedback.events, (std::vector<std::string>{"created Watched", "added Watched", "activate Watched",
                                                         "removed Watched", "deactivate Watched", "released Watched"}));
    // The runtime lives on until TearDown, after this local object is gone, so it must not keep
    // the pointer.
    rts->SetFeedback(nullptr);
}

TEST_F(RunListTest, ADeletedObjectLeavesTheWorldWhenItFallsAsleep)
{
    TestBehaviour once;
    once.wakeUp = 10;
    once.fallAsleep = 0;
    const Handle doomed = Make("Doomed", once);
    Activate(doomed);
    const int before = rts->GetDescriptorCount();
    // Deleting succeeds at once, but the object stays until its last reference goes. The 30 ms
    // frame passes the check at 10 ms, and falling asleep gives up the run list's reference.
    EXPECT_TRUE(rts->DeleteObject(doomed, false));
    EXPECT_TRUE(rts->IsLoaded(doomed)); // the run list still holds it
    Frame(30);
    EXPECT_FALSE(rts->IsLoaded(doomed));
    EXPECT_EQ(rts->GetDescriptorCount(), before - 1);
    EXPECT_TRUE(rts->GetRunList().empty());
    EXPECT_EQ(rts->GetChildCount(root), 0);
}

TEST_F(RunListTest, EditorModeActivatesWithoutWaking)
{
    // Bit 0x1 is editor mode. It has to be set before the activation, which then activates the
    // object without adding it to the run list.
    rts->SetFlags(0x1);
    const Handle object = Make("Edited");
    Activate(object);
    EXPECT_TRUE(rts->IsActive(object));
    EXPECT_FALSE(rts->IsInRunList(object));
    EXPECT_EQ(log.Count("Activate Edited"), 1);
}

// Closing the world unloads first the objects that nothing holds: a chain of objects, each held
// by the one before it, goes link by link once its keeper lets go, whatever the order of the
// descriptors; the keeper, which the run list still holds, goes last.
TEST_F(RunListTest, ClosingTheWorldUnloadsEachObjectOnlyAfterTheOneThatHoldsIt)
{
    constexpr int kLinks = 24;
    std::vector<std::string> expected;
    for (int i = 0; i < kLinks; ++i)
    {
        expected.push_back("Link" + std::to_string(i));
        Make(expected.back().c_str());
    }
    const auto holding = [](const std::string& held)
    {
        TestBehaviour b;
        // copy writes no terminating zero, so the last byte is left out and must already be zero.
        held.copy(b.holds, sizeof b.holds - 1);
        return b;
    };
    // The names are handed out once all links exist: Link0 holds Link1 and so on up to Link22,
    // while Link23 holds nothing.
    for (int i = 0; i + 1 < kLinks; ++i)
        Configure(Named(expected[i].c_str()), holding(expected[i + 1]));
    TestBehaviour keeper = holding("Link0");
    // The keeper drops Link0 while the run list still holds the keeper itself; without that the
    // chain could not start to go before it.
    keeper.letGoWhenDeleted = TRUE;
    Activate(Make("Keeper", keeper));
    expected.push_back("Keeper");

    log.Clear();
    rts->CloseDB();
    std::vector<std::string> unloaded;
    // The order of the "BeforeSave " messages stands for the order of unloading; the prefix is 11
    // characters long.
    for (const std::string& text : log.From("Test"))
    {
        if (text.rfind("BeforeSave ", 0) == 0)
            unloaded.push_back(text.substr(11));
    }
    EXPECT_EQ(unloaded, expected);
    EXPECT_EQ(rts->GetDescriptorCount(), 0);
}
