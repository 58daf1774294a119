// The stored forms' helpers of the particle classes: raw fields (StoredField.h), unaligned attribute
// values, and the names and feedback of the objects.
#pragma once

#include <IClassStorage.h>
#include <StoredField.h>

#include <cstdint>
#include <type_traits>

namespace sparkfall
{
// Every attribute setter of these classes stores a copy; the value buffer need not be aligned.
template <typename T> T ValueOf(const void* value)
{
    T v;
    __builtin_memcpy(&v, value, sizeof(T));
    return v;
}

const char* NameOf(class RtsObject* object);
void Changed(class RtsObject* object, const char* attribute, bool result);
} // namespace sparkfall
