/*
 * Keeps a slave's masters in a fixed array used as a stack, where entry m_iCount - 1 is the
 * current master. Lock pushes, Unlock removes and closes the gap, and the accessors copy the same
 * array, count and top through untyped pointers. Slots at and above m_iCount are kept zero by each
 * method that changes the array or the count. SetMasterStack clears whatever lies above the
 * present count, so a caller that sets both must set the size first.
 */
#include "CSlave.h"

#include <IClassStorage.h>

#include <cstdint>
#include <cstring>

namespace
{
// An all-zero tagSCO means no master; GetCurrentMaster returns the same value for an empty stack,
// so it may not be locked.
bool IsNull(const tagSCO& sco)
{
    static const tagSCO s_null{};
    return std::memcmp(&sco, &s_null, sizeof(tagSCO)) == 0;
}

bool Same(const tagSCO& a, const tagSCO& b)
{
    return std::memcmp(&a, &b, sizeof(tagSCO)) == 0;
}
} // namespace

CSlave::CSlave() : m_aMasters{}, m_iCount(0) {}

CSlave::CSlave(const CSlave& other) : ISCO_Slave2(other), m_aMasters{}, m_iCount(other.m_iCount)
{
    std::memcpy(m_aMasters, other.m_aMasters, sizeof(m_aMasters));
}

CSlave& CSlave::operator=(const CSlave& other)
{
    if (this != &other)
    {
        std::memcpy(m_aMasters, other.m_aMasters, sizeof(m_aMasters));
        m_iCount = other.m_iCount;
    }
    return *this;
}

CSlave::~CSlave() = default;

bool CSlave::Lock(const tagSCO& master)
{
    if (IsNull(master))
        return false;
    // Locks are not counted: a repeat by the top master adds no entry. Only the top is compared,
    // so locks by 1, 2, 1 make three entries.
    if (m_iCount > 0 && Same(m_aMasters[m_iCount - 1], master))
        return true;
    // Tested after the repeat, so the top master of a full stack still gets true.
    if (m_iCount >= MaxMasters)
        return false;
    m_aMasters[m_iCount++] = master;
    return true;
}

tagSCO CSlave::GetCurrentMaster() const
{
    return m_iCount > 0 ? m_aMasters[m_iCount - 1] : tagSCO{};
}

bool CSlave::Unlock(const tagSCO& master)
{
    // The current master hands the slave down to the one below it. A master further down gives
    // up its place: every entry of it leaves the stack, so that the slave never falls back to a
    // master that no longer commands it; the current master keeps the slave.
    if (IsNull(master))
        return false;
    // Compacts in place: with 1, 2, 3 and master 2, entry 3 moves to index 1 and kept ends at 2.
    // kept never passes i, so no unread entry is overwritten.
    int kept = 0;
    for (int i = 0; i < m_iCount; ++i)
        if (!Same(m_aMasters[i], master))
            m_aMasters[kept++] = m_aMasters[i];
    const bool found = kept != m_iCount;
    for (int i = kept; i < m_iCount; ++i)
        m_aMasters[i] = tagSCO{};
    m_iCount = kept;
    return found;
}

bool CSlave::GetMasterStack(void* value)
{
    if (!value)
        return false;
    std::memcpy(value, m_aMasters, sizeof(m_aMasters));
    return true;
}

bool CSlave::SetMasterStack(void* value)
{
    if (!value)
        return false;
    // Reads MaxMasters entries whatever the count is, so value must point to a whole array.
    std::memcpy(m_aMasters, value, sizeof(m_aMasters));
    // Entries above the count stay zero, so that the stored form and the copy agree.
    for (int i = m_iCount; i < MaxMasters; ++i)
        m_aMasters[i] = tagSCO{};
    return true;
}

bool CSlave::GetMasterStackSize(void* value)
{
    if (!value)
        return false;
    std::memcpy(value, &m_iCount, sizeof(m_iCount));
    return true;
}

bool CSlave::SetMasterStackSize(void* value)
{
    if (!value)
        return false;
    int count = 0;
    std::memcpy(&count, value, sizeof(count));
    if (count < 0 || count > MaxMasters)
        return false;
    for (int i = count; i < MaxMasters; ++i)
        m_aMasters[i] = tagSCO{};
    m_iCount = count;
    return true;
}

bool CSlave::GetStackTop(void* value)
{
    if (!value)
        return false;
    const tagSCO top = GetCurrentMaster();
    std::memcpy(value, &top, sizeof(top));
    return true;
}

bool CSlave::SetStackTop(void* value)
{
    if (!value)
        return false;
    tagSCO top;
    std::memcpy(&top, value, sizeof(top));
    // On an empty stack this is an ordinary Lock; otherwise the top is replaced, the count stays
    // and the old top is not kept beneath.
    if (m_iCount == 0)
        return Lock(top);
    if (IsNull(top))
        return false;
    m_aMasters[m_iCount - 1] = top;
    return true;
}

// The stored form is a version, a count and that many entries, bottom first. Returns 1 on success
// and 0 on failure.
int CSlave::SerializeMasterStack(IClassStorage* storage)
{
    if (!storage)
        return 0;
    if (!storage->IsLoading())
    {
        const std::int32_t version = StoredVersion;
        const std::uint32_t count = static_cast<std::uint32_t>(m_iCount);
        if (FAILED(storage->Write(&version, sizeof(version))) || FAILED(storage->Write(&count, sizeof(count))))
            return 0;
        if (count && FAILED(storage->Write(m_aMasters, count * sizeof(tagSCO))))
            return 0;
        return 1;
    }
    // Cleared before anything is read, so a failed load leaves the slave without a master instead
    // of with its old stack.
    std::memset(m_aMasters, 0, sizeof(m_aMasters));
    m_iCount = 0;
    std::int32_t version = 0;
    std::uint32_t count = 0;
    if (FAILED(storage->Read(&version, sizeof(version))) || version != StoredVersion)
        return 0;
    // The bound keeps the next read inside m_aMasters; a negative count would appear as a huge
    // unsigned one and is refused too.
    if (FAILED(storage->Read(&count, sizeof(count))) || count > static_cast<std::uint32_t>(MaxMasters))
        return 0;
    if (count && FAILED(storage->Read(m_aMasters, count * sizeof(tagSCO))))
    {
        // A failed read may already have filled some entries.
        std::memset(m_aMasters, 0, sizeof(m_aMasters));
        return 0;
    }
    m_iCount = static_cast<int>(count);
    return 1;
}
