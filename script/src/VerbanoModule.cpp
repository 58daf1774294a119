// The script plug-in's module: the trace file for the process's life, the grammar from the
// module's own resource, and the plug-in protocol (no classes yet).
#include "CPatternStruct.h"
#include "CScriptTrace.h"
#include "VerbanoGrammar.h"

#include <CResourceStorage.h>
#include <PlugIn.h>
#include <plat/Module.h>
#include <plat/Resource.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace
{
RtsObjectFactory* s_Factories[] = {nullptr};

// The runtime's message channel is not known while the module loads, so faults of the grammar
// go to the trace file and the debug output.
void ReportGrammarFault(const char* text)
{
    CScriptTrace::Printf("%s\n", text);
    std::fprintf(stderr, "Verbano: %s\n", text);
}

std::unique_ptr<CPatternStruct> LoadGrammar()
{
    auto grammar = std::make_unique<CPatternStruct>();
    CResourceStorage storage;
    storage.SetContext(reinterpret_cast<std::uintptr_t>(plat::Module::FromAddress(&s_Factories)));
    if (FAILED(storage.Open(plat::MakeIntResource(101), 1)))
    {
        ReportGrammarFault("Can not open Script.ld");
        return grammar;
    }
    if (!grammar->Load(&storage))
        ReportGrammarFault("Error processing Script.ld");
    storage.Close();
    return grammar;
}

struct VerbanoModule
{
    VerbanoModule() { CScriptTrace::Open("Script.log"); }
    ~VerbanoModule()
    {
        grammar.reset();
        CScriptTrace::Close();
    }
    std::unique_ptr<CPatternStruct> grammar;
} g_module;
} // namespace

CPatternStruct* VerbanoGrammar()
{
    if (!g_module.grammar)
        g_module.grammar = LoadGrammar();
    return g_module.grammar.get();
}

RtsObjectFactory** PlugInFactories()
{
    return s_Factories;
}
