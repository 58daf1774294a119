// CLocalStorage: a stream on a file of the local file system. Writing opens without truncating
// (a shorter stream leaves the old file's tail in place). Transfers go through a buffer of its
// own, so that a stream of many small values costs few system calls.
#pragma once

#include "CClassStorage.h"

#include <plat/File.h>

#include <cstdint>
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
    // Writing: hands what is buffered to the file. A write that the file refused (a full disk)
    // surfaces here at the latest, so a writer checks Flush before it closes; 0 or the failure,
    // which stays the result of every later Flush and Write until the storage is opened again.
    HRESULT Flush();
    HRESULT Read(void* buffer, DWORD length) override;
    HRESULT Write(const void* buffer, DWORD length) override;
    DWORD GetSize() override;
    // Reading: the file's bytes after the position.
    DWORD GetBytesLeft() override;

private:
    static constexpr DWORD BufferSize = 64 * 1024;

    HRESULT FlushWrites();
    HRESULT Refill();

    plat::File m_file;
    std::vector<BYTE> m_buffer;
    DWORD m_bufferPos = 0;            // next byte to hand out (reading)
    DWORD m_bufferEnd = 0;            // bytes held: read ahead, or waiting to be written
    std::uint64_t m_readPosition = 0; // reading: bytes handed out so far
    HRESULT m_hWriteFault = 0;        // writing: the first write the file refused
};
