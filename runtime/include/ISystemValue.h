// ISystemValue: a small GUID-keyed block of bytes that the runtime shares between all modules
// (IRTS::CreateSystemValue, FindSystemValue). Values created with nonzero flags are kept in the
// registry between runs. The order of the operations is the binary interface between modules.
#pragma once

#include "ISerialize.h"

#include <plat/WinTypes.h>

class CGUID;

class ISystemValue : public ISerialize
{
public:
    virtual CGUID* GetGUID(CGUID* out) = 0;
    // Resizes the block; the leading bytes survive, added bytes are not cleared. The new address,
    // or NULL when the block cannot grow (the old block then stays).
    virtual void* SetSize(DWORD size) = 0;
    virtual DWORD GetSize() = 0;
    // Copy GetSize() bytes in or out; NULL is ignored.
    virtual void SetData(const void* source) = 0;
    virtual void GetData(void* target) = 0;
    // Valid until the next SetSize or the value's removal.
    virtual void* GetDataPtr() = 0;
    virtual ~ISystemValue() = default;
};
