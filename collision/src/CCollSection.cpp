/*
 * Fills a fixed array with triangle entries, each stamped with the section's own index, and
 * refuses more once the capacity is reached.
 */
#include "CCollSection.h"

#include <new>

namespace CollSys
{

CCollSection::CCollSection(int capacity, int index)
    : m_entries(new (std::nothrow) CCollSectionEntry[capacity > 0 ? capacity : 1]), m_capacity(capacity), m_index(index)
{
}

CCollSection::~CCollSection()
{
    delete[] m_entries;
}

bool CCollSection::Append(std::int32_t triangle)
{
    if (m_count >= m_capacity)
        return false;
    m_entries[m_count++] = {triangle, m_index};
    return true;
}

} // namespace CollSys
