// A motion master with its slave, a previous master of the slave and an end activator, all
// known to the fake runtime.
#pragma once

#include "MotionSlave.h"
#include "Takter.h"
#include "TakterRts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

// Tests start with the slave facing 0 and both links of the master set. The master is not active
// and does not hold the slave yet.
class TakterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rts.SetAsRuntime();
        rts.Add(&master, "replayer");
        rts.Add(&slave, "walker");
        rts.Add(&previous, "olderMaster");
        rts.Add(&finish, "finish");
        slave.Face(0);
        tagSCO s = slave.GetHandle().ToSCO();
        ASSERT_TRUE(master.SetSlaveCharacter(&s));
        tagSCO f = finish.GetHandle().ToSCO();
        ASSERT_TRUE(master.SetEndActivator(&f));
    }

    // Copies the command into a writable buffer of CommandSize bytes; longer text is cut there.
    bool Send(const char* command, bool checkOnly, bool& looping)
    {
        char buffer[Takter::CommandSize] = {};
        std::snprintf(buffer, sizeof(buffer), "%s", command);
        return master.SendCommand(buffer, checkOnly, looping);
    }

    std::string Calls() const
    {
        std::string all;
        for (const std::string& c : slave.calls)
            all += (all.empty() ? "" : " ") + c;
        return all;
    }

    // Compares the 16 bytes of the slave's current master with the object's handle.
    bool HeldBy(const RtsObject& object)
    {
        const tagSCO top = slave.GetCurrentMaster();
        return std::memcmp(&top, &const_cast<RtsObject&>(object).GetHandle().Get(), sizeof(GUID)) == 0;
    }

    // Declared first, so it is destroyed last and outlives the objects registered with it.
    TakterRts rts;
    Takter master{CGUID::Create(), CLSID_Takter, nullptr};
    MotionSlave slave;
    Takter previous{CGUID::Create(), CLSID_Takter, nullptr};
    MotionSlave finish;
};
