// Operators and conversions of the scalar script types. Integers wrap in 32 bits, floats are
// computed in double precision, bytes are signed where they are compared, divided or widened
// and unsigned where they are added, subtracted or multiplied.
#include "RezitaBodies.h"
#include "RezitaFrame.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// Supplies the arithmetic, comparison, logic, assignment and conversion functions that
// NumericExports.def lists for scripts. The extern "C" bodies are thin: they choose how the
// operands are widened and leave shared rules to the helpers, so the tests for a zero divisor and
// an empty reference stand in one place. A fault is reported and the code carries on with a
// neutral result, zero for the arithmetic. Integer results are formed in 64 bits and cut by Wrap
// to their low 32, so 2147483647 + 1 gives -2147483648. No state is kept between calls.
rzInt Wrap(std::int64_t value)
{
    return static_cast<rzInt>(static_cast<DWORD>(static_cast<std::uint64_t>(value)));
}

rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

// Takes a double because it holds each 32-bit integer, byte and float exactly, so one test serves
// all the operand types. Negative zero counts as zero; NaN does not, and goes on into the
// division.
bool DivisorIsZero(double divisor, const char* text)
{
    if (divisor != 0.0)
        return false;
    ReportScriptError(text);
    return true;
}

const char* const DivisionByZero = "Division by zero!";
const char* const ModuloByZero = "Modulo by zero!";

// Integer operands arrive here as exact doubles, so the quotient is rounded to float only once, at
// the end.
float Divide(double a, double b)
{
    return DivisorIsZero(b, DivisionByZero) ? 0.0f : static_cast<float>(a / b);
}

// Going through unsigned char gives 0 to 255; a direct cast to unsigned would turn the byte -1
// into 4294967295 instead of 255.
unsigned Code(rzChar c)
{
    return static_cast<unsigned char>(c);
}

// A reference the caller left empty: reported, never followed.
bool Missing(const void* reference, const char* function)
{
    if (reference)
        return false;
    ReportScriptErrorF("%s: the variable is a NULL pointer", function);
    return true;
}

// Writes the variable and gives back what it now holds; a missing variable is reported.
template <class R, class T> R Store(T* left, T value, const char* function)
{
    if (Missing(left, function))
        return R{};
    *left = value;
    return static_cast<R>(*left);
}

// Changes the variable in place and gives back its new value; a missing one is reported.
template <class R, class T, class F> R Update(T* variable, const char* function, F change)
{
    if (Missing(variable, function))
        return R{};
    *variable = change(*variable);
    return static_cast<R>(*variable);
}

// Toward zero through 64 bits, keeping the low 32; values beyond 64 bits and NaN give 0.
DWORD Truncate(float value)
{
    const double v = value;
    // Written as a negated range test so that NaN, which fails both comparisons, is turned away
    // too. The cast to a 64-bit integer below is defined only inside this range.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0))
        return 0;
    // The low 32 bits serve signed and unsigned targets alike: -1.5 becomes -1 and so 0xFFFFFFFF,
    // while 3000000000.0 stays 3000000000.
    return static_cast<DWORD>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

// Turns a missing value or missing text into an empty text, so the parsers and the first-character
// read below need no null test of their own.
const char* TextOf(const ScriptStringValue* value)
{
    return value && value->text ? value->text : "";
}
} // namespace

