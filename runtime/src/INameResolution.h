// INameResolution: the table of object names. A GUID has at most one name and a name at most one
// GUID; names are compared exactly (case matters).
#pragma once

#include "ISerialize.h"

#include <plat/WinTypes.h>

class CGUID;

class INameResolution : public ISerialize
{
public:
    // FALSE (nothing changed) when the GUID or the name is already present.
    virtual BOOL AddName(const char* name, const GUID* guid) = 0;
    // A new GUID bound to a free name; the null GUID (nothing changed) when the name is taken.
    virtual CGUID* CreateName(CGUID* out, const char* name) = 0;
    // FALSE when the GUID has no name or newName is taken (its own current name included).
    virtual BOOL Rename(const GUID* guid, const char* newName) = 0;
    virtual BOOL RemoveName(const char* name) = 0;
    virtual CGUID* GetGUID(CGUID* out, const char* name) = 0;
    // Valid until the pair is removed or renamed; NULL when the GUID has no name.
    virtual const char* GetName(const GUID* guid) = 0;
    virtual void Clear() = 0;
    virtual int GetCount() = 0;
    // GetCount() GUIDs of 16 bytes, in the table's order.
    virtual void GetAllGUIDs(GUID* out) = 0;
    virtual ~INameResolution() = default;
};
