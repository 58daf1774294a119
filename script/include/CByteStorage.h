// CByteStorage: a stream over bytes in memory with no block header. Reading refuses to run past
// the end (a read fault, nothing copied), so a truncated stream is noticed instead of being read
// as zeros; Remaining tells a reader how much a stored count may claim at most.
#pragma once

#include <CClassStorage.h>

#include <vector>

class CByteStorage : public CClassStorage
{
public:
    CByteStorage() = default;
    ~CByteStorage() override = default;

    // Reading over the caller's bytes, which must outlive the reading.
    void OpenRead(const BYTE* data, DWORD size);
    // Writing into a buffer of its own, emptied.
    void OpenWrite();

    // name is ignored: loading nonzero reads what was written so far (from its start), zero
    // starts an empty stream.
    HRESULT Open(const char* name, int loading) override;
    void Close() override;
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    DWORD GetSize() override { return m_dwSize; }
    DWORD GetBytesLeft() override { return m_bLoading ? Remaining() : UnknownSize; }

    DWORD Remaining() const { return m_dwSize - m_dwPosition; }
    DWORD GetPosition() const { return m_dwPosition; }
    const std::vector<BYTE>& GetBytes() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
    const BYTE* m_pData = nullptr;
    DWORD m_dwSize = 0;
    DWORD m_dwPosition = 0;
    bool m_bOpen = false;
};
