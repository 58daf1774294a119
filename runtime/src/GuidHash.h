// Hashing of GUIDs for the runtime's maps. GUIDs made by the generator are random, so the first
// eight bytes spread well enough on their own.
#pragma once

#include <plat/WinTypes.h>

#include <cstddef>
#include <cstring>

struct GuidHash
{
    std::size_t operator()(const GUID& guid) const
    {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, &guid, 8);
        std::memcpy(&b, reinterpret_cast<const BYTE*>(&guid) + 8, 8);
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
