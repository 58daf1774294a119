// The object directory: descriptors, names, creation, copying, deletion, moving between
// containers, interface access with reference counting, and deferred unloads.
#include "CRTS.h"
#include "CSCODescriptor.h"
#include "ObjectAccess.h"
#include "RecordKeys.h"
#include "RuntimeText.h"

#include "IGnarlDatabase.h"
#include "ISCO_SCOContainer.h"
#include "Interfaces.h"

#include <plat/Clock.h>

#include <vector>

using RecordKeys::DescriptorProperty;
using RecordKeys::ObjectProperty;

// Null means the GUID is not in the directory. The pointer stays owned by the directory and is
// valid until RemoveDescriptor deletes the descriptor, so look it up again after calls that may
// delete objects.
CSCODescriptor* CRTS::FindDescriptor(const GUID& object) const
{
    const auto it = m_Descriptors.find(object);
    return it == m_Descriptors.end() ? nullptr : it->second;
}

// An existing entry is not replaced: for a known GUID the result is FALSE and the directory has
// not taken the passed descriptor.
BOOL CRTS::AddDescriptor(const Handle& object, CSCODescriptor* descriptor)
{
    return m_Descriptors.emplace(object.Get(), descriptor).second ? TRUE : FALSE;
}

// --- lookups ----------------------------------------------------------------------------------

const char* CRTS::GetName(const Handle& object)
{
    return FindDescriptor(object.Get()) ? GetNameOf(object.Get()) : nullptr;
}

// Null covers three cases: an unknown object, a descriptor without a stored class GUID, and a
// class for which no factory is registered.
const char* CRTS::GetClassName(const Handle& object)
{
    const CSCODescriptor* d = FindDescriptor(object.Get());
    if (!d || d->GetStoredClassGUID().IsNull())
        return nullptr;
    return GetClassNameByGUID(d->GetStoredClassGUID());
}

CGUID* CRTS::GetClassGUID(CGUID* out, const Handle& object)
{
    const CSCODescriptor* d = FindDescriptor(object.Get());
    out->Assign(d ? d->GetStoredClassGUID().Get() : GUID{});
    return out;
}

// An empty handle can mean an object without a parent as well as an unknown object.
Handle* CRTS::GetParent(Handle* out, const Handle& object)
{
    const CSCODescriptor* d = FindDescriptor(object.Get());
    *out = d ? Handle(d->GetParentGUID()) : Handle();
    return out;
}

int CRTS::GetChildCount(const Handle& container)
{
    CSCODescriptor* d = FindDescriptor(container.Get());
    return d ? d->GetChildCount() : 0;
}

// Writes at most max GUIDs and does not report how many, so the caller takes the number from
// GetChildCount. Slots past the last child stay untouched.
void CRTS::GetChildren(const Handle& container, GUID* out, int max)
{
    CSCODescriptor* d = FindDescriptor(container.Get());
    if (!d || !out)
        return;
    SCOPOSITION pos = nullptr;
    d->GetFirstChild(&pos);
    for (int i = 0; pos && i < max; ++i)
    {
        Handle child;
        d->GetNextChild(&child, &pos);
        out[i] = child.Get();
    }
}

// An unknown object counts as having another parent. RemoveDescriptor relies on this to skip
// children that have no descriptor.
bool CRTS::HasOtherParent(const Handle& parent, const Handle& object)
{
    const CSCODescriptor* d = FindDescriptor(object.Get());
    return !d || d->GetParentGUID() != parent;
}

bool CRTS::IsActive(const Handle& object)
{
    CSCODescriptor* d = FindDescriptor(object.Get());
    return d && d->IsActive();
}

bool CRTS::IsLoaded(const Handle& object)
{
    const CSCODescriptor* d = FindDescriptor(object.Get());
    return d && d->HasInstance();
}

bool CRTS::IsInRunList(const Handle& object)
{
    CSCODescriptor* d = FindDescriptor(object.Get());
    return d && d->IsInRunList();
}

