// The manager's side that its compound files and the read-ahead worker use.
#pragma once

#include "AktenhofTypes.h"
#include "plat/Com.h"

class IMCompoundFile;

namespace aktenhof
{
class CAktenhofSignal;
}

class IAktenhofInternal : public plat::com::IUnknown
{
public:
    virtual HRESULT GetDataDrive(const char** pDataDrive) = 0;
    virtual HRESULT RemoveCompoundFile(plat::com::IUnknown* pIUnkMCompoundFile) = 0;
    virtual HRESULT GetSwapDrive(const char** pSwapDrive) = 0;
    virtual HRESULT LoadListAdd(plat::com::IUnknown* pIUnkMCompoundFile) = 0;
    virtual HRESULT LoadListRemove(plat::com::IUnknown* pIUnkMCompoundFile) = 0;
    // The worker's signals (auto-reset), owned by the manager.
    virtual HRESULT GetStopEvent(aktenhof::CAktenhofSignal** phStopEvent) = 0;
    virtual HRESULT GetLoadListChangedEvent(aktenhof::CAktenhofSignal** phLoadListChangedEvent) = 0;
    // The first entry with one reference for the caller, or null when the list is empty.
    virtual HRESULT GetLoadListFirst(IMCompoundFile** pIMCompoundFile) = 0;
    virtual HRESULT GetCurrentFrameTime(DWORD* pdwCurrentFrameTime) = 0;
    virtual HRESULT LoadListClear() = 0;
    virtual HRESULT SetTaskBarIcon(tagTASKBARICONMODE tbiModeMask, DWORD dwAccessLevel) = 0;

protected:
    ~IAktenhofInternal() = default;
};
