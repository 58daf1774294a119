// Scratch memory for the software pipeline: on the stack for the usual small polygons, on the
// heap only when a call needs more, so that neither a wide vertex format nor a long vertex list
// can overrun it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pw
{
template <std::size_t InlineBytes = 4096> class CScratch
{
public:
    explicit CScratch(std::size_t bytes)
    {
        if (bytes <= InlineBytes)
            m_data = m_inline;
        else
        {
            m_heap.reset(new std::uint8_t[bytes]);
            m_data = m_heap.get();
        }
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;

    std::uint8_t* Data() { return m_data; }

private:
    alignas(16) std::uint8_t m_inline[InlineBytes];
    std::unique_ptr<std::uint8_t[]> m_heap;
    std::uint8_t* m_data;
};
} // namespace pw