bool CRTS::IsFromLoadedDB(const Handle& object)
{
    const CSCODescriptor* d = FindDescriptor(object.Get());
    return d && d->GetDatabaseGUID() == m_LoadedDatabaseGUID;
}

DWORD CRTS::GetReferenceCount(const Handle& object)
{
    const CSCODescriptor* d = FindDescriptor(object.Get());
    return d ? d->GetReferenceCount() : 0;
}

Handle* CRTS::GetObjectByName(Handle* out, const char* name)
{
    CGUID guid;
    CNameResolution::GetGUID(&guid, name);
    *out = Handle(guid);
    return out;
}

bool CRTS::RenameObject(Handle object, const char* newName)
{
    return Rename(&object.Get(), newName) != FALSE;
}

// --- interfaces -------------------------------------------------------------------------------

bool CRTS::QueryDescriptor(CSCODescriptor* d, DWORD interfaceId, void** out)
{
    // Cleared before the first check, so that the caller finds null after the early failures
    // below.
    if (out)
        *out = nullptr;
    // Refusing deleted objects also keeps RemoveDescriptor's child loop intact: a child looking
    // for its dying parent's container gets no answer here.
    if (!d || d->IsDeleted())
        return false;
    // Asking for an interface loads the object when it has no instance yet, so even a query made
    // for a log text can cause a load.
    if (!d->HasInstance() && !d->CreateInstance(Handle()))
        return false;
    // A failed first load can leave no instance behind (damaged record).
    RtsObject* instance = d->GetInstance();
    if (!instance)
        return false;
    // The caller now holds an interface, so a pending unload is dropped. A query without an out
    // pointer hands nothing over and leaves the unload standing.
    const bool answered = instance->QueryInterface(interfaceId, out);
    if (answered && out)
        CancelUnload(d);
    return answered;
}

// A null descriptor gives null. A non-null result has to be given back through ReleaseInterface.
RtsObject* CRTS::QueryObject(CSCODescriptor* d)
{
    void* part = nullptr;
    if (!QueryDescriptor(d, ID_ISCO_RtsObject, &part) || !part)
        return nullptr;
    // The void pointer must first become the type that was queried; only the second cast may then
    // step down to RtsObject, with any pointer adjustment that needs.
    return static_cast<RtsObject*>(static_cast<ISCO_RtsObject*>(part));
}

bool CRTS::QueryInterface(const Handle& object, DWORD interfaceId, void** out)
{
    CSCODescriptor* d = FindDescriptor(object.Get());
    if (!d)
    {
        if (out)
            *out = nullptr;
        return false;
    }
    return QueryDescriptor(d, interfaceId, out);
}

// Gives back one reference. When the last one goes, the descriptor decides what becomes of the
// instance, so the caller must not use the pointer afterwards.
void CRTS::ReleaseInterface(RtsObject* instance)
{
    if (!instance)
        return;
    if (ObjectDropRef(instance) > 0)
        return;
    if (CSCODescriptor* d = ObjectDescriptor(instance))
        d->ReleaseInstance(true, true);
}

// --- deferred unloads -------------------------------------------------------------------------

void CRTS::ScheduleUnload(CSCODescriptor* d)
{
    // Counts requests, including those for objects without an instance and those that only move an
    // existing due time.
    ++m_UnloadsScheduled;
    if (!d->HasInstance())
        return;
    // The remainder is 0 to 99, so the delay lies between 10000 and 19900 ms of game time. A clock
    // of 1234567 gives 67, then 167 * 100 = 16700. The spread keeps objects released at different
    // moments from falling due together.
    const DWORD due = m_dwGameTime + (plat::Clock::Milliseconds() % 100 + 100) * 100;
    const auto it = m_Unloads.find(d);
    if (it != m_Unloads.end())
    {
        it->second.m_dwDue = due;
        return;
    }
    m_Unloads.emplace(d, CUnloadObject(d, due));
    d->SetInUnloadMap(true);
}

// The flag on the descriptor mirrors membership in m_Unloads, so entry and flag must change
// together, here as in ScheduleUnload.
void CRTS::CancelUnload(CSCODescriptor* d)
{
    if (!d->IsInUnloadMap())
        return;
    m_Unloads.erase(d);
    d->SetInUnloadMap(false);
}

