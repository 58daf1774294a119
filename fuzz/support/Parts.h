// Splits an input into the files of one load: each part but the last is its length (u32) and its
// bytes; the last part is whatever remains. Lengths beyond the input are cut to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz
{
inline std::vector<std::vector<std::uint8_t>> Parts(const std::uint8_t* data, std::size_t size, int count)
{
    std::vector<std::vector<std::uint8_t>> parts;
    std::size_t at = 0;
    for (int i = 0; i + 1 < count; ++i)
    {
        std::uint32_t n = 0;
        if (size - at >= 4)
            std::memcpy(&n, data + at, 4);
        at += std::min<std::size_t>(4, size - at);
        const std::size_t take = std::min<std::size_t>(n, size - at);
        parts.emplace_back(data + at, data + at + take);
        at += take;
    }
    parts.emplace_back(data + at, data + size);
    return parts;
}

// The inverse, for the seed writer.
inline std::vector<std::uint8_t> Join(const std::vector<std::vector<std::uint8_t>>& parts)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        if (i + 1 < parts.size())
        {
            const std::uint32_t n = std::uint32_t(parts[i].size());
            const auto* p = reinterpret_cast<const std::uint8_t*>(&n);
            out.insert(out.end(), p, p + 4);
        }
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}
} // namespace fuzz
