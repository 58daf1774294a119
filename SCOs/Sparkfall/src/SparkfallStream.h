// Raw field transfers of the stored forms: one call for both directions, false on a fault, so a
// short or failing storage ends the record without an exception.
#pragma once

#include <IClassStorage.h>

#include <cstdint>
#include <type_traits>

namespace sparkfall
{
template <typename T> bool Transfer(IClassStorage* storage, T& value)
{
    if constexpr (std::is_same_v<T, bool>)
    {
        // Read through a byte: a stored byte other than 0 or 1 must not become an invalid bool.
        std::uint8_t byte = value ? 1 : 0;
        const HRESULT hr = storage->IsLoading() ? storage->Read(&byte, 1) : storage->Write(&byte, 1);
        if (storage->IsLoading() && SUCCEEDED(hr))
            value = byte != 0;
        return SUCCEEDED(hr);
    }
    else
    {
        const HRESULT hr = storage->IsLoading() ? storage->Read(&value, sizeof(T)) : storage->Write(&value, sizeof(T));
        return SUCCEEDED(hr);
    }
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
