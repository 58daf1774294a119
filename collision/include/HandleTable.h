// Turns pointers into small reusable integer handles. Free handles form a list through their
// slots; the handle released last is given out first. Slots are pointer-sized because the
// values stored are list nodes and records.
#pragma once

#include "plat/Export.h"

#include "BitSet.h"

#include <cstdint>

namespace DataTypes
{

class LUDEX_EXPORT CHandleTable
{
public:
    explicit CHandleTable(int growthStep = 256);
    CHandleTable(const CHandleTable&) = delete;
    CHandleTable& operator=(const CHandleTable&) = delete;
    ~CHandleTable();

    // A new handle holding value; -1 when memory runs out.
    int Add(void* value);
    // Hands out the free handle h; -1 when h is negative, already in use or memory runs out.
    int AddAt(void* value, int h);
    // The value of an in-use handle, null otherwise.
    void* Lookup(int h) const;
    bool InUse(int h) const { return h >= 0 && h < m_capacity && m_inUse.Test(h); }
    bool Store(int h, void* value);
    // False for a handle outside the table; a free handle stays free.
    bool Remove(int h);
    int Capacity() const { return m_capacity; }

    template <class T> T* Get(int h) const { return static_cast<T*>(Lookup(h)); }

private:
    bool Grow();
    void PushFree(int h);

    std::int32_t m_freeHead = -1;
    std::int32_t m_freeTail = -1;
    std::int32_t m_capacity = 0;
    std::int32_t m_growthStep;
    CBitSet m_inUse;
    std::int32_t m_slotCount = 0;
    std::intptr_t* m_slots = nullptr;
};

} // namespace DataTypes
