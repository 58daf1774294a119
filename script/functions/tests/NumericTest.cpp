/*
 * Calls the library's exported operators, conversions and assignments by name and compares what
 * they return with fixed values. Two tests run tables of rows through the fixture's Call or
 * CallFloat, the choice depending on whether the export returns a float. The other two pass
 * addresses of local variables, so that both the returned value and the variable can be checked,
 * and then pass null addresses. Reports collect in the fake runtime's messages; a loop that judges
 * the report of a single call has to empty them first.
 */
#include "RezitaFixture.h"

#include <climits>
#include <cmath>

namespace
{
struct Case
{
    // The export's exact name, which selects both the declaration and the symbol; several rows may
    // share it.
    const char* name;
    // The kinds must match the declared ones, since Call checks them one by one: a char parameter
    // needs C, not I.
    std::vector<TestArg> args;
    // A double holds every signed and unsigned 32-bit value exactly, so one field serves int,
    // DWORD and float results.
    double expected;
    const char* report = nullptr; // the error text the call reports, if any
};

// The bare report texts; the log line puts a level and the script's name in front of them.
const char* const Div0 = "Division by zero!";
const char* const Mod0 = "Modulo by zero!";
} // namespace

// Integer rows pin wrapping and signedness. INT_MAX + 1 gives INT_MIN, and 65536 * 65537 = 2^32 +
// 65536 leaves 65536. INT_MIN / -1, which overflows in C++, must give INT_MIN with remainder 0. A
// DWORD operand makes the operation unsigned: 0xFFFFFFFE / 2 is 0x7FFFFFFF, not -1, and 5 > -1 is
// false because -1 reads as 0xFFFFFFFF.
TEST_F(RezitaTest, ScalarOperatorsAndConversionsByExportName)
{
    // Char operands are read in two ways. Sums, differences and products take them as unsigned, so
    // 200 + 100 is 300; division, remainder, ordering and conversion take them as signed, so 200
    // is -56, 200 / 2 is -28 and 200 > 100 is false. Bools compare by their bytes, so 1 and 7
    // differ, yet converting 7 to int gives 1. Floats truncate towards zero: -2.9 becomes -2. A
    // zero divisor yields 0 and a report.
    const Case cases[] = {
        {"PLUS_int_int", {I(INT_MAX), I(1)}, INT_MIN},
        {"PLUS_DWORD_int", {I(0xFFFFFFFF), I(2)}, 1},
        {"MINUS_long_long", {I(-5), I(7)}, -12},
        {"MULT_int_int", {I(65536), I(65537)}, 65536},
        {"MULT_DWORD_int", {I(0xFFFFFFFF), I(2)}, 0xFFFFFFFE},
        {"DIV_int_int", {I(-7), I(2)}, -3},
        {"MOD_int_int", {I(-7), I(2)}, -1},
        {"DIV_int_int", {I(INT_MIN), I(-1)}, INT_MIN},
        {"MOD_long_long", {I(INT_MIN), I(-1)}, 0},
        {"DIV_DWORD_int", {I(0xFFFFFFFE), I(2)}, 0x7FFFFFFF},
        {"MOD_DWORD_DWORD", {I(0xFFFFFFFF), I(10)}, 5},
        {"DIV_int_int", {I(7), I(0)}, 0, Div0},
        {"DIV_long_long", {I(7), I(0)}, 0, Div0},
        {"DIV_DWORD_int", {I(7), I(0)}, 0, Div0},
        {"DIV_char_char", {C(7), C(0)}, 0, Div0},
        {"MOD_int_int", {I(7), I(0)}, 0, Mod0},
        {"MOD_char_char", {C(7), C(0)}, 0, Mod0},
        {"DIV_float_float", {F(1), F(0)}, 0, Div0},
        {"DIV_int_float", {I(1), F(0)}, 0, Div0},
        {"DIV_float_DWORD", {F(1), I(0)}, 0, Div0},
        {"PLUS_char_char", {C(200), C(100)}, 300},
        {"MINUS_char_char", {C(10), C(200)}, -190},
        {"MULT_char_char", {C(200), C(2)}, 400},
        {"DIV_char_char", {C(200), C(2)}, -28},
        {"MOD_char_char", {C(-7), C(2)}, -1},
        {"PLUS_float_float", {F(0.1f), F(0.2f)}, static_cast<float>(double{0.1f} + double{0.2f})},
        {"MINUS_int_float", {I(1), F(0.25f)}, 0.75},
        {"MULT_float_int", {F(1.5f), I(-4)}, -6},
        {"DIV_float_int", {F(3), I(2)}, 1.5},
        {"PLUS_float_DWORD", {F(0.5f), I(0xFFFFFFFF)}, static_cast<float>(4294967295.5)},
        {"MINUS_DWORD_float", {I(0x80000000), F(0)}, 2147483648.0},
        {"GREATER_DWORD_int", {I(5), I(-1)}, 0},
        {"GREATER_int_int", {I(5), I(-1)}, 1},
        {"LESSOREQUAL_DWORD_DWORD", {I(0xFFFFFFFF), I(0xFFFFFFFF)}, 1},
        {"GREATER_char_char", {C(200), C(100)}, 0},
        {"LESS_char_char", {C(200), C(100)}, 1},
        {"EQUAL_bool_bool", {B(7), B(7)}, 1},
        {"NOTEQUAL_bool_bool", {B(1), B(7)}, 1},
        {"EQUAL_DWORD_int", {I(0xFFFFFFFF), I(-1)}, 1},
        {"NOTEQUAL_eBLENDMODE_eBLENDMODE", {I(3), I(3)}, 0},
        {"EQUAL_eSR_OBJECT_TYPE_eSR_OBJECT_TYPE", {I(2), I(2)}, 1},
        {"LESS_int_float", {I(1), F(1.5f)}, 1},
        {"GREATEROREQUAL_float_int", {F(2), I(2)}, 1},
        {"NOTEQUAL_float_float", {F(0.5f), F(0.5f)}, 0},
        {"PTR_EQUAL_int", {P(nullptr), I(0)}, 1},
        {"AND2_int_int", {I(2), I(0)}, 0},
        {"OR2_DWORD_DWORD", {I(0), I(5)}, 1},
        {"AND2_char_char", {C(-1), C(1)}, 1},
        {"OR2_bool_bool", {B(0), B(0)}, 0},
        {"int_char", {C(233)}, -23},
        {"long_char", {C(-1)}, -1},
        {"char_int", {I(0x1234)}, 0x34},
        {"bool_float", {F(0)}, 0},
        {"bool_float", {F(-0.1f)}, 1},
        {"int_float", {F(-0.5f)}, 0},
        {"int_float", {F(2.9f)}, 2},
        {"int_float", {F(-2.9f)}, -2},
        {"DWORD_float", {F(3e9f)}, 3000000000.0},
        {"float_int", {I(-7)}, -7},
        {"int_bool", {B(7)}, 1},
        {"bool_DWORD", {I(0x100)}, 1},
        {"bool_char", {C(0)}, 0},
        {"IsNotNull_PTR", {P(&cases)}, 1},
        {"eBLENDMODE_int", {I(5)}, 5},
        {"int_eTEXCOORD_TRANSFORM", {I(-3)}, -3},
        {"ToUpper_char", {C(228)}, -28},
        {"ToUpper_char", {C('a')}, 'A'},
        {"ToLower_char", {C('Q')}, 'q'},
        {"ToLower_char", {C('5')}, '5'},
    };
    for (const Case& c : cases)
    {
        // Without this, a report from an earlier row would be counted against the current one.
        m_rts.messages.clear();
        std::vector<NativeArg> kinds;
        // The declared result kind decides how the returned DWORD is to be read: a float comes
        // back as its bits, so 1.5 would look like 0x3FC00000 to an integer comparison.
        NativeResult result = NativeResult::Void;
        ASSERT_TRUE(Declared(c.name, &kinds, &result)) << c.name;
        // Integer expectations go through int64 because converting a negative double straight to
        // an unsigned type is undefined. For example, -12 becomes 0xFFFFFFF4, the same bits that
        // the export returns for an int.
        if (result == NativeResult::Float)
            EXPECT_EQ(CallFloat(c.name, c.args), static_cast<float>(c.expected)) << c.name;
        else
            EXPECT_EQ(Call(c.name, c.args), static_cast<DWORD>(static_cast<std::int64_t>(c.expected))) << c.name;
        // A row with a report demands exactly one log line, and a row without one demands silence,
        // so an extra message fails the test as well.
        if (c.report)
            EXPECT_EQ(Logged(), std::vector<std::string>{std::string("2 Rezita: SCO 'unknown': ") + c.report})
                << c.name;
        else
            EXPECT_TRUE(Logged().empty()) << c.name;
    }
}

