// ISCO_SparkfallSystem (interface id 9): marks an object as a particle system.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_SparkfallSystem : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SparkfallSystem;

protected:
    ~ISCO_SparkfallSystem() = default;
};
