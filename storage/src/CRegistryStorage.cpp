/*
 * Collects a whole stream in memory and keeps it as one binary registry value under the local
 * machine hive. Opening to load fetches the complete value, and Read then copies pieces out of the
 * buffer. Opening to save only creates the key; Write appends to the buffer, and Close, which the
 * destructor and the next Open also call, hands the collected bytes to the registry. Nothing
 * written is therefore stored before Close. The buffer itself outlives Close and is reused by
 * later streams.
 */
#include "CRegistryStorage.h"

#include "StorageResults.h"

#include <plat/Registry.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* BaseKey = "Software\\Grauwolk";
constexpr const char* ValueName = "Data";
constexpr DWORD GrowthSlack = 256;
} // namespace

CRegistryStorage::CRegistryStorage() : m_pBuffer(static_cast<BYTE*>(std::malloc(InitialCapacity)))
{
    // With capacity 0 the first growth calls realloc on a null pointer, which allocates like
    // malloc.
    if (!m_pBuffer)
        m_dwCapacity = 0;
}

CRegistryStorage::~CRegistryStorage()
{
    Close();
    std::free(m_pBuffer);
}

HRESULT CRegistryStorage::Open(const char* name, int loading)
{
    Close();
    m_bLoading = loading;
    std::string key = BaseKey;
    if (name && *name)
        key += std::string("\\") + name;
    const LONG created = plat::Registry::CreateKey(plat::Hive::LocalMachine, key.c_str());
    if (created != 0)
        return StorageSystemError(static_cast<DWORD>(created));
    m_key = key;
    m_dwDataSize = m_dwPosition = 0;
    m_bWriteFailed = false;
    if (!loading)
        return 0;

    plat::ValueType type = plat::ValueType::None;
    DWORD size = 0;
    // Without a buffer this asks only for type and size, so that the buffer can grow before the
    // bytes are fetched.
    LONG error = plat::Registry::QueryValue(plat::Hive::LocalMachine, m_key.c_str(), ValueName, &type, nullptr, &size);
    if (error == 0 && type != plat::ValueType::Binary)
    {
        // m_bLoading is nonzero here, so this Close does not store anything over the value of
        // another type.
        Close();
        return STORAGE_E_WRONGDIRECTION;
    }
    if (error == 0 && size > m_dwCapacity)
    {
        BYTE* grown = static_cast<BYTE*>(std::realloc(m_pBuffer, size));
        if (!grown)
            error = static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
        else
        {
            m_pBuffer = grown;
            m_dwCapacity = size;
        }
    }
    if (error == 0)
    {
        size = m_dwCapacity;
        error = plat::Registry::QueryValue(plat::Hive::LocalMachine, m_key.c_str(), ValueName, &type, m_pBuffer, &size);
    }
    if (error != 0)
    {
        m_key.clear();
        return StorageSystemError(static_cast<DWORD>(error));
    }
    m_dwDataSize = size;
    return 0;
}

void CRegistryStorage::Close()
{
    // After a failed write the stream is incomplete, so the value stored earlier is left as it is.
    if (KeyOpen() && !m_bLoading && !m_bWriteFailed)
    {
        const LONG stored =
            plat::Registry::SetBinary(plat::Hive::LocalMachine, m_key.c_str(), ValueName, m_pBuffer, m_dwDataSize);
        if (stored != 0)
            m_hLastResult = StorageSystemError(static_cast<DWORD>(stored));
    }
    m_key.clear();
    m_bWriteFailed = false;
    m_dwDataSize = m_dwPosition = 0;
}

HRESULT CRegistryStorage::Read(void* buffer, DWORD length)
{
    if (!m_bLoading)
        return STORAGE_E_WRONGDIRECTION;
    if (!KeyOpen())
        return STORAGE_E_READFAULT;
    // An empty transfer (an empty array, a zero-sized value) asks for nothing and gets it.
    if (length == 0)
        return 0;
    // With 3 bytes left and 8 asked for, 3 are copied and the result is 0; only a read that starts
    // at the end fails.
    const DWORD n = std::min(length, m_dwDataSize - m_dwPosition);
    if (n == 0)
        return STORAGE_E_READFAULT;
    std::memcpy(buffer, m_pBuffer + m_dwPosition, n);
    m_dwPosition += n;
    return 0;
}

HRESULT CRegistryStorage::Write(const void* buffer, DWORD length)
{
    if (m_bLoading)
        return STORAGE_E_WRONGDIRECTION;
    if (!KeyOpen())
        return STORAGE_E_WRITEFAULT;
    // Summed in 64 bits, because a 32-bit sum could wrap and pass the capacity check.
    const std::uint64_t end = std::uint64_t(m_dwPosition) + length;
    if (end > m_dwCapacity)
    {
        // Capacity 1000 and a write of 100 that does not fit give 1356, which leaves room for
        // small writes that follow.
        const std::uint64_t capacity = std::uint64_t(m_dwCapacity) + length + GrowthSlack;
        BYTE* grown = capacity > UINT32_MAX ? nullptr : static_cast<BYTE*>(std::realloc(m_pBuffer, capacity));
        if (!grown)
        {
            m_bWriteFailed = true; // the old buffer stays, but the stream has a hole
            return STORAGE_E_WRITEFAULT;
        }
        m_pBuffer = grown;
        m_dwCapacity = static_cast<DWORD>(capacity);
    }
    if (length)
        std::memcpy(m_pBuffer + m_dwPosition, buffer, length);
    m_dwPosition += length;
    m_dwDataSize += length;
    return 0;
}
