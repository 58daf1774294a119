// CNodeBlocks: the memory of syntax-tree nodes. A compile makes and deletes tens of thousands of
// small nodes, one at a time; the general heap spends more on each of them than the parser does.
// Blocks come in sizes of 16-byte steps up to 512 bytes, carved from large chunks and kept in a
// free list per size once deleted; larger requests go to the general heap. Whenever no block is
// in use, the chunks are carved afresh. One instance serves
// the process (CNode::operator new); it is safe to use from several threads. A thread that
// makes or deletes a whole tree holds the instance for that time (Hold): its takes and gives then
// pass the lock by, and other threads wait until it lets go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class CNodeBlocks
{
public:
    static constexpr std::size_t Grain = 16;
    static constexpr std::size_t Largest = 512;
    static constexpr std::size_t ChunkSize = 64 * 1024;

    constexpr CNodeBlocks() = default;
    CNodeBlocks(const CNodeBlocks&) = delete;
    CNodeBlocks& operator=(const CNodeBlocks&) = delete;
    // Gives the chunks back when no block is in use; otherwise the last block given back does.
    ~CNodeBlocks();

    // A block of at least size bytes, aligned for any node; throws std::bad_alloc like new.
    void* Take(std::size_t size);
    // A block that Take gave for the same size.
    void Give(void* block, std::size_t size);
    // Blocks taken and not given back.
    std::size_t GetLive() const { return m_live; }
    // Chunks held.
    std::size_t GetChunks() const { return m_chunks; }

    // The instance behind the nodes.
    static CNodeBlocks& Nodes();

    // Keeps the blocks to the thread that makes it while it lives; holds on the same thread
    // nest.
    class Hold
    {
    public:
        explicit Hold(CNodeBlocks& blocks);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CNodeBlocks& m_blocks;
    };

private:
    struct FreeBlock
    {
        FreeBlock* next;
    };
    struct Chunk
    {
        Chunk* next;
    };
    class Lock;
    // Made within Take and Give; a new chunk is begun out of their way.
    inline void* TakeHeld(std::size_t steps);
    inline void GiveHeld(void* block, std::size_t steps);
    void NextChunk();
    void ReleaseChunks();
    void Recycle();
    // The calling thread holds the blocks.
    bool IsHeldHere() const;

    std::atomic_flag m_lock;
    // The thread that holds the blocks (CurrentThread), 0 when none does; and how many of its
    // holds are open. Only the holder writes them while it holds the lock.
    std::atomic<std::uint64_t> m_holder{0};
    unsigned m_holds = 0;
    FreeBlock* m_free[Largest / Grain] = {};
    Chunk* m_pChunks = nullptr; // carved from, the one being carved first
    Chunk* m_pSpare = nullptr;  // not carved since the last time no block was in use
    char* m_pCarve = nullptr;
    std::size_t m_remaining = 0;
    std::size_t m_live = 0;
    std::size_t m_chunks = 0;
    bool m_bClosed = false;
};
