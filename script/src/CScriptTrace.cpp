#include "CScriptTrace.h"

#include <cstdarg>
#include <cstdio>

std::FILE* CScriptTrace::s_pFile = nullptr;

namespace
{
const char kTabs[CScriptTrace::MaxIndent + 1] =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
} // namespace

bool CScriptTrace::Open(const char* path)
{
    Close();
    s_pFile = std::fopen(path, "w");
    return s_pFile != nullptr;
}

void CScriptTrace::Close()
{
    if (s_pFile)
        std::fclose(s_pFile);
    s_pFile = nullptr;
}

void CScriptTrace::Flush()
{
    if (s_pFile)
        std::fflush(s_pFile);
}

void CScriptTrace::Printf(const char* format, ...)
{
    if (!s_pFile)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(s_pFile, format, args);
    va_end(args);
}

const char* CScriptTrace::Indent(int depth)
{
    if (depth < 0)
        depth = 0;
    if (depth > MaxIndent)
        depth = MaxIndent;
    return kTabs + (MaxIndent - depth);
}
