// ISCO_UserMotion (interface id 66): the motion commands that scripts use, each with an object
// that is activated when the motion ends. Its GetCurrentPhase differs from ISCO_Motion's only in
// its result, so a class that offers both answers this interface from a sub-object of its own.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"
#include "PhaseType.h"
#include "tagSCO.h"

class ISCO_UserMotion : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_UserMotion;

    virtual bool SetStdPhase(ePHASETYPE phase, bool loop, tagSCO endActivator) = 0;
    virtual bool SupportStdPhase(ePHASETYPE phase) = 0;
    virtual bool LookAt(tagSCO target, tagSCO endActivator) = 0;
    virtual bool SetPhase(char* name, bool loop, tagSCO endActivator) = 0;
    // The name of the phase playing now.
    virtual const char* GetCurrentPhase() = 0;

protected:
    ~ISCO_UserMotion() = default;
};
