// The motion master replaying a command text on its slave step by step through the slave's
// callbacks, its end activator, restarts, recording keys into commands, and the attributes.
#include "TakterFixture.h"

#include "MemoryStorage.h"

#include <string>

namespace
{
class ReplayTest : public TakterTest
{
protected:
    // The master is made inactive first because SetData on an active master restarts the replay at
    // once. The commands would otherwise be sent by SetData and again by the activation.
    void Start(const char* data)
    {
        rts.SetActive(master.GetHandle(), false);
        master.SetData(data);
        rts.Activate(Handle(), master.GetHandle(), true, true);
    }
    bool Active() { return rts.IsActive(master.GetHandle()); }
};
} // namespace

// Activation takes the slave over from its previous master, remembers that master and sends the
// first command. One command follows per reported stop. The stop after RUN finds no text left: the
// master goes inactive, activates the end activator and hands the slave back to the master it took
// it from.
TEST_F(ReplayTest, EachStopOfTheSlaveSendsTheNextCommandAndTheEndActivatesTheEndActivatorOnce)
{
    ASSERT_TRUE(slave.Lock(previous.GetHandle().ToSCO()));
    Start("WALK;RUN");
    EXPECT_TRUE(HeldBy(master));
    EXPECT_EQ(master.LastMaster(), previous.GetHandle());
    EXPECT_EQ(Calls(), "Walk(1)");
    slave.ReportStop();
    EXPECT_EQ(Calls(), "Walk(1) Run(1)");
    EXPECT_TRUE(Active());
    EXPECT_EQ(rts.Count(rts.activations, "finish"), 0);
    // The call after the last command finds the end.
    slave.ReportStop();
    EXPECT_FALSE(Active());
    EXPECT_EQ(rts.Count(rts.activations, "finish"), 1);
    EXPECT_TRUE(master.EndActivatorCalled());
    EXPECT_TRUE(HeldBy(previous));
    // The slave is not ours any more; an inactive master sends nothing.
    master.OnMotionStopped(slave.GetHandle());
    EXPECT_FALSE(master.OnMotionLooped(slave.GetHandle()));
    EXPECT_EQ(Calls(), "Walk(1) Run(1)");
    EXPECT_EQ(rts.Count(rts.activations, "finish"), 1);
}

// No stop is reported here; the loop report alone brings the second command.
TEST_F(ReplayTest, ALoopOfTheSlaveStepsTheReplayLikeAStop)
{
    Start("SNEAK;[Wave]");
    EXPECT_TRUE(slave.ReportLoop());
    EXPECT_EQ(Calls(), "Sneak(1) SetPhase(Wave,1)");
}

// A turn does not wait for a callback, so activation runs through both turns and halts at WALK,
// the first command that does wait. The second heading is -1.5708 and not 0 because the fake slave
// still faces 0 after the first Turn call.
TEST_F(ReplayTest, ATurnSendsTheNextCommandAtOnce)
{
    Start("TURNR(90,45);TURNR(-90,45);WALK;RUN");
    EXPECT_EQ(Calls(), "Turn(1.5708,2000) Turn(-1.5708,2000) Walk(1)");
    slave.ReportStop();
    EXPECT_EQ(Calls(), "Turn(1.5708,2000) Turn(-1.5708,2000) Walk(1) Run(1)");
}

// A command that is not recognised is reported and used up, but the replay does not go on to the
// next one by itself. It takes one stop each to get past BOGUS and TURNA(90,0), and a third to
// reach RUN.
TEST_F(ReplayTest, UnknownAndMalformedCommandsAreReportedAndStopNothing)
{
    Start("WALK;BOGUS;TURNA(90,0);RUN");
    slave.ReportStop();
    EXPECT_TRUE(rts.Said("2 Takter::Run: Command 'BOGUS' not found"));
    slave.ReportStop();
    EXPECT_TRUE(rts.Said("2 Takter::Run: Command 'TURNA(90,0)' not found"));
    slave.ReportStop();
    EXPECT_EQ(Calls(), "Walk(1) Run(1)");

    // A malformed token does not move the replay: every callback meets it again.
    slave.calls.clear();
    rts.messages.clear();
    // WALK uses up one semicolon and leaves ";;RUN", which cannot be scanned. Each of the two
    // stops logs two messages, one for the failed scan and one for the empty command that is
    // looked up after it. The master stays active and keeps waiting.
    Start("WALK;;;RUN");
    slave.ReportStop();
    slave.ReportStop();
    EXPECT_EQ(rts.Count(rts.messages, "2 Takter::Run: Data is not correct"), 2);
    EXPECT_EQ(rts.Count(rts.messages, "2 Takter::Run: Command '' not found"), 2);
    EXPECT_EQ(Calls(), "Walk(1)");
    EXPECT_TRUE(Active());
}

