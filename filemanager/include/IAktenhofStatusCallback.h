// Implemented by a client of the file manager that wants its reports.
#pragma once

#include "AktenhofTypes.h"
#include "plat/Com.h"

class IAktenhofStatusCallback : public plat::com::IUnknown
{
public:
    virtual HRESULT ChangeDisk(DWORD dwDiskID) = 0;
    virtual HRESULT Busy(DWORD dwBusyPercent) = 0;
    virtual HRESULT Error(HRESULT hLastErrorResult, const char* pErrorText) = 0;

protected:
    ~IAktenhofStatusCallback() = default;
};
