// A loose data file read into memory (local files mode).
#pragma once

#include "AktenhofTypes.h"
#include "plat/Com.h"

class IAktenhof;

class IMLocalFile : public plat::com::IUnknown
{
public:
    virtual HRESULT OpenLocalFile(const char* pLocalPathAndFileName) = 0;
    virtual HRESULT SetIAktenhof(IAktenhof* pIAktenhof) = 0;

protected:
    ~IMLocalFile() = default;
};
