// Small helpers to spell out expected stream bytes and to run one object through a storage.
#pragma once

#include "MemoryStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<BYTE>;

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes FloatBytes(float f)
{
    Bytes b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

inline Bytes Written(ISerialize& object)
{
    MemoryStorage out;
    out.Open("test", 0);
    EXPECT_EQ(object.Serialize(&out), 1);
    return out.Bytes();
}

// Serialize's result, or -1 when a typed transfer threw.
inline int ReadFrom(ISerialize& object, MemoryStorage& in)
{
    try
    {
        return object.Serialize(&in);
    }
    catch (const TestStorageFault&)
    {
        return -1;
    }
}
