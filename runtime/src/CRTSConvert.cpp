// The conversion of an old database ("<save>.oi", served by the old-format server) into the
// current pair "<save>.oi2"/"<save>.od2". The old file is only read; a conversion that fails
// leaves no converted pair behind, so that the next load tries again from the old file. A name
// that has a pair of the current form is not converted at all.
#include "CDB1Iterate.h"
#include "CRTS.h"
#include "RecordKeys.h"
#include "RuntimeText.h"

#include "IGnarlDatabase.h"
#include "IGnarlDatabase1.h"

#include <plat/Com.h>
#include <plat/Path.h>

#include <filesystem>
#include <fstream>

namespace
{
const char* const WorkDatabase = "work";

// Releases the old server on every way out of the conversion.
struct OldServer
{
    IGnarlDatabase1* database = nullptr;
    bool open = false;
    ~OldServer()
    {
        if (!database)
            return;
        if (open)
            database->Close();
        database->Release();
    }
};

// A file of the pair, as LoadDB counts them (a folder of that name is none).
bool PairFileExists(const char* name)
{
    for (const char* extension : {".oi2", ".od2"})
    {
        std::error_code ignored;
        const auto status = std::filesystem::symlink_status(plat::Path::Native(std::string(name) + extension), ignored);
        if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
            return true;
    }
    return false;
}

void RemovePair(const char* name)
{
    for (const char* extension : {".oi2", ".od2"})
    {
        std::error_code ignored;
        std::filesystem::remove(plat::Path::Native(std::string(name) + extension), ignored);
    }
}
} // namespace

std::vector<GUID> CRTS::DescriptorGUIDs() const
{
    std::vector<GUID> guids;
    guids.reserve(m_Descriptors.size());
    for (const auto& entry : m_Descriptors)
        guids.push_back(entry.first);
    return guids;
}

HRESULT CRTS::ConvertDB(const char* save)
{
    if (!m_bInitialised || !m_pDatabase || !save || m_bConverting)
        return E_FAIL;
    // A save of the current form is never written over with the old world, and a conversion
    // that fails removes only the pair it made: so it begins only where neither file stands.
    EnterBaseFolder();
    if (PairFileExists(save))
    {
        Message(2, "Corvane", "DB '%s.oi2' exists already, the old DB '%s.oi' is not converted", save, save);
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    }
    if (m_bDBLoaded)
        CloseDB();
    EnterBaseFolder();
    {
        std::ifstream old(plat::Path::Native(std::string(save) + ".oi"), std::ios::binary);
        if (!old)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    OldServer old;
    void* created = nullptr;
    HRESULT hr = plat::com::CoCreateInstance(CLSID_GnarlDatabase1, nullptr, 7, IID_IGnarlDatabase1, &created);
    if (FAILED(hr))
        return hr;
    old.database = static_cast<IGnarlDatabase1*>(created);
    hr = old.database->Open(save, nullptr);
    if (hr != 0)
    {
        Message(2, "Corvane", "Old DB '%s.oi' could not be opened (HRESULT:%08x)", save, static_cast<unsigned>(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    old.open = true;
    Message(0, "Corvane", "Beginning conversion of old DB '%s'", save);

    // Nothing inside the conversion converts again: a load of the half-made result that does
    // not find it must fail, not start over.
    m_bConverting = TRUE;
    hr = ConvertOldDatabase(old.database, save);
    m_bConverting = FALSE;
    if (hr != 0)
    {
        if (m_bDBLoaded)
            CloseDB();
        RemovePair(save);
        DeleteDatabase(WorkDatabase);
    }
    return hr;
}

HRESULT CRTS::ConvertOldDatabase(IGnarlDatabase1* old, const char* save)
{
    GUID databaseGUID{};
    old->GetData("#DB-GUID", &databaseGUID, sizeof(databaseGUID));
    DeleteDatabase(WorkDatabase);
    HRESULT hr = m_pDatabase->Open(WorkDatabase, nullptr);
    if (hr != 0)
        return hr;
    m_bDBLoaded = TRUE;
    CopyName(m_szSaveName, save);
    m_szBaseDatabase[0] = '\0';
    m_LoadedDatabaseGUID.Assign(databaseGUID);
    const DBRecordKey idKey{RecordKeys::DatabaseProperty, RecordKeys::DatabaseId};
    hr = m_pDatabase->SetData(&idKey, &databaseGUID, sizeof(databaseGUID));
    if (hr != 0)
        return hr;

    CDB1Iterate iterator(this, old);
    hr = old->Enumerate(&iterator, 0);
    if (FAILED(hr))
    {
        Message(2, "Corvane", "Conversion of old DB '%s' failed (HRESULT:%08x)", save, static_cast<unsigned>(hr));
        return hr;
    }
    iterator.LinkObjects();
    hr = SaveDB(nullptr);
    if (FAILED(hr))
    {
        Message(2, "Corvane", "Saving of converted DB '%s' failed!", save);
        return hr;
    }
    CloseDB();
    hr = LoadDB(nullptr, save);
    if (hr != 0)
    {
        Message(2, "Corvane", "Loading of Preconverted DB '%s.oi2' failed!", save);
        return hr;
    }
    iterator.CheckConsistency();
    Handle root;
    GetObjectByName(&root, "RtsBaseObject");
    iterator.ConvertAttributes(root);
    hr = SaveDB(nullptr);
    if (FAILED(hr))
    {
        Message(2, "Corvane", "Saving of converted DB '%s' failed!", save);
        return hr;
    }
    CloseDB();
    return 0;
}
