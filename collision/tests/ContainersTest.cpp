/*
 * Exercises the block pool, the linked list, the handle table and the skip list without any
 * collision scene. Many expectations pin the exact order in which freed blocks and handles come
 * back, so they depend on the calls before them in the same test. Where a list takes its nodes
 * from a pool, the pool is declared first and so outlives the list.
 */
#include "HandleTable.h"
#include "MemPool.h"
#include "PooledList.h"
#include "SkipList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace MemoryManagement;
using namespace DataTypes;

namespace
{
struct Item
{
    int key;
    int tag;
};

struct ItemTraits
{
    using Record = Item;
    using Key = int;
    static int KeyOf(const Item& i) { return i.key; }
    // Comparing instead of subtracting gives the right sign even where the difference would
    // overflow an int.
    static int Compare(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

std::vector<int> Tags(const CSkipList<ItemTraits>& list)
{
    std::vector<int> out;
    list.ForEach([&](Item* i) { out.push_back(i->tag); });
    return out;
}
} // namespace

TEST(MemPool, GrowsByWholeChunksAndHandsOutLastInFirstOut)
{
    TCMemPool<double> pool;
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i)
        blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.ChunkCount(), 1);
    // One chunk holds exactly 256 blocks of this type, so block 257 brings in a second chunk.
    blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.ChunkCount(), 2);
    // Blocks stay aligned for their element.
    for (void* b : blocks)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(double), 0u);
    EXPECT_EQ(pool.InUse(), 257);
    PoolFree(blocks[3]);
    PoolFree(blocks[7]);
    EXPECT_EQ(pool.InUse(), 255);
    // Block 7 was freed after block 3, so it comes back first, and both come before any never-used
    // block.
    EXPECT_EQ(pool.Alloc(), blocks[7]);
    EXPECT_EQ(pool.Alloc(), blocks[3]);
    EXPECT_EQ(pool.InUse(), 257);
}

TEST(MemPool, FreeReturnsBlockToItsOwnPoolOrToTheHeap)
{
    TCMemPool<int> a, b;
    void* fromA = PoolAllocate(sizeof(int), &a);
    void* fromHeap = PoolAllocate(sizeof(int), nullptr);
    ASSERT_NE(fromHeap, nullptr);
    // PoolFree is given only the block, so a block from a pool has to lead back to that pool by
    // itself.
    PoolFree(fromA);
    EXPECT_TRUE(a.IsFree(fromA));
    EXPECT_FALSE(b.IsFree(fromA));
    PoolFree(fromHeap); // would be reported by the leak checker if it stayed
    PoolFree(nullptr);
}

TEST(PooledList, PushUnlinkSpliceAndWalk)
{
    TCMemPool<TCDblNode<int>> pool;
    int v[4] = {0, 1, 2, 3};
    CPooledList<int> list, other;
    list.PushBack(&v[1], &pool);
    list.PushFront(&v[0], &pool);
    auto* node = list.PushBack(&v[2], &pool);
    other.PushBack(&v[3], &pool);
    list.Splice(other);
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(list.Count(), 4);

    std::vector<int> seen;
    TCDblNode<int>* cursor = list.GetFirstNode();
    for (int* e = cursor->element; e; e = TCDblNode<int>::GetNextData(cursor))
        seen.push_back(*e);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    // At the end the cursor stays on the last node.
    EXPECT_EQ(cursor->element, &v[3]);
    EXPECT_EQ(TCDblNode<int>::GetNextData(cursor), nullptr);
    EXPECT_EQ(cursor->element, &v[3]);

    EXPECT_TRUE(CPooledList<int>::Unlink(node));
    EXPECT_FALSE(CPooledList<int>::Unlink(node));
    // Unlink only takes the node out of the list; its block still has to go back to the pool.
    PoolFree(node);
    EXPECT_EQ(list.Count(), 3);
}

TEST(PooledList, ClearDestroysElementsOnlyWhenOwning)
{
    static int destroyed = 0;
    // A static lives on between runs in one process, so a repeated test must start the count
    // again.
    destroyed = 0;
    int a = 1, b = 2;
    {
        CPooledList<int> keeps;
        keeps.PushBack(&a);
        CPooledList<int> owns(true, [](int*) { ++destroyed; });
        owns.PushBack(&b);
        owns.Clear();
        EXPECT_TRUE(owns.IsEmpty());
    }
    // Both lists are gone by now, so a count of 1 also shows that the destructor of owns did not
    // destroy b again after Clear.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(a, 1);
}

