// The text family of the library: conversions to text, assignments, comparisons and joins of
// texts, and the functions on single characters and pieces of fixed buffers. A fixed buffer of
// N bytes holds at most N - 1 characters and always keeps its NUL inside; it arrives as a
// pointer to its bytes, and is never read beyond them even when a damaged one holds no NUL.
#pragma once

#include "RezitaBodies.h"

// A text fit for a script: not null, its NUL within maximum characters, and no control or high
// code other than tab, line feed, carriage return and 0xE1 after its first character.
bool IsValidScriptText(const char* text, int maximum);

#define REZITA_TEXT_OF(N)                                                                                              \
    ScriptText<N>* rz_Str##N##OfChar(ScriptText<N>* result, rzChar value);                                             \
    ScriptText<N>* rz_Str##N##OfInt(ScriptText<N>* result, rzInt value);                                               \
    ScriptText<N>* rz_Str##N##OfFloat(ScriptText<N>* result, float value);                                             \
    ScriptText<N>* rz_Str##N##OfBool(ScriptText<N>* result, rzBool value);                                             \
    ScriptText<N>* rz_Str##N##OfString(ScriptText<N>* result, const ScriptStringValue* value);                         \
    ScriptText<N>* rz_Assign##N##String(ScriptText<N>* result, char* left, const ScriptStringValue* right);            \
    ScriptText<N>* rz_Assign##N##Text(ScriptText<N>* result, char* left, const char* right);                           \
    rzInt rz_Length##N(const char* buffer);                                                                            \
    rzInt rz_SetCharAt##N(char* buffer, rzChar value, rzInt index);                                                    \
    ScriptText<N>* rz_GetStringAt##N(ScriptText<N>* result, const char* buffer, rzInt start, rzInt count);             \
    void rz_SetStringAt##N(char* buffer, const char* text, rzInt index);                                               \
    rzInt rz_EqualBuf##N##String(const char* a, const ScriptStringValue* b);                                           \
    rzInt rz_NotEqualBuf##N##String(const char* a, const ScriptStringValue* b);                                        \
    rzInt rz_EqualStringBuf##N(const ScriptStringValue* a, const char* b);                                             \
    rzInt rz_NotEqualStringBuf##N(const ScriptStringValue* a, const char* b);

// Pairs of buffer sizes: the target (or left operand) of N bytes, the source of M bytes.
#define REZITA_TEXT_PAIR(N, M)                                                                                         \
    ScriptText<N>* rz_Str##N##OfBuf##M(ScriptText<N>* result, const char* source);                                     \
    ScriptText<N>* rz_Assign##N##Buf##M(ScriptText<N>* result, char* left, const char* right);                         \
    ScriptText<N>* rz_Join##N##Buf##M(ScriptText<N>* result, const char* left, const char* right);                     \
    rzInt rz_EqualBuf##N##Buf##M(const char* a, const char* b);                                                        \
    rzInt rz_NotEqualBuf##N##Buf##M(const char* a, const char* b);

#define REZITA_TEXT_PAIRS(N) REZITA_TEXT_PAIR(N, 32) REZITA_TEXT_PAIR(N, 64) REZITA_TEXT_PAIR(N, 256)

extern "C"
{
    REZITA_TEXT_OF(32)
    REZITA_TEXT_OF(64)
    REZITA_TEXT_OF(256)
    REZITA_TEXT_PAIRS(32)
    REZITA_TEXT_PAIRS(64)
    REZITA_TEXT_PAIRS(256)

    ScriptString256* rz_Assign256Int(ScriptString256* result, char* left, rzInt value);
    ScriptString256* rz_Assign256Float(ScriptString256* result, char* left, float value);
    ScriptString256* rz_Assign256Bool(ScriptString256* result, char* left, rzBool value);
    rzInt rz_AssignIntOfText(rzInt* left, const char* right);
    rzInt rz_AssignLongOfText(rzInt* left, const char* right);
    rzInt rz_AssignDwordOfText(DWORD* left, const char* right);
    float rz_AssignFloatOfText(float* left, const char* right);
    rzInt rz_AssignBoolOfText(rzBool* left, const char* right);
    rzInt rz_EqualStringString(const ScriptStringValue* a, const ScriptStringValue* b);
    rzInt rz_NotEqualStringString(const ScriptStringValue* a, const ScriptStringValue* b);
    ScriptString256* rz_Join256String(ScriptString256* result, const char* left, const ScriptStringValue* right);
    ScriptString256* rz_Join256Char(ScriptString256* result, const char* left, rzChar value);
    ScriptString256* rz_Join256Int(ScriptString256* result, const char* left, rzInt value);
    ScriptString256* rz_Join256Float(ScriptString256* result, const char* left, float value);
    ScriptString256* rz_Join256Bool(ScriptString256* result, const char* left, rzBool value);
    rzInt rz_CharAt256(const char* buffer, rzInt index);
}
