/*
 * Keeps bits packed eight to a byte in a heap array that grows and never shrinks; an index that
 * fails the range check reads as clear, and setting or clearing it does nothing.
 */
#include "BitSet.h"

#include <cstdlib>
#include <cstring>

namespace DataTypes
{

CBitSet::~CBitSet()
{
    std::free(m_bytes);
}

bool CBitSet::Reserve(int bits)
{
    if (bits < 0)
        return false;
    const int needed = (bits + 7) / 8;
    if (needed <= m_byteCount)
        return true;
    // Grows by at least m_growthStep bytes, so that a series of small requests seldom reallocates.
    const int grown = m_byteCount + m_growthStep > needed ? m_byteCount + m_growthStep : needed;
    auto* bytes = static_cast<std::uint8_t*>(std::realloc(m_bytes, static_cast<std::size_t>(grown)));
    if (!bytes)
        return false;
    // realloc leaves the added bytes undefined; zeroing makes new bits start clear.
    std::memset(bytes + m_byteCount, 0, static_cast<std::size_t>(grown - m_byteCount));
    m_bytes = bytes;
    m_byteCount = grown;
    m_bitCount = 8 * grown;
    return true;
}

bool CBitSet::Test(int i) const
{
    return Valid(i) && (m_bytes[i / 8] >> (i % 8) & 1) != 0;
}

void CBitSet::Set(int i)
{
    if (Valid(i))
        m_bytes[i / 8] = static_cast<std::uint8_t>(m_bytes[i / 8] | 1u << (i % 8));
}

void CBitSet::Clear(int i)
{
    if (Valid(i))
        m_bytes[i / 8] = static_cast<std::uint8_t>(m_bytes[i / 8] & ~(1u << (i % 8)));
}

} // namespace DataTypes
