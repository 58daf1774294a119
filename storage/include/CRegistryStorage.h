// CRegistryStorage: a stream kept whole in the binary value "Data" of the key
// HKEY_LOCAL_MACHINE\Software\Grauwolk\<name>. A written stream reaches the registry at Close,
// whole or not at all: after a write that failed, Close (and so the destructor) stores nothing
// and the value keeps what it held. A failure to store is kept as the last result.
#pragma once

#include "CClassStorage.h"

#include <string>

class CRegistryStorage : public CClassStorage
{
public:
    static constexpr DWORD InitialCapacity = 8192;

    CRegistryStorage();
    ~CRegistryStorage() override;

    // Creates the key when it is missing, for reading too.
    HRESULT Open(const char* name, int loading) override;
    void Close() override;
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    DWORD GetSize() override { return m_dwDataSize; }
    DWORD GetBytesLeft() override
    {
        return KeyOpen() && m_bLoading && m_dwPosition <= m_dwDataSize ? m_dwDataSize - m_dwPosition : UnknownSize;
    }

private:
    bool KeyOpen() const { return !m_key.empty(); }

    std::string m_key; // the open key's path below the local machine's hive; empty while closed
    DWORD m_dwDataSize = 0;
    DWORD m_dwCapacity = InitialCapacity;
    BYTE* m_pBuffer = nullptr;
    DWORD m_dwPosition = 0;
    bool m_bWriteFailed = false; // a write of the open stream failed: Close stores nothing
};
