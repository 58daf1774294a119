// ISCO_RollOver (interface id 43): an object the player can point at and click. The GUI's picking
// asks the object under the cursor what to name and what to activate.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_RollOver : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_RollOver;

    virtual const char* GetKeyName() = 0;
    virtual bool SetKeyName(const char* name) = 0;
    virtual Handle GetObjectToActivate() = 0;
    virtual bool ReactOnRollover() = 0;
    virtual bool IsClickable() = 0;

protected:
    ~ISCO_RollOver() = default;
};
