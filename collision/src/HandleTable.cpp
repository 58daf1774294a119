/*
 * Hands out small integer handles for pointers. A slot holds the caller's pointer while its handle
 * is in use and the next free handle otherwise, so the free list needs no memory of its own;
 * m_inUse tells the two apart. Add takes the head of that list, Remove puts the handle back there,
 * and Grow extends the table when the list runs out. The pointers stay the caller's to release.
 */
#include "HandleTable.h"

#include <cstdlib>
#include <cstring>

namespace DataTypes
{

CHandleTable::CHandleTable(int growthStep) : m_growthStep(growthStep > 0 ? growthStep : 256)
{
    m_inUse.Reserve(m_growthStep);
}

CHandleTable::~CHandleTable()
{
    std::free(m_slots);
}

bool CHandleTable::Grow()
{
    const int count = m_capacity + m_growthStep;
    // Both allocations come before any change to the slots or the list, so a failure leaves
    // existing handles valid.
    if (!m_inUse.Reserve(count))
        return false;
    auto* slots = static_cast<std::intptr_t*>(std::realloc(m_slots, sizeof(std::intptr_t) * count));
    if (!slots)
        return false;
    std::memset(slots + m_capacity, 0, sizeof(std::intptr_t) * (count - m_capacity));
    m_slots = slots;
    m_slotCount = count;
    // Released from the highest down, so that they come out in ascending order.
    for (int h = count - 1; h >= m_capacity; --h)
        PushFree(h);
    m_capacity = count;
    return true;
}

void CHandleTable::PushFree(int h)
{
    m_slots[h] = m_freeHead;
    if (m_freeHead < 0)
        m_freeTail = h;
    m_freeHead = h;
}

int CHandleTable::Add(void* value)
{
    if (m_freeHead < 0 && !Grow())
        return -1;
    const int h = m_freeHead;
    m_freeHead = static_cast<std::int32_t>(m_slots[h]);
    if (m_freeHead < 0)
        m_freeTail = -1;
    m_inUse.Set(h);
    m_slots[h] = reinterpret_cast<std::intptr_t>(value);
    return h;
}

int CHandleTable::AddAt(void* value, int h)
{
    if (h < 0)
        return -1;
    // With a step of 256, an empty table needs three rounds to reach handle 600.
    while (h >= m_capacity)
        if (!Grow())
            return -1;
    if (m_inUse.Test(h))
        return -1;
    int previous = -1;
    for (int f = m_freeHead; f != h; f = static_cast<int>(m_slots[f]))
    {
        if (f < 0)
            return -1;
        previous = f;
    }
    const auto link = static_cast<std::int32_t>(m_slots[h]);
    if (previous < 0)
        m_freeHead = link;
    else
        m_slots[previous] = link;
    if (m_freeTail == h)
        m_freeTail = previous;
    m_inUse.Set(h);
    m_slots[h] = reinterpret_cast<std::intptr_t>(value);
    return h;
}

void* CHandleTable::Lookup(int h) const
{
    return InUse(h) ? reinterpret_cast<void*>(m_slots[h]) : nullptr;
}

bool CHandleTable::Store(int h, void* value)
{
    if (!InUse(h))
        return false;
    m_slots[h] = reinterpret_cast<std::intptr_t>(value);
    return true;
}

bool CHandleTable::Remove(int h)
{
    if (h < 0 || h >= m_slotCount)
        return false;
    // Pushing a free handle again would tie the list into a loop.
    if (m_inUse.Test(h))
    {
        m_inUse.Clear(h);
        PushFree(h);
    }
    return true;
}

} // namespace DataTypes
