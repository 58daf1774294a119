// Loose data files are named relative to the swap folder; a name must not lead out of it.
#pragma once

#include <string>
#include <string_view>

namespace aktenhof
{
// Joins folder and relative name (either separator). False for an empty name, a name with a
// drive, or one whose ".." parts would climb above the folder.
bool JoinInside(std::string_view folder, std::string_view relative, std::string* joined);
} // namespace aktenhof
