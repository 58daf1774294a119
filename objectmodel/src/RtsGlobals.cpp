/*
 * Holds the shared runtime pointer and sends formatted messages to it. A message is dropped when
 * there is no runtime or no format, or when formatting fails.
 */
#include "RtsMessage.h"

#include <IRTS.h>

#include <cstdarg>
#include <cstdio>
#include <string>

IRTS* g_pRTS = nullptr;

void RtsMessage(int level, const char* source, const char* format, ...)
{
    if (!g_pRTS || !format)
        return;
    // Formatted here in full, so that the runtime's own limit is the only cut.
    char local[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(local, sizeof(local), format, args);
    va_end(args);
    if (length < 0)
    {
        va_end(again);
        return;
    }
    // 511 characters still fit with their NUL; 512 take the heap path.
    if (static_cast<std::size_t>(length) < sizeof(local))
    {
        va_end(again);
        // Passed through "%s", so percent signs in the finished text are not read as a format
        // again.
        g_pRTS->Message(level, source, "%s", local);
        return;
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    g_pRTS->Message(level, source, "%s", text.c_str());
}
