// The one table of the script function library's exports: for each its name and, for script
// functions, the declaration that the datatype manager serves and the native kinds of the
// function's own C++ signature, so that calls made from the declaration fit the function.
#pragma once

#include <NativeCall.h>

#include <cstddef>
#include <string>
#include <vector>

struct RezitaFunction
{
    const char* name;
    // Declared result type ("void" for none) and parameters ("int&, float"); null for exports
    // that only C++ binds.
    const char* result;
    const char* params;
    // The native kinds of the body's signature; null where result is null.
    std::vector<NativeArg> (*arguments)();
    NativeResult (*nativeResult)();
};

const RezitaFunction* RezitaFunctions();
std::size_t RezitaFunctionCount();

// The declarations of the script functions as base script text, one "function" line each.
std::string RezitaBaseScript();
