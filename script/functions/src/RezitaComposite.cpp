// Object references compare by their GUID bytes only; vectors, matrices and coordinate systems
// compare within 1e-6 per float; records compare and copy as plain bytes.
#include "RezitaComposite.h"

#include "RezitaFrame.h"
#include "RezitaText.h"

#include <IRTS.h>
#include <ISCO_RtsObject.h>
#include <SCOInterfacePtr.h>

#include <cstdio>
#include <cstring>

namespace
{
// An absolute limit, not one relative to the size of the values. Above 16, neighbouring floats lie
// more than 1e-6 apart, so there only equal values pass.
constexpr double Tolerance = 1e-6;
const char* const Source = "Rezita.dll";

rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

// Compares every byte of the value, so tagSCO must not hold anything besides the reference itself.
bool Same(const tagSCO& a, const tagSCO& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The null reference is the value-initialised tagSCO, the same value rz_SCOOfHandle gives for a
// missing handle.
bool IsNull(const tagSCO& object)
{
    return Same(object, tagSCO{});
}

// Subtracts in double, so that the difference is not rounded to float before the test. 1.0 and
// 1.0000005 are close, 1.0 and 1.000002 are not; one component outside the limit decides for the
// whole.
bool Close(const float* a, const float* b, int count)
{
    for (int n = 0; n < count; ++n)
    {
        const double d = static_cast<double>(a[n]) - static_cast<double>(b[n]);
        if (d < -Tolerance || d > Tolerance)
            return false;
    }
    return true;
}

// The text goes in as an argument of "%s", so a percent sign in it is not taken as a format.
// Without a runtime the message is dropped.
void Message(const char* text)
{
    if (IRTS* rts = RezitaRuntime())
        rts->Message(2, Source, "%s", text);
}

// Whether the object's name is the text; every failure (reported) gives false for both senses.
bool NameMatches(const tagSCO& object, const char* text, const char* function, const char* nullSide, bool equal)
{
    // The text is checked first, then the reference, then the interface, and the first failure is
    // the one reported. The function and nullSide arguments serve the messages only.
    if (!IsValidScriptText(text, 32))
    {
        ReportScriptErrorF("%s, invalid string or SCO-Name too long", function);
        return false;
    }
    if (IsNull(object))
    {
        ReportScriptErrorF("%s, %s=NULL", function, nullSide);
        return false;
    }
    // The braces matter: with parentheses this line would declare a function taking a Handle named
    // object.
    CSCOInterfacePtr<ISCO_RtsObject> rtsObject{Handle(object)};
    if (!rtsObject)
    {
        char message[128];
        std::snprintf(message, sizeof message, "ISCO_RtsObject-Failure in %s", function);
        Message(message);
        return false;
    }
    const char* name = nullptr;
    rtsObject->GetObjectName(&name);
    // A missing name counts as the empty text. The comparison is exact, upper and lower case
    // included.
    const bool same = std::strcmp(name ? name : "", text) == 0;
    return equal ? same : !same;
}

// The components arrive by value, already computed, so result may be one of the operands. Callers
// calculate in double and the rounding to float happens once, here.
ScriptVector* Give(ScriptVector* result, double x, double y, double z)
{
    *result = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    return result;
}

// The factor is a double so that the reciprocal from rz_DivVector keeps its precision.
ScriptVector* Scale(ScriptVector* result, const ScriptVector* v, double s)
{
    return Give(result, v->x * s, v->y * s, v->z * s);
}

// Writes left, then gives the value back through the result.
template <class T> T* AssignValue(T* result, T* left, const T* right)
{
    // The copy is taken before either write, so result, left and right may be the same object.
    const T value = *right;
    *left = value;
    *result = value;
    return result;
}
// A record assignment gives back the address of left, a PTR, not a copy of the record: the
// result buffer holds a pointer. The bytes are moved as a block, so left may be right.
template <DWORD N>
ScriptRecord<N>** AssignRecord(ScriptRecord<N>** result, ScriptRecord<N>* left, const ScriptRecord<N>* right)
{
    std::memmove(left, right, N);
    // Result may be null for a caller that does not want the address; the record is copied all the
    // same.
    if (result)
        *result = left;
    return result;
}
} // namespace

// Defines assignment and both comparisons for records of N bytes. N becomes part of the function
// names, so it must be a plain number. The comparison covers all N bytes, any filler between
// fields included.
#define REZITA_RECORD_DEFINITIONS(N)                                                                                   \
    ScriptRecord<N>** rz_AssignRecord##N(ScriptRecord<N>** result, ScriptRecord<N>* left,                              \
                                         const ScriptRecord<N>* right)                                                 \
    {                                                                                                                  \
        return AssignRecord(result, left, right);                                                                      \
    }                                                                                                                  \
    rzInt rz_EqualRecord##N(const ScriptRecord<N>* a, const ScriptRecord<N>* b)                                        \
    {                                                                                                                  \
        return Truth(std::memcmp(a, b, N) == 0);                                                                       \
    }                                                                                                                  \
    rzInt rz_NotEqualRecord##N(const ScriptRecord<N>* a, const ScriptRecord<N>* b)                                     \
    {                                                                                                                  \
        return Truth(std::memcmp(a, b, N) != 0);                                                                       \
    }