// Tries three forms in order: the word true in any letter case, hexadecimal with a 0x prefix, then
// decimal. The prefix counts only at the very start, so "-0x10" falls through to the decimal
// branch, which stops at the x and gives 0.
std::int32_t ParseScriptInt(const char* text)
{
    if (!text)
        return 0;
    if (strcasecmp(text, "true") == 0)
        return 1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        // Unsigned, so that digits beyond the eighth push the high ones out: "0x100000001" gives
        // 1. With no hex digit after the prefix the result is 0.
        DWORD value = 0;
        // The cast to unsigned char is required: the character functions are undefined for
        // negative values, which bytes above 0x7F would be where char is signed.
        for (const char* p = text + 2; std::isxdigit(static_cast<unsigned char>(*p)); ++p)
        {
            const int c = std::tolower(static_cast<unsigned char>(*p));
            // After lowering, the letters a to f lie above '9', so one comparison separates them
            // from the digits: 'F' becomes 'f' and gives 15.
            value = value * 16u + static_cast<DWORD>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        return static_cast<std::int32_t>(value);
    }
    // atoi without its undefined overflow: the digits wrap in 32 bits.
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    // One sign at most is taken; a second one is no digit, so the loop below ends at once and the
    // result is 0.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    DWORD value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<DWORD>(*p - '0');
    // Negation happens in unsigned arithmetic, where it cannot overflow: "-5" gives 0xFFFFFFFB,
    // read back as -5, and "4294967295" gives -1.
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

extern "C"
{
    rzInt rz_PlusInt(rzInt a, rzInt b)
    {
        return Wrap(std::int64_t{a} + b);
    }
    rzInt rz_MinusInt(rzInt a, rzInt b)
    {
        return Wrap(std::int64_t{a} - b);
    }
    rzInt rz_MultInt(rzInt a, rzInt b)
    {
        return Wrap(std::int64_t{a} * b);
    }

    // The quotient is cut toward zero, so -7 / 2 gives -3. The 64-bit division matters for INT_MIN
    // / -1, whose true result does not fit in 32 bits.
    rzInt rz_DivInt(rzInt a, rzInt b)
    {
        if (DivisorIsZero(b, DivisionByZero))
            return 0;
        return Wrap(std::int64_t{a} / b); // INT_MIN / -1 wraps to INT_MIN
    }

    // The remainder takes the sign of the dividend: -7 % 3 gives -1. In 64 bits INT_MIN % -1 is an
    // ordinary 0, while in 32 bits it would be undefined.
    rzInt rz_ModInt(rzInt a, rzInt b)
    {
        if (DivisorIsZero(b, ModuloByZero))
            return 0;
        return Wrap(std::int64_t{a} % b);
    }

    // Unsigned throughout: 0xFFFFFFFF / 2 gives 0x7FFFFFFF, where rz_DivInt on the same bits would
    // compute -1 / 2 and give 0.
    DWORD rz_DivDword(DWORD a, DWORD b)
    {
        return DivisorIsZero(b, DivisionByZero) ? 0 : a / b;
    }
    DWORD rz_ModDword(DWORD a, DWORD b)
    {
        return DivisorIsZero(b, ModuloByZero) ? 0 : a % b;
    }

    // The sum is not cut back to a byte: codes 200 and 100 give 300.
    rzInt rz_PlusChar(rzChar a, rzChar b)
    {
        return static_cast<rzInt>(Code(a) + Code(b));
    }
    rzInt rz_MinusChar(rzChar a, rzChar b)
    {
        // Both codes become signed before the subtraction, so 10 minus 200 is a plain -190.
        return static_cast<rzInt>(Code(a)) - static_cast<rzInt>(Code(b));
    }
    rzInt rz_MultChar(rzChar a, rzChar b)
    {
        return static_cast<rzInt>(Code(a) * Code(b));
    }
    // Here the byte keeps its sign, unlike in the three functions before: 0xC8 counts as -56, and
    // divided by 2 gives -28.
    rzInt rz_DivChar(rzChar a, rzChar b)
    {
        return DivisorIsZero(b, DivisionByZero) ? 0 : a / b;
    }
    rzInt rz_ModChar(rzChar a, rzChar b)
    {
        return DivisorIsZero(b, ModuloByZero) ? 0 : a % b;
    }

    float rz_PlusFloat(float a, float b)
    {
        return static_cast<float>(double{a} + b);
    }
    float rz_MinusFloat(float a, float b)
    {
        return static_cast<float>(double{a} - b);
    }
    float rz_MultFloat(float a, float b)
    {
        return static_cast<float>(double{a} * b);
    }
    float rz_DivFloat(float a, float b)
    {
        return Divide(a, b);
    }
    // The integer goes into double, not float, which would drop low bits above 16777216. With 0.5
    // and 16777217 the sum is 16777217.5 and rounds to 16777218; through float the integer would
    // already have become 16777216.
    float rz_PlusFloatInt(float a, rzInt b)
    {
        return static_cast<float>(double{a} + b);
    }
    float rz_MinusFloatInt(float a, rzInt b)
    {
        return static_cast<float>(double{a} - b);
    }
    float rz_MultFloatInt(float a, rzInt b)
    {
        return static_cast<float>(double{a} * b);
    }
    float rz_DivFloatInt(float a, rzInt b)
    {
        return Divide(a, b);
    }
    float rz_PlusIntFloat(rzInt a, float b)
    {
        return static_cast<float>(double(a) + b);
    }
    float rz_MinusIntFloat(rzInt a, float b)
    {
        return static_cast<float>(double(a) - b);
    }
    float rz_MultIntFloat(rzInt a, float b)
    {
        return static_cast<float>(double(a) * b);
    }
    float rz_DivIntFloat(rzInt a, float b)
    {
        return Divide(a, b);
    }
    // The DWORD variants differ from the integer ones in the upper half of the range: 0xFFFFFFFF
    // enters as 4294967295, not as -1.
    float rz_PlusFloatDword(float a, DWORD b)
    {
        return static_cast<float>(double{a} + b);
    }
    float rz_MinusFloatDword(float a, DWORD b)
    {
        return static_cast<float>(double{a} - b);
    }
    float rz_MultFloatDword(float a, DWORD b)
    {
        return static_cast<float>(double{a} * b);
    }
    float rz_DivFloatDword(float a, DWORD b)
    {
        return Divide(a, b);
    }
    float rz_PlusDwordFloat(DWORD a, float b)
    {
        return static_cast<float>(double(a) + b);
    }
    float rz_MinusDwordFloat(DWORD a, float b)
    {
        return static_cast<float>(double(a) - b);
    }
    float rz_MultDwordFloat(DWORD a, float b)
    {
        return static_cast<float>(double(a) * b);
    }
    float rz_DivDwordFloat(DWORD a, float b)
    {
        return Divide(a, b);
    }

    // The negation is stored in the caller's variable, not just returned. INT_MIN has no positive
    // counterpart in 32 bits and stays INT_MIN.
    rzInt rz_NegateInt(rzInt* value)
    {
        return Update<rzInt>(value, "MINUS_int", [](rzInt v) { return Wrap(-std::int64_t{v}); });
    }

    rzInt rz_NegateChar(rzChar* value)
    {
        // Computed modulo 256 on the unsigned code: 5 becomes 251, which is stored and returned as
        // -5, and -128 stays -128.
        return Update<rzInt>(value, "MINUS_char",
                             [](rzChar v) { return static_cast<rzChar>(static_cast<unsigned char>(0u - Code(v))); });
    }

    float rz_NegateFloat(float* value)
    {
        return Update<float>(value, "MINUS_float", [](float v) { return -v; });
    }

    // Flips the variable itself and leaves exactly 0 or 1 in it, so a variable holding another
    // nonzero value becomes 0, and 1 after a second call.
    rzInt rz_NotBool(rzBool* value)
    {
        return Update<rzInt>(value, "not_bool", [](rzBool v) { return static_cast<rzBool>(v ? 0 : 1); });
    }

    // Compares bare 32-bit patterns, so signed operands passed as DWORD give the same answer as a
    // signed comparison would.
    rzInt rz_Equal32(DWORD a, DWORD b)
    {
        return Truth(a == b);
    }
    rzInt rz_NotEqual32(DWORD a, DWORD b)
    {
        return Truth(a != b);
    }
    // The integer is widened with its sign: where pointers have 64 bits, -1 matches only the
    // pointer with all bits set.
    rzInt rz_PtrEqualInt(void* a, rzInt b)
    {
        return Truth(reinterpret_cast<std::intptr_t>(a) == static_cast<std::intptr_t>(b));
    }
    rzInt rz_GreaterInt(rzInt a, rzInt b)
    {
        return Truth(a > b);
    }
    rzInt rz_LessInt(rzInt a, rzInt b)
    {
        return Truth(a < b);
    }
    rzInt rz_GreaterOrEqualInt(rzInt a, rzInt b)
    {
        return Truth(a >= b);
    }
    rzInt rz_LessOrEqualInt(rzInt a, rzInt b)
    {
        return Truth(a <= b);
    }
    // Order depends on the sign reading, so unsigned operands need their own set: 0xFFFFFFFF is
    // the greatest value here but -1 in rz_GreaterInt.
    rzInt rz_GreaterDword(DWORD a, DWORD b)
    {
        return Truth(a > b);
    }
    rzInt rz_LessDword(DWORD a, DWORD b)
    {
        return Truth(a < b);
    }
    rzInt rz_GreaterOrEqualDword(DWORD a, DWORD b)
    {
        return Truth(a >= b);
    }
    rzInt rz_LessOrEqualDword(DWORD a, DWORD b)
    {
        return Truth(a <= b);
    }
    rzInt rz_EqualChar(rzChar a, rzChar b)
    {
        return Truth(a == b);
    }
    rzInt rz_NotEqualChar(rzChar a, rzChar b)
    {
        return Truth(a != b);
    }
    // Compares the stored values rather than their truth, unlike rz_AndBool and rz_OrBool, which
    // test each operand against zero.
    rzInt rz_EqualBool(rzBool a, rzBool b)
    {
        return Truth(a == b);
    }
    rzInt rz_NotEqualBool(rzBool a, rzBool b)
    {
        return Truth(a != b);
    }
    rzInt rz_GreaterChar(rzChar a, rzChar b)
    {
        return Truth(a > b);
    }
    rzInt rz_LessChar(rzChar a, rzChar b)
    {
        return Truth(a < b);
    }
    rzInt rz_GreaterOrEqualChar(rzChar a, rzChar b)
    {
        return Truth(a >= b);
    }
    rzInt rz_LessOrEqualChar(rzChar a, rzChar b)
    {
        return Truth(a <= b);
    }
    // NaN equals nothing, itself included, and the two zeros are equal. With a NaN operand only
    // the not-equal functions give 1.
    rzInt rz_EqualFloat(float a, float b)
    {
        return Truth(double{a} == double{b});
    }
    rzInt rz_NotEqualFloat(float a, float b)
    {
        return Truth(double{a} != double{b});
    }
    rzInt rz_GreaterFloat(float a, float b)
    {
        return Truth(double{a} > double{b});
    }
    rzInt rz_LessFloat(float a, float b)
    {
        return Truth(double{a} < double{b});
    }
    rzInt rz_GreaterOrEqualFloat(float a, float b)
    {
        return Truth(double{a} >= double{b});
    }
    rzInt rz_LessOrEqualFloat(float a, float b)
    {
        return Truth(double{a} <= double{b});
    }
    // Both sides are exact in double, so 16777216.0 and 16777217 compare as different; with the
    // integer rounded to float they would be equal.
    rzInt rz_EqualFloatInt(float a, rzInt b)
    {
        return Truth(double{a} == double(b));
    }
    rzInt rz_NotEqualFloatInt(float a, rzInt b)
    {
        return Truth(double{a} != double(b));
    }
    rzInt rz_GreaterFloatInt(float a, rzInt b)
    {
        return Truth(double{a} > double(b));
    }
    rzInt rz_LessFloatInt(float a, rzInt b)
    {
        return Truth(double{a} < double(b));
    }
    rzInt rz_GreaterOrEqualFloatInt(float a, rzInt b)
    {
        return Truth(double{a} >= double(b));
    }
    rzInt rz_LessOrEqualFloatInt(float a, rzInt b)
    {
        return Truth(double{a} <= double(b));
    }
    rzInt rz_EqualIntFloat(rzInt a, float b)
    {
        return Truth(double(a) == double{b});
    }
    rzInt rz_NotEqualIntFloat(rzInt a, float b)
    {
        return Truth(double(a) != double{b});
    }
    rzInt rz_GreaterIntFloat(rzInt a, float b)
    {
        return Truth(double(a) > double{b});
    }
    rzInt rz_LessIntFloat(rzInt a, float b)
    {
        return Truth(double(a) < double{b});
    }
    rzInt rz_GreaterOrEqualIntFloat(rzInt a, float b)
    {
        return Truth(double(a) >= double{b});
    }
    rzInt rz_LessOrEqualIntFloat(rzInt a, float b)
    {
        return Truth(double(a) <= double{b});
    }

    // Logical, not bitwise: 1 and 2 give 1 although they share no bit. Both operands are already
    // evaluated when the call is made, so nothing is short-circuited.
    rzInt rz_And32(DWORD a, DWORD b)
    {
        return Truth(a != 0 && b != 0);
    }
    rzInt rz_Or32(DWORD a, DWORD b)
    {
        return Truth(a != 0 || b != 0);
    }
    rzInt rz_AndBool(rzBool a, rzBool b)
    {
        return Truth(a != 0 && b != 0);
    }
    rzInt rz_OrBool(rzBool a, rzBool b)
    {
        return Truth(a != 0 || b != 0);
    }
    rzInt rz_AndChar(rzChar a, rzChar b)
    {
        return Truth(a != 0 && b != 0);
    }
    rzInt rz_OrChar(rzChar a, rzChar b)
    {
        return Truth(a != 0 || b != 0);
    }

    DWORD rz_Assign32(DWORD* left, DWORD right)
    {
        return Store<DWORD>(left, right, "ASSIGN");
    }

    // Without a variable the result slot is left untouched, so a caller that reads it afterwards
    // must have set it before.
    void** rz_AssignPtr(void** result, void** left, void* right)
    {
        if (Missing(left, "ASSIGN_PTR_PTR"))
            return result;
        *left = right;
        // The result slot is optional; the assignment above has taken place either way.
        if (result)
            *result = right;
        return result;
    }

    rzInt rz_AssignCharChar(rzChar* left, rzChar right)
    {
        return Store<rzInt>(left, right, "ASSIGN_char_char");
    }

    // Keeps the low byte only: 300 stores 44, and 200 stores the byte that is returned as -56.
    rzInt rz_AssignCharInt(rzChar* left, rzInt right)
    {
        return Store<rzInt>(left, static_cast<rzChar>(static_cast<unsigned char>(right & 0xFF)), "ASSIGN_char_int");
    }

    rzInt rz_AssignBoolBool(rzBool* left, rzBool right)
    {
        return Store<rzInt>(left, right, "ASSIGN_bool_bool");
    }

    // The test covers all 32 bits before narrowing; a plain cut to a byte would turn 256 into 0
    // instead of 1.
    rzInt rz_AssignBool32(rzBool* left, DWORD right)
    {
        return Store<rzInt>(left, static_cast<rzBool>(right != 0 ? 1 : 0), "ASSIGN_bool");
    }

    float rz_AssignFloat(float* left, float right)
    {
        return Store<float>(left, right, "ASSIGN_float_float");
    }

    // A float holds 24 significant bits, so 16777217 is stored and returned as 16777216.
    float rz_AssignFloatInt(float* left, rzInt right)
    {
        return Store<float>(left, static_cast<float>(right), "ASSIGN_float_int");
    }

    DWORD rz_AssignTruncFloat(DWORD* left, float right)
    {
        return Store<DWORD>(left, Truncate(right), "ASSIGN");
    }

    DWORD rz_Same32(DWORD value)
    {
        return value;
    }
    float rz_FloatOfInt(rzInt value)
    {
        return static_cast<float>(value);
    }
    DWORD rz_TruncFloat(float value)
    {
        return Truncate(value);
    }
    rzInt rz_IntOfBool(rzBool value)
    {
        return Truth(value != 0);
    }
    rzInt rz_Nonzero32(DWORD value)
    {
        return Truth(value != 0);
    }
    rzInt rz_NonzeroPtr(void* value)
    {
        return Truth(value != nullptr);
    }
    rzInt rz_NonzeroChar(rzChar value)
    {
        return Truth(value != 0);
    }
    // NaN differs from zero and gives 1; negative zero gives 0.
    rzInt rz_NonzeroFloat(float value)
    {
        return Truth(value != 0.0f);
    }
    rzInt rz_WidenChar(rzChar value)
    {
        return value;
    }
    // The unsigned counterpart of rz_WidenChar: the byte 0xC8 gives 200 here and -56 there.
    rzInt rz_LowByte(DWORD value)
    {
        return static_cast<rzInt>(value & 0xFFu);
    }
    rzInt rz_IntOfString(const ScriptStringValue* value)
    {
        return ParseScriptInt(TextOf(value));
    }
    rzInt rz_IntOfText(const char* text)
    {
        return ParseScriptInt(text ? text : "");
    }
    // Goes through the integer parser, so "TRUE", "5" and "0x1" all give 1. rz_BoolOfText is
    // stricter and accepts only the exact lower-case word.
    rzInt rz_BoolOfString(const ScriptStringValue* value)
    {
        return Truth(ParseScriptInt(TextOf(value)) != 0);
    }
    rzInt rz_BoolOfText(const char* text)
    {
        return Truth(text && std::strcmp(text, "true") == 0);
    }
    // atof reads the longest leading number and ignores the rest; text that does not start with
    // one gives 0.
    float rz_FloatOfString(const ScriptStringValue* value)
    {
        return static_cast<float>(std::atof(TextOf(value)));
    }
    float rz_FloatOfText(const char* text)
    {
        return static_cast<float>(std::atof(text ? text : ""));
    }
    // An empty or missing text gives 0, since its first character is the NUL. Bytes above 0x7F
    // come back negative.
    rzInt rz_CharOfString(const ScriptStringValue* value)
    {
        return static_cast<rzChar>(TextOf(value)[0]);
    }
    rzInt rz_CharOfText(const char* text)
    {
        return text ? static_cast<rzChar>(text[0]) : 0;
    }

    // Only the ASCII letters change, whatever the locale says of the other codes.
    rzInt rz_ToUpper(rzChar value)
    {
        return value >= 'a' && value <= 'z' ? static_cast<rzChar>(value - 'a' + 'A') : value;
    }
    rzInt rz_ToLower(rzChar value)
    {
        return value >= 'A' && value <= 'Z' ? static_cast<rzChar>(value - 'A' + 'a') : value;
    }
}

// Each row of the list becomes one alias from the script name to its body. The result and params
// columns are dropped here; the function table uses them.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "NumericExports.def"
