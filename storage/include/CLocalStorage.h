// CLocalStorage: a stream on a file of the local file system. Writing opens without truncating
// (a shorter stream leaves the old file's tail in place). Transfers go through a buffer of its
// own, so that a stream of many small values costs few system calls.
#pragma once

#include "CClassStorage.h"

#include <plat/File.h>

#include <vector>

class CLocalStorage : public CClassStorage
{
public:
    CLocalStorage() = default;
    ~CLocalStorage() override;

    // name: the file's path (Windows-style names are resolved); loading nonzero opens an
    // existing file for reading, zero opens or creates one for writing.
    HRESULT Open(const char* name, int loading) override;
    // Writes out what is buffered; a failure there is kept as the last result.
    void Close() override;
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    DWORD GetSize() override;

private:
    static constexpr DWORD BufferSize = 64 * 1024;

    HRESULT FlushWrites();
    HRESULT Refill();

    plat::File m_file;
    std::vector<BYTE> m_buffer;
    DWORD m_bufferPos = 0; // next byte to hand out (reading)
    DWORD m_bufferEnd = 0; // bytes held: read ahead, or waiting to be written
};
