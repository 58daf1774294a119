// CBlockPool: the memory of the entries of the runtime's large maps (descriptors, names). Small
// blocks are cut from large chunks, so that the entries of one world lie close together, and a
// block given back waits in a list of its size for the next one; a block costs a few
// instructions either way. Once every block is back (a world was closed), the chunks go back to
// the heap, where the next work finds them, and the next world's entries are cut in order from
// new ones. Larger blocks (a map's bucket array) come from the heap. One thread only, like the
// runtime itself.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <vector>

class CBlockPool final : public std::pmr::memory_resource
{
public:
    CBlockPool() = default;
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;
    ~CBlockPool() override { Release(); }

private:
    static constexpr std::size_t Step = alignof(std::max_align_t);
    static constexpr std::size_t LargestBlock = 256;
    static constexpr std::size_t ChunkSize = 64 * 1024;

    struct FreeBlock
    {
        FreeBlock* next;
    };

    static bool IsSmall(std::size_t bytes, std::size_t alignment) { return bytes <= LargestBlock && alignment <= Step; }
    static std::size_t SizeClass(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / Step; }

    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (!IsSmall(bytes, alignment))
            return ::operator new(bytes, std::align_val_t(alignment));
        const std::size_t sizeClass = SizeClass(bytes);
        if (FreeBlock* block = m_Free[sizeClass])
        {
            m_Free[sizeClass] = block->next;
            ++m_Live;
            return block;
        }
        const std::size_t size = (sizeClass + 1) * Step;
        if (m_Left < size)
        {
            m_Chunks.reserve(m_Chunks.size() + 1);
            m_Next = static_cast<std::byte*>(::operator new(ChunkSize));
            m_Chunks.push_back(m_Next);
            m_Left = ChunkSize;
        }
        void* block = m_Next;
        m_Next += size;
        m_Left -= size;
        ++m_Live;
        return block;
    }

    void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override
    {
        if (!IsSmall(bytes, alignment))
        {
            ::operator delete(pointer, std::align_val_t(alignment));
            return;
        }
        if (--m_Live == 0)
        {
            Release();
            return;
        }
        auto* block = static_cast<FreeBlock*>(pointer);
        const std::size_t sizeClass = SizeClass(bytes);
        block->next = m_Free[sizeClass];
        m_Free[sizeClass] = block;
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    void Release()
    {
        for (void* chunk : m_Chunks)
            ::operator delete(chunk);
        m_Chunks.clear();
        for (FreeBlock*& list : m_Free)
            list = nullptr;
        m_Next = nullptr;
        m_Left = 0;
    }

    FreeBlock* m_Free[LargestBlock / Step] = {};
    std::vector<void*> m_Chunks;
    // Where the next block is cut from the last chunk, and how much is left there.
    std::byte* m_Next = nullptr;
    std::size_t m_Left = 0;
    // Small blocks handed out and not given back.
    std::size_t m_Live = 0;
};
