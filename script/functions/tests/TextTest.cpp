/*
 * Calls the library's text functions by name and compares the characters they leave in fixed
 * buffers of 32, 64 or 256 bytes with written-out expectations. A test lists its cases in a table,
 * builds the argument buffers through a local Buffers object, and loops over the table with Call.
 * The table keeps bare addresses, so the Buffers object has to outlive the loop. Results are
 * measured with strnlen, so a missing NUL shows up as a failure rather than as a read past the
 * buffer. Where Logged() is checked, it tells whether the library reported anything.
 */
#include "RezitaFixture.h"

#include <deque>
#include <memory>

namespace
{
// Buffers of exactly their size on the heap, so that a write or read past them is caught.
class Buffers
{
public:
    // The text goes in with its NUL, and bytes behind it keep the filler 'x'. "ab" in 64 bytes
    // gives "ab", a NUL and 61 times 'x'. A text of size characters or more fills the buffer
    // completely and leaves no NUL, which is how the tests build damaged buffers.
    char* Make(size_t size, const std::string& text)
    {
        m_store.push_back(std::make_unique<char[]>(size));
        char* buffer = m_store.back().get();
        std::memset(buffer, 'x', size);
        // The + 1 copies the NUL that std::string keeps behind its characters; min drops it, and
        // any surplus text, when the buffer is too small.
        std::memcpy(buffer, text.data(), std::min(text.size() + 1, size));
        return buffer;
    }
    // Returns the address of a value that itself points at the characters, so both must stay where
    // they are until the call is made.
    const ScriptStringValue* String(const std::string& text)
    {
        m_texts.push_back(text);
        m_values.push_back({m_texts.back().c_str()});
        return &m_values.back();
    }

private:
    // Deques do not move their elements on push_back. In a vector, growth would move the strings
    // and values and leave the addresses already handed out dangling.
    std::deque<std::unique_ptr<char[]>> m_store;
    std::deque<std::string> m_texts;
    std::deque<ScriptStringValue> m_values;
};

std::string Repeat(size_t n, char c)
{
    return std::string(n, c);
}

// 26 letters and 5 digits make 31 characters, so a 32-byte buffer is exactly full with its NUL in
// byte 31. The character at index 30 is '4'.
const std::string Alphabet31 = "abcdefghijklmnopqrstuvwxyz01234";
// Too long for 32 bytes, short enough for 64: the same text tests both cutting and fitting.
const std::string Forty = Repeat(40, 'f');
} // namespace

