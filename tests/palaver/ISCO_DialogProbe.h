// The dialog tests' stand-in script object, as the tests see it: the calls the dialog made and
// the answers it is to get.
#pragma once

#include <ISCO_Unknown.h>

#include <plat/WinTypes.h>

constexpr DWORD ID_ISCO_DialogProbe = 911;

class ISCO_DialogProbe : public ISCO_Unknown
{
public:
    // Every call so far, one "Function NodeNr" line each, the entering call with " cam <n>".
    virtual const char* GetCalls() = 0;
    virtual void ClearCalls() = 0;
    // The answer to "Function NodeNr"; a jump names its target.
    virtual void SetAnswer(const char* call, int result, const char* jump) = 0;
    // The next call throws, as a broken script object would.
    virtual void ThrowNext() = 0;
    // For every "DeactivateNode" call, one "NodeNr: active node" line: the node the calling
    // dialog had active while the script ran.
    virtual const char* GetActiveWhileLeaving() = 0;

protected:
    ~ISCO_DialogProbe() = default;
};
