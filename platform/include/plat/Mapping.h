// A read-only view of a whole file, in place of CreateFileMapping and MapViewOfFile with
// PAGE_READONLY and FILE_MAP_READ.
#pragma once

#include "plat/Export.h"
#include "plat/WinTypes.h"

#include <cstdint>

namespace plat
{
class File;

class PLAT_API Mapping
{
public:
    Mapping() = default;
    ~Mapping() { Close(); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // An empty file maps successfully with no data.
    bool Open(const char* name);
    // The same for a file open for reading.
    bool Open(const File& file);
    void Close();
    bool IsOpen() const { return m_open; }

    const BYTE* Data() const { return m_data; }
    std::uint64_t Size() const { return m_size; }
    DWORD LastError() const { return m_lastError; }

private:
    bool OpenDescriptor(int fd);

    const BYTE* m_data = nullptr;
    std::uint64_t m_size = 0;
    bool m_open = false;
    DWORD m_lastError = 0;
};
} // namespace plat
