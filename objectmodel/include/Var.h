// CVar<T>: a serialisable value, written as its raw bytes (4; 1 for bool). Instantiated for int,
// DWORD, float and bool; stored widths are those of 32-bit Windows, so never use long here.
#pragma once

#include "ISerialize.h"

#include <IClassStorage.h>

#include <plat/WinTypes.h>

#include <cstdint>
#include <type_traits>

template <typename T> class CVar : public ISerialize
{
    static_assert(sizeof(T) == 4 || (sizeof(T) == 1 && sizeof(bool) == 1), "CVar stores 4-byte values or bool");

public:
    CVar() : m_Value() {}
    CVar(T value) : m_Value(value) {}
    CVar(const CVar& other) = default;
    CVar& operator=(const CVar& other) = default;
    CVar& operator=(T value)
    {
        m_Value = value;
        return *this;
    }
    virtual ~CVar() = default;

    operator T() const { return m_Value; }
    T Get() const { return m_Value; }
    T* GetAddress() { return &m_Value; }

    int Serialize(IClassStorage* storage) override
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Read through a byte: a stored byte other than 0 or 1 must not become an invalid bool.
            if (storage->IsLoading())
            {
                std::uint8_t byte = m_Value ? 1 : 0;
                const HRESULT hr = storage->Read(&byte, 1);
                m_Value = byte != 0;
                return SUCCEEDED(hr) ? 1 : 0;
            }
        }
        const HRESULT hr =
            storage->IsLoading() ? storage->Read(&m_Value, sizeof(T)) : storage->Write(&m_Value, sizeof(T));
        return SUCCEEDED(hr) ? 1 : 0;
    }

private:
    T m_Value;
};
