/*
 * Keeps names and GUIDs in a one-to-one relation that can be searched from both sides. The GUID
 * map holds pointers to the keys of the name map, so both maps must change together: Enter adds to
 * both, while RemoveName and Clear take from both. Loading from a storage or from a memory block
 * shares the template Read, which differs only in its source.
 */
#include "CNameResolution.h"

#include "Guid.h"
#include "IClassStorage.h"
#include "StreamSource.h"

#include <plat/Guid.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Longer names are taken as damage rather than as a name.
constexpr DWORD MaxStoredName = 64 * 1024;
} // namespace

int CNameResolution::Serialize(IClassStorage* storage)
{
    return storage->IsLoading() ? Load(storage) : Store(storage);
}

// The whole stream is made first and written at once.
int CNameResolution::Store(IClassStorage* storage)
{
    std::vector<BYTE> bytes;
    // The 16 is just a guess at the average name length; longer names make the vector grow.
    bytes.reserve(2 * sizeof(DWORD) + m_NameByGuid.size() * (CGUID::StreamSize + sizeof(DWORD) + 16));
    const auto put = [&bytes](const void* data, std::size_t size)
    {
        const BYTE* from = static_cast<const BYTE*>(data);
        bytes.insert(bytes.end(), from, from + size);
    };
    const DWORD version = 1;
    const DWORD count = static_cast<DWORD>(m_NameByGuid.size());
    put(&version, sizeof(version));
    put(&count, sizeof(count));
    for (const auto& [guid, name] : m_NameByGuid)
    {
        BYTE form[CGUID::StreamSize];
        CGUID(guid).PutStreamForm(form);
        put(form, sizeof(form));
        // The stored length includes the NUL, so "Tree" is written as 5.
        const DWORD length = static_cast<DWORD>(name->size() + 1);
        put(&length, sizeof(length));
        put(name->c_str(), length);
    }
    return storage->Write(bytes.data(), static_cast<DWORD>(bytes.size())) >= 0 ? TRUE : FALSE;
}

int CNameResolution::Load(IClassStorage* storage)
{
    StorageSource source{storage, {}};
    return Read(source);
}

int CNameResolution::ReadStored(CMemBlockReader& reader)
{
    BlockSource source{reader};
    return Read(source);
}

template <typename Source> int CNameResolution::Read(Source& source)
{
    // The old content goes even if the load then fails, and a failure midway leaves the pairs
    // entered so far.
    Clear();
    DWORD version = 0;
    DWORD count = 0;
    if (!source.Value(version) || version != 1 || !source.Value(count))
        return FALSE;
    // A pair takes at least its GUID, its length and a NUL: no more can follow than that allows.
    constexpr DWORD SmallestPair = CGUID::StreamSize + sizeof(DWORD) + 1;
    // The count comes from the stream, so the reservation is limited to what the remaining bytes
    // could hold.
    m_GuidByName.reserve(std::min<DWORD>(count, source.Left() / SmallestPair));
    for (DWORD i = 0; i < count; ++i)
    {
        CGUID id;
        DWORD length = 0;
        std::string_view name;
        // A length of 0 cannot come from Store, which counts the NUL.
        if (!source.Guid(id) || !source.Value(length) || length == 0 || length > MaxStoredName ||
            !source.Text(length, &name))
            return FALSE;
        // A pair whose name or GUID is already present is passed over and loading goes on; the
        // first one wins.
        Enter(name, id.Get());
    }
    return TRUE;
}

BOOL CNameResolution::AddName(const char* name, const GUID* guid)
{
    if (!name || !guid)
        return FALSE;
    return Enter(name, *guid);
}

BOOL CNameResolution::Enter(std::string_view name, const GUID& guid)
{
    // Tested before the name map is touched, so a refused GUID leaves no name behind.
    if (m_NameByGuid.find(guid) != m_NameByGuid.end())
        return FALSE;
    // The name is made and hashed once: entered if it is new, and so tested at the same time.
    const auto [entered, added] = m_GuidByName.try_emplace(std::string(name), guid);
    if (!added)
        return FALSE;
    // Rehashing an unordered_map does not move its elements, so the key's address stays valid
    // until the entry is erased.
    m_NameByGuid.emplace(guid, &entered->first);
    return TRUE;
}

CGUID* CNameResolution::CreateName(CGUID* out, const char* name)
{
    // An all-zero GUID is the answer for every failure, including a name already in use.
    out->Assign(GUID{});
    if (!name || m_GuidByName.count(name))
        return out;
    GUID guid{};
    if (FAILED(plat::CreateGuid(&guid)) || !AddName(name, &guid))
        return out;
    out->Assign(guid);
    return out;
}

BOOL CNameResolution::Rename(const GUID* guid, const char* newName)
{
    if (!guid || !newName)
        return FALSE;
    const auto it = m_NameByGuid.find(*guid);
    // Renaming to the present name also fails here, as that name is still in the table.
    if (it == m_NameByGuid.end() || m_GuidByName.count(newName))
        return FALSE;
    // Both copies are needed: the old name lives in the entry RemoveName erases, and the caller's
    // GUID might lie in the table as well.
    const GUID id = *guid;
    const std::string oldName = *it->second;
    RemoveName(oldName.c_str());
    return AddName(newName, &id);
}

BOOL CNameResolution::RemoveName(const char* name)
{
    if (!name)
        return FALSE;
    const auto it = m_GuidByName.find(name);
    if (it == m_GuidByName.end())
        return FALSE;
    // The GUID entry goes first, as its key is read from the name entry and it points to that
    // entry's name.
    m_NameByGuid.erase(it->second);
    m_GuidByName.erase(it);
    return TRUE;
}

CGUID* CNameResolution::GetGUID(CGUID* out, const char* name)
{
    out->Assign(GUID{});
    if (!name)
        return out;
    const auto it = m_GuidByName.find(name);
    if (it != m_GuidByName.end())
        out->Assign(it->second);
    return out;
}

// The returned text belongs to the table and is valid only until the name is removed or renamed,
// or the table is cleared.
const char* CNameResolution::GetName(const GUID* guid)
{
    if (!guid)
        return nullptr;
    const auto it = m_NameByGuid.find(*guid);
    return it == m_NameByGuid.end() ? nullptr : it->second->c_str();
}

void CNameResolution::Clear()
{
    m_NameByGuid.clear();
    m_GuidByName.clear();
}

int CNameResolution::GetCount()
{
    return static_cast<int>(m_NameByGuid.size());
}

// The caller provides room for GetCount() GUIDs; no size is passed or checked.
void CNameResolution::GetAllGUIDs(GUID* out)
{
    for (const auto& entry : m_NameByGuid)
        *out++ = entry.first;
}
