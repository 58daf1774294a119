// The motion master's command text: the scanner over Data, the command table of SendCommand,
// the key names of the DirectInput codes and the key-binding lookup.
#include "TakterFixture.h"

#include <string>
#include <vector>

// Each case is scanned token by token and the results are joined with "|". A scan accepts one
// semicolon before its token and uses up one after it. In "WALK;;RUN" the first scan takes "WALK;"
// and the second takes ";RUN". In "WALK;;;RUN" two semicolons are left in front of RUN, so the
// second scan fails, and ";;WALK" fails at the first scan for the same reason.
TEST_F(TakterTest, TheScannerTakesTokensBetweenFillersAndAtMostTwoSemicolons)
{
    struct Case
    {
        const char* data;
        // The tokens scanned until the end, "!" after them when a scan failed.
        const char* tokens;
    };
    // A space ends a token even between quotes, which is why "Hi there" comes back as two tokens.
    // The equals sign neither belongs to a token nor separates two: WALK is taken up to it, and
    // the next scan fails on it.
    const Case cases[] = {
        {"WALK;RUN", "WALK|RUN"},
        {"  WALK ; RUN  ", "WALK|RUN"},
        {";WALK", "WALK"},
        {"WALK;;RUN", "WALK|RUN"},
        {"WALK;", "WALK"},
        {"WALK\tRUN\nJUMP", "WALK|RUN|JUMP"},
        {"#WALK.RUN", "WALK|RUN"},
        {"TURNR(90,45);[Wave_1];\"Hi there\"", "TURNR(90,45)|[Wave_1]|\"Hi|there\""},
        {"TURNA(-90,45)", "TURNA(-90,45)"},
        {"WALK;;;RUN", "WALK|!"},
        {";;WALK", "!"},
        {"WALK=RUN", "WALK|!"},
        {"WALK;;", "WALK|!"},
        {"=", "!"},
        // 28 characters fill the 30-byte buffer; 29 do not fit.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01;RUN", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01|RUN"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012;RUN", "!"},
    };
    for (const Case& c : cases)
    {
        master.SetData(c.data);
        rts.messages.clear();
        std::string tokens;
        int malformed = 0;
        // Trailing fillers must be used up together with the token before them. After "WALK;" the
        // position already stands on the terminating zero, so no further scan runs. The guard
        // bounds the loop in case a scan succeeds without moving on.
        for (int guard = 0; master.Data()[master.ReplayPos()] != '\0' && guard < 10; ++guard)
        {
            char out[Takter::CommandSize] = {};
            const int before = master.ReplayPos();
            const bool ok = master.ScanCommand(nullptr, out, Takter::CommandSize);
            tokens += (tokens.empty() ? "" : "|") + std::string(ok ? out : "!");
            if (!ok)
            {
                ++malformed;
                EXPECT_EQ(master.ReplayPos(), before) << c.data;
                // A failed scan leaves the position where it was, so going on would meet the same
                // text again.
                break;
            }
        }
        EXPECT_EQ(tokens, c.tokens) << c.data;
        // Because of the break, malformed is 0 or 1. The message must appear exactly when a scan
        // failed, so a well-formed text that logs it fails the test too.
        EXPECT_EQ(rts.Said("2 Takter::Run: Data is not correct"), malformed == 1) << c.data;
    }
}

