// The members of a scene by where their sweep spheres lie, so that a search for the partners a
// sweep can meet looks only at those nearby. Spheres are filed in a hierarchy of cubic grids
// whose cells are powers of two: each sphere on the level where its box covers at most two
// cells along each axis, in every cell its box touches.
#pragma once

#include "CollTypes.h"

#include <cstdint>
#include <vector>

namespace CollSys
{

class CMemberGrid
{
public:
    // Files (or files again) the member with this handle under its sphere.
    void Place(int handle, const CSphere3d& sphere);
    void Remove(int handle);

    // Calls f(handle) once for every member whose box may touch the sphere's box.
    template <class F> void ForEachNear(const CSphere3d& sphere, F&& f);

private:
    static constexpr int kLevels = 64;
    static constexpr int kLowestLevel = -24; // cells of 2^-24 and up
    struct CWhere
    {
        std::int32_t lo[3];
        std::int32_t hi[3];
        std::int16_t level = -1; // -1: not filed; kLevels: filed as everywhere
        // The region its cells cover: a sphere whose widened box stays inside keeps its cells,
        // which still hold every place it can touch.
        double from[3];
        double to[3];
    };
    static bool StaysInside(const CSphere3d& s, const CWhere& w);

    static bool CellRange(const CSphere3d& s, int level, std::int32_t lo[3], std::int32_t hi[3]);
    static int LevelOf(const CSphere3d& s);
    static std::uint64_t Key(int level, std::int32_t x, std::int32_t y, std::int32_t z)
    {
        return (static_cast<std::uint64_t>(level) << 57) ^ (static_cast<std::uint64_t>(x & 0x7FFFF) << 38) ^
               (static_cast<std::uint64_t>(y & 0x7FFFF) << 19) ^ static_cast<std::uint64_t>(z & 0x7FFFF);
    }
    void File(int handle, bool add);
    bool Mark(int handle)
    {
        if (m_stamps[handle] == m_now)
            return false;
        m_stamps[handle] = m_now;
        return true;
    }

    std::vector<CWhere> m_where;         // by handle
    std::vector<std::uint32_t> m_stamps; // by handle: the search that last met it
    std::uint32_t m_now = 0;
    // The filed cells by key: open addressing, so that a search's look-ups touch one or two
    // cache lines each. Cells that empty stay until they outnumber the filled ones.
    class CCellTable
    {
    public:
        const std::vector<int>* Find(std::uint64_t key) const
        {
            if (m_slots.empty())
                return nullptr;
            for (std::size_t i = Home(key);; i = (i + 1) & m_maskBits)
            {
                const CSlot& s = m_slots[i];
                if (!s.used)
                    return nullptr;
                if (s.key == key)
                    return &s.members;
            }
        }
        std::vector<int>& Get(std::uint64_t key);
        // One cell lost its last member.
        void NoteEmptied();
        void NoteFilled() { --m_empty; }

    private:
        struct CSlot
        {
            std::uint64_t key = 0;
            bool used = false;
            std::vector<int> members;
        };
        std::size_t Home(std::uint64_t key) const
        {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
        }
        void Rebuild(std::size_t capacity, bool dropEmpty);

        std::vector<CSlot> m_slots;
        std::size_t m_maskBits = 0;
        int m_shift = 64;
        std::size_t m_used = 0;     // keys held
        std::ptrdiff_t m_empty = 0; // keys held whose cell is empty
    };
    CCellTable m_cells;
    std::vector<int> m_everywhere;            // spheres too large or not finite
    std::vector<int> m_levelMembers[kLevels]; // every member filed on a level
    std::vector<int> m_levelIndex;            // by handle: position in its level's list
    std::vector<int> m_usedLevels;            // the levels anything was ever filed on
};

template <class F> void CMemberGrid::ForEachNear(const CSphere3d& sphere, F&& f)
{
    if (++m_now == 0)
    {
        std::fill(m_stamps.begin(), m_stamps.end(), 0u);
        m_now = 1;
    }
    for (int h : m_everywhere)
        if (Mark(h))
            f(h);
    for (int level : m_usedLevels)
    {
        const std::vector<int>& members = m_levelMembers[level];
        if (members.empty())
            continue;
        std::int32_t lo[3], hi[3];
        bool scan = !CellRange(sphere, level + kLowestLevel, lo, hi);
        if (!scan)
        {
            const double cells =
                (double(hi[0]) - lo[0] + 1) * (double(hi[1]) - lo[1] + 1) * (double(hi[2]) - lo[2] + 1);
            scan = cells > 8 * static_cast<double>(members.size()) + 8;
        }
        if (scan)
        {
            for (int h : members)
                if (Mark(h))
                    f(h);
            continue;
        }
        for (std::int32_t x = lo[0]; x <= hi[0]; ++x)
            for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
                {
                    const std::vector<int>* cell = m_cells.Find(Key(level, x, y, z));
                    if (!cell)
                        continue;
                    for (int h : *cell)
                        if (Mark(h))
                            f(h);
                }
    }
}

} // namespace CollSys