TEST(HandleTable, HandsOutAscendingGrowsAndReusesLastReleased)
{
    CHandleTable table(256);
    int value = 0;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table.Add(&value), i);
    EXPECT_EQ(table.Capacity(), 256);
    EXPECT_EQ(table.Add(&value), 256);
    EXPECT_EQ(table.Capacity(), 512);

    EXPECT_TRUE(table.Remove(5));
    EXPECT_TRUE(table.Remove(9));
    EXPECT_EQ(table.Lookup(5), nullptr);
    EXPECT_TRUE(table.Remove(5)); // already free: nothing happens
    EXPECT_FALSE(table.Remove(-1));
    EXPECT_FALSE(table.Remove(512));
    // The last released handle comes first: 9, then 5, then 257, the next one never used. Had the
    // second Remove(5) freed it again, 5 would have come first.
    EXPECT_EQ(table.Add(&value), 9);
    EXPECT_EQ(table.Add(&value), 5);
    EXPECT_EQ(table.Add(&value), 257);
    EXPECT_FALSE(table.Store(300, &value));
}

TEST(HandleTable, AddAtTakesTheHandleOutOfTheFreeList)
{
    CHandleTable table(4);
    int v[3];
    EXPECT_EQ(table.AddAt(&v[0], 9), 9); // grows until 9 fits
    // Capacity grows in steps of its starting size: 4, 8, then 12, the first that holds handle 9.
    EXPECT_EQ(table.Capacity(), 12);
    EXPECT_EQ(table.AddAt(&v[1], 9), -1);  // in use
    EXPECT_EQ(table.AddAt(&v[1], 11), 11); // the tail of the free list
    EXPECT_EQ(table.Lookup(9), &v[0]);
    // Each growth puts its handles in front of those still free.
    for (int expected : {8, 10, 4, 5, 6, 7, 0, 1, 2, 3})
        EXPECT_EQ(table.Add(&v[2]), expected);
    EXPECT_EQ(table.Add(&v[2]), 12);
}

TEST(SkipList, KeepsKeyOrderAndPutsNewRecordsBeforeEqualKeys)
{
    CSkipNodePool nodes;
    CSkipList<ItemTraits> list;
    Item items[] = {{5, 0}, {1, 1}, {5, 2}, {3, 3}, {9, 4}};
    for (Item& i : items)
        ASSERT_TRUE(list.Insert(&i, &nodes));
    // Tags 2 and 0 share key 5; the later insert, tag 2, stands in front.
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 3, 2, 0, 4}));
    EXPECT_EQ(list.Find(3)->tag, 3);
    EXPECT_EQ(list.Find(4), nullptr);
    EXPECT_TRUE(list.Remove(3, false));
    EXPECT_FALSE(list.Remove(3, false));
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 2, 0, 4}));
    list.Clear(false);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(CSkipList<ItemTraits>::IsTail(list.First()));
}

TEST(SkipList, OneRecordLinksHeadToNodeToTail)
{
    CSkipNodePool nodes;
    CSkipList<ItemTraits> list;
    Item item{7, 0};
    list.Insert(&item, &nodes);
    const CSkipNode* node = list.First();
    EXPECT_EQ(node->record, &item);
    EXPECT_TRUE(CSkipList<ItemTraits>::IsTail(node->forward[0]));
    EXPECT_EQ(node->backward[0], list.Head());
}

TEST(SkipList, ManyRecordsStayOrderedThroughRemovals)
{
    CSkipNodePool nodes;
    CSkipList<ItemTraits> list;
    std::vector<Item> items(2000);
    for (int i = 0; i < 2000; ++i)
    {
        // 7919 and 2000 have no common factor, so the keys are a scrambled order of 0 to 1999,
        // each once: 0, 1919, 1838 and so on.
        items[i] = {(i * 7919) % 2000, i};
        list.Insert(&items[i], &nodes);
    }
    for (int k = 0; k < 2000; k += 2)
        ASSERT_TRUE(list.Remove(k, false));
    int previous = -1, count = 0;
    list.ForEach(
        [&](Item* i)
        {
            EXPECT_GT(i->key, previous);
            EXPECT_EQ(i->key % 2, 1);
            previous = i->key;
            ++count;
        });
    EXPECT_EQ(count, 1000);
}
