// The bodies behind the library's script functions. One body may serve several exports; the
// export tables (*.def) name, for each export, its body and its declaration for the datatype
// manager. Every body is a plain function whose own signature is the export's: bool and char
// values arrive as bytes and every 32-bit-or-smaller result comes back as a 32-bit value;
// larger results are written through the pointer given first, which is returned.
#pragma once

#include <Handle.h>
#include <ScriptValues.h>
#include <tagSCO.h>

#include <plat/Export.h>
#include <plat/WinTypes.h>

#include <cstdint>

using rzInt = std::int32_t;
using rzChar = signed char;
using rzBool = unsigned char;

// Exports a body under a further name: the same code, a symbol of its own.
#define REZITA_ALIAS(name, body) extern "C" LUDEX_EXPORT decltype(body) name __attribute__((alias(#body)));

extern "C"
{
    // The frame.
    tagSCO* rz_GetCaller(tagSCO* result);
    std::int32_t** rz_GetScriptVersion(std::int32_t** result);

    // Arithmetic.
    rzInt rz_PlusInt(rzInt a, rzInt b);
    rzInt rz_MinusInt(rzInt a, rzInt b);
    rzInt rz_MultInt(rzInt a, rzInt b);
    rzInt rz_DivInt(rzInt a, rzInt b);
    rzInt rz_ModInt(rzInt a, rzInt b);
    DWORD rz_DivDword(DWORD a, DWORD b);
    DWORD rz_ModDword(DWORD a, DWORD b);
    rzInt rz_PlusChar(rzChar a, rzChar b);
    rzInt rz_MinusChar(rzChar a, rzChar b);
    rzInt rz_MultChar(rzChar a, rzChar b);
    rzInt rz_DivChar(rzChar a, rzChar b);
    rzInt rz_ModChar(rzChar a, rzChar b);
    float rz_PlusFloat(float a, float b);
    float rz_MinusFloat(float a, float b);
    float rz_MultFloat(float a, float b);
    float rz_DivFloat(float a, float b);
    float rz_PlusFloatInt(float a, rzInt b);
    float rz_MinusFloatInt(float a, rzInt b);
    float rz_MultFloatInt(float a, rzInt b);
    float rz_DivFloatInt(float a, rzInt b);
    float rz_PlusIntFloat(rzInt a, float b);
    float rz_MinusIntFloat(rzInt a, float b);
    float rz_MultIntFloat(rzInt a, float b);
    float rz_DivIntFloat(rzInt a, float b);
    float rz_PlusFloatDword(float a, DWORD b);
    float rz_MinusFloatDword(float a, DWORD b);
    float rz_MultFloatDword(float a, DWORD b);
    float rz_DivFloatDword(float a, DWORD b);
    float rz_PlusDwordFloat(DWORD a, float b);
    float rz_MinusDwordFloat(DWORD a, float b);
    float rz_MultDwordFloat(DWORD a, float b);
    float rz_DivDwordFloat(DWORD a, float b);
    rzInt rz_NegateInt(rzInt* value);
    rzInt rz_NegateChar(rzChar* value);
    float rz_NegateFloat(float* value);
    rzInt rz_NotBool(rzBool* value);

    // Comparisons.
    rzInt rz_Equal32(DWORD a, DWORD b);
    rzInt rz_NotEqual32(DWORD a, DWORD b);
    rzInt rz_PtrEqualInt(void* a, rzInt b);
    rzInt rz_GreaterInt(rzInt a, rzInt b);
    rzInt rz_LessInt(rzInt a, rzInt b);
    rzInt rz_GreaterOrEqualInt(rzInt a, rzInt b);
    rzInt rz_LessOrEqualInt(rzInt a, rzInt b);
    rzInt rz_GreaterDword(DWORD a, DWORD b);
    rzInt rz_LessDword(DWORD a, DWORD b);
    rzInt rz_GreaterOrEqualDword(DWORD a, DWORD b);
    rzInt rz_LessOrEqualDword(DWORD a, DWORD b);
    rzInt rz_EqualChar(rzChar a, rzChar b);
    rzInt rz_NotEqualChar(rzChar a, rzChar b);
    rzInt rz_EqualBool(rzBool a, rzBool b);
    rzInt rz_NotEqualBool(rzBool a, rzBool b);
    rzInt rz_GreaterChar(rzChar a, rzChar b);
    rzInt rz_LessChar(rzChar a, rzChar b);
    rzInt rz_GreaterOrEqualChar(rzChar a, rzChar b);
    rzInt rz_LessOrEqualChar(rzChar a, rzChar b);
    rzInt rz_EqualFloat(float a, float b);
    rzInt rz_NotEqualFloat(float a, float b);
    rzInt rz_GreaterFloat(float a, float b);
    rzInt rz_LessFloat(float a, float b);
    rzInt rz_GreaterOrEqualFloat(float a, float b);
    rzInt rz_LessOrEqualFloat(float a, float b);
    rzInt rz_EqualFloatInt(float a, rzInt b);
    rzInt rz_NotEqualFloatInt(float a, rzInt b);
    rzInt rz_GreaterFloatInt(float a, rzInt b);
    rzInt rz_LessFloatInt(float a, rzInt b);
    rzInt rz_GreaterOrEqualFloatInt(float a, rzInt b);
    rzInt rz_LessOrEqualFloatInt(float a, rzInt b);
    rzInt rz_EqualIntFloat(rzInt a, float b);
    rzInt rz_NotEqualIntFloat(rzInt a, float b);
    rzInt rz_GreaterIntFloat(rzInt a, float b);
    rzInt rz_LessIntFloat(rzInt a, float b);
    rzInt rz_GreaterOrEqualIntFloat(rzInt a, float b);
    rzInt rz_LessOrEqualIntFloat(rzInt a, float b);

    // Logic.
    rzInt rz_And32(DWORD a, DWORD b);
    rzInt rz_Or32(DWORD a, DWORD b);
    rzInt rz_AndBool(rzBool a, rzBool b);
    rzInt rz_OrBool(rzBool a, rzBool b);
    rzInt rz_AndChar(rzChar a, rzChar b);
    rzInt rz_OrChar(rzChar a, rzChar b);

    // Assignments.
    DWORD rz_Assign32(DWORD* left, DWORD right);
    void** rz_AssignPtr(void** result, void** left, void* right);
    rzInt rz_AssignCharChar(rzChar* left, rzChar right);
    rzInt rz_AssignCharInt(rzChar* left, rzInt right);
    rzInt rz_AssignBoolBool(rzBool* left, rzBool right);
    rzInt rz_AssignBool32(rzBool* left, DWORD right);
    float rz_AssignFloat(float* left, float right);
    float rz_AssignFloatInt(float* left, rzInt right);
    DWORD rz_AssignTruncFloat(DWORD* left, float right);

    // Conversions.
    DWORD rz_Same32(DWORD value);
    float rz_FloatOfInt(rzInt value);
    DWORD rz_TruncFloat(float value);
    rzInt rz_IntOfBool(rzBool value);
    rzInt rz_Nonzero32(DWORD value);
    rzInt rz_NonzeroPtr(void* value);
    rzInt rz_NonzeroChar(rzChar value);
    rzInt rz_NonzeroFloat(float value);
    rzInt rz_WidenChar(rzChar value);
    rzInt rz_LowByte(DWORD value);
    rzInt rz_IntOfString(const ScriptStringValue* value);
    rzInt rz_IntOfText(const char* text);
    rzInt rz_BoolOfString(const ScriptStringValue* value);
    rzInt rz_BoolOfText(const char* text);
    float rz_FloatOfString(const ScriptStringValue* value);
    float rz_FloatOfText(const char* text);
    rzInt rz_CharOfString(const ScriptStringValue* value);
    rzInt rz_CharOfText(const char* text);
    rzInt rz_ToUpper(rzChar value);
    rzInt rz_ToLower(rzChar value);
}

// A text read as an integer: "true" in any case is 1, 0x/0X starts a hexadecimal number,
// anything else is read as atoi reads it.
std::int32_t ParseScriptInt(const char* text);
