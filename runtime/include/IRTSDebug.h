// IRTSDebug: the runtime's debug recorder (IRTS::GetDebug). The built-in one records nothing.
#pragma once

#include <plat/WinTypes.h>

class CMoxel;

class IRTSDebug
{
public:
    virtual void BeginRecording(DWORD target, const char* moduleName) = 0;
    virtual void EndRecording() = 0;
    virtual bool IsRecording() = 0;
    virtual void AddEntry(CMoxel* entry) = 0;
    virtual ~IRTSDebug() = default;
};
