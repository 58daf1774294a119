// CScriptTrace: the trace file "Script.log" that the grammar loader, the compiler and the syntax
// tree write into. One file for the whole module; while it is closed every trace is skipped.
#pragma once

class CScriptTrace
{
public:
    static constexpr int MaxIndent = 100;

    // Opens (and empties) the file; false when it cannot be opened, which leaves tracing off.
    static bool Open(const char* path);
    static void Close();
    static bool IsOpen();
    static void Flush();

    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Appends the text unchanged (a '%' in it stays a '%').
    static void Write(const char* text);

    // depth TABs, at most MaxIndent of them.
    static const char* Indent(int depth);
};
