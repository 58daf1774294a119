// The interface of the script tests' probe objects: a counter that scripts reach by slot.
#pragma once

#include <ISCO_Unknown.h>

#include <plat/WinTypes.h>

constexpr DWORD ID_ISCO_Counter = 901;

class ISCO_Counter : public ISCO_Unknown
{
public:
    // Adds n to the total and gives the new total.
    virtual int Add(int n) = 0;
    virtual int GetTotal() = 0;
    // Throws, as a broken object would.
    virtual int Explode() = 0;

protected:
    ~ISCO_Counter() = default;
};

// The declaration the base script gives it, slot by slot.
inline const char* CounterDeclaration()
{
    return "interface ISCO_Counter 901\n"
           "    method int Add(int n)\n"
           "    method int GetTotal()\n"
           "    method int Explode()\n"
           "end\n";
}
