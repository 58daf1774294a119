// The stores belong to the script objects; this side only names the variable, hands over the
// value's bytes and copies back what matches the size asked for. Nothing here reports: every
// failure is the false result.
#include "RezitaVariables.h"

#include "RezitaFrame.h"

#include <ISCO_RezitaCallback.h>
#include <SCOInterfacePtr.h>

#include <cstring>

namespace
{
// Counts the closing NUL, so 63 characters are usable. The local arrays handed to BufferName must
// have this size too, because it copies by the same limit.
constexpr DWORD NameSize = 64;

// A variable's name, at most 63 characters; each call has its own, so calls may nest.
struct VariableName
{
    // Zero-filled before the copy, so the byte after the last copied character is already the NUL.
    // A null name leaves the text empty, and Set and Get still pass it to the store.
    char text[NameSize] = {};

    // The length is bounded before the copy: a name of 70 characters gives 63, so two names that
    // differ only after the 63rd character reach the same variable.
    explicit VariableName(const char* name)
    {
        if (name)
            std::memcpy(text, name, strnlen(name, NameSize - 1));
    }
    explicit VariableName(const ScriptStringValue* name) : VariableName(name ? name->text : nullptr) {}
};

// Chooses between the two families of store calls. Both go through the interface of a script
// object, so global variables need a valid object as well.
enum class Scope
{
    Own,
    Global
};

// Hands the store exactly size bytes starting at value, so the caller's value must be at least
// that long. A null value, or an object that does not give the interface, ends in false before the
// store is called.
bool Set(const Handle& object, Scope scope, const VariableName& name, const void* value, DWORD size)
{
    CSCOInterfacePtr<ISCO_RezitaCallback> store(object);
    if (!store || !value)
        return false;
    return scope == Scope::Global ? store->SetGlobalVar(name.text, value, size) : store->SetVar(name.text, value, size);
}

// The store answers with a pointer to its bytes and their count. The bytes are copied out at once,
// and the pointer is neither kept nor freed here.
bool Get(const Handle& object, Scope scope, const VariableName& name, void* out, DWORD size)
{
    CSCOInterfacePtr<ISCO_RezitaCallback> store(object);
    if (!store || !out)
        return false;
    void* data = nullptr;
    DWORD stored = 0;
    const bool found = scope == Scope::Global ? store->GetGlobalVar(name.text, &data, &stored)
                                              : store->GetVar(name.text, &data, &stored);
    // The sizes must be equal, not merely large enough: 4 stored bytes asked for as 16 fail, and
    // so do 16 asked for as 4. On this path out keeps its former content.
    if (!found || !data || stored != size)
        return false;
    std::memcpy(out, data, size);
    return true;
}

// The result tells whether the variable was read, not whether out was filled: it is false even
// after the fallback has been copied.
bool GetOrDefault(const Handle& object, Scope scope, const VariableName& name, void* out, const void* fallback,
                  DWORD size)
{
    if (Get(object, scope, name, out, size))
        return true;
    // Memmove, since the caller may pass the same or overlapping memory as out and fallback, which
    // memcpy does not allow. Without a fallback out stays as it was.
    if (out && fallback)
        std::memmove(out, fallback, size);
    return false;
}

// Takes the plain pointer instead of a VariableName, so a null name is still recognisable here and
// is refused rather than turned into an empty one.
bool Delete(const Handle& object, Scope scope, const char* name)
{
    CSCOInterfacePtr<ISCO_RezitaCallback> store(object);
    if (!store || !name)
        return false;
    return scope == Scope::Global ? store->DelGlobalVar(name) : store->DelVar(name);
}

// A String64 name is read no further than its buffer.
const char* BufferName(const char* name, char* copy)
{
    // Null is passed on as null so that Delete can refuse it. Otherwise copy must come in zeroed
    // and NameSize long, as no NUL is written here; the result points into it and lives no longer
    // than the caller's array.
    if (!name)
        return nullptr;
    std::memcpy(copy, name, strnlen(name, NameSize - 1));
    return copy;
}

// Asked anew in every body that uses it, never cached, so a call works on the object that is
// current at that moment.
Handle Own()
{
    return CurrentScriptObject();
}
} // namespace

// N serves as both the name's suffix and the byte count: rz_SetVB4 passes 4 as the size. OBJECT is
// evaluated inside the body, where it can use the parameter that EXTRA adds. The temporary
// VariableName lives until the return expression is complete, so its text stays valid during the
// store call.
#define REZITA_VARIABLE_SCOPE(N, S, OBJECT, SCOPE, EXTRA)                                                              \
    rzInt rz_Set##S##N(EXTRA const char* name, const void* value)                                                      \
    {                                                                                                                  \
        return Set(OBJECT, SCOPE, VariableName(name), value, N);                                                       \
    }                                                                                                                  \
    rzInt rz_Get##S##N(EXTRA const char* name, void* out)                                                              \
    {                                                                                                                  \
        return Get(OBJECT, SCOPE, VariableName(name), out, N);                                                         \
    }                                                                                                                  \
    rzInt rz_GetDefault##S##N(EXTRA const char* name, void* out, const void* fallback)                                 \
    {                                                                                                                  \
        return GetOrDefault(OBJECT, SCOPE, VariableName(name), out, fallback, N);                                      \
    }

