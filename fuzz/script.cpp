// The script system reads the input as a script object does: the first byte picks the script file
// (a precompiled "PCSF" stream, or else text compiled with the grammar the plug-in carries) or
// the embedded block of the "Embedded" attribute. A program that loads is written out as an
// embedded block again and read back from it, as a save and a load of its object do.
#include "FuzzRts.h"

#include <CCompiler.h>
#include <CPatternStruct.h>
#include <CResourceStorage.h>
#include <IScriptError.h>
#include <ScriptLoading.h>
#include <plat/Resource.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
fuzz::FuzzRts* g_rts = nullptr;
CPatternStruct* g_grammar = nullptr;

struct QuietSink : IScriptError
{
    void Error(DWORD, DWORD, const char*) override {}
    void Warning(DWORD, DWORD, const char*) override {}
} g_sink;

void Prepare(CCompiler& compiler)
{
    compiler.SetErrorSink(&g_sink);
    compiler.SetDatatypeManager(g_rts->GetDatatypeManager());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_rts = new fuzz::FuzzRts;
    g_rts->SetAsRuntime();
    g_grammar = new CPatternStruct;
    CResourceStorage storage;
    storage.SetContext(0);
    if (FAILED(storage.Open(plat::MakeIntResource(101), 1)))
    {
        std::fprintf(stderr, "the grammar resource is missing\n");
        std::abort();
    }
    g_grammar->Load(&storage);
    storage.Close();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool embedded = (data[0] & 1) != 0;
    const BYTE* rest = data + 1;
    const DWORD length = static_cast<DWORD>(size - 1);
    CCompiler compiler;
    Prepare(compiler);
    std::string message;
    const bool loaded = embedded ? LoadEmbeddedScript(compiler, rest, length, "Fuzz", &message)
                                 : LoadScriptFile(compiler, rest, length, g_grammar);
    if (!loaded)
        return 0;
    compiler.FindFunction("main");
    const std::vector<BYTE> block = MakeEmbeddedBlock(compiler);
    if (block.empty())
        return 0;
    CCompiler again;
    Prepare(again);
    if (!LoadEmbeddedScript(again, block.data(), static_cast<DWORD>(block.size()), "Fuzz", &message))
    {
        std::fprintf(stderr, "a program that was written does not read back: %s\n", message.c_str());
        std::abort();
    }
    return 0;
}
