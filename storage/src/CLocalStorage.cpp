/*
 * Buffers a file stream in one block that serves either direction. While writing, m_bufferEnd
 * counts the bytes waiting, and FlushWrites hands them to the file; while reading, Refill loads
 * the block, and m_bufferPos to m_bufferEnd is the part not yet handed out. The first failed file
 * write is kept in m_hWriteFault, which stops further writing until a successful Open clears it. A
 * writer that needs a late fault as a return value has to call Flush before Close.
 */
#include "CLocalStorage.h"

#include "StorageResults.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CLocalStorage::~CLocalStorage()
{
    Close();
}

HRESULT CLocalStorage::Open(const char* name, int loading)
{
    Close();
    const DWORD access = loading ? plat::File::GenericRead : plat::File::GenericRead | plat::File::GenericWrite;
    const auto disposition = loading ? plat::File::Disposition::OpenExisting : plat::File::Disposition::OpenAlways;
    if (!m_file.Open(name, access, disposition))
    {
        m_hLastResult = StorageSystemError(m_file.LastError());
        return m_hLastResult;
    }
    m_buffer.resize(BufferSize);
    m_bufferPos = m_bufferEnd = 0;
    m_readPosition = 0;
    m_hWriteFault = 0;
    m_hLastResult = 0;
    m_bLoading = loading;
    return 0;
}

void CLocalStorage::Close()
{
    if (!m_file.IsOpen())
        return;
    if (!m_bLoading)
    {
        const HRESULT hr = FlushWrites();
        if (hr < 0)
        {
            // Close cannot return it; the last result keeps the fault so that it is not lost.
            m_hLastResult = hr;
            std::fprintf(stderr, "CLocalStorage: writing the end of the stream failed (HRESULT:%08x)\n",
                         static_cast<unsigned>(hr));
        }
    }
    m_file.Close();
    m_bufferPos = m_bufferEnd = 0;
}

HRESULT CLocalStorage::Flush()
{
    if (!m_file.IsOpen())
        return m_hLastResult = STORAGE_E_NOTOPEN;
    if (m_bLoading)
        return 0;
    const HRESULT hr = FlushWrites();
    if (hr < 0)
        m_hLastResult = hr;
    return hr;
}

HRESULT CLocalStorage::FlushWrites()
{
    if (m_hWriteFault < 0 || m_bufferEnd == 0)
        return m_hWriteFault;
    DWORD done = 0;
    const bool ok = m_file.Write(m_buffer.data(), m_bufferEnd, &done);
    // Kept for the comparison below, since the buffer counts as empty from here on even when the
    // write failed. Bytes that were partly written are thus not sent a second time.
    const DWORD pending = m_bufferEnd;
    m_bufferEnd = 0;
    if (!ok)
        m_hWriteFault = StorageSystemError(m_file.LastError());
    else if (done != pending)
        m_hWriteFault = StorageSystemError(plat::ERROR_DISK_FULL);
    return m_hWriteFault;
}

HRESULT CLocalStorage::Refill()
{
    DWORD done = 0;
    m_bufferPos = m_bufferEnd = 0;
    if (!m_file.Read(m_buffer.data(), BufferSize, &done))
        return StorageSystemError(m_file.LastError());
    m_bufferEnd = done;
    return 0;
}

HRESULT CLocalStorage::Read(void* buffer, DWORD length)
{
    if (!m_file.IsOpen())
        return m_hLastResult = STORAGE_E_NOTOPEN;
    if (!m_bLoading)
        return m_hLastResult = STORAGE_E_WRONGDIRECTION;
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD copied = 0;
    while (copied < length)
    {
        if (m_bufferPos == m_bufferEnd)
        {
            const HRESULT hr = Refill();
            if (hr < 0)
                return m_hLastResult = hr;
            // The file ended before the request was met. Bytes already copied stay in the caller's
            // buffer and count as consumed.
            if (m_bufferEnd == 0)
                return m_hLastResult = STORAGE_E_ENDOFFILE; // a short read is a failure
        }
        // The smaller of what is still wanted and what is buffered: with 10 bytes wanted and 4
        // buffered, 4 are copied and the loop refills for the other 6.
        const DWORD n = std::min(length - copied, m_bufferEnd - m_bufferPos);
        std::memcpy(out + copied, m_buffer.data() + m_bufferPos, n);
        m_bufferPos += n;
        m_readPosition += n;
        copied += n;
    }
    m_hLastResult = 0;
    return 0;
}

HRESULT CLocalStorage::Write(const void* buffer, DWORD length)
{
    if (!m_file.IsOpen())
        return m_hLastResult = STORAGE_E_NOTOPEN;
    if (m_bLoading)
        return m_hLastResult = STORAGE_E_WRONGDIRECTION;
    const BYTE* in = static_cast<const BYTE*>(buffer);
    // Once a write failed the stream has a hole: nothing after it is written.
    if (m_hWriteFault < 0)
        return m_hWriteFault;
    // Buffered bytes must reach the file before newer ones. With 10 bytes waiting, a request of
    // exactly BufferSize exceeds the BufferSize - 10 left, so the buffer is emptied before the
    // direct write below.
    if (length > BufferSize - m_bufferEnd)
    {
        const HRESULT hr = FlushWrites();
        if (hr < 0)
            return hr;
    }
    if (length >= BufferSize)
    {
        DWORD done = 0;
        if (!m_file.Write(in, length, &done))
            return m_hWriteFault = StorageSystemError(m_file.LastError());
        if (done != length)
            return m_hWriteFault = StorageSystemError(plat::ERROR_DISK_FULL);
    }
    else
    {
        std::memcpy(m_buffer.data() + m_bufferEnd, in, length);
        m_bufferEnd += length;
    }
    m_hLastResult = 0;
    return 0;
}

DWORD CLocalStorage::GetSize()
{
    if (!m_file.IsOpen())
        return 0;
    if (!m_bLoading)
    {
        // The file's size does not include bytes still in the buffer, so they are written first.
        const HRESULT hr = FlushWrites();
        if (hr < 0)
            m_hLastResult = hr;
    }
    const std::uint64_t size = m_file.Size();
    return size == UINT64_MAX ? 0 : static_cast<DWORD>(size);
}

DWORD CLocalStorage::GetBytesLeft()
{
    if (!m_file.IsOpen() || !m_bLoading)
        return UnknownSize;
    const std::uint64_t size = m_file.Size();
    if (size == UINT64_MAX)
        return UnknownSize;
    // m_readPosition counts bytes handed to the caller, not bytes loaded ahead: in a 100-byte file
    // after a 30-byte read, 70 are left even if the buffer holds the whole file.
    const std::uint64_t left = size > m_readPosition ? size - m_readPosition : 0;
    // Capped one below UnknownSize, so that a huge remainder is not mistaken for an unknown one.
    return left >= UnknownSize ? UnknownSize - 1 : static_cast<DWORD>(left);
}
