// A growable set of bits that marks which handles of a handle table are in use.
#pragma once

#include "plat/Export.h"

#include <cstdint>

namespace DataTypes
{

class LUDEX_EXPORT CBitSet
{
public:
    CBitSet() = default;
    CBitSet(const CBitSet&) = delete;
    CBitSet& operator=(const CBitSet&) = delete;
    ~CBitSet();

    // Makes room for n bits; fails, changing nothing, when memory runs out.
    bool Reserve(int bits);
    // False for an index outside the set.
    bool Test(int i) const;
    void Set(int i);
    void Clear(int i);
    int BitCount() const { return m_bitCount; }

private:
    bool Valid(int i) const { return i >= 0 && i < m_bitCount; }

    std::int32_t m_byteCount = 0;
    std::int32_t m_bitCount = 0;
    std::int32_t m_growthStep = 16;
    std::uint8_t* m_bytes = nullptr;
};

} // namespace DataTypes
