#include "CScriptTrace.h"

#include <cstdarg>
#include <cstdio>

namespace
{
std::FILE* g_trace = nullptr;

const char kTabs[CScriptTrace::MaxIndent + 1] =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
} // namespace

bool CScriptTrace::Open(const char* path)
{
    Close();
    g_trace = std::fopen(path, "w");
    return g_trace != nullptr;
}

void CScriptTrace::Close()
{
    if (g_trace)
        std::fclose(g_trace);
    g_trace = nullptr;
}

bool CScriptTrace::IsOpen()
{
    return g_trace != nullptr;
}

void CScriptTrace::Flush()
{
    if (g_trace)
        std::fflush(g_trace);
}

void CScriptTrace::Printf(const char* format, ...)
{
    if (!g_trace)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_trace, format, args);
    va_end(args);
}

void CScriptTrace::Write(const char* text)
{
    if (g_trace && text)
        std::fputs(text, g_trace);
}

const char* CScriptTrace::Indent(int depth)
{
    if (depth < 0)
        depth = 0;
    if (depth > MaxIndent)
        depth = MaxIndent;
    return kTabs + (MaxIndent - depth);
}
