// ISCO_RezitaCallback (interface id 70): the variable stores of a script object, as the script
// function library reaches them. The order of the operations is the binary interface.
#pragma once

#include <ISCO_Unknown.h>
#include <Interfaces.h>

#include <plat/WinTypes.h>

class ISCO_RezitaCallback : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_RezitaCallback;

    virtual bool SetGlobalVar(const char* name, const void* data, DWORD size) = 0;
    virtual bool GetGlobalVar(const char* name, void** data, DWORD* size) = 0;
    virtual bool DelGlobalVar(const char* name) = 0;
    virtual bool SetVar(const char* name, const void* data, DWORD size) = 0;
    virtual bool GetVar(const char* name, void** data, DWORD* size) = 0;
    virtual bool DelVar(const char* name) = 0;
    // The object's name up to its last '.'; false when it has none or it does not fit.
    virtual bool GetSCONamePrefix(char* buffer, int size) = 0;

protected:
    ~ISCO_RezitaCallback() = default;
};
