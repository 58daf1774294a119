// The collision system's flat interface. Clients reach the library only through these C-linkage
// functions and the few object fields that the other headers of this folder expose. Failures are
// reported only through the results (null, -1, false); nothing is logged.
#pragma once

#include "plat/Export.h"

namespace CollSys
{
class CCollSys;
} // namespace CollSys

// Creates an empty collision system; null when memory runs out.
LUDEX_EXPORT_C CollSys::CCollSys* NewCollSys();
// Destroys the system, every scene still added to it and every object that thereby loses its
// last scene. Null is ignored.
LUDEX_EXPORT_C void DeleteCollSys(CollSys::CCollSys* sys);
// Runs one frame of time-ordered collision processing. False for null; otherwise whether any
// contact was reported this frame.
LUDEX_EXPORT_C bool CollSysProcessCollisions(CollSys::CCollSys* sys);
