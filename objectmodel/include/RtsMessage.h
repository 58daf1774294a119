// The module's message channel and its guard. Every module reports through its own runtime
// pointer (RtsGlobals.h); a module without a runtime (a plug-in loaded alone, a test that sets
// none) reports nothing and goes on.
//
// Levels: 0 notes, 1 warnings, 2 failures.
#pragma once

#include "RtsGlobals.h"

// Formats the text and hands it to the runtime's message channel with `level` and `source`; the
// runtime cuts it as its Message does (255 characters). Does nothing without a runtime or with a
// null format.
void RtsMessage(int level, const char* source, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Runs an operation that calls into other objects: whatever it throws ends in `fault()`, whose
// result is the operation's, and never leaves the module. The fault handler reports what the
// caller needs (its own text, level and source).
template <class F, class Fault> decltype(auto) Guarded(F&& body, Fault&& fault)
{
    try
    {
        return body();
    }
    catch (...)
    {
        return fault();
    }
}

// The common case: what the operation throws ends as the failure "Exception in <function>" under
// `source`; the operation then gives nothing.
template <class F> void Guarded(const char* source, const char* function, F&& body)
{
    Guarded([&] { static_cast<void>(body()); }, [&] { RtsMessage(2, source, "Exception in %s", function); });
}

// The same for an operation with a result: after the report it gives `fallback`.
template <class R, class F> R Guarded(const char* source, const char* function, R fallback, F&& body)
{
    return Guarded([&]() -> R { return body(); },
                   [&]() -> R
                   {
                       RtsMessage(2, source, "Exception in %s", function);
                       return fallback;
                   });
}
