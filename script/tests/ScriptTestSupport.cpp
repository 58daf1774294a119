/*
 * Parses and compiles script text for the tests and turns the results into strings that can be
 * compared. Compiling and parsing both use one shared grammar, built on first use. A compile's
 * listing goes through a trace file on disk, which is read back once closed, while a parse tree is
 * serialized in memory.
 */
#include "ScriptTestSupport.h"

#include <CPatternStruct.h>
#include <CResourceStorage.h>
#include <CScriptTrace.h>
#include <plat/Resource.h>

#include <fstream>
#include <memory>
#include <sstream>

CPatternStruct* TestGrammar()
{
    // The lambda runs on the first call only; the static keeps ownership, so callers must not
    // delete the result.
    static std::unique_ptr<CPatternStruct> s_grammar = []
    {
        auto grammar = std::make_unique<CPatternStruct>();
        CResourceStorage storage;
        storage.SetContext(0);
        if (SUCCEEDED(storage.Open(plat::MakeIntResource(101), 1)))
        {
            grammar->Load(&storage);
            storage.Close();
        }
        return grammar;
    }();
    return s_grammar.get();
}

std::string ReadWholeFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CompileListing(CCompiler& compiler, const char* source, bool* compiled)
{
    CPatternStruct* grammar = TestGrammar();
    CScriptTrace::Open("Script.log");
    const bool ok = compiler.Compile(source, grammar);
    CScriptTrace::Close();
    if (compiled)
        *compiled = ok;
    std::string log = ReadWholeFile("Script.log");
    // The compile-time note has no line end of its own.
    if (log.rfind("Compile-Time: ", 0) == 0)
    {
        const size_t end = log.find("ms");
        // Cuts through the first "ms": "Compile-Time: 5msX" becomes "X".
        if (end != std::string::npos)
            log.erase(0, end + 2);
    }
    return log;
}

#include <CByteStorage.h>
#include <CNode.h>
#include <CPattern.h>

CNode* ParseProgram(const char* text, const char** end)
{
    *end = text;
    for (CPatternType* alternative = TestGrammar()->FindRule("Program"); alternative;
         alternative = alternative->GetNextOfRule())
    {
        // Every alternative starts again at the beginning of the text.
        char* at = const_cast<char*>(text);
        CNode* tree = nullptr;
        if (alternative->Match(&at, alternative, &tree, nullptr, 0))
        {
            *end = at;
            return tree;
        }
        // Drops whatever tree a failed match left before the next alternative is tried.
        delete tree;
    }
    return nullptr;
}

std::string StoredForm(CNode* tree)
{
    CByteStorage storage;
    storage.OpenWrite();
    if (!tree)
        return "-";
    CNode::WriteInt(&storage, tree->GetClassId());
    tree->Serialize(&storage);
    const std::vector<BYTE>& bytes = storage.GetBytes();
    return std::string(bytes.begin(), bytes.end());
}
