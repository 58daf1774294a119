/*
 * Stores and loads text and binary values as a version stamp, any fixed members, and then the
 * bytes behind a 4-byte length. WriteBytes and ReadBytes define that last part for both classes,
 * and IsLoading picks the direction. Each chain of && stops at the first failed step, and its
 * result becomes the 1 or 0 that Serialize returns.
 */
#include "MoxelValues.h"

#include "IClassStorage.h"

#include <cstdio>
#include <cstring>

namespace
{
// 16 MiB, checked before the container is resized, so a damaged length cannot ask for gigabytes.
// Only loading applies the limit.
constexpr DWORD MaxStoredBytes = 16u << 20;

bool WriteBytes(IClassStorage* storage, const void* data, DWORD size)
{
    return storage->Write(&size, 4) >= 0 && (size == 0 || storage->Write(data, size) >= 0);
}

// Container must have one-byte elements, as std::string and std::vector<BYTE> do, because size
// serves as both element count and byte count.
template <typename Container> bool ReadBytes(IClassStorage* storage, Container& out)
{
    DWORD size = 0;
    if (storage->Read(&size, 4) < 0 || size > MaxStoredBytes)
        return false;
    out.resize(size);
    return size == 0 || storage->Read(out.data(), size) >= 0;
}
} // namespace

// Defined here rather than inline in the header, where the exported classes would make them
// process-unique symbols that keep every module using them from unloading.
// {F8FA43A1-53F9-11D4-A1E9-008048DB379B}
const GUID CMoxelText::ClassGUID = {0xF8FA43A1, 0x53F9, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
// {FF67DBA1-5CCB-11D4-A1E9-008048DB379B}
const GUID CMoxelBinary::ClassGUID = {0xFF67DBA1, 0x5CCB, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};

CMoxelText::CMoxelText(const char* text, CMoxelFactory* factory) : CMoxel(factory), m_Text(text ? text : "") {}

int CMoxelText::Serialize(IClassStorage* storage)
{
    if (!CMoxel::Serialize(storage))
        return 0;
    // The text is stored without a terminator: "abc" takes 4 + 4 + 3 = 11 bytes.
    if (!storage->IsLoading())
        return StoreVersion(storage, 1) && WriteBytes(storage, m_Text.data(), static_cast<DWORD>(m_Text.size()));
    return LoadVersion(storage) == 1 && ReadBytes(storage, m_Text);
}

char* CMoxelText::GetAsText(char* buffer)
{
    if (!buffer)
        return nullptr;
    // The buffer must hold 256 bytes; a longer text is cut to 255 characters and a terminator.
    std::snprintf(buffer, 256, "%s", m_Text.c_str());
    return buffer;
}

void CMoxelBinary::SetData(DWORD datatype, DWORD arraySize, const void* data, DWORD size)
{
    m_dwDatatype = datatype;
    m_dwArraySize = arraySize;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // Null data gives an empty block whatever size says, and Execute then returns E_FAIL.
    m_Data.assign(bytes, bytes + (data ? size : 0));
}

int CMoxelBinary::Serialize(IClassStorage* storage)
{
    if (!CMoxel::Serialize(storage))
        return 0;
    if (!storage->IsLoading())
        return StoreVersion(storage, 1) && storage->Write(&m_dwDatatype, 4) >= 0 &&
               storage->Write(&m_dwArraySize, 4) >= 0 && WriteBytes(storage, m_Data.data(), GetDataSize());
    return LoadVersion(storage) == 1 && storage->Read(&m_dwDatatype, 4) >= 0 && storage->Read(&m_dwArraySize, 4) >= 0 &&
           ReadBytes(storage, m_Data);
}
