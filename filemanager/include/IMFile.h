// One open data file, served from a mapped compound file or from a loose file in memory.
#pragma once

#include "AktenhofTypes.h"
#include "plat/Com.h"

// Every operation answers S_OK on success and S_FALSE on failure (null argument, wrong state).
class IMFile : public plat::com::IUnknown
{
public:
    // Copies up to dwLength bytes from the current position; fewer at the end of the file.
    virtual HRESULT Read(char* pDest, DWORD dwLength, DWORD* pdwBytesRead) = 0;
    // MFILE_CURRENT adds the distance modulo 2^32, so a two's-complement value moves back;
    // MFILE_END counts the distance back from the end. Out of range keeps the position.
    virtual HRESULT SetPosition(tagMFILE_SEEK dwSeekMethode, DWORD dwMoveDistance, DWORD* pdwNewPosition) = 0;
    virtual HRESULT GetPosition(DWORD* pdwPosition) = 0;
    virtual HRESULT GetLength(DWORD* pdwLength) = 0;
    // The whole file in memory, read-only; valid until the file is closed.
    virtual HRESULT GetBaseMemPointer(const char** pBaseAdr) = 0;
    virtual HRESULT GetFileState(int* piPriority, DWORD* pdwPercentLoaded, DWORD* pdwTimeToLoad) = 0;
    virtual HRESULT SetFileState(DWORD dwMinFrameTime) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetFileName(const char** pFileName) = 0;

protected:
    ~IMFile() = default;
};
