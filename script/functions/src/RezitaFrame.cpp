// The library's binding to the runtime, the current script objects and the reports.
#include "RezitaFrame.h"

#include "RezitaBodies.h"

#include <IRTS.h>
#include <ISCOFeedback.h>
#include <ISCO_RezitaCallback.h>
#include <RtsMessage.h>
#include <SCOInterfacePtr.h>

#include <plat/Export.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Kept as given; nothing reads it.
DWORD g_reserved = 0;
// May be null, which stands for a run without a feedback channel; users of RezitaFeedback have to
// test it.
ISCOFeedback* g_feedback = nullptr;
// Set from outside through SetVerbano. Console names, reports and relative name lookups all follow
// it, so it has to be current before a script function runs.
Handle g_currentScript;
Handle g_caller;

constexpr int LineSize = 1024;
constexpr int NameSize = 512;

// Without a feedback channel it returns at once and the log gets nothing either. Only the prefix
// is coloured; the text itself is printed in colour 0.
void Report(const char* text, DWORD colour, const char* prefix, int level)
{
    if (!g_feedback)
        return;
    if (!text)
        text = "";
    const char* name = GetObjectName(g_currentScript);
    g_feedback->SetTextColor(name, colour);
    g_feedback->Print(name, prefix);
    g_feedback->SetTextColor(name, 0);
    g_feedback->PrintLine(name, text);

    char line[LineSize];
    // The log has no console per object, so the name is put into the line; anything beyond 1023
    // characters is cut.
    std::snprintf(line, sizeof(line), "SCO '%s': %s", name, text);
    RtsMessage(level, "Rezita", "%s", line);
}

// Formats once and hands over finished text, so a percent sign inside an object's name is not
// interpreted a second time.
void ReportV(void (*report)(const char*), const char* format, va_list args)
{
    char text[LineSize];
    std::vsnprintf(text, sizeof(text), format, args);
    report(text);
}

// Gives the null handle when the runtime is not set, the name is null or nothing is found; callers
// cannot tell these apart.
Handle LookUpName(const char* name)
{
    Handle found;
    if (g_pRTS && name)
        g_pRTS->GetObjectByName(&found, name);
    return found;
}

// A text of at most limit bytes, always terminated.
const char* BoundedText(const char* text, size_t limit, char* buffer)
{
    // A null text gives a constant and leaves the buffer untouched, so callers must use the
    // returned pointer and not the buffer.
    if (!text)
        return "";
    // Stops one byte short of the limit to keep room for the NUL: with 256, at most 255 bytes are
    // read and copied.
    const size_t length = strnlen(text, limit - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return buffer;
}
} // namespace

IRTS* RezitaRuntime()
{
    return g_pRTS;
}

ISCOFeedback* RezitaFeedback()
{
    return g_feedback;
}

const Handle& CurrentScriptObject()
{
    return g_currentScript;
}

const Handle& CallingObject()
{
    return g_caller;
}

void ReportScriptError(const char* text)
{
    Report(text, 0x80, "Error: ", 2);
}

void ReportScriptWarning(const char* text)
{
    Report(text, 0x6060, "Warning: ", 1);
}

void ReportScriptErrorF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportV(&ReportScriptError, format, args);
    va_end(args);
}

void ReportScriptWarningF(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportV(&ReportScriptWarning, format, args);
    va_end(args);
}

Handle FindObjectByScriptName(const char* name)
{
    if (!name)
        return Handle();
    char prefix[NameSize] = {};
    bool relative = false;
    {
        // The callback is held only while the prefix is read and is released before the lookups
        // start. A script object without this interface simply has no prefix.
        CSCOInterfacePtr<ISCO_RezitaCallback> callback(g_currentScript);
        relative = callback && callback->GetSCONamePrefix(prefix, NameSize - 1) && prefix[0] != '\0';
    }
    if (relative)
    {
        // A longer name is cut, as every name of the directory is.
        char full[NameSize];
        if (std::snprintf(full, sizeof(full), "%s.%s", prefix, name) < 0)
            return LookUpName(name);
        // With the prefix "A.B" and the name "C", "A.B.C" is tried first and plain "C" only if
        // that finds nothing, so a near object hides a global one of the same name.
        const Handle found = LookUpName(full);
        if (!found.IsNull())
            return found;
    }
    return LookUpName(name);
}

Handle ResolveObjectRef(const void* value, DATATYPEID type)
{
    // Doubles as a mark for the report at the end: it stays null for an SCO or a handle and is set
    // for the text types.
    const char* text = nullptr;
    char buffer[256];
    Handle object;
    switch (type)
    {
    case DT_SCO:
        if (value)
        {
            GUID guid;
            // Copied bytewise because a script value need not be aligned for a GUID.
            std::memcpy(&guid, value, sizeof(guid));
            object = Handle(guid);
        }
        break;
    case DT_HANDLE:
        if (value)
            object = *static_cast<const Handle*>(value);
        break;
    case DT_STRING:
        text = value ? static_cast<const ScriptStringValue*>(value)->text : nullptr;
        text = text ? text : "";
        object = FindObjectByScriptName(text);
        break;
    case DT_STRING256:
    case DT_BYTE:
        text = BoundedText(static_cast<const char*>(value), sizeof(buffer), buffer);
        object = FindObjectByScriptName(text);
        break;
    default:
        ReportScriptError("First Parameter in {...}-Statement must be of type SCO, Handle, String or String256");
        // Returns here so that a wrong type gives one report and not a second one about an object
        // that was not found.
        return object;
    }
    // An empty name yields the null handle without a report; a null SCO or handle is reported as
    // an invalid GUID.
    if (object.IsNull())
    {
        if (!text)
            ReportScriptError("Can't find SCO (invalid GUID).");
        else if (text[0] != '\0')
            ReportScriptErrorF("Can't find SCO '%s'.", text);
    }
    return object;
}

// Has to run before the other functions can do anything useful: until then lookups by name give
// null handles and reports are dropped.
LUDEX_EXPORT_C void InitRezita(IRTS* rts, DWORD reserved, ISCOFeedback* feedback)
{
    g_pRTS = rts;
    g_reserved = reserved;
    g_feedback = feedback;
}

LUDEX_EXPORT_C void SetVerbano(Handle script)
{
    g_currentScript = script;
}

// Replaces the previous caller and keeps no stack, so a nested call must set the outer one again
// afterwards.
LUDEX_EXPORT_C void SetVerbanoCaller(Handle caller)
{
    g_caller = caller;
}

namespace
{
bool g_functionException = false;
} // namespace

void MarkScriptFunctionException()
{
    g_functionException = true;
}

// Reading clears the mark: after one exception the first question gives 1 and the next 0. Several
// exceptions between two questions count as one.
LUDEX_EXPORT_C int RezitaTakeException()
{
    const bool marked = g_functionException;
    g_functionException = false;
    return marked ? 1 : 0;
}

extern "C" tagSCO* rz_GetCaller(tagSCO* result)
{
    if (result)
        *result = g_caller.ToSCO();
    return result;
}

extern "C" std::int32_t** rz_GetScriptVersion(std::int32_t** result)
{
    // Static because the caller receives its address, which has to stay valid after the return.
    static std::int32_t version = 15;
    if (result)
        *result = &version;
    return result;
}

#define REZITA_FUNCTION(name, body, result, params) REZITA_ALIAS(name, body)
// Entries of this kind produce nothing in this expansion of the list.
#define REZITA_ENTRY(name)
#include "FrameExports.def"
