// ISCO_Pause (interface id 65): an object that keeps working while the game is paused. The
// runtime calls Pause once per frame on every active object that offers it, instead of Run.
#pragma once

#include "ISCO_Unknown.h"

#include <plat/WinTypes.h>

class ISCO_Pause : public ISCO_Unknown
{
public:
    // now: the frame's clock reading; gameTime: the game time, which stands still while paused.
    virtual void Pause(DWORD now, DWORD gameTime) = 0;

protected:
    ~ISCO_Pause() = default;
};
