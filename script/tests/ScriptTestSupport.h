// Shared by the script tests: the grammar as the plug-in carries it (the test program embeds
// the same resource), compiling with the trace file open, and a recording error sink.
#pragma once

#include <CCompiler.h>
#include <IScriptError.h>

#include <string>
#include <vector>

class CPatternStruct;

struct RecordingSink : IScriptError
{
    void Error(DWORD, DWORD, const char* text) override { errors.push_back(text); }
    void Warning(DWORD, DWORD, const char* text) override { warnings.push_back(text); }
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Loaded once from resource 101 of the test program.
CPatternStruct* TestGrammar();

std::string ReadWholeFile(const char* path);

// Compiles with "Script.log" open and gives back the listing written (the compile-time note
// taken off).
std::string CompileListing(CCompiler& compiler, const char* source, bool* compiled);

class CNode;
class CParseSession;

// The "Program" alternatives tried in turn as the compiler does, within the given session or,
// with none, exactly as the patterns match on their own. *end: where the match stopped.
CNode* ParseProgram(const char* text, const char** end);

// The stored form of a tree (class id first), for comparing trees byte for byte.
std::string StoredForm(CNode* tree);
