// CNameResolution: the name table of the loaded world, stored with the database.
#pragma once

#include "BlockPool.h"
#include "GuidHash.h"
#include "INameResolution.h"

#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>

class CMemBlockReader;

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

    // Loads the stream from a record's block in place, with the result Serialize gives on a
    // memory storage opened on that block.
    int ReadStored(CMemBlockReader& reader);

private:
    int Store(IClassStorage* storage);
    int Load(IClassStorage* storage);
    template <typename Source> int Read(Source& source);
    BOOL Enter(std::string_view name, const GUID& guid);

    // The stored order of the pairs is the GUID map's, which follows from the order in which
    // pairs were entered; the name map's order is never used. Each name is kept once, as the key
    // of the name map, whose entries stay where they are until they are removed.
    // The entries of both maps come from a pool of their own (see CRTS's descriptor map).
    CBlockPool m_Entries;
    std::pmr::unordered_map<GUID, const std::string*, GuidHash> m_NameByGuid{&m_Entries};
    std::pmr::unordered_map<std::string, GUID> m_GuidByName{&m_Entries};
};
