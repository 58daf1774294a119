// Debug output of the scripts: one line a call on the current script object's console, and the
// scripts' own error texts to the runtime's log.
#pragma once

#include "RezitaComposite.h"

extern "C"
{
    void rz_DumpChar(rzChar value);
    void rz_DumpText32(const char* text);
    void rz_DumpText64(const char* text);
    void rz_DumpText256(const char* text);
    void rz_DumpString(const ScriptStringValue* value);
    void rz_DumpInt(rzInt value);
    void rz_DumpLong(rzInt value);
    void rz_DumpDword(DWORD value);
    void rz_DumpFloat(float value);
    void rz_DumpBool(rzBool value);
    void rz_DumpSCO(tagSCO object);
    void rz_DumpVector(const ScriptVector* v);
    void rz_DumpMatrix(const ScriptMatrix* m);
    void rz_DumpCoordSystem(const ScriptCoordSystem* cs);
    void rz_DumpLabelFloat(const ScriptStringValue* label, float value);
    void rz_DumpLabelInt(const ScriptStringValue* label, rzInt value);
    void rz_DumpLabelDword(const ScriptStringValue* label, DWORD value);
    void rz_DumpLabelBool(const ScriptStringValue* label, rzBool value);
    void rz_DumpLabelString(const ScriptStringValue* label, const ScriptStringValue* value);
    void rz_DumpLabelSCO(const ScriptStringValue* label, tagSCO object);
    void rz_ErrorMessageString(const ScriptStringValue* text);
    void rz_ErrorMessageText(const char* text);
    void rz_ClearDump();
    void rz_DumpTimeStamp();
}
