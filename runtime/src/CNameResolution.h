// CNameResolution: the name table of the loaded world, stored with the database.
#pragma once

#include "GuidHash.h"
#include "INameResolution.h"

#include <string>
#include <unordered_map>

class CNameResolution : public INameResolution
{
public:
    // Stream: version 1, count, then per pair the GUID (CGUID form) and the name (length with
    // NUL, then the bytes). Loading empties the table first; FALSE unless the version is 1.
    int Serialize(IClassStorage* storage) override;

    BOOL AddName(const char* name, const GUID* guid) override;
    CGUID* CreateName(CGUID* out, const char* name) override;
    BOOL Rename(const GUID* guid, const char* newName) override;
    BOOL RemoveName(const char* name) override;
    CGUID* GetGUID(CGUID* out, const char* name) override;
    const char* GetName(const GUID* guid) override;
    void Clear() override;
    int GetCount() override;
    void GetAllGUIDs(GUID* out) override;

private:
    int Store(IClassStorage* storage);
    int Load(IClassStorage* storage);

    std::unordered_map<GUID, std::string, GuidHash> m_NameByGuid;
    std::unordered_map<std::string, GUID> m_GuidByName;
};
