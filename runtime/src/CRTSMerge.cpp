// Merging a second database into the loaded world: objects the world does not know are adopted
// with their descriptors, names and stored state; objects it knows under the same GUID and name
// take the second database's stored state.
//
// The merge unloads every object of the world first, so that the world's current state is in
// its database. It therefore refuses to run while the run list holds objects or any object is
// held through an interface: their pointers would dangle.
#include "CRTS.h"
#include "CSCODescriptor.h"
#include "DatabaseRecords.h"
#include "RecordKeys.h"
#include "RuntimeText.h"

#include "IGnarlDatabase.h"

#include <plat/Com.h>
#include <plat/Path.h>

#include <cstring>
#include <filesystem>

namespace
{
// Copies one object record unchanged; nothing when the second database has none.
bool CopyObjectRecord(IGnarlDatabase* from, IGnarlDatabase* to, const GUID& object)
{
    const DBRecordKey key{RecordKeys::ObjectProperty, object};
    DWORD size = 0;
    DBRecordPos position{};
    if (from->FindData(&key, &size, &position) != S_OK)
        return false;
    std::vector<BYTE> bytes(size);
    if (size && from->ReadData(position, bytes.data(), size) != S_OK)
        return false;
    return to->SetData(&key, bytes.data(), size) == S_OK;
}

struct SecondDatabase
{
    IGnarlDatabase* database = nullptr;
    ~SecondDatabase()
    {
        if (database)
        {
            database->Close();
            database->Release();
        }
    }
};
} // namespace

bool CRTS::MergeBlocked()
{
    if (!m_RunList.empty())
        return true;
    for (const auto& entry : m_Descriptors)
    {
        if (entry.second->HasInstance() && !entry.second->IsUnreferenced())
            return true;
    }
    return false;
}

BOOL CRTS::MergeDB(const char* name)
{
    if (!m_bDBLoaded || !name || !name[0])
        return FALSE;
    if (MergeBlocked())
    {
        Message(2, "Corvane", "DB '%s' can not be merged while objects run or are held", name);
        return FALSE;
    }
    EnterBaseFolder();
    // A name without files is an empty database: merging it only unloads the world. It is not
    // opened, since the server would leave an empty pair of that name behind.
    std::error_code error;
    if (!std::filesystem::exists(plat::Path::Native(std::string(name) + ".od2"), error) &&
        !std::filesystem::exists(plat::Path::Native(std::string(name) + ".oi2"), error))
    {
        for (const auto& entry : m_Descriptors)
            ScheduleUnload(entry.second);
        UnloadPendingObjects();
        return TRUE;
    }
    SecondDatabase second;
    void* created = nullptr;
    if (FAILED(plat::com::CoCreateInstance(CLSID_GnarlDatabase, nullptr, 7, IID_IGnarlDatabase, &created)))
        return FALSE;
    second.database = static_cast<IGnarlDatabase*>(created);
    if (second.database->Open(name, nullptr) != 0)
        return FALSE;

    CNameResolution names;
    bool opened = false;
    const DBRecordKey namesKey{RecordKeys::RuntimeProperty, RecordKeys::NameTable};
    LoadPlainRecord(second.database, namesKey, &names, &opened);
    std::vector<std::unique_ptr<CSCODescriptor>> kept;
    std::vector<GUID> guids(static_cast<size_t>(names.GetCount()));
    names.GetAllGUIDs(guids.data());
    for (const GUID& guid : guids)
    {
        auto d = std::make_unique<CSCODescriptor>(this);
        const DBRecordKey key{RecordKeys::DescriptorProperty, guid};
        if (!LoadPlainRecord(second.database, key, d.get(), &opened) || d->GetObjectGUID() != guid)
            continue;
        RtsObjectFactory* factory = FindFactoryByGUID(d->GetStoredClassGUID().Get());
        if (!factory)
            continue;
        d->SetFactory(factory);
        kept.push_back(std::move(d));
    }

    for (const auto& entry : m_Descriptors)
        ScheduleUnload(entry.second);
    UnloadPendingObjects();

    MergeRecords(second.database, names, kept);
    return TRUE;
}

void CRTS::MergeRecords(IGnarlDatabase* second, CNameResolution& names,
                        std::vector<std::unique_ptr<CSCODescriptor>>& kept)
{
    std::vector<CSCODescriptor*> adopted;
    for (auto& d : kept)
    {
        const GUID guid = d->GetObjectGUID().Get();
        const char* name2 = names.GetName(&guid);
        if (!name2)
            continue;
        if (CSCODescriptor* own = FindDescriptor(guid))
        {
            const char* ownName = GetNameOf(guid);
            if (ownName && std::strcmp(ownName, name2) == 0 && CopyObjectRecord(second, m_pDatabase, guid))
                own->StoredObjectRecord().clear();
            continue;
        }
        CGUID taken;
        CNameResolution::GetGUID(&taken, name2);
        if (!taken.IsNull())
            continue;
        CopyObjectRecord(second, m_pDatabase, guid);
        d->SetDatabaseGUID(m_LoadedDatabaseGUID);
        AddDescriptor(Handle(guid), d.get());
        AddName(name2, &guid);
        adopted.push_back(d.release());
    }
    // Taken from the front of a list built by pushing to its front: the last adoption first.
    std::vector<CSCODescriptor*> order(adopted.rbegin(), adopted.rend());
    AttachAdopted(order);
}

void CRTS::AttachAdopted(const std::vector<CSCODescriptor*>& adopted)
{
    for (CSCODescriptor* d : adopted)
    {
        const GUID stored = d->GetParentGUID().Get();
        const char* parentName = GetNameOf(stored);
        Handle parent;
        GetObjectByName(&parent, parentName ? parentName : "RtsBaseObject");
        d->SetParentGUID(CGUID(parent.Get()));
        // Also under a parent the world already had: its list in the world does not hold the
        // newcomer, which would otherwise stand in no container. A parent adopted with it lists
        // it already, and a child list holds an object only once.
        if (CSCODescriptor* container = parent.IsNull() ? nullptr : FindDescriptor(parent.Get()))
        {
            SCOPOSITION position = nullptr;
            container->InsertChildAfter(&position, nullptr, nullptr, Handle(d->GetObjectGUID()));
        }
    }
}
