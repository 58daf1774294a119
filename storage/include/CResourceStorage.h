// CResourceStorage: a read-only stream on a resource of type "ResourceStorage" embedded in a
// module (ludex_add_resources). The context word holds the module's handle (0: the program).
#pragma once

#include "CClassStorage.h"

class CResourceStorage : public CClassStorage
{
public:
    CResourceStorage() = default;
    ~CResourceStorage() override;

    // name: the resource's name, or an integer id (plat::MakeIntResource). Writing is refused
    // with 0x8007000C.
    HRESULT Open(const char* name, int loading) override;
    void Close() override;
    // Reading past the end is no error: only the bytes that remain are copied.
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    DWORD GetSize() override { return m_dwSize; }
    DWORD GetBytesLeft() override { return m_pData ? m_dwSize - m_dwPosition : UnknownSize; }

private:
    DWORD m_dwSize = 0;
    DWORD m_dwPosition = 0;
    const BYTE* m_pData = nullptr; // the module's, never freed here
};
