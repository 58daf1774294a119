// Loading, saving and closing the object database, and the records of objects, descriptors,
// names, factories and the run list.
//
// Every record of the runtime (except the database GUID) is a whole memory-storage block: a
// 32-bit count of stream bytes, then the stream. A record is checked against that count before
// it is read, so a damaged record cannot lead a reader past its end.
#include "CRTS.h"
#include "DatabaseRecords.h"
#include "CSCODescriptor.h"
#include "ObjectAccess.h"
#include "RecordKeys.h"
#include "RuntimeText.h"

#include "CClassStorageException.h"
#include "CMemStorage.h"
#include "IGnarlDatabase.h"

#include <plat/Clock.h>
#include <plat/Path.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{
const char* const WorkDatabase = "work";
// Records up to this size are remembered as stored, so that saving an unchanged world reads
// nothing back; larger ones are compared with the database.
constexpr size_t MaxKnownRecord = 4096;

void Remember(std::vector<BYTE>* known, const BYTE* bytes, size_t size)
{
    if (!known)
        return;
    if (size <= MaxKnownRecord)
        known->assign(bytes, bytes + size);
    else
        known->clear();
}

// A record read from the database, checked to be a whole memory block.
struct RecordBlock
{
    std::vector<BYTE> bytes;
    bool IsWhole() const
    {
        if (bytes.size() < 4)
            return false;
        DWORD used = 0;
        std::memcpy(&used, bytes.data(), 4);
        return used <= bytes.size() - 4;
    }
    const char* Block() const { return reinterpret_cast<const char*>(bytes.data()); }
};

bool ReadBlock(IGnarlDatabase* database, DBRecordPos position, DWORD size, RecordBlock& out)
{
    out.bytes.assign(size, 0);
    return database->ReadData(position, out.bytes.data(), size) == S_OK;
}

// HRESULT_FROM_WIN32 of what a failed file operation would have reported.
HRESULT FileError(const std::error_code& error)
{
    if (error == std::errc::no_such_file_or_directory)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (error == std::errc::permission_denied)
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    return error ? HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) : 0;
}
} // namespace

// --- files ------------------------------------------------------------------------------------

HRESULT CRTS::CopyDatabase(const char* target, const char* source)
{
    for (const char* extension : {".oi2", ".od2"})
    {
        std::error_code error;
        const std::string from = plat::Path::Native(std::string(source) + extension);
        const std::string to = plat::Path::Native(std::string(target) + extension);
        if (!std::filesystem::is_regular_file(from, error))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            return FileError(error);
    }
    return 0;
}

void CRTS::DeleteDatabase(const char* name)
{
    for (const char* extension : {".oi2", ".od2"})
    {
        std::error_code ignored;
        std::filesystem::remove(plat::Path::Native(std::string(name) + extension), ignored);
    }
}

// --- records ----------------------------------------------------------------------------------

CRTS::RecordResult CRTS::LoadRecord(const Handle& object, ISerialize* target, BOOL descriptor)
{
    const DBRecordKey key{descriptor ? RecordKeys::DescriptorProperty : RecordKeys::ObjectProperty, object.Get()};
    DWORD size = 0;
    DBRecordPos position{};
    if (!m_pDatabase || m_pDatabase->FindData(&key, &size, &position) != S_OK)
        return RecordResult::Absent;
    std::vector<BYTE>* known = KnownRecord(object, descriptor);
    if (known)
        known->clear();
    if (size == 0)
        return RecordResult::Read;
    const char* name = Printable(GetNameOf(object.Get()));
    RecordBlock record;
    if (!ReadBlock(m_pDatabase, position, size, record) || !record.IsWhole())
    {
        Message(2, "RTS", "Serialize (Loading) Object '%s' failed", name);
        return RecordResult::Damaged;
    }
    Remember(known, record.bytes.data(), record.bytes.size());
    CMemStorage storage;
    if (storage.Open(record.Block(), 1) < 0)
    {
        Message(2, "RTS", "Serialize (Loading) Object '%s' failed", name);
        return RecordResult::Damaged;
    }
    try
    {
        if (!target->Serialize(&storage))
        {
            Message(2, "RTS", "Serialize (Loading) Object '%s' failed", name);
            return RecordResult::Damaged;
        }
    }
    catch (const CClassStorageException& e)
    {
        Message(2, "RTS::SerializeData", " Serialization (Loading) of '%s' failed: %s", name, Printable(e.GetText()));
        return RecordResult::Damaged;
    }
    catch (...)
    {
        Message(2, "RTS::Serialize", "Unknown Exception while Serializing (Loading) '%s'", name);
        return RecordResult::Damaged;
    }
    return RecordResult::Read;
}

