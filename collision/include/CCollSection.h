// A section of a scene: the triangles added to it, in order.
#pragma once

#include "plat/Export.h"

#include <cstdint>

namespace CollSys
{

struct CCollSectionEntry
{
    std::int32_t triangle;
    std::int32_t section;
};

class LUDEX_EXPORT CCollSection
{
public:
    CCollSection(int capacity, int index);
    CCollSection(const CCollSection&) = delete;
    CCollSection& operator=(const CCollSection&) = delete;
    ~CCollSection();

    bool IsValid() const { return m_entries != nullptr; }
    // False when the section is full.
    bool Append(std::int32_t triangle);

    CCollSectionEntry* m_entries;
    std::int32_t m_capacity;
    std::int32_t m_count = 0;
    std::int32_t m_index;
};

} // namespace CollSys