// Unloads whatever is pending without looking at the due times. The loop ends only if each pass
// takes the front entry out of the map; for a loaded object that has to happen within
// ReleaseInstance.
void CRTS::UnloadPendingObjects()
{
    // Releasing one object can release others (its OnBeforeDelete gives interfaces back), so the
    // map is drained from its front rather than walked.
    while (!m_Unloads.empty())
    {
        CSCODescriptor* d = m_Unloads.begin()->first;
        if (!d->HasInstance())
        {
            CancelUnload(d);
            continue;
        }
        d->ReleaseInstance(false, true);
    }
}

// --- creation ---------------------------------------------------------------------------------

Handle* CRTS::CreateObject(Handle* out, const char* className, const char* name, Handle parent)
{
    RtsObjectFactory* factory = FindFactoryByName(className);
    if (!factory)
    {
        *out = Handle();
        return out;
    }
    return NewObject(out, factory, name, parent);
}

Handle* CRTS::CreateObjectByClassGUID(Handle* out, const GUID& classGUID, const char* name, const Handle& parent)
{
    RtsObjectFactory* factory = FindFactoryByGUID(classGUID);
    if (!factory)
    {
        *out = Handle();
        return out;
    }
    return NewObject(out, factory, name, parent);
}

// Shared end of both creation methods. The result is empty when no name is given.
Handle* CRTS::NewObject(Handle* out, RtsObjectFactory* factory, const char* name, const Handle& parent)
{
    *out = Handle();
    if (!name)
        return out;
    CGUID guid;
    CreateName(&guid, name);
    // No new GUID was made for this name, so the object already bearing it is returned, whatever
    // its class or parent, and nothing is created.
    if (guid.IsNull())
        return GetObjectByName(out, name);
    auto* d = new CSCODescriptor(guid, factory, this);
    // This is the GUID that IsFromLoadedDB compares, so the new object counts as part of the
    // loaded database.
    d->SetDatabaseGUID(m_LoadedDatabaseGUID);
    // Registered before the instance is made, so that lookups by GUID find the object while it is
    // being created.
    AddDescriptor(Handle(guid), d);
    d->CreateInstance(parent);
    SerializeRecord(FALSE, Handle(guid), d, TRUE, m_pDatabase);
    *out = Handle(guid);
    return out;
}

// Creates an object of the source's class under the given parent, then lets the source's own
// instance act on it through OnCopyObject. Source and parent must both be known and a name given,
// otherwise the result is empty.
Handle* CRTS::CopyObject(Handle* out, const Handle& source, const Handle& parent, const char* name)
{
    *out = Handle();
    CSCODescriptor* from = FindDescriptor(source.Get());
    if (!from || !FindDescriptor(parent.Get()) || !name)
        return out;
    Handle copy;
    CreateObjectByClassGUID(&copy, from->GetStoredClassGUID().Get(), name, parent);
    if (RtsObject* object = copy.IsNull() ? nullptr : QueryObject(from))
    {
        object->OnCopyObject(copy);
        ReleaseInterface(object);
    }
    *out = copy;
    return out;
}

// --- deletion ---------------------------------------------------------------------------------

bool CRTS::DeleteObject(Handle object, bool)
{
    if (m_pDatabase)
    {
        const DBRecordKey descriptorKey{DescriptorProperty, object.Get()};
        const DBRecordKey objectKey{ObjectProperty, object.Get()};
        m_pDatabase->DeleteData(&descriptorKey);
        m_pDatabase->DeleteData(&objectKey);
    }
    CSCODescriptor* d = FindDescriptor(object.Get());
    if (!d)
        return false;
    d->StoredObjectRecord().clear();
    d->StoredDescriptorRecord().clear();
    if (d->IsDeleted())
        return true;
    return RemoveDescriptor(d) != FALSE;
}

