// CSCODescriptor: the runtime's record of one object of the world, whether or not the object is
// loaded: identity and class, its place in the container tree, its run-list times, the active
// and deleted flags. It loads the instance on demand and stores it again when it is released.
// Stored as the database record {37, object GUID}.
#pragma once

#include "DatabaseRecords.h"
#include "Handle.h"
#include "ISCODescriptor.h"
#include "ISerialize.h"

#include <cstddef>
#include <list>
#include <memory_resource>
#include <vector>

class CMemBlockReader;
class CRTS;
class RtsObject;
class RtsObjectFactory;

class CSCODescriptor : public ISerialize, public ISCODescriptor
{
public:
    static constexpr DWORD NotInRunList = 0xFFFFFFFFu;

    // A new object of the factory's class.
    CSCODescriptor(const CGUID& object, RtsObjectFactory* factory, CRTS* runtime);
    // The empty form into which a stored descriptor is read.
    explicit CSCODescriptor(CRTS* runtime);
    // Deletes a loaded instance without storing it.
    virtual ~CSCODescriptor();
    CSCODescriptor(const CSCODescriptor&) = delete;
    CSCODescriptor& operator=(const CSCODescriptor&) = delete;

    // 100 bytes and 20 per child: version, object, class, parent and database GUIDs, run time,
    // check time, active, child count, the children.
    int Serialize(IClassStorage* storage) override;
    // Reads the stream from a record's block in place, with the result Serialize gives on a
    // memory storage opened on that block.
    int ReadStored(CMemBlockReader& reader);
    static constexpr std::size_t StoredSize(DWORD children) { return 100 + 20 * std::size_t(children); }

    // ISCODescriptor
    int GetChildCount() override;
    void RemoveAllChildren(ISCO_SCOContainer* notify) override;
    SCOPOSITION* GetFirstChild(SCOPOSITION* out) override;
    SCOPOSITION* GetLastChild(SCOPOSITION* out) override;
    SCOPOSITION* InsertChildBefore(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle child) override;
    SCOPOSITION* InsertChildAfter(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle child) override;
    SCOPOSITION* MoveChildUp(SCOPOSITION* out, SCOPOSITION pos) override;
    SCOPOSITION* MoveChildDown(SCOPOSITION* out, SCOPOSITION pos) override;
    SCOPOSITION* RemoveChildAt(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos) override;
    Handle* ReplaceChildAt(Handle* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle newChild) override;
    Handle* GetChildAt(Handle* out, SCOPOSITION pos) override;
    Handle* GetNextChild(Handle* out, SCOPOSITION* pos) override;
    Handle* GetPrevChild(Handle* out, SCOPOSITION* pos) override;
    SCOPOSITION* FindChild(SCOPOSITION* out, SCOPOSITION start, const Handle& child) override;
    Handle* GetParent(Handle* out) override;
    // The children in list order, as a copy that stays valid while the list changes.
    std::vector<Handle> GetChildList();
    bool IsInRunList() override { return m_dwRunTime != NotInRunList; }
    int IsActive() override { return m_iActive; }
    bool IsDeleted() override { return m_bDeleted != FALSE; }
    // Deferred: parks a loaded object in the runtime's deferred-unload map. Otherwise stores it
    // (unless deleted), optionally calls OnBeforeDelete and deletes it. A deleted descriptor is
    // then removed from the world and destroyed: the caller must not touch it afterwards.
    void ReleaseInstance(bool deferred, bool callOnBeforeDelete) override;

    // Loads the object (its record, then AfterLoad), placing it under parent when that is not
    // null. 1 when the object is loaded and its record was read; 0 otherwise (an object whose
    // record is missing stays loaded; one whose record is damaged is not kept).
    BOOL CreateInstance(const Handle& parent);
    CGUID* GetClassGUID(CGUID* out) const;
    bool HasInstance() const { return m_pInstance != nullptr; }
    RtsObject* GetInstance() const { return m_pInstance; }
    DWORD GetReferenceCount() const;
    bool IsUnreferenced() const { return GetReferenceCount() == 0; }
    void MarkDeleted() { m_bDeleted = TRUE; }
    DWORD GetRunTime() const { return m_dwRunTime; }
    void SetRunTime(DWORD time) { m_dwRunTime = time; }
    DWORD GetCheckTime() const { return m_dwCheckTime; }
    void SetCheckTime(DWORD time) { m_dwCheckTime = time; }
    void SetActive(bool active) { m_iActive = active ? 1 : 0; }
    const char* GetName() const;

