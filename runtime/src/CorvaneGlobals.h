// The object model's runtime pointer of this module, which the runtime's own objects use.
#pragma once

#include "RtsGlobals.h"

inline void SetModuleRTS(IRTS* rts)
{
    g_pRTS = rts;
}
inline IRTS* ModuleRTS()
{
    return g_pRTS;
}
