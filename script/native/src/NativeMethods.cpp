/*
 * Maps interface ids to arrays of method entries and finds an entry by slot; only the array's
 * pointer is stored, so the array must stay alive while it is registered.
 */
#include "NativeMethods.h"

#include <map>

namespace
{
struct MethodList
{
    void* const* entries;
    int count;
};

std::map<int, MethodList>& Table()
{
    static std::map<int, MethodList> table;
    return table;
}
} // namespace

void RegisterNativeMethods(int interfaceId, void* const* entries, int count)
{
    // An empty registration removes an earlier one for the same id.
    if (!entries || count <= 0)
    {
        UnregisterNativeMethods(interfaceId);
        return;
    }
    Table()[interfaceId] = MethodList{entries, count};
}

void UnregisterNativeMethods(int interfaceId)
{
    Table().erase(interfaceId);
}

void* FindNativeMethod(int interfaceId, int slot)
{
    const auto it = Table().find(interfaceId);
    if (it == Table().end() || slot < 0 || slot >= it->second.count)
        return nullptr;
    return it->second.entries[slot];
}
