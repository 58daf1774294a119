// CVarClassArray<T>: a persistent array of ISerialize elements, streamed as a u32 count and then
// each element's own form in order.
#pragma once

#include "ISerialize.h"

#include <IClassStorage.h>

#include <plat/WinTypes.h>

#include <new>
#include <vector>

template <typename T> class CVarClassArray : public ISerialize
{
public:
    CVarClassArray() : m_pData(nullptr), m_dwCount(0) {}
    explicit CVarClassArray(DWORD count) : m_pData(nullptr), m_dwCount(0) { SetSize(count); }
    CVarClassArray(const CVarClassArray& other) : m_pData(nullptr), m_dwCount(0) { CopyFrom(other); }
    CVarClassArray& operator=(const CVarClassArray& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    virtual ~CVarClassArray() { Clear(); }

    // Makes count default elements; false (and empty) when memory runs out.
    bool SetSize(DWORD count)
    {
        Clear();
        if (count == 0)
            return true;
        m_pData = new (std::nothrow) T[count];
        if (!m_pData)
            return false;
        m_dwCount = count;
        return true;
    }
    void Clear()
    {
        delete[] m_pData;
        m_pData = nullptr;
        m_dwCount = 0;
    }

    T& operator[](DWORD i) { return m_pData[i]; }
    const T& operator[](DWORD i) const { return m_pData[i]; }
    DWORD GetSize() const { return m_dwCount; }

    int Serialize(IClassStorage* storage) override
    {
        if (!storage->IsLoading())
        {
            if (FAILED(storage->Write(&m_dwCount, sizeof(m_dwCount))))
                return 0;
            for (DWORD i = 0; i < m_dwCount; ++i)
                if (!m_pData[i].Serialize(storage))
                    return 0;
            return 1;
        }
        DWORD count = 0;
        if (FAILED(storage->Read(&count, sizeof(count))))
            return 0;
        Clear();
        // Every element takes at least a byte: a count beyond the bytes left is damage, refused
        // before any element is made. Where the storage cannot tell, elements are read one by one
        // before the array is made, so a corrupt count meets the end of the stream long before it
        // can exhaust memory, and the elements read stay. A memory storage reads past its end
        // without failing: more elements than the whole storage has bytes end the reading as a
        // fault.
        const DWORD left = storage->GetBytesLeft();
        if (left != IClassStorage::UnknownSize && count > left)
            return 0;
        std::vector<T> elements;
        int result = 1;
        const DWORD available = storage->GetSize();
        for (DWORD i = 0; i < count; ++i)
        {
            if (i >= available)
            {
                result = 0;
                break;
            }
            T element;
            if (!element.Serialize(storage))
            {
                result = 0;
                break;
            }
            elements.push_back(element);
        }
        if (!SetSize(static_cast<DWORD>(elements.size())))
            return 0;
        for (DWORD i = 0; i < m_dwCount; ++i)
            m_pData[i] = elements[i];
        return result;
    }

private:
    void CopyFrom(const CVarClassArray& other)
    {
        if (!SetSize(other.m_dwCount))
            return;
        for (DWORD i = 0; i < m_dwCount; ++i)
            m_pData[i] = other.m_pData[i];
    }

    T* m_pData;
    DWORD m_dwCount;
};