// Functions whose result is a fixed buffer: written through the result pointer, cut to the
// buffer's capacity, always ended by a NUL inside it.
TEST_F(RezitaTest, TextResultsAreCutToTheirBuffer)
{
    Buffers b;
    char floatText[64];
    // The value has 31 digits before the point, so "%f" yields 38 characters. A 32-byte result
    // keeps the first 31, which are just those digits.
    std::snprintf(floatText, sizeof floatText, "%f", static_cast<double>(1.0e30f));
    struct Case
    {
        const char* name;
        size_t size; // of the result
        // The arguments after the result pointer, which the loop below puts in front.
        std::vector<TestArg> args;
        std::string expected;
    };
    // The expected texts follow from capacity minus one. 20 'a' and 15 'b' make 35 characters, of
    // which 31 fit, so 11 'b' remain; behind 254 'z' the number 123 keeps only its "1". A DWORD is
    // written as a signed number, so 0xFFFFFFFF becomes "-1". GetStringAt takes a start index and
    // a count: start 30 with count 5 finds one character left, and a negative start gives an empty
    // text.
    const Case cases[] = {
        {"PLUS_String32_String32",
         32,
         {P(b.Make(32, Repeat(20, 'a'))), P(b.Make(32, Repeat(15, 'b')))},
         Repeat(20, 'a') + Repeat(11, 'b')},
        {"PLUS_String256_String", 256, {P(b.Make(256, Repeat(255, 'l'))), P(b.String("more"))}, Repeat(255, 'l')},
        {"PLUS_String64_String32", 64, {P(b.Make(64, "ab")), P(b.Make(32, "cd"))}, "abcd"},
        {"PLUS_String256_char", 256, {P(b.Make(256, "ab")), C('c')}, "abc"},
        {"PLUS_String256_int", 256, {P(b.Make(256, "n=")), I(-12)}, "n=-12"},
        {"PLUS_String256_DWORD", 256, {P(b.Make(256, "")), I(0xFFFFFFFF)}, "-1"},
        {"PLUS_String256_long", 256, {P(b.Make(256, "l")), I(7)}, "l7"},
        {"PLUS_String256_float", 256, {P(b.Make(256, "x")), F(1.5f)}, "x1.500000"},
        {"PLUS_String256_bool", 256, {P(b.Make(256, "is ")), B(0)}, "is false"},
        {"PLUS_String256_int", 256, {P(b.Make(256, Repeat(254, 'z'))), I(123)}, Repeat(254, 'z') + "1"},
        {"String32_float", 32, {F(1.0e30f)}, std::string(floatText).substr(0, 31)},
        {"String256_float", 256, {F(1.5f)}, "1.500000"},
        {"String32_int", 32, {I(-5)}, "-5"},
        {"String64_DWORD", 64, {I(0xFFFFFFFF)}, "-1"},
        {"String256_long", 256, {I(2147483647)}, "2147483647"},
        {"String32_char", 32, {C('Q')}, "Q"},
        {"String64_bool", 64, {B(1)}, "true"},
        {"String32_String", 32, {P(b.String(Forty))}, Forty.substr(0, 31)},
        {"String256_String", 256, {P(b.String(Forty))}, Forty},
        {"String32_String64", 32, {P(b.Make(64, Forty))}, Forty.substr(0, 31)},
        {"String64_String256", 64, {P(b.Make(256, Repeat(100, 'h')))}, Repeat(63, 'h')},
        {"String256_String32", 256, {P(b.Make(32, Alphabet31))}, Alphabet31},
        // A damaged buffer without NUL is read no further than its own bytes.
        {"String64_String32", 64, {P(b.Make(32, Repeat(40, 'd')))}, Repeat(32, 'd')},
        {"GetStringAt32", 32, {P(b.Make(32, "abcdef")), I(2), I(3)}, "cde"},
        {"GetStringAt32", 32, {P(b.Make(32, Alphabet31)), I(30), I(5)}, "4"},
        {"GetStringAt32", 32, {P(b.Make(32, Alphabet31)), I(31), I(1)}, ""},
        {"GetStringAt32", 32, {P(b.Make(32, Alphabet31)), I(3), I(0)}, ""},
        {"GetStringAt64", 64, {P(b.Make(64, "abc")), I(-1), I(2)}, ""},
        {"GetStringAt256", 256, {P(b.Make(256, "abc")), I(1), I(0x7FFFFFFF)}, "bc"},
        {"GetStringAt64", 64, {P(b.Make(64, "ab\0cd")), I(0), I(5)}, "ab"},
    };
    for (const Case& c : cases)
    {
        // Filled with '#' up to its last byte, so a function that forgets its own NUL leaves a
        // visible tail of '#' behind the expected text.
        char* result = b.Make(c.size, Repeat(c.size - 1, '#'));
        std::vector<TestArg> args{P(result)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Call(c.name, args);
        EXPECT_EQ(std::string(result, strnlen(result, c.size)), c.expected) << c.name;
        EXPECT_LT(strnlen(result, c.size), c.size) << c.name << " left no NUL";
    }
    EXPECT_TRUE(Logged().empty());
}

// Assignments write the left buffer, cut to its capacity, and give back its new content.
TEST_F(RezitaTest, TextAssignmentsWriteTheLeftBuffer)
{
    Buffers b;
    struct Case
    {
        const char* name;
        size_t size; // of the left buffer and the result
        TestArg right;
        std::string expected;
    };
    // P receives the address of the characters here, whereas b.String gives it the address of a
    // ScriptStringValue.
    const char* const text = "plain text";
    // Longer than the 255 characters a 256-byte buffer can hold. Named, because the case stores
    // just its address.
    const std::string longText = Repeat(300, 'r');
    const Case cases[] = {
        {"ASSIGN_String32_String64", 32, P(b.Make(64, Forty)), Forty.substr(0, 31)},
        {"ASSIGN_String32_String32", 32, P(b.Make(32, "abc")), "abc"},
        {"ASSIGN_String32_String", 32, P(b.String(Forty)), Forty.substr(0, 31)},
        {"ASSIGN_String64_String", 64, P(text), text},
        {"ASSIGN_String64_String32", 64, P(b.Make(32, "short")), "short"},
        {"ASSIGN_String64_String256", 64, P(b.Make(256, Repeat(200, 'q'))), Repeat(63, 'q')},
        {"ASSIGN_String256_String", 256, P(longText.c_str()), Repeat(255, 'r')},
        {"ASSIGN_Filename_Filename", 256, P(b.Make(256, "Data\\Level.lvl")), "Data\\Level.lvl"},
        {"ASSIGN_Filename_String", 256, P(b.String("a.txt")), "a.txt"},
        {"ASSIGN_String256_int", 256, I(-40), "-40"},
        {"ASSIGN_String256_DWORD", 256, I(0x80000000), "-2147483648"},
        {"ASSIGN_String256_float", 256, F(0.25f), "0.250000"},
        {"ASSIGN_String256_bool", 256, B(1), "true"},
    };
    for (const Case& c : cases)
    {
        // The old text is longer than "abc" or "-40", so a missing NUL would let its remainder
        // show.
        char* left = b.Make(c.size, "old contents");
        // The assignment has to fill two separate buffers, the left operand and the result, and
        // both are compared with the same text.
        char* result = b.Make(c.size, "");
        Call(c.name, {P(result), P(left), c.right});
        EXPECT_EQ(std::string(left, strnlen(left, c.size)), c.expected) << c.name;
        EXPECT_EQ(std::string(result, strnlen(result, c.size)), c.expected) << c.name;
    }
    EXPECT_TRUE(Logged().empty());
}

// Comparisons respect case and look at the text, not at the capacity: "abc" in 256 bytes equals
// "abc" in 32. The character functions answer an index outside the text without touching memory
// beyond the buffer.
TEST_F(RezitaTest, TextComparisonsAndCharacters)
{
    Buffers b;
    struct Case
    {
        const char* name;
        std::vector<TestArg> args;
        std::int32_t expected;
    };
    // 40 characters cut to 32 bytes: no NUL anywhere, for which StringLength answers -1 instead of
    // 32.
    char* noNul = b.Make(32, Repeat(40, 'n'));
    // GetCharAt gives a space for a negative index and for the position of the NUL, as index 3 in
    // "abc". A character comes back sign-extended: 0xE4 is 228, and 228 - 256 = -28.
    const Case cases[] = {
        {"EQUAL_String32_String", {P(b.Make(32, "Door")), P(b.String("door"))}, 0},
        {"NOTEQUAL_String32_String", {P(b.Make(32, "Door")), P(b.String("door"))}, 1},
        {"EQUAL_String_String256", {P(b.String("Door")), P(b.Make(256, "Door"))}, 1},
        {"EQUAL_String64_String256", {P(b.Make(64, "abc")), P(b.Make(256, "abcd"))}, 0},
        {"NOTEQUAL_String256_String32", {P(b.Make(256, "abc")), P(b.Make(32, "abc"))}, 0},
        {"EQUAL_String_String", {P(b.String("")), P(b.String(""))}, 1},
        {"NOTEQUAL_String_String", {P(b.String("a")), P(b.String("b"))}, 1},
        {"StringLength_String32", {P(noNul)}, -1},
        {"StringLength_String32", {P(b.Make(32, ""))}, 0},
        {"StringLength_String64", {P(b.Make(64, Repeat(63, 'w')))}, 63},
        {"StringLength_String256", {P(b.Make(256, "four"))}, 4},
        {"GetCharAt_String256_int", {P(b.Make(256, "abc")), I(1)}, 'b'},
        {"GetCharAt_String256_int", {P(b.Make(256, "abc")), I(3)}, ' '},
        {"GetCharAt_String256_int", {P(b.Make(256, "abc")), I(-1)}, ' '},
        {"GetCharAt_String256_int", {P(b.Make(256, "\xE4")), I(0)}, -28},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::int32_t>(Call(c.name, c.args)), c.expected) << c.name;

    struct SetCase
    {
        const char* name;
        size_t size;
        std::string before;
        char c;
        std::int32_t index;
        std::string after;
    };
    // The SetCharAt64 case relies on the filler from Make: "abcX" and 59 times 'x' are 63
    // characters, so byte 63, filled with 'x' before, must have become the NUL.
    const SetCase sets[] = {
        {"SetCharAt32", 32, "abc", 'X', 1, "aXc"},
        {"SetCharAt32", 32, "abc", 'X', 32, "abc"},
        {"SetCharAt32", 32, "abc", 'X', -1, "abc"},
        // Over the NUL: the text runs on into the old bytes, and the last byte stays a NUL.
        {"SetCharAt64", 64, "abc", 'X', 3, "abcX" + Repeat(59, 'x')},
        // The last byte holds the only NUL of a full buffer: the buffer keeps it.
        {"SetCharAt32", 32, Alphabet31, 'X', 31, Alphabet31},
        {"SetCharAt256", 256, "ab", 'X', 255, "ab"},
    };
    for (const SetCase& s : sets)
    {
        char* buffer = b.Make(s.size, s.before);
        // The result is the index passed in, even when nothing was written, as with 32 or -1 in a
        // 32-byte buffer.
        EXPECT_EQ(static_cast<std::int32_t>(Call(s.name, {P(buffer), C(s.c), I(s.index)})), s.index) << s.name;
        EXPECT_EQ(std::string(buffer, strnlen(buffer, s.size)), s.after) << s.name << " at " << s.index;
    }
    EXPECT_TRUE(Logged().empty());
}

// The text replaces characters in place and does not push the rest back: "XY" at 2 turns "abcdef"
// into "abXYef".
TEST_F(RezitaTest, SetStringAtOverwritesAndStaysInsideTheBuffer)
{
    Buffers b;
    struct Case
    {
        const char* name;
        size_t size;
        std::string before;
        const char* text;
        std::int32_t index;
        std::string after;
    };
    const std::string longText = Repeat(300, 'L');
    // Writing across the old end lengthens the text, and the capacity cuts it: "XYZ" at 29 in 32
    // bytes leaves room for "XY". An empty text, a negative index or an index at or past the last
    // byte changes nothing. At 5 in "ab" the visible text stays "ab", because the NUL at 2 still
    // ends it.
    const Case cases[] = {
        {"SetStringAt64", 64, "abcdef", "XY", 2, "abXYef"},
        {"SetStringAt64", 64, "ab", "XY", 2, "abXY"},
        {"SetStringAt64", 64, "ab", "XY", 5, "ab"},
        {"SetStringAt64", 64, "abcdef", "", 1, "abcdef"},
        {"SetStringAt64", 64, "abcdef", "XY", -1, "abcdef"},
        {"SetStringAt32", 32, "abcdef", "XY", 32, "abcdef"},
        {"SetStringAt32", 32, Repeat(30, 'a'), "XYZ", 29, Repeat(29, 'a') + "XY"},
        {"SetStringAt32", 32, Alphabet31, "XYZ", 31, Alphabet31},
        {"SetStringAt256", 256, "a", longText.c_str(), 1, "a" + Repeat(254, 'L')},
    };
    for (const Case& c : cases)
    {
        char* buffer = b.Make(c.size, c.before);
        Call(c.name, {P(buffer), P(c.text), I(c.index)});
        EXPECT_EQ(std::string(buffer, strnlen(buffer, c.size)), c.after) << c.name << " at " << c.index;
        EXPECT_LT(strnlen(buffer, c.size), c.size) << c.name;
    }
    // Written beyond the old end, the text stays behind the old NUL.
    char* buffer = b.Make(64, "ab");
    Call("SetStringAt64", {P(buffer), P("XY"), I(5)});
    EXPECT_EQ(std::string(buffer + 5, 2), "XY");
}

// A valid text is converted and stored; an invalid one leaves the variable alone, returns its old
// value and logs one message.
TEST_F(RezitaTest, TextsAssignedToNumbersAreCheckedFirst)
{
    Buffers b;
    struct Case
    {
        const char* name;
        std::string text;
        std::int32_t expected; // also the variable's value afterwards
        // False means that a message naming the function is expected, and that the start value 99
        // survives.
        bool valid = true;
    };
    // Behind the first character, the control codes 0x01, 0x07, 0x1F and 0x9B make a text invalid,
    // while a tab and 0xE1 do not. Conversion stops at the first character that is no digit, so
    // "1\t2" gives 1. 4294967295 has all 32 bits set and reads as -1 here. For bool, "true" in
    // lower case gives 1 and "TRUE" gives 0.
    const Case cases[] = {
        {"ASSIGN_int_String256", "42", 42},
        {"ASSIGN_int_String256", "0x10", 0}, // decimal only
        {"ASSIGN_long_String256", "-7 apples", -7},
        {"ASSIGN_DWORD_String256", "4294967295", -1},
        {"ASSIGN_int_String256", "", 0},
        {"ASSIGN_int_String256", "4\x07", 99, false},
        {"ASSIGN_long_String256", "1\x9B", 99, false},
        {"ASSIGN_DWORD_String256", "1\x1F", 99, false},
        {"ASSIGN_int_String256",
         "\x07"
         "5",
         0}, // the first character is not examined
        {"ASSIGN_int_String256", "1\t2\xE1", 1},
        {"ASSIGN_bool_String256", "TRUE", 0},
        {"ASSIGN_bool_String256", "true", 1},
        {"ASSIGN_bool_String256", "t\x01", 99, false},
    };
    for (const Case& c : cases)
    {
        // Cleared per case, so that the comparison below sees this call's messages alone.
        m_rts.messages.clear();
        char* text = b.Make(256, c.text);
        std::int32_t variable = 99;
        // A script bool is one byte, so the bool cases get a byte of their own instead of the int
        // variable.
        unsigned char flag = 99;
        const bool isBool = std::strcmp(c.name, "ASSIGN_bool_String256") == 0;
        void* left = isBool ? static_cast<void*>(&flag) : &variable;
        const std::int32_t result = static_cast<std::int32_t>(Call(c.name, {P(left), P(text)}));
        const std::int32_t now = isBool ? flag : variable;
        EXPECT_EQ(result, c.expected) << c.name << " " << c.text;
        EXPECT_EQ(now, c.expected) << c.name << " " << c.text;
        if (c.valid)
            EXPECT_TRUE(Logged().empty()) << c.name << " " << c.text;
        else
            EXPECT_EQ(Logged(), std::vector<std::string>{std::string("2 Rezita: SCO 'unknown': ") + c.name +
                                                         ", invalid String256"});
    }

    // A full buffer is a valid text.
    m_rts.messages.clear();
    // 254 zeros and "8" are 255 characters with the NUL in the last byte. Reading the leading
    // zeros as octal would give 0, not 8.
    std::int32_t full = 5;
    Call("ASSIGN_int_String256", {P(&full), P(b.Make(256, Repeat(254, '0') + "8"))});
    EXPECT_EQ(full, 8);
    EXPECT_TRUE(Logged().empty());

    // A float, and a damaged buffer whose 256 bytes hold no NUL.
    float value = 1.0f;
    EXPECT_EQ(CallFloat("ASSIGN_float_String256", {P(&value), P(b.Make(256, "2.5"))}), 2.5f);
    EXPECT_EQ(value, 2.5f);
    m_rts.messages.clear();
    // All 256 bytes are digits, yet without a NUL the text is refused: 3 stays and one message is
    // logged.
    std::int32_t variable = 3;
    EXPECT_EQ(static_cast<std::int32_t>(Call("ASSIGN_int_String256", {P(&variable), P(b.Make(256, Repeat(300, '1')))})),
              3);
    EXPECT_EQ(variable, 3);
    EXPECT_EQ(Logged().size(), 1u);
}
