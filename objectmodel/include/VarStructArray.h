// CVarStructArray<T>: a persistent array of plain records, streamed as a u32 count and then the
// records as they lie in memory. A stored count is trusted only as far as memory and the stream
// go: a count that cannot be allocated leaves the array empty and fails the read.
#pragma once

#include "ISerialize.h"

#include <IClassStorage.h>

#include <plat/WinTypes.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T> class CVarStructArray : public ISerialize
{
    static_assert(std::is_trivially_copyable_v<T>, "CVarStructArray holds plain records");

public:
    // One zero-filled element.
    CVarStructArray() : m_pData(static_cast<T*>(std::calloc(1, sizeof(T)))), m_dwCount(m_pData ? 1 : 0) {}
    CVarStructArray(const CVarStructArray& other) : m_pData(nullptr), m_dwCount(0) { CopyFrom(other); }
    CVarStructArray& operator=(const CVarStructArray& other)
    {
        if (this != &other)
        {
            std::free(m_pData);
            m_pData = nullptr;
            m_dwCount = 0;
            CopyFrom(other);
        }
        return *this;
    }
    virtual ~CVarStructArray() { std::free(m_pData); }

    // Keeps the first min(n, count) elements and zero-fills the new ones; false (unchanged) when
    // memory runs out.
    bool SetSize(DWORD n)
    {
        if (n == m_dwCount)
            return true;
        T* data = nullptr;
        if (n)
        {
            data = static_cast<T*>(std::calloc(n, sizeof(T)));
            if (!data)
                return false;
            if (m_dwCount)
                std::memcpy(data, m_pData, static_cast<std::size_t>(n < m_dwCount ? n : m_dwCount) * sizeof(T));
        }
        std::free(m_pData);
        m_pData = data;
        m_dwCount = n;
        return true;
    }

    // The address of element i.
    T* operator[](DWORD i) { return m_pData + i; }
    const T* operator[](DWORD i) const { return m_pData + i; }
    DWORD GetSize() const { return m_dwCount; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }

    int Serialize(IClassStorage* storage) override
    {
        if (!storage->IsLoading())
        {
            if (FAILED(storage->Write(&m_dwCount, sizeof(m_dwCount))))
                return 0;
            if (m_dwCount == 0)
                return 1;
            return SUCCEEDED(storage->Write(m_pData, ByteCount(m_dwCount))) ? 1 : 0;
        }
        DWORD count = 0;
        if (FAILED(storage->Read(&count, sizeof(count))))
            return 0;
        std::free(m_pData);
        m_pData = nullptr;
        m_dwCount = 0;
        if (count == 0)
            return 1;
        // A stream transfer is at most 4 GB long, and a count that the stream cannot hold is
        // damage: refused before anything is allocated.
        if (static_cast<unsigned long long>(count) * sizeof(T) > 0xFFFFFFFFull ||
            ByteCount(count) > storage->GetBytesLeft())
            return 0;
        T* data = static_cast<T*>(std::calloc(count, sizeof(T)));
        if (!data)
            return 0;
        m_pData = data;
        m_dwCount = count;
        return SUCCEEDED(storage->Read(m_pData, ByteCount(count))) ? 1 : 0;
    }

private:
    static DWORD ByteCount(DWORD count) { return static_cast<DWORD>(count * sizeof(T)); }
    void CopyFrom(const CVarStructArray& other)
    {
        if (other.m_dwCount == 0)
            return;
        m_pData = static_cast<T*>(std::malloc(static_cast<std::size_t>(other.m_dwCount) * sizeof(T)));
        if (!m_pData)
            return;
        std::memcpy(m_pData, other.m_pData, static_cast<std::size_t>(other.m_dwCount) * sizeof(T));
        m_dwCount = other.m_dwCount;
    }

    T* m_pData;
    DWORD m_dwCount;
};