// R_STOP ends the replay as if the text were finished: the position jumps to its end and RUN is
// not sent. R_START goes back to the beginning and sends the first command within the same
// callback, so three stops add three walks to the one from the activation.
TEST_F(ReplayTest, StopEndsTheReplayAndStartLoopsItActivatingTheEndActivatorEachPass)
{
    Start("WALK;R_STOP;RUN");
    slave.ReportStop();
    EXPECT_FALSE(Active());
    EXPECT_EQ(rts.Count(rts.activations, "finish"), 1);
    EXPECT_EQ(master.ReplayPos(), static_cast<int>(std::strlen(master.Data())));
    EXPECT_EQ(Calls(), "Walk(1)");

    slave.calls.clear();
    rts.activations.clear();
    Start("WALK;R_START");
    for (int pass = 1; pass <= 3; ++pass)
    {
        slave.ReportStop();
        EXPECT_EQ(rts.Count(rts.activations, "finish"), pass);
    }
    EXPECT_EQ(Calls(), "Walk(1) Walk(1) Walk(1) Walk(1)");
    EXPECT_TRUE(Active());
}

// A text without a command that waits would restart endlessly within one call. The replay
// therefore ends with a message when a pass comes back to R_START without having waited.
// TURNR(10,10) is sent twice, once before and once after the first restart, and the end activator
// is still activated just once.
TEST_F(ReplayTest, ARestartWithNothingToWaitForEndsTheReplay)
{
    const struct
    {
        const char* data;
        // When set, the slave calls the master back from inside the motion call, so WALK leaves
        // nothing to wait for either.
        bool stopsAtOnce;
        const char* calls;
    } cases[] = {
        {"R_START", false, ""},
        {"TURNR(10,10);R_START", false, "Turn(0.1745,1000) Turn(0.1745,1000)"},
        // A slave that reports its stop inside the motion call.
        {"WALK;R_START", true, "Walk(1) Walk(1)"},
    };
    for (const auto& c : cases)
    {
        slave.calls.clear();
        slave.stopsAtOnce = c.stopsAtOnce;
        rts.activations.clear();
        rts.messages.clear();
        Start(c.data);
        EXPECT_EQ(Calls(), c.calls) << c.data;
        EXPECT_FALSE(Active()) << c.data;
        EXPECT_EQ(rts.Count(rts.activations, "finish"), 1) << c.data;
        EXPECT_TRUE(rts.Said("2 Takter::Run: Replay restarts without a command to wait for")) << c.data;
        EXPECT_FALSE(HeldBy(master)) << c.data;
    }
}

// Every stop arrives while the master is still sending the command it belongs to. The commands
// must still come out once each and in order, and the whole text has been played by the time Start
// returns.
TEST_F(ReplayTest, ASlaveThatStopsAtOnceGetsItsCommandsInOrderWithoutRecursion)
{
    slave.stopsAtOnce = true;
    Start("WALK;RUN;[Wave];JUMPUP");
    EXPECT_EQ(Calls(), "Walk(1) Run(1) SetPhase(Wave,1) JumpUp(1)");
    EXPECT_FALSE(Active());
    EXPECT_EQ(rts.Count(rts.activations, "finish"), 1);
}

