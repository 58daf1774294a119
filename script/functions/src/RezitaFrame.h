// The state and shared operations of the script function library: the runtime, the feedback
// channel, the current script object and its caller, the reports every function uses and the
// lookups of objects by name and by script value.
#pragma once

#include <Handle.h>
#include <IDatatypeManager.h>
#include <RtsMessage.h>

#include <plat/WinTypes.h>

class IRTS;
class ISCOFeedback;

IRTS* RezitaRuntime();
ISCOFeedback* RezitaFeedback();
const Handle& CurrentScriptObject();
const Handle& CallingObject();

// A fault of a script: to the feedback channel and the runtime's log at level 2.
void ReportScriptError(const char* text);
// A milder one: the same at level 1.
void ReportScriptWarning(const char* text);
void ReportScriptErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportScriptWarningF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Runs a part of a bridge export that calls into other objects: whatever it throws ends as the
// script error "Exception in <function>" and the neutral result, never leaves the library.
template <class R, class F> R GuardedExport(const char* function, R fallback, F&& body)
{
    return Guarded([&]() -> R { return body(); },
                   [&]() -> R
                   {
                       ReportScriptErrorF("Exception in %s", function);
                       return fallback;
                   });
}

// Whether a script function of the library raised an exception since the last question; the
// question clears the mark. The call node asks it after each call (export RezitaTakeException).
void MarkScriptFunctionException();

// Runs the body of a script function: whatever it throws leaves the neutral result and the mark
// that fails the script's call ("Exception while running function ..."), never the library.
template <class R, class F> R GuardedCall(R fallback, F&& body)
{
    return Guarded([&]() -> R { return body(); },
                   [&]() -> R
                   {
                       MarkScriptFunctionException();
                       return fallback;
                   });
}

// An object by name, first relative to the current script object's name space; the null handle
// when nothing is found. Reports nothing.
Handle FindObjectByScriptName(const char* name);
// The object a script value stands for (SCO, Handle, String, String256, a char text); reports
// what it cannot find.
Handle ResolveObjectRef(const void* value, DATATYPEID type);
