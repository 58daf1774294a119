/*
 * Looks up embedded resources by module, type and name in tables that are registered and
 * unregistered at run time. Register stamps a table with the link map of the module its address
 * lies in; Find turns a module handle into the same kind of pointer and compares the two. One
 * mutex guards the shared list, while the error code of a lookup is kept per thread.
 */
#include "plat/Resource.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <strings.h>
#include <vector>

namespace plat
{
namespace
{
thread_local DWORD t_lastError = 0;

struct Tables
{
    std::mutex lock;
    std::vector<ResourceTable*> list;
};

// Never destroyed: tables of modules unloaded at exit unregister after static destruction.
Tables& AllTables()
{
    static Tables* tables = new Tables;
    return *tables;
}

// The dynamic linker's record of a module; a module is known by it whichever handle names it.
const void* LinkMapOf(HMODULE module)
{
    void* handle = module;
    if (!handle)
    {
        // A null module stands for the main program. Closing the handle at once only drops a
        // reference, since the main program stays loaded.
        handle = dlopen(nullptr, RTLD_NOW);
        dlclose(handle);
    }
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

const void* LinkMapAt(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return nullptr;
    return map;
}

bool NameMatches(const ResourceEntry& entry, const char* name)
{
    if (IsIntResource(name))
        return !entry.name && entry.id == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    // A name such as "#12" matches the unnamed entry with id 12. "#" and "#12a" match nothing,
    // because the number must be there and run to the end of the string.
    if (name[0] == '#')
    {
        char* end = nullptr;
        const unsigned long id = std::strtoul(name + 1, &end, 10);
        return !entry.name && end != name + 1 && *end == '\0' && id == entry.id;
    }
    return entry.name && strcasecmp(entry.name, name) == 0;
}

bool TypeMatches(const ResourceEntry& entry, const char* type)
{
    return !IsIntResource(type) && strcasecmp(entry.type, type) == 0;
}
} // namespace

Resource::Block Resource::Find(HMODULE module, const char* type, const char* name)
{
    Block block;
    if (!type || !name)
    {
        t_lastError = ERROR_INVALID_PARAMETER;
        return block;
    }
    const void* map = LinkMapOf(module);
    Tables& tables = AllTables();
    std::lock_guard guard(tables.lock);
    // Kept across all tables of the module, so the name error is reported only if the type was
    // found in one of them.
    bool typeSeen = false;
    for (const ResourceTable* table : tables.list)
    {
        if (table->module != map)
            continue;
        for (DWORD i = 0; i < table->count; ++i)
        {
            const ResourceEntry& entry = table->entries[i];
            if (!TypeMatches(entry, type))
                continue;
            typeSeen = true;
            if (NameMatches(entry, name))
            {
                block.data = entry.begin;
                block.size = static_cast<DWORD>(entry.end - entry.begin);
                t_lastError = 0;
                return block;
            }
        }
    }
    t_lastError = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return block;
}

DWORD Resource::LastError()
{
    return t_lastError;
}

void Resource::Register(ResourceTable* table)
{
    // Set before the table enters the list, so Find never compares an unstamped one.
    table->module = LinkMapAt(table);
    Tables& tables = AllTables();
    std::lock_guard guard(tables.lock);
    tables.list.push_back(table);
}

void Resource::Unregister(ResourceTable* table)
{
    Tables& tables = AllTables();
    std::lock_guard guard(tables.lock);
    std::erase(tables.list, table);
}
} // namespace plat
