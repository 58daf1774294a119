// Small text helpers of the runtime.
#pragma once

#include <plat/WinTypes.h>

#include <cstdio>

// Names may be missing (an unnamed object); messages show them as "(null)".
inline const char* Printable(const char* text)
{
    return text ? text : "(null)";
}

// Copies into one of the runtime's MAX_PATH name buffers, cutting what does not fit.
inline void CopyName(char* target, const char* source)
{
    std::snprintf(target, MAX_PATH, "%s", source ? source : "");
}
