// Module resources in place of FindResourceA, SizeofResource, LoadResource and LockResource.
//
// Resources are embedded at build time with ludex_add_resources (cmake/LudexResources.cmake),
// which compiles a table into the module; the table registers itself when the module loads and
// leaves when it unloads, and is found by the module it lies in, so that two modules may hold
// resources of the same name.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <cstdint>

namespace plat
{
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// A name or type given as a small integer travels in the pointer, as MAKEINTRESOURCE does.
inline bool IsIntResource(const char* name)
{
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
inline const char* MakeIntResource(WORD id)
{
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}

struct ResourceEntry
{
    const char* type;
    const char* name; // null when the resource is known by its id
    WORD id;
    const BYTE* begin;
    const BYTE* end;
};

struct ResourceTable
{
    const ResourceEntry* entries;
    DWORD count;
    const void* module; // filled in at registration
};

class PLAT_API Resource
{
public:
    struct Block
    {
        const BYTE* data = nullptr;
        DWORD size = 0;
    };

    // The resource of that type and name in the module (nullptr: the program itself). Type and
    // name ignore case; a name may be an integer id (MakeIntResource) or its text form "#101".
    // Not found: data stays null and LastError() tells why.
    static Block Find(HMODULE module, const char* type, const char* name);
    static DWORD LastError();

    // Called by the generated tables.
    static void Register(ResourceTable* table);
    static void Unregister(ResourceTable* table);
};
} // namespace plat