std::vector<BYTE>* CRTS::KnownRecord(const Handle& object, BOOL descriptor)
{
    CSCODescriptor* d = FindDescriptor(object.Get());
    if (!d)
        return nullptr;
    return descriptor ? &d->StoredDescriptorRecord() : &d->StoredObjectRecord();
}

bool CRTS::StoreBlock(const DBRecordKey& key, ISerialize* target, bool compare, const Handle* object,
                      std::vector<BYTE>* known)
{
    const char* name = Printable(object ? GetNameOf(object->Get()) : nullptr);
    CMemStorage storage;
    if (storage.Open(nullptr, 0) < 0)
        return false;
    try
    {
        if (!target->Serialize(&storage))
        {
            Message(2, "RTS", "Serialize (Saving) Object '%s' failed", name);
            return false;
        }
    }
    catch (const CClassStorageException& e)
    {
        Message(2, "RTS::SerializeData", " Serialization (Saving) of '%s' failed: %s", name, Printable(e.GetText()));
    }
    catch (...)
    {
        Message(2, "RTS::Serialize", "Unknown Exception while Serializing (Saving) '%s'", name);
    }
    const BYTE* bytes = storage.GetBuffer();
    const DWORD length = storage.GetSize();
    if (!bytes || !m_pDatabase)
        return false;
    if (compare && known && !known->empty())
    {
        if (known->size() == length && std::memcmp(known->data(), bytes, length) == 0)
            return true;
    }
    else if (compare)
    {
        DWORD size = 0;
        DBRecordPos position{};
        if (m_pDatabase->FindData(&key, &size, &position) == S_OK && size == length && size != 0)
        {
            RecordBlock stored;
            if (ReadBlock(m_pDatabase, position, size, stored) && std::memcmp(stored.bytes.data(), bytes, size) == 0)
            {
                Remember(known, bytes, length);
                return true;
            }
        }
    }
    if (m_pDatabase->SetData(&key, bytes, length) == S_OK)
        Remember(known, bytes, length);
    else if (known)
        known->clear();
    return true;
}

BOOL CRTS::SerializeRecord(BOOL loading, const Handle& object, ISerialize* target, BOOL descriptor,
                           IGnarlDatabase* database)
{
    if (database != m_pDatabase || !target)
        return FALSE;
    if (loading)
        return LoadRecord(object, target, descriptor) == RecordResult::Read;
    const DBRecordKey key{descriptor ? RecordKeys::DescriptorProperty : RecordKeys::ObjectProperty, object.Get()};
    return StoreBlock(key, target, true, &object, KnownRecord(object, descriptor)) ? TRUE : FALSE;
}

BOOL LoadPlainRecord(IGnarlDatabase* database, const DBRecordKey& key, ISerialize* target, bool* opened)
{
    *opened = false;
    DWORD size = 0;
    DBRecordPos position{};
    if (!database || database->FindData(&key, &size, &position) != S_OK)
        return FALSE;
    RecordBlock record;
    CMemStorage storage;
    if (!ReadBlock(database, position, size, record) || !record.IsWhole() || storage.Open(record.Block(), 1) < 0)
        return TRUE;
    *opened = true;
    try
    {
        return target->Serialize(&storage) ? TRUE : FALSE;
    }
    catch (...)
    {
        return FALSE;
    }
}

BOOL CRTS::SerializeNames(BOOL loading, ISerialize* nameTable, IGnarlDatabase* database)
{
    const DBRecordKey key{RecordKeys::RuntimeProperty, RecordKeys::NameTable};
    if (loading)
    {
        bool opened = false;
        if (!LoadPlainRecord(database, key, nameTable, &opened) && opened)
            Message(2, "RTS", "Serialize (Loading) Object '%s' failed", "Names");
        return TRUE;
    }
    StoreBlock(key, nameTable, false, nullptr);
    return TRUE;
}

