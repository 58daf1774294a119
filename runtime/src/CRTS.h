// CRTS: the runtime system. One instance serves the whole process (GetIRTS); every module
// reaches it through IRTS. It owns the objects of the world and their descriptors, the run list,
// the factory registry, the loaded plug-ins, the system values and the message channel.
//
// Bodies by concern: CRTS.cpp (life, managers, context path, messages), CRTSPlugIns.cpp
// (plug-in loader, factory registry), CRTSDirectory.cpp (names, objects, interfaces, deferred
// unloads), CRTSRunList.cpp (activation and the frame), CRTSDatabase.cpp (load, save, close),
// CRTSSystemValues.cpp.
#pragma once

#include "BlockPool.h"
#include "CDummySCOFeedback.h"
#include "CMemStorage.h"
#include "CNameResolution.h"
#include "CRTSDebugDummy.h"
#include "CRunList.h"
#include "CSystemValueMap.h"
#include "DatabaseRecords.h"
#include "GuidHash.h"

#include "Handle.h"
#include "IGnarlObjectIterate2.h"
#include "IRTS.h"

#include <cstdint>
#include <list>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class CSCODescriptor;
class ISerialize;
struct IGnarlDatabase;
struct IGnarlDatabase1;

// One object waiting for its deferred unload.
class CUnloadObject
{
public:
    CUnloadObject(CSCODescriptor* descriptor, DWORD due) : m_pDescriptor(descriptor), m_dwDue(due) {}
    virtual ~CUnloadObject() = default;
    CSCODescriptor* m_pDescriptor;
    DWORD m_dwDue;
};

class CRTS : public CNameResolution, public IGnarlObjectIterate2, public IRTS
{
public:
    // What reading one record into an object gave.
    enum class RecordResult
    {
        Read,    // the record was there and read back
        Absent,  // there is no record (a new object)
        Damaged, // the record is there but does not read back
    };

    CRTS();
    virtual ~CRTS();
    CRTS(const CRTS&) = delete;
    CRTS& operator=(const CRTS&) = delete;

    // --- IRTS ---
    HRESULT Init(const char* baseFolder, const char* plugInFolder, HWND window, HINSTANCE instance,
                 UINT resetMessage) override;
    HRESULT LoadDB(const char* baseDatabase, const char* saveName) override;
    HRESULT SaveDB(const char* saveName) override;
    void CloseDB() override;
    int Uninit() override;
    BOOL IsDBLoaded() override { return m_bDBLoaded; }
    IRTSDebug* GetDebug() override;
    void CreateDebug() override;
    void DeleteDebug() override;
    bool HasDebug() override { return m_pDebug != nullptr; }
    BOOL MergeDB(const char* name) override;
    Handle* CreateObject(Handle* out, const char* className, const char* name, Handle parent) override;
    bool DeleteObject(Handle object, bool unused) override;
    Handle* GetObjectByName(Handle* out, const char* name) override;
    Handle* CopyObject(Handle* out, const Handle& source, const Handle& parent, const char* name) override;
    RtsObjectFactory* GetFactory(int index) override;
    void GetChildren(const Handle& container, GUID* out, int max) override;
    int GetChildCount(const Handle& container) override;
    Handle* GetParent(Handle* out, const Handle& object) override;
    const char* GetName(const Handle& object) override;
    const char* GetClassName(const Handle& object) override;
    const char* GetClassNameByGUID(const CGUID& classGUID) override;
    CGUID* GetClassGUID(CGUID* out, const Handle& object) override;
    bool QueryInterface(const Handle& object, DWORD interfaceId, void** out) override;
    void ReleaseInterface(RtsObject* instance) override;
    bool IsFromLoadedDB(const Handle& object) override;
    bool HasOtherParent(const Handle& parent, const Handle& object) override;
    bool IsActive(const Handle& object) override;
    bool IsLoaded(const Handle& object) override;
    bool IsInRunList(const Handle& object) override;
    bool MoveObject(Handle newParent, Handle object) override;
    void AddToRunList(Handle object) override;
    void Activate(Handle activator, Handle target, bool callActivate, bool wake) override;
    void Deactivate(Handle deactivator, Handle target, bool callDeactivate) override;
    BOOL Start() override;
    void Run(DWORD fixedDelta) override;
    void Stop() override;
    DWORD SetTimeStamp(DWORD stamp) override { return m_dwTimeStamp = stamp; }
    DWORD GetTimeStamp() override { return m_dwTimeStamp; }
    Handle* GetCamera() override { return &m_Camera; }
    void SetCamera(const Handle& camera) override { m_Camera = camera; }
    DWORD GetTime() override { return m_dwGameTime; }
    DWORD GetCollisionTime() override { return m_dwCollisionTime; }
    DWORD GetObjectRunTime() override { return m_dwObjectRunTime; }
    ISystemValue* CreateSystemValue(const GUID& id, DWORD flags, DWORD size) override;
    void RemoveSystemValue(const GUID& id) override;
    ISystemValue* FindSystemValue(const GUID& id) override;
    DWORD GetReferenceCount(const Handle& object) override;
    void Message(int level, const char* source, const char* format, ...) override __attribute__((format(printf, 4, 5)));
    void SetMessageListener(IMessageListener* listener) override { m_pListener = listener; }
    IEingabor* SetInputDevice(IEingabor* device) override { return m_pInputDevice = device; }
    IEingabor* GetInputDevice() override { return m_pInputDevice; }
    HMODULE SetFunctionLibrary(HMODULE library) override { return m_hFunctionLibrary = library; }
    HMODULE GetFunctionLibrary() override { return m_hFunctionLibrary; }
    ISCOFeedback* GetFeedback() override { return m_pFeedback; }
    ISCOFeedback* SetFeedback(ISCOFeedback* feedback) override;
    IDatatypeManager* GetDatatypeManager() override { return m_pDatatypeManager; }
    IDatatypeManager* SetDatatypeManager(IDatatypeManager* manager) override { return m_pDatatypeManager = manager; }
    IAktenhof* GetFileManager() override { return m_pFileManager; }
    IAktenhof* SetFileManager(IAktenhof* manager) override { return m_pFileManager = manager; }
    DWORD* GetFlags(DWORD* out) override;
    DWORD SetFlags(DWORD flags) override { return m_dwFlags = flags; }
    CollSys::CCollSys* GetCollSys() override { return m_pCollSys; }
    HWND GetHWND() override { return m_hWnd; }
    HINSTANCE GetHINSTANCE() override { return m_hInstance; }
    void UnloadPendingObjects() override;
    int PushContext(const char* name) override;
    int PopContext(int length) override;
    const char* GetContext() override;
    bool RenameObject(Handle object, const char* newName) override;
    UINT GetResetMessage() override { return m_uResetMessage; }

