// The two exports of every plug-in, bound by name by the runtime.
#include "PlugIn.h"
#include "RtsGlobals.h"

#include <plat/Export.h>

IRTS* g_pPlugInRTS = nullptr;

LUDEX_EXPORT_C RtsObjectFactory** GetObjectFactories()
{
    return PlugInFactories();
}

LUDEX_EXPORT_C IRTS* SetIRTS(IRTS* rts)
{
    g_pRTS = rts;
    g_pPlugInRTS = rts;
    return rts;
}
