/*
 * Keeps a storage stream in memory. Reading moves a position through bytes that belong to the
 * caller or to an earlier write, while writing appends to the object's own vector. Open chooses
 * between the two and reads back what was written before. OpenRead keeps only the pointer, so the
 * bytes must outlive the reading.
 */
#include "CByteStorage.h"

#include <StorageResults.h>

#include <cstring>

void CByteStorage::OpenRead(const BYTE* data, DWORD size)
{
    m_pData = data;
    m_dwSize = data ? size : 0;
    m_dwPosition = 0;
    m_bLoading = 1;
    m_bOpen = true;
}

void CByteStorage::OpenWrite()
{
    m_bytes.clear();
    m_pData = nullptr;
    m_dwSize = 0;
    m_dwPosition = 0;
    m_bLoading = 0;
    m_bOpen = true;
}

HRESULT CByteStorage::Open(const char*, int loading)
{
    if (loading)
        OpenRead(m_bytes.data(), static_cast<DWORD>(m_bytes.size()));
    else
        OpenWrite();
    return S_OK;
}

void CByteStorage::Close()
{
    m_bOpen = false;
}

HRESULT CByteStorage::Read(void* buffer, DWORD length)
{
    if (!m_bOpen)
        return STORAGE_E_NOTOPEN;
    if (!m_bLoading)
        return STORAGE_E_WRONGDIRECTION;
    // A request for more than is left fails whole: nothing is copied and the position stays where
    // it was.
    if (length > Remaining())
        return STORAGE_E_READFAULT;
    if (length)
        std::memcpy(buffer, m_pData + m_dwPosition, length);
    m_dwPosition += length;
    return S_OK;
}

HRESULT CByteStorage::Write(const void* buffer, DWORD length)
{
    if (!m_bOpen)
        return STORAGE_E_NOTOPEN;
    if (m_bLoading)
        return STORAGE_E_WRONGDIRECTION;
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    m_dwSize = static_cast<DWORD>(m_bytes.size());
    m_dwPosition = m_dwSize;
    return S_OK;
}
