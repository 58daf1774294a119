// The static accessors of the attribute rows: each forwards to the object's virtual accessor,
// so a derived class that overrides an accessor changes what the table reads and writes.
#pragma once

#include <Attribute.h>

namespace sparkfall
{
template <typename C, bool (C::*Accessor)(void*)> bool Row(RtsObject* object, void* value)
{
    return (static_cast<C*>(object)->*Accessor)(value);
}

// A row whose setter tells the editor of the change (the enumerations and the few rows that
// change what the object shows).
template <typename C, bool (C::*Setter)(void*), const char* Name> bool NotifyingRow(RtsObject* object, void* value)
{
    return AttributeSet(object, Name, (static_cast<C*>(object)->*Setter)(value));
}
} // namespace sparkfall
