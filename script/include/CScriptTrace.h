// CScriptTrace: the trace file "Script.log" that the grammar loader, the compiler and the syntax
// tree write into. One file for the whole module; while it is closed every trace is skipped.
#pragma once

#include <cstdio>

class CScriptTrace
{
public:
    static constexpr int MaxIndent = 100;

    // Opens (and empties) the file; false when it cannot be opened, which leaves tracing off.
    static bool Open(const char* path);
    static void Close();
    static bool IsOpen() { return s_pFile != nullptr; }
    static void Flush();

    // Both return at once while the file is closed, which is how scripts run in a game.
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Appends the text unchanged (a '%' in it stays a '%').
    static void Write(const char* text)
    {
        if (s_pFile && text)
            std::fputs(text, s_pFile);
    }

    // depth TABs, at most MaxIndent of them.
    static const char* Indent(int depth);

private:
    static std::FILE* s_pFile;
};
