// Every key of a working pair with its row and the size of its record, deleted keys too: one
// block of slots, found by the key's hash and the slots after it, so that a lookup reads one
// place in memory.
#pragma once

#include "DBRecordKey.h"

#include <cstddef>
#include <cstdint>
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
    // Find, for lookups that tend to come in the order of an earlier run of them, as a save
    // stores the same records in the same order as the last one: each slot remembers the slot
    // found after it, which is fetched ahead.
    const Row* FindInTurn(const DBRecordKey& key);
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
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    struct Slot
    {
        DBRecordKey key;
        // For FindInTurn: the slot found after this one the last time (kNoSlot: none yet). It
        // fills the room before the row.
        std::uint32_t after = kNoSlot;
        Row row; // rowid 0: a free slot (SQLite's rows start at 1)
    };

    std::size_t Home(const DBRecordKey& key) const;
    void Grow(std::size_t slots);
    // The key's slot, or kNoSlot.
    std::size_t SlotOf(const DBRecordKey& key) const;

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    std::uint32_t m_lastFound = kNoSlot; // for FindInTurn
};
