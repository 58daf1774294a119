// A configuration object is any object answering ISCO_Config; none of the engine's classes do,
// so every failure here is reported and the script goes on.
#include "RezitaConfig.h"

#include "RezitaFrame.h"

#include <IRTS.h>
#include <ISCO_Config.h>
#include <SCOInterfacePtr.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Given to the runtime with a message as the origin of the report.
const char* const Source = "Rezita.dll";
// ISCO_Config::ReadString receives a bare pointer without a length, so each buffer handed to it
// has to be as large as the interface's own value size.
constexpr int TextSize = ISCO_Config::ValueBufferSize;
// Room for 63 characters and the terminator.
constexpr int KeySize = 64;

// A terminated copy of the key, held by value, so the interface gets a plain C string whichever
// form the script's key had.
struct Key
{
    char text[KeySize];
};

// A null pointer or a String without text gives an empty key. snprintf cuts and still terminates:
// a key of 70 characters keeps its first 63, so two keys that differ only after that name the same
// entry.
Key KeyOf(const ScriptStringValue* key)
{
    Key out{};
    std::snprintf(out.text, sizeof out.text, "%s", key && key->text ? key->text : "");
    return out;
}

// The same rules for a key that is already plain text. Overload resolution picks between the two
// from the KeyType that REZITA_CONFIG_DEFINE is given.
Key KeyOf(const char* key)
{
    Key out{};
    std::snprintf(out.text, sizeof out.text, "%s", key ? key : "");
    return out;
}

// A whole value buffer returned by value. As a temporary it lives until the end of the full
// expression, so Format(...).text may be passed straight to a call in the same statement, but a
// pointer to it must not be kept beyond that.
struct Text
{
    char text[TextSize] = {};
};

// Script functions answer with an integer, exactly 1 or 0.
rzInt Truth(bool value)
{
    return value ? 1 : 0;
}

// An object counts as null when its bytes equal those of a value-initialised tagSCO; nothing is
// looked up in the runtime.
bool IsNull(const tagSCO& object)
{
    const tagSCO null{};
    return std::memcmp(&object, &null, sizeof object) == 0;
}

// Reports an object that does not answer ISCO_Config, with the name of the script function in the
// text. Without a runtime there is nowhere to report to, and the message is dropped.
void InterfaceFailure(const char* where)
{
    if (IRTS* rts = RezitaRuntime())
        rts->Message(2, Source, "ISCO_Config-Interface-Failure in %s", where);
}

// Two failures are told apart before the write: a null object is a script error, an object without
// the interface a runtime message. Both return false; after that the answer is the one WriteString
// gives. The value must already be in its text form.
bool WriteConfigString(const tagSCO& object, const Key& key, const char* value)
{
    if (IsNull(object))
    {
        ReportScriptError("int_WriteConfigString: in_scoConfig==NULL");
        return false;
    }
    // The pointer tests false when the object does not offer the interface, so it has to be
    // checked before the first call through it.
    CSCOInterfacePtr<ISCO_Config> config{Handle(object)};
    if (!config)
    {
        InterfaceFailure("int_WriteConfigString");
        return false;
    }
    return config->WriteString(key.text, value);
}

// With a default, a missing key is created with it and the read succeeds.
bool ReadConfigString(const tagSCO& object, const Key& key, char* out, const char* fallback)
{
    // Emptied before the checks, so that the early returns leave a terminated string in the
    // caller's buffer instead of whatever it held. The buffer must have room for TextSize
    // characters, because the default is copied with that limit.
    out[0] = '\0';
    if (IsNull(object))
    {
        ReportScriptError("int_ReadConfigString: in_scoConfig==NULL");
        return false;
    }
    CSCOInterfacePtr<ISCO_Config> config{Handle(object)};
    if (!config)
    {
        // Both kinds of read share this code; whether a default was given decides which name the
        // message carries.
        InterfaceFailure(fallback ? "int_ReadConfigString, with Defaultvalue" : "int_ReadConfigString");
        return false;
    }
    // A stored value wins, and the default is then neither used nor written.
    if (config->ReadString(key.text, out))
        return true;
    // A null fallback means that no default was given, so the missing key is a failure. An empty
    // string is a real default and goes on to create the key.
    if (!fallback)
        return false;
    // Failing to create the key is only a warning: the caller still gets the default and a
    // success, although nothing was stored.
    if (!config->AddKey(key.text, fallback))
        ReportScriptWarning("int_ReadConfigString: AddKey failed");
    std::snprintf(out, TextSize, "%s", fallback);
    return true;
}

