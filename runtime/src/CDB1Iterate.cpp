/*
 * Converts an old database whose records refer to one another by name into descriptors known by
 * GUID. OnRecord handles one object record at a time and puts the names of its children, parent
 * and level into three maps keyed by the new GUID. LinkObjects has to run after the last record,
 * because a name can only be resolved once its object exists; it ends by linking the levels.
 * ConvertAttributes then walks the linked tree and reads each value from the old database again,
 * with ConvertValue recoding it between the bounds set for that attribute. Most problems are
 * reported through the runtime's Message and cost one record, link or attribute, not the whole
 * run.
 */
#include "CDB1Iterate.h"

#include "CRTS.h"
#include "CSCODescriptor.h"
#include "RuntimeText.h"

#include "Attribute.h"
#include "RtsObject.h"
#include "RtsObjectFactory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The one object that may stand in no container. It also becomes the parent where a stored parent
// name is empty.
const char* const Root = "RtsBaseObject";
const char* const Source = "Corvane:ConvertDB";
// A class name slot of 64 bytes followed by a GUID of 16: 64 + 16 = 80.
constexpr DWORD ObjectRecordSize = 80;
constexpr DWORD NameSize = 64;
constexpr DWORD NotInRunList = 0xFFFFFFFFu;
constexpr DWORD LevelInterface = 7;

// A zero-terminated text from a fixed slot that may lack its terminator.
std::string SlotText(const BYTE* slot, size_t size)
{
    const char* text = reinterpret_cast<const char*>(slot);
    return std::string(text, strnlen(text, size));
}

// These types are stored as a 64-byte object name, so they must be looked up and cannot be copied.
bool IsReference(DATATYPEID type)
{
    return type == DT_HANDLE || type == DT_SCO;
}
// Pointer-holding values meant nothing outside the program that stored them.
bool IsPointer(DATATYPEID type)
{
    return type == DT_STRING || type == static_cast<DATATYPEID>(15);
}
} // namespace