// Covers two families that treat texts differently: String values and fixed-size buffers. As a
// String, both "1" and "TRUE" read as true; in a String64 buffer neither does, and "true" is
// needed.
TEST_F(RezitaTest, TextsReadAsNumbers)
{
    struct TextCase
    {
        const char* name;
        const char* text;
        double expected;
    };
    // Numbers may follow leading blanks and end at the first character that does not fit: "
    // -12abc" gives -12. Hexadecimal works with 0x or 0X, a bare "0x" gives 0, and 0xFFFFFFFF
    // wraps to -1 as an int. A char conversion takes the first character, or 0 from an empty text.
    const TextCase cases[] = {
        {"int_String", "TRUE", 1},        {"int_String", "0xff", 255},
        {"int_String", "0XFF", 255},      {"int_String", "0x", 0},
        {"int_String", "false", 0},       {"int_String", " -12abc", -12},
        {"int_String", "0xFFFFFFFF", -1}, {"DWORD_String", "4294967295", 4294967295.0},
        {"bool_String", "1", 1},          {"bool_String", "TRUE", 1},
        {"bool_String", "0", 0},          {"float_String", " 2.5x", 2.5},
        {"float_String", "none", 0},      {"char_String", "", 0},
        {"char_String", "Hi", 'H'},
    };
    for (const TextCase& c : cases)
    {
        // The argument is the address of this String value, not of its characters, so it has to
        // live until the call returns.
        const ScriptStringValue value{c.text};
        // The export name begins with its result type, which is enough here to tell float results
        // from integer ones.
        if (std::strncmp(c.name, "float", 5) == 0)
            EXPECT_EQ(CallFloat(c.name, {P(&value)}), static_cast<float>(c.expected)) << c.name << " " << c.text;
        else
            EXPECT_EQ(Call(c.name, {P(&value)}), static_cast<DWORD>(static_cast<std::int64_t>(c.expected)))
                << c.name << " " << c.text;
    }

    // The fixed buffers arrive as their texts.
    const TextCase buffers[] = {
        {"bool_String64", "1", 0},      {"bool_String64", "TRUE", 0},   {"bool_String64", "true", 1},
        {"bool_String256", "true", 1},  {"int_String256", "42", 42},    {"long_String64", "-0x10", 0},
        {"DWORD_String32", "0x10", 16}, {"char_String256", "Yes", 'Y'},
    };
    for (const TextCase& c : buffers)
    {
        // One 256-byte buffer serves the 32, 64 and 256 variants, since they all receive just an
        // address and the texts used are shorter than the smallest size.
        ScriptString256 text{};
        // Copying at most size - 1 characters into a zeroed buffer keeps the last byte zero, so
        // the text is always terminated.
        std::strncpy(text.text, c.text, sizeof(text.text) - 1);
        EXPECT_EQ(Call(c.name, {P(text.text)}), static_cast<DWORD>(static_cast<std::int64_t>(c.expected)))
            << c.name << " " << c.text;
    }
    // Kept out of the loop above because that loop compares integers. The text has leading blanks,
    // a sign and an exponent: -1.25 * 10 = -12.5, which a float holds exactly.
    ScriptString32 number{};
    std::strcpy(number.text, "  -1.25e1");
    EXPECT_EQ(CallFloat("float_String32", {P(number.text)}), -12.5f);
    // A String without text reads as the empty text.
    const ScriptStringValue empty{nullptr};
    EXPECT_EQ(Call("int_String", {P(&empty)}), 0u);
}

