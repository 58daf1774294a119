/*
 * Calls the dump functions by name and compares the console calls they leave in the feedback
 * recorder with exact text. Lamp is the current object, so its console takes the output, while
 * Door is the object whose name gets dumped. Simple values give one printed line; vectors and
 * matrices first close and reopen the console at a set size. Console calls and log messages are
 * recorded separately, so a test can show that a failure reached the log without printing
 * anything.
 */
#include "RezitaFixture.h"

#include <ctime>

namespace
{
// Builds the recorded form of a line printed on Lamp's console, so that the tables hold just the
// dumped text.
std::string On(const std::string& text)
{
    return "PrintLine Lamp: " + text;
}
} // namespace

class RezitaDumpTest : public RezitaTest
{
protected:
    PlainTestObject m_lamp;
    PlainTestObject m_door;
    // Kept as a member because the argument lists refer to it by address.
    tagSCO m_doorSco{};

    void SetUp() override
    {
        RezitaTest::SetUp();
        m_rts.Add(&m_lamp, "Lamp");
        m_rts.Add(&m_door, "Door");
        m_doorSco = m_door.GetHandle().ToSCO();
        // Making Lamp current is what puts its name into the expected calls, even where Door is
        // the value dumped.
        SetCurrent(m_lamp.GetHandle(), Handle());
    }

    // Clears the earlier console calls, runs one function and returns what it added. Log messages
    // are not cleared here, so they build up over a test until it resets them.
    std::vector<std::string> Dumped(const char* name, const std::vector<TestArg>& args)
    {
        m_feedback.calls.clear();
        Call(name, args);
        return m_feedback.calls;
    }
};

