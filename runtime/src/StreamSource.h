// Where a stored stream is read from: any storage, or a record's block read in place. The
// readers of the runtime's own records (descriptors, the name table) are written once against
// either, and a block gives exactly what a memory storage opened on it would.
#pragma once

#include "CMemStorage.h"
#include "Guid.h"
#include "IClassStorage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

struct StorageSource
{
    IClassStorage* storage;
    std::vector<char> text;

    template <typename T> bool Value(T& value) { return storage->Read(&value, sizeof(value)) >= 0; }
    bool Guid(CGUID& guid) { return guid.Serialize(storage) != 0; }
    // A text stored in length bytes, up to its first NUL; false when it cannot be read.
    bool Text(DWORD length, std::string_view* out)
    {
        text.assign(length + 1, '\0');
        if (storage->Read(text.data(), length) < 0)
            return false;
        *out = std::string_view(text.data());
        return true;
    }
    // How many bytes are known to follow: none, for a storage.
    DWORD Left() const { return 0; }
};

struct BlockSource
{
    CMemBlockReader& reader;

    template <typename T> bool Value(T& value)
    {
        reader.Read(&value, sizeof(value));
        return true;
    }
    bool Guid(CGUID& guid) { return guid.ReadStreamForm(reader); }
    // The text lies in place: it ends at its first NUL, or where the stream ends.
    bool Text(DWORD length, std::string_view* out)
    {
        const char* text = reinterpret_cast<const char*>(reader.Here());
        *out = std::string_view(text, strnlen(text, std::min(length, reader.GetBytesLeft())));
        reader.Skip(length);
        return true;
    }
    DWORD Left() const { return reader.GetBytesLeft(); }
};
