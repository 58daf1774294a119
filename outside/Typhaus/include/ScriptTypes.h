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

// Ids beyond those every module relies on (DT_... in IDatatypeManager.h). The attribute tables of
// the plug-ins and the values they push on a script's parameter stack use these numbers, so the
// plug-ins name them from here, and the manager serves every one of them with its size.
constexpr DATATYPEID DT_FLOAT_NAMED = static_cast<DATATYPEID>(13); // "Float", same bits as "float"
constexpr DATATYPEID DT_MATRIX = static_cast<DATATYPEID>(14);
constexpr DATATYPEID DT_PTR = static_cast<DATATYPEID>(15);
constexpr DATATYPEID DT_STRING32 = static_cast<DATATYPEID>(21); // a text of 32 bytes, "tagString32"
constexpr DATATYPEID DT_LONG = static_cast<DATATYPEID>(23);     // a 32-bit integer
constexpr DATATYPEID DT_SR_OBJECT_TYPE = static_cast<DATATYPEID>(28);
constexpr DATATYPEID DT_IB_FLAGS = static_cast<DATATYPEID>(29); // the item command a use script answers
constexpr DATATYPEID DT_PLAYMODE = static_cast<DATATYPEID>(33);
constexpr DATATYPEID DT_DIALOGCONTINUE = static_cast<DATATYPEID>(37);
constexpr DATATYPEID DT_ITEMHANDLERMODE = static_cast<DATATYPEID>(38);
constexpr DATATYPEID DT_CAMERASETTINGDLG = static_cast<DATATYPEID>(39); // one shot of the dialog camera
constexpr DATATYPEID DT_SOUNDENVIRONMENT = static_cast<DATATYPEID>(43);
constexpr DATATYPEID DT_BLENDMODE = static_cast<DATATYPEID>(45);
constexpr DATATYPEID DT_ALPHATESTMODE = static_cast<DATATYPEID>(46);
constexpr DATATYPEID DT_ANIMATIONFUNCTION = static_cast<DATATYPEID>(49); // a waveform record
constexpr DATATYPEID DT_TEXCOORDMODIFIER = static_cast<DATATYPEID>(50);
constexpr DATATYPEID DT_COLORMODIFIER = static_cast<DATATYPEID>(51);
constexpr DATATYPEID DT_MOTIONDEBUGMODE = static_cast<DATATYPEID>(52);
constexpr DATATYPEID DT_BB_SHAPEPRESET = static_cast<DATATYPEID>(53);
constexpr DATATYPEID DT_BB_BLENDMODE = static_cast<DATATYPEID>(54);
constexpr DATATYPEID DT_BB_TEXBLEND = static_cast<DATATYPEID>(55);
constexpr DATATYPEID DT_BB_ORIENTATION = static_cast<DATATYPEID>(56);
constexpr DATATYPEID DT_TEXATTRIBUTES = static_cast<DATATYPEID>(59);
constexpr DATATYPEID DT_DISPATCHINPUT = static_cast<DATATYPEID>(62); // one row of the input dispatcher
constexpr DATATYPEID DT_PARTICLEPHASEMETHOD = static_cast<DATATYPEID>(63);
constexpr DATATYPEID DT_PARTICLESIZEMETHOD = static_cast<DATATYPEID>(64);
constexpr DATATYPEID DT_DEATHSHAPEMETHOD = static_cast<DATATYPEID>(65);
constexpr DATATYPEID DT_DEATHSHAPE = static_cast<DATATYPEID>(66);
constexpr DATATYPEID DT_PARTICLECOLORMETHOD = static_cast<DATATYPEID>(67);
constexpr DATATYPEID DT_PARTICLEBLENDMODE = static_cast<DATATYPEID>(68);
// Script types that nothing outside the script system stores or pushes by number.
constexpr DATATYPEID DT_ANIMATION_WAVEFORM = static_cast<DATATYPEID>(70);
constexpr DATATYPEID DT_DIALOGCAMERAMODE = static_cast<DATATYPEID>(71);
constexpr DATATYPEID DT_GAMEOVERTYPE = static_cast<DATATYPEID>(72);
constexpr DATATYPEID DT_PHASETYPE = static_cast<DATATYPEID>(73);
constexpr DATATYPEID DT_PICKUPMODE = static_cast<DATATYPEID>(74);
constexpr DATATYPEID DT_TEXCOORD_TRANSFORM = static_cast<DATATYPEID>(75);
constexpr DATATYPEID DT_WAYGRAPHCOMMAND = static_cast<DATATYPEID>(76);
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
    {DT_BOOL, "bool", 1, ScriptTypeKind::Plain},
    {DT_COORDSYSTEM, "CoordSystem", 48, ScriptTypeKind::Plain},
    {DT_FILENAME, "Filename", 256, ScriptTypeKind::Plain},
    {DT_DWORD, "DWORD", 4, ScriptTypeKind::Plain},
    {DT_FLOAT_NAMED, "Float", 4, ScriptTypeKind::Plain},
    {DT_MATRIX, "Matrix", 36, ScriptTypeKind::Plain},
    {DT_PTR, "PTR", sizeof(void*), ScriptTypeKind::Plain},
    {DT_STRING256, "String256", 256, ScriptTypeKind::Plain},
    {DT_STRING32, "String32", 32, ScriptTypeKind::Plain},
    {DT_LONG, "long", 4, ScriptTypeKind::Plain},
    {DT_STRING, "String", sizeof(char*), ScriptTypeKind::Plain},
    {DT_SR_OBJECT_TYPE, "eSR_OBJECT_TYPE", 4, ScriptTypeKind::Enumeration},
    {DT_IB_FLAGS, "eIB_FLAGS", 4, ScriptTypeKind::Enumeration},
    {DT_SCO, "SCO", 16, ScriptTypeKind::Plain},
    {DT_PLAYMODE, "ePLAYMODE", 4, ScriptTypeKind::Enumeration},
    {DT_DIALOGCONTINUE, "eDIALOGCONTINUE", 4, ScriptTypeKind::Enumeration},
    {DT_ITEMHANDLERMODE, "eITEMHANDLERMODE", 4, ScriptTypeKind::Enumeration},
    {DT_CAMERASETTINGDLG, "tagCameraSettingDlg", 46, ScriptTypeKind::Record},
    {DT_SOUNDENVIRONMENT, "eSOUNDENVIRONMENT", 4, ScriptTypeKind::Enumeration},
    {DT_BLENDMODE, "eBLENDMODE", 4, ScriptTypeKind::Enumeration},
    {DT_ALPHATESTMODE, "eALPHATESTMODE", 4, ScriptTypeKind::Enumeration},
    {DT_ANIMATIONFUNCTION, "AnimationFunction", 278, ScriptTypeKind::Record},
    {DT_TEXCOORDMODIFIER, "TexCoordModifier", 282, ScriptTypeKind::Record},
    {DT_COLORMODIFIER, "ColorModifier", 1113, ScriptTypeKind::Record},
    {DT_MOTIONDEBUGMODE, "eMOTIONDEBUGMODE", 4, ScriptTypeKind::Plain},
    {DT_BB_SHAPEPRESET, "eBB_SHAPEPRESET", 4, ScriptTypeKind::Enumeration},
    {DT_BB_BLENDMODE, "eBB_BLENDMODE", 4, ScriptTypeKind::Enumeration},
    {DT_BB_TEXBLEND, "eBB_TEXBLEND", 4, ScriptTypeKind::Enumeration},
    {DT_BB_ORIENTATION, "eBB_ORIENTATION", 4, ScriptTypeKind::Enumeration},
    {DT_TEXATTRIBUTES, "TexAttributes", 7, ScriptTypeKind::Record},
    {DT_DISPATCHINPUT, "tagDispatchInput", 20, ScriptTypeKind::Record},
    {DT_PARTICLEPHASEMETHOD, "ePARTICLEPHASEMETHOD", 4, ScriptTypeKind::Enumeration},
    {DT_PARTICLESIZEMETHOD, "ePARTICLESIZEMETHOD", 4, ScriptTypeKind::Enumeration},
    {DT_DEATHSHAPEMETHOD, "eDEATHSHAPEMETHOD", 4, ScriptTypeKind::Enumeration},
    {DT_DEATHSHAPE, "eDEATHSHAPE", 4, ScriptTypeKind::Enumeration},
    {DT_PARTICLECOLORMETHOD, "ePARTICLECOLORMETHOD", 4, ScriptTypeKind::Enumeration},
    {DT_PARTICLEBLENDMODE, "ePARTICLEBLENDMODE", 4, ScriptTypeKind::Enumeration},
    {DT_ANIMATION_WAVEFORM, "eANIMATION_WAVEFORM", 4, ScriptTypeKind::Enumeration},
    {DT_DIALOGCAMERAMODE, "eDIALOGCAMERAMODE", 4, ScriptTypeKind::Enumeration},
    {DT_GAMEOVERTYPE, "eGAMEOVERTYPE", 4, ScriptTypeKind::Enumeration},
    {DT_PHASETYPE, "ePHASETYPE", 4, ScriptTypeKind::Enumeration},
    {DT_PICKUPMODE, "ePICKUPMODE", 4, ScriptTypeKind::Enumeration},
    {DT_TEXCOORD_TRANSFORM, "eTEXCOORD_TRANSFORM", 4, ScriptTypeKind::Enumeration},
    {DT_WAYGRAPHCOMMAND, "WaygraphCommand", 57, ScriptTypeKind::Record},
};