TEST_F(ReplayTest, ActivationWithoutAUsableSlaveIsReported)
{
    // The slave refuses the master's lock, so activation reports the failure and sends no command.
    slave.refuseLock = true;
    Start("WALK");
    EXPECT_TRUE(rts.Said("1 Takter::Activate: SlaveAccess failed1"));
    EXPECT_TRUE(slave.calls.empty());

    MotionSlave plain;
    plain.hasMotion = false;
    rts.Add(&plain, "statue");
    Takter other{CGUID::Create(), CLSID_Takter, nullptr};
    rts.Add(&other, "noSlave");
    rts.Activate(Handle(), other.GetHandle(), true, true);
    EXPECT_TRUE(rts.Said("2 Takter::Activate: noSlave - No Slave found"));

    // Only slaves are taken.
    tagSCO notASlave = previous.GetHandle().ToSCO();
    // Another master is registered but is no slave. Refusing it leaves the slave handle null.
    EXPECT_FALSE(other.SetSlaveCharacter(&notASlave));
    EXPECT_TRUE(rts.Said("1 Takter::SetSlaveCharacter: noSlave - Slave-Interface failure"));
    EXPECT_TRUE(other.SlaveCharacter().IsNull());

    // A slave that lost its motion interface is reported at its callback.
    tagSCO statue = plain.GetHandle().ToSCO();
    // Having no motion interface does not keep a slave from being set; that is found out when the
    // master wants to use it.
    ASSERT_TRUE(other.SetSlaveCharacter(&statue));
    // Sets the active state without calling the master's Activate, so that the callbacks get past
    // the check for an active master and reach the one for the motion interface.
    rts.SetActive(other.GetHandle(), true);
    EXPECT_FALSE(other.OnMotionLooped(plain.GetHandle()));
    EXPECT_TRUE(rts.Said("2 Takter::OnMotionLooped: Slave has no MotionInterface(use Kinetra or Figurant)"));
    other.OnMotionStopped(plain.GetHandle());
    EXPECT_TRUE(rts.Said("2 Takter::OnMotionStopped: Slave has no MotionInterface(use Kinetra or Figurant)"));
}

// New data on an active master starts from its beginning without waiting for a stop, so Crawl
// follows Run directly. The long text is set on an inactive master, which stores it and sends
// nothing.
TEST_F(ReplayTest, NewDataRestartsAnActiveReplayAtOnceAndALongTextIsCut)
{
    Start("WALK;RUN");
    slave.ReportStop();
    master.SetData("CRAWL");
    EXPECT_EQ(Calls(), "Walk(1) Run(1) Crawl(1)");
    const std::string longText(300, 'A');
    rts.SetActive(master.GetHandle(), false);
    master.SetData(longText.c_str());
    EXPECT_EQ(std::strlen(master.Data()), 255u);
    // The escape is the single Latin-1 byte of the umlaut. It ends before the "n", which is no
    // hexadecimal digit.
    EXPECT_TRUE(rts.Said("1 SetString256: String l\xE4nger als 255 Zeichen"));
    EXPECT_EQ(master.ReplayPos(), 0);
}

// Run reads the events of the frame and appends the bound command of each released key, with
// semicolons between them. Key presses and mouse clicks are passed over. 0x11F has the low byte
// 0x1F, which is 31 and so the key S. A key without a binding is reported and does not stop the
// ones after it. Commands are written down, not carried out: R_START ends up as plain text and the
// slave gets no call.
TEST_F(ReplayTest, RecordModeTurnsKeyReleasesIntoCommandText)
{
    FakeInput input;
    rts.device = &input;
    bool on = true;
    master.SetRecordMode(&on);
    // Recording needs the slave to be held by this master, so the lock is taken by hand instead of
    // through an activation.
    ASSERT_TRUE(slave.Lock(master.GetHandle().ToSCO()));
    input.KeyUp(30); // A
    input.KeyDown(31);
    input.Click();
    input.KeyUp(47);    // V, not bound
    input.KeyUp(0x11F); // S: only the low byte counts
    input.KeyUp(16);    // Q
    EXPECT_EQ(master.Run(4711), 0u);
    EXPECT_STREQ(master.Data(), "WALK;WALKBACK;R_START");
    EXPECT_TRUE(rts.Said("2 Takter::Run: Key 'V' not bound"));
    ASSERT_EQ(input.times.size(), 1u);
    EXPECT_EQ(input.times[0], 4711u);
    EXPECT_TRUE(slave.calls.empty());

    // Without record mode, or without holding the slave, nothing is read.
    bool off = false;
    master.SetRecordMode(&off);
    EXPECT_EQ(master.Run(4712), 0u);
    master.SetRecordMode(&on);
    ASSERT_TRUE(slave.Unlock(master.GetHandle().ToSCO()));
    EXPECT_EQ(master.Run(4713), 0u);
    // The count of reads is still one, so neither of the two calls in between asked the device.
    EXPECT_EQ(input.times.size(), 1u);
    ASSERT_TRUE(slave.Lock(master.GetHandle().ToSCO()));
    slave.hasMotion = false;
    // A slave without a motion interface makes Run return 2000 instead of 0.
    EXPECT_EQ(master.Run(4714), 2000u);
    EXPECT_TRUE(rts.Said("2 Takter::Run: Slave has no MotionInterface(use Kinetra or Figurant)"));
}

