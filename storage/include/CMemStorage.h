// CMemStorage: a stream in a memory block [u32 used size][used size bytes]. Reading uses the
// caller's block (never freed here); writing builds a block of its own, taken with GetBuffer
// before Close, which frees it. Opening it for writing again starts an empty stream in that block.
#pragma once

#include "CClassStorage.h"

#include <cstddef>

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
