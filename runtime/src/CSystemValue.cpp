#include "CSystemValue.h"

#include "IClassStorage.h"

#include <cstdlib>
#include <cstring>

namespace
{
// A stored size above this is damage, not a value.
constexpr DWORD MaxStoredSize = 16 * 1024 * 1024;
} // namespace

CSystemValue::CSystemValue(const GUID& guid, DWORD flags, DWORD size) : m_Guid(guid), m_dwFlags(flags)
{
    m_pData = std::calloc(size ? size : 1, 1);
    m_dwSize = m_pData ? size : 0;
}

CSystemValue::~CSystemValue()
{
    std::free(m_pData);
}

CGUID* CSystemValue::GetGUID(CGUID* out)
{
    *out = m_Guid;
    return out;
}

void* CSystemValue::SetSize(DWORD size)
{
    void* block = std::realloc(m_pData, size ? size : 1);
    if (!block)
        return nullptr;
    m_pData = block;
    m_dwSize = size;
    return m_pData;
}

void CSystemValue::SetData(const void* source)
{
    if (source && m_dwSize)
        std::memcpy(m_pData, source, m_dwSize);
}

void CSystemValue::GetData(void* target)
{
    if (target && m_dwSize)
        std::memcpy(target, m_pData, m_dwSize);
}

int CSystemValue::Serialize(IClassStorage* storage)
{
    DWORD version = 1;
    if (storage->IsLoading())
    {
        DWORD size = 0;
        if (storage->Read(&version, 4) < 0 || !m_Guid.Serialize(storage) || storage->Read(&size, 4) < 0)
            return FALSE;
        // A value larger than the whole storage cannot follow: refused before it is allocated.
        if (size > MaxStoredSize || size > storage->GetSize() || !SetSize(size))
            return FALSE;
        // An empty block has nothing to read; some storages refuse a read of 0 bytes.
        return size == 0 || storage->Read(m_pData, size) >= 0;
    }
    if (storage->Write(&version, 4) < 0 || !m_Guid.Serialize(storage) || storage->Write(&m_dwSize, 4) < 0)
        return FALSE;
    return m_dwSize == 0 || storage->Write(m_pData, m_dwSize) >= 0;
}
