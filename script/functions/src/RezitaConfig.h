// Settings kept by a script under text keys of a configuration object, every value in its text
// form. The key comes as a String (cut to 63 characters) or as a String64.
#pragma once

#include "RezitaBodies.h"

// Declares one set of functions for a key form, with K pasted into each name. A read whose name
// ends in two types takes a default as its last argument, and a missing key is then created with
// it. Reads return 1 on success and 0 otherwise; a typed read that fails leaves its output alone,
// whereas a text read that fails on a null object leaves an empty string. The buffer behind a
// char* output must hold ISCO_Config::ValueBufferSize characters.
#define REZITA_CONFIG_BODIES(K, Key)                                                                                   \
    rzInt rz_WriteConfig##K##String(tagSCO o, Key key, const ScriptStringValue* value);                                \
    rzInt rz_WriteConfig##K##Text(tagSCO o, Key key, const char* value);                                               \
    rzInt rz_WriteConfig##K##Bool(tagSCO o, Key key, rzBool value);                                                    \
    rzInt rz_WriteConfig##K##Int(tagSCO o, Key key, rzInt value);                                                      \
    rzInt rz_WriteConfig##K##Float(tagSCO o, Key key, float value);                                                    \
    rzInt rz_WriteConfig##K##Vector(tagSCO o, Key key, ScriptVector value);                                            \
    rzInt rz_WriteConfig##K##SCO(tagSCO o, Key key, tagSCO value);                                                     \
    rzInt rz_ReadConfig##K##Text(tagSCO o, Key key, char* out);                                                        \
    rzInt rz_ReadConfig##K##TextText(tagSCO o, Key key, char* out, const char* fallback);                              \
    rzInt rz_ReadConfig##K##TextString(tagSCO o, Key key, char* out, const ScriptStringValue* fallback);               \
    rzInt rz_ReadConfig##K##Bool(tagSCO o, Key key, rzBool* out);                                                      \
    rzInt rz_ReadConfig##K##BoolBool(tagSCO o, Key key, rzBool* out, rzBool fallback);                                 \
    rzInt rz_ReadConfig##K##Int(tagSCO o, Key key, rzInt* out);                                                        \
    rzInt rz_ReadConfig##K##IntInt(tagSCO o, Key key, rzInt* out, rzInt fallback);                                     \
    rzInt rz_ReadConfig##K##Float(tagSCO o, Key key, float* out);                                                      \
    rzInt rz_ReadConfig##K##FloatFloat(tagSCO o, Key key, float* out, float fallback);                                 \
    rzInt rz_ReadConfig##K##Vector(tagSCO o, Key key, ScriptVector* out);                                              \
    rzInt rz_ReadConfig##K##VectorVector(tagSCO o, Key key, ScriptVector* out, ScriptVector fallback);                 \
    rzInt rz_ReadConfig##K##SCO(tagSCO o, Key key, tagSCO* out);                                                       \
    rzInt rz_ReadConfig##K##SCOSCO(tagSCO o, Key key, tagSCO* out, tagSCO fallback);                                   \
    rzInt rz_RemoveConfigKey##K(tagSCO o, Key key);

// With C linkage the two sets cannot be overloads of each other, so the letter in the name has to
// tell them apart.
extern "C"
{
    // These two lines mirror the uses of REZITA_CONFIG_DEFINE in the source file. A new function
    // needs its line in both macros, with the same parameters.
    REZITA_CONFIG_BODIES(S, const ScriptStringValue*)
    REZITA_CONFIG_BODIES(K, const char*)
}
