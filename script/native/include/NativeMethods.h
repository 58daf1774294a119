// The table through which scripts call interface operations by their slot number.
//
// A script names an operation by the slot that its declaration gives it; the compiler's own
// table of virtual functions is no binary interface (its layout, destructor slots and the way
// a member function is called are the C++ ABI's), so the numbers index this table instead. Each
// entry is a plain function that takes the interface pointer first and calls the operation
// through C++, made by NativeMethodEntry<&Interface::Operation>.
#pragma once

#include <plat/WinTypes.h>

#include <utility>

// A plain function calling one interface operation on the object given first.
template <auto Method> struct NativeMethodThunk;

template <class Interface, class Result, class... Args, Result (Interface::*Method)(Args...)>
struct NativeMethodThunk<Method>
{
    static Result Call(void* object, Args... args)
    {
        return (static_cast<Interface*>(object)->*Method)(std::forward<Args>(args)...);
    }
};

template <auto Method> void* NativeMethodEntry()
{
    return reinterpret_cast<void*>(&NativeMethodThunk<Method>::Call);
}

// The entries of one interface in slot order. Registering an interface again replaces its
// entries; the array must outlive the registration.
void RegisterNativeMethods(int interfaceId, void* const* entries, int count);
void UnregisterNativeMethods(int interfaceId);
// The entry of a slot, or null when the interface or the slot is unknown.
void* FindNativeMethod(int interfaceId, int slot);