// The exports receive the variable's address, change it in place and return the new value, so most
// steps check both. The variables carry over from step to step, which makes the order matter.
TEST_F(RezitaTest, NegationAndAssignmentWriteTheirVariable)
{
    std::int32_t i = 5;
    EXPECT_EQ(static_cast<std::int32_t>(Call("MINUS_int", {P(&i)})), -5);
    EXPECT_EQ(i, -5);
    // Declared as signed char because the signedness of plain char depends on the platform, and
    // -100 must survive the comparison.
    signed char c = 100;
    EXPECT_EQ(static_cast<std::int32_t>(Call("MINUS_char", {P(&c)})), -100);
    EXPECT_EQ(c, -100);
    float f = 2.5f;
    EXPECT_EQ(CallFloat("MINUS_float", {P(&f)}), -2.5f);
    EXPECT_EQ(f, -2.5f);
    unsigned char b = 0;
    // The three spellings are separate exports working on one variable, so b runs 0, 1, 0, 1 and
    // both directions of the negation are covered.
    for (const char* name : {"not_bool", "Not_bool", "NOT_bool"})
    {
        const unsigned char before = b;
        EXPECT_EQ(Call(name, {P(&b)}), before ? 0u : 1u) << name;
        EXPECT_EQ(b, before ? 0 : 1) << name;
    }

    // Assigning from an int normalises 7 to 1, whereas assigning from a bool, as in the next step,
    // copies the byte 7 unchanged.
    Call("ASSIGN_bool_int", {P(&b), I(7)});
    EXPECT_EQ(b, 1);
    EXPECT_EQ(Call("ASSIGN_bool_bool", {P(&b), B(7)}), 7u);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(Call("ASSIGN_bool_DWORD", {P(&b), I(0)}), 0u);
    EXPECT_EQ(b, 0);
    // Only the low byte is kept: 300 is 0x12C, and 0x2C is 44.
    Call("ASSIGN_char_int", {P(&c), I(300)});
    EXPECT_EQ(c, 44);
    Call("ASSIGN_int_float", {P(&i), F(-2.9f)});
    EXPECT_EQ(i, -2);
    // 3e9 lies above INT_MAX but fits a DWORD, so a conversion by way of a signed int would fail
    // here.
    DWORD d = 0;
    EXPECT_EQ(Call("ASSIGN_DWORD_float", {P(&d), F(3e9f)}), 3000000000u);
    EXPECT_EQ(d, 3000000000u);
    EXPECT_EQ(Call("ASSIGN_eGAMEOVERTYPE_eGAMEOVERTYPE", {P(&d), I(4)}), 4u);
    EXPECT_EQ(d, 4u);
    EXPECT_EQ(CallFloat("ASSIGN_float_int", {P(&f), I(3)}), 3.0f);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(CallFloat("ASSIGN_Float_float", {P(&f), F(0.75f)}), 0.75f);
    EXPECT_EQ(f, 0.75f);

    // A pointer-sized value comes back through the result pointer.
    void* target = nullptr;
    // Call returns a 32-bit DWORD, which cannot carry a 64-bit pointer. The address of the result
    // therefore comes first, before the target and the value.
    void* result = nullptr;
    Call("ASSIGN_PTR_PTR", {P(&result), P(&target), P(&i)});
    EXPECT_EQ(target, &i);
    EXPECT_EQ(result, &i);
    EXPECT_TRUE(Logged().empty());
}

// A null variable address must give 0 and a report instead of a crash, for integer, float and
// assignment exports alike.
TEST_F(RezitaTest, AMissingVariableIsReportedNotFollowed)
{
    for (const char* name : {"MINUS_int", "MINUS_char", "not_bool"})
        EXPECT_EQ(Call(name, {P(nullptr)}), 0u) << name;
    EXPECT_EQ(CallFloat("MINUS_float", {P(nullptr)}), 0.0f);
    EXPECT_EQ(Call("ASSIGN_int_int", {P(nullptr), I(1)}), 0u);
    // The messages are not cleared between calls, so the count is 3 from the loop plus one each
    // for MINUS_float and ASSIGN_int_int.
    EXPECT_EQ(Logged().size(), 5u);
    for (const std::string& line : Logged())
        EXPECT_NE(line.find("NULL pointer"), std::string::npos) << line;
}
