// ISCO_SoundConfig (interface id 50): a table of step-sound files by sound index, asked by
// characters when their way of moving changes.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_SoundConfig : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_SoundConfig;

    // Fills file (256 bytes) with the left-step sound of the index; false when there is none.
    // set is always 0; index may be -1.
    virtual bool GetStepSound(int set, int index, char* file) = 0;

protected:
    ~ISCO_SoundConfig() = default;
};
