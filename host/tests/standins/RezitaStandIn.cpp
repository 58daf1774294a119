// A script function library that only takes what the host hands it.
#include <plat/Export.h>
#include <plat/WinTypes.h>

class IRTS;
class ISCOFeedback;

namespace
{
IRTS* g_rts = nullptr;
}

LUDEX_EXPORT_C void InitRezita(IRTS* rts, DWORD, ISCOFeedback*)
{
    g_rts = rts;
}

LUDEX_EXPORT_C IRTS* RezitaStandInRuntime()
{
    return g_rts;
}
