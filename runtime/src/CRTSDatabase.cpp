// Loading, saving and closing the object database, and the records of objects, descriptors,
// names, factories and the run list.
//
// Every record of the runtime (except the database GUID) is a whole memory-storage block: a
// 32-bit count of stream bytes, then the stream. A record is checked against that count before
// it is read, so a damaged record cannot lead a reader past its end.
#include "CRTS.h"
#include "CSCODescriptor.h"
#include "DatabaseRecords.h"
#include "ObjectAccess.h"
#include "RecordKeys.h"
#include "RuntimeText.h"

#include "CClassStorageException.h"
#include "CMemStorage.h"
#include "IGnarlDatabase.h"

#include <plat/Clock.h>
#include <plat/File.h>
#include <plat/Guid.h>
#include <plat/Path.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
const char* const WorkDatabase = "work";
// Records up to this size are remembered as stored, so that saving an unchanged world reads
// nothing back; larger ones are compared with the database.
constexpr size_t MaxKnownRecord = 4096;

void Remember(StoredBytes* known, const BYTE* bytes, size_t size)
{
    if (!known)
        return;
    if (size <= MaxKnownRecord)
        known->assign(bytes, bytes + size);
    else
        known->clear();
}

// Whether the bytes of a record are a whole memory block: its count of stream bytes, then at
// least that many.
bool IsWholeBlock(const BYTE* bytes, size_t size)
{
    if (size < 4)
        return false;
    DWORD used = 0;
    std::memcpy(&used, bytes, 4);
    return used <= size - 4;
}

// A record read from the database, checked to be a whole memory block.
struct RecordBlock
{
    std::vector<BYTE> bytes;
    bool IsWhole() const { return IsWholeBlock(bytes.data(), bytes.size()); }
    const char* Block() const { return reinterpret_cast<const char*>(bytes.data()); }
};

// Reads the record into buffer, which grows as needed and is kept from record to record: its
// bytes, or null when it cannot be read or is not a whole block.
const BYTE* ReadWholeBlock(IGnarlDatabase* database, DBRecordPos position, DWORD size, std::vector<BYTE>& buffer)
{
    if (buffer.size() < size)
        buffer.resize(size);
    if (database->ReadData(position, buffer.data(), size) != S_OK || !IsWholeBlock(buffer.data(), size))
        return nullptr;
    return buffer.data();
}

bool ReadBlock(IGnarlDatabase* database, DBRecordPos position, DWORD size, RecordBlock& out)
{
    out.bytes.assign(size, 0);
    return database->ReadData(position, out.bytes.data(), size) == S_OK;
}

// A copy of a pair is made beside it under these names and renamed into place when whole.
const char* const CopySuffix = ".copy";
// The data file that a save replaced is kept beside the pair under this name, and the next
// save's copy is written over it, block by block where they differ. The file system then writes
// into blocks it holds already: the copy finds none, the rename frees none, the flush carries no
// change of the file's layout and writes only the blocks that changed since that save.
const char* const SpareSuffix = ".spare";

