// myvector<T>: a plain heap array for in-memory data. No capacity is kept: the element count is
// the allocated size.
#pragma once

#include <plat/Export.h>
#include <plat/WinTypes.h>

#include <cstdlib>
#include <new>
#include <type_traits>

// The allocation failure myvector reports, with the text callers have always seen.
class LUDEX_EXPORT CBadAllocation : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

template <typename T> class myvector
{
public:
    myvector() : m_pData(nullptr), m_dwCount(0) {}
    myvector(const myvector& other) : m_pData(nullptr), m_dwCount(0) { CopyFrom(other); }
    myvector& operator=(const myvector& other)
    {
        if (this == &other)
            return *this;
        if (m_dwCount != other.m_dwCount)
        {
            Clear();
            CopyFrom(other);
            return *this;
        }
        for (DWORD i = 0; i < m_dwCount; ++i)
            m_pData[i] = other.m_pData[i];
        return *this;
    }
    ~myvector() { Clear(); }

    // n elements; plain types stay uninitialised, classes are default-constructed. Whatever the
    // array held before is freed. Throws CBadAllocation (leaving the array empty) on failure.
    void Allocate(DWORD n)
    {
        Clear();
        if (n == 0)
            return;
        T* data = RawBlock(n);
        if constexpr (!std::is_trivially_default_constructible_v<T>)
        {
            DWORD made = 0;
            try
            {
                for (; made < n; ++made)
                    new (data + made) T();
            }
            catch (...)
            {
                Destroy(data, made);
                throw;
            }
        }
        m_pData = data;
        m_dwCount = n;
    }

    // n copies of value. When a copy throws, the elements made so far are destroyed.
    void Assign(DWORD n, const T& value)
    {
        Clear();
        if (n == 0)
            return;
        T* data = RawBlock(n);
        DWORD made = 0;
        try
        {
            for (; made < n; ++made)
                new (data + made) T(value);
        }
        catch (...)
        {
            Destroy(data, made);
            throw;
        }
        m_pData = data;
        m_dwCount = n;
    }

    void Clear()
    {
        Destroy(m_pData, m_dwCount);
        m_pData = nullptr;
        m_dwCount = 0;
    }

    T& operator[](DWORD i) { return m_pData[i]; }
    const T& operator[](DWORD i) const { return m_pData[i]; }
    DWORD GetCount() const { return m_dwCount; }
    DWORD size() const { return m_dwCount; }
    bool IsEmpty() const { return m_dwCount == 0; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }
    T* begin() { return m_pData; }
    T* end() { return m_pData + m_dwCount; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_dwCount; }

private:
    static T* RawBlock(DWORD n)
    {
        void* block = std::malloc(static_cast<std::size_t>(n) * sizeof(T));
        if (!block)
            throw CBadAllocation();
        return static_cast<T*>(block);
    }
    static void Destroy(T* data, DWORD count)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (DWORD i = 0; i < count; ++i)
                data[i].~T();
        std::free(data);
    }
    void CopyFrom(const myvector& other)
    {
        if (other.m_dwCount == 0)
            return;
        T* data = RawBlock(other.m_dwCount);
        DWORD made = 0;
        try
        {
            for (; made < other.m_dwCount; ++made)
                new (data + made) T(other.m_pData[made]);
        }
        catch (...)
        {
            Destroy(data, made);
            throw;
        }
        m_pData = data;
        m_dwCount = other.m_dwCount;
    }

    T* m_pData;
    DWORD m_dwCount;
};
