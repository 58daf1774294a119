// IScriptError: where a compiler sends its messages (the owning script object). The two DWORD
// arguments are unused; the compiler passes 0, 0.
#pragma once

#include <plat/WinTypes.h>

class IScriptError
{
public:
    virtual void Error(DWORD, DWORD, const char* text) = 0;
    virtual void Warning(DWORD, DWORD, const char* text) = 0;

protected:
    ~IScriptError() = default;
};
