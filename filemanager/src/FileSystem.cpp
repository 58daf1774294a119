/*
 * Thin wrappers over POSIX calls that turn a failure into false or, for the block size, into a
 * default.
 */
#include "FileSystem.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace aktenhof
{
bool FolderExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD BytesPerSector(const std::string& path)
{
    struct statvfs vfs;
    // A block size of 0 or above 65536 counts as no answer too.
    if (::statvfs(path.c_str(), &vfs) != 0 || vfs.f_bsize == 0 || vfs.f_bsize > 65536)
        return 4096;
    return static_cast<DWORD>(vfs.f_bsize);
}

bool FlushToDisk(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync acts on the file, so data written through another descriptor is flushed as well.
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

bool RenameFile(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}
} // namespace aktenhof
