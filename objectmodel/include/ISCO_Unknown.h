// The three operations every SCO interface starts with.
#pragma once

#include <plat/WinTypes.h>

struct Attribute;

class ISCO_Unknown
{
public:
    // The interface part for the id (see Interfaces). With out NULL a probe that counts nothing;
    // otherwise each success counts one interface reference.
    virtual bool QueryInterface(DWORD interfaceId, void** out) = 0;
    // Row index of the attribute table into *out; className (at least 128 bytes, may be NULL)
    // names the class that owns the row. withBases walks on into the base classes' rows.
    virtual bool GetAttributeInfo(DWORD index, Attribute* out, char* className, bool withBases) = 0;
    // Gives one interface reference back to the runtime.
    virtual void ReleaseInterface() = 0;

protected:
    ~ISCO_Unknown() = default;
};
