/*
 * Keeps members filed by their spheres in hashed grid cells, so that ForEachNear can gather
 * candidates from few cells. Place picks a level from the diameter, turns the sphere into a cell
 * range and files the handle in each of those cells; spheres that fit no level go to m_everywhere,
 * which each search visits. m_where records what was filed, and Remove depends on it to find the
 * same cells again. Neither Place nor Remove may be called from a search's callback, as they
 * change the lists being walked.
 */
#include "MemberGrid.h"

#include <algorithm>
#include <cmath>

namespace CollSys
{

namespace
{
constexpr double kFarthest = 262143; // cell coordinates fit in 19 bits with their sign

// The width of each level's cells, and its inverse.
struct CLevelWidths
{
    double width[64];
    double inverse[64];
    CLevelWidths()
    {
        for (int i = 0; i < 64; ++i)
        {
            width[i] = std::ldexp(1.0, i - 24);
            inverse[i] = 1.0 / width[i];
        }
    }
};
const CLevelWidths kWidths;
} // namespace

// The sphere's box, widened far beyond rounding so that two spheres the overlap test takes as
// touching always share a cell; false when the box does not fit the level's coordinates.
bool CMemberGrid::CellRange(const CSphere3d& s, int level, std::int32_t lo[3], std::int32_t hi[3])
{
    const double c[3] = {s.centre.x, s.centre.y, s.centre.z};
    const double r = s.radius;
    if (!std::isfinite(r) || r < 0)
        return false;
    const double inverse = kWidths.inverse[level - kLowestLevel];
    for (int k = 0; k < 3; ++k)
    {
        if (!std::isfinite(c[k]))
            return false;
        const double margin = (std::fabs(c[k]) + r) * 1e-4 + 1e-6;
        const double a = std::floor((c[k] - r - margin) * inverse), b = std::floor((c[k] + r + margin) * inverse);
        // Checked while still double, since converting an out-of-range value to an integer is
        // undefined. The limit also keeps coordinates distinct after Key masks them to 19 bits.
        if (a < -kFarthest || b > kFarthest)
            return false;
        lo[k] = static_cast<std::int32_t>(a);
        hi[k] = static_cast<std::int32_t>(b);
    }
    return true;
}

// The level whose cells are at least as wide as the sphere's diameter; kLevels when none is.
int CMemberGrid::LevelOf(const CSphere3d& s)
{
    const double d = 2.0 * s.radius;
    if (!(d >= 0) || !std::isfinite(d))
        return kLevels;
    int level = 0;
    if (d > kWidths.width[0])
    {
        int e = 0;
        const double m = std::frexp(d, &e); // d = m 2^e with m in [0.5, 1)
        // An exact power of two fits the width equal to it. A diameter of 2 gives m = 0.5 and e =
        // 2, hence level 25 with width 2; a diameter of 3 gives level 26 with width 4.
        level = (m == 0.5 ? e - 1 : e) - kLowestLevel;
    }
    return level < kLevels ? level : kLevels;
}

std::vector<int>& CMemberGrid::CCellTable::Get(std::uint64_t key)
{
    // At most half the slots are used, so a probe is sure to meet an unused one and stop. With 64
    // slots, a call that finds 32 keys held doubles the table. References from earlier calls do
    // not survive this.
    if ((m_used + 1) * 2 > m_slots.size())
        Rebuild(m_slots.empty() ? 64 : m_slots.size() * 2, false);
    for (std::size_t i = Home(key);; i = (i + 1) & m_maskBits)
    {
        CSlot& s = m_slots[i];
        if (s.used && s.key == key)
            return s.members;
        if (!s.used)
        {
            s.used = true;
            s.key = key;
            ++m_used;
            ++m_empty; // until the caller files into it
            return s.members;
        }
    }
}

void CMemberGrid::CCellTable::NoteEmptied()
{
    ++m_empty;
    // Members wander: drop the cells they left once those are most of the table. Nobody holds
    // a cell across a call that files, so the rebuild may move them.
    if (m_empty > 1024 && static_cast<std::size_t>(m_empty) * 4 > m_used * 3)
        Rebuild(m_slots.size(), true);
}

// The capacity must be a power of two, for the mask and for Home, which takes the top bits of the
// product: 64 slots give a shift of 58. With dropEmpty the argument is replaced by at least four
// slots per filled cell, so 300 filled cells give 2048. Emptied cells go in bulk because freeing a
// single slot would cut the probe chains running through it.
void CMemberGrid::CCellTable::Rebuild(std::size_t capacity, bool dropEmpty)
{
    std::vector<CSlot> old = std::move(m_slots);
    if (dropEmpty)
    {
        std::size_t live = 0;
        for (const CSlot& s : old)
            live += s.used && !s.members.empty() ? 1 : 0;
        capacity = 64;
        while (capacity < live * 4)
            capacity *= 2;
    }
    m_slots.assign(capacity, CSlot{});
    m_maskBits = capacity - 1;
    m_shift = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1)
        --m_shift;
    m_used = 0;
    m_empty = 0;
    for (CSlot& s : old)
    {
        if (!s.used || (dropEmpty && s.members.empty()))
            continue;
        std::size_t i = Home(s.key);
        while (m_slots[i].used)
            i = (i + 1) & m_maskBits;
        m_slots[i].used = true;
        m_slots[i].key = s.key;
        m_slots[i].members = std::move(s.members);
        ++m_used;
        m_empty += m_slots[i].members.empty() ? 1 : 0;
    }
}

