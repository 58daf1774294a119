// Value transfers shared by the camera path classes: object references as their 16 GUID bytes in
// attributes, and raw fields of a record.
#pragma once

#include <Attribute.h>
#include <Handle.h>
#include <IClassStorage.h>

#include <cstring>

namespace okularis
{
// Reads or writes size raw bytes of a field, as the storage's direction says.
inline bool Transfer(IClassStorage* storage, bool loading, void* field, DWORD size)
{
    const HRESULT hr = loading ? storage->Read(field, size) : storage->Write(field, size);
    return SUCCEEDED(hr);
}
} // namespace okularis
