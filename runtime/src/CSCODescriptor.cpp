/*
 * Keeps one object's stored identity, its ordered list of children and the life of its loaded
 * instance. Child positions handed to callers are pointers to list nodes, so a position is valid
 * only while its node exists; the container passed as notify can refuse an insertion, removal or
 * replacement before the list changes. Loading and saving share one stream layout, read through a
 * template for both kinds of source. CreateInstance builds the object, reads its record and calls
 * AfterLoad, and ReleaseInstance goes the other way, either at once or through the runtime's
 * deferred unload.
 */
#include "CSCODescriptor.h"

#include "CRTS.h"
#include "ObjectAccess.h"
#include "RuntimeText.h"
#include "StreamSource.h"

#include "CMemStorage.h"
#include "IClassStorage.h"
#include "ISCOFeedback.h"
#include "ISCO_SCOContainer.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <cstring>
#include <new>

namespace
{
// More children than this in a stored descriptor is damage.
constexpr DWORD MaxStoredChildren = 1u << 20;
} // namespace

// The member initialisers of the two StoredBytes use m_pNodes, so it has to stay declared before
// them in the class.
CSCODescriptor::CSCODescriptor(const CGUID& object, RtsObjectFactory* factory, CRTS* runtime)
    : m_pFactory(factory), m_ObjectGUID(object), m_pRTS(runtime),
      m_pNodes(runtime ? &runtime->GetDescriptorParts() : std::pmr::new_delete_resource())
{
    // The sentinel linked to itself is the empty list. Every node therefore has two real
    // neighbours, and linking or unlinking needs no case for the ends.
    m_Children.next = m_Children.prev = &m_Children;
    if (factory)
        m_ClassGUID.Assign(factory->GetClassGUID());
}

CSCODescriptor::CSCODescriptor(CRTS* runtime)
    : m_pRTS(runtime), m_pNodes(runtime ? &runtime->GetDescriptorParts() : std::pmr::new_delete_resource())
{
    m_Children.next = m_Children.prev = &m_Children;
}

CSCODescriptor::~CSCODescriptor()
{
    // The instance goes first, while the child list of the descriptor it was created with is still
    // intact.
    DestroyInstance();
    FreeChildren();
}

void CSCODescriptor::DestroyInstance()
{
    delete m_pInstance;
    m_pInstance = nullptr;
}

void CSCODescriptor::FreeChildren()
{
    ChildNode* node = m_Children.next;
    while (node != &m_Children)
    {
        // Read before the node is freed, as the link lies in the node itself.
        ChildNode* next = node->next;
        FreeNode(node);
        node = next;
    }
    m_Children.next = m_Children.prev = &m_Children;
}

namespace
{
BYTE* PutValue(BYTE* out, DWORD value)
{
    std::memcpy(out, &value, 4);
    return out + 4;
}
} // namespace

int CSCODescriptor::Serialize(IClassStorage* storage)
{
    if (!storage->IsLoading())
        return Store(storage);
    StorageSource source{storage, {}};
    return Read(source);
}

int CSCODescriptor::ReadStored(CMemBlockReader& reader)
{
    BlockSource source{reader};
    return Read(source);
}

// Returns FALSE at the first value that cannot be read and leaves the fields read so far changed.
// The old children survive a failure in the fixed part, but a failure after that leaves an empty
// or partly filled list. The factory is not set here, only the class GUID.
template <typename Source> int CSCODescriptor::Read(Source& source)
{
    DWORD version = 1;
    if (!source.Value(version) || !source.Guid(m_ObjectGUID) || !source.Guid(m_ClassGUID) ||
        !source.Guid(m_ParentGUID) || !source.Guid(m_DatabaseGUID) || !source.Value(m_dwRunTime) ||
        !source.Value(m_dwCheckTime) || !source.Value(m_iActive))
        return FALSE;
    FreeChildren();
    DWORD count = 0;
    if (!source.Value(count) || count > MaxStoredChildren)
        return FALSE;
    for (DWORD i = 0; i < count; ++i)
    {
        Handle child;
        if (!source.Guid(child))
            return FALSE;
        // Linking before the sentinel appends, so the stored order is kept.
        LinkBefore(&m_Children, child);
    }
    return TRUE;
}