    RtsObjectFactory* GetFactory() const { return m_pFactory; }
    void SetFactory(RtsObjectFactory* factory) { m_pFactory = factory; }
    const CGUID& GetObjectGUID() const { return m_ObjectGUID; }
    const CGUID& GetStoredClassGUID() const { return m_ClassGUID; }
    const CGUID& GetParentGUID() const { return m_ParentGUID; }
    void SetParentGUID(const CGUID& parent) { m_ParentGUID = parent; }
    const CGUID& GetDatabaseGUID() const { return m_DatabaseGUID; }
    void SetDatabaseGUID(const CGUID& db) { m_DatabaseGUID = db; }
    bool IsInUnloadMap() const { return m_bInUnloadMap != FALSE; }
    void SetInUnloadMap(bool in) { m_bInUnloadMap = in ? TRUE : FALSE; }
    // Kept by the run list: whether this descriptor is one of its entries, its entry there (so
    // that it leaves the list without a search), and the run priority it was entered with
    // (priorities are compared only on insertion).
    using RunListEntry = std::list<CSCODescriptor*>::iterator;
    bool IsListed() const { return m_bListed; }
    void SetListed(RunListEntry entry, int priority)
    {
        m_bListed = true;
        m_RunListEntry = entry;
        m_iListedPriority = priority;
    }
    void SetUnlisted()
    {
        m_bListed = false;
        m_RunListEntry = {};
        m_iListedPriority = 0;
    }
    RunListEntry GetRunListEntry() const { return m_RunListEntry; }
    int GetListedPriority() const { return m_iListedPriority; }
    // The bytes of this object's records as the database holds them, when known (empty when not
    // known), so that a save can tell an unchanged record without reading it back.
    StoredBytes& StoredObjectRecord() { return m_StoredObject; }
    StoredBytes& StoredDescriptorRecord() { return m_StoredDescriptor; }
    // Asks the processor to fetch what storing this descriptor and its object will read: a walk
    // that knows its next descriptors asks ahead, so that it need not wait for each in turn.
    static void PrefetchDescriptor(const CSCODescriptor* d)
    {
        for (std::size_t line = 0; line < sizeof(CSCODescriptor); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(d) + line);
    }
    void PrefetchForStore() const
    {
        for (std::size_t line = 0; line < 256; line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(m_pInstance) + line);
        __builtin_prefetch(m_StoredObject.data());
        __builtin_prefetch(m_StoredDescriptor.data());
    }

private:
    struct ChildNode
    {
        ChildNode* next;
        ChildNode* prev;
        Handle child;
    };

    static SCOPOSITION ToPos(ChildNode* node) { return reinterpret_cast<SCOPOSITION>(node); }
    ChildNode* ToNode(SCOPOSITION pos) const { return reinterpret_cast<ChildNode*>(pos); }
    ChildNode* FindNode(ChildNode* start, const Handle& child) const;
    ChildNode* LinkBefore(ChildNode* successor, const Handle& child);
    static void Unlink(ChildNode* node);
    void FreeNode(ChildNode* node);
    void FreeChildren();
    void DestroyInstance();
    // Drops a half-made instance without storing it.
    void AbandonInstance();
    template <typename Source> int Read(Source& source);
    int Store(IClassStorage* storage);

    RtsObjectFactory* m_pFactory = nullptr;
    RtsObject* m_pInstance = nullptr;
    CGUID m_ObjectGUID;
    CGUID m_ClassGUID;
    CGUID m_ParentGUID;
    CGUID m_DatabaseGUID;
    ChildNode m_Children;
    BOOL m_bDeleted = FALSE;
    DWORD m_dwRunTime = NotInRunList;
    DWORD m_dwCheckTime = 0;
    int m_iActive = 0;
    BOOL m_bInUnloadMap = FALSE;
    CRTS* m_pRTS;
    // Where the list's nodes and the remembered records come from: the runtime's pool, or the
    // heap without a runtime.
    std::pmr::memory_resource* m_pNodes;
    bool m_bListed = false;
    RunListEntry m_RunListEntry{};
    int m_iListedPriority = 0;
    StoredBytes m_StoredObject{m_pNodes};
    StoredBytes m_StoredDescriptor{m_pNodes};
};
