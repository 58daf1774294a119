// The few file-system questions the file manager asks beyond plat::File and plat::Mapping.
#pragma once

#include "plat/WinTypes.h"

#include <string>

namespace aktenhof
{
bool FolderExists(const std::string& path);
// Bytes per block of the file system that holds the path; 4096 when it cannot be asked.
DWORD BytesPerSector(const std::string& path);
// Writes the file's data through to the disk, so that a rename after it cannot leave a name
// pointing at data that never arrived.
bool FlushToDisk(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
} // namespace aktenhof
