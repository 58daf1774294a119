/*
 * Writes trace output to a single file shared through static members, and drops it while no file
 * is open. Open starts the file afresh, Printf reports the characters written to Written, and
 * TurnOver moves a full file aside under the suffix ".1".
 */
#include "CScriptTrace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

std::FILE* CScriptTrace::s_pFile = nullptr;
long CScriptTrace::s_lSize = 0;
long CScriptTrace::s_lLimit = CScriptTrace::DefaultLimit;

namespace
{
const char kTabs[CScriptTrace::MaxIndent + 1] =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
} // namespace

// A local static is built on first use, so the path is ready even during static initialisation.
std::string& CScriptTrace::Path()
{
    static std::string path;
    return path;
}

bool CScriptTrace::Open(const char* path)
{
    Close();
    s_pFile = std::fopen(path, "w");
    Path() = s_pFile ? path : "";
    s_lSize = 0;
    return s_pFile != nullptr;
}

// The full file becomes the older one and tracing goes on in a new file of the same name; when
// the new one cannot be made, tracing stops.
void CScriptTrace::TurnOver()
{
    // Windows does not rename an open file, nor onto an existing name, hence the close and the
    // remove first.
    std::fclose(s_pFile);
    const std::string older = Path() + ".1";
    std::remove(older.c_str());
    std::rename(Path().c_str(), older.c_str());
    s_pFile = std::fopen(Path().c_str(), "w");
    s_lSize = 0;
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
    const int written = std::vfprintf(s_pFile, format, args);
    va_end(args);
    if (written > 0)
        Written(written);
}

const char* CScriptTrace::Indent(int depth)
{
    if (depth < 0)
        depth = 0;
    if (depth > MaxIndent)
        depth = MaxIndent;
    // Points into the tail of the shared tabs: depth 3 starts three before the terminating zero.
    return kTabs + (MaxIndent - depth);
}