    // --- IGnarlObjectIterate2: the database enumeration callback ---
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnRecord(const DBRecordKey* key, DBRecordPos position, DWORD size) override;
    HRESULT OnPass(DWORD) override { return 0; }
    HRESULT OnDone() override { return 0; }

    // --- plug-ins and factories ---
    BOOL LoadPlugIns(const char* plugInFolder);
    BOOL RegisterFactories(HMODULE module);
    // Registers a null-terminated factory array; first registration of a GUID or name wins.
    void RegisterFactoryArray(RtsObjectFactory** factories);
    RtsObjectFactory* FindFactoryByName(const char* className) const;
    RtsObjectFactory* FindFactoryByGUID(const GUID& classGUID) const;

    // --- object directory ---
    CSCODescriptor* FindDescriptor(const GUID& object) const;
    BOOL AddDescriptor(const Handle& object, CSCODescriptor* descriptor);
    bool QueryDescriptor(CSCODescriptor* descriptor, DWORD interfaceId, void** out);
    // The object itself (interface 0), loading it when needed, with one reference; NULL when it
    // cannot be had.
    RtsObject* QueryObject(CSCODescriptor* descriptor);
    Handle* NewObject(Handle* out, RtsObjectFactory* factory, const char* name, const Handle& parent);
    Handle* CreateObjectByClassGUID(Handle* out, const GUID& classGUID, const char* name, const Handle& parent);
    void ScheduleUnload(CSCODescriptor* descriptor);
    void CancelUnload(CSCODescriptor* descriptor);
    BOOL RemoveDescriptor(CSCODescriptor* descriptor);
    const char* GetNameOf(const GUID& object) { return CNameResolution::GetName(&object); }
    int GetDescriptorCount() const { return static_cast<int>(m_Descriptors.size()); }
    std::pmr::memory_resource& GetDescriptorParts() { return m_DescriptorParts; }
    int GetPendingUnloadCount() const { return static_cast<int>(m_Unloads.size()); }

