// The library's binding to the runtime and the current script objects.
#include <Handle.h>
#include <IRTS.h>
#include <ISCOFeedback.h>
#include <RtsGlobals.h>

#include <plat/Export.h>
#include <plat/WinTypes.h>

namespace
{
DWORD g_reserved = 0;
ISCOFeedback* g_feedback = nullptr;
Handle g_currentScript;
Handle g_caller;
} // namespace

LUDEX_EXPORT_C void InitRezita(IRTS* rts, DWORD reserved, ISCOFeedback* feedback)
{
    g_pRTS = rts;
    g_reserved = reserved;
    g_feedback = feedback;
}