// Works in two stages. With an instance present the object is only marked, and the descriptor
// lives on until the last reference is given back. Without one, name, children, parent entry,
// unload entry, run list entry and descriptor go in this call.
BOOL CRTS::RemoveDescriptor(CSCODescriptor* d)
{
    if (d->HasInstance())
    {
        d->MarkDeleted();
        // Without references left the object goes at once; its release comes back here.
        if (d->IsUnreferenced())
            d->ReleaseInstance(false, true);
        return TRUE;
    }
    // A copy, because the GUID is still needed for the map while the descriptor is being taken
    // apart.
    const Handle self(d->GetObjectGUID());
    RemoveName(GetNameOf(self.Get()));
    Handle parent;
    GetParent(&parent, self);
    // Must come before the child loop. Each child removed there asks this object for its
    // container, and the mark makes that query fail; otherwise the child would be taken out of the
    // very list being walked.
    d->MarkDeleted();

    for (const Handle& child : d->GetChildList())
    {
        // A child that names another parent by now belongs there and survives.
        if (!HasOtherParent(self, child))
            DeleteObject(child, true);
    }

    if (!parent.IsNull())
    {
        ISCO_SCOContainer* container = nullptr;
        if (QueryInterface(parent, ID_ISCO_SCOContainer, reinterpret_cast<void**>(&container)) && container)
        {
            SCOPOSITION found = container->Find(nullptr, self);
            if (found)
                container->RemoveAt(found);
            else
                Message(1, "RTS", "Error while removing Object, because Object was not found in Parent '%s'",
                        Printable(GetNameOf(parent.Get())));
            container->ReleaseInterface();
        }
    }
    // The unload map and the run list hold plain descriptor pointers, so both entries must be gone
    // before the delete below.
    CancelUnload(d);
    if (d->IsListed())
        m_RunList.erase(d->GetRunListEntry());
    m_Descriptors.erase(self.Get());
    ++m_DescriptorRemovals;
    delete d;
    return TRUE;
}

// --- moving -----------------------------------------------------------------------------------

bool CRTS::MoveObject(Handle newParent, Handle object)
{
    CSCODescriptor* d = FindDescriptor(object.Get());
    CSCODescriptor* target = FindDescriptor(newParent.Get());
    if (!d || !target)
        return false;
    // Already in place: success without touching either child list.
    if (d->GetParentGUID() == newParent)
        return true;
    // An object may never become its own ancestor, whether or not it has a parent now: a cycle
    // would make every later walk up the tree endless.
    if (newParent == object)
        return false;
    // Walks up from the target. With A holding B and B holding C, moving A into C visits B, then
    // A, and is refused. A parent GUID without a descriptor also refuses the move, since the rest
    // of the chain can't be checked. Nothing has been changed up to here.
    for (CGUID up = target->GetParentGUID(); !up.IsNull();)
    {
        if (up == object)
            return false;
        const CSCODescriptor* ancestor = FindDescriptor(up.Get());
        if (!ancestor)
            return false;
        up = ancestor->GetParentGUID();
    }
    const Handle oldParent(d->GetParentGUID());
    if (!oldParent.IsNull())
    {
        CSCODescriptor* old = FindDescriptor(oldParent.Get());
        if (!old)
            return false;
        SCOPOSITION pos = nullptr;
        old->FindChild(&pos, nullptr, object);
        // If the old parent does not list the object, there is nothing to take out and the move
        // goes on.
        if (pos)
        {
            ISCO_SCOContainer* container = nullptr;
            if (!QueryDescriptor(old, ID_ISCO_SCOContainer, reinterpret_cast<void**>(&container)) || !container)
                return false;
            SCOPOSITION next = nullptr;
            old->RemoveChildAt(&next, container, pos);
            container->ReleaseInterface();
        }
    }
    d->SetParentGUID(newParent);
    ISCO_SCOContainer* container = nullptr;
    if (!QueryDescriptor(target, ID_ISCO_SCOContainer, reinterpret_cast<void**>(&container)) || !container)
        return false;
    SCOPOSITION added = nullptr;
    target->InsertChildAfter(&added, container, nullptr, object);
    container->ReleaseInterface();
    return true;
}
