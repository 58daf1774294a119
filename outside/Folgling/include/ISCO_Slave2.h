// ISCO_Slave2 (interface id 62): an object that masters lock before they command it. Its current
// master is the top of a stack, so a master that takes the slave over hands it back to the one
// below when it unlocks. Masters compare GetCurrentMaster byte for byte with their own tagSCO.
#pragma once

#include "Handle.h"
#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "tagSCO.h"

class ISCO_Slave2 : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Slave2;

    // True when the master now holds the slave.
    virtual bool Lock(const tagSCO& master) = 0;
    // All zero when nobody holds the slave.
    virtual tagSCO GetCurrentMaster() const = 0;
    // False, with the stack unchanged, for any master but the current one.
    virtual bool Unlock(const tagSCO& master) = 0;
    virtual ~ISCO_Slave2() = default;
    // The slave object itself.
    virtual Handle GetSlaveHandle() = 0;

    // The attribute accessors of "MasterStack" (MaxMasters tagSCO), "MasterStackSize" (int, the
    // entries in use) and "StackTop" (tagSCO, the current master).
    virtual bool GetMasterStack(void* value) = 0;
    virtual bool SetMasterStack(void* value) = 0;
    virtual bool GetMasterStackSize(void* value) = 0;
    virtual bool SetMasterStackSize(void* value) = 0;
    virtual bool GetStackTop(void* value) = 0;
    virtual bool SetStackTop(void* value) = 0;
};
