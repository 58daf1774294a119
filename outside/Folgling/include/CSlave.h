// CSlave: the slave part of an object, built as its first base. It keeps the stack of masters
// that locked it; the top is the current master. The derived class answers the three ISCO_Unknown
// operations and GetSlaveHandle, and saves the stack with SerializeMasterStack in its Serialize.
#pragma once

#include "ISCO_Slave2.h"

#include <plat/Export.h>

class IClassStorage;

class LUDEX_EXPORT CSlave : public ISCO_Slave2
{
public:
    // Deep enough for every chain of masters the game builds (camera, dialog, way graph, motion
    // master); a lock beyond it is refused.
    static constexpr int MaxMasters = 16;
    static constexpr int StoredVersion = 1;

    CSlave();
    CSlave(const CSlave& other);
    CSlave& operator=(const CSlave& other);
    ~CSlave() override;

    // A lock by the master already on top answers true and pushes nothing, so one unlock gives
    // the slave up again however often that master locked it. The null master is refused.
    bool Lock(const tagSCO& master) override;
    tagSCO GetCurrentMaster() const override;
    // Takes every entry of the master off the stack: the current master's unlock hands the slave
    // to the master below, a lower master's unlock leaves the current one in command. False for
    // a master that is not on the stack.
    bool Unlock(const tagSCO& master) override;

    bool GetMasterStack(void* value) override;
    bool SetMasterStack(void* value) override;
    bool GetMasterStackSize(void* value) override;
    bool SetMasterStackSize(void* value) override;
    bool GetStackTop(void* value) override;
    bool SetStackTop(void* value) override;

    // Stored form: int version 1, u32 count (at most MaxMasters), count x 16 GUID bytes, bottom
    // first. 0 on a short read, an unknown version or a count beyond the limit (the stack is then
    // left empty); 1 otherwise.
    int SerializeMasterStack(IClassStorage* storage);

    int GetMasterCount() const { return m_iCount; }

private:
    tagSCO m_aMasters[MaxMasters];
    int m_iCount;
};