TEST_F(RezitaDumpTest, ValueLines)
{
    // Longer than the largest fixed string type, so each of the three sizes must cut it to its
    // capacity less the terminator: 31, 63 and 255 characters.
    const std::string longText(300, 'w');
    // Overruns the text buffer for quoted strings. The opening quote and 4094 letters make 4095
    // characters, and the closing quote is lost.
    const std::string hugeText(5000, 'h');
    const ScriptStringValue abc{"abc"};
    const ScriptStringValue huge{hugeText.c_str()};
    const ScriptStringValue open{"Open"};
    // Holds format characters to show that dumped text is printed as data and not read as a format
    // string.
    const ScriptStringValue percent{"50% %s"};
    const tagSCO null{};
    struct Case
    {
        const char* name;
        std::vector<TestArg> args;
        std::string line;
    };
    const Case cases[] = {
        {"Dump_char", {C('x')}, "x"},
        {"Dump_String32", {P(longText.c_str())}, std::string(31, 'w')},
        {"Dump_String64", {P(longText.c_str())}, std::string(63, 'w')},
        {"Dump_String256", {P(longText.c_str())}, std::string(255, 'w')},
        {"Dump_String", {P(&abc)}, "'abc'"},
        {"Dump_String", {P(&huge)}, "'" + std::string(4094, 'h')},
        {"Dump_int", {I(255)}, "255 [0x000000ff]"},
        {"Dump_int", {I(-1)}, "-1 [0xffffffff]"},
        {"Dump_long", {I(-42)}, "-42"},
        {"Dump_DWORD", {I(10)}, "10l (0xa)"},
        {"Dump_DWORD", {I(4294967295)}, "4294967295l (0xffffffff)"},
        {"Dump_float", {F(1.5f)}, "1.500000"},
        {"Dump_Float", {F(-0.25f)}, "-0.250000"},
        {"Dump_bool", {B(1)}, "true"},
        {"Dump_bool", {B(0)}, "false"},
        {"Dump_SCO", {V(&m_doorSco)}, "Door"},
        {"Dump_SCO", {V(&null)}, "Dump: SCO-Value is NULL"},
        {"Dump_String_float", {P(&open), F(2)}, "Open 2.000000"},
        {"Dump_String_int", {P(&open), I(-3)}, "Open -3"},
        {"Dump_String_long", {P(&open), I(7)}, "Open 7"},
        {"Dump_String_DWORD", {P(&open), I(4294967295)}, "Open 4294967295"},
        {"Dump_String_bool", {P(&open), B(1)}, "Open true"},
        {"Dump_String_bool", {P(&open), B(0)}, "Open false"},
        {"Dump_String_String", {P(&open), P(&percent)}, "Open 50% %s"},
        {"Dump_String_SCO", {P(&open), V(&m_doorSco)}, "Open Door"},
        {"Dump_String_SCO", {P(&open), V(&null)}, "Open SCO is NULL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dumped(c.name, c.args), std::vector<std::string>{On(c.line)}) << c.name;
    // Nothing has cleared the log since the loop began, so this covers the whole table, null
    // objects included.
    EXPECT_TRUE(Logged().empty());

    // An object that cannot say its name: reported, no line.
    const tagSCO gone = Handle(CGUID::Create()).ToSCO();
    EXPECT_TRUE(Dumped("Dump_SCO", {V(&gone)}).empty());
    EXPECT_EQ(Logged(), std::vector<std::string>{"2 Rezita.dll: ISCO_RtsObject-Failure in Dump_SCO"});
}

TEST_F(RezitaDumpTest, VectorsMatricesAndFramesReopenTheConsole)
{
    const ScriptVector v{1, 2.5f, -3};
    EXPECT_EQ(Dumped("Dump_Vector", {P(&v)}),
              (std::vector<std::string>{"Close Lamp", "Open Lamp: 256 64",
                                        On("[Vector (x,y,z)] 1.000000, 2.500000, -3.000000")}));

    // Three offset values followed by the nine values of the matrix, row by row. The offset and
    // the matrix are dumped as two blocks, each of which reopens the console.
    const float frame[12] = {10, 20, 30, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<std::string> expected{
        "Close Lamp",
        "Open Lamp: 256 64",
        "Color Lamp: 8413184",
        On("Offset->"),
        "Color Lamp: 0",
        On("[Vector (x,y,z)] 10.000000, 20.000000, 30.000000"),
        "Close Lamp",
        "Open Lamp: 256 64",
        "Color Lamp: 8413184",
        On("Transform->"),
        "Color Lamp: 0",
        On("[Vector0 (x,y,z)] 1.000000, 0.000000, 0.000000"),
        On("[Vector1 (x,y,z)] 0.000000, 1.000000, 0.000000"),
        On("[Vector2 (x,y,z)] 0.000000, 0.000000, 1.000000"),
    };
    EXPECT_EQ(Dumped("Dump_CoordSystem", {P(frame)}), expected);
    // Skipping the three offset values leaves the matrix alone. Its five calls are close, open and
    // one line per row, so index 4 is the last row.
    const std::vector<std::string> matrix = Dumped("Dump_Matrix", {P(frame + 3)});
    ASSERT_EQ(matrix.size(), 5u);
    EXPECT_EQ(matrix[4], On("[Vector2 (x,y,z)] 0.000000, 0.000000, 1.000000"));
}

TEST_F(RezitaDumpTest, ConsoleOperationsAndErrorMessages)
{
    EXPECT_EQ(Dumped("ClearDump", {}), (std::vector<std::string>{"Clear Lamp", "Cursor Lamp: 0 0"}));
    const std::vector<std::string> stamp = Dumped("DumpTimeStamp", {});
    ASSERT_EQ(stamp.size(), 2u);
    EXPECT_EQ(stamp[0], "Print Lamp: TimeStamp of Rezita.dll: ");
    // The build moment in the ctime form, e.g. "Mon Nov 19 16:07:23 2001".
    std::tm when{};
    // Strips the recorder's prefix to leave the bare time. The ctime form has 24 characters
    // without its line break, so a break left in the text would fail the length check.
    const std::string text = stamp[1].substr(std::string("PrintLine Lamp: ").size());
    EXPECT_EQ(text.size(), 24u) << text;
    EXPECT_NE(strptime(text.c_str(), "%a %b %e %H:%M:%S %Y", &when), nullptr) << text;

    const ScriptStringValue percent{"100% %d done"};
    // Drops messages left from earlier calls, so that the comparison below sees the two error
    // messages alone, in call order.
    m_rts.messages.clear();
    EXPECT_TRUE(Dumped("ErrorMessage_String", {P(&percent)}).empty());
    Call("ErrorMessage_String256", {P("broken")});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"2 Rezita.dll: Lamp - 100% %d done", "2 Rezita.dll: Lamp - broken"}));
}
