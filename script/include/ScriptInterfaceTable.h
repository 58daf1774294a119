// How a plug-in makes the operations of one of its interfaces callable from scripts. Scripts
// name an operation by its slot in the interface's declaration; the script plug-in exports
// "RegisterScriptInterface", which takes one plain function per slot, each calling the
// operation on the interface pointer given first (made with NativeMethodEntry). The entries are
// copied; registering an id again replaces them, a count of 0 removes them.
#pragma once

#include <plat/Module.h>

#include <string>

extern "C"
{
    using RegisterScriptInterfaceFn = void (*)(int interfaceId, void* const* entries, int count);
}

// Hands one interface's slot table to the script plug-in, which lies in the plug-in folder beside
// the calling plug-in (anchor: any address inside the caller). Meant for a factory's
// OnAfterInit, when every plug-in of the folder is loaded; false when there is no script
// plug-in there, and then scripts cannot call the interface.
inline bool OfferScriptInterface(const void* anchor, int interfaceId, void* const* entries, int count)
{
    std::string folder = plat::Module::FileName(plat::Module::FromAddress(anchor));
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    HMODULE script = plat::Module::Load((folder + "Verbano.so").c_str());
    if (!script)
        return false;
    const auto enter = plat::Module::Function<RegisterScriptInterfaceFn>(script, "RegisterScriptInterface");
    if (enter)
        enter(interfaceId, entries, count);
    plat::Module::Free(script);
    return enter != nullptr;
}
