// Every key of a working pair with its row and the size of its record, deleted keys too: one
// block of slots, found by the key's hash and the slots after it, so that a lookup reads one
// place in memory.
#pragma once

#include "DBRecordKey.h"

#include <cstddef>
#include <vector>

class CRowIndex
{
public:
    struct Row
    {
        long long rowid = 0;
        DWORD size = 0;
        bool deleted = false; // the key hides the base's record and holds no data
    };

    void Clear();
    // Room for `count` keys without growing.
    void Reserve(std::size_t count);
    // The key's row, or null when the working pair does not hold the key.
    const Row* Find(const DBRecordKey& key) const;
    // Enters the key or changes its row.
    void Put(const DBRecordKey& key, const Row& row);
    std::size_t Count() const { return m_count; }
    // Asks the processor to fetch the slot where the key's search begins.
    void Prefetch(const DBRecordKey& key) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[Home(key)]);
    }

private:
    struct Slot
    {
        DBRecordKey key;
        Row row; // rowid 0: a free slot (SQLite's rows start at 1)
    };

    std::size_t Home(const DBRecordKey& key) const;
    void Grow(std::size_t slots);

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};
