/*
 * Keeps keys and their rows in an open-addressed hash table: one vector of slots whose size is a
 * power of two, searched from a key's home slot onwards until the key or a free slot turns up. Put
 * doubles the table before it gets too full, and Grow enters the slots anew. No single key can be
 * taken out, so a search may stop at the first free slot. FindInTurn also links each found slot to
 * the next one found, and Grow drops these links because slot numbers change.
 */
#include "CRowIndex.h"

#include <cstdint>
#include <cstring>

namespace
{
bool SameKey(const DBRecordKey& a, const DBRecordKey& b)
{
    return a.property == b.property && std::memcmp(&a.guid, &b.guid, sizeof a.guid) == 0;
}

// At most this part of the slots is used, so that a search ends after a few slots.
constexpr std::size_t kFillNumerator = 5;
constexpr std::size_t kFillDenominator = 8;
constexpr std::size_t kFewestSlots = 64;
} // namespace

static_assert(sizeof(DBRecordKey) == 20, "a key and a slot's hint share the 24 bytes before its row");

void CRowIndex::Clear()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_lastFound = kNoSlot;
    m_count = 0;
}

std::size_t CRowIndex::Home(const DBRecordKey& key) const
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, &key.guid, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&key.guid) + 8, 8);
    // The property is mixed in, so that equal GUIDs under different properties start at different
    // slots.
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ key.property) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    // The mask stands for a modulo, which needs a power of two and at least one slot.
    return static_cast<std::size_t>(h) & (m_slots.size() - 1);
}

void CRowIndex::Reserve(std::size_t count)
{
    std::size_t slots = kFewestSlots;
    // For 100 keys, 64 * 5 and 128 * 5 stay below 800, but 256 * 5 = 1280 does not: 256 slots.
    while (slots * kFillNumerator < count * kFillDenominator)
        slots *= 2;
    if (slots > m_slots.size())
        Grow(slots);
}

void CRowIndex::Grow(std::size_t slots)
{
    std::vector<Slot> old(slots);
    old.swap(m_slots);
    // The slots move: what was learnt of their order is forgotten.
    m_lastFound = kNoSlot;
    for (const Slot& slot : old)
    {
        if (slot.row.rowid == 0)
            continue;
        std::size_t at = Home(slot.key);
        // The old keys are distinct, so a free slot is enough and no key is compared.
        while (m_slots[at].row.rowid != 0)
            at = (at + 1) & (m_slots.size() - 1);
        m_slots[at] = slot;
        m_slots[at].after = kNoSlot;
    }
}

std::size_t CRowIndex::SlotOf(const DBRecordKey& key) const
{
    if (m_count == 0)
        return kNoSlot;
    for (std::size_t at = Home(key);; at = (at + 1) & (m_slots.size() - 1))
    {
        const Slot& slot = m_slots[at];
        if (slot.row.rowid == 0)
            return kNoSlot;
        if (SameKey(slot.key, key))
            return at;
    }
}

const CRowIndex::Row* CRowIndex::Find(const DBRecordKey& key) const
{
    const std::size_t at = SlotOf(key);
    return at == kNoSlot ? nullptr : &m_slots[at].row;
}

const CRowIndex::Row* CRowIndex::FindInTurn(const DBRecordKey& key)
{
    const std::size_t at = SlotOf(key);
    if (at == kNoSlot)
        return nullptr;
    const auto found = static_cast<std::uint32_t>(at);
    if (m_lastFound != kNoSlot)
        m_slots[m_lastFound].after = found;
    m_lastFound = found;
    if (m_slots[at].after != kNoSlot)
        __builtin_prefetch(&m_slots[m_slots[at].after]);
    return &m_slots[at].row;
}

void CRowIndex::Put(const DBRecordKey& key, const Row& row)
{
    // With 64 slots the 40th key fits (320 > 320 is false) and the 41st grows the table.
    if ((m_count + 1) * kFillDenominator > m_slots.size() * kFillNumerator)
        Grow(m_slots.empty() ? kFewestSlots : m_slots.size() * 2);
    for (std::size_t at = Home(key);; at = (at + 1) & (m_slots.size() - 1))
    {
        Slot& slot = m_slots[at];
        if (slot.row.rowid == 0)
        {
            slot.key = key;
            slot.row = row;
            ++m_count;
            return;
        }
        if (SameKey(slot.key, key))
        {
            slot.row = row;
            return;
        }
    }
}