    // --- run list ---
    void WakeUp(CSCODescriptor* descriptor);
    void InsertIntoRunList(CSCODescriptor* descriptor);
    CRunList::iterator RemoveFromRunList(CSCODescriptor* descriptor);
    CRunList::iterator RemoveRunListEntry(CRunList::iterator entry);
    void ActivateDescriptor(const Handle& activator, CSCODescriptor* descriptor, bool callActivate, bool wake);
    void DeactivateDescriptor(const Handle& deactivator, CSCODescriptor* descriptor, bool callDeactivate);
    void SetGameTime(DWORD time) { m_dwGameTime = time; }
    const CRunList& GetRunList() const { return m_RunList; }

    // --- database ---
    // Stores target under the object's record (descriptor: property 37, else 0), or loads it.
    BOOL SerializeRecord(BOOL loading, const Handle& object, ISerialize* target, BOOL descriptor,
                         IGnarlDatabase* database);
    RecordResult LoadRecord(const Handle& object, ISerialize* target, BOOL descriptor);
    BOOL SerializeNames(BOOL loading, ISerialize* nameTable, IGnarlDatabase* database);
    BOOL LoadNames(IGnarlDatabase* database, const DBRecordKey& key, bool* opened);
    BOOL SerializeFactories(BOOL loading);
    BOOL SerializeRunList(BOOL loading);
    IGnarlDatabase* GetDatabase() const { return m_pDatabase; }
    // For tests: a database object in place of the one Init creates (the runtime takes one
    // reference; nullptr releases it).
    void SetDatabase(IGnarlDatabase* database);

    // Where the time of the last SaveDB went, in milliseconds: the server's commit (with its
    // flushes) and the copy of the pair (with its flushes, also counted apart).
    struct SaveTimes
    {
        double records = 0; // storing the objects, descriptors, names and factories
        double commit = 0;
        double copy = 0;
        double copyFlushes = 0;
        double reopen = 0;
    };
    const SaveTimes& GetLastSaveTimes() const { return m_LastSave; }

    // --- system values ---
    BOOL SerializeSystemValues(BOOL loading);

    // --- old databases and merging ---
    // Converts "<save>.oi" into the current pair "<save>.oi2"/"<save>.od2", which it leaves
    // closed; 0 on success. A failed conversion leaves no converted pair and the old file as it
    // was. A conversion does not start inside another one.
    HRESULT ConvertDB(const char* save);
    // Makes a new, empty world under saveName: the pair holding only a new database id, which a
    // world needs to load without a base. Never over an existing file of the pair; not while a
    // database is loaded. 0 on success.
    HRESULT CreateEmptyWorld(const char* saveName);
    bool IsConverting() const { return m_bConverting != FALSE; }
    std::vector<GUID> DescriptorGUIDs() const;

private:
    HRESULT CopyDatabase(const char* target, const char* source);
    // Copies the save into the working pair, which nobody opens after a crash: without the
    // flushes of CopyDatabase.
    HRESULT CopyIntoWork(const char* source);
    // Opens the working pair, whose own writes need not reach the disk before a save copies it.
    HRESULT OpenWork(const char* baseDatabase);
    // Notes that the pair `name` holds exactly what the closed working database holds (nullptr:
    // no pair is known to).
    void NoteSameAsWork(const char* name);
    bool IsSameAsWork(const char* name) const;
    void DeleteDatabase(const char* name);
    // Ends what an interrupted CopyDatabase onto the pair `name` left: completes the pair when
    // its data file was already replaced, otherwise removes the copies.
    void FinishInterruptedCopy(const char* name);
    // Whether SaveDB may write the pair `name`: a pair that does not exist, or one that this
    // runtime loaded from or wrote itself.
    bool MayWriteSave(const char* name) const;
    void NoteOwnSave(const char* name);
    // After a write or commit that failed: nothing is believed stored any more.
    void ForgetStoredRecords();
    void EnterBaseFolder();
    // Writes target's stream under key. With compare, an unchanged record is not written; known
    // holds the record's bytes as the database has them (or is empty) and is kept up to date.
    bool StoreBlock(const DBRecordKey& key, ISerialize* target, bool compare, const Handle* object,
                    StoredBytes* known = nullptr);
    void StoreObject(const Handle& object, CSCODescriptor* descriptor);
    StoredBytes* KnownRecord(const Handle& object, BOOL descriptor);
    struct DescriptorEntry
    {
        GUID guid;
        CSCODescriptor* descriptor;
    };
    // The descriptor map's entries as they are now, in its order.
    std::vector<DescriptorEntry> DescriptorEntries() const;
    void TellObjectsBeforeDelete();
    void UnloadAllObjects();
    HRESULT ConvertOldDatabase(IGnarlDatabase1* old, const char* save);
    bool MergeBlocked();
    void MergeRecords(IGnarlDatabase* second, CNameResolution& names,
                      std::vector<std::unique_ptr<CSCODescriptor>>& kept);
    void AttachAdopted(const std::vector<CSCODescriptor*>& adopted);
    void RunPaused();
    void WalkRunList();
    void AddObjectRef(CSCODescriptor* descriptor);
    const char* ObjectNameForLog(const Handle& object);

