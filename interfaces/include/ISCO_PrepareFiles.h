// ISCO_PrepareFiles (interface id 61): an object whose files the level asks the file manager to
// read ahead.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_PrepareFiles : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_PrepareFiles;

    // May be called again with another priority.
    virtual void PrepareFiles(int priority) = 0;
    virtual void ReleaseFiles() = 0;

protected:
    ~ISCO_PrepareFiles() = default;
};
