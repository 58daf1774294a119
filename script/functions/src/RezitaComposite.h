// Operators of object references, vectors, matrices, coordinate systems and the records that
// the datatype manager defines (whose bytes are never looked into here).
#pragma once

#include "RezitaBodies.h"

// A Matrix: 3x3 floats row by row; a CoordSystem: the translation, then the rotation rows.
struct ScriptMatrix
{
    // Row-major order puts row r, column c at m[3 * r + c], both counted from zero, so m[5] is row
    // 1, column 2.
    float m[9];
};
// Nine 4-byte floats without padding make 36 bytes. A change to the struct that alters its size
// stops the build here instead of shifting data behind the pointers the operators below take.
static_assert(sizeof(ScriptMatrix) == 36, "a Matrix is nine floats");
struct ScriptCoordSystem
{
    // c[0] to c[2] hold the translation and c[3] to c[11] the rotation, so rotation row r, column
    // k is c[3 + 3 * r + k]; row 1, column 1 is c[7].
    float c[12];
};
// Three translation floats and nine rotation floats give 12 * 4 = 48 bytes.
static_assert(sizeof(ScriptCoordSystem) == 48, "a CoordSystem is twelve floats");

// Only the size of a record matters here. An array of unsigned char has alignment 1, so sizeof is
// exactly N even for odd sizes such as 57 or 1113, with no padding at the end.
template <DWORD N> struct ScriptRecord
{
    unsigned char bytes[N];
};

// The size is pasted into the function names, which keeps them distinct under C linkage. The
// assignment gives its result as a pointer to a pointer, unlike the vector and matrix assignments
// below, whose result points to the value itself.
#define REZITA_RECORD_BODIES(N)                                                                                        \
    ScriptRecord<N>** rz_AssignRecord##N(ScriptRecord<N>** result, ScriptRecord<N>* left,                              \
                                         const ScriptRecord<N>* right);                                                \
    rzInt rz_EqualRecord##N(const ScriptRecord<N>* a, const ScriptRecord<N>* b);                                       \
    rzInt rz_NotEqualRecord##N(const ScriptRecord<N>* a, const ScriptRecord<N>* b);

// C linkage allows no overloading, so operand types are spelled out in the names instead. For the
// mixed comparisons the order of the words is the order of the parameters.
extern "C"
{
    REZITA_RECORD_BODIES(57)
    REZITA_RECORD_BODIES(7)
    REZITA_RECORD_BODIES(1113)
    REZITA_RECORD_BODIES(282)
    REZITA_RECORD_BODIES(278)

    tagSCO* rz_AssignSCO(tagSCO* result, tagSCO* left, tagSCO right);
    // The left side is a Handle, yet the result is still handed back as a tagSCO.
    tagSCO* rz_AssignHandleSCO(tagSCO* result, Handle* left, tagSCO right);
    rzInt rz_EqualSCO(tagSCO a, tagSCO b);
    rzInt rz_NotEqualSCO(tagSCO a, tagSCO b);
    rzInt rz_EqualSCOHandle(tagSCO a, Handle b);
    rzInt rz_NotEqualSCOHandle(tagSCO a, Handle b);
    rzInt rz_EqualHandleSCO(Handle a, tagSCO b);
    rzInt rz_NotEqualHandleSCO(Handle a, tagSCO b);
    rzInt rz_EqualHandles(Handle a, Handle b);
    rzInt rz_NotEqualHandles(Handle a, Handle b);
    rzInt rz_AndSCO(tagSCO a, tagSCO b);
    rzInt rz_OrSCO(tagSCO a, tagSCO b);
    rzInt rz_EqualSCOName(tagSCO object, const char* text);
    rzInt rz_NotEqualSCOName(tagSCO object, const char* text);
    rzInt rz_EqualNameSCO(const char* text, tagSCO object);
    rzInt rz_NotEqualNameSCO(const char* text, tagSCO object);
    rzInt rz_EqualHandleName(Handle object, const char* text);
    rzInt rz_NotEqualHandleName(Handle object, const char* text);
    rzInt rz_EqualNameHandle(const char* text, Handle object);
    rzInt rz_NotEqualNameHandle(const char* text, Handle object);
    tagSCO* rz_SCOOfString(tagSCO* result, const ScriptStringValue* name);
    tagSCO* rz_SCOOfHandle(tagSCO* result, const Handle* handle);
    ScriptString32* rz_NameOfSCO(ScriptString32* result, tagSCO object);

    ScriptVector* rz_MakeVector(ScriptVector* result, const float* x, const float* y, const float* z);
    ScriptVector* rz_VectorOfString(ScriptVector* result, const ScriptStringValue* text);
    ScriptVector* rz_AssignVector(ScriptVector* result, ScriptVector* left, const ScriptVector* right);
    ScriptVector* rz_PlusVector(ScriptVector* result, const ScriptVector* a, const ScriptVector* b);
    ScriptVector* rz_MinusVector(ScriptVector* result, const ScriptVector* a, const ScriptVector* b);
    float rz_DotVector(const ScriptVector* a, const ScriptVector* b);
    ScriptVector* rz_ScaleVector(ScriptVector* result, const ScriptVector* v, float s);
    // The factor comes before the vector here, the other way round from rz_ScaleVector.
    ScriptVector* rz_ScaleVectorFloat(ScriptVector* result, float s, const ScriptVector* v);
    ScriptVector* rz_ScaleVectorInt(ScriptVector* result, const ScriptVector* v, rzInt s);
    ScriptVector* rz_ScaleIntVector(ScriptVector* result, rzInt s, const ScriptVector* v);
    ScriptVector* rz_DivVector(ScriptVector* result, const ScriptVector* v, float s);
    rzInt rz_EqualVector(const ScriptVector* a, const ScriptVector* b);
    rzInt rz_NotEqualVector(const ScriptVector* a, const ScriptVector* b);
    ScriptMatrix* rz_AssignMatrix(ScriptMatrix* result, ScriptMatrix* left, const ScriptMatrix* right);
    rzInt rz_EqualMatrix(const ScriptMatrix* a, const ScriptMatrix* b);
    ScriptVector* rz_MatrixTimesVector(ScriptVector* result, const ScriptMatrix* m, const ScriptVector* v);
    ScriptCoordSystem* rz_AssignCoordSystem(ScriptCoordSystem* result, ScriptCoordSystem* left,
                                            const ScriptCoordSystem* right);
    rzInt rz_EqualCoordSystem(const ScriptCoordSystem* a, const ScriptCoordSystem* b);
}
