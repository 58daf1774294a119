// Implemented by callers of IAktenhof::EnumFiles: receives one call per entry.
#pragma once

#include "AktenhofTypes.h"
#include "plat/Com.h"

// dwUserPara is pointer-sized so that callers can pass an object through it.
class IMFileEnum : public plat::com::IUnknown
{
public:
    virtual HRESULT EnumMFile(const char* pPath, const char* pFileName, DWORD dwFileSize, FILETIME ftFileTime,
                              int iCompoundFileID, int iDiskID, DWORD dwRecusionLevel, std::uintptr_t dwUserPara) = 0;
    virtual HRESULT EnumMFileBegin(std::uintptr_t dwUserPara) = 0;
    virtual HRESULT EnumMFileEnd(std::uintptr_t dwUserPara) = 0;

protected:
    ~IMFileEnum() = default;
};
