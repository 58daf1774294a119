// Text values. Every write of a fixed buffer is cut to its capacity and ends with a NUL inside
// it; reads of a fixed buffer stop at its size.
#include "RezitaText.h"

#include "RezitaFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
// Implements the text functions of the scripts for fixed buffers of 32, 64 and 256 bytes and for
// string values. Inputs are first turned into views, which gives null and empty text the same
// meaning, and numbers are formatted into temporary strings. Give, Assign and Join then write
// through Put, which holds the rule for cutting and ending a text. Two macros stamp out the extern
// "C" bodies for the buffer sizes, and TextExports.def binds them to script names. Reading numbers
// from text takes a separate path that validates before it stores.
rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

// The text of a buffer of size bytes; a buffer without NUL counts as all its bytes.
std::string_view View(const char* buffer, DWORD size)
{
    return buffer ? std::string_view(buffer, strnlen(buffer, size)) : std::string_view();
}

// A string value has no size to stop at, so its text must end with a NUL.
std::string_view View(const ScriptStringValue* value)
{
    return value && value->text ? std::string_view(value->text) : std::string_view();
}

std::string_view View(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

// Writes as much of text as the buffer holds, and the NUL after it.
void Put(char* buffer, DWORD size, std::string_view text)
{
    // Leaves one byte for the NUL and needs a size of at least 1, since size - 1 would wrap for 0.
    // With a size of 32, a text of 40 characters is cut to 31.
    const size_t length = std::min<size_t>(text.size(), size - 1);
    // memmove, because the text may lie in the buffer being written, as when a variable is
    // assigned to itself.
    std::memmove(buffer, text.data(), length);
    buffer[length] = '\0';
}

// The capacity comes from the type of the result, so it cannot disagree with the buffer that is
// written.
template <DWORD N> ScriptText<N>* Give(ScriptText<N>* result, std::string_view text)
{
    Put(result->text, N, text);
    return result;
}

// The left text, then as much of the right one as fits.
template <DWORD N> ScriptText<N>* Join(ScriptText<N>* result, std::string_view left, std::string_view right)
{
    // Collected in a string of its own, so the result may share memory with either operand. For N
    // = 32, a left text of 30 characters leaves room for one more; a left text of 31 leaves none.
    std::string joined(left.substr(0, N - 1));
    joined.append(right.substr(0, N - 1 - joined.size()));
    return Give(result, joined);
}

// The text of a value as sprintf makes it.
template <class T> std::string Format(const char* format, T value)
{
    // Ample for the two formats in use: the largest float printed with %f takes 39 digits, a point
    // and six decimals.
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string TextOfInt(rzInt value)
{
    return Format("%d", value);
}
// Gives six decimals whatever the value: 1.5 becomes "1.500000".
std::string TextOfFloat(float value)
{
    return Format("%f", static_cast<double>(value));
}
// The character 0 makes a string of length one that holds only a NUL; once copied to a buffer it
// reads as empty.
std::string TextOfChar(rzChar value)
{
    return std::string(1, static_cast<char>(value));
}
const char* TextOfBool(rzBool value)
{
    return value ? "true" : "false";
}

// Writes the left buffer, then gives its new content back as the result.
template <DWORD N> ScriptText<N>* Assign(ScriptText<N>* result, char* left, std::string_view text)
{
    // The result is still filled in, with an empty text, so the caller never reads an unset
    // buffer.
    if (!left)
    {
        ReportScriptError("ASSIGN: the variable is a NULL pointer");
        return Give(result, {});
    }
    Put(left, N, text);
    // Read back from the variable, not from the source, so the result shows the text as it was
    // cut.
    return Give(result, View(left, N));
}

// atoi, but wrapping in 32 bits where atoi's overflow is undefined.
rzInt ParseDecimal(const char* text)
{
    // The blanks are spelled out, so the set does not change with the locale.
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    DWORD value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<DWORD>(*text - '0');
    // Subtracting in unsigned arithmetic avoids signed overflow: "-1" gives 0xFFFFFFFF and so -1,
    // and "4294967297" wraps to 1.
    return static_cast<rzInt>(negative ? 0u - value : value);
}

// The code must come in as unsigned char: read as signed, everything from 0x80 up would be
// negative and fall below the range.
bool Allowed(unsigned char code)
{
    return code == '\t' || code == '\n' || code == '\r' || code == 0xE1 || (code >= 0x20 && code <= 0x9A);
}

// A String256 handed to a number: checked first; the variable keeps its value when the text is
// not one. At most 255 characters, since a 256-byte buffer must keep its NUL inside.
template <class T, class F> T AssignNumber(T* left, const char* right, const char* function, F read)
{
    // The text is tested before the variable, so when both are bad only the text is reported. The
    // test concerns characters, not digits: "abc" passes and an integer variable then becomes 0.
    if (!IsValidScriptText(right, 255))
    {
        ReportScriptErrorF("%s, invalid String256", function);
        // Gives back the unchanged value, or zero if there is no variable to read.
        return left ? *left : T{};
    }
    if (!left)
    {
        ReportScriptErrorF("%s: the variable is a NULL pointer", function);
        return T{};
    }
    *left = read(right);
    return *left;
}

// Gives -1 both for a missing buffer and for one without a NUL in its size bytes, so callers can
// tell these from an empty text, which gives 0.
rzInt Length(const char* buffer, DWORD size)
{
    if (!buffer)
        return -1;
    const size_t length = strnlen(buffer, size);
    return length == size ? -1 : static_cast<rzInt>(length);
}

// A character written at the last byte may take the only NUL: the buffer keeps one.
rzInt SetCharAt(char* buffer, DWORD size, rzChar value, rzInt index)
{
    // The negative test must come before the cast, which would turn -1 into a huge unsigned index.
    if (buffer && index >= 0 && static_cast<DWORD>(index) < size)
    {
        buffer[index] = static_cast<char>(value);
        // With 31 characters in a buffer of 32, a write at index 31 removes the only NUL, so that
        // byte is set back to NUL and the written character is lost.
        if (strnlen(buffer, size) == size)
            buffer[size - 1] = '\0';
    }
    // The index comes back as given, even when nothing was written, so it does not signal success.
    return index;
}

// The buffer must hold N bytes and must not overlap the result, since the result is cleared first
// and then filled with memcpy.
template <DWORD N> ScriptText<N>* GetStringAt(ScriptText<N>* result, const char* buffer, rzInt start, rzInt count)
{
    result->text[0] = '\0';
    if (!buffer || start < 0 || static_cast<DWORD>(start) >= N || count <= 0)
        return result;
    // Added in 64 bits, because a large count would overflow 32. For N = 32, start 30 and count 5
    // reach 35, so the count becomes 1; at start 31 it becomes 0.
    if (std::int64_t{start} + count >= N)
        count = static_cast<rzInt>(N - 1 - start);
    // Copies raw bytes without looking for the end of the source. A NUL inside the range is copied
    // too and ends the result there for its readers.
    std::memcpy(result->text, buffer + start, static_cast<size_t>(count));
    result->text[count] = '\0';
    return result;
}

// Characters go no further than the last but one byte, so that a NUL always fits after them.
void SetStringAt(char* buffer, DWORD size, const char* text, rzInt index)
{
    if (!buffer || !text || !*text || index < 0 || static_cast<DWORD>(index) >= size - 1)
        return;
    // Must be measured before the copy, which may overwrite the old NUL.
    const size_t old = strnlen(buffer, size);
    const size_t at = static_cast<size_t>(index);
    // For a size of 32 and index 30 only one character fits, which leaves index 31 for the NUL.
    const size_t written = std::min(std::strlen(text), size - 1 - at);
    std::memcpy(buffer + at, text, written);
    // A new NUL is needed only where the copy ran over the old one. "abc" at 4 in "hello" gives
    // "hellabc", ended at 7; "XY" at 1 gives "hXYlo" with its tail kept. A write that starts
    // beyond the old NUL leaves it in place, so readers do not see the new characters.
    if (at <= old && at + written > old)
        buffer[at + written] = '\0';
    else if (old == size)
        buffer[size - 1] = '\0';
}
} // namespace

// The text must end at an index no greater than maximum, and no byte beyond that index is read.
// With a maximum of 31, a text of 31 characters passes and one of 32 fails. This is why callers
// with a fixed buffer pass one less than its size.
bool IsValidScriptText(const char* text, int maximum)
{
    if (!text)
        return false;
    // An empty text is valid as long as the maximum is positive; callers that need a non-empty
    // name must test for that themselves.
    if (text[0] == '\0')
        return maximum > 0;
    for (int n = 1; n <= maximum; ++n)
    {
        const unsigned char code = static_cast<unsigned char>(text[n]);
        if (code == '\0')
            return true;
        if (!Allowed(code))
            return false;
    }
    // Reached when no NUL turned up by the last permitted index, or when the maximum is below 1.
    return false;
}

// N is both part of the function names and the capacity used, so each plain char pointer that
// stands for a buffer must point to at least N bytes. The right side of the Text assignment is
// different: it has no size and must end with a NUL.
#define REZITA_TEXT_OF_BODIES(N)                                                                                       \
    ScriptText<N>* rz_Str##N##OfChar(ScriptText<N>* r, rzChar v)                                                       \
    {                                                                                                                  \
        return Give(r, TextOfChar(v));                                                                                 \
    }                                                                                                                  \
    ScriptText<N>* rz_Str##N##OfInt(ScriptText<N>* r, rzInt v)                                                         \
    {                                                                                                                  \
        return Give(r, TextOfInt(v));                                                                                  \
    }                                                                                                                  \
    ScriptText<N>* rz_Str##N##OfFloat(ScriptText<N>* r, float v)                                                       \
    {                                                                                                                  \
        return Give(r, TextOfFloat(v));                                                                                \
    }                                                                                                                  \
    ScriptText<N>* rz_Str##N##OfBool(ScriptText<N>* r, rzBool v)                                                       \
    {                                                                                                                  \
        return Give(r, TextOfBool(v));                                                                                 \
    }                                                                                                                  \
    ScriptText<N>* rz_Str##N##OfString(ScriptText<N>* r, const ScriptStringValue* v)                                   \
    {                                                                                                                  \
        return Give(r, View(v));                                                                                       \
    }                                                                                                                  \
    ScriptText<N>* rz_Assign##N##String(ScriptText<N>* r, char* left, const ScriptStringValue* right)                  \
    {                                                                                                                  \
        return Assign(r, left, View(right));                                                                           \
    }                                                                                                                  \
    ScriptText<N>* rz_Assign##N##Text(ScriptText<N>* r, char* left, const char* right)                                 \
    {                                                                                                                  \
        return Assign(r, left, View(right));                                                                           \
    }                                                                                                                  \
    rzInt rz_Length##N(const char* buffer)                                                                             \
    {                                                                                                                  \
        return Length(buffer, N);                                                                                      \
    }                                                                                                                  \
    rzInt rz_SetCharAt##N(char* buffer, rzChar v, rzInt index)                                                         \
    {                                                                                                                  \
        return SetCharAt(buffer, N, v, index);                                                                         \
    }                                                                                                                  \
    ScriptText<N>* rz_GetStringAt##N(ScriptText<N>* r, const char* buffer, rzInt start, rzInt count)                   \
    {                                                                                                                  \
        return GetStringAt(r, buffer, start, count);                                                                   \
    }                                                                                                                  \
    void rz_SetStringAt##N(char* buffer, const char* text, rzInt index)                                                \
    {                                                                                                                  \
        SetStringAt(buffer, N, text, index);                                                                           \
    }                                                                                                                  \
    rzInt rz_EqualBuf##N##String(const char* a, const ScriptStringValue* b)                                            \
    {                                                                                                                  \
        return Truth(View(a, N) == View(b));                                                                           \
    }                                                                                                                  \
    rzInt rz_NotEqualBuf##N##String(const char* a, const ScriptStringValue* b)                                         \
    {                                                                                                                  \
        return Truth(View(a, N) != View(b));                                                                           \
    }                                                                                                                  \
    rzInt rz_EqualStringBuf##N(const ScriptStringValue* a, const char* b)                                              \
    {                                                                                                                  \
        return Truth(View(a) == View(b, N));                                                                           \
    }                                                                                                                  \
    rzInt rz_NotEqualStringBuf##N(const ScriptStringValue* a, const char* b)                                           \
    {                                                                                                                  \
        return Truth(View(a) != View(b, N));                                                                           \
    }

// N is the size of the result and the left side, M that of the source. Rz_Str32OfBuf256 therefore
// keeps at most 31 characters. Comparisons read each side up to its own size and cut nothing, so a
// 40-character text in a 64-byte buffer does not equal its first 31 characters in a 32-byte one.
#define REZITA_TEXT_PAIR_BODIES(N, M)                                                                                  \
    ScriptText<N>* rz_Str##N##OfBuf##M(ScriptText<N>* r, const char* source)                                           \
    {                                                                                                                  \
        return Give(r, View(source, M));                                                                               \
    }                                                                                                                  \
    ScriptText<N>* rz_Assign##N##Buf##M(ScriptText<N>* r, char* left, const char* right)                               \
    {                                                                                                                  \
        return Assign(r, left, View(right, M));                                                                        \
    }                                                                                                                  \
    ScriptText<N>* rz_Join##N##Buf##M(ScriptText<N>* r, const char* left, const char* right)                           \
    {                                                                                                                  \
        return Join(r, View(left, N), View(right, M));                                                                 \
    }                                                                                                                  \
    rzInt rz_EqualBuf##N##Buf##M(const char* a, const char* b)                                                         \
    {                                                                                                                  \
        return Truth(View(a, N) == View(b, M));                                                                        \
    }                                                                                                                  \
    rzInt rz_NotEqualBuf##N##Buf##M(const char* a, const char* b)                                                      \
    {                                                                                                                  \
        return Truth(View(a, N) != View(b, M));                                                                        \
    }

// Pairs one left size with the three source sizes; used for three left sizes, it gives the nine
// combinations.
#define REZITA_TEXT_PAIR_BODIES3(N)                                                                                    \
    REZITA_TEXT_PAIR_BODIES(N, 32) REZITA_TEXT_PAIR_BODIES(N, 64) REZITA_TEXT_PAIR_BODIES(N, 256)

extern "C"
{
    REZITA_TEXT_OF_BODIES(32)
    REZITA_TEXT_OF_BODIES(64)
    REZITA_TEXT_OF_BODIES(256)
    REZITA_TEXT_PAIR_BODIES3(32)
    REZITA_TEXT_PAIR_BODIES3(64)
    REZITA_TEXT_PAIR_BODIES3(256)

    ScriptString256* rz_Assign256Int(ScriptString256* r, char* left, rzInt value)
    {
        // The temporary string lives until the call has returned, so the view that Assign takes of
        // it stays valid.
        return Assign(r, left, TextOfInt(value));
    }
    ScriptString256* rz_Assign256Float(ScriptString256* r, char* left, float value)
    {
        return Assign(r, left, TextOfFloat(value));
    }
    ScriptString256* rz_Assign256Bool(ScriptString256* r, char* left, rzBool value)
    {
        return Assign(r, left, TextOfBool(value));
    }

    rzInt rz_AssignIntOfText(rzInt* left, const char* right)
    {
        return AssignNumber(left, right, "ASSIGN_int_String256", [](const char* t) { return ParseDecimal(t); });
    }
    rzInt rz_AssignLongOfText(rzInt* left, const char* right)
    {
        return AssignNumber(left, right, "ASSIGN_long_String256", [](const char* t) { return ParseDecimal(t); });
    }
    // The parsed bits are kept as they are: "3000000000" is stored in full but returned as
    // -1294967296, and "-1" stores 0xFFFFFFFF.
    rzInt rz_AssignDwordOfText(DWORD* left, const char* right)
    {
        return static_cast<rzInt>(AssignNumber(left, right, "ASSIGN_DWORD_String256",
                                               [](const char* t) { return static_cast<DWORD>(ParseDecimal(t)); }));
    }
    float rz_AssignFloatOfText(float* left, const char* right)
    {
        return AssignNumber(left, right, "ASSIGN_float_String256",
                            [](const char* t) { return static_cast<float>(std::atof(t)); });
    }
    // Only the exact lower-case word sets the variable; any other text that passes the check, "1"
    // included, stores 0.
    rzInt rz_AssignBoolOfText(rzBool* left, const char* right)
    {
        return AssignNumber(left, right, "ASSIGN_bool_String256",
                            [](const char* t) { return static_cast<rzBool>(std::strcmp(t, "true") == 0); });
    }

    // Compares contents, not pointers; a missing value equals an empty one.
    rzInt rz_EqualStringString(const ScriptStringValue* a, const ScriptStringValue* b)
    {
        return Truth(View(a) == View(b));
    }
    rzInt rz_NotEqualStringString(const ScriptStringValue* a, const ScriptStringValue* b)
    {
        return Truth(View(a) != View(b));
    }

    // The left buffer is only read; the joined text goes to the result, cut to 255 characters.
    ScriptString256* rz_Join256String(ScriptString256* r, const char* left, const ScriptStringValue* right)
    {
        return Join(r, View(left, 256), View(right));
    }
    ScriptString256* rz_Join256Char(ScriptString256* r, const char* left, rzChar value)
    {
        return Join(r, View(left, 256), TextOfChar(value));
    }
    ScriptString256* rz_Join256Int(ScriptString256* r, const char* left, rzInt value)
    {
        return Join(r, View(left, 256), TextOfInt(value));
    }
    ScriptString256* rz_Join256Float(ScriptString256* r, const char* left, float value)
    {
        return Join(r, View(left, 256), TextOfFloat(value));
    }
    ScriptString256* rz_Join256Bool(ScriptString256* r, const char* left, rzBool value)
    {
        return Join(r, View(left, 256), TextOfBool(value));
    }

    // Any index outside the text gives a space, the position of the NUL included: index 3 of "abc"
    // is a space. A missing buffer reads as empty and so gives a space as well.
    rzInt rz_CharAt256(const char* buffer, rzInt index)
    {
        const std::string_view text = View(buffer, 256);
        if (index < 0 || static_cast<size_t>(index) >= text.size())
            return ' ';
        return static_cast<rzChar>(text[static_cast<size_t>(index)]);
    }
}

// The names in the list must match those the two macros paste together, size numbers included.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "TextExports.def"
