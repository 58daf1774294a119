/*
 * Puts Win32-style access modes, dispositions and error codes on top of POSIX file descriptors. A
 * File owns one descriptor, with -1 for none; a failing system call has its errno translated into
 * a per-thread error and, for calls on an object, into that object's last error too. Reads and
 * writes run through a loop that finishes partial transfers. CopyOver compares two mapped files
 * and writes just the differences, falling back to CopyFrom where mapping fails. Closing can be
 * handed to a background thread, and the time spent in syncs is summed for the whole process.
 */
#include "plat/File.h"

#include "plat/Mapping.h"
#include "plat/Path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat
{
namespace
{
// Per thread, so that a failure in one thread does not replace the error another is about to read.
thread_local DWORD t_fileError = 0;
thread_local int t_fileErrno = 0; // the errno behind t_fileError, for its wording
// Null when no fault is set. Otherwise it is called before writes, and a nonzero result is taken
// as the errno of a failed write.
std::atomic<File::WriteFault> g_writeFault{nullptr};
// Nanoseconds summed over all threads; a sync that fails adds its time as well.
std::atomic<std::uint64_t> g_flushTime{0};

// fsync, or fdatasync for the bytes alone, with the time it took counted.
int TimedSync(int fd, bool bytesAlone = false)
{
    const auto start = std::chrono::steady_clock::now();
    const int result = bytesAlone ? ::fdatasync(fd) : ::fsync(fd);
    g_flushTime += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    return result;
}

// Sets the errno and its Win32 code together, so that LastFileError and LastFileErrorText describe
// the same failure.
DWORD SetFileError(int error)
{
    t_fileErrno = error;
    t_fileError = Win32ErrorFromErrno(error);
    return t_fileError;
}

DWORD FailStatic()
{
    return SetFileError(errno);
}

// Access with neither generic bit set opens for reading. O_CLOEXEC keeps the descriptor from
// passing to programs started later.
int OpenFlags(DWORD access, File::Disposition disposition)
{
    int flags = O_CLOEXEC;
    if ((access & File::GenericRead) && (access & File::GenericWrite))
        flags |= O_RDWR;
    else if (access & File::GenericWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition)
    {
    case File::Disposition::CreateNew:
        // O_EXCL makes open fail with EEXIST when the name is taken, which callers see as
        // ERROR_FILE_EXISTS.
        return flags | O_CREAT | O_EXCL;
    case File::Disposition::CreateAlways:
        return flags | O_CREAT | O_TRUNC;
    case File::Disposition::OpenExisting:
        return flags;
    case File::Disposition::OpenAlways:
        return flags | O_CREAT;
    }
    return flags;
}

// Transfers everything or fails; the system may move fewer bytes a call than asked.
template <typename Call> bool Loop(Call call, DWORD length, DWORD* done)
{
    // For 10 bytes of which the first call moves 4, the second is call(4, 6). The count reaches
    // done on failure too, so a caller can tell how much was moved before the error.
    DWORD total = 0;
    while (total < length)
    {
        ssize_t n = call(total, length - total);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            *done = total;
            return false;
        }
        // A call that moves nothing ends the loop with success and a short count. For reads that
        // is the end of the file; writers that need every byte must compare the count themselves.
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
    }
    *done = total;
    return true;
}
} // namespace

DWORD Win32ErrorFromErrno(int error)
{
    // Several errno values share one code, so the translation cannot be reversed; t_fileErrno
    // keeps the finer reason.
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
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EIO:
        return ERROR_GEN_FAILURE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

File::File(File&& other) noexcept
    : m_fd(other.m_fd), m_lastError(other.m_lastError), m_ignoreWriteFault(other.m_ignoreWriteFault)
{
    // Leaves the moved-from object without a descriptor, so that one object alone closes it.
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other)
    {
        // The descriptor held so far would leak if it were overwritten unclosed. Close may also
        // set m_lastError, which the assignments below then replace.
        Close();
        m_fd = other.m_fd;
        m_lastError = other.m_lastError;
        m_ignoreWriteFault = other.m_ignoreWriteFault;
        other.m_fd = -1;
    }
    return *this;
}