// Makes the same two checks as a write, then returns the answer of RemoveKey.
bool RemoveConfigKey(const tagSCO& object, const Key& key)
{
    if (IsNull(object))
    {
        ReportScriptError("int_RemoveConfigKey: in_scoConfig==NULL");
        return false;
    }
    CSCOInterfacePtr<ISCO_Config> config{Handle(object)};
    if (!config)
    {
        InterfaceFailure("int_RemoveConfigKey");
        return false;
    }
    return config->RemoveKey(key.text);
}

// The attribute lets the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it in this position on a function definition.
Text Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text longer than TextSize - 1 characters is cut, and the result is terminated in either case.
Text Format(const char* format, ...)
{
    Text out;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out.text, sizeof out.text, format, args);
    va_end(args);
    return out;
}

// Any nonzero value is written as the same word, so the number itself is not kept.
Text TextOfBool(rzBool value)
{
    return Format("%s", value ? "true" : "false");
}
Text TextOfInt(rzInt value)
{
    return Format("%d", value);
}
// %f keeps six decimals: 0.1 is stored as 0.100000, while 0.0000001 becomes 0.000000 and reads
// back as zero.
Text TextOfFloat(float value)
{
    return Format("%f", static_cast<double>(value));
}
// This is the form VectorOfText scans, so the two must change together. The vector 1, 2.5, 0
// becomes (1.000000,2.500000,0.000000).
Text TextOfVector(const ScriptVector& v)
{
    return Format("(%f,%f,%f)", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
}
// An object is stored as its name, cut to 255 characters, and SCOOfText later searches for an
// object by that name.
Text TextOfSCO(const tagSCO& object)
{
    return Format("%.255s", GetObjectName(Handle(object)));
}

rzBool BoolOfText(const char* text)
{
    return ParseScriptInt(text) != 0 ? 1 : 0;
}
rzInt IntOfText(const char* text)
{
    return ParseScriptInt(text);
}
// atof reads the leading number and ignores the rest, so "2.5abc" gives 2.5. Text without a number
// gives 0, which cannot be told from a stored zero.
float FloatOfText(const char* text)
{
    return static_cast<float>(std::atof(text));
}
// The scan stops at the first mismatch and leaves the remaining components alone, which is why the
// vector starts at zero: "(1,2" gives 1, 2, 0, and text without the opening parenthesis gives
// three zeros. The blank at the start of the format skips leading white space.
ScriptVector VectorOfText(const char* text)
{
    ScriptVector v{0, 0, 0};
    std::sscanf(text, " (%f,%f,%f)", &v.x, &v.y, &v.z);
    return v;
}
// The counterpart of TextOfSCO: the text is taken as a script name and the object found is turned
// back into a tagSCO.
tagSCO SCOOfText(const char* text)
{
    return FindObjectByScriptName(text).ToSCO();
}

// A typed read: the key's text, converted, or the output left as it was.
template <class T, class Convert>
rzInt ReadTyped(const tagSCO& object, const Key& key, T* out, const char* fallback, Convert convert)
{
    // The text goes into a local buffer of full size first, so the typed output is written only
    // after the read has succeeded. A default passes through here as text too: a float default of
    // 0.1 arrives as "0.100000", is stored under the missing key, copied into this buffer and
    // converted back.
    Text text;
    if (!ReadConfigString(object, key, text.text, fallback))
        return 0;
    *out = convert(text.text);
    // Success means that a text was obtained, not that it was well formed; the converters have no
    // way to report a failure.
    return 1;
}
} // namespace