// The whole stream is made first and written at once.
int CSCODescriptor::Store(IClassStorage* storage)
{
    const DWORD count = static_cast<DWORD>(GetChildCount());
    const std::size_t size = StoredSize(count);
    // Room for 8 children, 100 + 8 * 20 = 260 bytes, without a heap allocation; a ninth child
    // makes it 280 and takes the vector.
    BYTE fixed[StoredSize(8)];
    std::vector<BYTE> large;
    BYTE* bytes = fixed;
    if (size > sizeof(fixed))
    {
        large.resize(size);
        bytes = large.data();
    }
    // The order of these writes must match Read, and their sizes must add up to StoredSize:
    // version 4, four GUIDs of 20, three values of 4 and the count of 4 make 100.
    BYTE* out = PutValue(bytes, 1);
    out = m_ObjectGUID.PutStreamForm(out);
    out = m_ClassGUID.PutStreamForm(out);
    out = m_ParentGUID.PutStreamForm(out);
    out = m_DatabaseGUID.PutStreamForm(out);
    out = PutValue(out, m_dwRunTime);
    out = PutValue(out, m_dwCheckTime);
    out = PutValue(out, static_cast<DWORD>(m_iActive));
    out = PutValue(out, count);
    for (ChildNode* node = m_Children.next; node != &m_Children; node = node->next)
        out = node->child.PutStreamForm(out);
    return storage->Write(bytes, static_cast<DWORD>(size)) >= 0 ? TRUE : FALSE;
}

// --- child list -------------------------------------------------------------------------------

CSCODescriptor::ChildNode* CSCODescriptor::FindNode(ChildNode* start, const Handle& child) const
{
    // The search includes start itself and does not wrap round: nodes before start are not seen. A
    // null start means the whole list.
    const ChildNode* sentinel = &m_Children;
    for (ChildNode* node = start ? start : m_Children.next; node != sentinel; node = node->next)
    {
        if (node->child == child)
            return node;
    }
    return nullptr;
}

// Does not look for duplicates; callers that must keep a child unique search first. The sentinel
// as successor puts the node at the end.
CSCODescriptor::ChildNode* CSCODescriptor::LinkBefore(ChildNode* successor, const Handle& child)
{
    void* memory = m_pNodes->allocate(sizeof(ChildNode), alignof(ChildNode));
    auto* node = new (memory) ChildNode{successor, successor->prev, child};
    // The old predecessor is reached through successor->prev, so it must be linked before that
    // pointer is overwritten.
    successor->prev->next = node;
    successor->prev = node;
    return node;
}

void CSCODescriptor::FreeNode(ChildNode* node)
{
    node->~ChildNode();
    m_pNodes->deallocate(node, sizeof(ChildNode), alignof(ChildNode));
}

