// The compound file's side of a file object.
#pragma once

#include "AktenhofTypes.h"
#include "plat/Com.h"

// A forward declaration is enough, because this header passes compound files by pointer alone.
class IMCompoundFile;

class IMFileInternal : public plat::com::IUnknown
{
public:
    virtual HRESULT GetIMCompoundFile(IMCompoundFile** pIMCompoundFile) = 0;
    virtual HRESULT Init(IMCompoundFile* pIMCompoundFile, DWORD dwFileLength, const char* pFileBaseAdr,
                         const char* pFileName) = 0;
    virtual HRESULT SetBaseAdr(const char* pBaseAdr) = 0;
    virtual HRESULT GetFileOffset(DWORD* pdwFileOffset) = 0;
    virtual HRESULT SetValid() = 0;
    virtual HRESULT SetFileOffset(DWORD dwFileOffset) = 0;

protected:
    // Protected and non-virtual: code holding this interface cannot delete the object and gives it
    // up through Release.
    ~IMFileInternal() = default;
};