BOOL CRTS::SerializeFactories(BOOL loading)
{
    for (auto& [name, factory] : m_FactoriesByName)
    {
        const DBRecordKey key{RecordKeys::ObjectProperty, factory->GetClassGUID()};
        if (loading)
        {
            bool opened = false;
            LoadPlainRecord(m_pDatabase, key, factory, &opened);
        }
        else
        {
            StoreBlock(key, factory, false, nullptr);
        }
    }
    return TRUE;
}

BOOL CRTS::SerializeRunList(BOOL loading)
{
    const DBRecordKey key{RecordKeys::RuntimeProperty, RecordKeys::RunList};
    if (loading)
    {
        bool opened = false;
        const BOOL read = LoadPlainRecord(m_pDatabase, key, &m_RunList, &opened);
        return read || !opened ? read : FALSE;
    }
    return StoreBlock(key, &m_RunList, false, nullptr) ? TRUE : FALSE;
}

// --- the enumeration callback -----------------------------------------------------------------

HRESULT CRTS::OnRecord(const DBRecordKey* key, DBRecordPos position, DWORD size)
{
    if (!key || key->property != RecordKeys::DescriptorProperty || FindDescriptor(key->guid))
        return 0;
    auto* d = new CSCODescriptor(this);
    AddDescriptor(Handle(key->guid), d);
    const char* name = Printable(GetNameOf(key->guid));
    RecordBlock record;
    CMemStorage storage;
    if (!ReadBlock(m_pDatabase, position, size, record) || !record.IsWhole() || storage.Open(record.Block(), 1) < 0)
        return E_FAIL;
    BOOL read = FALSE;
    try
    {
        read = d->Serialize(&storage);
    }
    catch (...)
    {
        read = FALSE;
    }
    if (!read)
    {
        Message(2, "RTS", "Serialize (Loading) Descriptor '%s' failed", name);
        return E_FAIL;
    }
    Remember(&d->StoredDescriptorRecord(), record.bytes.data(), record.bytes.size());
    RtsObjectFactory* factory = FindFactoryByGUID(d->GetStoredClassGUID().Get());
    if (!factory)
    {
        Message(2, "RTS", "Factory of Object '%s' not found", name);
        return 0;
    }
    d->SetFactory(factory);
    return 0;
}

// --- load, save, close ------------------------------------------------------------------------

HRESULT CRTS::LoadDB(const char* baseDatabase, const char* saveName)
{
    if (!m_bInitialised || !saveName)
        return E_FAIL;
    EnterBaseFolder();
    if (!m_pDatabase)
        return E_FAIL;
    if (m_bDBLoaded)
        CloseDB();
    DeleteDatabase(WorkDatabase);
    if (CopyDatabase(WorkDatabase, saveName) != 0)
    {
        Message(0, "Corvane", "DB '%s.oi2' doesn't exists, try to find an old Version of the DB", saveName);
        // Inside a conversion the converted pair must be there: converting again would never end.
        if (m_bConverting)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        const HRESULT converted = ConvertDB(saveName);
        if (converted == 0)
        {
            Message(0, "Corvane", "Old Version of the DB '%s.oi' found, an converted succesfully to '%s.oi2'", saveName,
                    saveName);
            CopyDatabase(WorkDatabase, saveName);
        }
        else
        {
            DeleteDatabase(WorkDatabase);
            Message(0, "Corvane", "No old Version of the DB '%s.oi' found, creating an empty new DB", saveName);
        }
        EnterBaseFolder();
    }
    const HRESULT opened = m_pDatabase->Open(WorkDatabase, baseDatabase);
    if (opened != 0)
    {
        Message(2, "Corvane", "DB '%s' could not be opened (HRESULT:%08x)", saveName, static_cast<unsigned>(opened));
        return opened;
    }
    CopyName(m_szSaveName, saveName);
    if (baseDatabase)
        CopyName(m_szBaseDatabase, baseDatabase);
    GUID databaseGUID{};
    const DBRecordKey idKey{RecordKeys::DatabaseProperty, RecordKeys::DatabaseId};
    if (m_pDatabase->GetData(&idKey, &databaseGUID, sizeof(databaseGUID)) != 0)
    {
        Message(2, "Corvane", "DB '%s' holds no database id and is not a world database", saveName);
        return E_FAIL;
    }
    m_LoadedDatabaseGUID.Assign(databaseGUID);
    CNameResolution::Clear();
    m_RunList.ClearEntries();
    SerializeNames(TRUE, static_cast<CNameResolution*>(this), m_pDatabase);
    SerializeFactories(TRUE);
    m_pDatabase->Enumerate(this, 0);
    m_pDatabase->Enumerate(this, 1);
    m_bDBLoaded = TRUE;
    return 0;
}

