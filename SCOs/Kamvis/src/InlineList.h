// TInlineList: a list of at most N entries held inline, so that the visibility trace and the
// section lists of an indoor level's objects allocate nothing. Adding to a full list is refused.
#pragma once

#include <cstdint>

template <typename T, std::uint32_t N = 50> class TInlineList
{
public:
    static constexpr std::uint32_t Capacity = N;
    bool push_back(const T& item)
    {
        if (m_uiCount >= N)
            return false;
        m_Items[m_uiCount++] = item;
        return true;
    }
    void clear() { m_uiCount = 0; }
    bool empty() const { return m_uiCount == 0; }
    std::uint32_t size() const { return m_uiCount; }
    T& operator[](std::uint32_t i) { return m_Items[i]; }
    const T& operator[](std::uint32_t i) const { return m_Items[i]; }
    T* begin() { return m_Items; }
    T* end() { return m_Items + m_uiCount; }
    const T* begin() const { return m_Items; }
    const T* end() const { return m_Items + m_uiCount; }

private:
    T m_Items[N];
    std::uint32_t m_uiCount = 0;
};
