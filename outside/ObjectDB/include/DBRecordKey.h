// The object database's record key and record position, in their stored 32-bit layout.
#pragma once

#include "plat/WinTypes.h"

#include <cstddef>

// Both records have no padding in their natural layout, so they stay unpacked: a GUID member
// can then be passed by reference.

// A record is named by a property number and a GUID (an object, a class or a fixed record id).
struct DBRecordKey
{
    DWORD property;
    GUID guid;
};
static_assert(sizeof(DBRecordKey) == 20 && offsetof(DBRecordKey, guid) == 4, "DBRecordKey keeps its 20-byte layout");

// Where a record lies, as the server hands it out from FindData and Enumerate and takes it back
// in ReadData. Opaque to callers: two 32-bit words, low first.
struct DBRecordPos
{
    DWORD low;
    DWORD high;
};
static_assert(sizeof(DBRecordPos) == 8, "DBRecordPos keeps its 8-byte layout");

inline bool operator==(const DBRecordKey& a, const DBRecordKey& b)
{
    return a.property == b.property && a.guid == b.guid;
}
inline bool operator!=(const DBRecordKey& a, const DBRecordKey& b)
{
    return !(a == b);
}
