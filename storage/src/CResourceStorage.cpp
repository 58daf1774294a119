/*
 * Serves a stream straight from a resource of a module, for reading only. Open looks the block up
 * by name and keeps its address, Read copies from it and moves the position, and Close merely
 * forgets the address without freeing anything.
 */
#include "CResourceStorage.h"

#include "StorageResults.h"

#include <plat/Resource.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* ResourceType = "ResourceStorage";
} // namespace

CResourceStorage::~CResourceStorage()
{
    Close();
}

HRESULT CResourceStorage::Open(const char* name, int loading)
{
    Close();
    if (!loading)
        return STORAGE_E_READONLY;
    // The storage's context value carries the handle of the module to search.
    HMODULE module = reinterpret_cast<HMODULE>(m_dwContext);
    const plat::Resource::Block block = plat::Resource::Find(module, ResourceType, name);
    if (!block.data)
        return StorageSystemError(plat::Resource::LastError());
    m_pData = block.data;
    m_dwSize = block.size;
    m_bLoading = 1;
    return 0;
}

void CResourceStorage::Close()
{
    m_pData = nullptr;
    m_dwSize = m_dwPosition = 0;
}

HRESULT CResourceStorage::Read(void* buffer, DWORD length)
{
    if (!m_pData)
        return STORAGE_E_READFAULT;
    // Asking for 4 bytes with 3 left copies 3 and still returns 0, as does a read at the very end.
    const DWORD n = std::min(length, m_dwSize - m_dwPosition);
    if (n)
        std::memcpy(buffer, m_pData + m_dwPosition, n);
    m_dwPosition += n;
    return 0;
}

HRESULT CResourceStorage::Write(const void*, DWORD)
{
    return STORAGE_E_WRITEFAULT;
}