// A command needs room for its separator and the terminating zero in the 256-byte text. 250
// characters plus ";SNEAK" and the zero make 257, so the command is refused and the text stays as
// it was. 249 plus ";WALK" and the zero make 255, which fits.
TEST_F(ReplayTest, ARecordedCommandThatDoesNotFitIsRefused)
{
    FakeInput input;
    rts.device = &input;
    bool on = true;
    master.SetRecordMode(&on);
    ASSERT_TRUE(slave.Lock(master.GetHandle().ToSCO()));
    input.KeyUp(33); // F = SNEAK, 5 characters
    master.SetData(std::string(250, 'X').c_str());
    master.Run(1);
    EXPECT_TRUE(rts.Said("2 Takter::Run: Buffer full"));
    EXPECT_EQ(std::strlen(master.Data()), 250u);
    // The fake device hands out its list again on each read, so the old key has to be removed
    // first.
    input.events.clear();
    input.KeyUp(30); // A = WALK
    master.SetData(std::string(249, 'X').c_str());
    master.Run(2);
    EXPECT_EQ(std::strlen(master.Data()), 254u);
    EXPECT_STREQ(master.Data() + 249, ";WALK");
}

// With record mode on, a command sent is followed by SetPause(0). WALK is appended while DEFAULT
// is playing, so the next loop report finds it and sends it. The report after that finds no more
// text and pauses the slave with SetPause(1).
TEST_F(ReplayTest, WhileRecordingTheReplayWaitsForTheNextRecordedCommand)
{
    FakeInput input;
    rts.device = &input;
    bool on = true;
    master.SetRecordMode(&on);
    Start("DEFAULT");
    // The last command loops, so the slave goes on playing it.
    EXPECT_EQ(Calls(), "Default(1) SetPause(0)");
    input.KeyUp(30);
    master.Run(10);
    EXPECT_STREQ(master.Data(), "DEFAULT;WALK");
    EXPECT_TRUE(slave.ReportLoop());
    EXPECT_EQ(Calls(), "Default(1) SetPause(0) Walk(1) SetPause(0)");
    // Nothing more recorded: the slave is paused and the replay ends.
    EXPECT_TRUE(slave.ReportLoop());
    EXPECT_EQ(slave.calls.back(), "SetPause(1)");
    EXPECT_FALSE(Active());

    // The recorded text replays later.
    bool off = false;
    master.SetRecordMode(&off);
    slave.calls.clear();
    // Activated directly, since Start would replace the recorded text. Activation begins at the
    // start of the text although the last replay had reached its end, and with record mode off no
    // SetPause calls appear.
    rts.Activate(Handle(), master.GetHandle(), true, true);
    slave.ReportStop();
    EXPECT_EQ(Calls(), "Default(1) Walk(1)");
}

