/*
 * Wraps POSIX calls so that callers see plain success values and Win32 error codes. A COsFile owns
 * one descriptor, and opening it again closes the former one first. COsMapping takes its size and
 * descriptor from an open COsFile, then keeps its own view of the content. Failures leave their
 * cause in errno, which LastError translates, so it has to be asked before another system call
 * changes it.
 */
#include "OsFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace aktenhof
{
namespace
{
// Several causes share one code, and one without a case becomes ERROR_INVALID_PARAMETER, so the
// way back to errno is lost.
DWORD ErrnoToWin32(int error)
{
    switch (error)
    {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERROR_WRITE_FAULT;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}
} // namespace

bool COsFile::OpenRead(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a hint for the kernel's read-ahead; the open counts as good whatever it returns.
    if (m_fd >= 0)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return m_fd >= 0;
}

bool COsFile::OpenWriteKeep(const std::string& path)
{
    Close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

void COsFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::int64_t COsFile::Size() const
{
    struct stat st;
    // Pipes, devices and folders are refused too, as their st_size is not a content length.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

bool COsFile::Seek(std::uint64_t offset)
{
    // Moving past the end is no failure for lseek; a later read there returns 0 bytes.
    return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool COsFile::SeekEnd(std::uint64_t* newOffset)
{
    if (m_fd < 0)
        return false;
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0)
        return false;
    *newOffset = static_cast<std::uint64_t>(end);
    return true;
}

// Repeats short reads until the buffer is full or the file ends: asked for 4096 with 1000 bytes
// left, it reads 1000, then 0, and returns 1000. An error gives -1 even when some bytes have
// already arrived.
std::int64_t COsFile::Read(void* buffer, std::size_t length)
{
    if (m_fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, length - done);
        // A signal interrupted the call before any byte moved, so the same request is made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool COsFile::WriteAll(const void* buffer, std::size_t length)
{
    if (m_fd < 0)
        return false;
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure as well, since repeating a write without progress could loop
        // forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

DWORD COsFile::LastError()
{
    return ErrnoToWin32(errno);
}

bool COsMapping::Map(const COsFile& file)
{
    Unmap();
    const std::int64_t size = file.Size();
    if (size <= 0)
        return false;
    void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
    // mmap reports failure as MAP_FAILED, which is not null. A good mapping stays valid after the
    // file's descriptor is closed.
    if (data == MAP_FAILED)
        return false;
    m_data = static_cast<const char*>(data);
    m_size = static_cast<std::size_t>(size);
    return true;
}

void COsMapping::Unmap()
{
    if (m_data)
        ::munmap(const_cast<char*>(m_data), m_size);
    // Cleared so that a second Unmap, such as the destructor's, does nothing.
    m_data = nullptr;
    m_size = 0;
}

bool DeleteOsFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

// An existing target is replaced in one step; both names must lie on the same file system.
bool RenameOsFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FolderExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD BytesPerSector(const std::string& path)
{
    struct statvfs vfs;
    // Block sizes of 0 or above 65536 also fall back to 4096, which bounds buffers sized by this
    // value.
    if (::statvfs(path.c_str(), &vfs) != 0 || vfs.f_bsize == 0 || vfs.f_bsize > 65536)
        return 4096;
    return static_cast<DWORD>(vfs.f_bsize);
}
} // namespace aktenhof
