// How a plug-in makes the operations of one of its interfaces callable from scripts. Scripts
// name an operation by its slot in the interface's declaration; the script plug-in exports
// "RegisterScriptInterface", which takes one plain function per slot, each calling the
// operation on the interface pointer given first (made with NativeMethodEntry). The entries are
// copied; registering an id again replaces them, a count of 0 removes them.
#pragma once

extern "C"
{
    using RegisterScriptInterfaceFn = void (*)(int interfaceId, void* const* entries, int count);
}
