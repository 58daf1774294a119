// ISCO_Master (interface id 33): an object that can take control of slave objects.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_Master : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Master;

    virtual bool AquireControl(Handle requester, Handle slave) = 0;

protected:
    ~ISCO_Master() = default;
};
