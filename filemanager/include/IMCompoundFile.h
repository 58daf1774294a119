// One compound file of the pack: mapped from the swap folder, or from the data folder while
// its copy is pending. Used by the manager, its files and the read-ahead worker.
#pragma once

#include "AktenhofTypes.h"
#include "plat/Com.h"

class IAktenhof;

namespace plat
{
class Event;
}

class IMCompoundFile : public plat::com::IUnknown
{
public:
    virtual HRESULT GetIAktenhof(IAktenhof** ppIAktenhof) = 0;
    virtual HRESULT SetMinFrameTime(DWORD dwMinFrameTime) = 0;
    virtual HRESULT GetLoadState(tagCFLOADSTATE* pCFLoadState) = 0;
    virtual HRESULT GetCompoundFileID(DWORD* pdwCompoundFileID) = 0;
    virtual HRESULT Open(DWORD dwFileOffset, DWORD dwFileLength, const char* pFileName,
                         plat::com::IUnknown** pIUnkMFile) = 0;
    virtual HRESULT Close(plat::com::IUnknown** pIUnkMFile) = 0;
    virtual HRESULT SetIAktenhof(IAktenhof* pIAktenhof) = 0;
    virtual HRESULT LoadCompoundFile(const GUID* pGUID, DWORD dwCompoundFileID, DWORD dwDiskID, DWORD dwMinFrameTime,
                                     int iPriority) = 0;
    virtual HRESULT GetPriority(int* piPriority) = 0;
    virtual HRESULT SetCurrentSwapState(DWORD dwSwapFileOffset) = 0;
    virtual HRESULT SetLoadState(tagCFLOADSTATE CFLoadState) = 0;
    virtual HRESULT GetDiskID(DWORD* pdwDiskID) = 0;
    virtual HRESULT GetCurrentSwapState(DWORD* pdwSwapFileOffset) = 0;
    virtual HRESULT GetMinFrameTime(DWORD* pdwMinFrameTime) = 0;
    virtual HRESULT GetFileSize(DWORD* pdwFileSize) = 0;
    virtual HRESULT GetTimeToLoad(DWORD* pdwTimeToLoad) = 0;
    virtual HRESULT SetFileSize(DWORD dwFileSize) = 0;
    // Signalled (manual reset) once the compound file is ready.
    virtual HRESULT GetLoadReadEvent(plat::Event** phLoadReadyEvent) = 0;
    virtual HRESULT TouchAccessTime() = 0;
    virtual HRESULT GetLastAccessTime(DWORD* pdwLastAccess) = 0;
    virtual HRESULT CollectGarbage(BOOL bForce) = 0;

protected:
    ~IMCompoundFile() = default;
};