HRESULT CRTS::SaveDB(const char* saveName)
{
    if (!m_bDBLoaded)
        return HRESULT_FROM_WIN32(1006);
    EnterBaseFolder();
    for (const auto& [guid, d] : m_Descriptors)
    {
        const Handle object(guid);
        if (d->IsDeleted())
        {
            const DBRecordKey descriptorKey{RecordKeys::DescriptorProperty, guid};
            const DBRecordKey objectKey{RecordKeys::ObjectProperty, guid};
            m_pDatabase->DeleteData(&descriptorKey);
            m_pDatabase->DeleteData(&objectKey);
            continue;
        }
        // An object prepares itself for storing and restores itself afterwards, as it does when it
        // is unloaded: a class that keeps part of its state outside its record for play (an
        // inventory's prepared item) would otherwise save without it.
        if (RtsObject* instance = d->GetInstance())
        {
            instance->BeforeSave();
            SerializeRecord(FALSE, object, instance, FALSE, m_pDatabase);
            instance->AfterSave();
        }
        SerializeRecord(FALSE, object, d, TRUE, m_pDatabase);
    }
    SerializeNames(FALSE, static_cast<CNameResolution*>(this), m_pDatabase);
    SerializeFactories(FALSE);
    m_pDatabase->Close();
    HRESULT copied = 0;
    if (saveName)
    {
        copied = CopyDatabase(saveName, WorkDatabase);
        if (SUCCEEDED(copied))
            CopyName(m_szSaveName, saveName);
    }
    else
    {
        copied = CopyDatabase(m_szSaveName, WorkDatabase);
    }
    // The working database is opened again whatever became of the copy, so that the world can
    // go on and be saved again.
    const HRESULT reopened = m_pDatabase->Open(WorkDatabase, m_szBaseDatabase[0] ? m_szBaseDatabase : nullptr);
    if (FAILED(copied))
    {
        Message(2, "Corvane", "DB '%s' could not be written (HRESULT:%08x)", Printable(saveName ? saveName : m_szSaveName),
                static_cast<unsigned>(copied));
        return copied;
    }
    return FAILED(reopened) ? reopened : 0;
}

void CRTS::CloseDB()
{
    if (!m_bDBLoaded)
        return;
    UnloadPendingObjects();
    try
    {
        for (const auto& entry : m_Descriptors)
        {
            if (RtsObject* instance = entry.second->GetInstance())
                instance->OnBeforeDelete();
        }
    }
    catch (...)
    {
    }
    try
    {
        UnloadAllObjects();
    }
    catch (...)
    {
    }
    for (auto& entry : m_Descriptors)
        delete entry.second;
    m_Descriptors.clear();
    m_Unloads.clear();
    m_RunList.ClearEntries();
    CNameResolution::Clear();
    m_LoadedDatabaseGUID.Assign(GUID{});
    m_pDatabase->Close();
    m_bDBLoaded = FALSE;
    m_szBaseDatabase[0] = '\0';
    m_szSaveName[0] = '\0';
    DeleteDatabase(WorkDatabase);
}

void CRTS::UnloadAllObjects()
{
    while (!m_Descriptors.empty())
    {
        CSCODescriptor* d = m_Descriptors.begin()->second;
        const GUID id = m_Descriptors.begin()->first;
        const bool deleted = d->IsDeleted();
        if (d->HasInstance())
        {
            d->ReleaseInstance(false, false);
            // A deleted object removed itself from the world there.
            if (deleted)
                continue;
        }
        CancelUnload(d);
        m_Descriptors.erase(id);
        if (d->IsListed())
            m_RunList.remove(d);
        delete d;
    }
}

BOOL CRTS::Start()
{
    if (!m_bDBLoaded)
        return FALSE;
    m_RunList.ClearEntries();
    m_dwGameTime = 0;
    m_dwLastFrameClock = plat::Clock::Milliseconds();
    return SerializeRunList(TRUE);
}

void CRTS::Stop()
{
    if (!m_bDBLoaded)
        return;
    SerializeRunList(FALSE);
    m_RunList.ClearEntries();
    m_dwGameTime = 0;
}