// The same three bodies for a String name; the parameter type alone selects the other VariableName
// constructor, which also accepts a null String.
#define REZITA_VARIABLE_STRING_SCOPE(N, S, OBJECT, SCOPE, EXTRA)                                                       \
    rzInt rz_Set##S##N(EXTRA const ScriptStringValue* name, const void* value)                                         \
    {                                                                                                                  \
        return Set(OBJECT, SCOPE, VariableName(name), value, N);                                                       \
    }                                                                                                                  \
    rzInt rz_Get##S##N(EXTRA const ScriptStringValue* name, void* out)                                                 \
    {                                                                                                                  \
        return Get(OBJECT, SCOPE, VariableName(name), out, N);                                                         \
    }                                                                                                                  \
    rzInt rz_GetDefault##S##N(EXTRA const ScriptStringValue* name, void* out, const void* fallback)                    \
    {                                                                                                                  \
        return GetOrDefault(OBJECT, SCOPE, VariableName(name), out, fallback, N);                                      \
    }

// The comma belongs to the macro, so the empty counterpart leaves a well-formed parameter list. It
// does not split the arguments of the scope macros, because those are separated before this name
// is expanded.
#define REZITA_SCO_PARAMETER tagSCO object,
#define REZITA_NO_PARAMETER
// Six scopes with three bodies each give 18 functions per size. For example, rz_GetOB12 becomes
// Get(Handle(object), Scope::Own, VariableName(name), out, 12). The global pairs use the current
// object only to reach the store.
#define REZITA_VARIABLE_DEFINITIONS(N)                                                                                 \
    REZITA_VARIABLE_STRING_SCOPE(N, VS, Own(), Scope::Own, REZITA_NO_PARAMETER)                                        \
    REZITA_VARIABLE_SCOPE(N, VB, Own(), Scope::Own, REZITA_NO_PARAMETER)                                               \
    REZITA_VARIABLE_STRING_SCOPE(N, OS, Handle(object), Scope::Own, REZITA_SCO_PARAMETER)                              \
    REZITA_VARIABLE_SCOPE(N, OB, Handle(object), Scope::Own, REZITA_SCO_PARAMETER)                                     \
    REZITA_VARIABLE_STRING_SCOPE(N, GS, Own(), Scope::Global, REZITA_NO_PARAMETER)                                     \
    REZITA_VARIABLE_SCOPE(N, GB, Own(), Scope::Global, REZITA_NO_PARAMETER)

// C linkage has no overloading, so the scope letters and the size in the names are what keep these
// functions apart.
extern "C"
{
    // A size stands for every type of that length: an int stored through the 4-byte body can be
    // read back as a float with the same bits, without conversion.
    REZITA_VARIABLE_DEFINITIONS(1)
    REZITA_VARIABLE_DEFINITIONS(4)
    REZITA_VARIABLE_DEFINITIONS(12)
    REZITA_VARIABLE_DEFINITIONS(16)
    REZITA_VARIABLE_DEFINITIONS(32)
    REZITA_VARIABLE_DEFINITIONS(36)
    REZITA_VARIABLE_DEFINITIONS(48)
    REZITA_VARIABLE_DEFINITIONS(57)
    REZITA_VARIABLE_DEFINITIONS(64)
    REZITA_VARIABLE_DEFINITIONS(256)

    // A String name is deleted as it is given, uncut.
    rzInt rz_DelVS(const ScriptStringValue* name)
    {
        // The String pointer is tested before its text is taken; a null one reaches Delete as a
        // null name and gives false.
        return Delete(Own(), Scope::Own, name ? name->text : nullptr);
    }
    rzInt rz_DelOS(tagSCO object, const ScriptStringValue* name)
    {
        return Delete(Handle(object), Scope::Own, name ? name->text : nullptr);
    }
    rzInt rz_DelGS(const ScriptStringValue* name)
    {
        return Delete(Own(), Scope::Global, name ? name->text : nullptr);
    }
    rzInt rz_DelVB(const char* name)
    {
        // The zero fill supplies the NUL that BufferName relies on, and the array outlives the
        // Delete call that reads it.
        char copy[NameSize] = {};
        return Delete(Own(), Scope::Own, BufferName(name, copy));
    }
    rzInt rz_DelOB(tagSCO object, const char* name)
    {
        char copy[NameSize] = {};
        return Delete(Handle(object), Scope::Own, BufferName(name, copy));
    }
    rzInt rz_DelGB(const char* name)
    {
        char copy[NameSize] = {};
        return Delete(Own(), Scope::Global, BufferName(name, copy));
    }
}

// Set just before the include, so that each REZITA_FUNCTION entry in the list turns into an alias
// of its body; the result and params columns are dropped here.
#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
#include "VariableExports.def"
