// The sound library's error text, which every failure report carries as its reason.
#include "Tonwart.h"

#include <plat/Audio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

void SetError(const char* format, ...)
{
    char text[256] = "";
    if (format)
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }
    plat::audio::SetError(text);
}

void PrependError(const char* text)
{
    if (!text)
        return;
    const std::size_t length = std::strlen(text);
    if (length >= 255)
        return;
    // Stored as plain text: neither part is ever used as a format.
    std::string combined = std::string(text) + plat::audio::LastError();
    if (combined.size() > 255)
        combined.resize(255);
    plat::audio::SetError(combined.c_str());
}

const char* GetError()
{
    // Stays valid until the thread's next call.
    thread_local std::string text;
    text = plat::audio::LastError();
    return text.c_str();
}

const char* GetFilenameFromPath(const char* path)
{
    if (!path)
        return "";
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : "";
}
