/*
 * Maps a whole file read-only into memory, from a path or from an already open File. Both ways
 * drop the previous mapping first and meet in OpenDescriptor, which sets the view, its size and
 * the open flag together.
 */
#include "plat/Mapping.h"

#include "plat/File.h"
#include "plat/Path.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
bool Mapping::Open(const char* name)
{
    Close();
    if (!name || !*name)
    {
        m_lastError = ERROR_INVALID_NAME;
        return false;
    }
    const int fd = ::open(Path::Native(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        m_lastError = Win32ErrorFromErrno(errno);
        return false;
    }
    // The mapping outlives its descriptor, so the descriptor can be closed whether or not this
    // worked.
    const bool opened = OpenDescriptor(fd);
    ::close(fd);
    return opened;
}

bool Mapping::Open(const File& file)
{
    Close();
    // The descriptor still belongs to file and is not closed here.
    return OpenDescriptor(file.m_fd);
}

bool Mapping::OpenDescriptor(int fd)
{
    struct stat st;
    void* view = nullptr;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (st.st_size > 0) // mmap refuses an empty range; an empty file is a view without bytes
    {
        view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED)
            error = errno;
    }
    if (error)
    {
        m_lastError = Win32ErrorFromErrno(error);
        return false;
    }
    // For an empty file this is null while m_open is true, so m_data alone does not tell whether a
    // file is open.
    m_data = static_cast<const BYTE*>(view);
    m_size = static_cast<std::uint64_t>(st.st_size);
    m_open = true;
    m_lastError = 0;
    return true;
}

void Mapping::Close()
{
    // An empty file has no view, so there is nothing to unmap.
    if (m_data)
        ::munmap(const_cast<BYTE*>(m_data), static_cast<std::size_t>(m_size));
    m_data = nullptr;
    m_size = 0;
    m_open = false;
}
} // namespace plat
