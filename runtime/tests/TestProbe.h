// ITestProbe: the interface through which the runtime's tests drive and watch the objects of
// their test plug-in. Its id lies far above the ids of the real interfaces.
#pragma once

#include "ISCO_Unknown.h"

#include <plat/WinTypes.h>

constexpr DWORD ID_ITestProbe = 200;

// What a test object does when the runtime calls it.
struct TestBehaviour
{
    int priority = 0;        // GetRunPriority
    DWORD wakeUp = 1000;     // OnWakeUp
    DWORD fallAsleep = 1000; // OnFallAsleep; 0 lets the object fall asleep
    DWORD runDelay = 0;      // Run's result
    BOOL throwInRun = FALSE;
    BOOL failLoading = FALSE; // Serialize refuses to read the object back
    BOOL throwInFallAsleep = FALSE;
    BOOL makeChildWhenDeleted = FALSE;   // OnBeforeDelete makes the test object "<name>.made" below it
    BOOL deleteDoomedWhenStored = FALSE; // storing deletes the objects "Doomed0" to "Doomed31"
    // Taking this behaviour takes a reference to the test object of this name, which is given
    // back when this object goes (or at OnBeforeDelete, with letGoWhenDeleted).
    char holds[16] = {};
    BOOL letGoWhenDeleted = FALSE;
};

class ITestProbe : public ISCO_Unknown
{
public:
    virtual void SetBehaviour(const TestBehaviour& behaviour) = 0;
    virtual void SetValue(int value) = 0;
    virtual int GetValue() = 0;
    virtual int GetRunCount() = 0;
    virtual int GetPauseCount() = 0;
    virtual DWORD GetLastRunTime() = 0;

protected:
    ~ITestProbe() = default;
};