bool File::Fail()
{
    m_lastError = FailStatic();
    return false;
}

int File::InjectedWriteError() const
{
    const WriteFault fault = m_ignoreWriteFault ? nullptr : g_writeFault.load();
    return fault ? fault() : 0;
}

bool File::Open(const char* name, DWORD access, Disposition disposition)
{
    // The object lets go of its earlier file even when the new open fails.
    Close();
    if (!name || !*name)
    {
        SetFileError(ENOENT);
        // A missing name gets its own code, while the errno stays ENOENT so that the error text
        // still has a wording.
        m_lastError = t_fileError = ERROR_INVALID_NAME;
        return false;
    }
    const std::string path = Path::Native(name);
    m_fd = ::open(path.c_str(), OpenFlags(access, disposition), 0644);
    if (m_fd < 0)
        return Fail();
    struct stat st;
    // Opening a folder for reading succeeds on POSIX, so it is turned away here. The error is set
    // after Close, which could otherwise overwrite it.
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        Close();
        m_lastError = SetFileError(EISDIR);
        return false;
    }
    m_lastError = 0;
    return true;
}

bool File::Close()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    // Cleared before the close: Linux gives the number up even when close reports an error, and a
    // second close could hit a file opened since under the same number.
    m_fd = -1;
    return ::close(fd) == 0 || Fail();
}

bool File::Read(void* buffer, DWORD length, DWORD* done)
{
    DWORD count = 0;
    DWORD* out = done ? done : &count;
    char* bytes = static_cast<char*>(buffer);
    // Reaching the end of the file is a success with a smaller count, and a count of 0 means
    // nothing was left.
    if (Loop([&](DWORD at, DWORD n) { return ::read(m_fd, bytes + at, n); }, length, out))
        return true;
    return Fail();
}

bool File::Write(const void* buffer, DWORD length, DWORD* done)
{
    DWORD count = 0;
    DWORD* out = done ? done : &count;
    const char* bytes = static_cast<const char*>(buffer);
    const auto write = [&](DWORD at, DWORD n) -> ssize_t
    {
        // Asked again for each system call, so a fault can strike in the middle of a write. It
        // travels through errno to look like a real failure to Loop.
        if (const int error = InjectedWriteError())
        {
            errno = error;
            return -1;
        }
        return ::write(m_fd, bytes + at, n);
    };
    if (Loop(write, length, out))
        return true;
    if (errno == EBADF && m_fd >= 0)
        errno = EACCES; // a handle opened for reading only, as WriteFile reports it
    return Fail();
}

bool File::Seek(std::int64_t distance, Origin origin, std::uint64_t* position)
{
    const int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(m_fd, static_cast<off_t>(distance), whence);
    if (at < 0)
        return Fail();
    if (position)
        *position = static_cast<std::uint64_t>(at);
    return true;
}

std::uint64_t File::Size() const
{
    struct stat st;
    // UINT64_MAX marks failure because 0 is the size of an empty file.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t File::Links() const
{
    struct stat st;
    // A result of 0 is ambiguous: the query failed, or the open file has no name left in any
    // folder.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<std::uint32_t>(st.st_nlink);
}

bool File::Truncate()
{
    // The current position becomes the file's length. After a seek to 100 a longer file is cut to
    // 100 bytes, and a shorter one grows to 100 with zeros.
    off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(m_fd, at) != 0)
        return Fail();
    return true;
}

bool File::Flush()
{
    if (m_fd < 0 || TimedSync(m_fd) != 0)
        return Fail();
    return true;
}

bool File::FlushBytes()
{
    // fdatasync may leave out metadata such as the modification time, but still stores what
    // reading the bytes back needs, including a changed size.
    if (m_fd < 0 || TimedSync(m_fd, true) != 0)
        return Fail();
    return true;
}