// Only takes the node out of the chain; its memory stays allocated and its own links stay as they
// were.
void CSCODescriptor::Unlink(ChildNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

int CSCODescriptor::GetChildCount()
{
    int count = 0;
    for (ChildNode* node = m_Children.next; node != &m_Children; node = node->next)
        ++count;
    return count;
}

// Each child goes through RemoveChildAt, so one the container refuses to give up stays in the
// list, and a null notify removes nothing.
void CSCODescriptor::RemoveAllChildren(ISCO_SCOContainer* notify)
{
    ChildNode* node = m_Children.next;
    while (node != &m_Children)
    {
        // Taken first, because a successful removal frees the node.
        ChildNode* next = node->next;
        SCOPOSITION ignored = nullptr;
        RemoveChildAt(&ignored, notify, ToPos(node));
        node = next;
    }
}

SCOPOSITION* CSCODescriptor::GetFirstChild(SCOPOSITION* out)
{
    *out = m_Children.next == &m_Children ? nullptr : ToPos(m_Children.next);
    return out;
}

SCOPOSITION* CSCODescriptor::GetLastChild(SCOPOSITION* out)
{
    *out = m_Children.prev == &m_Children ? nullptr : ToPos(m_Children.prev);
    return out;
}

// A null pos means the end of the list. A child not yet listed needs a container that agrees:
// without notify nothing is inserted and out stays null.
SCOPOSITION* CSCODescriptor::InsertChildBefore(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos,
                                               Handle child)
{
    *out = nullptr;
    if (child.IsNull())
        return out;
    ChildNode* successor = pos ? ToNode(pos) : &m_Children;
    if (ChildNode* present = FindNode(nullptr, child))
    {
        // A child already listed only moves, without asking the container.
        if (present == successor)
        {
            *out = pos;
            return out;
        }
        Unlink(present);
        delete present;
        *out = ToPos(LinkBefore(successor, child));
        return out;
    }
    if (!notify || !notify->OnBeforeInsert(child, pos))
        return out;
    ChildNode* node = LinkBefore(successor, child);
    notify->OnAfterInsert(child, ToPos(node));
    *out = ToPos(node);
    return out;
}

// Unlike InsertChildBefore, this refuses a child already listed instead of moving it, and inserts
// without asking when notify is null. A null pos appends here too.
SCOPOSITION* CSCODescriptor::InsertChildAfter(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos,
                                              Handle child)
{
    *out = nullptr;
    if (child.IsNull() || FindNode(nullptr, child))
        return out;
    ChildNode* successor = pos ? ToNode(pos)->next : &m_Children;
    // The container is told the position the child will stand before, with null for the end, as in
    // InsertChildBefore.
    if (notify && !notify->OnBeforeInsert(child, successor == &m_Children ? nullptr : ToPos(successor)))
        return out;
    ChildNode* node = LinkBefore(successor, child);
    if (notify)
        notify->OnAfterInsert(child, ToPos(node));
    *out = ToPos(node);
    return out;
}

// The handles change places, not the nodes. With A, B, C and pos at B, the list becomes B, A, C:
// pos now holds A, and out is the first node, which holds B. A caller that follows the moved child
// must go on with out. The first child cannot move and gives null.
SCOPOSITION* CSCODescriptor::MoveChildUp(SCOPOSITION* out, SCOPOSITION pos)
{
    *out = nullptr;
    ChildNode* node = ToNode(pos);
    if (!node || node->prev == &m_Children)
        return out;
    ChildNode* neighbour = node->prev;
    std::swap(node->child, neighbour->child);
    // Told after the swap and with the old position, which by now holds the neighbour; 0 stands
    // for up and 1, in MoveChildDown, for down.
    if (m_pInstance)
        static_cast<ISCO_SCOContainer*>(m_pInstance)->OnChildMoved(pos, 0);
    *out = ToPos(neighbour);
    return out;
}

// Mirror of MoveChildUp: the handle is exchanged with the next node's, and the last child gives
// null.
SCOPOSITION* CSCODescriptor::MoveChildDown(SCOPOSITION* out, SCOPOSITION pos)
{
    *out = nullptr;
    ChildNode* node = ToNode(pos);
    if (!node || node->next == &m_Children)
        return out;
    ChildNode* neighbour = node->next;
    std::swap(node->child, neighbour->child);
    if (m_pInstance)
        static_cast<ISCO_SCOContainer*>(m_pInstance)->OnChildMoved(pos, 1);
    *out = ToPos(neighbour);
    return out;
}

// Gives the position after the removed child. Null can mean that the last child was removed as
// well as that nothing was, so it does not tell success from refusal.
SCOPOSITION* CSCODescriptor::RemoveChildAt(SCOPOSITION* out, ISCO_SCOContainer* notify, SCOPOSITION pos)
{
    *out = nullptr;
    ChildNode* node = ToNode(pos);
    if (!node || !notify)
        return out;
    // A copy, since the container is told of the removal after the node is freed.
    const Handle child = node->child;
    if (!notify->OnBeforeRemove(child))
        return out;
    ChildNode* next = node->next;
    Unlink(node);
    FreeNode(node);
    notify->OnAfterRemove(child);
    *out = next == &m_Children ? nullptr : ToPos(next);
    return out;
}

// Gives the child that was replaced, or a null handle when nothing changed. The node is kept, so
// pos stays valid and now names newChild.
Handle* CSCODescriptor::ReplaceChildAt(Handle* out, ISCO_SCOContainer* notify, SCOPOSITION pos, Handle newChild)
{
    *out = Handle();
    ChildNode* node = ToNode(pos);
    if (!node || !notify || !notify->OnBeforeSetAt(newChild, pos))
        return out;
    *out = node->child;
    node->child = newChild;
    return out;
}

Handle* CSCODescriptor::GetChildAt(Handle* out, SCOPOSITION pos)
{
    *out = pos ? ToNode(pos)->child : Handle();
    return out;
}

// Gives the child at pos and moves pos on, so afterwards pos is already one ahead of the result.
// With A, B the first call gives A with pos at B, the second gives B with pos null, which ends the
// walk.
Handle* CSCODescriptor::GetNextChild(Handle* out, SCOPOSITION* pos)
{
    *out = Handle();
    if (!pos || !*pos)
        return out;
    ChildNode* node = ToNode(*pos);
    *out = node->child;
    *pos = node->next == &m_Children ? nullptr : ToPos(node->next);
    return out;
}

Handle* CSCODescriptor::GetPrevChild(Handle* out, SCOPOSITION* pos)
{
    *out = Handle();
    if (!pos || !*pos)
        return out;
    ChildNode* node = ToNode(*pos);
    *out = node->child;
    *pos = node->prev == &m_Children ? nullptr : ToPos(node->prev);
    return out;
}

// A non-null start is itself compared, so a search meant to go on after a match must start at the
// following position.
SCOPOSITION* CSCODescriptor::FindChild(SCOPOSITION* out, SCOPOSITION start, const Handle& child)
{
    *out = ToPos(FindNode(ToNode(start), child));
    return out;
}

Handle* CSCODescriptor::GetParent(Handle* out)
{
    *out = Handle(m_ParentGUID);
    return out;
}

// --- instance ---------------------------------------------------------------------------------

CGUID* CSCODescriptor::GetClassGUID(CGUID* out) const
{
    // Answers from the factory, not from the stored class GUID: a descriptor read from a stream
    // gives an empty GUID here until SetFactory is called.
    out->Assign(m_pFactory ? m_pFactory->GetClassGUID() : GUID{});
    return out;
}

DWORD CSCODescriptor::GetReferenceCount() const
{
    // An object that is not loaded counts as 0, so IsUnreferenced is true for it as well.
    return m_pInstance ? ObjectRefCount(m_pInstance) : 0;
}

const char* CSCODescriptor::GetName() const
{
    return m_pRTS->GetNameOf(m_ObjectGUID);
}

BOOL CSCODescriptor::CreateInstance(const Handle& parent)
{
    // An object already loaded only has its pending unload called off; parent is ignored and the
    // object is not moved.
    if (m_pInstance)
    {
        m_pRTS->CancelUnload(this);
        return TRUE;
    }
    if (m_pFactory)
    {
        try
        {
            CGUID classGUID;
            classGUID.Assign(m_pFactory->GetClassGUID());
            m_pInstance = m_pFactory->New(m_ObjectGUID, classGUID, this);
        }
        catch (...)
        {
            m_pInstance = nullptr;
            m_pRTS->Message(2, "Corvane", "Exception during create instance of Object '%s'", Printable(GetName()));
            return FALSE;
        }
    }
    // Also reached without a factory, since m_pInstance is then still null.
    if (!m_pInstance)
    {
        m_pRTS->Message(2, "Corvane", "Can not create instance of Object '%s'", Printable(GetName()));
        return FALSE;
    }
    // The object holds one reference of its own while it loads, so that nothing it calls
    // unloads it half-made.
    ObjectAddRef(m_pInstance);
    RtsObject* const instance = m_pInstance;
    if (!parent.IsNull())
        m_pRTS->MoveObject(parent, Handle(m_ObjectGUID));

    CRTS::RecordResult read = CRTS::RecordResult::Absent;
    try
    {
        // The flag is not cleared when loading throws, because the instance is then deleted.
        ObjectSetLoading(instance, true);
        read = m_pRTS->LoadRecord(Handle(m_ObjectGUID), instance, FALSE);
        ObjectSetLoading(instance, false);
    }
    catch (...)
    {
        AbandonInstance();
        m_pRTS->Message(2, "Corvane", "Exception during Serialize (loading) of Object '%s'", Printable(GetName()));
        return FALSE;
    }
    if (read == CRTS::RecordResult::Damaged)
    {
        // A record that does not read back would leave a half-read object in the world.
        AbandonInstance();
        return FALSE;
    }
    try
    {
        instance->AfterLoad();
    }
    catch (...)
    {
        AbandonInstance();
        m_pRTS->Message(2, "Corvane", "Exception during Afterload() of Object '%s'", Printable(GetName()));
        return FALSE;
    }
    m_pRTS->GetFeedback()->OnInstanceCreated(GetName());
    // Gives back the reference taken before loading, now that AfterLoad has run.
    m_pRTS->ReleaseInterface(instance);
    return read == CRTS::RecordResult::Read ? TRUE : FALSE;
}

void CSCODescriptor::AbandonInstance()
{
    // An unload scheduled during loading must go too, as no instance is left for it to release.
    DestroyInstance();
    m_pRTS->CancelUnload(this);
}

void CSCODescriptor::ReleaseInstance(bool deferred, bool callOnBeforeDelete)
{
    if (!m_pInstance)
    {
        m_pRTS->CancelUnload(this);
        m_pRTS->Message(1, "RTS", "%06ld Remove Instance of '%s', Instance was already Removed",
                        static_cast<long>(m_pRTS->GetTime()), Printable(GetName()));
        return;
    }
    // A deleted object is never parked: it has nothing to store and is released at once, even when
    // deferred is asked for.
    if (deferred && !m_bDeleted)
    {
        m_pRTS->ScheduleUnload(this);
        return;
    }
    m_pRTS->CancelUnload(this);
    if (!m_bDeleted)
    {
        // BeforeSave and AfterSave run outside the loading flag, which covers only the writing of
        // the record.
        m_pInstance->BeforeSave();
        ObjectSetLoading(m_pInstance, true);
        m_pRTS->SerializeRecord(FALSE, Handle(m_ObjectGUID), m_pInstance, FALSE, m_pRTS->GetDatabase());
        ObjectSetLoading(m_pInstance, false);
        m_pInstance->AfterSave();
    }
    if (callOnBeforeDelete)
        m_pInstance->OnBeforeDelete();
    DestroyInstance();
    m_pRTS->GetFeedback()->OnInstanceReleased(GetName());
    if (m_bDeleted)
        m_pRTS->RemoveDescriptor(this); // destroys this descriptor: nothing may follow
}

std::vector<Handle> CSCODescriptor::GetChildList()
{
    std::vector<Handle> children;
    SCOPOSITION pos = nullptr;
    // GetNextChild sets pos to null after the last child, which ends the loop; an empty list
    // starts with null.
    GetFirstChild(&pos);
    while (pos)
    {
        Handle child;
        GetNextChild(&child, &pos);
        children.push_back(child);
    }
    return children;
}
