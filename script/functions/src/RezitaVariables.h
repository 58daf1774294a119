// Variables of the current script object, of a given object and the global ones, set, read
// and deleted by name. A variable is the byte image of its value: it reads back only as a type
// of the same size.
#pragma once

#include "RezitaBodies.h"

// Bodies for one value size: own (V), a given object's (O) and global (G) variables, with the
// name as a String (S) or as a String64 buffer (B).
#define REZITA_VARIABLE_BODIES(N)                                                                                      \
    rzInt rz_SetVS##N(const ScriptStringValue* name, const void* value);                                               \
    rzInt rz_GetVS##N(const ScriptStringValue* name, void* out);                                                       \
    rzInt rz_GetDefaultVS##N(const ScriptStringValue* name, void* out, const void* fallback);                          \
    rzInt rz_SetVB##N(const char* name, const void* value);                                                            \
    rzInt rz_GetVB##N(const char* name, void* out);                                                                    \
    rzInt rz_GetDefaultVB##N(const char* name, void* out, const void* fallback);                                       \
    rzInt rz_SetOS##N(tagSCO object, const ScriptStringValue* name, const void* value);                                \
    rzInt rz_GetOS##N(tagSCO object, const ScriptStringValue* name, void* out);                                        \
    rzInt rz_GetDefaultOS##N(tagSCO object, const ScriptStringValue* name, void* out, const void* fallback);           \
    rzInt rz_SetOB##N(tagSCO object, const char* name, const void* value);                                             \
    rzInt rz_GetOB##N(tagSCO object, const char* name, void* out);                                                     \
    rzInt rz_GetDefaultOB##N(tagSCO object, const char* name, void* out, const void* fallback);                        \
    rzInt rz_SetGS##N(const ScriptStringValue* name, const void* value);                                               \
    rzInt rz_GetGS##N(const ScriptStringValue* name, void* out);                                                       \
    rzInt rz_GetDefaultGS##N(const ScriptStringValue* name, void* out, const void* fallback);                          \
    rzInt rz_SetGB##N(const char* name, const void* value);                                                            \
    rzInt rz_GetGB##N(const char* name, void* out);                                                                    \
    rzInt rz_GetDefaultGB##N(const char* name, void* out, const void* fallback);

extern "C"
{
    REZITA_VARIABLE_BODIES(1)
    REZITA_VARIABLE_BODIES(4)
    REZITA_VARIABLE_BODIES(12)
    REZITA_VARIABLE_BODIES(16)
    REZITA_VARIABLE_BODIES(32)
    REZITA_VARIABLE_BODIES(36)
    REZITA_VARIABLE_BODIES(48)
    REZITA_VARIABLE_BODIES(57)
    REZITA_VARIABLE_BODIES(64)
    REZITA_VARIABLE_BODIES(256)
    rzInt rz_DelVS(const ScriptStringValue* name);
    rzInt rz_DelVB(const char* name);
    rzInt rz_DelOS(tagSCO object, const ScriptStringValue* name);
    rzInt rz_DelOB(tagSCO object, const char* name);
    rzInt rz_DelGS(const ScriptStringValue* name);
    rzInt rz_DelGB(const char* name);
}