// With 29 characters the first 28 are copied and terminated, yet the call returns false and the
// position stays at 0. A filled buffer is therefore no sign of success; callers have to look at
// the return value.
TEST_F(TakterTest, AMalformedTokenKeepsWhatWasCopied)
{
    master.SetData("ABCDEFGHIJKLMNOPQRSTUVWXYZ012");
    char out[Takter::CommandSize] = {};
    EXPECT_FALSE(master.ScanCommand(nullptr, out, Takter::CommandSize));
    EXPECT_STREQ(out, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01");
    EXPECT_EQ(master.ReplayPos(), 0);
}

// Each command is sent three times: once as a check, which must not touch the slave, and twice for
// real with the slave answering true and then false. The return value says whether the command was
// recognised, whatever the slave answered; the answer comes back through looping.
TEST_F(TakterTest, EveryCommandOfTheTableCallsItsMotionOperation)
{
    struct Case
    {
        const char* command;
        bool known;
        const char* calls;
    };
    // The digit of PICKUP is one higher than the argument, so PICKUP1 calls PickUp(0). A phase
    // name needs an opening and a closing mark as two characters: "[]" passes with an empty name,
    // while a single "[" or quote is refused.
    const Case cases[] = {
        {"DEFAULT", true, "Default(1)"},
        {"WALK", true, "Walk(1)"},
        {"WALKBACK", true, "WalkBack(1)"},
        {"RUN", true, "Run(1)"},
        {"SNEAK", true, "Sneak(1)"},
        {"SNEAKBACK", true, "SneakBack(1)"},
        {"JUMP", true, "Jump(1,0.7854,10.0)"},
        {"JUMPUP", true, "JumpUp(1)"},
        {"STRAFELEFT", true, "StrafeLeft(1)"},
        {"STRAFERIGHT", true, "StrafeRight(1)"},
        {"CRAWL", true, "Crawl(1)"},
        {"TURNLEFT", true, "TurnLeft(1)"},
        {"TURNRIGHT", true, "TurnRight(1)"},
        {"PICKUP1", true, "PickUp(0)"},
        {"PICKUP2", true, "PickUp(1)"},
        {"PICKUP3", true, "PickUp(2)"},
        {"[Wave_1]", true, "SetPhase(Wave_1,1)"},
        {"\"Wave_1\"", true, "SetPhase(Wave_1,1)"},
        {"[]", true, "SetPhase(,1)"},
        // Malformed phase names, wrong case, unknown words and turns without a usable speed.
        {"[Wave_1", false, ""},
        {"\"Wave_1", false, ""},
        {"Wave_1]", false, ""},
        {"[", false, ""},
        {"\"", false, ""},
        {"walk", false, ""},
        {"WALKS", false, ""},
        {"", false, ""},
        {"TURNA(90,0)", false, ""},
        {"TURNR(90,0)", false, ""},
        {"TURNA(90)", false, ""},
        {"TURNA(x,10)", false, ""},
        {"TURNA", false, ""},
    };
    for (const Case& c : cases)
    {
        slave.calls.clear();
        // Starting from true shows that a check writes looping itself and sets it to false, even
        // for a known command.
        bool looping = true;
        EXPECT_EQ(Send(c.command, true, looping), c.known) << c.command;
        EXPECT_FALSE(looping) << c.command;
        EXPECT_TRUE(slave.calls.empty()) << c.command;
        for (bool answer : {true, false})
        {
            slave.answer = answer;
            slave.calls.clear();
            // Looping starts at the opposite of the answer, so a known command that left it
            // untouched would be noticed. For an unknown command with answer false it starts at
            // true and must still end up false.
            looping = !answer;
            EXPECT_EQ(Send(c.command, false, looping), c.known) << c.command;
            EXPECT_EQ(Calls(), c.calls) << c.command;
            EXPECT_EQ(looping, c.known && answer) << c.command;
        }
    }
}

// TURNR adds its angle to the slave's facing, while TURNA names the heading itself. Both pass the
// heading in radians and the time in milliseconds, which is the angle to cover divided by the
// speed without its sign. TURNR(90,45) from 0 gives 90 / 45 = 2 seconds, so 2000, and a speed of
// -45 gives the same.
TEST_F(TakterTest, TurnsComputeHeadingAndTimeFromTheSlavesFacing)
{
    struct Case
    {
        const char* command;
        float facingDegrees;
        const char* turn;
    };
    // TURNA(-90,7) from 90 has 180 degrees to cover: 180 / 7 = 25.714 seconds, cut to 25714. Its
    // heading is passed on as -1.5708 and not brought into a positive range. TURNR is not
    // shortened to less than a full circle, so two billion degrees at speed 1 would need
    // 2,000,000,000,000 milliseconds.
    const Case cases[] = {
        {"TURNR(90,45)", 0, "Turn(1.5708,2000)"},
        {"TURNR(-90,45)", 90, "Turn(0.0000,2000)"},
        {"TURNR(90,-45)", 0, "Turn(1.5708,2000)"},
        {"TURNA(180,90)", 0, "Turn(3.1416,2000)"},
        {"TURNA(-90,7)", 90, "Turn(-1.5708,25714)"},
        // The short way round: from 10 to 350 degrees is 20 degrees.
        {"TURNA(350,10)", 10, "Turn(6.1087,2000)"},
        {"TURNA(45,90)", 45, "Turn(0.7854,0)"},
        // A time past the 32-bit range is cut to it.
        {"TURNR(2000000000,1)", 0, "Turn(34906584.0000,4294967295)"},
    };
    for (const Case& c : cases)
    {
        slave.Face(c.facingDegrees * 3.14159265f / 180);
        slave.calls.clear();
        bool looping = false;
        EXPECT_TRUE(Send(c.command, false, looping)) << c.command;
        // The assertion stops the test here because the next line reads the first entry of the
        // list.
        ASSERT_FALSE(slave.calls.empty()) << c.command;
        EXPECT_EQ(slave.calls[0], c.turn) << c.command;
    }
}

TEST_F(TakterTest, ACommandWithoutAUsableSlaveIsRefusedWithAMessage)
{
    bool looping = false;
    slave.hasMotion = false;
    EXPECT_FALSE(Send("WALK", false, looping));
    EXPECT_TRUE(rts.Said("2 Takter::SendCommand: Slave has no MotionInterface(use Kinetra or Figurant)"));
    // This master never gets a slave. It is asked with checkOnly set, so the refusal shows that
    // even a mere check needs one.
    Takter alone{CGUID::Create(), CLSID_Takter, nullptr};
    char walk[] = "WALK";
    EXPECT_FALSE(alone.SendCommand(walk, true, looping));
    EXPECT_TRUE(rts.Said("2 Takter::SendCommand: No Slave is set"));
}

// Each run gives a first code and the names of the codes that follow it, separated by spaces. In
// the run from 30, A is 30, S is 31 and D is 32. A code without a name yields "(?)", which also
// holds the place in the run so that the names after it keep their codes.
TEST_F(TakterTest, KeyNamesFollowTheDirectInputCodes)
{
    const struct
    {
        int first;
        const char* names;
    } runs[] = {
        {1, "ESC 1 2 3 4 5 6 7 8 9 0 MINUS = BACK TAB Q W E R T Y U I O P ( ) RET LCTRL"},
        {30, "A S D F G H J K L SEMIC APOSTR GRAVE LSHIFT BSLASH Z X C V B N M"},
        {51, "COMMA PERIOD SLASH RSHIFT * LMENU SPACE CAPITAL F1 F2 F3 F4 F5 F6 F7 F8 F9 F10"},
        {69, "NUMLOCK SCROLL NUM7 NUM8 NUM9 SUBT NUM4 NUM5 NUM6 PLUS NUM1 NUM2 NUM3 NUM0 DEC (?) (?) (?) F11 F12 (?)"},
        {99, "(?) F13 F14 F15 (?)"},
        {199, "(?) UP (?) (?) LEFT (?) RIGHT (?) (?) DOWN (?)"},
        {254, "(?) (?)"},
        {0, "(?)"},
    };
    for (const auto& run : runs)
    {
        std::string names;
        int code = run.first;
        for (const char* p = run.names; *p; ++code)
        {
            const char* end = std::strchr(p, ' ');
            const std::string expected = end ? std::string(p, end) : std::string(p);
            EXPECT_EQ(Takter::GetDIKName(static_cast<std::uint8_t>(code)), expected) << code;
            // Steps over the space to the next name, or onto the terminating zero after the last
            // one, which ends the loop.
            p = end ? end + 1 : p + std::strlen(p);
        }
    }
}

// A binding is KEY=COMMAND and bindings are separated by semicolons. The whole name has to match:
// with "F10=RUN;F1=WALK" a search for F1 must pass over F10. The equals sign can be a key itself,
// so in "==WALK" the first one is the name and the second the separator.
TEST_F(TakterTest, KeyBindingsAreFoundByTheWholeKeyName)
{
    struct Case
    {
        const char* keybind; // null: the default bindings
        const char* key;
        bool found;
        const char* command;
        const char* message;
    };
    // A missing equals sign harms just the lookup of that key: in "A WALK;B=RUN" A is reported as
    // damaged while B is still found. A command of 20 characters is accepted and one of 21 is
    // refused with a message. A key that is simply not bound, like V, gives false without a
    // message.
    const Case cases[] = {
        {nullptr, "A", true, "WALK", nullptr},
        {nullptr, "Q", true, "R_START", nullptr},
        {nullptr, "W", true, "R_STOP", nullptr},
        {nullptr, "1", true, "PICKUP1", nullptr},
        {nullptr, "M", true, "TURNRIGHT", nullptr},
        {nullptr, "V", false, "", nullptr},
        {"F10=RUN;F1=WALK", "F1", true, "WALK", nullptr},
        {"F10=RUN;F1=WALK", "F10", true, "RUN", nullptr},
        {"==WALK;A=RUN", "=", true, "WALK", nullptr},
        {"A WALK;B=RUN", "A", false, "", "2 Takter::GetCommandFromDIKName: Keybound string is damaged"},
        {"A WALK;B=RUN", "B", true, "RUN", nullptr},
        {"A=ABCDEFGHIJKLMNOPQRST", "A", true, "ABCDEFGHIJKLMNOPQRST", nullptr},
        {"A=ABCDEFGHIJKLMNOPQRSTU", "A", false, "", "2 Takter::GetCommandFromDIKName: Command is too long (>20)"},
        {"", "A", false, "", nullptr},
    };
    for (const Case& c : cases)
    {
        char text[Takter::TextSize] = {};
        std::snprintf(text, sizeof(text), "%s", c.keybind ? c.keybind : Takter::DefaultKeybind);
        master.SetKeybind(text);
        rts.messages.clear();
        // The leading 'x' shows that a failed lookup empties the output instead of leaving the old
        // text. The extra byte holds the terminating zero.
        char out[Takter::MaxBoundCommand + 1] = {'x'};
        EXPECT_EQ(master.GetCommandFromDIKName(c.key, out), c.found) << c.keybind << " " << c.key;
        EXPECT_STREQ(out, c.command) << c.key;
        if (c.message)
            EXPECT_TRUE(rts.Said(c.message)) << c.key;
        else
            EXPECT_TRUE(rts.messages.empty()) << c.key;
    }
}