void CMemberGrid::File(int handle, bool add)
{
    // Adding and removing walk the same stored range, so the entry must not change while the
    // handle is filed.
    const CWhere& w = m_where[handle];
    for (std::int32_t x = w.lo[0]; x <= w.hi[0]; ++x)
        for (std::int32_t y = w.lo[1]; y <= w.hi[1]; ++y)
            for (std::int32_t z = w.lo[2]; z <= w.hi[2]; ++z)
            {
                std::vector<int>& cell = m_cells.Get(Key(w.level, x, y, z));
                if (add)
                {
                    if (cell.empty())
                        m_cells.NoteFilled();
                    cell.push_back(handle);
                }
                else
                {
                    const auto it = std::find(cell.begin(), cell.end(), handle);
                    if (it != cell.end())
                    {
                        *it = cell.back();
                        cell.pop_back();
                        if (cell.empty())
                            m_cells.NoteEmptied();
                    }
                }
            }
}

bool CMemberGrid::StaysInside(const CSphere3d& s, const CWhere& w)
{
    // Unfiled members and those filed as everywhere have no region to compare with.
    if (w.level < 0 || w.level >= kLevels)
        return false;
    const double c[3] = {s.centre.x, s.centre.y, s.centre.z};
    const double r = s.radius;
    if (!(r >= 0))
        return false;
    for (int k = 0; k < 3; ++k)
    {
        // The same margin as in CellRange, so a member that keeps its cells is found as surely as
        // one filed anew.
        const double margin = (std::fabs(c[k]) + r) * 1e-4 + 1e-6;
        if (!(c[k] - r - margin >= w.from[k] && c[k] + r + margin < w.to[k]))
            return false;
    }
    return true;
}

void CMemberGrid::Place(int handle, const CSphere3d& sphere)
{
    if (handle < 0)
        return;
    if (static_cast<std::size_t>(handle) >= m_where.size())
    {
        m_where.resize(static_cast<std::size_t>(handle) + 1);
        // Stamp 0 means not met yet, as searches number themselves from 1.
        m_stamps.resize(m_where.size(), 0u);
        m_levelIndex.resize(m_where.size(), -1);
    }
    if (StaysInside(sphere, m_where[handle]))
        return;
    CWhere next;
    next.level = static_cast<std::int16_t>(LevelOf(sphere));
    // Two cells along each axis at most, unless the box straddles more through its margin.
    if (next.level < kLevels && !CellRange(sphere, next.level + kLowestLevel, next.lo, next.hi))
        next.level = kLevels;
    if (next.level < kLevels)
    {
        const long cells =
            long(next.hi[0] - next.lo[0] + 1) * (next.hi[1] - next.lo[1] + 1) * (next.hi[2] - next.lo[2] + 1);
        // Three cells per axis are accepted. Far from the origin the margin can outgrow the cells:
        // a radius of 0.01 with each coordinate at 1000 gets a margin of 0.1 against a width of
        // 1/32, at least eight cells per axis, and is filed as everywhere.
        if (cells > 27)
            next.level = kLevels;
    }
    const CWhere& now = m_where[handle];
    // The level is compared first because the cell range may be unset for kLevels. A member that
    // stays on the everywhere list returns here.
    if (now.level == next.level &&
        (next.level == kLevels || (std::equal(now.lo, now.lo + 3, next.lo) && std::equal(now.hi, now.hi + 3, next.hi))))
        return;
    // Must come before the new entry is stored, as it reads the old cells from m_where. It does
    // nothing for a handle not yet filed.
    Remove(handle);
    m_where[handle] = next;
    if (next.level == kLevels)
    {
        m_levelIndex[handle] = static_cast<int>(m_everywhere.size());
        m_everywhere.push_back(handle);
        return;
    }
    const double width = kWidths.width[next.level];
    for (int k = 0; k < 3; ++k)
    {
        // Cells 4 to 5 of width 2 cover 8 up to, but not including, 12.
        m_where[handle].from[k] = next.lo[k] * width;
        m_where[handle].to[k] = (next.hi[k] + 1.0) * width;
    }
    if (std::find(m_usedLevels.begin(), m_usedLevels.end(), next.level) == m_usedLevels.end())
        m_usedLevels.push_back(next.level);
    m_levelIndex[handle] = static_cast<int>(m_levelMembers[next.level].size());
    m_levelMembers[next.level].push_back(handle);
    File(handle, true);
}

void CMemberGrid::Remove(int handle)
{
    if (handle < 0 || static_cast<std::size_t>(handle) >= m_where.size() || m_where[handle].level < 0)
        return;
    CWhere& w = m_where[handle];
    std::vector<int>& list = w.level == kLevels ? m_everywhere : m_levelMembers[w.level];
    const int at = m_levelIndex[handle];
    // The last entry takes the vacated place and its index is corrected, so removal from the list
    // needs no search. This also holds when the handle is itself the last entry, since its index
    // is reset at the end.
    list[at] = list.back();
    m_levelIndex[list[at]] = at;
    list.pop_back();
    if (w.level < kLevels)
        File(handle, false);
    // Cleared after File, which needs the level to build the cell keys.
    w.level = -1;
    m_levelIndex[handle] = -1;
}

} // namespace CollSys
