// The plug-in loader and the factory registry.
#include "CRTS.h"
#include "ObjectAccess.h"
#include "SCORoot.h"

#include <plat/Module.h>
#include <plat/Path.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{
using SetIRTSFn = IRTS* (*)(IRTS*);
using GetObjectFactoriesFn = RtsObjectFactory** (*)();

// The libraries of a folder, in name order. Plug-ins are shared objects here; a ".dll" of the
// original layout maps to ".so".
std::vector<std::filesystem::path> FindLibraries(const std::string& folder)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // With the error code passed in, a folder that can't be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        // A name must be longer than the ending itself, so a bare ".so" is left out. "Akt.SO"
        // matches, "akt.so.1" does not.
        if (entry.is_regular_file(error) && name.size() > 3 &&
            plat::Path::EqualNoCase(std::string_view(name).substr(name.size() - 3), ".so"))
            found.push_back(entry.path());
    }
    // Directory order is unspecified. Sorting fixes the load order, and with it which of two
    // libraries wins when both offer the same class.
    std::sort(found.begin(), found.end());
    return found;
}
} // namespace

BOOL CRTS::LoadPlugIns(const char* plugInFolder)
{
    // Registered before the libraries, so the runtime's own classes win any clash of GUID or name.
    RegisterFactoryArray(CorvaneOwnFactories());
    // Absolute, since the folder becomes the current one while its libraries load.
    std::error_code error;
    const std::string folder =
        std::filesystem::absolute(plat::Path::Native(plugInFolder ? plugInFolder : ""), error).string();
    const std::vector<std::filesystem::path> libraries = FindLibraries(folder);
    // FALSE means no library was found; the runtime's own factories are registered all the same.
    if (libraries.empty())
        return FALSE;
    for (const auto& path : libraries)
    {
        // Set again for each library, since loading the previous one may have changed the current
        // folder.
        plat::Path::SetCurrentFolder(folder);
        const std::string fileName = path.filename().string();
        HMODULE module = plat::Module::Load(path.string().c_str());
        if (!module)
        {
            // One library that fails to load does not stop the others, nor does it change the TRUE
            // result.
            Message(1, "Corvane", "The DLL '%s' could not be loaded (Error:%d)", fileName.c_str(),
                    static_cast<int>(plat::Module::LastError()));
            continue;
        }
        // A library without SetIRTS is no plug-in: it stays loaded and offers nothing.
        auto setIRTS = plat::Module::Function<SetIRTSFn>(module, "SetIRTS");
        if (!setIRTS)
            continue;
        // The plug-in receives the runtime before it is asked for its factories, so it can already
        // use it while building them.
        setIRTS(this);
        RegisterFactories(module);
        m_PlugIns.push_back(module);
    }
    return TRUE;
}

// A module without GetObjectFactories still gives TRUE; only a null module is refused.
BOOL CRTS::RegisterFactories(HMODULE module)
{
    if (!module)
        return FALSE;
    auto getFactories = plat::Module::Function<GetObjectFactoriesFn>(module, "GetObjectFactories");
    if (getFactories)
        RegisterFactoryArray(getFactories());
    return TRUE;
}

// Expects an array ended by a null pointer; a null array registers nothing. The factories are kept
// as plain pointers, so they must outlive the registry.
void CRTS::RegisterFactoryArray(RtsObjectFactory** factories)
{
    for (; factories && *factories; ++factories)
    {
        RtsObjectFactory* factory = *factories;
        const CGUID classGUID(factory->GetClassGUID());
        const char* className = FactoryClassName(factory);
        // The first registration wins. Both the GUID and the name are checked before either map
        // changes, so a refused factory appears in neither and the two maps stay in step.
        if (m_FactoriesByGUID.count(classGUID.Get()))
        {
            Message(2, "RTS", "The SCO-Class GUID '%s' already exists in the Factory-List",
                    classGUID.ToString().c_str());
            continue;
        }
        // A factory without a class name is refused here too and reported with an empty name.
        if (!className || m_FactoriesByName.count(className))
        {
            Message(2, "RTS", "The SCO-Class Name '%s' already exists in the Factory-List", className ? className : "");
            continue;
        }
        m_FactoriesByGUID.emplace(classGUID.Get(), factory);
        m_FactoriesByName.emplace(className, factory);
    }
}

RtsObjectFactory* CRTS::FindFactoryByName(const char* className) const
{
    if (!className)
        return nullptr;
    const auto it = m_FactoriesByName.find(className);
    return it == m_FactoriesByName.end() ? nullptr : it->second;
}

RtsObjectFactory* CRTS::FindFactoryByGUID(const GUID& classGUID) const
{
    const auto it = m_FactoriesByGUID.find(classGUID);
    return it == m_FactoriesByGUID.end() ? nullptr : it->second;
}

// The index follows the iteration order of the GUID map, not the order of registration, so it may
// point to another factory once more are registered.
RtsObjectFactory* CRTS::GetFactory(int index)
{
    if (index < 0 || index >= static_cast<int>(m_FactoriesByGUID.size()))
        return nullptr;
    auto it = m_FactoriesByGUID.begin();
    std::advance(it, index);
    return it->second;
}

const char* CRTS::GetClassNameByGUID(const CGUID& classGUID)
{
    const RtsObjectFactory* factory = FindFactoryByGUID(classGUID.Get());
    return factory ? FactoryClassName(factory) : nullptr;
}