// The enumerators the system itself gives a meaning to; a base script may name them again with
// the same value.
struct ScriptEnumeratorInfo
{
    const char* name;
    DATATYPEID type;
    int value;
};

inline constexpr ScriptEnumeratorInfo kScriptEnumerators[] = {
    {"eIB_UNKNOWN", DT_IB_FLAGS, 0},
    {"eIB_REMOVE_RHAND_ITEM", DT_IB_FLAGS, 1},
    {"eIB_GIVE_ITEM_TO_TARGET", DT_IB_FLAGS, 2},
    {"eIB_INSERT_NEW_ITEM", DT_IB_FLAGS, 3},
    {"eIB_REPLACE_WITH_NEW_ITEM", DT_IB_FLAGS, 4},
    {"eDC_CONTINUENORMAL", DT_DIALOGCONTINUE, 0},
    {"eDC_JUMP", DT_DIALOGCONTINUE, 1},
    {"eDC_WAIT", DT_DIALOGCONTINUE, 2},
    {"eDC_END", DT_DIALOGCONTINUE, 3},
    {"ITEMHANDLER_TAKESLOT", DT_ITEMHANDLERMODE, 0},
    {"ITEMHANDLER_DROPSLOT", DT_ITEMHANDLERMODE, 1},
    {"ITEMHANDLER_COMBINESLOT", DT_ITEMHANDLERMODE, 2},
    {"ITEMHANDLER_TAKEWORLD", DT_ITEMHANDLERMODE, 3},
    {"ITEMHANDLER_DROPWORLD", DT_ITEMHANDLERMODE, 4},
    {"ITEMHANDLER_COMBINEWORLD", DT_ITEMHANDLERMODE, 5},
};

// The built-in entry of an id, or null.
constexpr const ScriptTypeInfo* FindScriptType(DATATYPEID id)
{
    for (const ScriptTypeInfo& type : kScriptTypes)
        if (type.id == id)
            return &type;
    return nullptr;
}