bool File::CopyFrom(File& source, std::uint64_t* copied, bool toBeFlushed)
{
    *copied = 0;
    // Copying starts at the current positions of both files and runs to the end of the source, in
    // steps of 1 MiB.
    constexpr size_t Step = 1 << 20;
    bool inSystem = true;
    std::unique_ptr<char[]> buffer;
    for (;;)
    {
        if (const int error = InjectedWriteError())
        {
            errno = error;
            return Fail();
        }
        ssize_t n = -1;
        if (inSystem)
        {
            // The null offsets make the system use and advance both files' own positions, so the
            // buffered way can take over at the same place.
            n = ::copy_file_range(source.m_fd, nullptr, m_fd, nullptr, Step, 0);
            // Not offered between these files: copied through a buffer instead.
            inSystem =
                n >= 0 || *copied > 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP);
        }
        // The switch happens just before any byte has been copied; a later error counts as a real
        // failure. The step is then done over through the buffer in this same turn.
        if (!inSystem)
        {
            if (!buffer)
                buffer.reset(new char[Step]); // not cleared: only what was read is written
            DWORD read = 0;
            DWORD written = 0;
            if (!source.Read(buffer.get(), Step, &read))
            {
                m_lastError = source.LastError();
                return false;
            }
            const auto write = [&](DWORD at, DWORD left) { return ::write(m_fd, buffer.get() + at, left); };
            errno = EIO; // for a write that moves nothing without telling why
            // A read of 0 bytes gives n = 0, which ends the copy below. A write that falls short
            // gives -1, with errno telling why.
            n = read == 0 || (Loop(write, read, &written) && written == read) ? static_cast<ssize_t>(read) : -1;
        }
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        if (n == 0)
            return true;
        // Only starts the writing of what is not being written yet; a failure shows at the Flush.
        if (toBeFlushed)
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        *copied += static_cast<std::uint64_t>(n);
    }
}

// Makes this file equal to the source and leaves the position at its end. copied counts the bytes
// dealt with, including those found equal, while written counts those actually sent to this file.
bool File::CopyOver(File& source, std::uint64_t* copied, std::uint64_t* written, bool toBeFlushed)
{
    *copied = 0;
    *written = 0;
    constexpr std::size_t Step = 1 << 20;
    constexpr std::size_t Block = 4096;
    // Both files are read where they lie in memory, and this one only in the blocks that are
    // there: a block the system would have to read from the disk first is written unread.
    Mapping fromMap;
    Mapping intoMap;
    if (!fromMap.Open(source) || !intoMap.Open(*this))
    {
        // Files that cannot be mapped are copied whole.
        if (!source.Seek(0, Origin::Begin))
        {
            m_lastError = source.LastError();
            return false;
        }
        // The copy starts at the beginning and ends at the source's length, so the Truncate that
        // follows cuts off what a longer old file had beyond it.
        if (!Seek(0, Origin::Begin) || !CopyFrom(source, copied, toBeFlushed))
            return false;
        *written = *copied;
        return Truncate();
    }
    const std::uint64_t size = fromMap.Size();
    const std::uint64_t held = intoMap.Size();
    const auto* from = reinterpret_cast<const char*>(fromMap.Data());
    const auto* into = reinterpret_cast<const char*>(intoMap.Data());
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // One entry per page, rounded up: 5000 held bytes with pages of 4096 need 2 entries.
    std::vector<unsigned char> inMemory((held + page - 1) / page);
    // When mincore cannot tell, all pages count as absent, and every block is written without
    // comparison.
    if (held > 0 && ::mincore(const_cast<char*>(into), held, inMemory.data()) != 0)
        std::fill(inMemory.begin(), inMemory.end(), 0);
    // The length test comes first because it guards both the page table and the mapping against
    // reads past the old end. A block reaching beyond that end therefore counts as different.
    // Checking the pages of the first and last byte is enough, since a block of at most 4096 bytes
    // touches no more than two.
    const auto same = [&](std::uint64_t at, std::size_t length)
    {
        return at + length <= held && (inMemory[at / page] & 1) != 0 && (inMemory[(at + length - 1) / page] & 1) != 0 &&
               std::memcmp(from + at, into + at, length) == 0;
    };
    while (*copied < size)
    {
        if (const int error = InjectedWriteError())
        {
            errno = error;
            return Fail();
        }
        // The fault check and the start of writing to disk happen once for each such step, and a
        // run of differing blocks ends at its border.
        const std::uint64_t stepEnd = std::min<std::uint64_t>(size, *copied + Step);
        for (std::uint64_t at = *copied; at < stepEnd;)
        {
            const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(Block, stepEnd - at));
            if (same(at, length))
            {
                at += length;
                continue;
            }
            // A run of blocks that differ is written in one call.
            std::uint64_t end = at + length;
            // If the blocks at 4096 and 8192 differ and the one at 12288 is equal, end stops at
            // 12288 and one call writes 8192 bytes at 4096.
            while (end < stepEnd)
            {
                const std::size_t next = static_cast<std::size_t>(std::min<std::uint64_t>(Block, stepEnd - end));
                if (same(end, next))
                    break;
                end += next;
            }
            DWORD done = 0;
            const auto runLength = static_cast<DWORD>(end - at);
            errno = EIO; // for a write that moves nothing without telling why
            // pwrite takes its own offset and leaves the file position alone. Loop also returns
            // true for a short transfer, hence the second test on done.
            if (!Loop([&](DWORD off, DWORD n)
                      { return ::pwrite(m_fd, from + at + off, n, static_cast<off_t>(at + off)); },
                      runLength, &done) ||
                done != runLength)
                return Fail();
            *written += runLength;
            at = end;
        }
        if (toBeFlushed)
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        *copied = stepEnd;
    }
    // Cuts the tail when the old file was longer. The seek is needed because the writes above did
    // not move the position.
    if ((held != size && ::ftruncate(m_fd, static_cast<off_t>(size)) != 0) ||
        ::lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0)
        return Fail();
    return true;
}

