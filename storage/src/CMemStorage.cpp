/*
 * Keeps a stream in one memory block: a four-byte count of the data, then the data itself. Writing
 * fills an owned block that grows as needed, and each successful write refreshes the count, so the
 * block describes itself at every step. Reading takes such a block by address, without copying it.
 * Read and Write handle 4- and 16-byte transfers that fit and leave the rest to ReadAny and
 * WriteAny.
 */
#include "CMemStorage.h"

#include "StorageResults.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr DWORD PrefixSize = sizeof(DWORD);
constexpr DWORD GrowthSlack = 256;
} // namespace

CMemStorage::~CMemStorage()
{
    Close();
}

HRESULT CMemStorage::Open(const char* name, int loading)
{
    // A storage opened for writing again keeps the block it owns, when that is large enough.
    const bool reuse = !loading && m_bOwned && m_allocated >= InitialCapacity + PrefixSize;
    if (!reuse)
        Close();
    if (loading)
    {
        // The name is not text here but the address of a block. The block stays the caller's:
        // Close does not free it because m_bOwned is false, so it must outlive the reading.
        m_pBlock = reinterpret_cast<BYTE*>(const_cast<char*>(name));
        if (!m_pBlock)
            return STORAGE_E_NOTOPEN;
        std::memcpy(&m_dwUsed, m_pBlock, PrefixSize);
        m_dwCapacity = m_dwUsed;
    }
    else
    {
        if (!reuse)
        {
            m_pBlock = static_cast<BYTE*>(std::malloc(InitialCapacity + PrefixSize));
            if (!m_pBlock)
                return STORAGE_E_NOTOPEN;
            m_bOwned = true;
            m_allocated = InitialCapacity + PrefixSize;
        }
        m_dwPosition = 0;
        m_dwUsed = 0;
        // The limit returns to the initial size even when a reused block is larger. m_allocated
        // still holds the real size, so growing again needs no realloc until that is exceeded.
        m_dwCapacity = InitialCapacity;
        std::memset(m_pBlock, 0, PrefixSize); // the first word always tells the used size
    }
    m_pData = m_pBlock + PrefixSize;
    m_bLoading = loading;
    return 0;
}

void CMemStorage::Close()
{
    if (m_bOwned)
        std::free(m_pBlock);
    m_bOwned = false;
    m_allocated = 0;
    m_dwUsed = m_dwCapacity = m_dwPosition = 0;
    m_pData = m_pBlock = nullptr;
}

// The common sizes are read and written in place, and everything else out of line, so that a
// value costs no more than a few instructions.
HRESULT CMemStorage::Read(void* buffer, DWORD length)
{
    // The remainder is compared rather than position + length, which could wrap. At position 8 of
    // 20, 12 bytes remain, so a 16-byte read goes to ReadAny.
    if (m_bLoading && m_pBlock && length <= m_dwCapacity - m_dwPosition && (length == 4 || length == 16))
    {
        const BYTE* from = m_pData + m_dwPosition;
        if (length == 4)
            std::memcpy(buffer, from, 4);
        else
            std::memcpy(buffer, from, 16);
        m_dwPosition += length;
        return 0;
    }
    return ReadAny(buffer, length);
}

HRESULT CMemStorage::ReadAny(void* buffer, DWORD length)
{
    if (!m_bLoading)
        return STORAGE_E_WRONGDIRECTION;
    if (!m_pBlock)
        return STORAGE_E_READFAULT;
    CMemBlockReader::Take(m_pData, m_dwCapacity, m_dwPosition, buffer, length);
    return 0;
}

HRESULT CMemStorage::Write(const void* buffer, DWORD length)
{
    // Most writes fit: the position never passes the capacity while writing.
    if (!m_bLoading && m_pBlock && length <= m_dwCapacity - m_dwPosition && (length == 4 || length == 16))
    {
        BYTE* to = m_pData + m_dwPosition;
        if (length == 4)
            std::memcpy(to, buffer, 4);
        else
            std::memcpy(to, buffer, 16);
        m_dwUsed += length;
        m_dwPosition += length;
        std::memcpy(m_pBlock, &m_dwUsed, PrefixSize);
        return 0;
    }
    return WriteAny(buffer, length);
}

HRESULT CMemStorage::WriteAny(const void* buffer, DWORD length)
{
    if (!m_bLoading && m_pBlock && length <= m_dwCapacity - m_dwPosition)
    {
        if (length)
            std::memcpy(m_pData + m_dwPosition, buffer, length);
        m_dwUsed += length;
        m_dwPosition += length;
        std::memcpy(m_pBlock, &m_dwUsed, PrefixSize);
        return 0;
    }
    if (m_bLoading)
        return STORAGE_E_WRONGDIRECTION;
    if (!m_pBlock)
        return STORAGE_E_NOTOPEN;
    const std::uint64_t end = std::uint64_t(m_dwPosition) + length;
    if (end > m_dwCapacity)
    {
        // A write of 100 bytes with 10 left raises the limit by 100 + 256, so 266 bytes stay free
        // after it.
        const std::uint64_t capacity = std::uint64_t(m_dwCapacity) + length + GrowthSlack;
        if (capacity + PrefixSize > UINT32_MAX)
            return STORAGE_E_WRITEFAULT;
        const std::size_t needed = static_cast<std::size_t>(capacity + PrefixSize);
        if (needed > m_allocated)
        {
            // The block at least doubles, up to the 32-bit bound, while the limit grows only by
            // need; later writes can then raise the limit without moving the block.
            const std::size_t size = std::max(needed, std::min<std::size_t>(m_allocated * 2, UINT32_MAX));
            BYTE* block = static_cast<BYTE*>(std::realloc(m_pBlock, size));
            // The old block is still owned and unchanged, so what was written before survives the
            // refusal.
            if (!block)
                return STORAGE_E_WRITEFAULT;
            // realloc may have moved the block: m_pData must follow, and addresses taken earlier
            // are stale.
            m_pBlock = block;
            m_pData = block + PrefixSize;
            m_allocated = size;
        }
        m_dwCapacity = static_cast<DWORD>(capacity);
    }
    if (length)
        std::memcpy(m_pData + m_dwPosition, buffer, length);
    m_dwUsed += length;
    m_dwPosition += length;
    std::memcpy(m_pBlock, &m_dwUsed, PrefixSize);
    return 0;
}

DWORD CMemStorage::GetBytesLeft()
{
    if (!m_bLoading || !m_pBlock)
        return UnknownSize;
    return m_dwPosition < m_dwCapacity ? m_dwCapacity - m_dwPosition : 0;
}

DWORD CMemStorage::GetSize()
{
    // The prefix counts too, so this is the size of the whole block that a later reading needs.
    return m_dwUsed + PrefixSize;
}
