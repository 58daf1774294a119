// An argument block as the compiler's argument stack lays it out: the first argument lowest,
// each one padded to a multiple of 4 bytes.
#pragma once

#include <NativeCall.h>

#include <cstring>
#include <vector>

class ArgBlock
{
public:
    template <class T> ArgBlock& Add(const T& value) { return AddBytes(&value, sizeof(T)); }
    ArgBlock& AddBytes(const void* data, size_t size)
    {
        const size_t at = m_Bytes.size();
        m_Bytes.resize(at + ((size + 3) & ~size_t{3}), 0);
        std::memcpy(m_Bytes.data() + at, data, size);
        return *this;
    }
    const void* Data() const { return m_Bytes.data(); }
    DWORD Size() const { return static_cast<DWORD>(m_Bytes.size()); }

private:
    std::vector<unsigned char> m_Bytes;
};
