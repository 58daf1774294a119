// The built-in script types: the one table that the datatype manager serves and from which the
// script function library's declarations and export names are made, so that the two agree.
//
// The names are the script's own and appear in the library's export names ("PLUS_int_float").
// Sizes are those of a value in memory here: a Handle is the object with its table pointer and
// GUID, a String value is the pointer to its text, a PTR a pointer; none of the pointer-holding
// types is ever stored. Records are byte images of fixed size whose members the base script may
// declare; enumerations are 32-bit integers whose enumerators the base script declares.
#pragma once

#include "IDatatypeManager.h"

#include <cstddef>

// Ids beyond those every module relies on (DT_... in IDatatypeManager.h).
constexpr DATATYPEID DT_LONG = static_cast<DATATYPEID>(7);
constexpr DATATYPEID DT_STRING32 = static_cast<DATATYPEID>(9);
constexpr DATATYPEID DT_FLOAT_NAMED = static_cast<DATATYPEID>(13); // "Float", same bits as "float"
constexpr DATATYPEID DT_MATRIX = static_cast<DATATYPEID>(14);
constexpr DATATYPEID DT_PTR = static_cast<DATATYPEID>(15);
// Types the base script adds get ids from here on.
constexpr DWORD DT_FIRST_SCRIPT_TYPE = 100;

enum class ScriptTypeKind
{
    Plain,
    Enumeration,
    Record,
};

struct ScriptTypeInfo
{
    DATATYPEID id;
    const char* name;
    DWORD size;
    ScriptTypeKind kind;
};

inline constexpr ScriptTypeInfo kScriptTypes[] = {
    {DT_BYTE, "char", 1, ScriptTypeKind::Plain},
    {DT_INT, "int", 4, ScriptTypeKind::Plain},
    {DT_FLOAT, "float", 4, ScriptTypeKind::Plain},
    {DT_HANDLE, "Handle", sizeof(void*) + 16, ScriptTypeKind::Plain},
    {DT_VECTOR, "Vector", 12, ScriptTypeKind::Plain},
    {DT_STRING64, "String64", 64, ScriptTypeKind::Plain},
    {DT_LONG, "long", 4, ScriptTypeKind::Plain},
    {DT_BOOL, "bool", 1, ScriptTypeKind::Plain},
    {DT_STRING32, "String32", 32, ScriptTypeKind::Plain},
    {DT_COORDSYSTEM, "CoordSystem", 48, ScriptTypeKind::Plain},
    {DT_FILENAME, "Filename", 256, ScriptTypeKind::Plain},
    {DT_DWORD, "DWORD", 4, ScriptTypeKind::Plain},
    {DT_FLOAT_NAMED, "Float", 4, ScriptTypeKind::Plain},
    {DT_MATRIX, "Matrix", 36, ScriptTypeKind::Plain},
    {DT_PTR, "PTR", sizeof(void*), ScriptTypeKind::Plain},
    {DT_STRING256, "String256", 256, ScriptTypeKind::Plain},
    {DT_STRING, "String", sizeof(char*), ScriptTypeKind::Plain},
    {DT_SCO, "SCO", 16, ScriptTypeKind::Plain},
    {static_cast<DATATYPEID>(40), "eALPHATESTMODE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(41), "eANIMATION_WAVEFORM", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(42), "eBLENDMODE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(43), "eDIALOGCAMERAMODE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(44), "eGAMEOVERTYPE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(45), "eIB_FLAGS", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(46), "eITEMHANDLERMODE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(47), "ePHASETYPE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(48), "ePICKUPMODE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(49), "ePLAYMODE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(50), "eSR_OBJECT_TYPE", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(51), "eTEXCOORD_TRANSFORM", 4, ScriptTypeKind::Enumeration},
    {static_cast<DATATYPEID>(60), "WaygraphCommand", 57, ScriptTypeKind::Record},
    {static_cast<DATATYPEID>(61), "TexAttributes", 7, ScriptTypeKind::Record},
    {static_cast<DATATYPEID>(62), "ColorModifier", 1113, ScriptTypeKind::Record},
    {static_cast<DATATYPEID>(63), "TexCoordModifier", 282, ScriptTypeKind::Record},
    {static_cast<DATATYPEID>(64), "AnimationFunction", 278, ScriptTypeKind::Record},
};

// The built-in entry of an id, or null.
constexpr const ScriptTypeInfo* FindScriptType(DATATYPEID id)
{
    for (const ScriptTypeInfo& type : kScriptTypes)
        if (type.id == id)
            return &type;
    return nullptr;
}
