// Files in place of CreateFileA, ReadFile, WriteFile, SetFilePointer, GetFileSize, CopyFileA and
// DeleteFileA. Names may come Windows-style (backslashes, any letter case) and are resolved with
// plat::Path::Native. Failures leave a Win32 error code in LastError().
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <cstdint>

namespace plat
{
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// The Win32 error code closest to a POSIX errno value.
PLAT_API DWORD Win32ErrorFromErrno(int error);

// What tells a file apart from any later one at its name: the file itself (its device and
// number there), its size, and when its content and its entry last changed.
struct FileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool regular = false; // a plain file: not a folder, a device or a pipe
    bool operator==(const FileStamp&) const = default;
};

class PLAT_API File
{
public:
    enum Access : DWORD
    {
        GenericRead = 1,
        GenericWrite = 2,
    };
    // As CreateFileA's creation dispositions.
    enum class Disposition
    {
        CreateNew,    // fails with ERROR_FILE_EXISTS when the file exists
        CreateAlways, // created, or emptied when it exists
        OpenExisting, // fails with ERROR_FILE_NOT_FOUND when it does not exist
        OpenAlways,   // opened as it is, or created
    };
    enum class Origin
    {
        Begin,
        Current,
        End,
    };

    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const char* name, DWORD access, Disposition disposition);
    // False when the system reports that writes it had not finished failed (as CloseHandle);
    // the file is closed either way.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Transfers up to length bytes; *done receives the count. Reading at the end of the file
    // succeeds with a count of 0, as ReadFile does.
    bool Read(void* buffer, DWORD length, DWORD* done);
    bool Write(const void* buffer, DWORD length, DWORD* done);
    bool Seek(std::int64_t distance, Origin origin, std::uint64_t* position = nullptr);
    // The size in bytes, or UINT64_MAX on failure.
    std::uint64_t Size() const;
    // How many names in the file system lead to the file, or 0 on failure.
    std::uint32_t Links() const;
    // Cuts or extends the file at the current position.
    bool Truncate();
    // Waits until what was written is on the disk (FlushFileBuffers).
    bool Flush();
    // The same for the file's bytes and size alone, not the times it keeps: for a file whose
    // layout on the disk has not changed, the disk writes only those bytes.
    bool FlushBytes();
    // Appends everything from source's position to its end, copied inside the system where it
    // can (copy_file_range), in steps that each count as one Write; *copied receives the count.
    // With toBeFlushed, the disk is set writing each step as soon as it is copied, so that a
    // Flush afterwards waits less.
    bool CopyFrom(File& source, std::uint64_t* copied, bool toBeFlushed = false);
    // Makes this file, opened for reading and writing, the same as source from its start to its
    // end, leaving the blocks (4096 bytes) that hold source's bytes already as they are, so that
    // a Flush afterwards writes only those that changed. A block that is not in memory is
    // written without being read. In steps of 1 MiB that each count as one Write; *copied
    // receives source's size, *written what was written; the position ends at the end.
    bool CopyOver(File& source, std::uint64_t* copied, std::uint64_t* written, bool toBeFlushed = false);
    // Closes the file on another thread and returns at once: for a file that was removed or
    // renamed over while open, whose last close frees its blocks and may take the system a while.
    void CloseInBackground();

    DWORD LastError() const { return m_lastError; }

    // Both set the calling thread's LastFileError() on failure.
    static bool Copy(const char* from, const char* to, bool failIfExists);
    static bool Delete(const char* name);
    // The Win32 code of the calling thread's last failed file call, of any File, and the
    // system's wording of it ("No space left on device").
    static DWORD LastFileError();
    static const char* LastFileErrorText();
    // The stamp of the file or folder the name leads to (through links); false with
    // LastFileError() when there is none.
    static bool Stamp(const char* name, FileStamp* out);
    // Renames from over to in one step (MoveFileExA with MOVEFILE_REPLACE_EXISTING): a reader
    // sees the old file or the new one, never a part of either.
    static bool Replace(const char* from, const char* to);
    // Gives the file a second name (CreateHardLinkA); fails with ERROR_FILE_EXISTS when that
    // name is taken. The file then lives on under either name when the other is renamed over.
    static bool Link(const char* existing, const char* name);
    // Waits until the folder's entries (files made, renamed or removed in it) are on the disk.
    static bool FlushFolder(const char* folder);
    // The bytes per sector of the disk that holds the path (GetDiskFreeSpaceA): the block size
    // of its file system, 4096 when the system cannot tell or tells more than 65536.
    static DWORD BytesPerSector(const char* path);
    // The time this process has waited in Flush and FlushFolder, in nanoseconds.
    static std::uint64_t FlushTime();

    // For tests of full disks and failing drives: when set, every write asks the function
    // first, and a non-zero errno from it fails that write as the system would.
    using WriteFault = int (*)();
    static void SetWriteFault(WriteFault fault);
    // Leaves this file's writes out of that: for the files of a server that stands in for
    // another process, whose faults tests make through the server itself.
    void IgnoreWriteFault() { m_ignoreWriteFault = true; }

private:
    friend class Mapping;

    bool Fail();
    // The errno that a test's write fault gives this file's next write, or 0.
    int InjectedWriteError() const;

    int m_fd = -1;
    DWORD m_lastError = 0;
    bool m_ignoreWriteFault = false;
};
} // namespace plat