namespace
{
// The thread that closes files for CloseInBackground: made once and kept, and between files it
// only waits in read and closes, so that it holds no lock that a forked child could inherit held.
// Files are handed over through a pipe; a forked child, a full pipe or a thread that could not be
// made closes them at once instead.
class FileCloser
{
public:
    static FileCloser& Get()
    {
        static FileCloser closer;
        return closer;
    }
    void Close(int fd)
    {
        // A forked child has the pipe but not the thread: a number it sent would reach the
        // parent's thread, which would close the parent's file of that number. A write this small
        // goes into a pipe whole or not at all.
        if (m_ready && ::getpid() == m_owner && ::write(m_pipe[1], &fd, sizeof fd) == sizeof fd)
            return;
        ::close(fd);
    }

private:
    FileCloser()
    {
        // On failure m_ready stays false, and Close then closes directly.
        if (::pipe2(m_pipe, O_CLOEXEC) != 0)
            return;
        ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
        // The thread holds a reference to this local, which stays valid because the constructor
        // waits for the flag and the thread does not touch it afterwards.
        std::atomic<bool> started{false};
        try
        {
            std::thread(
                [read = m_pipe[0], &started]
                {
                    started = true;
                    int fd = -1;
                    for (;;)
                    {
                        // Blocks until a descriptor arrives; interruptions by a signal are
                        // retried.
                        const ssize_t n = ::read(read, &fd, sizeof fd);
                        if (n == sizeof fd)
                            ::close(fd);
                        else if (n == 0 || errno != EINTR)
                            return;
                    }
                })
                .detach();
        }
        catch (...)
        {
            return;
        }
        // Until the thread is running, it may still hold the locks of its start.
        while (!started)
            std::this_thread::yield();
        // Set last, so that files are handed over just when a running thread is there to take
        // them.
        m_owner = ::getpid();
        m_ready = true;
    }

    int m_pipe[2] = {-1, -1};
    pid_t m_owner = 0;
    bool m_ready = false;
};
} // namespace

void File::CloseInBackground()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    // The object is free for another Open at once. An error from the later close reaches nobody,
    // so errors that matter must be found with Flush beforehand.
    m_fd = -1;
    FileCloser::Get().Close(fd);
}