// The flags differ for two rows: ReplayPos and EndActivatorCalled, which the master changes during
// a replay, have flag1 and copy off.
TEST_F(ReplayTest, TheAttributeTableHasItsSevenRowsThenTheBaseRows)
{
    const struct
    {
        const char* name;
        DATATYPEID type;
        bool flag1, copy, convert;
    } rows[] = {
        {"SlaveCharacter", DT_SCO, true, true, true},        {"Data", DT_STRING256, true, true, true},
        {"Keybind", DT_STRING256, true, true, true},         {"ReplayPos", DT_INT, false, false, true},
        {"RecordMode", DT_BOOL, true, true, true},           {"EndActivator", DT_SCO, true, true, true},
        {"EndActivatorCalled", DT_BOOL, false, false, true},
    };
    for (DWORD i = 0; i < 7; ++i)
    {
        Attribute row{};
        char className[64] = {};
        ASSERT_TRUE(master.GetAttributeInfo(i, &row, className, false)) << i;
        EXPECT_STREQ(className, "Takter");
        EXPECT_STREQ(row.name, rows[i].name);
        EXPECT_EQ(row.type, rows[i].type) << rows[i].name;
        EXPECT_EQ(row.count, 1u);
        EXPECT_EQ(row.flag1, rows[i].flag1) << rows[i].name;
        EXPECT_EQ(row.copy, rows[i].copy) << rows[i].name;
        EXPECT_EQ(row.convert, rows[i].convert) << rows[i].name;
        ASSERT_TRUE(row.get && row.set);
    }
    Attribute row{};
    // Index 7 lies past the own rows. It is refused unless the last argument asks for the base
    // rows too; then it yields the first of them, the same row that GetParentAttr counts as 0.
    EXPECT_FALSE(master.GetAttributeInfo(7, &row, nullptr, false));
    ASSERT_TRUE(master.GetAttributeInfo(7, &row, nullptr, true));
    EXPECT_STREQ(row.name, "ObjectPos");
    ASSERT_TRUE(master.GetParentAttr(0, &row, nullptr));
    EXPECT_STREQ(row.name, "ObjectPos");

    // A null result pointer is allowed here, so the call can be used just to ask whether an
    // interface is supported.
    EXPECT_TRUE(master.QueryInterface(ID_ISCO_MotionCallback, nullptr));
    EXPECT_TRUE(master.QueryInterface(ID_ISCO_Master, nullptr));
    EXPECT_FALSE(master.QueryInterface(ID_ISCO_Motion, nullptr));
    EXPECT_FALSE(master.IsPosValid());
    EXPECT_TRUE(master.GetCharacter2().IsNull());
    EXPECT_TRUE(master.AquireControl(Handle(), slave.GetHandle()));
}

TEST_F(ReplayTest, TheAttributeAccessorsStoreAndReportAsTheirRowsSay)
{
    master.EnableFeedback();
    master.AfterLoad();
    // Fetches a row and hands it back by value. The accessors are then called through it with the
    // object and a plain pointer to the value.
    auto row = [&](DWORD i)
    {
        Attribute r{};
        master.GetAttributeInfo(i, &r, nullptr, false);
        return r;
    };
    char data[Takter::TextSize] = "WALK;RUN";
    ASSERT_TRUE(row(1).set(&master, data));
    char out[Takter::TextSize] = {};
    ASSERT_TRUE(row(1).get(&master, out));
    EXPECT_STREQ(out, "WALK;RUN");
    // A 256-byte value without its zero is cut to 255 characters.
    char full[Takter::TextSize];
    std::memset(full, 'B', sizeof(full));
    ASSERT_TRUE(row(2).set(&master, full));
    EXPECT_EQ(std::strlen(master.Keybind()), 255u);
    std::int32_t pos = 4;
    EXPECT_TRUE(row(3).set(&master, &pos));
    EXPECT_EQ(master.ReplayPos(), 4);
    // -1 and 256 lie just outside the accepted positions. A refused value leaves the old position
    // of 4 in place.
    for (std::int32_t bad : {-1, 256, 100000})
    {
        EXPECT_FALSE(row(3).set(&master, &bad)) << bad;
        EXPECT_EQ(master.ReplayPos(), 4);
    }
    // A stored flag is one byte, and 7 shows that true need not be 1.
    std::uint8_t yes = 7;
    ASSERT_TRUE(row(4).set(&master, &yes));
    EXPECT_TRUE(master.RecordMode());
    ASSERT_TRUE(row(6).set(&master, &yes));
    EXPECT_TRUE(master.EndActivatorCalled());
    // Only the slave and the data tell the feedback.
    std::vector<std::string> changed;
    for (const auto& c : rts.feedback.changes)
        changed.push_back(c.attribute);
    // Keybind, ReplayPos, RecordMode and EndActivatorCalled were set above as well, yet Data is
    // the one entry in the list.
    EXPECT_EQ(changed, (std::vector<std::string>{"Data"}));
    tagSCO s = slave.GetHandle().ToSCO();
    ASSERT_TRUE(row(0).set(&master, &s));
    EXPECT_EQ(rts.feedback.changes.back().attribute, "SlaveCharacter");
}
