// ISCO_DoAfterLoad (interface id 57): binding that must wait until a provider (a level) has its
// own data ready. The object queues itself with the provider's IQueueForAfterLoad; the provider
// calls DoAfterLoad on every queued object in the order queued.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_DoAfterLoad : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_DoAfterLoad;

    virtual void DoAfterLoad(Handle provider) = 0;

protected:
    ~ISCO_DoAfterLoad() = default;
};
