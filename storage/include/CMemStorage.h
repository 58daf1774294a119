// CMemStorage: a stream in a memory block [u32 used size][used size bytes]. Reading uses the
// caller's block (never freed here); writing builds a block of its own, taken with GetBuffer
// before Close, which frees it. Opening it for writing again starts an empty stream in that block.
#pragma once

#include "CClassStorage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Reads the stream of a block exactly as a CMemStorage opened for reading on it would, without
// a storage or its virtual calls: a read that passes the end copies only the bytes that remain
// and still succeeds.
class CMemBlockReader
{
public:
    // block: [u32 used size][used size bytes], its size already checked by the caller.
    explicit CMemBlockReader(const BYTE* block)
    {
        std::memcpy(&m_dwUsed, block, sizeof(m_dwUsed));
        m_pData = block + sizeof(m_dwUsed);
    }
    static DWORD Take(const BYTE* data, DWORD used, DWORD& position, void* buffer, DWORD length)
    {
        if (length <= used - position)
        {
            // The common case, where a value of known size becomes a plain load.
            std::memcpy(buffer, data + position, length);
            position += length;
            return length;
        }
        const DWORD n = used - position;
        if (n)
            std::memcpy(buffer, data + position, n);
        position += n;
        return n;
    }
    void Read(void* buffer, DWORD length) { Take(m_pData, m_dwUsed, m_dwPosition, buffer, length); }
    DWORD GetBytesLeft() const { return m_dwUsed - m_dwPosition; }
    // The bytes from the position on, GetBytesLeft of them; Skip moves past some of them.
    const BYTE* Here() const { return m_pData + m_dwPosition; }
    void Skip(DWORD length) { m_dwPosition += std::min(length, GetBytesLeft()); }

private:
    const BYTE* m_pData = nullptr;
    DWORD m_dwUsed = 0;
    DWORD m_dwPosition = 0;
};

class CMemStorage : public CClassStorage
{
public:
    static constexpr DWORD InitialCapacity = 16000;

    CMemStorage() = default;
    ~CMemStorage() override;

    // Reading: name is a pointer to a block as above. Writing: name is ignored.
    HRESULT Open(const char* name, int loading) override;
    void Close() override;
    // Reading past the end is no error: only the bytes that remain are copied.
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    // The size of the whole block: the used size and its 4-byte prefix.
    DWORD GetSize() override;
    DWORD GetBytesLeft() override;

    // The block, valid until Close.
    BYTE* GetBuffer() const { return m_pBlock; }
    DWORD GetCapacity() const { return m_dwCapacity; }

private:
    // Any length, where Read and Write take the common ones themselves.
    [[gnu::noinline]] HRESULT ReadAny(void* buffer, DWORD length);
    [[gnu::noinline]] HRESULT WriteAny(const void* buffer, DWORD length);

    DWORD m_dwUsed = 0;
    DWORD m_dwCapacity = 0;
    DWORD m_dwPosition = 0;
    BYTE* m_pData = nullptr; // m_pBlock + 4
    BYTE* m_pBlock = nullptr;
    bool m_bOwned = false;
    // Bytes allocated for an own block. The capacity follows its growth rule, but the memory
    // behind it grows geometrically, so that a long stream is not copied at every growth.
    std::size_t m_allocated = 0;
};
