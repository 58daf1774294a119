// CSystemValueMap: every system value by GUID; owns its values. Only values created with nonzero
// flags are stored.
#pragma once

#include "CSystemValue.h"
#include "GuidHash.h"

#include <unordered_map>

class CSystemValueMap : public ISerialize
{
public:
    CSystemValueMap() = default;
    CSystemValueMap(const CSystemValueMap&) = delete;
    CSystemValueMap& operator=(const CSystemValueMap&) = delete;
    virtual ~CSystemValueMap();

    // Stream: version 1, count, then per value its key (CGUID form) and its value stream.
    int Serialize(IClassStorage* storage) override;

    // NULL when the GUID is present already or memory runs out.
    CSystemValue* Create(const GUID& guid, DWORD flags, DWORD size);
    CSystemValue* Find(const GUID& guid) const;
    void Remove(const GUID& guid);

private:
    void DeleteAll();

    std::unordered_map<GUID, CSystemValue*, GuidHash> m_Values;
};
