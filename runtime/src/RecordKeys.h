// The keys of the runtime's records in the object database.
#pragma once

#include "DBRecordKey.h"

namespace RecordKeys
{
constexpr DWORD ObjectProperty = 0;      // an object's stream, or a factory's under its class GUID
constexpr DWORD DatabaseProperty = 35;   // the database's own GUID, 16 raw bytes
constexpr DWORD RuntimeProperty = 36;    // the name table and the run list
constexpr DWORD DescriptorProperty = 37; // a descriptor

// {E06526E1-5668-11D4-A1E9-008048DB379B}
constexpr GUID NameTable = {0xE06526E1, 0x5668, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
// {CD67B3A1-5668-11D4-A1E9-008048DB379B}
constexpr GUID RunList = {0xCD67B3A1, 0x5668, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
// {9016A161-5658-11D4-A1E9-008048DB379B}
constexpr GUID DatabaseId = {0x9016A161, 0x5658, 0x11D4, {0xA1, 0xE9, 0x00, 0x80, 0x48, 0xDB, 0x37, 0x9B}};
} // namespace RecordKeys
