// The record file behind an old-format database: "GNARLOI1", a u32 record count, then each
// record as u32 key length, the key's bytes, u32 data size, the data; last a u32 FNV-1a check of
// everything before it. Little-endian.
#pragma once

#include <plat/WinTypes.h>

#include <string>
#include <utility>
#include <vector>

namespace OldDatabaseFile
{
using Entry = std::pair<std::string, std::vector<BYTE>>;

// The file's records; false with a reason in *error when it is not a whole file of this form.
bool Parse(const std::vector<BYTE>& bytes, std::vector<Entry>* out, std::string* error);
std::vector<BYTE> Build(const std::vector<Entry>& entries);
} // namespace OldDatabaseFile
