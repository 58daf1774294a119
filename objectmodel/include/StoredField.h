// The raw fields of a plug-in's stored form and the handle values of its attributes, each written
// once for every plug-in.
//
// A stored field goes in both directions through one call: read when loading, written when
// saving, false on a storage fault so that a short or failing storage ends the record without an
// exception. The bytes are those of the field as it lies in memory (little-endian, no padding
// added); a bool is one byte, and a stored byte other than 0 or 1 reads as true.
#pragma once

#include <Attribute.h>
#include <Handle.h>
#include <IClassStorage.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

// ---- stored fields ----

// `size` bytes at `data`, in the direction `loading` names (not always the storage's own: a
// record may write a part of itself while loading).
inline bool Transfer(IClassStorage* storage, bool loading, void* data, DWORD size)
{
    return SUCCEEDED(loading ? storage->Read(data, size) : storage->Write(data, size));
}

// One field of plain type in the storage's own direction.
template <typename T> bool Transfer(IClassStorage* storage, T& value)
{
    static_assert(std::is_trivially_copyable_v<T>, "a stored field is copied byte for byte");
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
