// Raw field transfers of the stored forms: one call for both directions, false on a fault, so a
// short or failing storage ends the record without an exception.
#pragma once

#include <IClassStorage.h>

namespace sparkfall
{
template <typename T> bool Transfer(IClassStorage* storage, T& value)
{
    const HRESULT hr = storage->IsLoading() ? storage->Read(&value, sizeof(T)) : storage->Write(&value, sizeof(T));
    return SUCCEEDED(hr);
}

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