// Defines the whole set of functions for one key form. K is pasted into the names, and KeyOf
// accepts either KeyType. Values become text in a temporary that lives until the call returns.
// Reads without a default pass nullptr; reads with one pass a text, and a null fallback from the
// script becomes an empty string, so the missing key is still created. String values are limited
// by TextSize, while plain text values and text defaults are cut to 255 characters. The plain text
// reads write directly into the script's buffer, which therefore needs TextSize characters.
#define REZITA_CONFIG_DEFINE(K, KeyType)                                                                               \
    rzInt rz_WriteConfig##K##String(tagSCO o, KeyType key, const ScriptStringValue* value)                             \
    {                                                                                                                  \
        return Truth(WriteConfigString(o, KeyOf(key), Format("%s", value && value->text ? value->text : "").text));    \
    }                                                                                                                  \
    rzInt rz_WriteConfig##K##Text(tagSCO o, KeyType key, const char* value)                                            \
    {                                                                                                                  \
        return Truth(WriteConfigString(o, KeyOf(key), Format("%.255s", value ? value : "").text));                     \
    }                                                                                                                  \
    rzInt rz_WriteConfig##K##Bool(tagSCO o, KeyType key, rzBool value)                                                 \
    {                                                                                                                  \
        return Truth(WriteConfigString(o, KeyOf(key), TextOfBool(value).text));                                        \
    }                                                                                                                  \
    rzInt rz_WriteConfig##K##Int(tagSCO o, KeyType key, rzInt value)                                                   \
    {                                                                                                                  \
        return Truth(WriteConfigString(o, KeyOf(key), TextOfInt(value).text));                                         \
    }                                                                                                                  \
    rzInt rz_WriteConfig##K##Float(tagSCO o, KeyType key, float value)                                                 \
    {                                                                                                                  \
        return Truth(WriteConfigString(o, KeyOf(key), TextOfFloat(value).text));                                       \
    }                                                                                                                  \
    rzInt rz_WriteConfig##K##Vector(tagSCO o, KeyType key, ScriptVector value)                                         \
    {                                                                                                                  \
        return Truth(WriteConfigString(o, KeyOf(key), TextOfVector(value).text));                                      \
    }                                                                                                                  \
    rzInt rz_WriteConfig##K##SCO(tagSCO o, KeyType key, tagSCO value)                                                  \
    {                                                                                                                  \
        return Truth(WriteConfigString(o, KeyOf(key), TextOfSCO(value).text));                                         \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##Text(tagSCO o, KeyType key, char* out)                                                     \
    {                                                                                                                  \
        return Truth(ReadConfigString(o, KeyOf(key), out, nullptr));                                                   \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##TextText(tagSCO o, KeyType key, char* out, const char* fallback)                           \
    {                                                                                                                  \
        return Truth(ReadConfigString(o, KeyOf(key), out, Format("%.255s", fallback ? fallback : "").text));           \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##TextString(tagSCO o, KeyType key, char* out, const ScriptStringValue* fallback)            \
    {                                                                                                                  \
        const char* text = fallback && fallback->text ? fallback->text : "";                                           \
        return Truth(ReadConfigString(o, KeyOf(key), out, Format("%.255s", text).text));                               \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##Bool(tagSCO o, KeyType key, rzBool* out)                                                   \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, nullptr, BoolOfText);                                                     \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##BoolBool(tagSCO o, KeyType key, rzBool* out, rzBool fallback)                              \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, TextOfBool(fallback).text, BoolOfText);                                   \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##Int(tagSCO o, KeyType key, rzInt* out)                                                     \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, nullptr, IntOfText);                                                      \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##IntInt(tagSCO o, KeyType key, rzInt* out, rzInt fallback)                                  \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, TextOfInt(fallback).text, IntOfText);                                     \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##Float(tagSCO o, KeyType key, float* out)                                                   \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, nullptr, FloatOfText);                                                    \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##FloatFloat(tagSCO o, KeyType key, float* out, float fallback)                              \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, TextOfFloat(fallback).text, FloatOfText);                                 \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##Vector(tagSCO o, KeyType key, ScriptVector* out)                                           \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, nullptr, VectorOfText);                                                   \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##VectorVector(tagSCO o, KeyType key, ScriptVector* out, ScriptVector fallback)              \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, TextOfVector(fallback).text, VectorOfText);                               \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##SCO(tagSCO o, KeyType key, tagSCO* out)                                                    \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, nullptr, SCOOfText);                                                      \
    }                                                                                                                  \
    rzInt rz_ReadConfig##K##SCOSCO(tagSCO o, KeyType key, tagSCO* out, tagSCO fallback)                                \
    {                                                                                                                  \
        return ReadTyped(o, KeyOf(key), out, TextOfSCO(fallback).text, SCOOfText);                                     \
    }                                                                                                                  \
    rzInt rz_RemoveConfigKey##K(tagSCO o, KeyType key)                                                                 \
    {                                                                                                                  \
        return Truth(RemoveConfigKey(o, KeyOf(key)));                                                                  \
    }

// The first argument becomes part of each name: S gives rz_WriteConfigSInt with a String key, K
// gives rz_WriteConfigKInt with a plain text key. The key types must match those in the header,
// since two functions with C linkage cannot share a name and differ in parameters.
extern "C"
{
    REZITA_CONFIG_DEFINE(S, const ScriptStringValue*)
    REZITA_CONFIG_DEFINE(K, const char*)
}

// Turns each REZITA_FUNCTION entry of the included list into an alias from the exported name to a
// body defined above. The result and parameter columns are not used here. The macro has to be
// defined before the include that expands it.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "ConfigExports.def"