// C linkage is required beyond the declarations: REZITA_ALIAS names its target by the body's plain
// text, which matches the symbol only if that is not mangled.
extern "C"
{
    REZITA_RECORD_DEFINITIONS(57)
    REZITA_RECORD_DEFINITIONS(7)
    REZITA_RECORD_DEFINITIONS(1113)
    REZITA_RECORD_DEFINITIONS(282)
    REZITA_RECORD_DEFINITIONS(278)

    tagSCO* rz_AssignSCO(tagSCO* result, tagSCO* left, tagSCO right)
    {
        *left = right;
        *result = right;
        return result;
    }

    // Only the GUID changes: the handle object itself stays.
    tagSCO* rz_AssignHandleSCO(tagSCO* result, Handle* left, tagSCO right)
    {
        // Goes through the handle's own Assign instead of overwriting the object, while the result
        // still receives the plain reference.
        left->Assign(right);
        *result = right;
        return result;
    }

    rzInt rz_EqualSCO(tagSCO a, tagSCO b)
    {
        return Truth(Same(a, b));
    }
    rzInt rz_NotEqualSCO(tagSCO a, tagSCO b)
    {
        return Truth(!Same(a, b));
    }
    // The handle is reduced to its reference first, so a handle and an SCO value that refer to the
    // same object are equal.
    rzInt rz_EqualSCOHandle(tagSCO a, Handle b)
    {
        return Truth(Same(a, b.ToSCO()));
    }
    rzInt rz_NotEqualSCOHandle(tagSCO a, Handle b)
    {
        return Truth(!Same(a, b.ToSCO()));
    }
    rzInt rz_EqualHandleSCO(Handle a, tagSCO b)
    {
        return Truth(Same(a.ToSCO(), b));
    }
    rzInt rz_NotEqualHandleSCO(Handle a, tagSCO b)
    {
        return Truth(!Same(a.ToSCO(), b));
    }
    rzInt rz_EqualHandles(Handle a, Handle b)
    {
        return Truth(Same(a.ToSCO(), b.ToSCO()));
    }
    rzInt rz_NotEqualHandles(Handle a, Handle b)
    {
        return Truth(!Same(a.ToSCO(), b.ToSCO()));
    }
    // A reference counts as true when it is not null. With a null and b set, this gives 0 and
    // rz_OrSCO gives 1.
    rzInt rz_AndSCO(tagSCO a, tagSCO b)
    {
        return Truth(!IsNull(a) && !IsNull(b));
    }
    rzInt rz_OrSCO(tagSCO a, tagSCO b)
    {
        return Truth(!IsNull(a) || !IsNull(b));
    }

    rzInt rz_EqualSCOName(tagSCO object, const char* text)
    {
        return Truth(NameMatches(object, text, "EQUAL_SCO_String", "lhs", true));
    }
    rzInt rz_NotEqualSCOName(tagSCO object, const char* text)
    {
        // The sense is passed in rather than negating the result here: a negation would turn every
        // reported failure, such as a null object, into 1.
        return Truth(NameMatches(object, text, "NOTEQUAL_SCO_String", "lhs", false));
    }
    rzInt rz_EqualNameSCO(const char* text, tagSCO object)
    {
        // The operands are swapped for NameMatches, and "rhs" tells the message on which side the
        // object stood in the script.
        return Truth(NameMatches(object, text, "EQUAL_String_SCO", "rhs", true));
    }
    rzInt rz_NotEqualNameSCO(const char* text, tagSCO object)
    {
        return Truth(NameMatches(object, text, "NOTEQUAL_String_SCO", "rhs", false));
    }
    // The forms with a handle pass on to the SCO forms, so their messages carry the SCO function
    // names.
    rzInt rz_EqualHandleName(Handle object, const char* text)
    {
        return rz_EqualSCOName(object.ToSCO(), text);
    }
    rzInt rz_NotEqualHandleName(Handle object, const char* text)
    {
        return rz_NotEqualSCOName(object.ToSCO(), text);
    }
    rzInt rz_EqualNameHandle(const char* text, Handle object)
    {
        return rz_EqualNameSCO(text, object.ToSCO());
    }
    rzInt rz_NotEqualNameHandle(const char* text, Handle object)
    {
        return rz_NotEqualNameSCO(text, object.ToSCO());
    }

    tagSCO* rz_SCOOfString(tagSCO* result, const ScriptStringValue* name)
    {
        *result = FindObjectByScriptName(name ? name->text : nullptr).ToSCO();
        return result;
    }

    tagSCO* rz_SCOOfHandle(tagSCO* result, const Handle* handle)
    {
        *result = handle ? handle->ToSCO() : tagSCO{};
        return result;
    }

    ScriptString32* rz_NameOfSCO(ScriptString32* result, tagSCO object)
    {
        // Emptied first, so that every early return leaves a valid, empty text.
        result->text[0] = '\0';
        CSCOInterfacePtr<ISCO_RtsObject> rtsObject{Handle(object)};
        if (!rtsObject)
        {
            Message("ISCO_RtsObject-Failure in String32_SCO");
            return result;
        }
        const char* name = nullptr;
        rtsObject->GetObjectName(&name);
        if (name)
        {
            // One byte is kept back for the terminator; a longer name is cut to fit.
            const size_t length = strnlen(name, sizeof result->text - 1);
            std::memcpy(result->text, name, length);
            result->text[length] = '\0';
        }
        return result;
    }

    ScriptVector* rz_MakeVector(ScriptVector* result, const float* x, const float* y, const float* z)
    {
        *result = {x ? *x : 0.0f, y ? *y : 0.0f, z ? *z : 0.0f};
        return result;
    }

    // The text form the configuration functions write: "(x,y,z)"; what is not read stays 0.
    ScriptVector* rz_VectorOfString(ScriptVector* result, const ScriptStringValue* text)
    {
        *result = {0.0f, 0.0f, 0.0f};
        // Reading stops at the first mismatch: "(1,2" gives 1, 2, 0, and "1,2,3" without the
        // bracket gives 0, 0, 0. Space before the bracket is skipped.
        if (text && text->text)
            std::sscanf(text->text, " (%f,%f,%f)", &result->x, &result->y, &result->z);
        return result;
    }

    ScriptVector* rz_AssignVector(ScriptVector* result, ScriptVector* left, const ScriptVector* right)
    {
        return AssignValue(result, left, right);
    }
    ScriptVector* rz_PlusVector(ScriptVector* result, const ScriptVector* a, const ScriptVector* b)
    {
        return Give(result, double{a->x} + b->x, double{a->y} + b->y, double{a->z} + b->z);
    }
    ScriptVector* rz_MinusVector(ScriptVector* result, const ScriptVector* a, const ScriptVector* b)
    {
        return Give(result, double{a->x} - b->x, double{a->y} - b->y, double{a->z} - b->z);
    }
    float rz_DotVector(const ScriptVector* a, const ScriptVector* b)
    {
        // The products are summed in double and rounded to float once, at the end.
        return static_cast<float>(double{a->x} * b->x + double{a->y} * b->y + double{a->z} * b->z);
    }
    ScriptVector* rz_ScaleVector(ScriptVector* result, const ScriptVector* v, float s)
    {
        return Scale(result, v, s);
    }
    ScriptVector* rz_ScaleVectorFloat(ScriptVector* result, float s, const ScriptVector* v)
    {
        return Scale(result, v, s);
    }
    ScriptVector* rz_ScaleVectorInt(ScriptVector* result, const ScriptVector* v, rzInt s)
    {
        // The integer becomes a float before the product, so large values lose their last digits:
        // 16777217 scales as 16777216.
        return Scale(result, v, static_cast<float>(s));
    }
    ScriptVector* rz_ScaleIntVector(ScriptVector* result, rzInt s, const ScriptVector* v)
    {
        return Scale(result, v, static_cast<float>(s));
    }
    ScriptVector* rz_DivVector(ScriptVector* result, const ScriptVector* v, float s)
    {
        // Only an exact zero, of either sign, is refused, with an error and the zero vector; a
        // very small divisor goes through.
        if (s == 0.0f)
        {
            ReportScriptError("Division by zero!");
            return Give(result, 0, 0, 0);
        }
        return Scale(result, v, 1.0 / s);
    }
    rzInt rz_EqualVector(const ScriptVector* a, const ScriptVector* b)
    {
        // Reads three floats starting at x, which relies on x, y and z lying next to each other in
        // that order.
        return Truth(Close(&a->x, &b->x, 3));
    }
    rzInt rz_NotEqualVector(const ScriptVector* a, const ScriptVector* b)
    {
        return Truth(!Close(&a->x, &b->x, 3));
    }

    ScriptMatrix* rz_AssignMatrix(ScriptMatrix* result, ScriptMatrix* left, const ScriptMatrix* right)
    {
        return AssignValue(result, left, right);
    }
    rzInt rz_EqualMatrix(const ScriptMatrix* a, const ScriptMatrix* b)
    {
        return Truth(Close(a->m, b->m, 9));
    }
    // The matrix is stored row by row: elements 0 to 2 give x, 3 to 5 give y, 6 to 8 give z. Rows
    // (0,-1,0), (1,0,0), (0,0,1) turn (1,0,0) into (0,1,0). Result may be v, as all three sums are
    // ready before Give writes.
    ScriptVector* rz_MatrixTimesVector(ScriptVector* result, const ScriptMatrix* m, const ScriptVector* v)
    {
        const float* r = m->m;
        return Give(result, double{r[0]} * v->x + double{r[1]} * v->y + double{r[2]} * v->z,
                    double{r[3]} * v->x + double{r[4]} * v->y + double{r[5]} * v->z,
                    double{r[6]} * v->x + double{r[7]} * v->y + double{r[8]} * v->z);
    }
    ScriptCoordSystem* rz_AssignCoordSystem(ScriptCoordSystem* result, ScriptCoordSystem* left,
                                            const ScriptCoordSystem* right)
    {
        return AssignValue(result, left, right);
    }
    rzInt rz_EqualCoordSystem(const ScriptCoordSystem* a, const ScriptCoordSystem* b)
    {
        // All twelve floats are held to the same limit, whatever their role in the system.
        return Truth(Close(a->c, b->c, 12));
    }
}

// Turns each row of the export table into an alias of its body; the declaration columns are not
// used here. The include stays below the bodies, because an alias needs its target defined in the
// same translation unit.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "CompositeExports.def"
