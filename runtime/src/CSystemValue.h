// CSystemValue: one system value, a GUID-keyed block of bytes owned by the runtime.
#pragma once

#include "Guid.h"
#include "ISystemValue.h"

class CSystemValue : public ISystemValue
{
public:
    // A block of size bytes, all zero.
    CSystemValue(const GUID& guid, DWORD flags, DWORD size);
    ~CSystemValue() override;
    CSystemValue(const CSystemValue&) = delete;
    CSystemValue& operator=(const CSystemValue&) = delete;

    // Stream: version 1, the GUID (CGUID form), the size, then the bytes.
    int Serialize(IClassStorage* storage) override;
    CGUID* GetGUID(CGUID* out) override;
    void* SetSize(DWORD size) override;
    DWORD GetSize() override { return m_dwSize; }
    void SetData(const void* source) override;
    void GetData(void* target) override;
    void* GetDataPtr() override { return m_pData; }

    DWORD GetFlags() const { return m_dwFlags; }

private:
    CGUID m_Guid;
    void* m_pData = nullptr;
    DWORD m_dwSize = 0;
    DWORD m_dwFlags = 0;
};
