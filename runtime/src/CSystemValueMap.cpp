/*
 * Owns the system values through raw pointers, so each path that drops one also deletes it, and
 * streams those with nonzero flags, merging a loaded stream into the values already present.
 */
#include "CSystemValueMap.h"

#include "IClassStorage.h"

#include <new>

CSystemValueMap::~CSystemValueMap()
{
    DeleteAll();
}

void CSystemValueMap::DeleteAll()
{
    for (auto& entry : m_Values)
        delete entry.second;
    m_Values.clear();
}

CSystemValue* CSystemValueMap::Create(const GUID& guid, DWORD flags, DWORD size)
{
    if (m_Values.count(guid))
        return nullptr;
    auto* value = new (std::nothrow) CSystemValue(guid, flags, size);
    if (!value)
        return nullptr;
    // The constructor shows a failed allocation only through its size: asked for 64 bytes, it then
    // reports 0, and the value is not kept.
    if (value->GetSize() != size)
    {
        delete value;
        return nullptr;
    }
    m_Values.emplace(guid, value);
    return value;
}

CSystemValue* CSystemValueMap::Find(const GUID& guid) const
{
    const auto it = m_Values.find(guid);
    return it == m_Values.end() ? nullptr : it->second;
}

void CSystemValueMap::Remove(const GUID& guid)
{
    const auto it = m_Values.find(guid);
    if (it == m_Values.end())
        return;
    delete it->second;
    m_Values.erase(it);
}

int CSystemValueMap::Serialize(IClassStorage* storage)
{
    DWORD version = 1;
    DWORD count = 0;
    if (storage->IsLoading())
    {
        // Values present already stay where they are (modules may hold their data pointers); a
        // stored value of the same GUID is read into them.
        if (storage->Read(&version, 4) < 0 || storage->Read(&count, 4) < 0)
            return FALSE;
        for (DWORD i = 0; i < count; ++i)
        {
            CGUID key;
            if (!key.Serialize(storage))
                return FALSE;
            CSystemValue* value = Find(key.Get());
            // The 4 bytes are only a starting size, as the value's own Serialize resizes the block
            // to the stored size. The flags of 1 make the value part of the next save too.
            if (!value)
                value = Create(key.Get(), 1, 4);
            if (!value || !value->Serialize(storage))
                return FALSE;
        }
        return TRUE;
    }
    // Counts with the same test as the loop below, since loading reads exactly count values: flags
    // of 1, 0 and 2 give 2.
    for (const auto& entry : m_Values)
        count += entry.second->GetFlags() != 0;
    if (storage->Write(&version, 4) < 0 || storage->Write(&count, 4) < 0)
        return FALSE;
    for (const auto& [guid, value] : m_Values)
    {
        if (!value->GetFlags())
            continue;
        CGUID key(guid);
        if (!key.Serialize(storage) || !value->Serialize(storage))
            return FALSE;
    }
    return TRUE;
}
