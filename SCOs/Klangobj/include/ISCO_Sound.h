// ISCO_Sound (interface id 1): a sound object of the world.
#pragma once

#include "ISCO_Unknown.h"
#include "Interfaces.h"

class ISCO_Sound : public ISCO_Unknown
{
public:
    static constexpr Interfaces InterfaceId = ID_ISCO_Sound;

    // False while the object holds no sound.
    virtual bool IsPlaying() = 0;
    virtual bool Is3D() = 0;
    virtual bool Is2D() = 0;

protected:
    ~ISCO_Sound() = default;
};