std::string PairFile(const char* name, const char* extension, const char* suffix = "")
{
    return plat::Path::Native(std::string(name) + extension + suffix);
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Whether a save of that name exists at all: a file of its pair.
bool PairExists(const std::string& index, const std::string& data)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(index, ignored) || std::filesystem::is_regular_file(data, ignored);
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Copies one file into `target`, opened by the call, which a flush is to follow or not; 0 or the
// Win32 error. With overwrite, a file at `to` that no other name leads to is made the same as the
// source, its blocks that are already written only where they differ, instead of being made anew;
// one that shares its bytes with another name loses that name.
DWORD CopyWhole(const std::string& from, const std::string& to, plat::File& target, bool toBeFlushed,
                bool overwrite = false)
{
    plat::File source;
    if (!source.Open(from.c_str(), plat::File::GenericRead, plat::File::Disposition::OpenExisting))
        return source.LastError();
    const std::uint64_t size = source.Size();
    bool over = overwrite && target.Open(to.c_str(), plat::File::GenericRead | plat::File::GenericWrite,
                                         plat::File::Disposition::OpenExisting);
    if (over && target.Links() != 1)
    {
        target.Close();
        plat::File::Delete(to.c_str());
        over = false;
    }
    if (!over && !target.Open(to.c_str(), plat::File::GenericWrite, plat::File::Disposition::CreateAlways))
        return target.LastError();
    std::uint64_t copied = 0;
    std::uint64_t written = 0;
    if (!(over ? target.CopyOver(source, &copied, &written, toBeFlushed)
               : target.CopyFrom(source, &copied, toBeFlushed)))
        return target.LastError() ? target.LastError() : ERROR_WRITE_FAULT;
    // A source that changed while it was read gives no copy.
    if (copied != size || target.Size() != size)
        return ERROR_WRITE_FAULT;
    return 0;
}

// Whether the data file of the pair `name` is the one the database server reads for `base`,
// which it names with or without either file's extension.
bool IsBaseData(const char* name, const char* base)
{
    if (!base || !*base)
        return false;
    std::string stem = base;
    const std::string_view extension = plat::Path::Extension(stem);
    if (plat::Path::EqualNoCase(extension, "od2") || plat::Path::EqualNoCase(extension, "oi2"))
        stem.resize(stem.size() - extension.size() - 1);
    plat::FileStamp data, baseData;
    return plat::File::Stamp(PairFile(name, ".od2").c_str(), &data) &&
           plat::File::Stamp(PairFile(stem.c_str(), ".od2").c_str(), &baseData) && data.device == baseData.device &&
           data.inode == baseData.inode;
}

// What tells a file apart from any later one at its place: the file itself, its size and when it
// last changed. Empty when either file of the pair is missing.
std::string PairStamp(const char* name)
{
    std::string stamp;
    for (const char* extension : {".oi2", ".od2"})
    {
        plat::FileStamp file;
        if (!plat::File::Stamp(PairFile(name, extension).c_str(), &file))
            return std::string();
        for (const long long field :
             {static_cast<long long>(file.device), static_cast<long long>(file.inode),
              static_cast<long long>(file.size), static_cast<long long>(file.modifiedSeconds),
              static_cast<long long>(file.modifiedNanoseconds), static_cast<long long>(file.changedSeconds),
              static_cast<long long>(file.changedNanoseconds)})
        {
            // snprintf, not std::to_string: the latter's digit table is a unique symbol, which
            // would keep this library loaded after it is freed.
            char text[24];
            std::snprintf(text, sizeof text, "%lld ", field);
            stamp += text;
        }
    }
    return stamp;
}

// The runtime's storage that records are written into, lent to one store at a time so that its
// block is not made again for every record (the runtime runs on one thread); a store inside a
// store makes its own.
class StoreStorage
{
public:
    StoreStorage(CMemStorage& shared, bool& busy) : m_shared(shared), m_busy(busy), m_lent(!busy)
    {
        if (m_lent)
            m_busy = true;
    }
    ~StoreStorage()
    {
        if (m_lent)
            m_busy = false;
    }
    StoreStorage(const StoreStorage&) = delete;
    StoreStorage& operator=(const StoreStorage&) = delete;
    CMemStorage& Get() { return m_lent ? m_shared : m_own; }

private:
    CMemStorage& m_shared;
    bool& m_busy;
    bool m_lent;
    CMemStorage m_own;
};

void RemoveCopies(const char* name)
{
    for (const char* extension : {".oi2", ".od2"})
    {
        std::error_code ignored;
        std::filesystem::remove(PairFile(name, extension, CopySuffix), ignored);
    }
}

double Milliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

const char* ErrorReason(HRESULT hr)
{
    switch (hr & 0xFFFF)
    {
    case plat::ERROR_DISK_FULL:
        return "the disk is full";
    case ERROR_FILE_NOT_FOUND:
        return "a file of the pair is missing";
    case ERROR_ACCESS_DENIED:
        return "access is denied";
    default:
        return "a file could not be written";
    }
}
} // namespace

// --- files ------------------------------------------------------------------------------------

