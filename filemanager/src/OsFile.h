// The few file operations the file manager needs, on POSIX descriptors.
#pragma once

#include "plat/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace aktenhof
{
// An open file descriptor, closed by the destructor.
class COsFile
{
public:
    COsFile() = default;
    ~COsFile() { Close(); }
    COsFile(const COsFile&) = delete;
    COsFile& operator=(const COsFile&) = delete;

    bool OpenRead(const std::string& path);
    // Opens for writing, creating the file when it does not exist and keeping it when it does.
    bool OpenWriteKeep(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // -1 when the size cannot be asked.
    std::int64_t Size() const;
    bool Seek(std::uint64_t offset);
    bool SeekEnd(std::uint64_t* newOffset);
    // Bytes read (0 at the end), -1 on failure.
    std::int64_t Read(void* buffer, std::size_t length);
    // True only when every byte was written.
    bool WriteAll(const void* buffer, std::size_t length);
    int Descriptor() const { return m_fd; }

    // The Win32 error code of the last failure in this thread.
    static DWORD LastError();

private:
    int m_fd = -1;
};

// A read-only view of a whole file. An empty file cannot be mapped.
class COsMapping
{
public:
    COsMapping() = default;
    ~COsMapping() { Unmap(); }
    COsMapping(const COsMapping&) = delete;
    COsMapping& operator=(const COsMapping&) = delete;

    bool Map(const COsFile& file);
    void Unmap();
    const char* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
};

bool DeleteOsFile(const std::string& path);
bool RenameOsFile(const std::string& from, const std::string& to);
bool FolderExists(const std::string& path);
// Bytes per block of the file system that holds the path; 4096 when it cannot be asked.
DWORD BytesPerSector(const std::string& path);
} // namespace aktenhof