bool File::Replace(const char* from, const char* to)
{
    // rename puts the new file in place of an existing one in a single step, so the name refers to
    // either the old or the new file throughout.
    if (::rename(Path::Native(from).c_str(), Path::Native(to).c_str()) != 0)
    {
        FailStatic();
        return false;
    }
    return true;
}

bool File::Link(const char* existing, const char* name)
{
    // Unlike Replace, this fails when the new name exists, with ERROR_FILE_EXISTS.
    if (::link(Path::Native(existing).c_str(), Path::Native(name).c_str()) != 0)
    {
        FailStatic();
        return false;
    }
    return true;
}

// Syncing a file does not by itself store its name in the folder, so a creation, Replace or Link
// needs this to last through a crash. Null or empty means the current folder.
bool File::FlushFolder(const char* folder)
{
    const int fd = ::open(Path::Native(folder && *folder ? folder : ".").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        FailStatic();
        return false;
    }
    const bool ok = TimedSync(fd) == 0;
    // Recorded before the close, which could change errno.
    if (!ok)
        FailStatic();
    ::close(fd);
    return ok;
}

DWORD File::BytesPerSector(const char* path)
{
    struct statvfs vfs;
    // 4096 stands in when the query fails or gives a block size of 0 or above 65536.
    if (::statvfs(Path::Native(path ? path : "").c_str(), &vfs) != 0 || vfs.f_bsize == 0 || vfs.f_bsize > 65536)
        return 4096;
    return static_cast<DWORD>(vfs.f_bsize);
}

std::uint64_t File::FlushTime()
{
    return g_flushTime.load();
}

void File::SetWriteFault(WriteFault fault)
{
    g_writeFault.store(fault);
}

bool File::Copy(const char* from, const char* to, bool failIfExists)
{
    File source, target;
    // The source is opened first, so that a missing one leaves an existing target untouched.
    if (!source.Open(from, GenericRead, Disposition::OpenExisting))
        return false;
    if (!target.Open(to, GenericWrite, failIfExists ? Disposition::CreateNew : Disposition::CreateAlways))
        return false;
    char buffer[65536];
    for (;;)
    {
        DWORD n = 0;
        if (!source.Read(buffer, sizeof buffer, &n))
            return false;
        if (n == 0)
            return true;
        DWORD written = 0;
        // Going through Write makes the injected fault apply here too. The reason for a failure
        // stays in the thread's error after both objects are gone.
        if (!target.Write(buffer, n, &written))
            return false;
    }
}

bool File::Delete(const char* name)
{
    if (!name || !*name)
    {
        SetFileError(ENOENT);
        t_fileError = ERROR_INVALID_NAME;
        return false;
    }
    if (::unlink(Path::Native(name).c_str()) != 0)
    {
        FailStatic();
        return false;
    }
    return true;
}

DWORD File::LastFileError()
{
    // Holds the thread's latest recorded failure. Success does not reset it, so it has meaning
    // just after a call has failed.
    return t_fileError;
}

const char* File::LastFileErrorText()
{
    // The text belongs to the C library and may be overwritten by a later strerror call, so copy
    // it to keep it.
    return std::strerror(t_fileErrno);
}

bool File::Stamp(const char* name, FileStamp* out)
{
    struct stat st;
    // stat follows symbolic links, so the stamp describes the file a link leads to. On failure out
    // is left as it was.
    if (::stat(Path::Native(name ? name : "").c_str(), &st) != 0)
    {
        FailStatic();
        return false;
    }
    out->device = static_cast<std::uint64_t>(st.st_dev);
    out->inode = static_cast<std::uint64_t>(st.st_ino);
    out->size = static_cast<std::uint64_t>(st.st_size);
    out->modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    out->modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    // The change time moves on even when a program sets the modification time back, so it can
    // reveal an edit that size and modification time hide.
    out->changedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    out->changedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    out->regular = S_ISREG(st.st_mode);
    return true;
}

} // namespace plat