// Compares the GUIDs as raw memory. The maps need only a consistent order, so this one carries no
// meaning of its own.
bool CDB1Iterate::GuidLess::operator()(const GUID& a, const GUID& b) const
{
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

HRESULT CDB1Iterate::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == plat::com::IID_IUnknown || iid == IID_IGnarlObjectIterate)
    {
        AddRef();
        *out = static_cast<IGnarlObjectIterate*>(this);
        return 0;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

bool CDB1Iterate::IsObjectKey(const char* key)
{
    // The colon test keeps out the records that belong to an object: "Door" passes,
    // "Door:Container" does not. Null and empty keys fail as well.
    return key && key[0] && key[0] != '#' && key[0] != '|' && key[0] != '$' && !std::strchr(key, ':');
}

DWORD CDB1Iterate::StoredElementSize(DATATYPEID type, DWORD elementSize)
{
    if (IsReference(type))
        return NameSize;
    if (IsPointer(type))
        return 4;
    return elementSize;
}

// Separates a missing record (found is false) from one that exists but cannot be read (found is
// true, result false). An empty record counts as read. When nothing is found, out keeps its
// earlier content, so callers must test the result before they use the data.
bool CDB1Iterate::ReadOld(const std::string& key, std::vector<BYTE>* out, bool* found)
{
    DWORD size = 0;
    DBRecordPos position{};
    *found = m_pOldDatabase->FindData(key.c_str(), &size, &position) == S_OK;
    if (!*found)
        return false;
    out->assign(size, 0);
    return size == 0 || m_pOldDatabase->ReadData(position, out->data(), size) == S_OK;
}

// A record that is skipped still returns 0; E_FAIL is returned only when neither the stored class
// nor RtsObject has a factory.
HRESULT CDB1Iterate::OnRecord(const char* key, DBRecordPos position, DWORD size)
{
    if (!IsObjectKey(key) || size == 0)
        return 0;
    if (size < ObjectRecordSize)
    {
        m_pRuntime->Message(0, Source, "A deleted SCO '%s' was found", key);
        return 0;
    }
    std::vector<BYTE> record(size);
    if (m_pOldDatabase->ReadData(position, record.data(), size) != S_OK)
        return 0;
    const std::string className = SlotText(record.data(), NameSize);
    RtsObjectFactory* factory = m_pRuntime->FindFactoryByName(className.c_str());
    if (!factory)
    {
        m_pRuntime->Message(2, Source, "Object-Class '%s' doesn't exists, Object will be replaced by an RtsObject",
                            className.c_str());
        factory = m_pRuntime->FindFactoryByName("RtsObject");
        if (!factory)
            return E_FAIL;
    }

    CGUID guid;
    // The qualified call selects the CNameResolution version of this function. A null GUID
    // afterwards means that the name is new.
    m_pRuntime->CNameResolution::GetGUID(&guid, key);
    CSCODescriptor* d = nullptr;
    if (guid.IsNull())
    {
        m_pRuntime->CNameResolution::CreateName(&guid, key);
        d = new CSCODescriptor(guid, factory, m_pRuntime);
        GUID databaseGUID{};
        // The GUID follows the name slot, in bytes 64 to 79. It is copied out because the record
        // is a plain byte buffer.
        std::memcpy(&databaseGUID, record.data() + NameSize, sizeof(databaseGUID));
        d->SetDatabaseGUID(CGUID(databaseGUID));
        if (!m_pRuntime->AddDescriptor(Handle(guid), d))
        {
            // The runtime did not take the descriptor, so it still belongs to this function.
            delete d;
            m_pRuntime->Message(2, Source, "SCODescriptor already '%s' already exists", key);
            return 0;
        }
    }
    else
    {
        // The existing descriptor is used as it is: the class and GUID of this record are not
        // applied to it, but the records read below are.
        m_pRuntime->Message(1, Source, "Name '%s' already exists", key);
        d = m_pRuntime->FindDescriptor(guid.Get());
        if (!d)
            return 0;
    }

    const std::string name = key;
    std::vector<BYTE> data;
    bool found = false;
    // The index operator makes an entry even for an object without children. That matters, because
    // LinkObjects and LinkLevels find the objects to work on by walking this map.
    std::vector<std::string>& children = m_Containers[guid.Get()];
    if (ReadOld(name + ":Container", &data, &found))
    {
        // One 64-byte slot per child. An incomplete last slot is ignored: 150 bytes give two
        // names.
        for (size_t offset = 0; offset + NameSize <= data.size(); offset += NameSize)
            children.push_back(SlotText(data.data() + offset, NameSize));
    }
    if (name != Root && ReadOld(name + ":ParentContainer", &data, &found) && !data.empty())
    {
        const std::string parent = SlotText(data.data(), data.size());
        m_Parents[guid.Get()] = parent.empty() ? Root : parent;
    }
    if (ReadOld(name + ":NextRun", &data, &found) && data.size() >= 4)
    {
        DWORD nextRun = 0;
        std::memcpy(&nextRun, data.data(), 4);
        // Only 0xFFFFFFFF means inactive; every other value, 0 included, makes the object active.
        d->SetActive(nextRun != NotInRunList);
    }
    if (ReadOld(name + ":MyLevel", &data, &found) && !data.empty())
        m_Levels[guid.Get()] = SlotText(data.data(), data.size());

    const Handle object(guid);
    // The parent and children are not linked yet; LinkObjects repeats this call once they are.
    m_pRuntime->SerializeRecord(FALSE, object, d, TRUE, m_pRuntime->GetDatabase());
    // The instance is let go at once, so converted objects do not stay loaded while further
    // records arrive.
    d->CreateInstance(Handle());
    if (d->HasInstance())
        d->ReleaseInstance(false, false);
    return 0;
}

// Turns the remembered names into GUIDs, object by object: first the parent, then the children in
// stored order. A child that cannot be found or inserted is reported and the rest go on.
void CDB1Iterate::LinkObjects()
{
    for (const auto& [guid, children] : m_Containers)
    {
        const Handle object(guid);
        const char* name = Printable(m_pRuntime->GetNameOf(guid));
        CSCODescriptor* d = m_pRuntime->FindDescriptor(guid);
        if (!d)
        {
            m_pRuntime->Message(2, Source, "SCODescriptor of '%s' not found", name);
            continue;
        }
        const auto parent = m_Parents.find(guid);
        if (parent == m_Parents.end())
        {
            m_pRuntime->Message(2, Source, "Parent Object '%s' not found", name);
        }
        else
        {
            Handle parentObject;
            m_pRuntime->GetObjectByName(&parentObject, parent->second.c_str());
            if (parentObject.IsNull())
                m_pRuntime->Message(0, Source, "Parent of Object '%s' is NULL", name);
            // An unresolved parent is reported above and then set as a null GUID.
            d->SetParentGUID(CGUID(parentObject.Get()));
        }
        for (const std::string& childName : children)
        {
            Handle child;
            m_pRuntime->GetObjectByName(&child, childName.c_str());
            if (child.IsNull())
            {
                m_pRuntime->Message(2, Source, "Object '%s' not found", childName.c_str());
                continue;
            }
            SCOPOSITION position = nullptr;
            // With NULL for notify, no container hook is asked about the insertion. A null
            // position coming back means the child was not added.
            if (!*d->InsertChildAfter(&position, nullptr, nullptr, child))
                m_pRuntime->Message(1, Source, "Can not add Object '%s' to Container '%s'", childName.c_str(), name);
        }
        m_pRuntime->SerializeRecord(FALSE, object, d, TRUE, m_pRuntime->GetDatabase());
    }
    LinkLevels();
}

// The level is set on the live object, not on its descriptor, so each object with a remembered
// level is fetched, changed and released before the next one.
void CDB1Iterate::LinkLevels()
{
    for (const auto& entry : m_Containers)
    {
        const auto level = m_Levels.find(entry.first);
        if (level == m_Levels.end())
            continue;
        Handle levelObject;
        m_pRuntime->GetObjectByName(&levelObject, level->second.c_str());
        CSCODescriptor* d = m_pRuntime->FindDescriptor(entry.first);
        if (RtsObject* object = d ? m_pRuntime->QueryObject(d) : nullptr)
        {
            object->SetLevel(levelObject);
            object->ReleaseInterface();
        }
        m_pRuntime->UnloadPendingObjects();
    }
}

// Compares each object with the child lists of all others, so the time grows at least with the
// square of the object count. Passes repeat because deleting a container can leave its children
// unheld: if A holds B and nothing holds A, the first pass deletes A and a later one may find B.
void CDB1Iterate::CheckConsistency()
{
    m_pRuntime->Message(0, "Corvane", "Checking consistency - this will take some time!");
    for (;;)
    {
        std::vector<GUID> orphans;
        const std::vector<GUID> all = m_pRuntime->DescriptorGUIDs();
        for (const GUID& guid : all)
        {
            bool held = false;
            for (const GUID& other : all)
            {
                // An object that lists itself does not count as held.
                CSCODescriptor* container = other == guid ? nullptr : m_pRuntime->FindDescriptor(other);
                if (!container)
                    continue;
                const std::vector<Handle> children = container->GetChildList();
                held = std::any_of(children.begin(), children.end(), [&](const Handle& c) { return c.Get() == guid; });
                if (held)
                    break;
            }
            const char* name = m_pRuntime->GetNameOf(guid);
            if (held || (name && std::strcmp(name, Root) == 0))
                continue;
            m_pRuntime->Message(2, "Corvane", "Object '%s' is not in at least one container, it will be deleted",
                                Printable(name));
            // Deletion waits until the scan is over, so every object in a pass is judged against
            // the same set.
            orphans.push_back(guid);
        }
        if (orphans.empty())
        {
            m_pRuntime->Message(0, "Corvane", "Checking consistency - completed");
            return;
        }
        const int before = m_pRuntime->GetDescriptorCount();
        for (const GUID& guid : orphans)
            m_pRuntime->DeleteObject(Handle(guid), true);
        // A pass that could delete nothing would find the same objects for ever.
        if (m_pRuntime->GetDescriptorCount() >= before)
            return;
        m_pRuntime->Message(0, "Corvane", "Start consistency check again, because errors were found and fixed");
    }
}

// Converts the object first, then its children by recursion. A child that cannot be fetched
// returns an error, which ends the walk at every level above it.
HRESULT CDB1Iterate::ConvertAttributes(Handle object)
{
    CSCODescriptor* d = m_pRuntime->FindDescriptor(object.Get());
    RtsObject* instance = d ? m_pRuntime->QueryObject(d) : nullptr;
    if (!instance)
        return E_NOINTERFACE;
    // Asked now and remembered, because the instance is released before the children are visited.
    const bool isLevel = instance->QueryInterface(LevelInterface, nullptr);
    const std::string name = Printable(m_pRuntime->GetNameOf(object.Get()));
    ConvertObjectAttributes(instance, name.c_str());
    instance->ReleaseInterface();
    m_pRuntime->UnloadPendingObjects();

    for (const Handle& child : d->GetChildList())
    {
        if (m_pRuntime->HasOtherParent(object, child))
            continue;
        const HRESULT hr = ConvertAttributes(child);
        if (hr < 0)
            return hr;
    }

    // A level is marked only after everything below it has been converted, and it must be fetched
    // again for that.
    if (isLevel)
    {
        d = m_pRuntime->FindDescriptor(object.Get());
        if (RtsObject* level = d ? m_pRuntime->QueryObject(d) : nullptr)
        {
            Attribute row{};
            bool found = false;
            // Testing found first keeps the matching row: once it is true, GetAttributeInfo is not
            // called again and cannot overwrite row.
            for (DWORD index = 0; !found && level->GetAttributeInfo(index, &row, nullptr, true); ++index)
                found = std::strcmp(row.name, "ObjectArrayInitialized") == 0;
            bool initialised = true;
            if (found && row.set)
                row.set(level, &initialised);
            else
                m_pRuntime->Message(2, Source,
                                    "Attribut 'ObjectArrayInitialized' of Object '%s' not found in Attribute-Map",
                                    name.c_str());
            level->ReleaseInterface();
        }
        m_pRuntime->UnloadPendingObjects();
    }
    return 0;
}

// Looks up each attribute marked for conversion under "object:attribute", such as "Door:Width".
// Where a step fails, the setter is not called and the object keeps the value it had.
void CDB1Iterate::ConvertObjectAttributes(RtsObject* object, const char* name)
{
    IDatatypeManager* types = m_pRuntime->GetDatatypeManager();
    Attribute row{};
    for (DWORD index = 0; object->GetAttributeInfo(index, &row, nullptr, true); ++index)
    {
        if (!row.convert)
            continue;
        std::vector<BYTE> old;
        bool found = false;
        const bool read = ReadOld(std::string(name) + ":" + row.name, &old, &found);
        if (!found)
        {
            m_pRuntime->Message(2, Source, "Attribut '%s' of Object '%s' not found in old DB", row.name, name);
            continue;
        }
        if (read && old.empty())
            continue;
        DWORD elementSize = 0;
        if (!read || !types || !types->GetTypeInfo(row.type, nullptr, &elementSize, nullptr, nullptr))
        {
            m_pRuntime->Message(2, Source, "Attribut '%s' of Object '%s' not read in old DB", row.name, name);
            continue;
        }
        // Multiplied in 64 bits, since 65536 elements of 65536 bytes would wrap to 0 in a DWORD.
        const unsigned long long newSize = static_cast<unsigned long long>(row.count) * elementSize;
        if (newSize == 0)
        {
            m_pRuntime->Message(1, Source, "Attribut '%s' of Object '%s' has size NULL in new object", row.name, name);
            continue;
        }
        // Kept aligned for values that hold objects (references).
        std::vector<std::max_align_t> storage((newSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        BYTE* converted = reinterpret_cast<BYTE*>(storage.data());
        BYTE* dst = converted;
        BYTE* src = old.data();
        // The end is the exact size, not the rounded-up storage. This call must come before each
        // ConvertValue, as it also clears the cut-short flag of the previous attribute.
        SetBounds(old.data() + old.size(), converted + newSize);
        const DWORD written = ConvertValue(&dst, &src, row.count, row.type);
        if (written == newSize && row.set)
            row.set(object, converted);
        else
            m_pRuntime->Message(2, Source, "Attribut '%s' of Object '%s' has different size in new object", row.name,
                                name);
    }
}

// A type with members is converted member by member through recursion, any other type directly.
// The two cursors move by different amounts: a 4-byte number followed by a pointer takes 4 + 4 old
// bytes, but 4 + 8 new ones if pointers have 8.
DWORD CDB1Iterate::ConvertValue(BYTE** dst, BYTE** src, DWORD count, DATATYPEID type)
{
    IDatatypeManager* types = m_pRuntime->GetDatatypeManager();
    DWORD memberCount = 0;
    DWORD elementSize = 0;
    if (!types || !types->GetTypeInfo(type, &memberCount, &elementSize, nullptr, nullptr))
    {
        m_pRuntime->Message(2, Source, "DatatypeID: %d is unknown", static_cast<int>(type));
        return 0;
    }
    DWORD written = 0;
    const DWORD storedSize = StoredElementSize(type, elementSize);
    for (DWORD i = 0; i < count; ++i)
    {
        if (memberCount > 0)
        {
            DTMEMBER member = types->GetFirstMember(type);
            for (DWORD m = 0; m < memberCount && member; ++m, types->GetNextMember(&member))
            {
                DATATYPEID memberType = DT_NONE;
                DWORD memberItems = 0;
                if (!types->GetMemberInfo(member, &memberType, &memberItems, nullptr))
                {
                    m_pRuntime->Message(2, Source, "Member of DatatypeID: %d is unknown", static_cast<int>(type));
                    continue;
                }
                written += ConvertValue(dst, src, memberItems, memberType);
                // The flag lasts until the next SetBounds, so every enclosing call stops here too.
                if (m_bCutShort)
                    return written;
            }
            continue;
        }
        // A value cut short in the old record, or one that would not fit the new one, ends the
        // conversion of this attribute; the size check then refuses it.
        if (m_bCutShort || !Fits(*src, storedSize, m_pSourceEnd) || !Fits(*dst, elementSize, m_pDestEnd))
        {
            m_bCutShort = true;
            return written;
        }
        if (IsReference(type))
        {
            const std::string name = SlotText(*src, NameSize);
            CGUID guid;
            // An empty name is a valid null reference and passes silently; an unknown name also
            // becomes null, but is reported.
            if (!name.empty())
            {
                Handle found;
                m_pRuntime->GetObjectByName(&found, name.c_str());
                guid = CGUID(found.Get());
                if (guid.IsNull())
                    m_pRuntime->Message(1, Source, "Object '%s' of Attribut is unknown in new DB", name.c_str());
            }
            // A Handle is constructed in place in the raw storage. Otherwise at most 16 GUID bytes
            // are copied, fewer if the element is smaller.
            if (type == DT_HANDLE && elementSize == sizeof(Handle))
                new (*dst) Handle(guid);
            else
                std::memcpy(*dst, &guid.Get(), elementSize < sizeof(GUID) ? elementSize : sizeof(GUID));
        }
        else if (IsPointer(type))
        {
            std::memset(*dst, 0, elementSize);
        }
        else
        {
            std::memcpy(*dst, *src, elementSize);
        }
        *src += storedSize;
        *dst += elementSize;
        // Counts new bytes only, so that the caller can compare the total with the attribute's new
        // size.
        written += elementSize;
    }
    return written;
}
