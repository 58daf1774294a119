#include "RtsGlobals.h"

IRTS* g_pRTS = nullptr;