// The target pair is replaced, never overwritten: both files are copied beside it and flushed,
// then the data file is renamed over the old one, which is kept as the spare, and the index last.
// The index is the commit mark: until it is renamed, an index copy beside the pair says that the
// data file may already be the new one, and FinishInterruptedCopy completes the pair; any other
// copy left is removed. So a kill or power cut at any moment leaves the old pair or the new one,
// each whole.
HRESULT CRTS::CopyDatabase(const char* target, const char* source)
{
    FinishInterruptedCopy(target);
    for (const char* extension : {".oi2", ".od2"})
    {
        if (!Exists(PairFile(source, extension)))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // The data file is copied first, so that an index copy exists only beside a data copy. Both
    // are copied before either is flushed, so that the disk writes the data file's bytes while
    // the index is copied. The data copy is written over the spare, renamed to the copy's name
    // before, so that the names tell an interrupted copy apart as ever.
    const std::string spare = PairFile(target, ".od2", SpareSuffix);
    const bool overSpare =
        Exists(spare) && plat::File::Replace(spare.c_str(), PairFile(target, ".od2", CopySuffix).c_str());
    plat::File copies[2];
    const char* const extensions[2] = {".od2", ".oi2"};
    DWORD error = 0;
    for (int i = 0; i < 2 && error == 0; ++i)
        error = CopyWhole(PairFile(source, extensions[i]), PairFile(target, extensions[i], CopySuffix), copies[i], true,
                          i == 0 && overSpare);
    // A copy's bytes and size are flushed, not its times: nothing after a crash reads those.
    for (plat::File& copied : copies)
    {
        if (error == 0 && !copied.FlushBytes())
            error = copied.LastError() ? copied.LastError() : ERROR_WRITE_FAULT;
        copied.Close();
    }
    if (error != 0)
    {
        RemoveCopies(target);
        return HRESULT_FROM_WIN32(error);
    }
    // Every flush stays: the copies' bytes must be on the disk before a rename can put them in
    // place, the copies' names before the first rename (the index copy tells an interrupted copy
    // apart from one that never began), the data file's rename before the index's (else a new
    // index would stand beside the old data file), and the index's rename before the save counts
    // as written.
    const std::string folder = FolderOf(PairFile(target, ".oi2"));
    plat::File::FlushFolder(folder.c_str());
    // The files renamed over stay open until the last flush, so that freeing their blocks
    // (milliseconds for a large world, and work for the next flush) happens afterwards on
    // another thread.
    plat::File replaced[2];
    int at = 0;
    // The data file about to be replaced lives on as the spare, unless the working pair reads it
    // as its base. Until the rename below, the spare is a second name of the save's data file;
    // a copy is never written over a file that has another name.
    if (!IsBaseData(target, m_szBaseDatabase))
        plat::File::Link(PairFile(target, ".od2").c_str(), spare.c_str());
    for (const char* extension : {".od2", ".oi2"})
    {
        replaced[at++].Open(PairFile(target, extension).c_str(), plat::File::GenericRead,
                            plat::File::Disposition::OpenExisting);
        if (!plat::File::Replace(PairFile(target, extension, CopySuffix).c_str(), PairFile(target, extension).c_str()))
        {
            const DWORD error = plat::File::LastFileError();
            FinishInterruptedCopy(target);
            return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
        }
        plat::File::FlushFolder(folder.c_str());
    }
    for (plat::File& file : replaced)
        file.CloseInBackground();
    return 0;
}

HRESULT CRTS::CopyIntoWork(const char* source)
{
    for (const char* extension : {".oi2", ".od2"})
    {
        if (!Exists(PairFile(source, extension)))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // Each file is copied beside its place and renamed into it, so that the pair is whole or
    // absent, but nothing waits for the disk.
    for (const char* extension : {".od2", ".oi2"})
    {
        const std::string copy = PairFile(WorkDatabase, extension, CopySuffix);
        plat::File target;
        DWORD error = CopyWhole(PairFile(source, extension), copy, target, false);
        target.Close();
        if (error == 0 && !plat::File::Replace(copy.c_str(), PairFile(WorkDatabase, extension).c_str()))
            error = plat::File::LastFileError() ? plat::File::LastFileError() : ERROR_WRITE_FAULT;
        if (error != 0)
        {
            RemoveCopies(WorkDatabase);
            return HRESULT_FROM_WIN32(error);
        }
    }
    return 0;
}

HRESULT CRTS::OpenWork(const char* baseDatabase)
{
    m_pDatabase->SetDurable(FALSE);
    return m_pDatabase->Open(WorkDatabase, baseDatabase);
}

void CRTS::NoteSameAsWork(const char* name)
{
    m_SameAsWork = name ? PairFile(name, "") : std::string();
    m_SameAsWorkStamp = name ? PairStamp(name) : std::string();
}

bool CRTS::IsSameAsWork(const char* name) const
{
    return !m_SameAsWorkStamp.empty() && m_SameAsWork == PairFile(name, "") && m_SameAsWorkStamp == PairStamp(name);
}

void CRTS::FinishInterruptedCopy(const char* name)
{
    const std::string indexCopy = PairFile(name, ".oi2", CopySuffix);
    if (Exists(indexCopy) && !Exists(PairFile(name, ".od2", CopySuffix)) &&
        plat::File::Replace(indexCopy.c_str(), PairFile(name, ".oi2").c_str()))
        plat::File::FlushFolder(FolderOf(indexCopy).c_str());
    RemoveCopies(name);
}

void CRTS::DeleteDatabase(const char* name)
{
    for (const char* extension : {".oi2", ".od2"})
    {
        std::error_code ignored;
        std::filesystem::remove(PairFile(name, extension), ignored);
    }
}

bool CRTS::MayWriteSave(const char* name) const
{
    if (!PairExists(PairFile(name, ".oi2"), PairFile(name, ".od2")))
        return true;
    return m_OwnSaves.count(PairFile(name, "")) != 0;
}

void CRTS::NoteOwnSave(const char* name)
{
    m_OwnSaves.insert(PairFile(name, ""));
}

void CRTS::ForgetStoredRecords()
{
    for (auto& entry : m_Descriptors)
    {
        entry.second->StoredObjectRecord().clear();
        entry.second->StoredDescriptorRecord().clear();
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
    StoredBytes* known = KnownRecord(object, descriptor);
    if (known)
        known->clear();
    if (size == 0)
        return RecordResult::Read;
    const auto name = [&] { return Printable(GetNameOf(object.Get())); };
    RecordBlock record;
    if (!ReadBlock(m_pDatabase, position, size, record) || !record.IsWhole())
    {
        Message(2, "RTS", "Serialize (Loading) Object '%s' failed", name());
        return RecordResult::Damaged;
    }
    Remember(known, record.bytes.data(), record.bytes.size());
    CMemStorage storage;
    if (storage.Open(record.Block(), 1) < 0)
    {
        Message(2, "RTS", "Serialize (Loading) Object '%s' failed", name());
        return RecordResult::Damaged;
    }
    try
    {
        if (!target->Serialize(&storage))
        {
            Message(2, "RTS", "Serialize (Loading) Object '%s' failed", name());
            return RecordResult::Damaged;
        }
    }
    catch (const CClassStorageException& e)
    {
        Message(2, "RTS::SerializeData", " Serialization (Loading) of '%s' failed: %s", name(), Printable(e.GetText()));
        return RecordResult::Damaged;
    }
    catch (...)
    {
        Message(2, "RTS::Serialize", "Unknown Exception while Serializing (Loading) '%s'", name());
        return RecordResult::Damaged;
    }
    return RecordResult::Read;
}

StoredBytes* CRTS::KnownRecord(const Handle& object, BOOL descriptor)
{
    CSCODescriptor* d = FindDescriptor(object.Get());
    if (!d)
        return nullptr;
    return descriptor ? &d->StoredDescriptorRecord() : &d->StoredObjectRecord();
}

bool CRTS::StoreBlock(const DBRecordKey& key, ISerialize* target, bool compare, const Handle* object,
                      StoredBytes* known)
{
    const auto name = [&] { return Printable(object ? GetNameOf(object->Get()) : nullptr); };
    StoreStorage store(m_StoreStorage, m_StoreStorageBusy);
    CMemStorage& storage = store.Get();
    if (storage.Open(nullptr, 0) < 0)
        return false;
    try
    {
        if (!target->Serialize(&storage))
        {
            Message(2, "RTS", "Serialize (Saving) Object '%s' failed", name());
            return false;
        }
    }
    catch (const CClassStorageException& e)
    {
        Message(2, "RTS::SerializeData", " Serialization (Saving) of '%s' failed: %s", name(), Printable(e.GetText()));
    }
    catch (...)
    {
        Message(2, "RTS::Serialize", "Unknown Exception while Serializing (Saving) '%s'", name());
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
    const HRESULT written = m_pDatabase->SetData(&key, bytes, length);
    if (written == S_OK)
    {
        Remember(known, bytes, length);
    }
    else
    {
        if (SUCCEEDED(m_hrWriteFailure))
            m_hrWriteFailure = written;
        if (known)
            known->clear();
    }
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

// As LoadPlainRecord, for the runtime's own name table.
BOOL CRTS::LoadNames(IGnarlDatabase* database, const DBRecordKey& key, bool* opened)
{
    *opened = false;
    DWORD size = 0;
    DBRecordPos position{};
    if (!database || database->FindData(&key, &size, &position) != S_OK)
        return FALSE;
    const BYTE* record = ReadWholeBlock(database, position, size, m_ReadBuffer);
    if (!record)
        return TRUE;
    *opened = true;
    try
    {
        CMemBlockReader reader(record);
        return CNameResolution::ReadStored(reader) ? TRUE : FALSE;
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
        // The runtime's own table is read in place from the record's block.
        const bool own = nameTable == static_cast<CNameResolution*>(this);
        const BOOL read = own ? LoadNames(database, key, &opened) : LoadPlainRecord(database, key, nameTable, &opened);
        if (!read && opened)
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
    if (!key || key->property != RecordKeys::DescriptorProperty)
        return 0;
    // The first delivery of a GUID wins: entering the new descriptor tells whether it is the first.
    auto made = std::make_unique<CSCODescriptor>(this);
    if (!AddDescriptor(Handle(key->guid), made.get()))
        return 0;
    CSCODescriptor* d = made.release();
    const auto name = [&] { return Printable(GetNameOf(key->guid)); };
    // The record is read into one buffer kept from record to record and read in place.
    const BYTE* record = ReadWholeBlock(m_pDatabase, position, size, m_ReadBuffer);
    if (!record)
        return E_FAIL;
    BOOL read = FALSE;
    try
    {
        CMemBlockReader reader(record);
        read = d->ReadStored(reader);
    }
    catch (...)
    {
        read = FALSE;
    }
    if (!read)
    {
        Message(2, "RTS", "Serialize (Loading) Descriptor '%s' failed", name());
        return E_FAIL;
    }
    // The record read is what the descriptor now remembers as stored.
    Remember(&d->StoredDescriptorRecord(), record, size);
    RtsObjectFactory* factory = FindFactoryByGUID(d->GetStoredClassGUID().Get());
    if (!factory)
    {
        Message(2, "RTS", "Factory of Object '%s' not found", name());
        return 0;
    }
    d->SetFactory(factory);
    return 0;
}

// --- load, save, close ------------------------------------------------------------------------

HRESULT CRTS::CreateEmptyWorld(const char* saveName)
{
    if (!m_bInitialised || !m_pDatabase || !saveName || m_bDBLoaded)
        return E_FAIL;
    EnterBaseFolder();
    if (PairExists(PairFile(saveName, ".oi2"), PairFile(saveName, ".od2")))
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    GUID databaseGUID{};
    HRESULT hr = plat::CreateGuid(&databaseGUID);
    if (SUCCEEDED(hr))
        hr = m_pDatabase->SetDurable(TRUE);
    if (SUCCEEDED(hr))
        hr = m_pDatabase->Open(saveName, nullptr);
    if (hr != 0)
        return FAILED(hr) ? hr : E_FAIL;
    const DBRecordKey idKey{RecordKeys::DatabaseProperty, RecordKeys::DatabaseId};
    hr = m_pDatabase->SetData(&idKey, &databaseGUID, sizeof(databaseGUID));
    const HRESULT closed = m_pDatabase->Close();
    return hr != 0 ? (FAILED(hr) ? hr : E_FAIL) : closed;
}

HRESULT CRTS::LoadDB(const char* baseDatabase, const char* saveName)
{
    if (!m_bInitialised || !saveName)
        return E_FAIL;
    EnterBaseFolder();
    if (!m_pDatabase)
        return E_FAIL;
    if (m_bDBLoaded)
        CloseDB();
    NoteSameAsWork(nullptr);
    FinishInterruptedCopy(saveName);
    DeleteDatabase(WorkDatabase);
    FinishInterruptedCopy(WorkDatabase);
    DeleteDatabase(WorkDatabase);
    const bool saveExists = PairExists(PairFile(saveName, ".oi2"), PairFile(saveName, ".od2"));
    if (saveExists)
    {
        // A save that exists is loaded or nothing is: an empty world in its place would be written
        // over it by the next save.
        const HRESULT copied = CopyIntoWork(saveName);
        if (copied != 0)
        {
            DeleteDatabase(WorkDatabase);
            Message(2, "Corvane", "DB '%s' could not be copied to the working database: %s (HRESULT:%08x)", saveName,
                    ErrorReason(copied), static_cast<unsigned>(copied));
            return FAILED(copied) ? copied : E_FAIL;
        }
        NoteOwnSave(saveName);
        NoteSameAsWork(saveName);
    }
    else
    {
        Message(0, "Corvane", "DB '%s.oi2' doesn't exists, try to find an old Version of the DB", saveName);
        // Inside a conversion the converted pair must be there: converting again would never end.
        if (m_bConverting)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        const HRESULT converted = ConvertDB(saveName);
        EnterBaseFolder();
        if (converted == 0)
        {
            Message(0, "Corvane", "Old Version of the DB '%s.oi' found, an converted succesfully to '%s.oi2'", saveName,
                    saveName);
            const HRESULT copied = CopyIntoWork(saveName);
            if (copied != 0)
            {
                DeleteDatabase(WorkDatabase);
                Message(2, "Corvane", "DB '%s' could not be copied to the working database: %s (HRESULT:%08x)",
                        saveName, ErrorReason(copied), static_cast<unsigned>(copied));
                return FAILED(copied) ? copied : E_FAIL;
            }
        }
        else
        {
            DeleteDatabase(WorkDatabase);
            Message(0, "Corvane", "No old Version of the DB '%s.oi' found, creating an empty new DB", saveName);
        }
        NoteOwnSave(saveName);
    }
    m_hrWriteFailure = S_OK;
    const HRESULT opened = OpenWork(baseDatabase);
    if (opened != 0)
    {
        NoteSameAsWork(nullptr);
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

// An object prepares itself for storing and restores itself afterwards, as it does when it is
// unloaded: a class that keeps part of its state outside its record for play (an inventory's
// prepared item) would otherwise save without it.
void CRTS::StoreObject(const Handle& object, CSCODescriptor* descriptor)
{
    if (RtsObject* instance = descriptor->GetInstance())
    {
        instance->BeforeSave();
        const DBRecordKey key{RecordKeys::ObjectProperty, object.Get()};
        StoreBlock(key, instance, true, &object, &descriptor->StoredObjectRecord());
        instance->AfterSave();
    }
    const DBRecordKey key{RecordKeys::DescriptorProperty, object.Get()};
    StoreBlock(key, descriptor, true, &object, &descriptor->StoredDescriptorRecord());
}

HRESULT CRTS::SaveDB(const char* saveName)
{
    if (!m_bDBLoaded)
        return HRESULT_FROM_WIN32(1006);
    EnterBaseFolder();
    const char* target = saveName ? saveName : m_szSaveName;
    if (!MayWriteSave(target))
    {
        Message(2, "Corvane", "DB '%s' was neither loaded nor made by this game and is not written over", target);
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    const auto recordsStart = std::chrono::steady_clock::now();
    // Storing may make objects and so add descriptors: the walk goes over the descriptors it
    // began with. While none goes away, each is still the one its key names.
    const std::uint64_t removals = m_DescriptorRemovals;
    const std::vector<DescriptorEntry> entries = DescriptorEntries();
    // The descriptors lie wherever they were made: while the pointers are good, each one and
    // then what it holds are fetched some steps ahead of their turn.
    constexpr std::size_t DescriptorsAhead = 16;
    constexpr std::size_t ObjectsAhead = 8;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const bool unchanged = removals == m_DescriptorRemovals;
        if (unchanged && i + DescriptorsAhead < entries.size())
            CSCODescriptor::PrefetchDescriptor(entries[i + DescriptorsAhead].descriptor);
        if (unchanged && i + ObjectsAhead < entries.size())
            entries[i + ObjectsAhead].descriptor->PrefetchForStore();
        const GUID& guid = entries[i].guid;
        CSCODescriptor* d = unchanged ? entries[i].descriptor : FindDescriptor(guid);
        if (!d)
            continue;
        const Handle object(guid);
        if (d->IsDeleted())
        {
            const DBRecordKey descriptorKey{RecordKeys::DescriptorProperty, guid};
            const DBRecordKey objectKey{RecordKeys::ObjectProperty, guid};
            for (const DBRecordKey* key : {&descriptorKey, &objectKey})
            {
                const HRESULT deleted = m_pDatabase->DeleteData(key);
                if (FAILED(deleted) && SUCCEEDED(m_hrWriteFailure))
                    m_hrWriteFailure = deleted;
            }
            continue;
        }
        StoreObject(object, d);
    }
    SerializeNames(FALSE, static_cast<CNameResolution*>(this), m_pDatabase);
    SerializeFactories(FALSE);
    // The save is copied only from a working database whose every write is on the disk. After a
    // write or a commit that failed, nothing counts as stored any more, so that the next save
    // writes again whatever differs from what the database holds.
    m_LastSave = SaveTimes{};
    m_LastSave.records = Milliseconds(recordsStart);
    const auto commitStart = std::chrono::steady_clock::now();
    HRESULT committed = m_pDatabase->Commit();
    m_LastSave.commit = Milliseconds(commitStart);
    if (SUCCEEDED(committed) && FAILED(m_hrWriteFailure))
        committed = m_hrWriteFailure;
    m_hrWriteFailure = S_OK;
    // S_FALSE: the working database is as it was when it was last closed (or opened on a copy).
    if (committed != S_FALSE)
        NoteSameAsWork(nullptr);
    if (FAILED(committed))
    {
        ForgetStoredRecords();
        Message(2, "Corvane", "DB '%s' could not be saved: %s (HRESULT:%08x)", target, ErrorReason(committed),
                static_cast<unsigned>(committed));
        return committed;
    }
    // A save whose pair already holds all of it, as it was written or loaded and untouched
    // since, is whole on the disk: closing, copying and opening again would give the same files.
    if (IsSameAsWork(target))
    {
        NoteOwnSave(target);
        if (saveName)
            CopyName(m_szSaveName, saveName);
        return 0;
    }
    m_pDatabase->Close();
    const auto copyStart = std::chrono::steady_clock::now();
    const std::uint64_t flushesBefore = plat::File::FlushTime();
    const HRESULT copied = CopyDatabase(target, WorkDatabase);
    m_LastSave.copy = Milliseconds(copyStart);
    m_LastSave.copyFlushes = static_cast<double>(plat::File::FlushTime() - flushesBefore) / 1e6;
    if (SUCCEEDED(copied))
    {
        NoteOwnSave(target);
        NoteSameAsWork(target);
        if (saveName)
            CopyName(m_szSaveName, saveName);
    }
    // The working database is opened again whatever became of the copy, so that the world can
    // go on and be saved again. The copy only read it, so the server keeps what it knew of it.
    const auto reopenStart = std::chrono::steady_clock::now();
    HRESULT reopened = m_pDatabase->Reopen();
    if (reopened == E_UNEXPECTED)
        reopened = OpenWork(m_szBaseDatabase[0] ? m_szBaseDatabase : nullptr);
    m_LastSave.reopen = Milliseconds(reopenStart);
    if (FAILED(copied))
    {
        Message(2, "Corvane", "DB '%s' could not be written: %s (HRESULT:%08x)", target, ErrorReason(copied),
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
        TellObjectsBeforeDelete();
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
    m_Told.clear();
    for (auto& entry : m_Descriptors)
        delete entry.second;
    m_Descriptors.clear();
    ++m_DescriptorRemovals;
    m_Unloads.clear();
    m_RunList.ClearEntries();
    CNameResolution::Clear();
    m_LoadedDatabaseGUID.Assign(GUID{});
    m_pDatabase->Close();
    NoteSameAsWork(nullptr);
    m_bDBLoaded = FALSE;
    m_szBaseDatabase[0] = '\0';
    m_szSaveName[0] = '\0';
    DeleteDatabase(WorkDatabase);
}

std::vector<CRTS::DescriptorEntry> CRTS::DescriptorEntries() const
{
    std::vector<DescriptorEntry> entries;
    entries.reserve(m_Descriptors.size());
    for (const auto& [guid, descriptor] : m_Descriptors)
        entries.push_back(DescriptorEntry{guid, descriptor});
    return entries;
}

// Every loaded object is told once that it goes, so that it gives back what it holds. An object
// may make, load or delete others while it is told (a level makes its groups), so each pass walks
// the keys it began with, and passes follow until one finds nobody new: objects loaded meanwhile
// are told too. A pass that only ever finds objects made by the pass before ends after 16.
void CRTS::TellObjectsBeforeDelete()
{
    m_Told.clear();
    for (int pass = 0; pass < 16; ++pass)
    {
        bool toldAny = false;
        for (const DescriptorEntry& entry : DescriptorEntries())
        {
            const GUID& guid = entry.guid;
            const CSCODescriptor* d = FindDescriptor(guid);
            RtsObject* instance = d ? d->GetInstance() : nullptr;
            if (!instance)
                continue;
            auto [told, added] = m_Told.emplace(guid, instance);
            if (!added && told->second == instance)
                continue;
            told->second = instance;
            toldAny = true;
            instance->OnBeforeDelete();
        }
        if (!toldAny)
            return;
    }
}

// Objects that no other object holds go first. A holder stores itself while what it holds is still
// there, and gives those interfaces back when it goes, so the objects it held become free in turn;
// only objects that hold each other in a ring are left to go in the table's order.
void CRTS::UnloadAllObjects()
{
    // Each step takes the first descriptor whose object no other one holds, else the first. The
    // objects before the place where a search ended were all held then, and stay held while no
    // reference goes to zero and no descriptor comes or goes but the one taken: the next search
    // goes on from that place (the end: every object left is held).
    auto from = m_Descriptors.begin();
    while (!m_Descriptors.empty())
    {
        auto next = m_Descriptors.end();
        for (auto it = from; it != m_Descriptors.end(); ++it)
        {
            const RtsObject* instance = it->second->GetInstance();
            if (!instance || ObjectRefCount(instance) == 0)
            {
                next = it;
                break;
            }
        }
        const bool noneFree = next == m_Descriptors.end();
        if (noneFree)
            next = m_Descriptors.begin();
        const auto after = noneFree ? m_Descriptors.end() : std::next(next);
        const std::uint64_t removals = m_DescriptorRemovals;
        const std::uint64_t unloads = m_UnloadsScheduled;
        const std::size_t count = m_Descriptors.size();
        const std::size_t buckets = m_Descriptors.bucket_count();
        CSCODescriptor* d = next->second;
        const GUID id = next->first;
        const bool deleted = d->IsDeleted();
        bool removedItself = false;
        if (d->HasInstance())
        {
            // An object loaded after the others were told (by another one's storing) is told as
            // it goes.
            const auto told = m_Told.find(id);
            const bool wasTold = told != m_Told.end() && told->second == d->GetInstance();
            d->ReleaseInstance(false, !wasTold);
            // A deleted object removed itself from the world there.
            removedItself = deleted;
        }
        if (!removedItself)
        {
            CancelUnload(d);
            m_Descriptors.erase(id);
            ++m_DescriptorRemovals;
            if (d->IsListed())
                m_RunList.erase(d->GetRunListEntry());
            delete d;
        }
        const bool undisturbed = m_DescriptorRemovals == removals + 1 && m_UnloadsScheduled == unloads &&
                                 m_Descriptors.size() + 1 == count && m_Descriptors.bucket_count() == buckets;
        from = undisturbed ? after : m_Descriptors.begin();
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
