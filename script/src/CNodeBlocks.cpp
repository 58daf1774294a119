#include "CNodeBlocks.h"

#include "CNode.h"

#include <bit>
#include <new>
#include <thread>

namespace
{
// With AddressSanitizer the nodes come from the general heap, so that it sees every node's
// lifetime (use after delete, leaks) as it would without the blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUseBlocks = false;
#else
constexpr bool kUseBlocks = true;
#endif
#else
constexpr bool kUseBlocks = true;
#endif

// The chunk's first bytes link it to the next; blocks begin after them, aligned like new's.
constexpr std::size_t kChunkHeader = alignof(std::max_align_t) > CNodeBlocks::Grain ? alignof(std::max_align_t)
                                                                                    : CNodeBlocks::Grain;

constinit CNodeBlocks s_nodes;

// A number for the calling thread that no other running thread has; never 0, which is the id
// of no thread.
std::uint64_t CurrentThread()
{
    static_assert(sizeof(std::thread::id) == sizeof(std::uint64_t));
    return std::bit_cast<std::uint64_t>(std::this_thread::get_id());
}
} // namespace

class CNodeBlocks::Lock
{
public:
    explicit Lock(std::atomic_flag& flag) : m_flag(flag)
    {
        while (m_flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~Lock() { m_flag.clear(std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::atomic_flag& m_flag;
};

CNodeBlocks::~CNodeBlocks()
{
    Lock lock(m_lock);
    m_bClosed = true;
    if (m_live == 0)
        ReleaseChunks();
}

CNodeBlocks& CNodeBlocks::Nodes()
{
    return s_nodes;
}

bool CNodeBlocks::IsHeldHere() const
{
    // Only this thread can have written its own number, so a stale value never matches.
    return m_holder.load(std::memory_order_relaxed) == CurrentThread();
}

[[gnu::always_inline]] inline void* CNodeBlocks::TakeHeld(std::size_t steps)
{
    FreeBlock*& head = m_free[steps - 1];
    if (FreeBlock* block = head)
    {
        head = block->next;
        // The next block of the list is seldom in the cache any more: fetch it while the node
        // in this one is built.
        if (head)
            __builtin_prefetch(head, 1);
        ++m_live;
        return block;
    }
    const std::size_t bytes = steps * Grain;
    if (m_remaining < bytes)
        NextChunk();
    void* block = m_pCarve;
    m_pCarve += bytes;
    m_remaining -= bytes;
    ++m_live;
    return block;
}

void* CNodeBlocks::Take(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (size > Largest)
        return ::operator new(size);
    const std::size_t steps = (size + Grain - 1) / Grain;
    if (IsHeldHere())
        return TakeHeld(steps);
    Lock lock(m_lock);
    return TakeHeld(steps);
}

void CNodeBlocks::NextChunk()
{
    // What is left of the chunk is too small for this size: it stays unused.
    Chunk* chunk = m_pSpare;
    if (chunk)
        m_pSpare = chunk->next;
    else
    {
        chunk = static_cast<Chunk*>(::operator new(ChunkSize));
        ++m_chunks;
    }
    chunk->next = m_pChunks;
    m_pChunks = chunk;
    m_pCarve = reinterpret_cast<char*>(chunk) + kChunkHeader;
    m_remaining = ChunkSize - kChunkHeader;
}

[[gnu::always_inline]] inline void CNodeBlocks::GiveHeld(void* block, std::size_t steps)
{
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = m_free[steps - 1];
    m_free[steps - 1] = freed;
    if (--m_live == 0)
    {
        if (m_bClosed)
            ReleaseChunks();
        else
            Recycle();
    }
}

void CNodeBlocks::Give(void* block, std::size_t size)
{
    if (!block)
        return;
    if (size == 0)
        size = 1;
    if (size > Largest)
    {
        ::operator delete(block);
        return;
    }
    const std::size_t steps = (size + Grain - 1) / Grain;
    if (IsHeldHere())
    {
        GiveHeld(block, steps);
        return;
    }
    Lock lock(m_lock);
    GiveHeld(block, steps);
}

CNodeBlocks::Hold::Hold(CNodeBlocks& blocks) : m_blocks(blocks)
{
    if (m_blocks.IsHeldHere())
    {
        ++m_blocks.m_holds;
        return;
    }
    while (m_blocks.m_lock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    m_blocks.m_holder.store(CurrentThread(), std::memory_order_relaxed);
    m_blocks.m_holds = 1;
}

CNodeBlocks::Hold::~Hold()
{
    if (--m_blocks.m_holds > 0)
        return;
    m_blocks.m_holder.store(0, std::memory_order_relaxed);
    m_blocks.m_lock.clear(std::memory_order_release);
}

void CNodeBlocks::Recycle()
{
    // No block is in use: the chunks are carved again from their beginnings, so that the next
    // nodes lie one after another instead of wherever the last ones were deleted.
    while (m_pChunks)
    {
        Chunk* next = m_pChunks->next;
        m_pChunks->next = m_pSpare;
        m_pSpare = m_pChunks;
        m_pChunks = next;
    }
    for (FreeBlock*& head : m_free)
        head = nullptr;
    m_pCarve = nullptr;
    m_remaining = 0;
}

void CNodeBlocks::ReleaseChunks()
{
    for (Chunk** list : {&m_pChunks, &m_pSpare})
    {
        while (*list)
        {
            Chunk* next = (*list)->next;
            ::operator delete(*list);
            *list = next;
        }
    }
    for (FreeBlock*& head : m_free)
        head = nullptr;
    m_pCarve = nullptr;
    m_remaining = 0;
    m_chunks = 0;
}

void* CNode::operator new(std::size_t size)
{
    if constexpr (kUseBlocks)
        return s_nodes.Take(size);
    else
        return ::operator new(size);
}

void CNode::operator delete(void* block, std::size_t size)
{
    if constexpr (kUseBlocks)
        s_nodes.Give(block, size);
    else
        ::operator delete(block);
}
