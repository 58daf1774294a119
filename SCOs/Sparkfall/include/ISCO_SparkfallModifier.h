// ISCO_SparkfallModifier (interface id 11): marks an object as a particle modifier; the particle
// systems find their modifiers among their children by it.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_SparkfallModifier : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SparkfallModifier;

protected:
    ~ISCO_SparkfallModifier() = default;
};
