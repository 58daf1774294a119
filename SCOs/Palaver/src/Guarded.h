// What the dialog's operations share: the guard and the message channel (RtsMessage.h: an
// operation that fails by an exception from another object ends with its report, and the dialog
// stays usable), and the joining of texts into fixed fields.
#pragma once

#include <IRTS.h>
#include <RtsMessage.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

// Joins texts into a fixed field, cutting what does not fit; false when something was cut.
inline bool JoinCut(char* out, std::size_t size, std::initializer_list<const char*> parts)
{
    if (!out || size == 0)
        return false;
    std::size_t used = 0;
    bool whole = true;
    for (const char* part : parts)
    {
        const std::size_t n = part ? std::strlen(part) : 0;
        const std::size_t take = n < size - 1 - used ? n : size - 1 - used;
        if (take)
            std::memcpy(out + used, part, take);
        used += take;
        whole = whole && take == n;
    }
    out[used] = 0;
    return whole;
}
