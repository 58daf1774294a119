// ISCO_Weckbox (interface id 72): an activation volume that activates its children when objects
// enter it.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_Weckbox : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Weckbox;

    // Forgets what was seen, so every watched object is observed afresh.
    virtual void ReInit() = 0;

protected:
    ~ISCO_Weckbox() = default;
};
