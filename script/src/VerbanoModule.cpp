// The script plug-in's module: the trace file for the process's life, the grammar from the
// module's own resource, the plug-in protocol with the two script object classes, and the table
// of interface operations that scripts call by slot.
#include "CPatternStruct.h"
#include "CScriptTrace.h"
#include "NativeMethods.h"
#include "ScriptInterfaceTable.h"
#include "Verbano.h"
#include "VerbanoGrammar.h"
#include "VerbanoIntervall.h"

#include <CResourceStorage.h>
#include <PlugIn.h>
#include <plat/Export.h>
#include <plat/Module.h>
#include <plat/Resource.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{
VerbanoFactory s_VerbanoFactory;
VerbanoIntervallFactory s_VerbanoIntervallFactory;
RtsObjectFactory* s_Factories[] = {&s_VerbanoFactory, &s_VerbanoIntervallFactory, nullptr};

// The registered entries, copied so that the caller's array need not outlive the registration.
std::map<int, std::vector<void*>>& InterfaceEntries()
{
    static std::map<int, std::vector<void*>> s_entries;
    return s_entries;
}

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

LUDEX_EXPORT_C void RegisterScriptInterface(int interfaceId, void* const* entries, int count)
{
    if (!entries || count <= 0)
    {
        UnregisterNativeMethods(interfaceId);
        InterfaceEntries().erase(interfaceId);
        return;
    }
    std::vector<void*>& kept = InterfaceEntries()[interfaceId];
    kept.assign(entries, entries + count);
    RegisterNativeMethods(interfaceId, kept.data(), count);
}
static_assert(std::is_same_v<decltype(&RegisterScriptInterface), RegisterScriptInterfaceFn>,
              "the export keeps the type its callers use");
