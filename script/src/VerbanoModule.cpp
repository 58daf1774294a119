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
#include <string>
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

// The base folder's "Script.log". The runtime makes the plug-in folder current while it loads
// the plug-ins, so the base folder is taken as the one that holds the plug-in's own folder.
std::string TracePath()
{
    std::string folder = plat::Module::FileName(plat::Module::FromAddress(&s_Factories));
    const std::size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    const std::size_t parent = folder.find_last_of('/');
    if (parent == std::string::npos)
        return "Script.log";
    return folder.substr(0, parent + 1) + "Script.log";
}

struct VerbanoModule
{
    VerbanoModule() : tracePath(TracePath()) { CScriptTrace::Open(tracePath.c_str()); }
    ~VerbanoModule()
    {
        grammar.reset();
        CScriptTrace::Close();
    }
    std::string tracePath;
    std::unique_ptr<CPatternStruct> grammar;
} g_module;
} // namespace

CPatternStruct* VerbanoGrammar()
{
    if (!g_module.grammar)
        g_module.grammar = LoadGrammar();
    return g_module.grammar.get();
}

void RestartScriptTrace()
{
    CScriptTrace::Close();
    CScriptTrace::Open(g_module.tracePath.c_str());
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
