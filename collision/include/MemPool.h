// Fixed-size block pools. Almost everything the collision system makes during a frame comes
// from these, so that steady-state frames make no heap calls: a block costs two pointer moves to
// take and two to give back. Every block carries a pointer-sized header naming its pool, so a
// block can be given back without knowing where it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace MemoryManagement
{

// What every pool has in common; PoolFree needs only this.
class CMemPoolBase
{
public:
    CMemPoolBase(int blockSize, int blocksPerChunk) : m_blockSize(blockSize), m_blocksPerChunk(blocksPerChunk) {}
    CMemPoolBase(const CMemPoolBase&) = delete;
    CMemPoolBase& operator=(const CMemPoolBase&) = delete;
    ~CMemPoolBase() { FreeAll(); }

    // A block: its header word, then the caller's bytes.
    union Header
    {
        Header* nextFree;
        CMemPoolBase* pool;
        std::max_align_t align_;
    };

    void* Alloc()
    {
#ifdef COLLSYS_POOL_HEAP
        // Every block from the heap, so that the address sanitizer sees each one's life.
        auto* own = static_cast<Header*>(std::malloc(static_cast<std::size_t>(m_blockSize)));
        if (!own)
            return nullptr;
        own->pool = this;
        ++m_inUse;
        return own + 1;
#endif
        if (!m_freeList && !Grow())
            return nullptr;
        Header* block = m_freeList;
        m_freeList = block->nextFree;
        block->pool = this;
        ++m_inUse;
        return block + 1;
    }

    // Gives back a block Alloc handed out.
    void Release(Header* block)
    {
        --m_inUse;
#ifdef COLLSYS_POOL_HEAP
        std::free(block);
        return;
#endif
        Push(block);
    }

    bool Grow()
    {
        const std::size_t bytes = sizeof(Chunk) + static_cast<std::size_t>(m_blockSize) * m_blocksPerChunk;
        auto* chunk = static_cast<Chunk*>(std::malloc(bytes));
        if (!chunk)
            return false;
        chunk->next = m_chunks;
        m_chunks = chunk;
        auto* first = reinterpret_cast<unsigned char*>(chunk + 1);
        // Pushed first to last, so the last block of a chunk is handed out first.
        for (int i = 0; i < m_blocksPerChunk; ++i)
            Push(reinterpret_cast<Header*>(first + static_cast<std::size_t>(i) * m_blockSize));
        return true;
    }

    // Blocks handed out before become invalid.
    void FreeAll()
    {
        while (m_chunks)
        {
            Chunk* next = m_chunks->next;
            std::free(m_chunks);
            m_chunks = next;
        }
        m_freeList = nullptr;
        m_inUse = 0;
    }

    int BlockSize() const
    {
        return m_blockSize;
    }
    // How many blocks are handed out and not given back.
    int InUse() const
    {
        return m_inUse;
    }
    int BlocksPerChunk() const
    {
        return m_blocksPerChunk;
    }
    int ChunkCount() const
    {
        int n = 0;
        for (const Chunk* c = m_chunks; c; c = c->next)
            ++n;
        return n;
    }
    bool IsFree(const void* p) const
    {
        for (const Header* h = m_freeList; h; h = h->nextFree)
            if (h + 1 == p)
                return true;
        return false;
    }

protected:
    void Push(Header* block)
    {
        block->nextFree = m_freeList;
        m_freeList = block;
    }

    // The chunk link is a full header so that the blocks behind it stay aligned.
    union Chunk
    {
        Chunk* next;
        std::max_align_t align_;
    };

    int m_blockSize;
    int m_blocksPerChunk;
    Header* m_freeList = nullptr;
    Chunk* m_chunks = nullptr;
    int m_inUse = 0;
};

constexpr int kBlocksPerChunk = 256;

// One pool per element type.
template <class T> class TCMemPool : public CMemPoolBase
{
public:
    static constexpr int BlockSizeFor()
    {
        constexpr std::size_t a = alignof(Header);
        return static_cast<int>((sizeof(T) + sizeof(Header) + a - 1) / a * a);
    }

    explicit TCMemPool(int blocksPerChunk = kBlocksPerChunk) : CMemPoolBase(BlockSizeFor(), blocksPerChunk) {}
};

// A block of the pool when one is given, otherwise a heap block whose header is null.
inline void* PoolAllocate(std::size_t size, CMemPoolBase* pool)
{
    if (pool)
        return pool->Alloc();
    auto* block = static_cast<CMemPoolBase::Header*>(std::malloc(size + sizeof(CMemPoolBase::Header)));
    if (!block)
        return nullptr;
    block->pool = nullptr;
    return block + 1;
}

inline void PoolFree(void* p)
{
    if (!p)
        return;
    auto* block = static_cast<CMemPoolBase::Header*>(p) - 1;
    if (block->pool)
        block->pool->Release(block);
    else
        std::free(block);
}

// Constructs a T in a block of the pool; null when no block can be had.
template <class T, class... Args> T* PoolNew(TCMemPool<T>* pool, Args&&... args)
{
    void* p = PoolAllocate(sizeof(T), pool);
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T> void PoolDelete(T* p)
{
    if (!p)
        return;
    p->~T();
    PoolFree(p);
}

} // namespace MemoryManagement
