// CScriptTrace: the trace file "Script.log" that the grammar loader, the compiler and the syntax
// tree write into. One file for the whole module; while it is closed every trace is skipped.
// The file is capped: once it holds more than the limit it is renamed to the same name with
// ".1" appended (replacing the older one) and a new, empty file goes on, so a long game keeps at
// most about twice the limit on disk.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

class CScriptTrace
{
public:
    static constexpr int MaxIndent = 100;
    static constexpr long DefaultLimit = 4L * 1024 * 1024;

    // Opens (and empties) the file; false when it cannot be opened, which leaves tracing off.
    static bool Open(const char* path);
    static void Close();
    static bool IsOpen() { return s_pFile != nullptr; }
    static void Flush();
    // The size above which the file is turned over; 0 or less: no limit.
    static void SetLimit(long bytes) { s_lLimit = bytes; }

    // Both return at once while the file is closed, which is how scripts run in a game.
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Appends the text unchanged (a '%' in it stays a '%').
    static void Write(const char* text)
    {
        if (s_pFile && text && std::fputs(text, s_pFile) >= 0)
            Written(long(std::strlen(text)));
    }

    // depth TABs, at most MaxIndent of them.
    static const char* Indent(int depth);

private:
    static void Written(long bytes)
    {
        s_lSize += bytes;
        if (s_lLimit > 0 && s_lSize > s_lLimit)
            TurnOver();
    }
    static void TurnOver();

    // The file's name; made on first use, since the module opens the file while it is loaded.
    static std::string& Path();

    static std::FILE* s_pFile;
    static long s_lSize;
    static long s_lLimit;
};
