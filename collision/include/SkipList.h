// A skip list of records kept in key order. Keys live in the records; each list's traits say how
// to compare a record with a key. Nodes come from a pool given by the caller, their link arrays
// from the heap.
#pragma once

#include "plat/Export.h"

#include "MemPool.h"

#include <cstdlib>

namespace DataTypes
{

// The levels of new nodes follow a generator of their own with the 0..32767 range the level rule
// was made for, so they do not depend on the C library's rand.
LUDEX_EXPORT int SkipListRand();
LUDEX_EXPORT void SkipListSeed(unsigned seed);

constexpr int kSkipListLevels = 64;

struct CSkipNode
{
    void* record = nullptr;
    int level = 0;
    CSkipNode** forward = nullptr;
    CSkipNode** backward = nullptr;
};

using CSkipNodePool = MemoryManagement::TCMemPool<CSkipNode>;

// Traits: `using Record`, `using Key`, `static Key KeyOf(const Record&)`,
// `static int Compare(const Key&, const Key&)` (negative, 0, positive).
template <class Traits> class CSkipList
{
public:
    using Record = typename Traits::Record;
    using Key = typename Traits::Key;

    explicit CSkipList(bool deleteRecords = false) : m_delete(deleteRecords)
    {
        m_head.level = m_tail.level = kSkipListLevels;
        // Until the first record comes, only level 0 of the head and the tail is ever read or
        // written: their links above it are made with the first record, so that the many lists
        // that stay empty (most objects' disabled sets) are small.
        m_head.forward = &m_firstLinks[0];
        m_head.backward = &m_firstLinks[1];
        m_tail.forward = &m_firstLinks[2];
        m_tail.backward = &m_firstLinks[3];
        LinkEmpty(1);
    }
    CSkipList(const CSkipList&) = delete;
    CSkipList& operator=(const CSkipList&) = delete;
    ~CSkipList()
    {
        Clear(m_delete);
        std::free(m_links);
    }

    // Inserts before records of equal key; false (record untouched) when no node can be had.
    bool Insert(Record* record, CSkipNodePool* pool)
    {
        if (!m_links && !MakeLinks())
            return false;
        const int level = NewLevel();
        void* mem = MemoryManagement::PoolAllocate(sizeof(CSkipNode), pool);
        if (!mem)
            return false;
        auto* links = static_cast<CSkipNode**>(std::malloc(sizeof(CSkipNode*) * 2 * level));
        if (!links)
        {
            MemoryManagement::PoolFree(mem);
            return false;
        }
        auto* node = new (mem) CSkipNode;
        node->record = record;
        node->level = level;
        node->forward = links;
        node->backward = links + level;
        const Key key = Traits::KeyOf(*record);
        if (level > m_topLevel)
            m_topLevel = level;
        CSkipNode* at = &m_head;
        // Above the highest level in use the head leads straight to the tail.
        for (int l = m_topLevel - 1; l >= 0; --l)
        {
            CSkipNode* reached = at->forward[l];
            while (!IsTail(reached) && Traits::Compare(KeyOfNode(reached), key) < 0)
                reached = reached->forward[l];
            CSkipNode* before = reached->backward[l];
            if (l < level)
            {
                node->forward[l] = reached;
                node->backward[l] = before;
                before->forward[l] = node;
                reached->backward[l] = node;
            }
            at = before;
        }
        ++m_count;
        return true;
    }

    Record* Find(const Key& key) const
    {
        CSkipNode* node = FindNode(key);
        return node ? static_cast<Record*>(node->record) : nullptr;
    }

    // Unlinks the first record with the key; gives the record back when asked.
    bool Remove(const Key& key, bool freeRecord)
    {
        CSkipNode* node = FindNode(key);
        if (!node)
            return false;
        for (int l = 0; l < node->level; ++l)
        {
            node->backward[l]->forward[l] = node->forward[l];
            node->forward[l]->backward[l] = node->backward[l];
        }
        if (freeRecord)
            MemoryManagement::PoolFree(node->record);
        FreeNode(node);
        --m_count;
        return true;
    }

    void Clear(bool freeRecords)
    {
        CSkipNode* node = m_head.forward[0];
        while (!IsTail(node))
        {
            CSkipNode* next = node->forward[0];
            if (freeRecords)
                MemoryManagement::PoolFree(node->record);
            FreeNode(node);
            node = next;
        }
        LinkEmpty(m_links ? kSkipListLevels : 1);
        m_count = 0;
        m_topLevel = 0;
    }

    // The level-0 chain, as owners walk it.
    const CSkipNode* First() const { return m_head.forward[0]; }
    static bool IsTail(const CSkipNode* node) { return node->forward[0] == nullptr; }
    const CSkipNode* Head() const { return &m_head; }
    int Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Calls f(record) in key order; f may remove the current record.
    template <class F> void ForEach(F&& f) const
    {
        if (m_count == 0)
            return;
        const CSkipNode* node = m_head.forward[0];
        while (!IsTail(node))
        {
            const CSkipNode* next = node->forward[0];
            f(static_cast<Record*>(node->record));
            node = next;
        }
    }

    // Geometric levels (each next level with probability 1/2) keep every operation logarithmic;
    // uniform levels would make the upper levels dense and each search linear.
    static int NewLevel()
    {
        const unsigned bits = static_cast<unsigned>(SkipListRand()) | static_cast<unsigned>(SkipListRand()) << 15;
        int level = 1;
        while (level < kSkipListLevels && (bits >> (level - 1) & 1u))
            ++level;
        return level;
    }

private:
    static Key KeyOfNode(const CSkipNode* node) { return Traits::KeyOf(*static_cast<const Record*>(node->record)); }

    CSkipNode* FindNode(const Key& key) const
    {
        const CSkipNode* at = &m_head;
        for (int l = m_topLevel - 1; l >= 0; --l)
        {
            const CSkipNode* reached = at->forward[l];
            while (!IsTail(reached) && Traits::Compare(KeyOfNode(reached), key) < 0)
                reached = reached->forward[l];
            if (!IsTail(reached) && Traits::Compare(KeyOfNode(reached), key) == 0)
                return const_cast<CSkipNode*>(reached);
            at = reached->backward[l];
        }
        return nullptr;
    }

    static void FreeNode(CSkipNode* node)
    {
        std::free(node->forward);
        MemoryManagement::PoolFree(node);
    }

    // The head's and the tail's links of all levels, in place of the first-level ones; the list
    // is empty then.
    bool MakeLinks()
    {
        m_links = static_cast<CSkipNode**>(std::malloc(sizeof(CSkipNode*) * 4 * kSkipListLevels));
        if (!m_links)
            return false;
        m_head.forward = m_links;
        m_head.backward = m_links + kSkipListLevels;
        m_tail.forward = m_links + 2 * kSkipListLevels;
        m_tail.backward = m_links + 3 * kSkipListLevels;
        LinkEmpty(kSkipListLevels);
        return true;
    }

    void LinkEmpty(int levels)
    {
        for (int l = 0; l < levels; ++l)
        {
            m_head.forward[l] = &m_tail;
            m_head.backward[l] = nullptr;
            m_tail.forward[l] = nullptr;
            m_tail.backward[l] = &m_head;
        }
    }

    // The count first: asking whether a list is empty reads one cache line of it.
    int m_count = 0;
    int m_topLevel = 0;
    bool m_delete;
    CSkipNode m_head;
    CSkipNode m_tail;
    CSkipNode* m_firstLinks[4];    // head forward, head backward, tail forward, tail backward
    CSkipNode** m_links = nullptr; // the same for all levels, once a record came
};

} // namespace DataTypes
