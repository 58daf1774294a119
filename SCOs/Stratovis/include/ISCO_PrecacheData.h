// ISCO_PrecacheData (interface id 60): an object whose data the level's scheduler loads ahead of
// use, a share at a time within the frame's budget.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_PrecacheData : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_PrecacheData;

    // Milliseconds still needed to load the data; 0 or less: nothing left.
    virtual float NeededTime() = 0;
    // Loads that share of what is left (1.0: all of it); may be called until NeededTime is 0.
    virtual void LoadData(float part) = 0;
    virtual void UnloadData() = 0;

protected:
    ~ISCO_PrecacheData() = default;
};
