// ISCO_Trigger (interface id 67): an object that collects data and then fires on it. The data are
// only pointed to until DoTrigger, which copies them. The order of the operations is the binary
// interface.
#pragma once

#include <IDatatypeManager.h>
#include <ISCO_Unknown.h>
#include <Interfaces.h>

class ISCO_Trigger : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Trigger;

    // The data must live until DoTrigger.
    virtual void PushTriggerData(DATATYPEID type, void* data) = 0;
    virtual void DoTrigger() = 0;

protected:
    ~ISCO_Trigger() = default;
};