    DWORD m_dwTimeStamp = 0;
    LONG m_lCallbackRefs = 0;
    UINT m_uResetMessage = 0;
    DWORD m_dwGameTime = 0;
    DWORD m_dwPrevFrameClock = 0;
    DWORD m_dwLastFrameClock = 0;
    DWORD* m_pdwFrameDelta = nullptr;
    DWORD m_dwCollisionTime = 0;
    DWORD m_dwObjectRunTime = 0;
    BOOL m_bInitialised = FALSE;
    BOOL m_bDBLoaded = FALSE;
    BOOL m_bConverting = FALSE;
    // The first write into the database that failed since its last commit (S_OK: none).
    HRESULT m_hrWriteFailure = S_OK;
    SaveTimes m_LastSave;
    // The saves this runtime loaded from or wrote (native paths): the only existing pairs that
    // SaveDB writes over.
    std::set<std::string> m_OwnSaves;
    // The save (native path) whose pair holds what the working database held when it was last
    // closed, and the files' stamp then; empty when none is known.
    std::string m_SameAsWork;
    std::string m_SameAsWorkStamp;
    // The storage that StoreBlock writes records into, kept from record to record; busy while a
    // store uses it. A member, so that it lives exactly as long as the runtime that the library's
    // exit handler closes.
    CMemStorage m_StoreStorage;
    bool m_StoreStorageBusy = false;
    // The buffer that OnRecord reads each delivered descriptor record into.
    std::vector<BYTE> m_ReadBuffer;
    char m_szSaveName[MAX_PATH] = {};
    char m_szBaseDatabase[MAX_PATH] = {};
    char m_szBaseFolder[MAX_PATH] = {};
    char m_szPlugInFolder[MAX_PATH] = {};
    // The base folder made absolute when Init received it, so that entering it again works from
    // wherever the current folder is by then.
    std::string m_BaseFolderPath;
    // The descriptor map's entries come from a pool of their own, where they lie close together
    // and cost little to make; the pool keeps what a closed world gave back for the next one.
    CBlockPool m_DescriptorPool;
    // What descriptors hold: the nodes of their child lists and their remembered records.
    CBlockPool m_DescriptorParts;
    std::pmr::unordered_map<GUID, CSCODescriptor*, GuidHash> m_Descriptors{&m_DescriptorPool};
    // Counts the descriptors taken out of the map, so that a walk over a copy of its entries can
    // tell whether each is still there.
    std::uint64_t m_DescriptorRemovals = 0;
    // Counts the objects whose references went to zero (each is scheduled for unloading), so
    // that a walk can tell that none was let go meanwhile.
    std::uint64_t m_UnloadsScheduled = 0;
    // While the database closes: the instance of each object that OnBeforeDelete has told.
    std::unordered_map<GUID, const RtsObject*, GuidHash> m_Told;
    std::unordered_map<std::string, RtsObjectFactory*> m_FactoriesByName;
    std::unordered_map<GUID, RtsObjectFactory*, GuidHash> m_FactoriesByGUID;
    CRunList m_RunList;
    std::list<HMODULE> m_PlugIns;
    std::unordered_map<CSCODescriptor*, CUnloadObject> m_Unloads;
    CSystemValueMap m_SystemValues;
    IEingabor* m_pInputDevice = nullptr;
    IAktenhof* m_pFileManager = nullptr;
    IGnarlDatabase* m_pDatabase = nullptr;
    IDatatypeManager* m_pDatatypeManager = nullptr;
    ISCOFeedback* m_pFeedback;
    CollSys::CCollSys* m_pCollSys = nullptr;
    Handle m_Camera;
    CGUID m_LoadedDatabaseGUID;
    DWORD m_dwFlags = 0;
    IMessageListener* m_pListener = nullptr;
    HMODULE m_hFunctionLibrary = nullptr;
    HWND m_hWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CDummySCOFeedback m_DummyFeedback;
    static constexpr DWORD ContextSize = 24576;
    char m_szContext[ContextSize] = {};
    DWORD m_dwContextLength = 0;
    DWORD m_dwPendingPop = 0;
    CRTSDebugDummy m_DebugDummy;
    IRTSDebug* m_pDebug = nullptr;
};
