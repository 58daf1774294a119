/*
 * Holds one typed script value, either in memory of its own or as a view of memory that belongs to
 * someone else. Small values live inside the object and larger ones on the heap, and Retype lays
 * out both. An attached cell borrows its bytes from another cell or a raw pointer, and the Select
 * methods then narrow that view in place. Element sizes, type names and members come from the
 * datatype manager. m_dwAttachedRoom follows the view and limits what may later be written or
 * selected through it.
 */
#include "CDataHolder.h"

#include "CCompiler.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
DWORD PadTo4(DWORD size)
{
    return (size + 3u) & ~3u;
}
} // namespace

void CDataHolder::Log(const char* format, ...) const
{
    if (!m_pCompiler)
        return;
    char text[CCompiler::LogBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is passed as an argument, so a percent sign inside a script's name is not
    // read as a format.
    m_pCompiler->Log(1, "%s", text);
}

void CDataHolder::FreeHeap()
{
    std::free(m_pData);
}

bool CDataHolder::TypeInfo(DATATYPEID type, DWORD* size, const char** name) const
{
    DWORD elementSize = 0;
    const char* typeName = nullptr;
    if (!m_pManager || !m_pManager->GetTypeInfo(type, nullptr, &elementSize, &typeName, nullptr))
        return false;
    if (size)
        *size = elementSize;
    if (name)
        *name = typeName;
    return true;
}

bool CDataHolder::IsFloatName(const char* name) const
{
    return name && strcasecmp(name, "float") == 0;
}

bool CDataHolder::DescribeType(DATATYPEID type, DWORD* elementSize, bool* isFloat) const
{
    const char* name = nullptr;
    if (!TypeInfo(type, elementSize, &name))
        return false;
    *isFloat = IsFloatName(name);
    return true;
}

bool CDataHolder::SetType(DATATYPEID type, DWORD count, const void* init)
{
    DWORD elementSize = 0;
    bool isFloat = false;
    const bool known = DescribeType(type, &elementSize, &isFloat);
    // An unknown type is laid out with four-byte elements; Retype then records it as DT_UNDEFINED
    // and zeroes the value without looking at init.
    return Retype(type, known, known ? elementSize : 4, isFloat, count, init);
}

// Gives the cell a new type and value. An attached cell keeps its pointer and is written in place,
// while an owning cell lets go of its old memory first. FreeOwned runs before init is read, so
// init must not point into that old memory.
bool CDataHolder::Retype(DATATYPEID type, bool known, DWORD elementSize, bool isFloat, DWORD count, const void* init)
{
    // The product is taken in 64 bits because a large count could wrap to a small size: 0x40000001
    // elements of 4 bytes would come out as 4 in 32 bits.
    const unsigned long long bytes = static_cast<unsigned long long>(elementSize) * count;
    if (bytes > MaxByteSize)
    {
        Log("Error: Run: Value of %u elements too large\n", count);
        return false;
    }
    const DWORD byteSize = static_cast<DWORD>(bytes);
    if (m_bAttached)
    {
        // The memory is someone else's: a value must fit what it was attached to.
        if (!known || byteSize > m_dwAttachedRoom)
        {
            Log("Error: Run: Value does not fit the attached memory\n");
            return false;
        }
    }
    else
    {
        FreeOwned();
        // The room is rounded up to four bytes and is at least four, so an empty value still has
        // memory: 0 gives 4, and 6 gives 8.
        const DWORD room = PadTo4(byteSize) ? PadTo4(byteSize) : 4;
        if (room <= InlineSize)
        {
            // Zeroed past the value here, the value itself below.
            if (room > byteSize)
                std::memset(m_inline + byteSize, 0, room - byteSize);
            m_pData = m_inline;
        }
        else
            m_pData = std::calloc(1, room);
        if (!m_pData)
            return false;
    }
    m_type = known ? type : DT_UNDEFINED;
    m_dwElementSize = elementSize;
    m_dwByteSize = byteSize;
    m_dwCount = count;
    m_pDataAddress = m_pData;
    m_bFloat = known && isFloat ? 1 : 0;
    // A known type leaves the interface id alone here, because SetTypeByName fills it in just
    // before it calls SetType.
    if (!known)
        m_iInterfaceType = -1;
    if (init && known)
    {
        if (byteSize == 4)
            std::memcpy(m_pData, init, 4);
        else
            std::memcpy(m_pData, init, byteSize);
    }
    else if (byteSize == 4)
        std::memset(m_pData, 0, 4);
    else
        std::memset(m_pData, 0, byteSize);
    return true;
}

// A name that is no datatype is tried as an interface. The cell then becomes a PTR, and
// m_iInterfaceType takes what the manager reports for that interface.
bool CDataHolder::SetTypeByName(const char* typeName, DWORD count, const void* init)
{
    if (!m_pManager || !typeName)
        return false;
    DATATYPEID id = m_pManager->GetTypeId(typeName);
    if (id == DT_UNDEFINED)
    {
        const int interfaceId = m_pManager->FindInterface(typeName);
        if (interfaceId == -1)
            return false;
        if (!m_pManager->GetInterfaceInfo(interfaceId, &m_iInterfaceType, nullptr, nullptr))
            return false;
        id = m_pManager->GetTypeId("PTR");
        if (id == DT_UNDEFINED)
            return false;
    }
    return SetType(id, count, init);
}

// Values of two or four bytes are judged by their first two bytes, all others by their first byte.
// On a little-endian machine a four-byte 65536 thus counts as false and 65537 as true. A cell
// without data or with no bytes is false.
bool CDataHolder::IsTrue() const
{
    if (!m_pData || m_dwByteSize == 0)
        return false;
    if (m_dwByteSize == 2 || m_dwByteSize == 4)
    {
        unsigned short low = 0;
        std::memcpy(&low, m_pData, sizeof low);
        return low != 0;
    }
    return *static_cast<const unsigned char*>(m_pData) != 0;
}

int CDataHolder::FloatFlagOf(const CDataHolder* other) const
{
    // The other cell worked its flag out for the same type; asked again only when another
    // manager answers for it.
    if (other->m_pManager == m_pManager)
        return other->m_type == DT_UNDEFINED ? 0 : other->m_bFloat;
    const char* name = nullptr;
    return TypeInfo(m_type, nullptr, &name) && IsFloatName(name) ? 1 : 0;
}

// Makes this cell a view of the other's memory without copying the value, so a later write through
// it changes the other's bytes. The other cell must keep its memory for as long as the view is
// used.
bool CDataHolder::Attach(CDataHolder* other)
{
    if (m_bAttached)
    {
        Log("InternalError: Run: DataHolder already attached\n");
        return false;
    }
    if (!other)
        return false;
    FreeOwned();
    m_bAttached = 1;
    m_pData = other->m_pData;
    m_pDataAddress = other->m_pDataAddress;
    m_type = other->m_type;
    m_dwCount = other->m_dwCount;
    m_dwElementSize = other->m_dwElementSize;
    m_dwByteSize = other->m_dwByteSize;
    // A view of a view inherits the room that is left, which may be more than the other's current
    // value takes up.
    m_dwAttachedRoom = other->m_bAttached ? other->m_dwAttachedRoom : other->m_dwByteSize;
    m_iInterfaceType = other->m_iInterfaceType;
    m_bFloat = FloatFlagOf(other);
    return true;
}

// The room is exactly the element size times count, so the caller answers for data having that
// many bytes.
bool CDataHolder::AttachRaw(DATATYPEID type, DWORD count, void* data)
{
    if (m_bAttached)
    {
        Log("InternalError: Run: DataHolder already attached");
        return false;
    }
    DWORD elementSize = 0;
    const char* name = nullptr;
    if (!TypeInfo(type, &elementSize, &name))
    {
        Log("Error: Run: Try to attach unknown Datatype");
        return false;
    }
    const unsigned long long bytes = static_cast<unsigned long long>(elementSize) * count;
    if (bytes > MaxByteSize)
        return false;
    Clear();
    m_dwElementSize = elementSize;
    m_dwByteSize = static_cast<DWORD>(bytes);
    m_dwAttachedRoom = m_dwByteSize;
    m_type = type;
    m_pData = data;
    m_pDataAddress = data;
    m_dwCount = count;
    m_bFloat = IsFloatName(name) ? 1 : 0;
    m_bAttached = 1;
    return true;
}

bool CDataHolder::AttachElement(CDataHolder* other, DWORD index)
{
    if (m_bAttached)
    {
        Log("InternalError: Run: DataHolder already attached");
        return false;
    }
    if (!other)
        return false;
    if (index >= other->m_dwCount)
    {
        Log("Error: Run: ArrayIndex %d out of Range (<%d)", static_cast<int>(index),
            static_cast<int>(other->m_dwCount));
        return false;
    }
    Clear();
    m_type = other->m_type;
    // The room is a single element, so a value written through this view cannot spill into the
    // next one.
    m_dwElementSize = m_dwByteSize = m_dwAttachedRoom = other->m_dwElementSize;
    m_dwCount = 1;
    m_bFloat = FloatFlagOf(other);
    // With 4-byte elements, index 3 points 12 bytes past the start.
    m_pData = static_cast<BYTE*>(other->m_pData) + static_cast<size_t>(other->m_dwElementSize) * index;
    m_pDataAddress = m_pData;
    m_bAttached = 1;
    return true;
}

bool CDataHolder::SelectIndex(DWORD index)
{
    if (!m_bAttached)
    {
        Log("InternalError: Run: DataHolder not attached\n");
        return false;
    }
    if (index >= m_dwCount)
    {
        Log("Error: Run: ArrayIndex %d out of Range (<%d)\n", static_cast<int>(index), static_cast<int>(m_dwCount));
        return false;
    }
    const DWORD offset = m_dwElementSize * index;
    m_pData = static_cast<BYTE*>(m_pData) + offset;
    m_pDataAddress = m_pData;
    // The room shrinks by the bytes skipped: from 20 bytes, choosing index 2 of 4-byte elements
    // leaves 12.
    m_dwAttachedRoom -= offset;
    m_dwCount = 1;
    m_dwByteSize = m_dwElementSize;
    return true;
}

// Walks the members of the cell's type in order and adds up the bytes of those it passes, with no
// padding between them. After a 4-byte member and one of six single bytes, the next stands at
// offset 10. A name that is not there still returns true; place->found tells the two outcomes
// apart.
bool CDataHolder::FindMember(const char* member, MemberPlace* place)
{
    if (!m_bAttached)
    {
        Log("InternalError: Run: DataHolder not attached\n");
        return false;
    }
    m_bFloat = 0;
    if (!m_pManager || !member)
        return false;
    DTMEMBER current = m_pManager->GetFirstMember(m_type);
    while (current)
    {
        DATATYPEID memberType = DT_UNDEFINED;
        DWORD memberCount = 0;
        const char* memberName = nullptr;
        if (!m_pManager->GetMemberInfo(current, &memberType, &memberCount, &memberName))
            return false;
        DWORD memberSize = 0;
        const char* typeName = nullptr;
        if (!m_pManager->GetTypeInfo(memberType, nullptr, &memberSize, &typeName, nullptr))
            return false;
        if (memberName && std::strcmp(memberName, member) == 0)
        {
            place->type = memberType;
            place->size = memberSize;
            place->count = memberCount;
            place->isFloat = IsFloatName(typeName);
            place->found = true;
            return true;
        }
        place->offset += memberSize * memberCount;
        m_pManager->GetNextMember(&current);
    }
    return true;
}

// Selects a whole member, with all its elements if it is an array. An unknown name fails without a
// message, while SelectMemberAt logs it.
bool CDataHolder::SelectMember(const char* member)
{
    MemberPlace place;
    if (!FindMember(member, &place) || !place.found)
        return false;
    const unsigned long long end =
        static_cast<unsigned long long>(place.offset) + static_cast<unsigned long long>(place.size) * place.count;
    // A member at offset 10 with two elements of 4 bytes ends at 18, so it needs 18 bytes of room.
    if (end > m_dwAttachedRoom)
        return false;
    m_bFloat = place.isFloat ? 1 : 0;
    m_pData = static_cast<BYTE*>(m_pData) + place.offset;
    m_pDataAddress = m_pData;
    m_dwAttachedRoom -= place.offset;
    m_type = place.type;
    m_dwElementSize = place.size;
    m_dwCount = place.count;
    m_dwByteSize = place.size * place.count;
    return true;
}

bool CDataHolder::SelectMemberAt(const char* member, DWORD index)
{
    MemberPlace place;
    if (!FindMember(member, &place))
        return false;
    if (!place.found)
    {
        Log("Error: Run: Datatype-Member '%s' not found\n", member);
        return false;
    }
    const int signedIndex = static_cast<int>(index);
    // A negative script index arrives as a very large DWORD; the signed test refuses it whatever
    // the count is.
    if (signedIndex < 0 || index >= place.count)
    {
        Log("Error: Run: ArrayIndex %d out of Range (<%d)\n", signedIndex, static_cast<int>(place.count));
        return false;
    }
    const unsigned long long start =
        static_cast<unsigned long long>(place.offset) + static_cast<unsigned long long>(place.size) * index;
    // Element 2 of a 4-byte member at offset 8 starts at 16, so 20 bytes of room are needed.
    if (start + place.size > m_dwAttachedRoom)
        return false;
    m_bFloat = place.isFloat ? 1 : 0;
    m_pData = static_cast<BYTE*>(m_pData) + start;
    m_pDataAddress = m_pData;
    m_dwAttachedRoom -= static_cast<DWORD>(start);
    m_type = place.type;
    m_dwElementSize = m_dwByteSize = place.size;
    m_dwCount = 1;
    return true;
}
